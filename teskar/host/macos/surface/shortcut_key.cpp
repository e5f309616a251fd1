#include "teskar/host/macos/surface/shortcut_key.hpp"

#include <string_view>

#include "teskar/base/utf8.hpp"
#include "teskar/host/macos/stand_in/menu.hpp"

namespace teskar {
namespace {

struct KeyName {
  char32_t unit;
  std::string_view name;
};

// Keyed by the first UTF-16 unit of the characters.
constexpr KeyName kKeyNames[] = {
    {9, "tab"},          {25, "tab"},          {13, "enter"},       {27, "escape"},      {32, "space"},
    {127, "backspace"},  {0xF700, "arrowup"},  {0xF701, "arrowdown"}, {0xF702, "arrowleft"},
    {0xF703, "arrowright"}, {0xF728, "delete"}, {0xF729, "home"},   {0xF72B, "end"},
    // Shifted symbols of a US keyboard name their unshifted key.
    {'!', "1"},  {'"', "'"}, {'#', "3"}, {'$', "4"}, {'%', "5"}, {'&', "7"}, {'(', "9"}, {')', "0"},
    {'*', "8"},  {'+', "="}, {':', ";"}, {'<', ","}, {'>', "."}, {'?', "/"}, {'@', "2"}, {'^', "6"},
    {'_', "-"},  {'{', "["}, {'|', "\\"}, {'}', "]"}, {'~', "`"},
};

// The first UTF-16 unit of UTF-8 text: the first scalar when it lies in the
// basic plane, a high surrogate otherwise; 0 when the text does not start
// with a scalar.
char32_t firstUtf16Unit(std::string_view text) {
  std::uint8_t length = utf8SequenceLength(static_cast<unsigned char>(text.front()));
  if (length == 0 || length > text.size()) return 0;
  Result<char32_t> scalar = utf8Decode(text.substr(0, length));
  if (!scalar) return 0;
  if (*scalar < 0x10000) return *scalar;
  return 0xD800 + ((*scalar - 0x10000) >> 10);
}

}  // namespace

std::string TeskarShortcutKeyForEvent(const stand_in::KeyEvent& event) {
  const std::string& characters = event.characters_ignoring_modifiers;
  if (characters.empty()) return {};
  const char32_t unit = firstUtf16Unit(characters);
  for (const KeyName& entry : kKeyNames) {
    if (entry.unit == unit) return std::string(entry.name);
  }
  return stand_in::lowercaseString(characters);
}

}  // namespace teskar
