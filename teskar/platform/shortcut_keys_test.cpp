/*
 * Pins the accepted key names and the modifier rule, first separately and then combined in
 * acceptedShortcut, since neither function alone decides whether a shortcut is usable.
 */
#include "teskar/platform/shortcut_keys.hpp"

#include <gtest/gtest.h>

#include <string>

namespace teskar {
namespace {

TEST(ShortcutKeys, ValidKeys) {
  const std::string_view valid[] = {"a", "Z", "0", "9", "'", ",", "-", ".", "/", ";", "=", "[", "\\", "]", "`",
                                    "ArrowUp", "ESCAPE", "enter", "Tab", "space", "BackSpace", "arrowleft",
                                    "arrowright", "arrowdown"};
  for (auto key : valid) EXPECT_TRUE(isValidShortcutKey(key)) << key;
  // Near misses: names with a trailing space or an extra letter, a lone non-ASCII byte, and "a"
  // followed by a NUL. That last entry needs its explicit length, because a plain literal would
  // end at the NUL and become the valid key "a".
  const std::string_view invalid[] = {"",    "arrow", "f1",       "+",          "a b", " ",   "\"",
                                      "é",   "\x80",  "escape ",  "arrowupp",   "ab",  "~",   "\t",
                                      std::string_view("a\0", 2)};
  for (auto key : invalid) EXPECT_FALSE(isValidShortcutKey(key)) << key;
  // Both strings are 33 bytes, one over the limit; the second is 9 + 24.
  EXPECT_FALSE(isValidShortcutKey(std::string(33, 'a')));
  EXPECT_FALSE(isValidShortcutKey("arrowdown" + std::string(24, ' ')));
}

// The rule the platform layer applies: a valid key, and a modifier when the
// key needs one.
bool acceptedShortcut(std::string_view key, bool anyModifier) {
  return isValidShortcutKey(key) && (anyModifier || !shortcutRequiresModifier(key));
}

TEST(ShortcutKeys, WhichKeysMayStandAlone) {
  const std::string_view needModifier[] = {"k", "1", "/", "tab", "Space", "ENTER", "backspace", "+"};
  for (auto key : needModifier) EXPECT_TRUE(shortcutRequiresModifier(key)) << key;
  const std::string_view alone[] = {"escape", "ArrowLeft", "arrowright", "arrowup", "arrowdown", "", "f1"};
  for (auto key : alone) EXPECT_FALSE(shortcutRequiresModifier(key)) << key;

  EXPECT_FALSE(acceptedShortcut("k", false));
  EXPECT_TRUE(acceptedShortcut("escape", false));
  EXPECT_TRUE(acceptedShortcut("Space", true));
  // A modifier does not rescue an unknown key name.
  EXPECT_FALSE(acceptedShortcut("f1", true));
}

}  // namespace
}  // namespace teskar
