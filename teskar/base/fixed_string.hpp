#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "teskar/base/result.hpp"

namespace teskar {

// Text held inline in its owning record: a length and N bytes. Trivially
// copyable, so records holding it can be moved between table slots.
template <std::size_t N>
struct FixedString {
  static constexpr std::size_t kCapacity = N;

  std::uint32_t length = 0;
  char bytes[N] = {};

  // Replaces the text; leaves it unchanged and fails with `overflow` when
  // `text` does not fit.
  Status assign(std::string_view text, Error overflow) {
    if (text.size() > N) return fail(overflow);
    if (!text.empty()) std::memmove(bytes, text.data(), text.size());
    length = static_cast<std::uint32_t>(text.size());
    return {};
  }

  // Appends; fails with `overflow` (and leaves the text unchanged) when full.
  Status append(std::string_view text, Error overflow) {
    if (text.size() > N - length) return fail(overflow);
    if (!text.empty()) std::memmove(bytes + length, text.data(), text.size());
    length += static_cast<std::uint32_t>(text.size());
    return {};
  }

  void clear() { length = 0; }
  std::string_view view() const { return {bytes, length}; }
  bool empty() const { return length == 0; }
  std::size_t size() const { return length; }
  bool operator==(std::string_view other) const { return view() == other; }
};

static_assert(std::is_trivially_copyable_v<FixedString<8>>);

}  // namespace teskar
