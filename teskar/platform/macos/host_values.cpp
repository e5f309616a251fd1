/*
 * Translates between the host's raw numbers and the runtime's own types, in pure functions that
 * share only the constants below. Input kinds, modifiers, audio kinds and accessibility actions
 * come in from the host; key-binding modifiers go out to it. Out-of-range numbers are absorbed
 * here, so callers get a usable value or an empty optional.
 */
#include "teskar/platform/macos/host_values.hpp"

namespace teskar {
namespace {

constexpr std::uint32_t kPrimary = 0x01;
constexpr std::uint32_t kCommand = 0x02;
constexpr std::uint32_t kControl = 0x04;
constexpr std::uint32_t kOption = 0x08;
constexpr std::uint32_t kShift = 0x10;

// Both limits are inclusive: a new host number past them is treated as unknown until the limit is
// raised.
constexpr std::int32_t kLastAccessibilityAction = 10;
constexpr std::int32_t kLastAudioKind = 4;
constexpr std::uint8_t kAudioFailed = 3;

}  // namespace

InputKind inputKindFromHost(HostInputKind kind) {
  switch (kind) {
    case HostInputKind::button_down:
      return InputKind::down;
    case HostInputKind::button_up:
      return InputKind::up;
    case HostInputKind::pointer_move:
      return InputKind::move;
    case HostInputKind::pointer_drag:
      return InputKind::drag;
    case HostInputKind::wheel:
      return InputKind::wheel;
    case HostInputKind::key_down:
      return InputKind::key_down;
    case HostInputKind::key_up:
      return InputKind::key_up;
    case HostInputKind::text:
      return InputKind::text;
    case HostInputKind::composition_update:
      return InputKind::composition_update;
    case HostInputKind::composition_commit:
      return InputKind::composition_commit;
    case HostInputKind::composition_cancel:
      return InputKind::composition_cancel;
    case HostInputKind::pointer_exit:
      return InputKind::leave;
  }
  // Reached because the enum can hold any 32-bit number, not just its enumerators.
  return InputKind::move;
}

KeyModifiers keyModifiersFromHost(HostEventModifiers modifiers) {
  std::uint32_t bits = modifiers.bits;
  return KeyModifiers{
      .primary = (bits & kPrimary) != 0,
      .command = (bits & kCommand) != 0,
      .control = (bits & kControl) != 0,
      .option = (bits & kOption) != 0,
      .shift = (bits & kShift) != 0,
  };
}

HostKeyBindingModifiers hostKeyBindingModifiers(const KeyModifiers& m) {
  // Built from the same masks that decode events, so command with shift gives 0x02 | 0x10 = 0x12.
  std::uint32_t bits = 0;
  if (m.primary) bits |= kPrimary;
  if (m.command) bits |= kCommand;
  if (m.control) bits |= kControl;
  if (m.option) bits |= kOption;
  if (m.shift) bits |= kShift;
  return {bits};
}

std::uint8_t audioKindFromHost(std::int32_t kind) {
  // Kinds 5 and -1 both give 3, which a caller can't tell from a reported 3.
  if (kind < 0 || kind > kLastAudioKind) return kAudioFailed;
  return static_cast<std::uint8_t>(kind);
}

std::optional<std::uint32_t> accessibilityActionFromHost(std::int32_t action) {
  // Negatives must go before the cast, which would turn -1 into 4294967295.
  if (action < 0 || action > kLastAccessibilityAction) return std::nullopt;
  return static_cast<std::uint32_t>(action);
}

}  // namespace teskar
