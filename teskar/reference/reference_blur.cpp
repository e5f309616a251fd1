// blur: a Gaussian of what is already drawn, alpha-weighted on the sRGB
// bytes, renormalised over the samples inside the surface and mixed in by
// the render opacity. Every sum is an exact integer, so the two passes of
// the separable method give what the whole window gives.
#include "teskar/reference/reference_blur.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "teskar/base/lazy_tls.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_context.hpp"
#include "teskar/reference/render_steps.hpp"

namespace teskar {
namespace {

using render_steps::Step;

constexpr std::uint8_t kTagBlur = 4;
// The widest span of columns (and the largest kernel radius) the separable
// method keeps sums for.
constexpr std::int64_t kSpanCapacity = 16384;
constexpr int kMostWeightBits = 16;

// Sums of one column or one pixel: alpha, then alpha × red, green, blue.
using Sums = std::array<std::uint64_t, 4>;

// The separable method's per-thread storage: the column sums of one output
// row, and the running totals of the weights g(0) .. g(d).
struct BlurRows {
  Sums columns[kSpanCapacity];
  std::uint64_t weights[kSpanCapacity + 1];
  std::uint64_t weight_totals[kSpanCapacity + 1];
};

// The weights g(d) = exp(−d² / (2σ²)) × 2^bits rounded, g(0) = 2^bits;
// tabulated (exactly, as floats) as far as the context's table goes.
class Kernel {
 public:
  Kernel(std::int64_t radius, float sigma, int bits, std::span<float> table)
      : radius_(radius), sigma_(sigma), bits_(bits) {
    const auto count = std::min<std::int64_t>(radius + 1, static_cast<std::int64_t>(table.size()));
    for (std::int64_t d = 0; d < count; ++d) table[d] = static_cast<float>(compute(d));
    table_ = table.first(static_cast<std::size_t>(count));
  }

  std::int64_t radius() const { return radius_; }

  std::uint64_t at(std::int64_t d) const {
    const std::int64_t distance = d < 0 ? -d : d;
    if (distance < static_cast<std::int64_t>(table_.size())) return static_cast<std::uint64_t>(table_[distance]);
    return compute(distance);
  }

  // Σ g(d) for d = lo .. hi.
  std::uint64_t sum(std::int64_t lo, std::int64_t hi) const {
    std::uint64_t total = 0;
    for (std::int64_t d = lo; d <= hi; ++d) total += at(d);
    return total;
  }

 private:
  std::uint64_t compute(std::int64_t d) const {
    const auto fd = static_cast<float>(d);
    const float g = std::exp(-(fd * fd) / (2 * sigma_ * sigma_));
    return static_cast<std::uint64_t>(std::nearbyint(std::ldexp(double{g}, bits_)));
  }

