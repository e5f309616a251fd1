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
#include "teskar/base/page_buffer.hpp"
#include "teskar/base/parallel_for.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_context.hpp"
#include "teskar/reference/render_steps.hpp"

namespace teskar {
namespace {

using render_steps::Step;

// The sums' inner loops are integer arithmetic, exact on every instruction
// set; where the compiler can, each gets a copy for wider vector units,
// chosen when the program loads. Sanitizer builds keep the one portable
// copy: the choosing runs before the sanitizer's run time is set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define TESKAR_BLUR_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define TESKAR_BLUR_LOOP
#endif

constexpr std::uint8_t kTagBlur = 4;
// The widest span of columns (and the largest kernel radius) the separable
// method keeps sums for.
constexpr std::int64_t kSpanCapacity = 16384;
constexpr int kMostWeightBits = 16;
// Output rows are blurred in bands of this many; a blur of less work (output
// rows × (span + rect width) × taps) than kParallelWork stays on one thread.
constexpr std::uint64_t kBandRows = 8;
// Both passes run over chunks of this many pixels, whose sums stay in the
// first-level cache while every tap is added.
constexpr std::uint64_t kChunkPixels = 256;
constexpr std::uint64_t kParallelWork = std::uint64_t{1} << 20;

// Sums of one column or one pixel: alpha × red, green, blue, then alpha
// (the order of the pixel's bytes).
using Sums = std::array<std::uint64_t, 4>;

// The room the calling thread keeps for the sums between calls. Most blurs
// fit, the whole pool's slots included; reusing it spares each call the
// page faults and the unmapping (which interrupts every CPU the process has
// run on). Pages become resident only as a blur first writes them, so a
// thread keeps at most this much.
constexpr std::uint64_t kKeptLanes = (std::uint64_t{1} << 20) / sizeof(std::uint64_t);
struct KeptLanes {
  KeptLanes() {}  // left as the zeroed pages came: every lane is written before it is read
  std::uint64_t lanes[kKeptLanes];
};

// The separable method's storage for one call: the weights g(0) .. g(r) and
// their running totals, then for each thread slot the column sums of one
// output row (four per pixel, in the order of Sums, with room for r zero
// columns on each side where the span meets the surface's edge) and the
// window sums of that row. It lies in the calling thread's kept room when
// it fits, else on fresh pages that go back when the call returns, so a
// large blur keeps no more than the kept room. Slots no thread takes are
// never touched.
class BlurScratch {
 public:
  Status allocate(std::uint64_t radius, std::uint64_t span_width, std::uint64_t rect_width, unsigned slots) {
    weight_count_ = radius + 1;
    column_lanes_ = (span_width + 2 * radius) * 4;
    slot_lanes_ = roundUp(column_lanes_ + rect_width * 4, kLineLanes);
    const std::uint64_t weight_lanes = roundUp(weight_count_, 2) / 2 + weight_count_;
    slots_offset_ = roundUp(weight_lanes, kLineLanes);
    const std::uint64_t lanes = slots_offset_ + slot_lanes_ * slots;
    if (lanes <= kKeptLanes) {
      lanes_ = TRY(LazyTls<KeptLanes>::tryGet())->lanes;
      return {};
    }
    TRY(pages_.allocate(lanes * sizeof(std::uint64_t)));
    lanes_ = reinterpret_cast<std::uint64_t*>(pages_.bytes().data());
    return {};
  }

  std::uint32_t* weights() const { return reinterpret_cast<std::uint32_t*>(lanes()); }
  std::uint64_t* weightTotals() const { return lanes() + roundUp(weight_count_, 2) / 2; }
  std::uint64_t* columns(unsigned slot) const { return lanes() + slots_offset_ + slot * slot_lanes_; }
  std::uint64_t* sums(unsigned slot) const { return columns(slot) + column_lanes_; }

 private:
  // Slots start on their own cache lines (of eight lanes).
  static constexpr std::uint64_t kLineLanes = 8;
  static std::uint64_t roundUp(std::uint64_t n, std::uint64_t step) { return (n + step - 1) / step * step; }
  std::uint64_t* lanes() const { return lanes_; }

