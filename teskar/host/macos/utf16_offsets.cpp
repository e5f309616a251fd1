/*
 * Converts between byte offsets in UTF-8 text and UTF-16 unit offsets. The public functions share
 * one walk, which reports the byte offset and units so far at each character boundary, and differ
 * in where they stop it. Offsets past the end are extended by their distance, capped at the
 * largest value.
 */
#include "teskar/host/macos/utf16_offsets.hpp"

#include <limits>

#include "teskar/base/utf8.hpp"

namespace teskar {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

// Walks the text character by character; `visit(byte_offset, units)` is
// called before each character and once at the end, and stops the walk by
// answering true.
template <typename Visit>
void walkUtf16(std::string_view text, Visit visit) {
  std::size_t at = 0;
  std::uint64_t units = 0;
  while (at < text.size()) {
    if (visit(at, units)) return;
    std::uint8_t length = utf8SequenceLength(static_cast<unsigned char>(text[at]));
    // An invalid or cut-off sequence advances one byte, so the walk always ends.
    if (length == 0 || at + length > text.size()) length = 1;
    // Four-byte sequences need a surrogate pair.
    units += length == 4 ? 2 : 1;
    at += length;
  }
  visit(at, units);
}

}  // namespace

std::uint64_t utf16Length(std::string_view text) {
  std::uint64_t total = 0;
  walkUtf16(text, [&](std::size_t, std::uint64_t units) {
    total = units;
    return false;
  });
  return total;
}

std::uint64_t utf8OffsetOfUtf16(std::string_view text, std::uint64_t units) {
  std::uint64_t bytes = 0;
  bool found = false;
  std::uint64_t total = 0;
  walkUtf16(text, [&](std::size_t at, std::uint64_t seen) {
    total = seen;
    if (seen < units) return false;
    bytes = at;
    found = true;
    return true;
  });
  // For "ab" and 5 units, total is 2, giving 2 + 3 = 5.
  return found ? bytes : saturatingAdd(text.size(), units - total);
}

std::uint64_t utf16OffsetOfUtf8(std::string_view text, std::uint64_t bytes) {
  if (bytes >= text.size()) return saturatingAdd(utf16Length(text), bytes - text.size());
  std::uint64_t units = 0;
  walkUtf16(text, [&](std::size_t at, std::uint64_t seen) {
    // Stops at the first boundary beyond `bytes`, keeping the units of the one before.
    if (at > bytes) return true;
    units = seen;
    return false;
  });
  return units;
}

}  // namespace teskar
