/*
 * Turns pointer and length pairs into string views, treating a null pointer or invalid UTF-8 as
 * absent. The views refer to the caller's bytes, which must outlive them.
 */
#include <cstdint>

#include "teskar/host/macos/flat_interface.hpp"

#include "teskar/base/utf8.hpp"

namespace teskar {

std::optional<std::string_view> flatStringArgument(const char* bytes, std::uint64_t length) {
  if (!bytes) return std::nullopt;
  std::string_view text(bytes, static_cast<std::size_t>(length));
  if (!utf8Validate(text)) return std::nullopt;
  return text;
}

std::string_view textArgument(const char* bytes, std::uint64_t length, std::string_view fallback) {
  return flatStringArgument(bytes, length).value_or(fallback);
}

std::optional<std::string_view> givenText(const char* bytes, std::uint64_t length) {
  // Zero length also counts as not given.
  if (!bytes || length == 0) return std::nullopt;
  return textArgument(bytes, length);
}

}  // namespace teskar