  std::int64_t radius_;
  float sigma_;
  int bits_;
  std::span<const float> table_;
};

// max(ceil(ρ), 1), 1 when ρ is not finite; no larger than the surface, whose
// edges already bound every window.
std::int64_t kernelRadius(float rho, const ReferenceRenderSurface& surface) {
  const double limit = static_cast<double>(std::max<std::uint64_t>({surface.width(), surface.height(), 1}));
  const double r = std::ceil(double{rho});
  if (!std::isfinite(r)) return 1;
  return static_cast<std::int64_t>(std::clamp(r, 1.0, limit));
}

// The most weight bits (up to 16) for which every sum of a window, alpha ×
// colour products of up to 255 × 255 included, stays below 2^63 (so that
// it converts to a float as a signed value).
int weightBits(std::int64_t radius, const ReferenceRenderSurface& surface) {
  using U128 = unsigned __int128;
  const auto window = static_cast<U128>(2 * radius + 1);
  const U128 samples = std::min<U128>(window, surface.width()) * std::min<U128>(window, surface.height());
  for (int bits = kMostWeightBits; bits > 0; --bits) {
    if (((samples * 255 * 255) << (2 * bits)) >> 63 == 0) return bits;
  }
  return 0;
}

// The blurred pixel from exact sums over its window (weights g(dx) × g(dy)):
// colour = Σ w·a·c / (255 Σ w·a), alpha = Σ w·a / (255 Σ w).
Rgba8 blurred(const Sums& sums, std::uint64_t weight_sum) {
  const auto f = [](std::uint64_t v) { return static_cast<float>(static_cast<std::int64_t>(v)); };
  const float colors[3] = {f(sums[1]), f(sums[2]), f(sums[3])};
  return referenceBlurOutput(colors, f(255 * sums[0]), f(255 * 255 * weight_sum));
}

std::uint8_t mixed(std::uint8_t old, std::uint8_t blurred, float opacity) {
  const float from = old;
  return static_cast<std::uint8_t>(std::round(from + opacity * (static_cast<float>(blurred) - from)));
}

// At opacity 1 the mix gives the blurred bytes themselves.
Rgba8 mixedPixel(Rgba8 old, Rgba8 blur, float opacity) {
  if (opacity == 1) return blur;
  return {mixed(old.r, blur.r, opacity), mixed(old.g, blur.g, opacity), mixed(old.b, blur.b, opacity),
          mixed(old.a, blur.a, opacity)};
}

// Adds g × (a, a·r, a·g, a·b) of each pixel of `row` to its column's sums.
// Both factors of every product fit 32 bits (g at most 2^16).
void addRow(std::span<Sums> columns, const std::uint8_t* row, std::uint64_t weight) {
  const auto g = static_cast<std::uint32_t>(weight);
  for (Sums& s : columns) {
    const std::uint32_t a = row[3];
    const std::uint32_t v[4] = {a, a * row[0], a * row[1], a * row[2]};
    for (int i = 0; i < 4; ++i) s[i] += std::uint64_t{g} * v[i];
    row += 4;
  }
}

// The same for two rows of one weight: the products of each pixel pair are
// added before they are weighted.
void addRowPair(std::span<Sums> columns, const std::uint8_t* above, const std::uint8_t* below, std::uint64_t weight) {
  const auto g = static_cast<std::uint32_t>(weight);
  for (Sums& s : columns) {
    const std::uint32_t a0 = above[3];
    const std::uint32_t a1 = below[3];
    const std::uint32_t v[4] = {a0 + a1, a0 * above[0] + a1 * below[0], a0 * above[1] + a1 * below[1],
                                a0 * above[2] + a1 * below[2]};
    for (int i = 0; i < 4; ++i) s[i] += std::uint64_t{g} * v[i];
    above += 4;
    below += 4;
  }
}

// The two passes. Down the columns of the span (the rect widened by the
// radius, within the surface) each output row sums its 2r + 1 source rows;
// along the row each pixel sums its 2r + 1 columns. Source rows that the
// output has already overwritten are read from the copies kept in the
// scratch: the last min(r, rect height) rows, in turn.
class SeparableBlur {
 public:
  SeparableBlur(ReferenceRenderSurface& surface, PixelRect rect, const Kernel& kernel, BlurRows& rows)
      : surface_(surface), rect_(rect), kernel_(kernel), rows_(rows) {
    const auto r = static_cast<std::uint64_t>(kernel.radius());
    span_x_ = rect.x > r ? rect.x - r : 0;
    span_width_ = std::min(rect.x + rect.width + r, surface.width()) - span_x_;
    kept_rows_ = std::min(r, rect.height);
    for (std::int64_t d = 0; d <= kernel.radius(); ++d) {
      rows_.weights[d] = kernel.at(d);
      rows_.weight_totals[d] = rows_.weights[d] + (d > 0 ? rows_.weight_totals[d - 1] : 0);
    }
  }

  void run(float opacity) {
    for (std::uint64_t y = rect_.y; y < rect_.y + rect_.height; ++y) {
      const std::uint64_t row_weights = sumColumns(y);
      keepRow(y);
      blurRow(y, row_weights, opacity);
    }
  }

