#pragma once

// Launch milestones ("teskar: launch <name> wall_ns=<n>" on standard error,
// once each, when TESKAR_WINDOW_TIMING is set) and the monotonic clock.
#include <cstdint>
#include <string_view>

#include "teskar/base/clock.hpp"

namespace teskar {

void lapOnce(std::string_view milestone);

}  // namespace teskar
