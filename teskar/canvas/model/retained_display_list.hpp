#pragma once

// A view's retained display list: its commands and the arenas that own what
// the commands reference (gradient stops, path elements, text bytes, glyphs).
#include <cstdint>
#include <type_traits>

#include "teskar/canvas/model/canvas_command.hpp"
#include "teskar/text/model/text_run.hpp"

namespace teskar {

struct RetainedDisplayList {
  std::uint32_t command_count = 0;
  std::uint32_t gradient_stop_count = 0;
  std::uint32_t path_element_count = 0;
  std::uint32_t glyph_count = 0;
  std::uint64_t text_byte_count = 0;
  CanvasCommand commands[kDisplayListCommandCapacity];
  GradientStop gradient_stops[kDisplayListGradientStopCapacity];
  PathElement path_elements[kDisplayListPathElementCapacity];
  TextGlyph glyphs[kDisplayListGlyphCapacity];
  char text_bytes[kDisplayListTextBytes];
};

static_assert(std::is_trivially_copyable_v<RetainedDisplayList>);
static_assert(sizeof(CanvasCommand) == 344);
static_assert(sizeof(RetainedDisplayList) == 1123608);

}  // namespace teskar
