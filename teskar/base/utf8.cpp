/*
 * Converts between UTF-8 bytes and code points. Decoding takes the length from the first byte,
 * gathers six bits from each continuation byte, then checks the finished value against the ranges
 * UTF-8 permits. Validation walks a text by repeated decoding, and encoding picks the shortest
 * form by the size of the scalar.
 */
#include "teskar/base/utf8.hpp"

namespace teskar {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The smallest code point each length may encode.
constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

std::uint8_t utf8SequenceLength(unsigned char first) {
  if (first < 0x80) return 1;
  if ((first & 0xE0) == 0xC0) return 2;
  if ((first & 0xF0) == 0xE0) return 3;
  // Looks at the bit pattern only: 0xC0 and 0xF5 get a length here, and the range checks in
  // utf8Decode turn them down later.
  if ((first & 0xF8) == 0xF0) return 4;
  return 0;
}

Result<char32_t> utf8Decode(std::string_view bytes) {
  if (bytes.empty()) return fail(Error::Utf8ExpectedContinuation);
  const auto first = static_cast<unsigned char>(bytes[0]);
  const std::uint8_t length = utf8SequenceLength(first);
  if (length == 0) return fail(Error::Utf8InvalidStartByte);
  if (length == 1) return static_cast<char32_t>(first);
  // The shift leaves just the payload bits of the first byte: 0x1F for length 2, 0x0F for 3, 0x07
  // for 4. For C3 A9 this gives 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
  char32_t value = first & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return fail(Error::Utf8ExpectedContinuation);
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (!isContinuation(byte)) return fail(Error::Utf8ExpectedContinuation);
    value = (value << 6) | (byte & 0x3F);
  }
  // C0 80 gathers to 0, below the 0x80 that two bytes must reach, so a code point has one accepted
  // spelling.
  if (value < kMinimum[length]) return fail(Error::Utf8OverlongEncoding);
  if (value >= 0xD800 && value <= 0xDFFF) return fail(Error::Utf8EncodesSurrogateHalf);
  // Four bytes can carry up to 0x1FFFFF, so F4 90 80 80, which is 0x110000, gets this far.
  if (value > 0x10FFFF) return fail(Error::Utf8CodepointTooLarge);
  return value;
}

bool utf8Validate(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto first = static_cast<unsigned char>(text[i]);
    if (first < 0x80) {
      ++i;
      continue;
    }
    if (!utf8Decode(text.substr(i))) return false;
    // The successful decode has proved that this many bytes are present, so the index cannot pass
    // the end.
    i += utf8SequenceLength(first);
  }
  return true;
}

std::size_t utf8Encode(char32_t scalar, char (&out)[4]) {
  if (scalar < 0x80) {
    out[0] = static_cast<char>(scalar);
    return 1;
  }
  if (scalar < 0x800) {
    out[0] = static_cast<char>(0xC0 | (scalar >> 6));
    out[1] = static_cast<char>(0x80 | (scalar & 0x3F));
    return 2;
  }
  // U+20AC splits into 2, 2 and 0x2C, giving E2 82 AC.
  if (scalar < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (scalar >> 12));
    out[1] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (scalar & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (scalar >> 18));
  out[1] = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (scalar & 0x3F));
  return 4;
}

void utf8Append(char32_t scalar, std::string& out) {
  char bytes[4];
  out.append(bytes, utf8Encode(scalar, bytes));
}

}  // namespace teskar
