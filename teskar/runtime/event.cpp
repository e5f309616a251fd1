/*
 * Gives the event enums their text names and checks command names. The enum's numeric value is the
 * index into its name table, and all three tables go through one bounds-checked lookup. Names from
 * the tables are static literals, while the display name of a command borrows the text held by the
 * event.
 */
#include "teskar/runtime/event.hpp"

#include <array>

#include "teskar/base/checked.hpp"

namespace teskar {
namespace {

// The order must follow the EventKind values. The array size rejects a surplus name at compile
// time, but a forgotten one compiles and leaves an empty name at the end.
constexpr std::array<std::string_view, kEventKindCount> kEventKindNames = {
    "lifecycle",
    "appearance_changed",
    "command",
    "shortcut",
    "timer",
    "effects_wake",
    "audio",
    "files_dropped",
    "gpu_surface_frame",
    "gpu_surface_resized",
    "gpu_surface_input",
    "canvas_widget_pointer",
    "canvas_widget_keyboard",
    "canvas_widget_scroll",
    "canvas_widget_file_drop",
    "canvas_widget_drag",
    "canvas_widget_context_menu",
    "canvas_widget_context_menu_request",
    "canvas_widget_dismiss",
    "canvas_widget_context_press",
    "canvas_widget_resize",
    "canvas_widget_change",
    "window_closed",
    "automation_provenance",
};

constexpr std::array<std::string_view, 5> kPhaseNames = {"start", "activate", "deactivate", "frame", "stop"};

constexpr std::array<std::string_view, 7> kSourceNames = {"runtime", "menu",        "shortcut", "toolbar",
                                                          "tray",    "native_view", "bridge"};

template <class Names, class Enum>
std::string_view nameAt(const Names& names, Enum value) {
  // With 24 kinds, a tag of 24 or more is stopped by the check before the table is read.
  auto index = static_cast<std::size_t>(value);
  checkIndex(index, names.size());
  return names[index];
}

}  // namespace

std::string_view eventKindName(EventKind kind) { return nameAt(kEventKindNames, kind); }
std::string_view lifecyclePhaseName(LifecyclePhase phase) { return nameAt(kPhaseNames, phase); }
std::string_view commandSourceName(CommandSource source) { return nameAt(kSourceNames, source); }

Status validateCommandName(std::string_view name) {
  if (name.empty() || name.size() > kCommandNameMaxBytes) return fail(Error::InvalidCommand);
  // Only the whole names are refused; dots inside a longer name, as in "file.open", pass.
  if (name == "." || name == "..") return fail(Error::InvalidCommand);
  for (char c : name) {
    if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '\\') return fail(Error::InvalidCommand);
  }
  return {};
}

std::string_view eventDisplayName(const Event& event) {
  switch (event.kind) {
    case EventKind::lifecycle:
      return lifecyclePhaseName(event.payload.lifecycle.phase);
    case EventKind::command:
      return event.payload.command.name;
    default:
      return eventKindName(event.kind);
  }
}

}  // namespace teskar
