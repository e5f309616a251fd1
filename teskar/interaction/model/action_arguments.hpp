#pragma once

// The tokens and numbers of command and action arguments: white-space
// separated tokens, unsigned decimals and f32 numbers. Pure; results are
// slices of the text.
#include <cstdint>
#include <optional>
#include <string_view>

namespace teskar {

// White space of the command texts: space, tab, line feed, carriage return.
bool isAutomationSpace(char c);
std::string_view trimAutomationSpace(std::string_view text);

// A parse result only: both slices point into the caller's text and live no
// longer than the call that reads them; nothing stores a token.
struct AutomationToken {
  std::string_view token;
  std::string_view rest;  // after the token's first white-space byte, trimmed
};

// The first token of the trimmed text, or none when nothing is left.
std::optional<AutomationToken> takeAutomationToken(std::string_view text);

// Decimal unsigned integers: digits with an optional leading '+' and '_'
// between digits; none when malformed or above `max`.
std::optional<std::uint64_t> parseAutomationDecimal(std::string_view token, std::uint64_t max);
// A finite f32 in decimal, exponent or "0x" form, with optional sign and
// '_' between digits.
std::optional<float> parseAutomationNumber(std::string_view token);

}  // namespace teskar
