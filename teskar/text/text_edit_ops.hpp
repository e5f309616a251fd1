#pragma once

// Text operations of editing, on byte offsets into UTF-8 text that may hold
// stray bytes: offsets moved to the start of their character, one-character
// steps, word steps and replacing a range. Nothing here validates UTF-8.
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"

namespace teskar {

// The most bytes an edited text may have.
inline constexpr std::size_t kTextEditBufferBytes = 65536;

// `offset` limited to the text, then moved back over continuation bytes
// (0x80 to 0xBF) while it is above 0.
std::uint64_t normalizedTextOffset(std::string_view text, std::uint64_t offset);

// One character forward from the character start `at`, by the length its
// first byte announces (stray bytes count 1), at most the end; the end stays.
std::uint64_t nextTextScalarOffset(std::string_view text, std::uint64_t at);
// One character back from `at`: a byte back, then back over continuation
// bytes; 0 stays.
std::uint64_t previousTextScalarOffset(std::string_view text, std::uint64_t at);

// Word bytes are ASCII letters, digits, "_" and every byte from 0x80; all
// else separates words.
bool isTextEditWordByte(unsigned char byte);
// The end of the next word after `offset` (separators first skipped).
std::uint64_t nextTextWordOffset(std::string_view text, std::uint64_t offset);
// The start of the word before `offset` (separators first skipped).
std::uint64_t previousTextWordOffset(std::string_view text, std::uint64_t offset);

struct TextReplacement {
  std::string_view text;          // in the caller's buffer
  std::uint64_t start = 0;        // where the replaced range began
  std::uint64_t inserted_end = 0;  // after the inserted bytes
};

// `text` with the range between `start` and `end` (either order, both
// normalised) replaced by `insert`, written into `buffer`. `text` must not
// lie in `buffer`. TextEditBufferTooSmall when the result would be longer
// than the buffer or than 65,536 bytes; nothing is written then.
Result<TextReplacement> replaceTextRange(std::string_view text, std::uint64_t start, std::uint64_t end,
                                         std::string_view insert, std::span<char> buffer);

}  // namespace teskar