  PageBuffer pages_;
  std::uint64_t* lanes_ = nullptr;
  std::uint64_t weight_count_ = 0;
  std::uint64_t column_lanes_ = 0;
  std::uint64_t slot_lanes_ = 0;
  std::uint64_t slots_offset_ = 0;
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
  const float colors[3] = {f(sums[0]), f(sums[1]), f(sums[2])};
  return referenceBlurOutput(colors, f(255 * sums[3]), f(255 * 255 * weight_sum));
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

// The column sums of one source row at weight g: g × (a·r, a·g, a·b, a) of
// each pixel. Every product of a weight (at most 2^16) and a sample (at
// most 2 × 255 × 255) is exact in 64 bits.
TESKAR_BLUR_LOOP void setRow(std::uint64_t* columns, const std::uint8_t* row, std::uint64_t count, std::uint32_t g) {
  for (std::uint64_t i = 0; i < count * 4; i += 4) {
    const std::uint32_t a = row[i + 3];
    columns[i + 0] = std::uint64_t{g} * (a * row[i + 0]);
    columns[i + 1] = std::uint64_t{g} * (a * row[i + 1]);
    columns[i + 2] = std::uint64_t{g} * (a * row[i + 2]);
    columns[i + 3] = std::uint64_t{g} * a;
  }
}

TESKAR_BLUR_LOOP void addRow(std::uint64_t* columns, const std::uint8_t* row, std::uint64_t count, std::uint32_t g) {
  for (std::uint64_t i = 0; i < count * 4; i += 4) {
    const std::uint32_t a = row[i + 3];
    columns[i + 0] += std::uint64_t{g} * (a * row[i + 0]);
    columns[i + 1] += std::uint64_t{g} * (a * row[i + 1]);
    columns[i + 2] += std::uint64_t{g} * (a * row[i + 2]);
    columns[i + 3] += std::uint64_t{g} * a;
  }
}

// Two rows of one weight: the samples of each pixel pair are added before
// they are weighted.
TESKAR_BLUR_LOOP void addRowPair(std::uint64_t* columns, const std::uint8_t* above, const std::uint8_t* below, std::uint64_t count,
                std::uint32_t g) {
  for (std::uint64_t i = 0; i < count * 4; i += 4) {
    const std::uint32_t a0 = above[i + 3];
    const std::uint32_t a1 = below[i + 3];
    columns[i + 0] += std::uint64_t{g} * (a0 * above[i + 0] + a1 * below[i + 0]);
    columns[i + 1] += std::uint64_t{g} * (a0 * above[i + 1] + a1 * below[i + 1]);
    columns[i + 2] += std::uint64_t{g} * (a0 * above[i + 2] + a1 * below[i + 2]);
    columns[i + 3] += std::uint64_t{g} * (a0 + a1);
  }
}

// Adds g × (left + right) lane by lane: the columns d to each side of the
// output pixels.
TESKAR_BLUR_LOOP void addColumnPairs(std::uint64_t* sums, const std::uint64_t* left, const std::uint64_t* right,
                                     std::uint64_t lanes, std::uint32_t g) {
  for (std::uint64_t k = 0; k < lanes; ++k) sums[k] += std::uint64_t{g} * (left[k] + right[k]);
}

// The two passes over an untouched copy of the source: the rows the
// windows reach (the rect widened by the radius, within the surface) are
// copied into the scratch first, so every output row reads the source as it
// was. Down the columns each output row sums its 2r + 1 source rows; along
// the row each pixel sums its 2r + 1 columns.
class SeparableBlur {
 public:
  SeparableBlur(ReferenceRenderSurface& surface, PixelRect rect, const Kernel& kernel)
      : surface_(surface), rect_(rect), kernel_(kernel) {
    const auto r = static_cast<std::uint64_t>(kernel.radius());
    span_x_ = rect.x > r ? rect.x - r : 0;
    span_width_ = std::min(rect.x + rect.width + r, surface.width()) - span_x_;
    source_y_ = rect.y > r ? rect.y - r : 0;
    source_height_ = std::min(rect.y + rect.height + r, surface.height()) - source_y_;
  }

