#include "teskar/host/macos/stand_in/image_drawing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace teskar::stand_in {
namespace {

// Pixels of a bitmap w × h holding a pattern, so a shadow blended over it
// shows any difference in its weight.
std::vector<std::uint8_t> patterned(std::uint64_t w, std::uint64_t h) {
  std::vector<std::uint8_t> pixels(w * h * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(40 + (i * 37) % 180);
  return pixels;
}

// A shape of a few straight and curved edges around (cx, cy).
BezierPath blob(std::mt19937& random, double cx, double cy, double size) {
  std::uniform_real_distribution<double> unit(0, 1);
  BezierPath path;
  if (random() % 2 == 0) {
    path.appendRect(cx - size * unit(random), cy - size * unit(random), 1 + 2 * size * unit(random),
                    1 + 2 * size * unit(random));
    return path;
  }
  path.moveTo(cx - size, cy);
  path.curveTo(cx, cy - size, cx - size, cy - 2 * size * unit(random), cx + size * unit(random), cy - size);
  path.lineTo(cx + size, cy + size * unit(random));
  path.curveTo(cx - size * unit(random), cy + size, cx + size, cy + 2 * size, cx, cy + size);
  path.closePath();
  return path;
}

// A shape with its shadow on a bitmap, generated from a seed: the shape
// crosses the bitmap's edges now and then, turns, scales, and casts a
// shadow of any blur (none included, and some wider than the bitmap),
// offset, colour and backing scale; a clip along an integral rectangle
// (now and then past the bitmap's edges) or along a path.
struct ShadowScene {
  std::uint64_t w, h;
  double scale, angle, zoom;
  DeviceShadow shadow;
  std::uint32_t shape_seed, clip_seed;
  double x0, y0, cw, ch;
  bool path_clip;

  explicit ShadowScene(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0, 1);
    w = 24 + random() % 72;
    h = 24 + random() % 72;
    scale = random() % 2 == 0 ? 1 : 2;
    angle = random() % 3 == 0 ? 6.2832 * unit(random) : 0;
    zoom = 0.5 + 1.5 * unit(random);
    shadow = {{unit(random), unit(random), unit(random), 0.2 + 0.8 * unit(random)},
              -10 + 20 * unit(random),
              -10 + 20 * unit(random),
              random() % 5 == 0 ? 0 : (random() % 4 == 0 ? 40 : 12) * unit(random)};
    shape_seed = random();
    x0 = static_cast<double>(random() % (w + 8)) - 4;
    y0 = static_cast<double>(random() % (h + 8)) - 4;
    cw = static_cast<double>(1 + random() % w);
    ch = static_cast<double>(1 + random() % h);
    path_clip = random() % 4 == 0;
    clip_seed = random();
  }

  // Draws the scene over `pixels`, within the clip when `clipped`; the
  // context, its clip still set.
  std::unique_ptr<BitmapContext> draw(std::vector<std::uint8_t>& pixels, bool clipped) const {
    std::unique_ptr<BitmapContext> context = BitmapContext::create(pixels.data(), w, h, w * 4);
    BitmapContext& c = *context;
    if (clipped) {
      if (path_clip) {
        std::mt19937 again(clip_seed);
        EXPECT_TRUE(c.clipToPath(blob(again, x0 + cw / 2, y0 + ch / 2, (cw + ch) / 4)).has_value());
      } else {
        EXPECT_TRUE(c.clipToRect(x0, y0, cw, ch).has_value());
      }
    }
    c.translateCTM(static_cast<double>(w) / 2, static_cast<double>(h) / 2);
    c.concatCTM({zoom * std::cos(angle), zoom * std::sin(angle), -zoom * std::sin(angle), zoom * std::cos(angle), 0, 0});
    c.setShadow(shadow);
    std::mt19937 again(shape_seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const BezierPath path = blob(again, -4 + 8 * unit(again), -4 + 8 * unit(again), static_cast<double>(w) / 3);
    EXPECT_TRUE(fillPathWithShadow(c, path, {0.1, 0.9, 0.3, 0.5}, scale).has_value());
    return context;
  }
};

// A shadow cast within a clip draws inside it exactly the pixels the same
// shadow draws unclipped, and nothing outside it, whatever part of the
// shadow's box the clip leaves: blurring only what the clip shows changes
// no pixel.
TEST(Shadow, WithinAClipEachPixelIsTheOneDrawnUnclipped) {
  std::mt19937 random(4242);
  for (int k = 0; k < 300; ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const ShadowScene scene(random);
    const std::uint64_t w = scene.w;
    const std::uint64_t h = scene.h;
    const std::vector<std::uint8_t> background = patterned(w, h);
    std::vector<std::uint8_t> whole = background;
    std::vector<std::uint8_t> clipped = background;
    scene.draw(whole, false);
    const std::unique_ptr<BitmapContext> clip = scene.draw(clipped, true);
    std::size_t differ = 0;
    std::size_t inside = 0;
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        const std::uint8_t cover = clip->clipCoverage(x, y);
        const std::size_t at = (y * w + x) * 4;
        const auto same = [&](const std::vector<std::uint8_t>& other) {
          return std::equal(clipped.begin() + at, clipped.begin() + at + 4, other.begin() + at);
        };
        if (cover == 255) {
          ++inside;
          differ += !same(whole);
        } else if (cover == 0) {
          differ += !same(background);
        }
      }
    }
    EXPECT_EQ(differ, 0u) << inside << " pixels inside the clip";
  }
}

// Summing a run of equal values once for the pixels that read only it
// draws every pixel the tap-by-tap sums draw, clipped or not.
TEST(Shadow, RunsOfEqualValuesBlurAsTapByTapSums) {
  std::mt19937 random(4243);
  for (int k = 0; k < 300; ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    const ShadowScene scene(random);
    const bool clipped = k % 2 == 1;
    std::vector<std::uint8_t> runs = patterned(scene.w, scene.h);
    std::vector<std::uint8_t> taps = runs;
    scene.draw(runs, clipped);
    setShadowBlurSumsRuns(false);
    scene.draw(taps, clipped);
    setShadowBlurSumsRuns(true);
    EXPECT_TRUE(runs == taps);
  }
}

}  // namespace
}  // namespace teskar::stand_in
