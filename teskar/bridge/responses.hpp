#pragma once

// Translation of a built-in command's failure into the page's error code and
// message. Both functions are total.
#include <string_view>

#include "teskar/base/error.hpp"
#include "teskar/bridge/protocol.hpp"

namespace teskar {

// invalid_request or internal_error.
BridgeErrorCode builtinBridgeErrorCode(Error error);

// A constant, never empty; "Native command failed" for errors without a
// message of their own.
std::string_view builtinBridgeErrorMessage(Error error);

// The error response of a failed built-in command.
std::string_view writeBuiltinErrorResponse(std::span<char> buffer, std::string_view id, Error error);

}  // namespace teskar
