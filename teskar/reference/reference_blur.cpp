// blur: a Gaussian of what is already drawn, read from an untouched copy of
// the surface in its scratch buffer, alpha-weighted on the sRGB bytes,
// renormalised over the samples inside the surface and mixed in by the
// render opacity.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_context.hpp"
#include "teskar/reference/render_steps.hpp"

namespace teskar {
namespace {

using render_steps::Step;

constexpr std::uint8_t kTagBlur = 4;

// The kernel: weights exp(−(dx² + dy²) / (2σ²)) for dx, dy in −r .. r,
// tabulated when they fit the context's table.
class Kernel {
 public:
  Kernel(std::int64_t radius, float sigma, std::span<float> table) : radius_(radius), sigma_(sigma) {
    const std::int64_t side = 2 * radius + 1;
    if (static_cast<std::uint64_t>(side * side) > table.size()) return;
    for (std::int64_t dy = -radius; dy <= radius; ++dy) {
      for (std::int64_t dx = -radius; dx <= radius; ++dx) table[(dy + radius) * side + dx + radius] = compute(dx, dy);
    }
    table_ = table.data();
  }

  float at(std::int64_t dx, std::int64_t dy) const {
    if (table_ == nullptr) return compute(dx, dy);
    return table_[(dy + radius_) * (2 * radius_ + 1) + dx + radius_];
  }

 private:
  float compute(std::int64_t dx, std::int64_t dy) const {
    const auto fx = static_cast<float>(dx);
    const auto fy = static_cast<float>(dy);
    return std::exp(-(fx * fx + fy * fy) / (2 * sigma_ * sigma_));
  }

  std::int64_t radius_;
  float sigma_;
  const float* table_ = nullptr;
};

// max(ceil(ρ), 1), 1 when ρ is not finite; no larger than the surface, whose
// edges already bound every window.
std::int64_t kernelRadius(float rho, const ReferenceRenderSurface& surface) {
  const double limit = static_cast<double>(std::max<std::uint64_t>({surface.width(), surface.height(), 1}));
  const double r = std::ceil(double{rho});
  if (!std::isfinite(r)) return 1;
  return static_cast<std::int64_t>(std::clamp(r, 1.0, limit));
}

Rgba8 blurredPixel(const std::uint8_t* copy, const ReferenceRenderSurface& surface, const Kernel& kernel,
                   std::int64_t radius, std::int64_t x, std::int64_t y) {
  const auto width = static_cast<std::int64_t>(surface.width());
  const auto height = static_cast<std::int64_t>(surface.height());
  float weights = 0;
  float alpha = 0;
  float color[3] = {0, 0, 0};
  for (std::int64_t dy = std::max(-radius, -y); dy <= std::min(radius, height - 1 - y); ++dy) {
    const std::uint8_t* row = copy + (y + dy) * width * 4;
    for (std::int64_t dx = std::max(-radius, -x); dx <= std::min(radius, width - 1 - x); ++dx) {
      const float w = kernel.at(dx, dy);
      const std::uint8_t* p = row + (x + dx) * 4;
      const float a = static_cast<float>(p[3]) / 255.0f;
      weights += w;
      alpha += w * a;
      for (int i = 0; i < 3; ++i) color[i] += w * a * (static_cast<float>(p[i]) / 255.0f);
    }
  }
  return referenceBlurOutput(color, alpha, weights);
}

std::uint8_t mixed(std::uint8_t old, std::uint8_t blurred, float opacity) {
  const float from = old;
  return static_cast<std::uint8_t>(std::round(from + opacity * (static_cast<float>(blurred) - from)));
}

}  // namespace

Rgba8 referenceBlurOutput(const float (&color_sums)[3], float alpha_sum, float weight_sum) {
  if (!(weight_sum > 0) || !(alpha_sum / weight_sum > 0)) return {};
  return {unitToByte(color_sums[0] / alpha_sum), unitToByte(color_sums[1] / alpha_sum),
          unitToByte(color_sums[2] / alpha_sum), unitToByte(alpha_sum / weight_sum)};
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
  const std::int64_t radius = kernelRadius(rho, surface);
  const Kernel kernel(radius, std::fmax(rho, 0.5f), surface.context().kernel);
  const auto key = [&] {
    return memoKey(step, kTagBlur, [&](Wyhash& h) {
      hashRect(h, step.command.rect);
      memoHashF32(h, step.command.radius);
    });
  };
  return memoised(step, *rect, static_cast<std::uint64_t>(radius), key, [&]() -> Status {
    std::memcpy(surface.scratch().data(), surface.pixels().data(), bytes);
    const std::uint8_t* copy = surface.scratch().data();
    const float opacity = clampUnit(step.render.opacity);
    forEachPixel(*rect, [&](std::uint64_t x, std::uint64_t y, float, float) {
      const Rgba8 blurred = blurredPixel(copy, surface, kernel, radius, static_cast<std::int64_t>(x),
                                         static_cast<std::int64_t>(y));
      const Rgba8 old = surface.pixel(x, y);
      surface.setPixel(x, y, {mixed(old.r, blurred.r, opacity), mixed(old.g, blurred.g, opacity),
                              mixed(old.b, blurred.b, opacity), mixed(old.a, blurred.a, opacity)});
    });
    return {};
  });
}

}  // namespace render_steps
}  // namespace teskar
