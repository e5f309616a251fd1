/*
 * Feeds characters through a key event and compares the resulting key name, covering the named
 * keys, the shifted symbols and the lowercase fallback.
 */
#include "teskar/host/macos/surface/shortcut_key.hpp"

#include <gtest/gtest.h>

namespace teskar {
namespace {

std::string keyName(std::string characters) {
  stand_in::KeyEvent event;
  event.characters_ignoring_modifiers = std::move(characters);
  return TeskarShortcutKeyForEvent(event);
}

TEST(ShortcutKey, NamesEveryKeyOfTheTable) {
  struct Case {
    std::string characters;
    std::string name;
  };
  // The escapes are UTF-8 bytes: EF 9C 80 decodes to U+F700, the unit listed for "arrowup". "AB"
  // is looked up by its first unit, finds no entry and is lowercased whole. The last case,
  // U+1F600, gives the high surrogate 0xD83D, which no entry has, so it also takes the fallback
  // and comes back unchanged.
  const std::vector<Case> cases = {
      {"", ""},
      {"\t", "tab"},
      {"\x19", "tab"},
      {"\r", "enter"},
      {"\x1b", "escape"},
      {" ", "space"},
      {"\x7f", "backspace"},
      {"\xEF\x9C\x80", "arrowup"},
      {"\xEF\x9C\x81", "arrowdown"},
      {"\xEF\x9C\x82", "arrowleft"},
      {"\xEF\x9C\x83", "arrowright"},
      {"\xEF\x9C\xA8", "delete"},
      {"\xEF\x9C\xA9", "home"},
      {"\xEF\x9C\xAB", "end"},
      // Page down (U+F72D) has no name: the character itself.
      {"\xEF\x9C\xAD", "\xEF\x9C\xAD"},
      // Only carriage return is "enter"; a line feed stays itself.
      {"\n", "\n"},
      {"!", "1"}, {"\"", "'"}, {"#", "3"}, {"$", "4"}, {"%", "5"}, {"&", "7"}, {"(", "9"}, {")", "0"},
      {"*", "8"}, {"+", "="}, {":", ";"}, {"<", ","}, {">", "."}, {"?", "/"}, {"@", "2"}, {"^", "6"},
      {"_", "-"}, {"{", "["}, {"|", "\\"}, {"}", "]"}, {"~", "`"},
      {"K", "k"},
      {"=", "="},
      {"AB", "ab"},
      {"\xC3\x84", "\xC3\xA4"},          // Ä
      {"\xD0\x96", "\xD0\xB6"},          // Ж
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // outside the basic plane
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.characters);
    EXPECT_EQ(keyName(c.characters), c.name);
  }
}

}  // namespace
}  // namespace teskar