 private:
  std::uint8_t* pixelRow(std::uint64_t y) const {
    return surface_.pixels().data() + (y * surface_.width() + span_x_) * 4;
  }
  std::uint8_t* keptRow(std::uint64_t y) const {
    return surface_.scratch().data() + (y - rect_.y) % kept_rows_ * span_width_ * 4;
  }
  // Source row y as it was before the blur.
  const std::uint8_t* sourceRow(std::uint64_t y, std::uint64_t output_y) const {
    return y >= rect_.y && y < output_y ? keptRow(y) : pixelRow(y);
  }

  // Fills the column sums for output row y; answers Σ g(dy) over its rows.
  // Rows at the same distance above and below share a weight and are added
  // together first.
  std::uint64_t sumColumns(std::uint64_t y) {
    const std::span<Sums> columns(rows_.columns, span_width_);
    std::fill(columns.begin(), columns.end(), Sums{});
    const auto iy = static_cast<std::int64_t>(y);
    const std::int64_t lo = std::max(-kernel_.radius(), -iy);
    const std::int64_t hi = std::min(kernel_.radius(), static_cast<std::int64_t>(surface_.height()) - 1 - iy);
    const auto row = [&](std::int64_t dy) { return sourceRow(static_cast<std::uint64_t>(iy + dy), y); };
    addRow(columns, row(0), rows_.weights[0]);
    for (std::int64_t d = 1; d <= std::max(-lo, hi); ++d) {
      if (d <= -lo && d <= hi) {
        addRowPair(columns, row(-d), row(d), rows_.weights[d]);
      } else {
        addRow(columns, row(d <= hi ? d : -d), rows_.weights[d]);
      }
    }
    return weightTotal(lo, hi);
  }

  void keepRow(std::uint64_t y) { std::memcpy(keptRow(y), pixelRow(y), span_width_ * 4); }

  void blurRow(std::uint64_t y, std::uint64_t row_weights, float opacity) {
    const auto radius = kernel_.radius();
    const auto width = static_cast<std::int64_t>(surface_.width());
    for (std::uint64_t x = rect_.x; x < rect_.x + rect_.width; ++x) {
      const auto ix = static_cast<std::int64_t>(x);
      const std::int64_t lo = std::max(-radius, -ix);
      const std::int64_t hi = std::min(radius, width - 1 - ix);
      const Sums* column = rows_.columns + (x - span_x_);
      Sums sums;
      for (int i = 0; i < 4; ++i) sums[i] = rows_.weights[0] * column[0][i];
      const std::int64_t both = std::min(-lo, hi);
      for (std::int64_t d = 1; d <= both; ++d) {
        const std::uint64_t g = rows_.weights[d];
        for (int i = 0; i < 4; ++i) sums[i] += g * (column[-d][i] + column[d][i]);
      }
      for (std::int64_t d = both + 1; d <= -lo; ++d) {
        for (int i = 0; i < 4; ++i) sums[i] += rows_.weights[d] * column[-d][i];
      }
      for (std::int64_t d = both + 1; d <= hi; ++d) {
        for (int i = 0; i < 4; ++i) sums[i] += rows_.weights[d] * column[d][i];
      }
      const Rgba8 blur = blurred(sums, weightTotal(lo, hi) * row_weights);
      surface_.setPixel(x, y, mixedPixel(surface_.pixel(x, y), blur, opacity));
    }
  }

  // Σ g(d) for d = lo .. hi, lo ≤ 0 ≤ hi.
  std::uint64_t weightTotal(std::int64_t lo, std::int64_t hi) const {
    return rows_.weight_totals[-lo] + rows_.weight_totals[hi] - rows_.weight_totals[0];
  }

