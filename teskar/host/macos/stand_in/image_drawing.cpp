#include "teskar/host/macos/stand_in/image_drawing.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "teskar/base/try_allocate.hpp"

namespace teskar::stand_in {
namespace {

struct Premultiplied {
  double r = 0, g = 0, b = 0, a = 0;
};

// The map from user space to memory pixels (x right, y down from the top).
TransformStruct userToMemory(const BitmapContext& context) {
  const TransformStruct flip{1, 0, 0, -1, 0, static_cast<double>(context.height())};
  return concatTransforms(context.ctm(), flip);
}

std::optional<TransformStruct> inverse(const TransformStruct& m) {
  const double det = m.a * m.d - m.b * m.c;
  if (!(det != 0) || !std::isfinite(det)) return std::nullopt;
  return TransformStruct{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.ty - m.d * m.tx) / det,
                         (m.b * m.tx - m.a * m.ty) / det};
}

// Memory pixels [x0, x1) × [y0, y1), inside the bitmap.
struct PixelBox {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

PixelBox boundsOf(const BitmapContext& context, const TransformStruct& m, std::span<const Point> points,
                  double margin) {
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const Point& p : points) {
    const double x = m.a * p.x + m.c * p.y + m.tx;
    const double y = m.b * p.x + m.d * p.y + m.ty;
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) return {};
  const auto clampTo = [](double v, std::uint64_t limit) {
    return static_cast<std::int64_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  return {clampTo(std::floor(left - margin), context.width()), clampTo(std::floor(top - margin), context.height()),
          clampTo(std::ceil(right + margin), context.width()), clampTo(std::ceil(bottom + margin), context.height())};
}

std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// Source-over of a premultiplied colour (components 0..255) weighed by w.
void blendOver(std::uint8_t* px, const Premultiplied& s, double w) {
  const double keep = 1 - s.a / 255 * w;
  px[0] = toByte(s.r * w + px[0] * keep);
  px[1] = toByte(s.g * w + px[1] * keep);
  px[2] = toByte(s.b * w + px[2] * keep);
  px[3] = toByte(s.a * w + px[3] * keep);
}

Premultiplied texel(const Image& image, std::int64_t x, std::int64_t y) {
  const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
  const double a = p[3] / 255.0;
  return {p[0] * a, p[1] * a, p[2] * a, static_cast<double>(p[3])};
}

// The source pixels a sample may read: the source rectangle's pixels.
struct SourceWindow {
  std::int64_t x0, y0, x1, y1;  // inclusive
};

Premultiplied sample(const Image& image, const SourceWindow& w, double sx, double sy, ImageInterpolation mode) {
  if (mode == ImageInterpolation::none) {
    const auto x = std::clamp(static_cast<std::int64_t>(std::floor(sx)), w.x0, w.x1);
    const auto y = std::clamp(static_cast<std::int64_t>(std::floor(sy)), w.y0, w.y1);
    return texel(image, x, y);
  }
  const double fx = std::clamp(sx - 0.5, static_cast<double>(w.x0), static_cast<double>(w.x1));
  const double fy = std::clamp(sy - 0.5, static_cast<double>(w.y0), static_cast<double>(w.y1));
  const auto x0 = static_cast<std::int64_t>(std::floor(fx));
  const auto y0 = static_cast<std::int64_t>(std::floor(fy));
  const std::int64_t x1 = std::min(x0 + 1, w.x1);
  const std::int64_t y1 = std::min(y0 + 1, w.y1);
  const double tx = fx - x0;
  const double ty = fy - y0;
  const Premultiplied p[4] = {texel(image, x0, y0), texel(image, x1, y0), texel(image, x0, y1), texel(image, x1, y1)};
  const auto mix = [&](double Premultiplied::*c) {
    return (p[0].*c * (1 - tx) + p[1].*c * tx) * (1 - ty) + (p[2].*c * (1 - tx) + p[3].*c * tx) * ty;
  };
  return {mix(&Premultiplied::r), mix(&Premultiplied::g), mix(&Premultiplied::b), mix(&Premultiplied::a)};
}

// --- Shadow ---------------------------------------------------------------------------------

// Positions [first, last) of lines [first_line, last_line) of a box w
// pixels wide, along rows or along columns.
struct BlurSpan {
  std::size_t first_line, last_line, first, last;
};

std::atomic<bool> shadow_blur_sums_runs{true};

// Where each run of equal values of a line ends: `ends[j]` is the last
// position from j on whose value has the same bits as position j's, for
// positions [from, to) of a line whose values are `stride` apart.
void equalRunEnds(const float* line, std::size_t stride, std::int64_t from, std::int64_t to,
                  std::vector<std::int64_t>& ends) {
  for (std::int64_t j = to - 1; j >= from; --j) {
    const bool joins = j + 1 < to && std::bit_cast<std::uint32_t>(line[static_cast<std::size_t>(j) * stride]) ==
                                         std::bit_cast<std::uint32_t>(line[static_cast<std::size_t>(j + 1) * stride]);
    ends[static_cast<std::size_t>(j)] = joins ? ends[static_cast<std::size_t>(j + 1)] : j;
  }
}

// One pass of a Gaussian blur of `in` into `out` along rows or columns of a
// box w × h pixels, for the span's pixels only; each reads the taps of its
// line that lie in the box (those past its edges count for nothing), so a
// pixel comes out the same whatever span holds it.
//
// An output whose taps all read one value is that value times each tap,
// summed in tap order: the same sum for every output with those taps, so
// it is summed once for a run of them (a shape's inside and the space
// around it are such runs). Every other output sums its taps.
void gaussianPass(const float* in, float* out, std::size_t w, std::size_t h, std::span<const float> kernel,
                  bool along_rows, const BlurSpan& span) {
  const auto radius = static_cast<std::int64_t>(kernel.size() / 2);
  const auto length = static_cast<std::int64_t>(along_rows ? w : h);
  // The taps of one output are a run of the line, `stride` apart: walked by
  // pointer, as the inner loop runs for every tap of every pixel.
  const std::size_t stride = along_rows ? 1 : w;
  const float* taps = kernel.data();
  const auto sum = [&](const float* v, std::int64_t first, std::int64_t last) {
    const float* k = taps + (first + radius);
    float total = 0;
    for (std::int64_t n = last - first; n >= 0; --n, v += stride, ++k) total += *v * *k;
    return total;
  };
  const auto uniform = [&](float value, std::int64_t first, std::int64_t last) {
    const float* k = taps + (first + radius);
    float total = 0;
    for (std::int64_t n = last - first; n >= 0; --n, ++k) total += value * *k;
    return total;
  };
  const bool runs = shadow_blur_sums_runs.load(std::memory_order_relaxed);
  thread_local std::vector<std::int64_t> ends;
  ends.resize(static_cast<std::size_t>(length));
  const auto first_out = static_cast<std::int64_t>(span.first);
  const auto last_out = static_cast<std::int64_t>(span.last);
  const std::int64_t read_from = std::max<std::int64_t>(first_out - radius, 0);
  const std::int64_t read_to = std::min(last_out + radius, length);
  for (std::size_t line = span.first_line; line < span.last_line; ++line) {
    const float* from = in + (along_rows ? line * w : line);
    float* to = out + (along_rows ? line * w : line);
    equalRunEnds(from, stride, read_from, read_to, ends);
    // The last uniform sum, for the outputs of a run.
    std::uint32_t known_bits = 0;
    std::int64_t known_first = 1;
    std::int64_t known_last = 0;
    float known = 0;
    for (std::int64_t i = first_out; i < last_out; ++i) {
      const std::int64_t first = std::max(-radius, -i);
      const std::int64_t last = std::min(radius, length - 1 - i);
      const float* v = from + static_cast<std::size_t>(i + first) * stride;
      float& result = to[static_cast<std::size_t>(i) * stride];
      if (!runs || ends[static_cast<std::size_t>(i + first)] < i + last) {
        result = sum(v, first, last);
        continue;
      }
      const auto bits = std::bit_cast<std::uint32_t>(*v);
      if (bits != known_bits || first != known_first || last != known_last) {
        known = uniform(*v, first, last);
        known_bits = bits;
        known_first = first;
        known_last = last;
      }
      result = known;
    }
  }
}

std::vector<float> gaussianKernel(double sigma) {
  const auto radius = static_cast<std::size_t>(std::ceil(3 * sigma));
  std::vector<float> kernel(2 * radius + 1);
  double total = 0;
  for (std::size_t i = 0; i < kernel.size(); ++i) {
    const double d = static_cast<double>(i) - static_cast<double>(radius);
    total += kernel[i] = static_cast<float>(std::exp(-d * d / (2 * sigma * sigma)));
  }
  for (float& k : kernel) k = static_cast<float>(k / total);
  return kernel;
}

// Working memory of a shadow: the shape's coverage (4 bytes a pixel), its
// alpha and the alpha blurred along rows (a float a pixel each).
struct ShadowBuffers {
  std::unique_ptr<std::uint8_t[]> coverage;
  std::unique_ptr<float[]> alpha;
  std::unique_ptr<float[]> rows;
  std::size_t pixels = 0;
};

// Shadows of up to this many pixels use memory kept by their thread: a
// render casts shadow after shadow, and fresh buffers would fault their
// pages in for each. Larger ones have buffers of their own.
constexpr std::size_t kKeptShadowPixels = std::size_t{1} << 20;

bool allocate(ShadowBuffers& buffers, std::size_t pixels) {
  buffers = {tryAllocate<std::uint8_t>(pixels * 4), tryAllocate<float>(pixels), tryAllocate<float>(pixels), pixels};
  return buffers.coverage && buffers.alpha && buffers.rows;
}

// Buffers for a shadow of `pixels`: the thread's, or `own` for a large one;
// none when the memory cannot be had.
ShadowBuffers* shadowBuffers(std::size_t pixels, std::unique_ptr<ShadowBuffers>& own) {
  if (pixels > kKeptShadowPixels) {
    own = std::make_unique<ShadowBuffers>();
    return allocate(*own, pixels) ? own.get() : nullptr;
  }
  thread_local ShadowBuffers kept;
  if (kept.pixels < pixels && !allocate(kept, pixels)) {
    kept = {};
    return nullptr;
  }
  return &kept;
}

Status castShadow(BitmapContext& context, const BezierPath& path, const DeviceShadow& shadow, double scale) {
  const double s = scale > 0 ? scale : 1;
  const double sigma = std::min(std::max(shadow.blur_radius, 0.0) * s, kMaxShadowBlurPixels) / 2;
  const double ox = shadow.offset_x * s;
  const double oy = shadow.offset_y * s;
  if (!std::isfinite(ox) || !std::isfinite(oy) || !(shadow.color.alpha > 0)) return {};
  std::vector<Point> points;
  for (const PathElement& e : path.elements()) points.insert(points.end(), std::begin(e.points), std::end(e.points));
  if (points.empty()) return {};
  TransformStruct m = userToMemory(context);
  m.tx += ox;
  m.ty += oy;
  const PixelBox box = boundsOf(context, m, points, std::ceil(3 * sigma) + 1);
  if (box.empty()) return {};
  // Only the pixels of the box the clip lets through are drawn, so only
  // they are blurred (the clip of a repaint is often a small part of it).
  const BitmapContext::ClipRows clip = context.clipRows();
  const PixelBox shown{std::max(box.x0, static_cast<std::int64_t>(clip.x0)),
                       std::max(box.y0, static_cast<std::int64_t>(clip.y0)),
                       std::min(box.x1, static_cast<std::int64_t>(clip.x1)),
                       std::min(box.y1, static_cast<std::int64_t>(clip.y1))};
  if (shown.empty()) return {};
  const auto w = static_cast<std::size_t>(box.x1 - box.x0);
  const auto h = static_cast<std::size_t>(box.y1 - box.y0);
  std::unique_ptr<ShadowBuffers> own;
  ShadowBuffers* buffers = shadowBuffers(w * h, own);
  if (buffers == nullptr) return fail(Error::OutOfMemory);
  // The shape's coverage, drawn opaque into a scratch bitmap that holds the
  // displaced box.
  std::uint8_t* scratch = buffers->coverage.get();
  std::fill(scratch, scratch + w * h * 4, 0);
  auto cover = BitmapContext::create(scratch, w, h, w * 4);
  if (!cover) return fail(Error::OutOfMemory);
  // Scratch device space: the target's shifted by the offset and the box.
  cover->translateCTM(ox - static_cast<double>(box.x0),
                      static_cast<double>(h) - static_cast<double>(context.height()) + static_cast<double>(box.y0) - oy);
  cover->concatCTM(context.ctm());
  cover->setFillColor({1, 1, 1, 1});
  TRY(cover->fillPath(path));
  float* alpha = buffers->alpha.get();
  for (std::size_t i = 0; i < w * h; ++i) alpha[i] = scratch[i * 4 + 3] / 255.0f;
  // The shown pixels within the box.
  const auto x0 = static_cast<std::size_t>(shown.x0 - box.x0);
  const auto x1 = static_cast<std::size_t>(shown.x1 - box.x0);
  const auto y0 = static_cast<std::size_t>(shown.y0 - box.y0);
  const auto y1 = static_cast<std::size_t>(shown.y1 - box.y0);
  if (sigma > 0.01) {
    const std::vector<float> kernel = gaussianKernel(sigma);
    const std::size_t radius = kernel.size() / 2;
    // Along rows for the rows the pass along columns reads, then along
    // columns for the shown pixels, back into `alpha`.
    float* rows = buffers->rows.get();
    gaussianPass(alpha, rows, w, h, kernel, true, {y0 - std::min(y0, radius), std::min(h, y1 + radius), x0, x1});
    gaussianPass(rows, alpha, w, h, kernel, false, {x0, x1, y0, y1});
  }
  const DeviceColor& c = shadow.color;
  const double a = std::clamp(c.alpha, 0.0, 1.0);
  const Premultiplied colour{std::clamp(c.red, 0.0, 1.0) * a * 255, std::clamp(c.green, 0.0, 1.0) * a * 255,
                            std::clamp(c.blue, 0.0, 1.0) * a * 255, a * 255};
  for (std::size_t y = y0; y < y1; ++y) {
    for (std::size_t x = x0; x < x1; ++x) {
      const std::uint64_t px = box.x0 + x;
      const std::uint64_t py = box.y0 + y;
      const double weight = alpha[y * w + x] * (context.clipCoverage(px, py) / 255.0);
      if (!(weight > 0)) continue;
      blendOver(context.data() + py * context.bytesPerRow() + px * 4, colour, std::min(weight, 1.0));
    }
  }
  return {};
}

}  // namespace

void drawImageInRect(BitmapContext& context, const Image& image, const Rect& source, const Rect& destination,
                     ImageInterpolation interpolation, double fraction) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() < image.width * image.height * 4) return;
  if (!(source.width > 0) || !(source.height > 0) || !(destination.width > 0) || !(destination.height > 0)) return;
  const double f = std::clamp(fraction, 0.0, 1.0);
  if (!(f > 0)) return;
  const TransformStruct m = userToMemory(context);
  const std::optional<TransformStruct> back = inverse(m);
  if (!back) return;
  const Point corners[] = {{static_cast<float>(destination.x), static_cast<float>(destination.y)},
                           {static_cast<float>(destination.x + destination.width), static_cast<float>(destination.y)},
                           {static_cast<float>(destination.x), static_cast<float>(destination.y + destination.height)},
                           {static_cast<float>(destination.x + destination.width),
                            static_cast<float>(destination.y + destination.height)}};
  const PixelBox box = boundsOf(context, m, corners, 1);
  const auto last = [](double edge, std::uint64_t size) {
    return std::clamp(static_cast<std::int64_t>(std::ceil(edge)) - 1, std::int64_t{0}, static_cast<std::int64_t>(size) - 1);
  };
  const SourceWindow window{std::clamp(static_cast<std::int64_t>(std::floor(source.x)), std::int64_t{0},
                                       static_cast<std::int64_t>(image.width) - 1),
                            std::clamp(static_cast<std::int64_t>(std::floor(source.y)), std::int64_t{0},
                                       static_cast<std::int64_t>(image.height) - 1),
                            last(source.x + source.width, image.width), last(source.y + source.height, image.height)};
  for (std::int64_t y = box.y0; y < box.y1; ++y) {
    for (std::int64_t x = box.x0; x < box.x1; ++x) {
      const double cx = x + 0.5;
      const double cy = y + 0.5;
      const double u = (back->a * cx + back->c * cy + back->tx - destination.x) / destination.width;
      const double v = (back->b * cx + back->d * cy + back->ty - destination.y) / destination.height;
      if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) continue;
      const double weight = f * context.clipCoverage(x, y) / 255.0;
      if (!(weight > 0)) continue;
      const Premultiplied p =
          sample(image, window, source.x + u * source.width, source.y + v * source.height, interpolation);
      blendOver(context.data() + y * context.bytesPerRow() + x * 4, p, weight);
    }
  }
}

void setShadowBlurSumsRuns(bool runs) { shadow_blur_sums_runs.store(runs, std::memory_order_relaxed); }

Status fillPathWithShadow(BitmapContext& context, const BezierPath& path, const DeviceColor& fill, double scale) {
  TRY(castShadow(context, path, context.shadow(), scale));
  context.saveGState();
  context.setFillColor(fill);
  const Status drawn = context.fillPath(path);
  context.restoreGState();
  return drawn;
}

}  // namespace teskar::stand_in
