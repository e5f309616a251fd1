#pragma once

// The window selector of the window commands' payloads.
#include <cstdint>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/bridge/payload.hpp"

namespace teskar {

struct Runtime;

// "id" when it is a plain decimal integer (not looked up here), else the id
// of the first window labelled "label"; WindowNotFound otherwise.
Result<std::uint64_t> resolveWindowSelector(const Runtime& runtime, std::string_view payload, DecodeBuffer& buffer);

}  // namespace teskar
