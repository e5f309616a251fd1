#pragma once

// The renderer's working storage, made once per surface and reused by every
// command drawn into it: the rasterizer with its sweep rows and stroke
// points, the glyph outline and the blur kernel. Each command resets what it uses; nothing is cleared wholesale.
#include <cstddef>

#include "teskar/vector/path_builder.hpp"
#include "teskar/vector/rasterizer.hpp"
#include "teskar/vector/stroke.hpp"

namespace teskar {

inline constexpr std::size_t kReferenceBlurKernelCapacity = 4096;

struct ReferenceRenderContext {
  StandardRasterizer rasterizer;
  StandardSweepScratch sweep;
  StandardStrokeSink stroke_points;
  GlyphPath outline;
  float kernel[kReferenceBlurKernelCapacity];
};

}  // namespace teskar
