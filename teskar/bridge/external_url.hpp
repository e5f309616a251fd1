#pragma once

// Rules for links a page asks to open in the user's browser, and the feature
// names the page may ask about.
#include <optional>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/platform/platform.hpp"

namespace teskar {

inline constexpr std::size_t kExternalUrlMaxBytes = 4096;

// Present, at most 4096 bytes, http or https, no byte at or below 32 or 127.
Status checkExternalUrl(std::string_view url);

// "*"; the exact URL; or scheme, non-empty host, "/" and a final "*" whose
// text before the "*" is a prefix of the URL.
bool externalUrlPatternAllows(std::string_view pattern, std::string_view url);

// The snake-case feature names, then the camel-case aliases the bridge
// accepts for some of them.
std::optional<PlatformFeature> bridgeFeatureFromName(std::string_view name);

}  // namespace teskar
