#pragma once

// Which key names menus and global shortcuts accept, and which of them need a
// modifier. ASCII letters compare without regard to case.
#include <string_view>

namespace teskar {

inline constexpr std::size_t kMaxShortcutKeyBytes = 32;

// A digit, a letter, one of ' , - . / ; = [ \ ] `, or one of escape, enter,
// tab, space, backspace, arrowleft, arrowright, arrowup, arrowdown.
bool isValidShortcutKey(std::string_view key);

// True for any single byte and for tab, space, enter and backspace: such a key
// cannot stand alone as a shortcut.
bool shortcutRequiresModifier(std::string_view key);

}  // namespace teskar
