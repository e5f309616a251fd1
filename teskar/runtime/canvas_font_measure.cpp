/*
 * Measures text width for a canvas with no bound measurer: the context is ignored and null passed
 * on.
 */
#include <cstdint>
#include <string_view>

#include "teskar/runtime/runtime.hpp"
#include "teskar/text/text_measure.hpp"

namespace teskar {

float unboundCanvasFontMeasure(void*, std::uint64_t font_id, std::string_view text, float size) {
  return measureTextWidthForFont(nullptr, font_id, text, size);
}

}  // namespace teskar
