#pragma once

// Handlers of the platform events the runtime itself owns, one per kind, as
// the dispatcher calls them. Each answers the error that ends the dispatch.
#include "teskar/base/result.hpp"
#include "teskar/platform/platform_event.hpp"
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

struct Runtime;

// Application lifecycle and command events.
Status handleAppStart(Runtime& runtime, const AppHandle& app);
Status handleAppActivation(Runtime& runtime, const AppHandle& app, bool active);
Status handleAppearanceChanged(Runtime& runtime, const AppHandle& app, const AppearanceChanged& appearance);
Status handleAppShutdown(Runtime& runtime, const AppHandle& app);
Status handleTrayAction(Runtime& runtime, const AppHandle& app, const TrayAction& action);
Status handleShortcut(Runtime& runtime, const AppHandle& app, const ShortcutEvent& shortcut);
Status handleNativeCommand(Runtime& runtime, const AppHandle& app, const NativeCommand& command);
Status handleMenuCommand(Runtime& runtime, const AppHandle& app, const MenuCommand& command);
Status handleTimer(Runtime& runtime, const AppHandle& app, const TimerEvent& timer);
Status handleWake(Runtime& runtime, const AppHandle& app);
Status handleFilesDropped(Runtime& runtime, const AppHandle& app, const FilesDropped& drop);
Status handleAudio(Runtime& runtime, const AppHandle& app, const AudioEvent& audio);

// Frame requests: the automation step, then the frame publication.
Status handleFrameRequested(Runtime& runtime, const AppHandle& app);

// Windows and surfaces.
Status handleSurfaceResized(Runtime& runtime, const AppHandle& app, const PlatformSurface& surface);
Status handleWindowFrameChanged(Runtime& runtime, const AppHandle& app, const WindowStateRecord& state);
void handleWindowFocused(Runtime& runtime, const WindowFocused& focused);
Status handleGpuSurfaceResized(Runtime& runtime, const AppHandle& app, const GpuSurfaceResized& resized);

}  // namespace teskar
