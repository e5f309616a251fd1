#pragma once

// The list of platform operation slots, in their fixed order:
//   X(name, result type, argument types after the services context...)
// Everything that must follow the order (the services table, slot names,
// test recorders) is generated from this one list.

#define TESKAR_PLATFORM_SLOTS(X)                                                                     \
  X(readClipboard, ::teskar::Result<std::size_t>, std::span<char>)                                   \
  X(writeClipboard, ::teskar::Status, std::string_view)                                              \
  X(readClipboardData, ::teskar::Result<std::size_t>, std::string_view, std::span<char>)             \
  X(writeClipboardData, ::teskar::Status, const ::teskar::ClipboardData&)                            \
  X(loadWebView, ::teskar::Status, const ::teskar::WindowSource&)                                    \
  X(loadWindowWebView, ::teskar::Status, std::uint64_t, const ::teskar::WindowSource&)               \
  X(completeBridge, ::teskar::Status, std::string_view)                                              \
  X(completeWindowBridge, ::teskar::Status, std::uint64_t, std::string_view)                         \
  X(completeWebViewBridge, ::teskar::Status, std::uint64_t, std::string_view, std::string_view)      \
  X(createWindow, ::teskar::Result<::teskar::WindowStateRecord>, const ::teskar::PlatformWindowOptions&) \
  X(focusWindow, ::teskar::Status, std::uint64_t)                                                    \
  X(closeWindow, ::teskar::Status, std::uint64_t)                                                    \
  X(minimizeWindow, ::teskar::Status, std::uint64_t)                                                 \
  X(startWindowDrag, ::teskar::Status, std::uint64_t)                                                \
  X(windowChrome, ::teskar::Result<::teskar::WindowChrome>, std::uint64_t)                           \
  X(reservedWindowService, ::teskar::Status)                                                         \
  X(createView, ::teskar::Status, const ::teskar::ViewOptions&)                                      \
  X(updateView, ::teskar::Status, std::uint64_t, std::string_view, const ::teskar::ViewUpdate&)      \
  X(setViewFrame, ::teskar::Status, std::uint64_t, std::string_view, ::teskar::Rect)                 \
  X(setViewVisible, ::teskar::Status, std::uint64_t, std::string_view, bool)                         \
  X(setViewCursor, ::teskar::Status, std::uint64_t, std::string_view, ::teskar::ViewCursor)          \
  X(focusView, ::teskar::Status, std::uint64_t, std::string_view)                                    \
  X(closeView, ::teskar::Status, std::uint64_t, std::string_view)                                    \
  X(adoptViewSurface, ::teskar::Status, std::uint64_t, std::string_view, void*)                      \
  X(releaseViewSurface, ::teskar::Status, std::uint64_t, std::string_view)                           \
  X(createWebView, ::teskar::Status, const ::teskar::WebViewOptions&)                                \
  X(setWebViewFrame, ::teskar::Status, std::uint64_t, std::string_view, ::teskar::Rect)              \
  X(navigateWebView, ::teskar::Status, std::uint64_t, std::string_view, std::string_view)            \
  X(setWebViewZoom, ::teskar::Status, std::uint64_t, std::string_view, double)                       \
  X(setWebViewLayer, ::teskar::Status, std::uint64_t, std::string_view, std::int32_t)                \
  X(closeWebView, ::teskar::Status, std::uint64_t, std::string_view)                                 \
  X(showOpenDialog, ::teskar::Result<std::size_t>, const ::teskar::OpenDialogOptions&, std::span<char>) \
  X(showSaveDialog, ::teskar::Result<std::size_t>, const ::teskar::SaveDialogOptions&, std::span<char>) \
  X(showMessageDialog, ::teskar::Result<std::uint32_t>, const ::teskar::MessageDialogOptions&)       \
  X(showNotification, ::teskar::Status, const ::teskar::NotificationOptions&)                        \
  X(setCredential, ::teskar::Status, const ::teskar::Credential&)                                    \
  X(getCredential, ::teskar::Result<std::size_t>, const ::teskar::CredentialKey&, std::span<char>)   \
  X(deleteCredential, ::teskar::Status, const ::teskar::CredentialKey&)                              \
  X(openExternalUrl, ::teskar::Status, std::string_view)                                             \
  X(revealPath, ::teskar::Status, std::string_view)                                                  \
  X(addRecentDocument, ::teskar::Status, std::string_view)                                           \
  X(clearRecentDocuments, ::teskar::Status)                                                          \
  X(createTray, ::teskar::Status, const ::teskar::TrayOptions&)                                      \
  X(updateTrayMenu, ::teskar::Status, std::span<const ::teskar::TrayMenuItem>)                       \
  X(updateTrayTitle, ::teskar::Status, std::string_view)                                             \
  X(removeTray, ::teskar::Status)                                                                    \
  X(configureSecurityPolicy, ::teskar::Status, const ::teskar::SecurityPolicy&)                      \
  X(configureMenus, ::teskar::Status, std::span<const ::teskar::Menu>)                               \
  X(configureShortcuts, ::teskar::Status, std::span<const ::teskar::Shortcut>)                       \
  X(emitWindowEvent, ::teskar::Status, std::uint64_t, std::string_view, std::string_view)            \
  X(requestGpuSurfaceFrame, ::teskar::Status, std::uint64_t, std::string_view)                       \
  X(noteGpuSurfaceInput, ::teskar::Status, std::uint64_t, std::string_view)                          \
  X(startTimer, ::teskar::Status, std::uint64_t, std::uint64_t, bool)                                \
  X(cancelTimer, ::teskar::Status, std::uint64_t)                                                    \
  X(audioLoad, ::teskar::Status, std::string_view)                                                   \
  X(audioLoadUrl, ::teskar::Result<bool>, const ::teskar::AudioUrlSource&)                           \
  X(audioPlay, ::teskar::Status)                                                                     \
  X(audioPause, ::teskar::Status)                                                                    \
  X(audioStop, ::teskar::Status)                                                                     \
  X(audioSeek, ::teskar::Status, std::uint64_t)                                                      \
  X(audioSetVolume, ::teskar::Status, float)                                                         \
  X(wake, ::teskar::Status)                                                                          \
  X(requestFrame, ::teskar::Status)                                                                  \
  X(presentGpuSurfacePixels, ::teskar::Status, const ::teskar::GpuSurfacePixelFrame&)                \
  X(presentGpuSurfacePacket, ::teskar::Status, const ::teskar::GpuSurfacePacket&)                    \
  X(presentGpuSurfacePacketBinary, ::teskar::Status, const ::teskar::GpuSurfacePacket&)              \
  X(uploadGpuSurfaceImage, ::teskar::Status, std::uint64_t, std::string_view, const ::teskar::GpuSurfaceImage&) \
  X(removeGpuSurfaceImage, ::teskar::Status, std::uint64_t, std::string_view, std::uint64_t)         \
  X(registerGpuSurfaceFont, ::teskar::Status, const ::teskar::GpuSurfaceFont&)                       \
  X(updateWidgetAccessibility, ::teskar::Status, std::uint64_t, std::string_view,                    \
    std::span<const ::teskar::CanvasAccessibilityElement>)                                           \
  X(setGpuSurfaceScrollDrivers, ::teskar::Status, std::uint64_t, std::string_view,                   \
    std::span<const ::teskar::GpuSurfaceScrollDriver>)                                               \
  X(showContextMenu, ::teskar::Status, const ::teskar::ContextMenuRequest&)                          \
  X(measureText, float, std::uint64_t, std::string_view, float)                                      \
  X(measureTextAdvances, bool, std::uint64_t, std::string_view, std::span<float>, float)             \
  X(decodeImage, ::teskar::Result<::teskar::DecodedImage>, std::span<const std::uint8_t>, std::span<std::uint8_t>)
