#pragma once

// The blur of the reference renderer: a Gaussian of what is already drawn,
// alpha-weighted on the sRGB bytes, renormalised over the samples inside the
// surface and mixed in by the render opacity.
//
// The weight of a sample dx, dy away is g(dx) × g(dy), g(d) being
// exp(−d² / (2σ²)) in fixed point, and every sum is an exact integer: the
// result does not depend on the order in which the window is summed. That
// lets the blur run in two passes (down the columns, then along the rows),
// each costing 2r + 1 steps per pixel instead of (2r + 1)² for the window.
#include <cstdint>

#include "teskar/reference/pixel_rules.hpp"

namespace teskar {

class ReferenceRenderSurface;

enum class ReferenceBlurMethod : std::uint8_t {
  // Two passes over a copy of the source rows in the surface's scratch; the
  // sums of a row, one set per thread, lie in a room of at most 1 MiB that
  // the calling thread keeps, or on pages taken for the call alone when
  // they need more, for spans of up to 16,384 pixels (wider spans are
  // summed directly). A large blur spreads its rows over the worker threads
  // of parallelFor; the bytes do not depend on that.
  separable,
  // Every pixel sums its whole window from an untouched copy of the surface
  // in the scratch: the definition, kept for wide spans and for checking.
  direct,
};

// Blurs `rect` (inside the surface) with the kernel of device radius `rho`
// (> 0) at render opacity `opacity` (0 .. 1). The surface's scratch must be
// as large as its pixels. False, with nothing drawn, when the separable
// method cannot have the room for its sums; the blur command then sums
// directly, which needs none.
bool referenceBlurPixels(ReferenceRenderSurface& surface, PixelRect rect, float rho, float opacity,
                         ReferenceBlurMethod method);

}  // namespace teskar
