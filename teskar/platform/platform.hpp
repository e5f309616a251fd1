#pragma once

// The platform record: everything the runtime needs from the host goes
// through `Platform` and its table of operations, `PlatformServices`.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/gpu_surface_frame.hpp"
#include "teskar/interaction/model/accessibility_element.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/platform/platform_event.hpp"
#include "teskar/platform/platform_records.hpp"
#include "teskar/platform/platform_slots.hpp"
#include "teskar/text/model/text_measure_provider.hpp"

namespace teskar {

enum class PlatformFeature : std::uint8_t {
  main_webview = 0,
  child_webviews = 1,
  native_views = 2,
  native_control_commands = 3,
  menus = 4,
  tray = 5,
  shortcuts = 6,
  dialogs = 7,
  clipboard_text = 8,
  clipboard_rich_data = 9,
  open_url = 10,
  reveal_path = 11,
  notifications = 12,
  recent_documents = 13,
  credentials = 14,
  file_drops = 15,
  app_activation_events = 16,
  gpu_surfaces = 17,
  gpu_surface_scroll_drivers = 18,
  context_menus = 19,
  view_surface_adoption = 20,
  audio_playback = 21,
  audio_streaming = 22,
  audio_spectrum = 23,
};
inline constexpr std::size_t kPlatformFeatureCount = 24;

// "main_webview" ... "audio_spectrum"; also the names the bridge accepts.
std::string_view platformFeatureName(PlatformFeature feature);
std::optional<PlatformFeature> platformFeatureFromName(std::string_view name);

// Argument of showContextMenu: at most 32 items are shown.
struct ContextMenuRequest {
  std::uint64_t window_id = 0;
  std::string_view label;
  std::uint64_t token = 0;
  std::span<const ContextMenuItem> items;
  float x = 0;
  float y = 0;
};

// Type of one slot: the services context first, then the operation's
// arguments.
template <class R, class... A>
using PlatformSlotFn = R (*)(void* context, A...);

// Slot numbers, in table order.
enum class PlatformSlot : std::uint8_t {
#define TESKAR_PLATFORM_SLOT_ENUM(name, ...) name,
  TESKAR_PLATFORM_SLOTS(TESKAR_PLATFORM_SLOT_ENUM)
#undef TESKAR_PLATFORM_SLOT_ENUM
};

inline constexpr std::size_t kPlatformSlotCount = 0
#define TESKAR_PLATFORM_SLOT_COUNT(name, ...) +1
    TESKAR_PLATFORM_SLOTS(TESKAR_PLATFORM_SLOT_COUNT)
#undef TESKAR_PLATFORM_SLOT_COUNT
    ;
static_assert(kPlatformSlotCount == 75);

// "readClipboard" ... "decodeImage".
std::string_view platformSlotName(PlatformSlot slot);

// The clipboard type a MIME type names, in one spelling per type: "text"
// and "text/plain" are "text/plain", "text/html" is itself, "text/rtf" and
// "application/rtf" are "text/rtf" (any ASCII case). Any other name is no
// clipboard type: a write of it is refused and a read finds nothing.
std::optional<std::string_view> clipboardTypeOf(std::string_view mime_type);

// A context plus 75 optional operations; an absent (null) slot means the
// platform does not offer the operation.
struct PlatformServices {
  void* context = nullptr;
#define TESKAR_PLATFORM_SLOT_MEMBER(name, R, ...) PlatformSlotFn<R __VA_OPT__(, ) __VA_ARGS__> name = nullptr;
  TESKAR_PLATFORM_SLOTS(TESKAR_PLATFORM_SLOT_MEMBER)
#undef TESKAR_PLATFORM_SLOT_MEMBER

  // True when the slot is present.
  bool has(PlatformSlot slot) const;
};

// Best-effort close of a native view or child web view: the closeView slot
// when present, else closeWebView for any label other than "main". Results
// are ignored.
void closeView(const PlatformServices& services, std::uint64_t window_id, std::string_view label);

using PlatformEventHandler = Status (*)(void* handler_context, const PlatformEvent& event);

struct Platform {
  void* context = nullptr;
  std::string_view name;
  PlatformSurface main_surface{.surface_id = 1, .width = 720, .height = 480, .scale = 1};
  // Runs the event loop on the calling thread until the application quits,
  // calling `handler` once per native happening.
  Status (*run)(void* context, PlatformEventHandler handler, void* handler_context) = nullptr;
  // Optional; when present it alone answers `supports`.
  bool (*supportsFeature)(void* context, PlatformFeature feature) = nullptr;
  PlatformServices services;

  bool supports(PlatformFeature feature) const;
};

// Feature answer from slot presence alone (no supportsFeature).
bool supportsFromSlots(const PlatformServices& services, PlatformFeature feature);

}  // namespace teskar
