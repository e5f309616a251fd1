#pragma once

// Menu declarations as the flat interface passes them: parallel arrays owned
// by the caller for the duration of the call.
#include <cstdint>
#include <string>
#include <string_view>

namespace teskar {

struct TeskarMenuArrays {
  const char* const* titles = nullptr;
  const std::uint64_t* title_lens = nullptr;
  std::uint64_t count = 0;
  const std::uint32_t* item_menu_indices = nullptr;
  const char* const* item_labels = nullptr;
  const std::uint64_t* item_label_lens = nullptr;
  const char* const* item_commands = nullptr;
  const std::uint64_t* item_command_lens = nullptr;
  const char* const* item_keys = nullptr;
  const std::uint64_t* item_key_lens = nullptr;
  const std::uint32_t* item_modifiers = nullptr;
  const std::int32_t* item_separators = nullptr;
  const std::int32_t* item_enabled = nullptr;
  const std::int32_t* item_checked = nullptr;
  std::uint64_t item_count = 0;
};

// The action of the tray menu's items; the host answers it with the tray callback.
inline constexpr std::string_view kTrayMenuItemClicked = "trayMenuItemClicked:";

// The platform modifier mask of KeyModifiers bits: Command for primary or
// command, Control, Option, Shift.
std::uint64_t menuModifierMask(std::uint32_t modifiers);

// Element `i` of a parallel text array: its text, or "" when the array is
// absent, the pointer is null or the bytes are not UTF-8.
std::string arrayText(const char* const* texts, const std::uint64_t* lengths, std::uint64_t i);

// Element `i` of a parallel number array, or 0 when the array is absent.
template <typename T>
T arrayValue(const T* values, std::uint64_t i) {
  return values ? values[i] : T{};
}

}  // namespace teskar
