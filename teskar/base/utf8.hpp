#pragma once

// UTF-8 decoding and validation.
#include <cstdint>
#include <string>
#include <string_view>

#include "teskar/base/result.hpp"

namespace teskar {

// Length of the scalar from its first byte (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3,
// 11110xxx 4); 0 for a byte that cannot start one.
std::uint8_t utf8SequenceLength(unsigned char first);

// Decodes the scalar at the start of `bytes`, which must hold all of it; bytes
// after it are ignored. Errors: Utf8InvalidStartByte, Utf8ExpectedContinuation
// (also for a cut-off scalar), Utf8OverlongEncoding, Utf8EncodesSurrogateHalf,
// Utf8CodepointTooLarge.
Result<char32_t> utf8Decode(std::string_view bytes);

// True when the whole text is a sequence of well-formed scalars.
bool utf8Validate(std::string_view text);

// Writes the UTF-8 bytes of a scalar (below 0x110000) and returns their
// count, 1 to 4.
std::size_t utf8Encode(char32_t scalar, char (&out)[4]);

// Appends the UTF-8 bytes of a scalar.
void utf8Append(char32_t scalar, std::string& out);

}  // namespace teskar
