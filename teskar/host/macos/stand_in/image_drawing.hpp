#pragma once

// The stand-in's image drawing and shadows on a drawing context.
//
// Images are straight-alpha RGBA8 (world.hpp's Image), premultiplied as
// they are sampled. A pixel of the target is drawn when its centre lies in
// the destination rectangle under the current transform; it takes the
// source point at the same place in the source rectangle (whose y counts
// from the image's top edge), nearest or bilinear, and is composited
// source-over, weighed by the fraction and the clip.
//
// A shadow is a blurred copy of a shape's coverage in the shadow colour
// (Gaussian, σ = blur radius / 2), displaced by the offset; offset and blur
// radius are in points and become pixels through the backing scale, and a
// positive y offset moves the shadow down. It is composited before the
// shape, so it lies under it.
#include "teskar/base/result.hpp"
#include "teskar/host/macos/stand_in/drawing.hpp"
#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::stand_in {

enum class ImageInterpolation : std::uint8_t { none = 1, high = 3 };

// The largest blur radius of a shadow, in pixels.
inline constexpr double kMaxShadowBlurPixels = 256;

void drawImageInRect(BitmapContext& context, const Image& image, const Rect& source, const Rect& destination,
                     ImageInterpolation interpolation, double fraction);

// Casts the context's shadow for `path`, then fills `path` in `fill`.
Status fillPathWithShadow(BitmapContext& context, const BezierPath& path, const DeviceColor& fill, double scale);

// Inject face: whether a shadow's blur sums a run of equal values once for
// all the pixels whose taps read only that run (the default), or every
// pixel tap by tap. Both draw the same pixels.
void setShadowBlurSumsRuns(bool runs);

}  // namespace teskar::stand_in
