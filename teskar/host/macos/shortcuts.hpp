#pragma once

// The shortcut step of the host's key-down monitor.
#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar {

class TeskarAppKitHost;

// True when the monitor consumes the key press: the keyboard focus is not
// inside an adopted surface and a declared shortcut matched it.
bool keyDownMonitorConsumes(TeskarAppKitHost& host, const stand_in::KeyEvent& event);

// True when the key name takes part in the second, Shift-ignoring pass: a
// digit or one of ' , - . / ; = [ \ ] `.
bool keyHasShiftedSymbol(std::string_view key_name);

}  // namespace teskar
