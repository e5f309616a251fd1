#pragma once

// The key name of a key event, shared by canvas key input and the host's
// shortcut monitor so that both name keys alike.
#include <string>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar {

// "tab", "enter", "escape", "space", "backspace", "delete", "home", "end",
// the arrow names, the unshifted key of a shifted US-keyboard symbol ("="
// for "+", "1" for "!"), else the characters ignoring modifiers in lower
// case; "" when there are none.
std::string TeskarShortcutKeyForEvent(const stand_in::KeyEvent& event);

}  // namespace teskar
