#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"

namespace teskar::orvalis {

// Largest decoded chunk a document append accepts.
inline constexpr std::size_t kDecodedChunkCapacity = 73728;

// Decodes standard base64 text group by group into `out` and returns the
// number of bytes written. The text length must be a multiple of 4. In each
// group the first two characters must be alphabet characters; the third and
// fourth may each be "=", which drops the byte it would complete. A group with
// "=" may therefore stand anywhere in the text. Errors: InvalidBase64,
// DecodedDataTooLong when `out` is too small.
Result<std::size_t> decodeBase64(std::string_view text, std::span<std::uint8_t> out);

// Bytes of standard base64 text for `size` input bytes, "=" padding included.
constexpr std::size_t base64EncodedSize(std::size_t size) { return (size + 2) / 3 * 4; }

// Encodes `bytes` as standard base64 with "=" padding into `out`; fails with
// Base64OutputTooSmall when it does not fit.
Result<std::size_t> encodeBase64(std::span<const std::uint8_t> bytes, std::span<char> out);

}  // namespace teskar::orvalis
