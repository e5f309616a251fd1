/*
 * Splits command text into tokens and turns tokens into numbers without allocating or throwing;
 * malformed input comes back as an empty optional. Callers peel arguments off by feeding each
 * result's rest back into the tokeniser until it yields none. Both number readers expect a bare
 * token, since neither trims, and a space inside one makes it malformed.
 */
#include "teskar/interaction/model/action_arguments.hpp"

#include <charconv>
#include <cmath>
#include <span>

namespace teskar {

namespace {

// Longest number token read: its normalised form is built on the stack.
constexpr std::size_t kNumberBytes = 128;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 folds upper case onto lower, so 'F' (0x46) becomes 'f' (0x66).
bool isHexDigit(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// Copies the digits of `body` into `out` without the '_' that stand between
// two digits; false for any other '_' or when `out` is too small.
bool dropDigitSeparators(std::string_view body, bool hex, std::span<char> out, std::size_t& length) {
  const auto digit = [hex](char c) { return hex ? isHexDigit(c) : isDigit(c); };
  length = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '_') {
      // The end checks come first, so the neighbour reads stay inside `body`. "1__2" fails because
      // a '_' is no digit, and "1_.5" fails on the point.
      if (i == 0 || i + 1 == body.size() || !digit(body[i - 1]) || !digit(body[i + 1])) return false;
      continue;
    }
    if (length == out.size()) return false;
    out[length++] = c;
  }
  return true;
}

}  // namespace

bool isAutomationSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimAutomationSpace(std::string_view text) {
  while (!text.empty() && isAutomationSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAutomationSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<AutomationToken> takeAutomationToken(std::string_view text) {
  text = trimAutomationSpace(text);
  if (text.empty()) return std::nullopt;
  std::size_t end = 0;
  while (end < text.size() && !isAutomationSpace(text[end])) ++end;
  if (end == text.size()) return AutomationToken{text, {}};
  // `end` is at a white-space byte here, so `end + 1` is at most the size: "set  a b" gives "set"
  // and "a b".
  return AutomationToken{text.substr(0, end), trimAutomationSpace(text.substr(end + 1))};
}

std::optional<std::uint64_t> parseAutomationDecimal(std::string_view token, std::uint64_t max) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty() || token.front() == '_' || token.back() == '_') return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    if (c == '_') {
      // Neither end of the token is '_', so both neighbours exist.
      if (!isDigit(token[i - 1]) || !isDigit(token[i + 1])) return std::nullopt;
      continue;
    }
    if (!isDigit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<float> parseAutomationNumber(std::string_view token) {
  bool negative = false;
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
  // `from_chars` takes hex digits without their prefix. A bare "0x" is not counted as hex and
  // fails below, where reading stops at the 'x'.
  if (hex) token.remove_prefix(2);
  // A second sign would be taken by the reader below.
  if (token.empty() || token.front() == '+' || token.front() == '-') return std::nullopt;
  char buffer[kNumberBytes];
  std::size_t length = 0;
  if (!dropDigitSeparators(token, hex, buffer, length)) return std::nullopt;
  float value = 0;
  const auto format = hex ? std::chars_format::hex : std::chars_format::general;
  const auto [end, error] = std::from_chars(buffer, buffer + length, value, format);
  // `from_chars` stops quietly at the first character it cannot use, so the end check refuses
  // "1.5px"; it also accepts "inf" and "nan", which the finite check refuses.
  if (error != std::errc{} || end != buffer + length || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace teskar
