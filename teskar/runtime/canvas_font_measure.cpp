#include <cstddef>
#include <cstdint>
#include <string_view>

#include "teskar/runtime/runtime.hpp"

namespace teskar {
namespace {

// Bytes of the UTF-8 sequence a lead byte announces; stray continuation
// bytes and invalid leads count as one.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

float weightFactor(std::uint64_t font_id) {
  if (font_id == 3) return 1.02f;
  if (font_id == 4 || font_id == 6) return 1.04f;
  return 1.0f;
}

// Neutral advance of one character: 0.6 em, scaled by the font's weight.
// Face-based advances replace it once the text layer measures.
float estimateSequenceAdvance(std::uint64_t font_id, float size) {
  constexpr float kNeutralEm = 0.6f;
  if (font_id == 2) return kNeutralEm * size;
  return kNeutralEm * weightFactor(font_id) * size;
}

}  // namespace

float unboundCanvasFontMeasure(void*, std::uint64_t font_id, std::string_view text, float size) {
  float sum = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
    at += length < text.size() - at ? length : text.size() - at;  // a sequence past the end is cut there
    sum += estimateSequenceAdvance(font_id, size);
  }
  return sum;
}

}  // namespace teskar
