/*
 * Decides key names in two independent steps: whether a name is accepted at all, and whether it
 * needs a modifier. One-byte keys go through a character check, longer ones through a list of
 * names.
 */
#include "teskar/platform/shortcut_keys.hpp"

#include "teskar/base/ascii_text.hpp"

namespace teskar {
namespace {

bool isOneOf(std::string_view key, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (equalsIgnoringCase(key, name)) return true;
  }
  return false;
}

bool isSingleCharacterKey(char c) {
  const char lower = lowerAscii(c);
  if ((lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("',-./;=[\\]`").find(c) != std::string_view::npos;
}

}  // namespace

bool isValidShortcutKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxShortcutKeyBytes) return false;
  if (key.size() == 1) return isSingleCharacterKey(key[0]);
  return isOneOf(key, {"escape", "enter", "tab", "space", "backspace", "arrowleft", "arrowright", "arrowup",
                       "arrowdown"});
}

// Does not check validity: "+" gives true and "f1" gives false, so callers must also ask
// isValidShortcutKey.
bool shortcutRequiresModifier(std::string_view key) {
  return key.size() == 1 || isOneOf(key, {"tab", "space", "enter", "backspace"});
}

}  // namespace teskar
