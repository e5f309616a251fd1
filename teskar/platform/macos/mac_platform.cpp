/*
 * Presents a MacPlatform to the runtime as a Platform record and carries host callbacks back as
 * platform events. The record's run function stores the runtime's handler in the platform's
 * RunState, registers the callbacks with that state as their context, and enters the host. Bridge
 * and tray callbacks build an event and pass it to RunState::emit, which stops the host when the
 * handler fails. The record, the services and the callbacks hold plain pointers to the
 * MacPlatform, so it must outlive them and stay at one address.
 */
#include "teskar/platform/macos/mac_platform.hpp"

#include "teskar/base/error.hpp"
#include "teskar/base/standard_error.hpp"
#include "teskar/platform/macos/mac_services.hpp"

namespace teskar {
namespace {

constexpr std::string_view kPlatformName = "macos";
constexpr std::uint64_t kMainWindowId = 1;

// Features a limited host still offers, as bits over the feature numbers.
constexpr std::uint32_t kAlwaysSupportedFeatures = 0x97fe3;

// Ids 0 and 1 count as unset and give way to the one-based position: an unset id at index 2
// becomes 3, while a configured 7 stays 7.
std::uint64_t declaredWindowId(const WindowConfig& window, std::size_t position) {
  return window.id >= 2 ? window.id : position + 1;
}

MacWindowInfo declaredWindow(const MacPlatform& p, std::uint64_t id, std::string_view fallback_title) {
  const auto& windows = p.options.startup_windows;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const WindowConfig& window = windows[i];
    // The first match wins if a configured id equals another window's positional one.
    if (declaredWindowId(window, i) != id) continue;
    std::string_view label = window.label.view();
    if (label.empty()) label = i == 0 ? "main" : "window";
    std::string_view title = window.title.empty() ? fallback_title : window.title.view();
    return {id, label, title};
  }
  // An unknown id still gets a title, and its empty label marks that no declared window matched.
  return {id, {}, fallback_title};
}

MacWindowInfo mainWindow(const MacPlatform& p, std::uint64_t id, std::string_view fallback_title) {
  const WindowConfig& main = p.options.main_window;
  std::uint64_t main_id = main.id >= 2 ? main.id : kMainWindowId;
  if (main_id != id) return {id, {}, fallback_title};
  std::string_view label = main.label.empty() ? std::string_view("main") : main.label.view();
  std::string_view title = main.title.empty() ? fallback_title : main.title.view();
  return {id, label, title};
}

void printCallbackFailure(Error error, PlatformEventKind kind) {
  StandardErrorLock lock;
  writeStandardError("platform callback failed: ");
  writeStandardError(errorName(error));
  writeStandardError(" (event ");
  writeStandardError(platformEventKindName(kind));
  writeStandardError(")\n");
}

std::string_view hostString(const char* bytes, std::uint64_t length) {
  // A null pointer gives an empty view whatever the length. Otherwise the view borrows the host's
  // bytes without copying them, so it is good only as long as they are.
  if (bytes == nullptr) return {};
  return {bytes, static_cast<std::size_t>(length)};
}

}  // namespace

void RunState::emit(const PlatformEvent& event) {
  // Without both a handler and its context the event is dropped, and that doesn't count as a
  // failure.
  if (handler == nullptr || handlerContext == nullptr) return;
  Status status = handler(handlerContext, event);
  if (status) return;
  printCallbackFailure(status.error(), event.kind);
  // The host's callbacks return nothing, so the error itself ends here in the printed line. The
  // flag is what lets macPlatformRun report CallbackFailed once the host's run returns.
  failed = true;
  if (platform != nullptr) platform->fn->stop(platform->host);
}

Status macPlatformRun(void* context, PlatformEventHandler handler, void* handlerContext) {
  auto& p = *static_cast<MacPlatform*>(context);
  // Must come before the registrations, which hand out this state's address. Replacing the whole
  // state also clears a failure left by an earlier run.
  p.runState = RunState{.platform = &p, .handler = handler, .handlerContext = handlerContext, .failed = false};
  p.fn->setBridgeCallback(p.host, appkitBridgeCallback, &p.runState);
  p.fn->setTrayCallback(p.host, appkitTrayCallback, &p.runState);
  p.fn->run(p.host, appkitCallback, &p.runState);
  if (p.runState.failed) return fail(Error::CallbackFailed);
  return {};
}

