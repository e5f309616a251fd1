/*
 * Checks JSON text by moving a position across it, without decoding strings or building a tree.
 * Values and containers call each other recursively, passing a depth that bounds the nesting,
 * while strings and numbers have their own scanners. Field lookup uses the same scanners and
 * returns views into the caller's text, so that text must outlive them. When a skip fails, the
 * position may be left partway through the input.
 */
#include "teskar/runtime/json.hpp"

namespace teskar {
namespace {

bool isWhitespace(char byte) { return (byte >= 9 && byte <= 13) || byte == ' '; }

// A colon, quote or opening bracket does not end a scalar, so it stays in the token and makes it
// invalid: `1[` is tested whole and refused.
bool isScalarDelimiter(char byte) {
  return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ' || byte == ',' || byte == ']' ||
         byte == '}';
}

void skipWhitespace(std::string_view text, std::size_t& position) {
  while (position < text.size() && isWhitespace(text[position])) ++position;
}

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

bool isHexDigit(char byte) { return isDigit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F'); }

// Length of the escape whose backslash is at `position` (0 when the JSON
// grammar has no such escape): \" \\ \/ \b \f \n \r \t, or \u and four
// hexadecimal digits.
std::size_t escapeLength(std::string_view text, std::size_t position) {
  if (position + 1 >= text.size()) return 0;
  switch (text[position + 1]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return 2;
    case 'u': break;
    default: return 0;
  }
  if (position + 6 > text.size()) return 0;
  for (std::size_t i = position + 2; i < position + 6; ++i) {
    if (!isHexDigit(text[i])) return 0;
  }
  return 6;
}

bool skipString(std::string_view text, std::size_t& position) { return skipStringSpan(text, position); }

bool skipValueAt(std::string_view text, std::size_t& position, std::size_t depth);

bool skipContainerAt(std::string_view text, std::size_t& position, char open, char close,
                     std::size_t depth) {
  // The outermost container has depth 0, so kJsonMaxDepth nested containers pass and one more
  // fails. Scalars are not tested, so the deepest container may still hold them.
  if (depth >= kJsonMaxDepth) return false;
  if (position >= text.size() || text[position] != open) return false;
  ++position;
  skipWhitespace(text, position);
  if (position >= text.size()) return false;
  // Emptiness is accepted only here, because the loop demands an element. In `[1,]` the comma
  // leads back to the loop, which finds `]` where a value must start and fails.
  if (text[position] == close) {
    ++position;
    return true;
  }
  for (;;) {
    skipWhitespace(text, position);
    if (open == '{') {
      if (position >= text.size() || text[position] != '"') return false;
      if (!skipString(text, position)) return false;
      skipWhitespace(text, position);
      if (position >= text.size() || text[position] != ':') return false;
      ++position;
      skipWhitespace(text, position);
    }
    if (!skipValueAt(text, position, depth + 1)) return false;
    skipWhitespace(text, position);
    if (position >= text.size()) return false;
    if (text[position] != ',') break;
    ++position;
  }
  if (text[position] != close) return false;
  ++position;
  return true;
}

bool skipValueAt(std::string_view text, std::size_t& position, std::size_t depth) {
  if (position >= text.size()) return false;
  const char first = text[position];
  if (first == '{') return skipContainerAt(text, position, '{', '}', depth);
  if (first == '[') return skipContainerAt(text, position, '[', ']', depth);
  if (first == '"') return skipString(text, position);
  std::size_t end = position;
  while (end < text.size() && !isScalarDelimiter(text[end])) ++end;
  const auto token = text.substr(position, end - position);
  // Happens when a delimiter stands where a value is due, as in `{"a":}`.
  if (token.empty()) return false;
  if (token != "true" && token != "false" && token != "null" && !isJsonNumber(token)) return false;
  position = end;
  return true;
}

}  // namespace

bool isJsonNumber(std::string_view token) {
  std::size_t i = 0;
  const std::size_t n = token.size();
  if (i < n && token[i] == '-') ++i;
  if (i >= n) return false;
  // A leading zero must stand alone: for `01` the scan stops after the 0, and the final length
  // check refuses the rest.
  if (token[i] == '0') {
    ++i;
  } else if (isDigit(token[i])) {
    while (i < n && isDigit(token[i])) ++i;
  } else {
    return false;
  }
  if (i < n && token[i] == '.') {
    ++i;
    if (i >= n || !isDigit(token[i])) return false;
    while (i < n && isDigit(token[i])) ++i;
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    // An exponent needs a digit after its optional sign, so `1e+` fails.
    if (i >= n || !isDigit(token[i])) return false;
    while (i < n && isDigit(token[i])) ++i;
  }
  return i == n;
}

bool skipStringSpan(std::string_view text, std::size_t& position) {
  if (position >= text.size() || text[position] != '"') return false;
  ++position;
  while (position < text.size()) {
    // Unsigned, because where char is signed the bytes of UTF-8 text from 0x80 up would be
    // negative and fail the control-character test below.
    const auto byte = static_cast<unsigned char>(text[position]);
    if (byte == '"') {
      ++position;
      return true;
    }
    if (byte < 32) return false;
    if (byte == '\\') {
      const std::size_t length = escapeLength(text, position);
      if (length == 0) return false;
      // Stepping over the whole escape keeps the quote in `\"` from ending the string.
      position += length;
      continue;
    }
    ++position;
  }
  return false;
}

bool skipValueSpan(std::string_view text, std::size_t& position) { return skipValueAt(text, position, 0); }

bool skipContainerSpan(std::string_view text, std::size_t& position, char open, char close) {
  return skipContainerAt(text, position, open, close, 0);
}

std::optional<std::string_view> fieldValue(std::string_view text, std::string_view key) {
  std::size_t position = 0;
  skipWhitespace(text, position);
  if (position >= text.size() || text[position] != '{' || position + 1 >= text.size()) return std::nullopt;
  ++position;
  for (;;) {
    skipWhitespace(text, position);
    if (position >= text.size() || text[position] != '"') return std::nullopt;
    const std::size_t keyStart = position + 1;
    if (!skipString(text, position)) return std::nullopt;
    // `position` is already past the closing quote, hence the minus one. In `{"ab":1}` keyStart is
    // 2 and position is 5, giving length 2.
    const auto rawKey = text.substr(keyStart, position - 1 - keyStart);
    skipWhitespace(text, position);
    if (position >= text.size() || text[position] != ':') return std::nullopt;
    ++position;
    skipWhitespace(text, position);
    const std::size_t valueStart = position;
    if (!skipValueSpan(text, position)) return std::nullopt;
    // The view is the raw value, so a string keeps its quotes and escapes.
    if (rawKey == key) return text.substr(valueStart, position - valueStart);
    skipWhitespace(text, position);
    if (position >= text.size() || text[position] != ',' || position + 1 >= text.size()) return std::nullopt;
    ++position;
  }
}

bool isSingleJsonValue(std::string_view text) {
  std::size_t position = 0;
  skipWhitespace(text, position);
  if (!skipValueSpan(text, position)) return false;
  skipWhitespace(text, position);
  // Anything but whitespace after the value fails: `1 2` stops at 2 of 3 bytes.
  return position == text.size();
}

}  // namespace teskar
