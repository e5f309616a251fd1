/*
 * Maps errors to their names and back through an array expanded from the same list as the enum, so
 * an error's numeric value is its index here.
 */
#include "teskar/base/error.hpp"

#include <array>

namespace teskar {
namespace {

constexpr std::array<std::string_view, kErrorCount> kNames = {
#define TESKAR_ERROR_NAME(name) #name,
    TESKAR_ERROR_LIST(TESKAR_ERROR_NAME)
#undef TESKAR_ERROR_NAME
};

}  // namespace

std::string_view errorName(Error error) {
  auto index = static_cast<std::size_t>(error);
  // Reached by a value cast from a number past the list's end.
  if (index >= kNames.size()) return "UnknownError";
  return kNames[index];
}

bool errorFromName(std::string_view name, Error& out) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      out = static_cast<Error>(i);
      return true;
    }
  }
  return false;
}

}  // namespace teskar
