#pragma once

// Characters of possibly malformed UTF-8 text as the text layer counts them:
// a character's length comes from its first byte (any byte that cannot start
// a sequence counts as one), and the last character is cut at the end.
#include <cstdint>
#include <string_view>

namespace teskar {

inline std::uint64_t textCharacterLength(unsigned char first) {
  if (first < 0x80) return 1;
  if ((first & 0xE0) == 0xC0) return 2;
  if ((first & 0xF0) == 0xE0) return 3;
  if ((first & 0xF8) == 0xF0) return 4;
  return 1;
}

// End of the character that starts at `at` (< text size).
inline std::uint64_t textCharacterEnd(std::string_view text, std::uint64_t at) {
  const std::uint64_t length = textCharacterLength(static_cast<unsigned char>(text[at]));
  return length < text.size() - at ? at + length : text.size();
}

// A space or a tab: what may stretch or be dropped at a line's end.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// `offset` limited to the text and moved back to the first byte of the
// character it falls inside.
std::uint64_t textCharacterStart(std::string_view text, std::uint64_t offset);

// The longest start of `text` of at most `max_bytes` bytes that does not end
// inside a character: what a fixed buffer keeps of a longer text.
inline std::string_view textCutWithin(std::string_view text, std::uint64_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  return text.substr(0, textCharacterStart(text, max_bytes));
}

// Number of characters in text[start, end).
std::uint64_t textCharacterCount(std::string_view text, std::uint64_t start, std::uint64_t end);

// Offset after `count` characters from `start`, at most `end`.
std::uint64_t textOffsetAfterCharacters(std::string_view text, std::uint64_t start, std::uint64_t end,
                                        std::uint64_t count);

}  // namespace teskar
