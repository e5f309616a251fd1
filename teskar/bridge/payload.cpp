/*
 * Turns the raw text of payload members into strings, numbers, frames and layers. Each reader gets
 * a member's span from fieldValue and converts it strictly: text left over after a number makes
 * the value unreadable. Frame and layer parsing is shared between native views and web views
 * through helpers that take the error to report, and the public functions add their own range
 * rules. String results point into the payload or the decode buffer, so both must outlive them.
 */
#include "teskar/bridge/payload.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "teskar/runtime/json.hpp"

namespace teskar {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the escape starting at inner[i] (a backslash). Moves i past it.
std::optional<char> decodeEscape(std::string_view inner, std::size_t& i) {
  // A backslash as the last character has no letter to decode.
  if (i + 1 >= inner.size()) return std::nullopt;
  const char letter = inner[i + 1];
  i += 2;
  switch (letter) {
    case '"': return '"';
    case '/': return '/';
    case '\\': return '\\';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'u': break;
    default: return std::nullopt;
  }
  if (i + 4 > inner.size()) return std::nullopt;
  int value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int digit = hexValue(inner[i + k]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  if (value > 127) return std::nullopt;
  i += 4;
  return static_cast<char>(value);
}

// Filters characters only, not their order: "1-2" passes and is left to the parser. It keeps out
// exponents, and also words such as "inf" that from_chars would accept.
bool isNumericText(std::string_view raw) {
  if (raw.empty()) return false;
  for (char c : raw) {
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  }
  return true;
}

// Succeeds only when the number uses up the whole text and fits T. Unlike numericMember it has no
// character filter, so "3e0" is accepted for a double.
template <class T>
std::optional<T> parseWhole(std::string_view raw) {
  T value{};
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  if (ec != std::errc{} || end != raw.data() + raw.size()) return std::nullopt;
  return value;
}

// Numeric text beyond the f32 range: ±infinity when its integer part is not
// zero (too large), else ±0 (too small). The text has no exponent.
std::optional<float> outOfRangeF32(std::string_view raw) {
  // front needs non-empty text, which isNumericText has already ensured.
  const bool negative = raw.front() == '-';
  const std::string_view digits = raw.substr(negative ? 1 : 0);
  const std::string_view whole = digits.substr(0, digits.find('.'));
  const bool large = whole.find_first_not_of('0') != std::string_view::npos;
  const float magnitude = large ? std::numeric_limits<float>::infinity() : 0.0f;
  return negative ? -magnitude : magnitude;
}

std::optional<float> numericMember(std::string_view object, std::string_view key) {
  const auto raw = fieldValue(object, key);
  if (!raw || !isNumericText(*raw)) return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
  // Must come before the range test: from_chars reports where the number ended even when it is out
  // of range, so trailing text is refused in that case too.
  if (end != raw->data() + raw->size()) return std::nullopt;
  // On this error from_chars leaves value unchanged, so the result has to be worked out from the
  // text.
  if (ec == std::errc::result_out_of_range) return outOfRangeF32(*raw);
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

// Width and height are required, x and y count as 0 when unreadable.
Result<PayloadFrame> readFrame(std::string_view object, Error invalid) {
  PayloadFrame frame;
  const auto width = numericMember(object, "width");
  if (!width) return fail(invalid);
  const auto height = numericMember(object, "height");
  if (!height) return fail(invalid);
  frame.width = *width;
  frame.height = *height;
  frame.x = numericMember(object, "x").value_or(0.0f);
  frame.y = numericMember(object, "y").value_or(0.0f);
  return frame;
}

Result<std::optional<std::int32_t>> readLayer(std::string_view payload, Error invalid) {
  const auto raw = fieldValue(payload, "layer");
  // Absence is a success holding nothing; a layer that is present but unreadable, null included,
  // is an error.
  if (!raw) return std::optional<std::int32_t>{};
  const auto value = parseWhole<double>(*raw);
  // Whole numbers pass however they are written: "3.0" and "3e0" both give 3, while "1.5" differs
  // from its truncation 1.
  if (!value || !std::isfinite(*value) || std::trunc(*value) != *value) return fail(invalid);
  // Checked before the cast because converting an out-of-range double to an integer is undefined.
  // A double holds both limits exactly.
  if (*value < -2147483648.0 || *value > 2147483647.0) return fail(invalid);
  return std::optional<std::int32_t>{static_cast<std::int32_t>(*value)};
}

}  // namespace

std::optional<std::string_view> jsonStringField(std::string_view payload, std::string_view key,
                                                DecodeBuffer& buffer) {
  const auto raw = fieldValue(payload, key);
  // The size test keeps a lone quote from serving as both the opening and the closing one.
  if (!raw || raw->size() < 2 || raw->front() != '"' || raw->back() != '"') return std::nullopt;
  const auto inner = raw->substr(1, raw->size() - 2);
  const std::size_t start = buffer.fill;
  bool copying = false;
  std::size_t i = 0;
  while (i < inner.size()) {
    const char c = inner[i];
    // The cast matters where char is signed: bytes of UTF-8 text above 127 would be negative and
    // look like control bytes.
    if (static_cast<unsigned char>(c) < 32) return std::nullopt;
    char byte = c;
    if (c == '\\') {
      // The first escape switches to copying and brings over the i plain bytes before it. For
      // "abc\ndef" that is "abc"; the later bytes follow one at a time, 7 in total.
      if (!copying) {
        if (i > buffer.capacity - buffer.fill) return std::nullopt;
        if (i > 0) std::memcpy(buffer.data + buffer.fill, inner.data(), i);
        buffer.fill += i;
        copying = true;
      }
      // decodeEscape moves i itself, so only the plain branch below steps it.
      const auto decoded = decodeEscape(inner, i);
      if (!decoded) return std::nullopt;
      byte = *decoded;
    } else {
      ++i;
      if (!copying) continue;
    }
    if (buffer.fill >= buffer.capacity) return std::nullopt;
    buffer.data[buffer.fill++] = byte;
  }
  if (!copying) return inner;
  // Counts from start, not 0, because earlier fields may already occupy the front of the buffer.
  return std::string_view(buffer.data + start, buffer.fill - start);
}

std::optional<std::uint64_t> jsonIntegerField(std::string_view payload, std::string_view key) {
  const auto raw = fieldValue(payload, key);
  if (!raw || !isNumericText(*raw)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : *raw) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161, a next digit 5 just
    // fits and gives UINT64_MAX; for 6 the bound drops to 1844674407370955160 and the text is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<float> jsonNumericF32Field(std::string_view payload, std::string_view key) {
  return numericMember(payload, key);
}

Result<std::optional<PayloadFrame>> viewFrameFromJson(std::string_view payload, bool required) {
  const auto raw = fieldValue(payload, "frame");
  if (!raw) {
    if (required) return fail(Error::InvalidViewOptions);
    return std::optional<PayloadFrame>{};
  }
  const auto frame = TRY(readFrame(*raw, Error::InvalidViewOptions));
  // Zero sizes are allowed for native views, in contrast to web views below.
  if (frame.x < 0 || frame.y < 0 || frame.width < 0 || frame.height < 0) return fail(Error::InvalidViewOptions);
  return std::optional<PayloadFrame>{frame};
}

Result<std::optional<std::int32_t>> viewLayerFromJson(std::string_view payload) {
  return readLayer(payload, Error::InvalidViewOptions);
}

Result<PayloadFrame> webViewFrameFromJson(std::string_view payload) {
  const auto raw = fieldValue(payload, "frame");
  // Once "frame" is present it alone counts; a malformed one is an error and does not fall back to
  // the outer members.
  const auto frame = TRY(readFrame(raw ? *raw : payload, Error::InvalidWebViewOptions));
  if (!(frame.width > 0) || !(frame.height > 0) || frame.x < 0 || frame.y < 0)
    return fail(Error::InvalidWebViewOptions);
  return frame;
}

Result<std::int32_t> webViewLayerFromJson(std::string_view payload) {
  const auto layer = TRY(readLayer(payload, Error::InvalidWebViewOptions));
  return layer.value_or(0);
}

}  // namespace teskar
