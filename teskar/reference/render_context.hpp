#pragma once

// The renderer's working storage, made once per surface and reused by every
// command drawn into it: the rasterizer with its sweep rows and stroke
// points, the glyph outline, the laid-out lines of a text and the blur
// kernel. Each command resets what it uses; nothing is cleared wholesale.
#include <cstddef>

#include "teskar/text/model/text_run.hpp"
#include "teskar/vector/path_builder.hpp"
#include "teskar/vector/rasterizer.hpp"
#include "teskar/vector/stroke.hpp"

namespace teskar {

inline constexpr std::size_t kReferenceTextLineCapacity = 64;
inline constexpr std::size_t kReferenceBlurKernelCapacity = 4096;

struct ReferenceRenderContext {
  StandardRasterizer rasterizer;
  StandardSweepScratch sweep;
  StandardStrokeSink stroke_points;
  GlyphPath outline;
  TextLine lines[kReferenceTextLineCapacity];
  float kernel[kReferenceBlurKernelCapacity];
};

}  // namespace teskar
