#pragma once

// The host's own numberings, kept apart from the runtime's: canvas input
// kinds and the two modifier-bit forms (what a host event reports and what
// menu items and shortcuts declare). Only this layer converts between them.
#include <cstdint>
#include <optional>

#include "teskar/platform/platform_event.hpp"
#include "teskar/platform/platform_records.hpp"

namespace teskar {

// Canvas input kinds as the host numbers them.
enum class HostInputKind : std::int32_t {
  button_down = 0,
  button_up = 1,
  pointer_move = 2,
  pointer_drag = 3,
  wheel = 4,
  key_down = 5,
  key_up = 6,
  text = 7,
  composition_update = 8,
  composition_commit = 9,
  composition_cancel = 10,
  pointer_exit = 11,
};

// Modifier bits of a host event record: 0x01 primary, 0x02 command,
// 0x04 control, 0x08 option, 0x10 shift.
struct HostEventModifiers {
  std::uint32_t bits = 0;
};

// Modifier bits the host takes for a menu item's key equivalent or a global
// shortcut (same bit values, a different contract).
struct HostKeyBindingModifiers {
  std::uint32_t bits = 0;

  bool operator==(const HostKeyBindingModifiers&) const = default;
};

static_assert(sizeof(HostInputKind) == 4);
static_assert(sizeof(HostEventModifiers) == 4);
static_assert(sizeof(HostKeyBindingModifiers) == 4);

// Any number the host does not define becomes a pointer move.
InputKind inputKindFromHost(HostInputKind kind);

// Bits other than the five are ignored.
KeyModifiers keyModifiersFromHost(HostEventModifiers modifiers);

HostKeyBindingModifiers hostKeyBindingModifiers(const KeyModifiers& modifiers);

// Host audio kinds 0 to 4 pass unchanged; anything else is 3 (failed).
std::uint8_t audioKindFromHost(std::int32_t kind);

// The host's accessibility action (capability-bit index, 0 to 10); no
// action above 10 or below 0.
std::optional<std::uint32_t> accessibilityActionFromHost(std::int32_t action);

}  // namespace teskar
