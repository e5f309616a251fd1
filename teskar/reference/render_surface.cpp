/*
 * Wraps pixel memory owned by the caller as a drawing target and blends colours into it one pixel
 * at a time. make checks the buffer sizes once; after that pixel and setPixel compute byte offsets
 * without any bounds check, so callers must keep coordinates inside. blendPixelCoverage reads the
 * old pixel, picks one of two mixes and writes the result back.
 */
#include "teskar/reference/render_surface.hpp"

#include <new>

#include "teskar/reference/render_context.hpp"

namespace teskar {

Result<ReferenceRenderSurface> ReferenceRenderSurface::make(std::uint64_t width, std::uint64_t height,
                                                            std::span<std::uint8_t> pixels,
                                                            std::span<std::uint8_t> scratch,
                                                            std::span<const ReferenceImage> images) {
  std::uint64_t bytes = 0;
  // Checked products keep a huge size from wrapping to a small one: 2^32 by 2^32 would wrap to 0
  // and fit any buffer.
  if (__builtin_mul_overflow(width, height, &bytes) || __builtin_mul_overflow(bytes, 4, &bytes) ||
      pixels.size() < bytes || (!scratch.empty() && scratch.size() < bytes)) {
    return fail(Error::ReferenceRenderSurfaceTooSmall);
  }
  ReferenceRenderSurface surface;
  surface.context_.reset(new (std::nothrow) ReferenceRenderContext);
  if (surface.context_ == nullptr) return fail(Error::OutOfMemory);
  surface.width_ = width;
  surface.height_ = height;
  surface.pixels_ = pixels;
  surface.scratch_ = scratch;
  surface.images_ = images;
  return surface;
}

// Defaulted here, where ReferenceRenderContext is complete, as unique_ptr needs that to delete it.
ReferenceRenderSurface::ReferenceRenderSurface(ReferenceRenderSurface&&) noexcept = default;
ReferenceRenderSurface& ReferenceRenderSurface::operator=(ReferenceRenderSurface&&) noexcept = default;
ReferenceRenderSurface::~ReferenceRenderSurface() = default;

Rgba8 ReferenceRenderSurface::pixel(std::uint64_t x, std::uint64_t y) const {
  const std::uint8_t* p = pixels_.data() + (y * width_ + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void ReferenceRenderSurface::setPixel(std::uint64_t x, std::uint64_t y, Rgba8 value) {
  std::uint8_t* p = pixels_.data() + (y * width_ + x) * 4;
  p[0] = value.r;
  p[1] = value.g;
  p[2] = value.b;
  p[3] = value.a;
}

void ReferenceRenderSurface::blendPixelCoverage(std::uint64_t x, std::uint64_t y, Color color, float coverage,
                                                float opacity, bool plain) {
  const float c = clampUnit(coverage);
  const float alpha = clampUnit(color.a) * clampUnit(opacity);
  const Rgba8 destination = pixel(x, y);
  if (!plain && c > 0 && c < 1 && alpha >= 1) {
    setPixel(x, y, blendLinearEdge(destination, color, c));
    return;
  }
  // Coverage is folded into the alpha while opacity is passed separately: coverage 0.5 and alpha
  // 0.8 give 0.4.
  setPixel(x, y, blendRgba8(destination, {color.r, color.g, color.b, c * color.a}, opacity));
}

}  // namespace teskar
