#pragma once

// Scripts the host injects into or evaluates in its web views, compiled into
// the program from the .js files of this folder.
#include <string_view>

namespace teskar {

// The page bridge script: installs `window.quor` when evaluated at document
// start.
std::string_view bridgeScriptSource();

// The covered-area script. It holds `kCoveredAreaScriptPlaceholder` exactly
// once, to be replaced by a JSON array text of rectangles
// [{"x":..,"y":..,"width":..,"height":..}, ...] before evaluation.
std::string_view coveredAreaScriptSource();

inline constexpr std::string_view kCoveredAreaScriptPlaceholder = "%@";

}  // namespace teskar
