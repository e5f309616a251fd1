#pragma once

// A macOS platform record over a recording host, for the platform layer's
// tests, and a handler that keeps what it saw past the handler call.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/platform/macos/host_recorder.hpp"
#include "teskar/platform/macos/mac_platform.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar::testing {

// Points `mac` at a stand-in host made with one window (id 1, "main") for
// the application `name`, declared as its start-up window.
inline void platformOverHost(MacPlatform& mac, TeskarAppKitHandle host, const TeskarAppKitInterface& fn,
                             std::string_view name) {
  mac.host = host;
  mac.fn = &fn;
  (void)mac.options.name.assign(name, Error::NoSpaceLeft);
  mac.options.main_window.id = 1;
  (void)mac.options.main_window.label.assign("main", Error::NoSpaceLeft);
  (void)mac.options.main_window.title.assign(name, Error::NoSpaceLeft);
  (void)mac.options.startup_windows.push(mac.options.main_window, Error::NoSpaceLeft);
}

// The runtime over that host: the application's configuration (with web
// content), the platform record, and the clocks of `world`: its wall clock,
// and its monotonic clock counted from a second before it started (a
// reading of 0 is no reading).
inline void runtimeOverHost(Runtime& runtime, MacPlatform& mac, stand_in::World& world) {
  runtime.config = mac.options;
  runtime.config.has_web_content = true;
  runtime.platform = macPlatformRecord(mac);
  runtime.clock = {&world, [](void* w) -> __int128 { return static_cast<stand_in::World*>(w)->wallNs(); }};
  runtime.monotonic_clock = {&world, [](void* w) -> std::uint64_t {
                               return static_cast<stand_in::World*>(w)->nowNs() + 1'000'000'000;
                             }};
}

// A canvas view of 400 x 300 points at the window's top-left corner, with
// the one combination of GPU settings the host draws.
inline ViewOptions canvasViewOptions(std::uint64_t window_id, std::string_view label) {
  ViewOptions options;
  options.window_id = window_id;
  options.label = label;
  options.kind = ViewKind::gpu_surface;
  options.frame = {0, 0, 400, 300};
  options.gpu = {.backend = 1, .pixel_format = 1, .present_mode = 1, .alpha_mode = 1, .color_space = 1,
                 .vsync = true};
  return options;
}

// One event as the handler saw it; texts copied during the call.
struct SeenEvent {
  PlatformEvent event;
  std::vector<std::string> paths;
  std::string label;
  std::string title;
  std::string text;   // message, command, key text, action text
  std::string extra;  // origin, shortcut key, input text
  std::string view_label;
};

class SeenEvents {
 public:
  static Status handler(void* context, const PlatformEvent& event) {
    auto& self = *static_cast<SeenEvents*>(context);
    self.events.push_back(copy(event));
    if (self.fail_on && *self.fail_on == event.kind) return fail(self.error);
    return {};
  }

  std::vector<PlatformEventKind> kinds() const {
    std::vector<PlatformEventKind> out;
    for (const SeenEvent& seen : events) out.push_back(seen.event.kind);
    return out;
  }

  std::vector<SeenEvent> events;
  std::optional<PlatformEventKind> fail_on;
  Error error = Error::WindowNotFound;

 private:
  static std::string own(std::string_view text) { return std::string(text); }

  static SeenEvent copy(const PlatformEvent& e) {
    SeenEvent seen;
    seen.event = e;
    const auto& p = e.payload;
    switch (e.kind) {
      case PlatformEventKind::files_dropped:
        for (std::string_view path : p.files_dropped.paths) seen.paths.push_back(own(path));
        seen.view_label = own(p.files_dropped.view_label);
        seen.event.payload.files_dropped.paths = {};
        break;
      case PlatformEventKind::window_frame_changed:
        seen.label = own(p.window_frame_changed.label);
        seen.title = own(p.window_frame_changed.title);
        break;
      case PlatformEventKind::bridge_message:
        seen.text = own(p.bridge_message.message);
        seen.extra = own(p.bridge_message.origin);
        seen.label = own(p.bridge_message.label);
        break;
      case PlatformEventKind::shortcut:
        seen.text = own(p.shortcut.id);
        seen.extra = own(p.shortcut.key);
        break;
      case PlatformEventKind::native_command:
        seen.text = own(p.native_command.command);
        seen.view_label = own(p.native_command.view_label);
        break;
      case PlatformEventKind::menu_command:
        seen.text = own(p.menu_command.command);
        break;
      case PlatformEventKind::gpu_surface_frame:
        seen.view_label = own(p.gpu_surface_frame.view_label);
        break;
      case PlatformEventKind::gpu_surface_resized:
        seen.view_label = own(p.gpu_surface_resized.view_label);
        break;
      case PlatformEventKind::gpu_surface_input:
        seen.view_label = own(p.gpu_surface_input.view_label);
        seen.text = own(p.gpu_surface_input.key);
        seen.extra = own(p.gpu_surface_input.text);
        break;
      case PlatformEventKind::gpu_surface_scroll_driver:
        seen.view_label = own(p.gpu_surface_scroll_driver.view_label);
        break;
      case PlatformEventKind::context_menu_action:
        seen.view_label = own(p.context_menu_action.view_label);
        break;
      case PlatformEventKind::widget_accessibility_action:
        seen.view_label = own(p.widget_accessibility_action.view_label);
        seen.text = own(p.widget_accessibility_action.text);
        break;
      default:
        break;
    }
    return seen;
  }
};

// Application options like the application's own: one declared window.
inline AppConfig sampleOptions() {
  AppConfig options;
  (void)options.name.assign("Orvalis Duvuduz", Error::NoSpaceLeft);
  options.main_window.id = 1;
  (void)options.main_window.label.assign("main", Error::NoSpaceLeft);
  (void)options.main_window.title.assign("Main Title", Error::NoSpaceLeft);
  (void)options.startup_windows.push(options.main_window, Error::NoSpaceLeft);
  return options;
}

struct MacPlatformFixture {
  MacPlatformFixture() {
    mac.host = HostRecorder::handle();
    mac.fn = &host.table;
    mac.options = sampleOptions();
    services = macPlatformServices(mac);
  }

  // Delivers host records straight to the layer's callback, as a running
  // host would.
  void deliver(const TeskarAppKitEvent& record) {
    mac.runState = RunState{.platform = &mac, .handler = SeenEvents::handler, .handlerContext = &seen};
    appkitCallback(&mac.runState, &record);
  }

  HostRecorder host;
  MacPlatform mac;
  PlatformServices services;
  SeenEvents seen;
};

inline TeskarAppKitEvent hostRecord(TeskarAppKitEventKind kind) {
  TeskarAppKitEvent record{};
  record.kind = static_cast<std::uint32_t>(kind);
  return record;
}

}  // namespace teskar::testing
