#pragma once

// What the menus and the shortcut monitor need of the host's native views
// and adopted surfaces.
#include <cstdint>
#include <memory>
#include <string_view>

#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar {

class TeskarAppKitHost;

// The native view stored under the view key of window `window_id` and
// `label`, or null.
std::shared_ptr<stand_in::View> nativeViewForKey(const TeskarAppKitHost& host, std::uint64_t window_id,
                                                 std::string_view label);

// True when the first responder of the window numbered `window_number` is
// an adopted surface or lies inside one.
bool keyFocusInAdoptedSurface(const TeskarAppKitHost& host, std::uint64_t window_number);

}  // namespace teskar
