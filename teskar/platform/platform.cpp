/*
 * Turns the feature, slot, view and event enums into text through constant tables, scans two of
 * those tables back from text to enum, and works out what a platform can do from which service
 * pointers are set. The tables are in enum order, so a value's number is its position, and each
 * enum-to-text lookup goes through checkIndex before it reads. Platform::supports asks the
 * platform's own hook when there is one and otherwise falls to supportsFromSlots. closeView also
 * chooses its operation by testing pointers. No mutable state is kept here.
 */
#include "teskar/platform/platform.hpp"

#include <array>

#include "teskar/base/ascii_text.hpp"
#include "teskar/base/checked.hpp"

namespace teskar {
namespace {

// Position is the PlatformFeature number: open_url is 10 and is the eleventh entry. Reordering
// compiles but changes both lookup directions, and a missing entry leaves an empty name at the
// end.
constexpr std::array<std::string_view, kPlatformFeatureCount> kFeatureNames = {
    "main_webview",   "child_webviews",        "native_views",      "native_control_commands",
    "menus",          "tray",                  "shortcuts",         "dialogs",
    "clipboard_text", "clipboard_rich_data",   "open_url",          "reveal_path",
    "notifications",  "recent_documents",      "credentials",       "file_drops",
    "app_activation_events", "gpu_surfaces",   "gpu_surface_scroll_drivers", "context_menus",
    "view_surface_adoption", "audio_playback", "audio_streaming",   "audio_spectrum",
};

// Stringizes the same slot list that generates PlatformSlot, so names and numbers cannot drift
// apart.
constexpr std::array<std::string_view, kPlatformSlotCount> kSlotNames = {
#define TESKAR_PLATFORM_SLOT_NAME(name, ...) #name,
    TESKAR_PLATFORM_SLOTS(TESKAR_PLATFORM_SLOT_NAME)
#undef TESKAR_PLATFORM_SLOT_NAME
};

struct ViewKindName {
  std::string_view name;
  // Second accepted spelling, read only by viewKindFromName; viewKindName returns the first one.
  std::string_view alias;
};

constexpr std::array<ViewKindName, kViewKindCount> kViewKindNames = {{
    {"webview", ""},
    {"toolbar", ""},
    {"titlebar_accessory", "titlebarAccessory"},
    {"sidebar", ""},
    {"statusbar", ""},
    {"split", ""},
    {"stack", ""},
    {"button", ""},
    {"icon_button", "iconButton"},
    {"list_item", "listItem"},
    {"checkbox", ""},
    {"toggle", ""},
    {"segmented_control", "segmentedControl"},
    {"text_field", "textField"},
    {"search_field", "searchField"},
    {"label", ""},
    {"spacer", ""},
    {"gpu_surface", "gpuSurface"},
    {"progress_indicator", "progressIndicator"},
}};

constexpr std::array<std::string_view, kPlatformEventKindCount> kPlatformEventNames = {
    "app_start",          "app_activated",        "app_deactivated", "appearance_changed",
    "frame_requested",    "app_shutdown",         "surface_resized", "window_frame_changed",
    "window_focused",     "bridge_message",       "tray_action",     "shortcut",
    "native_command",     "menu_command",         "timer",           "wake",
    "files_dropped",      "gpu_surface_frame",    "gpu_surface_resized", "gpu_surface_input",
    "gpu_surface_scroll_driver", "context_menu_action", "widget_accessibility_action", "audio",
};

}  // namespace

std::string_view platformFeatureName(PlatformFeature feature) {
  auto index = static_cast<std::size_t>(feature);
  checkIndex(index, kFeatureNames.size());
  return kFeatureNames[index];
}

// Exact, case-sensitive match; the position found is cast straight back to the enum, which again
// relies on table order.
std::optional<PlatformFeature> platformFeatureFromName(std::string_view name) {
  for (std::size_t i = 0; i < kFeatureNames.size(); ++i) {
    if (kFeatureNames[i] == name) return static_cast<PlatformFeature>(i);
  }
  return std::nullopt;
}

std::string_view platformSlotName(PlatformSlot slot) {
  auto index = static_cast<std::size_t>(slot);
  checkIndex(index, kSlotNames.size());
  return kSlotNames[index];
}

// The result views a string literal, not mime_type, so it outlives the argument. Whole names are
// compared: "TEXT/RTF" gives "text/rtf", while "text/plain;charset=utf-8" gives nullopt.
std::optional<std::string_view> clipboardTypeOf(std::string_view mime_type) {
  struct Name {
    std::string_view mime;
    std::string_view type;
  };
  static constexpr Name kNames[] = {
      {"text", "text/plain"},          {"text/plain", "text/plain"}, {"text/html", "text/html"},
      {"text/rtf", "text/rtf"},        {"application/rtf", "text/rtf"},
  };
  for (const Name& name : kNames) {
    if (equalsIgnoringCase(mime_type, name.mime)) return name.type;
  }
  return std::nullopt;
}

std::string_view viewKindName(ViewKind kind) {
  auto index = static_cast<std::size_t>(kind);
  checkIndex(index, kViewKindNames.size());
  return kViewKindNames[index].name;
}

std::optional<ViewKind> viewKindFromName(std::string_view name) {
  // Must come before the scan, because an empty name would equal any alias that is blank.
  if (name.empty()) return std::nullopt;
  for (std::size_t i = 0; i < kViewKindNames.size(); ++i) {
    if (kViewKindNames[i].name == name || kViewKindNames[i].alias == name) return static_cast<ViewKind>(i);
  }
  return std::nullopt;
}

std::string_view platformEventKindName(PlatformEventKind kind) {
  auto index = static_cast<std::size_t>(kind);
  checkIndex(index, kPlatformEventNames.size());
  return kPlatformEventNames[index];
}

// The slot list expands to one case per slot, each testing the member of the same name. There is
// no default, so a number outside the enum reaches the final false.
bool PlatformServices::has(PlatformSlot slot) const {
  switch (slot) {
#define TESKAR_PLATFORM_SLOT_HAS(name, ...) \
  case PlatformSlot::name:                  \
    return name != nullptr;
    TESKAR_PLATFORM_SLOTS(TESKAR_PLATFORM_SLOT_HAS)
#undef TESKAR_PLATFORM_SLOT_HAS
  }
  return false;
}

// Reads only whether pointers are set and calls none of them. Features made of several operations
// differ in whether one is enough or all are needed.
bool supportsFromSlots(const PlatformServices& s, PlatformFeature feature) {
  switch (feature) {
    case PlatformFeature::main_webview:
      return s.loadWebView || s.loadWindowWebView;
    case PlatformFeature::child_webviews:
      return s.createWebView != nullptr;
    case PlatformFeature::native_views:
    case PlatformFeature::native_control_commands:
      return s.createView != nullptr;
    case PlatformFeature::menus:
      return s.configureMenus != nullptr;
    case PlatformFeature::tray:
      return s.createTray != nullptr;
    case PlatformFeature::shortcuts:
      return s.configureShortcuts != nullptr;
    // Any one of the three dialogs is enough, so true does not promise that a particular one is
    // present.
    case PlatformFeature::dialogs:
      return s.showOpenDialog || s.showSaveDialog || s.showMessageDialog;
    // Reading and writing must both be present; a platform with only one of them reports no
    // support.
    case PlatformFeature::clipboard_text:
      return s.readClipboard && s.writeClipboard;
    case PlatformFeature::clipboard_rich_data:
      return s.readClipboardData && s.writeClipboardData;
    case PlatformFeature::open_url:
      return s.openExternalUrl != nullptr;
    case PlatformFeature::reveal_path:
      return s.revealPath != nullptr;
    case PlatformFeature::notifications:
      return s.showNotification != nullptr;
    case PlatformFeature::recent_documents:
      return s.addRecentDocument || s.clearRecentDocuments;
    case PlatformFeature::credentials:
      return s.setCredential && s.getCredential && s.deleteCredential;
    // No slot is consulted for these four, so a platform can report them only through
    // supportsFeature.
    case PlatformFeature::file_drops:
    case PlatformFeature::app_activation_events:
    case PlatformFeature::gpu_surfaces:
    case PlatformFeature::audio_spectrum:
      return false;
    case PlatformFeature::gpu_surface_scroll_drivers:
      return s.setGpuSurfaceScrollDrivers != nullptr;
    case PlatformFeature::context_menus:
      return s.showContextMenu != nullptr;
    case PlatformFeature::view_surface_adoption:
      return s.adoptViewSurface != nullptr;
    case PlatformFeature::audio_playback:
      return s.audioLoad != nullptr;
    case PlatformFeature::audio_streaming:
      return s.audioLoadUrl != nullptr;
  }
  return false;
}

// The hook's answer is final, even a false for a feature whose slots are set. It receives the
// Platform's context, whereas slots are called with services.context.
bool Platform::supports(PlatformFeature feature) const {
  if (supportsFeature) return supportsFeature(context, feature);
  return supportsFromSlots(services, feature);
}

void closeView(const PlatformServices& services, std::uint64_t window_id, std::string_view label) {
  // Once this slot exists there is no fallback: a failed call is not retried through closeWebView,
  // and the label "main" is passed on like any other.
  if (services.closeView) {
    (void)services.closeView(services.context, window_id, label);
    return;
  }
  if (label == "main") return;
  if (services.closeWebView) (void)services.closeWebView(services.context, window_id, label);
}

}  // namespace teskar
