#pragma once

// Mouse, trackpad and wheel events as a responder receives them, and the
// key-binding interpreter that turns key downs into text insertion or
// editing commands.
#include <cstdint>
#include <string>
#include <string_view>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::stand_in {

// Gesture phases of a trackpad scroll (phase and momentum phase).
inline constexpr std::uint64_t kEventPhaseNone = 0;
inline constexpr std::uint64_t kEventPhaseBegan = 1;
inline constexpr std::uint64_t kEventPhaseStationary = 2;
inline constexpr std::uint64_t kEventPhaseChanged = 4;
inline constexpr std::uint64_t kEventPhaseEnded = 8;
inline constexpr std::uint64_t kEventPhaseCancelled = 16;
inline constexpr std::uint64_t kEventPhaseMayBegin = 32;

// A mouse or wheel event: the location in window coordinates (bottom-left
// origin), the modifier flags, the button number of other buttons and, for
// wheel events, the scrolling deltas and the gesture phases.
struct InputEvent {
  double window_x = 0;
  double window_y = 0;
  std::uint64_t modifier_flags = 0;
  std::int64_t button_number = 0;
  double scrolling_delta_x = 0;
  double scrolling_delta_y = 0;
  std::uint64_t phase = kEventPhaseNone;
  std::uint64_t momentum_phase = kEventPhaseNone;
};

// What the key bindings make of a key down: text to insert, or an editing
// command selector (e.g. "deleteBackward:"), or nothing.
struct KeyBinding {
  enum class Kind { none, insert_text, command } kind = Kind::none;
  std::string text;          // insert_text
  std::string_view selector;  // command
};

// The standard key bindings: Return, Tab, Escape, Delete, forward delete,
// the arrows (with Shift extending the selection, Option moving by words,
// Command to the line's ends) become commands; Command or Control with any
// other key binds to nothing; other characters are inserted as typed.
KeyBinding interpretKeyBinding(const KeyEvent& event);

}  // namespace teskar::stand_in