  // Output rows depend only on the copied source, so bands of rows may run
  // on several threads; a large blur is spread over the cores. False, with
  // nothing changed, when the storage for the sums cannot be had.
  bool run(float opacity) {
    const std::uint64_t bands = (rect_.height + kBandRows - 1) / kBandRows;
    const auto taps = static_cast<std::uint64_t>(2 * kernel_.radius() + 1);
    const std::uint64_t work = rect_.height * (span_width_ + rect_.width) * taps;
    const bool parallel = work >= kParallelWork && bands > 1;
    const unsigned slots = parallel ? parallelThreadCount() : 1;
    if (!scratch_.allocate(static_cast<std::uint64_t>(kernel_.radius()), span_width_, rect_.width, slots)) {
      return false;
    }
    std::uint32_t* weights = scratch_.weights();
    std::uint64_t* totals = scratch_.weightTotals();
    for (std::int64_t d = 0; d <= kernel_.radius(); ++d) {
      weights[d] = static_cast<std::uint32_t>(kernel_.at(d));
      totals[d] = weights[d] + (d > 0 ? totals[d - 1] : 0);
    }
    weights_ = weights;
    weight_totals_ = totals;
    copySource();
    const auto blurBand = [&](std::uint64_t band, unsigned slot) { blurRows(band, slot, opacity); };
    if (parallel) {
      parallelFor(bands, blurBand);
    } else {
      for (std::uint64_t band = 0; band < bands; ++band) blurBand(band, 0);
    }
    return true;
  }

 private:
  std::uint64_t rowBytes() const { return span_width_ * 4; }
  std::uint8_t* pixelRow(std::uint64_t y) const {
    return surface_.pixels().data() + (y * surface_.width() + span_x_) * 4;
  }
  // Source row y as it was before the blur.
  const std::uint8_t* sourceRow(std::uint64_t y) const {
    return surface_.scratch().data() + (y - source_y_) * rowBytes();
  }

  // One slot's sums: the column sums of the span, r zero columns before
  // and after it, and the window sums of the output row.
  struct Rows {
    std::uint64_t* columns;
    std::uint64_t* sums;
  };

  // Column sums of the span itself.
  std::uint64_t* columns(const Rows& rows) const { return rows.columns + kernel_.radius() * 4; }

  void clearMargins(const Rows& rows) const {
    const auto margin = static_cast<std::uint64_t>(kernel_.radius()) * 4;
    std::fill_n(rows.columns, margin, 0);
    std::fill_n(columns(rows) + span_width_ * 4, margin, 0);
  }

  // One band of output rows, with the sums of the thread's slot.
  void blurRows(std::uint64_t band, unsigned slot, float opacity) const {
    const Rows rows{scratch_.columns(slot), scratch_.sums(slot)};
    clearMargins(rows);
    const std::uint64_t first = rect_.y + band * kBandRows;
    const std::uint64_t end = std::min(first + kBandRows, rect_.y + rect_.height);
    for (std::uint64_t y = first; y < end; ++y) {
      const std::uint64_t row_weights = sumColumns(rows, y);
      blurRow(rows, y, row_weights, opacity);
    }
  }

  void copySource() {
    for (std::uint64_t y = source_y_; y < source_y_ + source_height_; ++y) {
      std::memcpy(surface_.scratch().data() + (y - source_y_) * rowBytes(), pixelRow(y), rowBytes());
    }
  }

  // Fills the column sums for output row y; answers Σ g(dy) over its rows.
  // Rows at the same distance above and below share a weight and are added
  // together first.
  std::uint64_t sumColumns(const Rows& rows, std::uint64_t y) const {
    const auto iy = static_cast<std::int64_t>(y);
    const std::int64_t lo = std::max(-kernel_.radius(), -iy);
    const std::int64_t hi = std::min(kernel_.radius(), static_cast<std::int64_t>(surface_.height()) - 1 - iy);
    for (std::uint64_t first = 0; first < span_width_; first += kChunkPixels) {
      const std::uint64_t count = std::min(kChunkPixels, span_width_ - first);
      std::uint64_t* columns = this->columns(rows) + first * 4;
      const auto row = [&](std::int64_t dy) { return sourceRow(static_cast<std::uint64_t>(iy + dy)) + first * 4; };
      setRow(columns, row(0), count, weights_[0]);
      for (std::int64_t d = 1; d <= std::max(-lo, hi); ++d) {
        if (d <= -lo && d <= hi) {
          addRowPair(columns, row(-d), row(d), count, weights_[d]);
        } else {
          addRow(columns, row(d <= hi ? d : -d), count, weights_[d]);
        }
      }
    }
    return weightTotal(lo, hi);
  }

