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

}  // namespace teskar
