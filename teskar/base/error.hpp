#pragma once

#include <cstdint>
#include <string_view>

#include "teskar/base/error_list.hpp"

namespace teskar {

enum class Error : std::uint16_t {
#define TESKAR_ERROR_ENUM(name) name,
  TESKAR_ERROR_LIST(TESKAR_ERROR_ENUM)
#undef TESKAR_ERROR_ENUM
};

inline constexpr std::size_t kErrorCount = 0
#define TESKAR_ERROR_COUNT(name) +1
    TESKAR_ERROR_LIST(TESKAR_ERROR_COUNT)
#undef TESKAR_ERROR_COUNT
    ;

// The name exactly as written in the list, e.g. "WindowNotFound".
std::string_view errorName(Error error);

// The error whose name is `name`, or false when no error has that name.
bool errorFromName(std::string_view name, Error& out);

}  // namespace teskar