  ReferenceRenderSurface& surface_;
  PixelRect rect_;
  const Kernel& kernel_;
  BlurRows& rows_;
  std::uint64_t span_x_ = 0;
  std::uint64_t span_width_ = 0;
  std::uint64_t kept_rows_ = 1;
};

// Every pixel sums its whole window from a copy of the surface.
void directBlur(ReferenceRenderSurface& surface, PixelRect rect, const Kernel& kernel, float opacity) {
  const std::uint64_t bytes = surface.width() * surface.height() * 4;
  std::memcpy(surface.scratch().data(), surface.pixels().data(), bytes);
  const std::uint8_t* copy = surface.scratch().data();
  const auto width = static_cast<std::int64_t>(surface.width());
  const auto height = static_cast<std::int64_t>(surface.height());
  const std::int64_t r = kernel.radius();
  render_steps::forEachPixel(rect, [&](std::uint64_t ux, std::uint64_t uy, float, float) {
    const auto x = static_cast<std::int64_t>(ux);
    const auto y = static_cast<std::int64_t>(uy);
    const std::int64_t x_lo = std::max(-r, -x), x_hi = std::min(r, width - 1 - x);
    const std::int64_t y_lo = std::max(-r, -y), y_hi = std::min(r, height - 1 - y);
    Sums sums{};
    for (std::int64_t dy = y_lo; dy <= y_hi; ++dy) {
      for (std::int64_t dx = x_lo; dx <= x_hi; ++dx) {
        const std::uint8_t* p = copy + ((y + dy) * width + x + dx) * 4;
        const std::uint64_t wa = kernel.at(dx) * kernel.at(dy) * p[3];
        sums[0] += wa;
        for (int i = 0; i < 3; ++i) sums[i + 1] += wa * p[i];
      }
    }
    const Rgba8 blur = blurred(sums, kernel.sum(x_lo, x_hi) * kernel.sum(y_lo, y_hi));
    surface.setPixel(ux, uy, mixedPixel(surface.pixel(ux, uy), blur, opacity));
  });
}

}  // namespace

Rgba8 referenceBlurOutput(const float (&color_sums)[3], float alpha_sum, float weight_sum) {
  if (!(weight_sum > 0) || !(alpha_sum / weight_sum > 0)) return {};
  return {unitToByte(color_sums[0] / alpha_sum), unitToByte(color_sums[1] / alpha_sum),
          unitToByte(color_sums[2] / alpha_sum), unitToByte(alpha_sum / weight_sum)};
}

void referenceBlurPixels(ReferenceRenderSurface& surface, PixelRect rect, float rho, float opacity,
                         ReferenceBlurMethod method) {
  if (rect.width == 0 || rect.height == 0) return;
  const std::int64_t radius = kernelRadius(rho, surface);
  const Kernel kernel(radius, std::fmax(rho, 0.5f), weightBits(radius, surface), surface.context().kernel);
  const std::uint64_t span = std::min(rect.width + 2 * static_cast<std::uint64_t>(radius), surface.width());
  if (method == ReferenceBlurMethod::direct || radius > kSpanCapacity || span > kSpanCapacity) {
    directBlur(surface, rect, kernel, opacity);
    return;
  }
  SeparableBlur(surface, rect, kernel, LazyTls<BlurRows>::get()).run(opacity);
}

namespace render_steps {

Status drawBlur(const Step& step) {
  ReferenceRenderSurface& surface = step.surface;
  const std::uint64_t bytes = surface.width() * surface.height() * 4;
  if (surface.scratch().empty() || surface.scratch().size() < bytes) {
    return fail(Error::ReferenceRenderUnsupportedCommand);
  }
  const float rho = std::fmax(step.command.radius, 0.0f) * step.scale;
  if (!(rho > 0)) return {};
  const auto rect = pixelRectOf(surface, step.area);
  if (!rect) return {};
  const auto key = [&] {
    return memoKey(step, kTagBlur, [&](Wyhash& h) {
      hashRect(h, step.command.rect);
      memoHashF32(h, step.command.radius);
    });
  };
  const auto margin = static_cast<std::uint64_t>(kernelRadius(rho, surface));
  return memoised(step, *rect, margin, key, [&]() -> Status {
    referenceBlurPixels(surface, *rect, rho, clampUnit(step.render.opacity), ReferenceBlurMethod::separable);
    return {};
  });
}

}  // namespace render_steps
}  // namespace teskar