  // Sums each output pixel's 2r + 1 columns, then writes the row. Columns
  // beyond the surface's edges are zero and add nothing; the weight total
  // counts only those inside.
  void blurRow(const Rows& rows, std::uint64_t y, std::uint64_t row_weights, float opacity) const {
    for (std::uint64_t first = 0; first < rect_.width; first += kChunkPixels) {
      const std::uint64_t lanes = std::min(kChunkPixels, rect_.width - first) * 4;
      const std::uint64_t* centre = columns(rows) + (rect_.x - span_x_ + first) * 4;
      std::uint64_t* sums = rows.sums + first * 4;
      const std::uint32_t g0 = weights_[0];
      for (std::uint64_t k = 0; k < lanes; ++k) sums[k] = std::uint64_t{g0} * centre[k];
      for (std::int64_t d = 1; d <= kernel_.radius(); ++d) {
        const std::uint32_t g = weights_[d];
        const std::uint64_t* left = centre - 4 * d;
        const std::uint64_t* right = centre + 4 * d;
        addColumnPairs(sums, left, right, lanes, g);
      }
    }
    writeRow(rows, y, row_weights, opacity);
  }

  void writeRow(const Rows& rows, std::uint64_t y, std::uint64_t row_weights, float opacity) const {
    const auto radius = kernel_.radius();
    const auto width = static_cast<std::int64_t>(surface_.width());
    const std::uint8_t* source = sourceRow(y) + (rect_.x - span_x_) * 4;
    std::uint8_t* out = pixelRow(y) + (rect_.x - span_x_) * 4;
    const std::uint64_t* sums = rows.sums;
    for (std::uint64_t x = rect_.x; x < rect_.x + rect_.width; ++x, source += 4, out += 4, sums += 4) {
      const auto ix = static_cast<std::int64_t>(x);
      const std::int64_t lo = std::max(-radius, -ix);
      const std::int64_t hi = std::min(radius, width - 1 - ix);
      const Rgba8 blur = blurred({sums[0], sums[1], sums[2], sums[3]}, weightTotal(lo, hi) * row_weights);
      const Rgba8 pixel = mixedPixel({source[0], source[1], source[2], source[3]}, blur, opacity);
      out[0] = pixel.r;
      out[1] = pixel.g;
      out[2] = pixel.b;
      out[3] = pixel.a;
    }
  }

  // Σ g(d) for d = lo .. hi, lo ≤ 0 ≤ hi.
  std::uint64_t weightTotal(std::int64_t lo, std::int64_t hi) const {
    return weight_totals_[-lo] + weight_totals_[hi] - weight_totals_[0];
  }

  ReferenceRenderSurface& surface_;
  PixelRect rect_;
  const Kernel& kernel_;
  BlurScratch scratch_;
  const std::uint32_t* weights_ = nullptr;
  const std::uint64_t* weight_totals_ = nullptr;
  std::uint64_t span_x_ = 0;
  std::uint64_t span_width_ = 0;
  std::uint64_t source_y_ = 0;
  std::uint64_t source_height_ = 0;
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
        sums[3] += wa;
        for (int i = 0; i < 3; ++i) sums[i] += wa * p[i];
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

bool referenceBlurPixels(ReferenceRenderSurface& surface, PixelRect rect, float rho, float opacity,
                         ReferenceBlurMethod method) {
  if (rect.width == 0 || rect.height == 0) return true;
  const std::int64_t radius = kernelRadius(rho, surface);
  const Kernel kernel(radius, std::fmax(rho, 0.5f), weightBits(radius, surface), surface.context().kernel);
  const std::uint64_t span = std::min(rect.width + 2 * static_cast<std::uint64_t>(radius), surface.width());
  if (method == ReferenceBlurMethod::direct || radius > kSpanCapacity || span > kSpanCapacity) {
    directBlur(surface, rect, kernel, opacity);
    return true;
  }
  return SeparableBlur(surface, rect, kernel).run(opacity);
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
    const float opacity = clampUnit(step.render.opacity);
    // Without room for the sums, the definition needs none.
    if (!referenceBlurPixels(surface, *rect, rho, opacity, ReferenceBlurMethod::separable)) {
      referenceBlurPixels(surface, *rect, rho, opacity, ReferenceBlurMethod::direct);
    }
    return {};
  });
}

}  // namespace render_steps
}  // namespace teskar
