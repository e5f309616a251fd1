#pragma once

// The runtime's platform on macOS ("macos"): holds the host handle, runs the
// host's run loop with its own callbacks installed, answers feature queries,
// turns every host event record, bridge message and tray click into exactly
// one PlatformEvent for the runtime, and offers the table of platform
// operations over the flat host interface.
//
// The layer reaches the host only through a `TeskarAppKitInterface` table.
// One MacPlatform exists per process; it must stay where it is from `run`
// until the host is destroyed (the host's callbacks point into it).
#include <cstdint>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/host/macos/appkit_interface.hpp"
#include "teskar/platform/platform.hpp"
#include "teskar/runtime/app_config.hpp"

namespace teskar {

struct MacPlatform;

// Context of the three host callbacks.
struct RunState {
  MacPlatform* platform = nullptr;
  PlatformEventHandler handler = nullptr;
  void* handlerContext = nullptr;
  // Set by the first handler failure and kept.
  bool failed = false;

  // Hands one event to the runtime's handler. A failure is printed to
  // standard error, marks the run failed and stops the host.
  void emit(const PlatformEvent& event);
};

struct MacPlatform {
  TeskarAppKitHandle host = nullptr;
  // The flat host interface; every host call goes through it.
  const TeskarAppKitInterface* fn = nullptr;
  // The options the host was created with.
  AppConfig options;
  // The main surface; rewritten on every surface_resized.
  PlatformSurface surface{.surface_id = 1, .width = 720, .height = 480, .scale = 1};
  RunState runState;
  // Refuses native views, GPU surfaces, scroll drivers, view adoption, menus
  // and audio loading, and reports those features unsupported.
  bool limitedHost = false;
};

// A window as the options declare it.
struct MacWindowInfo {
  std::uint64_t id = 0;
  std::string_view label;
  std::string_view title;
};

// Creates the host with the application's names and main window as the
// configuration gives them; `icon_path` empty keeps the host's default icon.
// Null when the host cannot be made.
TeskarAppKitHandle createMacHost(const TeskarAppKitInterface& fn, const AppConfig& config,
                                 std::string_view icon_path);

// Blocks until the host's run loop returns; CallbackFailed when a handler
// call failed during the run.
Status macPlatformRun(void* platform, PlatformEventHandler handler, void* handlerContext);

bool macPlatformSupportsFeature(void* platform, PlatformFeature feature);

// The main window's title, else the application name. (The options hold no
// separate window title.)
std::string_view macDefaultTitle(const MacPlatform& platform);

// Looks a window up in the options; an unknown id answers an empty label and
// the default title.
MacWindowInfo windowById(const MacPlatform& platform, std::uint64_t id);

// The three callbacks handed to the host; `context` is a RunState.
void appkitCallback(void* context, const TeskarAppKitEvent* record);
void appkitBridgeCallback(void* context, std::uint64_t window_id, const char* label, std::uint64_t label_len,
                          const char* message, std::uint64_t message_len, const char* origin,
                          std::uint64_t origin_len);
void appkitTrayCallback(void* context, std::uint32_t item_id);

// The 75-slot operation table with `platform` as its context; every slot is
// filled but reservedWindowService.
PlatformServices macPlatformServices(MacPlatform& platform);

// The runtime's platform record "macos" over `platform`.
Platform macPlatformRecord(MacPlatform& platform);

}  // namespace teskar
