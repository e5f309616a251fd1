#pragma once

// Offsets into UTF-8 text counted in UTF-16 units, as the platform's text
// and accessibility interfaces count them, and their byte offsets. An
// invalid byte counts as one unit.
#include <cstdint>
#include <string_view>

namespace teskar {

std::uint64_t utf16Length(std::string_view text);

// The byte offset of a UTF-16 offset. An offset inside a character gives
// the character's end; an offset past the end keeps its distance past the
// end (saturating).
std::uint64_t utf8OffsetOfUtf16(std::string_view text, std::uint64_t units);

// The UTF-16 offset of a byte offset. A byte offset inside a character
// gives the character's start; an offset past the end keeps its distance
// past the end (saturating).
std::uint64_t utf16OffsetOfUtf8(std::string_view text, std::uint64_t bytes);

}  // namespace teskar
