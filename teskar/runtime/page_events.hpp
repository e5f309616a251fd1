#pragma once

// Named events sent to a window's page through the platform.
#include <cstdint>
#include <string_view>

#include "teskar/base/result.hpp"

namespace teskar {

struct Runtime;

// Sends `name` with `detail` to the window's page. The detail must be exactly
// one JSON value with only white space around it (InvalidJsonEventDetail);
// without the platform operation the result is UnsupportedService.
Status emitPageEvent(Runtime& runtime, std::uint64_t window_id, std::string_view name, std::string_view detail);

}  // namespace teskar