bool macPlatformSupportsFeature(void* context, PlatformFeature feature) {
  const auto& p = *static_cast<const MacPlatform*>(context);
  auto bit = static_cast<std::uint32_t>(feature);
  // Checked before the shift, since shifting a 32-bit value by 32 or more is undefined.
  if (bit >= kPlatformFeatureCount) return false;
  // Bit 5 is set in the mask, so feature 5 is offered on every host; bit 2 is clear, so feature 2
  // is offered only when the host isn't limited.
  if ((kAlwaysSupportedFeatures >> bit) & 1u) return true;
  return !p.limitedHost;
}

std::string_view macDefaultTitle(const MacPlatform& p) {
  if (!p.options.window_title.empty()) return p.options.window_title.view();
  if (!p.options.main_window.title.empty()) return p.options.main_window.title.view();
  return p.options.name.view();
}

MacWindowInfo windowById(const MacPlatform& p, std::uint64_t id) {
  std::string_view fallback_title = macDefaultTitle(p);
  // One declared startup window is enough to leave the main window's id and label out of the
  // lookup, though its title can still serve as the fallback.
  if (!p.options.startup_windows.empty()) return declaredWindow(p, id, fallback_title);
  return mainWindow(p, id, fallback_title);
}

void appkitBridgeCallback(void* context, std::uint64_t window_id, const char* label, std::uint64_t label_len,
                          const char* message, std::uint64_t message_len, const char* origin,
                          std::uint64_t origin_len) {
  auto& state = *static_cast<RunState*>(context);
  // The event's strings are views of the host's buffers, so a handler that needs them after this
  // call must copy them.
  state.emit(PlatformEvent::bridgeMessage(BridgeMessage{
      .message = hostString(message, message_len),
      .origin = hostString(origin, origin_len),
      .window_id = window_id,
      .label = hostString(label, label_len),
  }));
}

void appkitTrayCallback(void* context, std::uint32_t item_id) {
  auto& state = *static_cast<RunState*>(context);
  state.emit(PlatformEvent::trayAction(TrayAction{.item_id = item_id}));
}

PlatformServices macPlatformServices(MacPlatform& platform) {
  PlatformServices services;
  services.context = &platform;
  fillWindowServices(services);
  fillSurfaceServices(services);
  return services;
}

TeskarAppKitHandle createMacHost(const TeskarAppKitInterface& fn, const AppConfig& config,
                                 std::string_view icon_path) {
  const WindowConfig& window = config.main_window;
  const std::string_view name = config.name.view();
  const std::string_view display_name = config.display_name.view();
  const std::string_view title = window.title.view();
  const std::string_view bundle_identifier = config.bundle_identifier.view();
  const std::string_view label = window.label.view();
  // Each string goes as pointer and length because a view need not end in a null byte. The
  // arguments are positional and many share a type, so a swapped pair could compile unnoticed;
  // keep them in step with the interface's declaration.
  return fn.create(name.data(), name.size(), display_name.data(), display_name.size(), "", 0, "", 0, window.x,
                   window.y, window.width, window.height, config.has_web_content ? 1 : 0, title.data(), title.size(),
                   bundle_identifier.data(), bundle_identifier.size(), icon_path.data(), icon_path.size(),
                   label.data(), label.size(), window.restore_frame ? 1 : 0, window.resizable ? 1 : 0,
                   window.title_bar_style, window.show_policy);
}

Platform macPlatformRecord(MacPlatform& p) {
  Platform platform;
  platform.context = &p;
  platform.name = kPlatformName;
  platform.main_surface = p.surface;
  platform.run = macPlatformRun;
  platform.supportsFeature = macPlatformSupportsFeature;
  platform.services = macPlatformServices(p);
  return platform;
}

}  // namespace teskar
