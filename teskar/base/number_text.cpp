/*
 * Turns numbers into decimal text in a caller's buffer, and offers writers that format on the
 * stack and pass the text on in a single write. Integers go straight through std::to_chars. Floats
 * first get their shortest scientific form, whose digits are then laid out again without an
 * exponent.
 */
#include "teskar/base/number_text.hpp"

#include <charconv>
#include <cmath>

namespace teskar {
namespace {

// Lays out the shortest round-trip digits (from the scientific form) as a
// plain decimal: digits d1..dn with exponent e mean d1.d2..dn x 10^e.
std::string_view plainFromScientific(std::string_view sci, char* out) {
  std::size_t pos = 0;
  std::size_t length = 0;
  if (sci[pos] == '-') {
    out[length++] = '-';
    ++pos;
  }
  // Shortest digits number at most 17 for a double, so 32 is ample.
  char digits[32];
  std::size_t digitCount = 0;
  while (pos < sci.size() && sci[pos] != 'e') {
    if (sci[pos] != '.') digits[digitCount++] = sci[pos];
    ++pos;
  }
  int exponent = 0;
  // std::from_chars accepts a minus but no plus, so a '+' after the 'e' is skipped while a '-' is
  // left for it to read.
  if (pos < sci.size()) std::from_chars(sci.data() + pos + (sci[pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  const int pointAfter = exponent + 1;  // digits before the decimal point
  // For 1.25e-03 the exponent is -3 and pointAfter is -2: "0.", two zeros, then 125 give 0.00125.
  // The longest texts arise here: 5e-324 takes 326 characters, within kNumberTextCapacity.
  if (pointAfter <= 0) {
    out[length++] = '0';
    out[length++] = '.';
    for (int i = 0; i < -pointAfter; ++i) out[length++] = '0';
    for (std::size_t i = 0; i < digitCount; ++i) out[length++] = digits[i];
  } else {
    // Zeros fill the places past the last digit: 1.5e+03 has pointAfter 4 and digits 15, giving
    // 1500. For 1.2345e+02 the first three digits go before the point, giving 123.45.
    for (int i = 0; i < pointAfter; ++i) {
      out[length++] = static_cast<std::size_t>(i) < digitCount ? digits[i] : '0';
    }
    if (static_cast<std::size_t>(pointAfter) < digitCount) {
      out[length++] = '.';
      for (std::size_t i = static_cast<std::size_t>(pointAfter); i < digitCount; ++i) out[length++] = digits[i];
    }
  }
  return {out, length};
}

template <class F>
std::string_view formatFloat(F value, char* out) {
  // Taken from the sign bit because comparing with 0 cannot tell -0 from 0 or show the sign of a
  // NaN.
  const bool negative = std::signbit(value);
  if (std::isnan(value)) return negative ? std::string_view("-nan") : std::string_view("nan");
  if (std::isinf(value)) return negative ? std::string_view("-inf") : std::string_view("inf");
  if (value == 0) return negative ? std::string_view("-0") : std::string_view("0");
  char sci[64];
  // Without a precision this gives the fewest digits that read back in type F, so a float must not
  // be widened first: 0.1f would then need many more digits than "0.1".
  auto [end, ec] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  if (ec != std::errc{}) return "nan";
  return plainFromScientific({sci, static_cast<std::size_t>(end - sci)}, out);
}

}  // namespace

std::string_view formatU64(std::uint64_t value, char* out) {
  // Cannot fail: the longest 64-bit integer text has 20 characters.
  auto [end, ec] = std::to_chars(out, out + kNumberTextCapacity, value);
  (void)ec;
  return {out, static_cast<std::size_t>(end - out)};
}

std::string_view formatI64(std::int64_t value, char* out) {
  auto [end, ec] = std::to_chars(out, out + kNumberTextCapacity, value);
  (void)ec;
  return {out, static_cast<std::size_t>(end - out)};
}

// Use the returned view, not `out`: zero, nan and inf come back as literals with `out` untouched,
// and no terminating null is written.
std::string_view formatF32(float value, char* out) { return formatFloat(value, out); }
std::string_view formatF64(double value, char* out) { return formatFloat(value, out); }

Status writeU64(ByteWriter& writer, std::uint64_t value) {
  char buffer[kNumberTextCapacity];
  return writer.write(formatU64(value, buffer));
}
Status writeI64(ByteWriter& writer, std::int64_t value) {
  char buffer[kNumberTextCapacity];
  return writer.write(formatI64(value, buffer));
}
Status writeF32(ByteWriter& writer, float value) {
  char buffer[kNumberTextCapacity];
  return writer.write(formatF32(value, buffer));
}
Status writeF64(ByteWriter& writer, double value) {
  char buffer[kNumberTextCapacity];
  return writer.write(formatF64(value, buffer));
}

}  // namespace teskar
