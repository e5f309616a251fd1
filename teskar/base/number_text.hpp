#pragma once

#include <cstdint>
#include <string_view>

#include "teskar/base/byte_writer.hpp"

namespace teskar {

// Number text shared by every JSON writer and log field:
// unsigned and signed integers in decimal; floats in plain decimal notation
// with the fewest digits that read back to the same value, never an exponent
// (720, 0.5, -8); non-finite values as nan or inf, with "-" when the sign bit
// is set.
//
// Each function writes into `out` (at least kNumberTextCapacity bytes) and
// returns the text.
inline constexpr std::size_t kNumberTextCapacity = 400;

std::string_view formatU64(std::uint64_t value, char* out);
std::string_view formatI64(std::int64_t value, char* out);
std::string_view formatF32(float value, char* out);
std::string_view formatF64(double value, char* out);

Status writeU64(ByteWriter& writer, std::uint64_t value);
Status writeI64(ByteWriter& writer, std::int64_t value);
Status writeF32(ByteWriter& writer, float value);
Status writeF64(ByteWriter& writer, double value);

}  // namespace teskar
