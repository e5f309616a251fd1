/*
 * Walks UTF-8 text by the lengths its lead bytes give, without checking the continuation bytes.
 */
#include "teskar/text/text_utf8.hpp"

namespace teskar {

std::uint64_t textCharacterStart(std::string_view text, std::uint64_t offset) {
  // Offsets at or past the end become the text size, so the reads below stay in range.
  if (offset >= text.size()) return text.size();
  // A lead byte up to three bytes back whose sequence covers `offset` owns it.
  for (std::uint64_t back = 1; back <= 3 && back <= offset; ++back) {
    const auto byte = static_cast<unsigned char>(text[offset - back]);
    if ((byte & 0xC0) == 0x80) continue;
    // In "ab\xE2\x82\xACz", offset 4 finds the lead at 2, and 2 + 3 > 4 gives 2.
    return offset - back + textCharacterLength(byte) > offset ? offset - back : offset;
  }
  return offset;
}

std::uint64_t textCharacterCount(std::string_view text, std::uint64_t start, std::uint64_t end) {
  std::uint64_t count = 0;
  for (std::uint64_t at = start; at < end && at < text.size(); at = textCharacterEnd(text, at)) ++count;
  return count;
}

std::uint64_t textOffsetAfterCharacters(std::string_view text, std::uint64_t start, std::uint64_t end,
                                        std::uint64_t count) {
  std::uint64_t at = start;
  for (std::uint64_t i = 0; i < count && at < end && at < text.size(); ++i) at = textCharacterEnd(text, at);
  // The last step may land beyond `end` when a character straddles it.
  return at < end ? at : end;
}

}  // namespace teskar
