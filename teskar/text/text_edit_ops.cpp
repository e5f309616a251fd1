/*
 * Steps through UTF-8 by testing single bytes and splices text into a caller's buffer, keeping no
 * state between calls. Word steps and replaceTextRange first normalise their offsets, so that they
 * do not start or cut in the middle of a character.
 */
#include "teskar/text/text_edit_ops.hpp"

#include <algorithm>
#include <cstring>

#include "teskar/text/text_utf8.hpp"

namespace teskar {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

unsigned char byteAt(std::string_view text, std::uint64_t at) { return static_cast<unsigned char>(text[at]); }

}  // namespace

std::uint64_t normalizedTextOffset(std::string_view text, std::uint64_t offset) {
  std::uint64_t at = std::min<std::uint64_t>(offset, text.size());
  while (at > 0 && at < text.size() && isContinuation(byteAt(text, at))) --at;
  return at;
}

std::uint64_t nextTextScalarOffset(std::string_view text, std::uint64_t at) {
  if (at >= text.size()) return text.size();
  // A character cut off by the end announces more bytes than remain: F0 9F announces 4, and the
  // step stops at 2.
  return std::min<std::uint64_t>(text.size(), at + textCharacterLength(byteAt(text, at)));
}

std::uint64_t previousTextScalarOffset(std::string_view text, std::uint64_t at) {
  at = std::min<std::uint64_t>(at, text.size());
  if (at == 0) return 0;
  // Stray continuation bytes after a character go with it in one step back, though the step
  // forward takes each alone.
  --at;
  while (at > 0 && isContinuation(byteAt(text, at))) --at;
  return at;
}

bool isTextEditWordByte(unsigned char byte) {
  return byte >= 0x80 || byte == '_' || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

std::uint64_t nextTextWordOffset(std::string_view text, std::uint64_t offset) {
  std::uint64_t at = normalizedTextOffset(text, offset);
  while (at < text.size() && !isTextEditWordByte(byteAt(text, at))) at = nextTextScalarOffset(text, at);
  while (at < text.size() && isTextEditWordByte(byteAt(text, at))) at = nextTextScalarOffset(text, at);
  return at;
}

std::uint64_t previousTextWordOffset(std::string_view text, std::uint64_t offset) {
  std::uint64_t at = normalizedTextOffset(text, offset);
  // The character before the offset decides: in "abc def", 4 passes the space to 3, then the
  // letters to 0.
  while (at > 0 && !isTextEditWordByte(byteAt(text, previousTextScalarOffset(text, at)))) {
    at = previousTextScalarOffset(text, at);
  }
  while (at > 0 && isTextEditWordByte(byteAt(text, previousTextScalarOffset(text, at)))) {
    at = previousTextScalarOffset(text, at);
  }
  return at;
}

Result<TextReplacement> replaceTextRange(std::string_view text, std::uint64_t start, std::uint64_t end,
                                         std::string_view insert, std::span<char> buffer) {
  const std::uint64_t a = normalizedTextOffset(text, start);
  const std::uint64_t b = normalizedTextOffset(text, end);
  const std::uint64_t lo = std::min(a, b);
  const std::uint64_t hi = std::max(a, b);
  const std::uint64_t tail = text.size() - hi;
  const std::uint64_t limit = std::min<std::uint64_t>(buffer.size(), kTextEditBufferBytes);
  // Each subtraction follows a test that keeps it from wrapping. Inserting 1 byte at 0 into a full
  // 65,536-byte text leaves 65,535 for a tail of 65,536, so it fails.
  if (insert.size() > limit || lo > limit - insert.size() || tail > limit - insert.size() - lo) {
    return fail(Error::TextEditBufferTooSmall);
  }
  char* out = buffer.data();
  // An empty view may have a null data pointer, which memcpy must not get even for zero bytes.
  if (lo != 0) std::memcpy(out, text.data(), lo);
  if (!insert.empty()) std::memmove(out + lo, insert.data(), insert.size());
  if (tail != 0) std::memcpy(out + lo + insert.size(), text.data() + hi, tail);
  const std::uint64_t length = lo + insert.size() + tail;
  return TextReplacement{std::string_view(out, length), lo, lo + insert.size()};
}

}  // namespace teskar
