/*
 * Checks the pixel rules on hand-worked values, from single channels up to whole-image sampling.
 * Most cases call the free functions directly. Blending goes through a one-pixel
 * ReferenceRenderSurface, because the choice between plain and linear-light mixing shows there.
 * Many expected values rest on one number: linear 0.5 encodes to about 0.7354 in sRGB, or byte
 * 188, while mixing the bytes directly gives 128. The last test covers the buffer sizes the
 * surface accepts.
 */
#include "teskar/reference/pixel_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "teskar/reference/render_surface.hpp"
#include "teskar/reference/transfer_tables.hpp"

namespace teskar {
namespace {

// Fed in as a channel, a rectangle edge, a corner radius and an image fraction, to pin the defined
// result NaN has in each.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The last row sits close to a rounding boundary: 0.498 × 255 = 126.99 gives 127 and 0.502 × 255 =
// 128.01 gives 128. The middle row clamps 1.7 and -0.2 and turns NaN into 255.
TEST(PixelRules, ColorToBytes) {
  const struct {
    Color color;
    Rgba8 bytes;
  } cases[] = {
      {{0.5f, 0, 1, 1}, {128, 0, 255, 255}},  // 127.5 rounds up
      {{1.7f, -0.2f, kNan, 0.2f}, {255, 0, 255, 51}},
      {{0.498f, 0.502f, 1.0f / 255, 0}, {127, 128, 1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(colorToRgba8(c.color), c.bytes);
}

// Coverage and opacity are separate inputs because they are not interchangeable: a partly covered
// pixel mixes in linear light only while opacity and colour alpha are both 1 and `plain` is false.
struct BlendCase {
  const char* name;
  Rgba8 destination;
  Color color;
  float coverage;
  float opacity;
  bool plain;
  Rgba8 expected;
};

// White at half coverage on black shows the switch. Linear light gives 0.7354 × 255 = 187.5, so
// 188; opacity or alpha 0.99 falls back to the bytes, 0.5 × 0.99 × 255 = 126.2, so 126; the plain
// flag gives 127.5, so 128.
TEST(PixelRules, BlendingOnePixel) {
  const BlendCase cases[] = {
      {"opaque red fully covered", {10, 20, 30, 40}, {1, 0, 0, 1}, 1, 1, false, {255, 0, 0, 255}},
      {"half red onto nothing", {0, 0, 0, 0}, {1, 0, 0, 1}, 0.5f, 1, false, {255, 0, 0, 128}},
      {"white edge on black in linear light", {0, 0, 0, 255}, {1, 1, 1, 1}, 0.5f, 1, false, {188, 188, 188, 255}},
      {"the same with opacity 0.99", {0, 0, 0, 255}, {1, 1, 1, 1}, 0.5f, 0.99f, false, {126, 126, 126, 255}},
      {"the same with colour alpha 0.99", {0, 0, 0, 255}, {1, 1, 1, 0.99f}, 0.5f, 1, false, {126, 126, 126, 255}},
      {"the same marked plain", {0, 0, 0, 255}, {1, 1, 1, 1}, 0.5f, 1, true, {128, 128, 128, 255}},
      {"no coverage leaves the pixel", {1, 2, 3, 4}, {1, 1, 1, 1}, 0, 1, false, {1, 2, 3, 4}},
      {"nothing onto nothing stays empty", {0, 0, 0, 0}, {1, 1, 1, 0}, 1, 1, false, {0, 0, 0, 0}},
  };
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One array serves as both the pixels and the scratch, which is enough here because no blur
    // runs. Four bytes are exactly one pixel.
    std::uint8_t pixels[4] = {c.destination.r, c.destination.g, c.destination.b, c.destination.a};
    auto surface = ReferenceRenderSurface::make(1, 1, pixels, pixels, {});
    ASSERT_TRUE(surface.has_value());
    surface->blendPixelCoverage(0, 0, c.color, c.coverage, c.opacity, c.plain);
    EXPECT_EQ(surface->pixel(0, 0), c.expected);
  }
  // Source-over on the bytes, without the surface.
  EXPECT_EQ(blendRgba8({0, 0, 255, 255}, {1, 0, 0, 1}, 0.25f), (Rgba8{64, 0, 191, 255}));
}

// The forward table is indexed by byte and the inverse by linear value × 4095. Both ends must be
// exact, so that black and white survive a round trip.
TEST(PixelRules, TransferTables) {
  const TransferTables& tables = ensureTransferTables();
  // The same address twice: callers share one set of tables rather than each getting a copy.
  EXPECT_EQ(&tables, &ensureTransferTables());
  EXPECT_EQ(tables.srgb_to_linear[0], 0);
  EXPECT_EQ(tables.srgb_to_linear[255], 1);
  // Byte 10 lies on the straight part of the sRGB curve, where the value is just divided by 12.92;
  // byte 128 below lies on the power part.
  EXPECT_FLOAT_EQ(tables.srgb_to_linear[10], 10.0f / 255 / 12.92f);
  EXPECT_NEAR(tables.srgb_to_linear[128], 0.2158605f, 1e-6);
  // Entry 2048 stands for 2048 / 4095 = 0.50012, slightly above one half, hence 0.7355 and not
  // 0.7354.
  EXPECT_NEAR(tables.linear_to_srgb[2048], 0.7355f, 1e-4);
  EXPECT_FLOAT_EQ(tables.linear_to_srgb[4095], 1);
}

TEST(PixelRules, GradientSampling) {
  const GradientStop black_white[] = {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
  const AffineTransform identity;
  // The line is horizontal, so y = 3 has no effect and t = 5 / 10. The colours mix to 0.5 in
  // linear light and encode to 0.7354, while alpha is not put through the curve.
  const Color half = referenceSampleGradient({0, 0}, {10, 0}, black_white, identity, 5, 3);
  EXPECT_NEAR(half.r, 0.7354f, 1e-4);
  EXPECT_NEAR(half.b, 0.7354f, 1e-4);
  EXPECT_FLOAT_EQ(half.a, 1);
  // Beyond the ends: the end colours as stored.
  EXPECT_EQ(referenceSampleGradient({0, 0}, {10, 0}, black_white, identity, -4, 0), black_white[0].color);
  EXPECT_EQ(referenceSampleGradient({0, 0}, {10, 0}, black_white, identity, 14, 0), black_white[1].color);
  // The transform maps the gradient line: scaled by 2 it ends at x = 20.
  EXPECT_NEAR(referenceSampleGradient({0, 0}, {10, 0}, black_white, {2, 0, 0, 2, 0, 0}, 10, 0).g, 0.7354f, 1e-4);

  // Equal offsets: a hard edge.
  const GradientStop hard[] = {{0, {1, 0, 0, 1}}, {0.5f, {1, 0, 0, 1}}, {0.5f, {0, 0, 1, 0.5f}}, {1, {0, 0, 1, 0.5f}}};
  // t is 0.499 and then 0.501, either side of the doubled stop at 0.5, so neither sample may pick
  // up colour or alpha from the other side.
  const Color before = referenceSampleGradient({0, 0}, {10, 0}, hard, identity, 4.99f, 0);
  const Color after = referenceSampleGradient({0, 0}, {10, 0}, hard, identity, 5.01f, 0);
  // Red passes through the transfer tables and back, so it gets a tolerance; the zero channel and
  // the alpha must be exact.
  EXPECT_NEAR(before.r, 1, 1e-6);
  EXPECT_EQ(before.b, 0);
  EXPECT_EQ(before.a, 1);
  EXPECT_EQ(after.r, 0);
  EXPECT_NEAR(after.b, 1, 1e-6);
  EXPECT_EQ(after.a, 0.5f);
  // A degenerate line: t = 0 everywhere, so the first stop.
  EXPECT_EQ(referenceSampleGradient({3, 3}, {3, 3}, black_white, identity, 9, 9), black_white[0].color);
  // No stops, one stop; a solid paint.
  EXPECT_EQ(referenceSampleGradient({0, 0}, {10, 0}, {}, identity, 5, 0), (Color{}));
  EXPECT_EQ(referenceSampleGradient({0, 0}, {10, 0}, std::span(hard, 1), identity, 9, 0), hard[0].color);
  Paint solid;
  solid.color = {0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(referenceSampleFill(solid, identity, 1, 1), solid.color);
  Paint gradient;
  gradient.kind = PaintKind::linear_gradient;
  // The paint also carries a solid colour with green 0.2, so a result of 0.7354 proves that the
  // kind selects the gradient.
  gradient.color = solid.color;
  gradient.gradient = {{0, 0}, {0, 10}, black_white};
  EXPECT_NEAR(referenceSampleFill(gradient, identity, 3, 5).g, 0.7354f, 1e-4);
}

// Edges round outwards after negative sizes are flipped: x = 12 with width -4.5 spans 7.5 to 12,
// so pixels 7 to 11, a width of 5. The row at 95.5 would reach 105.5 and is cut at 100.
TEST(PixelRules, PixelRects) {
  const struct {
    Rect rect;
    std::optional<PixelRect> expected;
  } cases[] = {
      {{0.2f, 0.2f, 0.5f, 0.5f}, PixelRect{0, 0, 1, 1}},
      {{-20, 5, 10, 10}, std::nullopt},
      {{12, 8, -4.5f, -2}, PixelRect{7, 6, 5, 2}},
      {{95.5f, 95.5f, 10, 10}, PixelRect{95, 95, 5, 5}},
      {{1, 1, 0, 5}, std::nullopt},
      {{1e30f, 1, 5, 5}, std::nullopt},
      {{kNan, 1, 5, 5}, std::nullopt},  // both x edges count as 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(referencePixelRect(c.rect, 100, 100), c.expected) << c.rect.x << "," << c.rect.y;
  }
  EXPECT_EQ(referencePixelRect({0, 0, 5, 5}, 0, 10), std::nullopt);
}

// With all radii 5 the box is a circle around (5, 5). The point (0.5, 0.5) is 6.36 from the
// centre, so it is outside.
TEST(PixelRules, RoundedRects) {
  const Rect box{0, 0, 10, 10};
  const CornerRadii five{5, 5, 5, 5};
  EXPECT_FALSE(referencePointInRoundedRect(box, five, 0.5f, 0.5f));
  EXPECT_TRUE(referencePointInRoundedRect(box, five, 5, 5));
  EXPECT_TRUE(referencePointInRoundedRect(box, {}, 0.5f, 0.5f));
  EXPECT_FALSE(referencePointInRoundedRect(box, {}, 10, 5));  // right edge is outside
  // A NaN radius acts as a square corner: the point just left of the box is out and the corner
  // itself is in.
  EXPECT_FALSE(referencePointInRoundedRect(box, {kNan, 0, 0, 0}, -0.1f, 0));
  EXPECT_TRUE(referencePointInRoundedRect(box, {kNan, 0, 0, 0}, 0, 0));
  // Only the bottom-right corner rounded.
  EXPECT_TRUE(referencePointInRoundedRect(box, {0, 0, 4, 0}, 0.2f, 9.8f));
  // The arc's centre is (6, 6), and the point is 5.37 away from it, beyond the radius of 4.
  EXPECT_FALSE(referencePointInRoundedRect(box, {0, 0, 4, 0}, 9.8f, 9.8f));

  // Coverage: a ramp one pixel wide across the edge.
  EXPECT_EQ(referenceRoundedRectCoverage(box, {}, 5, 5), 1);
  EXPECT_FLOAT_EQ(referenceRoundedRectCoverage(box, {}, 9.5f, 5), 1);  // half a pixel in
  EXPECT_FLOAT_EQ(referenceRoundedRectCoverage(box, {}, 10, 5), 0.5f);
  EXPECT_EQ(referenceRoundedRectCoverage(box, {}, 10.5f, 5), 0);
  EXPECT_EQ(referenceRoundedRectCoverage(box, five, 0.5f, 0.5f), 0);
  // This point lies on the arc itself, along the diagonal, so it gets one half just like a point
  // on a straight edge.
  EXPECT_NEAR(referenceRoundedRectCoverage(box, five, 5 - 5 / std::sqrt(2.0f), 5 - 5 / std::sqrt(2.0f)), 0.5f, 1e-5);
  // A rectangle without width covers nothing, although the point is on its edge, where the ramp
  // alone would give one half.
  EXPECT_EQ(referenceRoundedRectCoverage({0, 0, 0, 10}, {}, 0, 5), 0);
}

// Fractions scale by the source size: (0.1, 0.9) lands at (0.2, 1.8), the blue pixel in column 0,
// row 1. In the first smooth case u = 0.5 lands at x = 1, midway between the pixel centres 0.5 and
// 1.5, so alpha is 127.5 and rounds to 128.
TEST(PixelRules, ImageSampling) {
  // 2 × 2: opaque red, transparent white, opaque blue, transparent.
  const std::uint8_t bytes[] = {255, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 255, 9, 9, 9, 0};
  // The image only views `bytes`, so the array has to outlive it.
  const ReferenceImage image{7, 2, 2, bytes};
  const Rect all{0, 0, 2, 2};
  EXPECT_EQ(referenceImagePixel(image, 1, 1), (Rgba8{9, 9, 9, 0}));
  EXPECT_EQ(referenceSampleImage(image, all, false, 0.1f, 0.9f), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(referenceSampleImage(image, all, false, 1.0f, 1.0f), (Rgba8{9, 9, 9, 0}));  // clamped into the image
  // NaN counts as 1 and so selects the last column, the transparent white pixel.
  EXPECT_EQ(referenceSampleImage(image, all, false, kNan, 0), (Rgba8{255, 255, 255, 0}));
  // Smooth between red and transparent white: the transparent neighbour
  // contributes no colour.
  EXPECT_EQ(referenceSampleImage(image, {0, 0, 2, 1}, true, 0.5f, 0.25f), (Rgba8{255, 0, 0, 128}));
  // Half-way between opaque red and opaque blue, in linear light.
  EXPECT_EQ(referenceSampleImage(image, {0, 0, 1, 2}, true, 0.25f, 0.5f), (Rgba8{188, 0, 188, 255}));
  // A fully transparent neighbourhood gives nothing, not its stored colour.
  const std::uint8_t clear[] = {200, 100, 50, 0};
  EXPECT_EQ(referenceSampleImage({1, 1, 1, clear}, {0, 0, 1, 1}, true, 0.5f, 0.5f), (Rgba8{0, 0, 0, 0}));
}

// A 6 × 4 surface needs 96 bytes, so 95 is one too few. Scratch may be absent, but if given it
// must be full size.
TEST(ReferenceRenderSurface, RefusesShortBuffers) {
  std::vector<std::uint8_t> pixels(6 * 4 * 4);
  std::vector<std::uint8_t> scratch(6 * 4 * 4);
  EXPECT_TRUE(ReferenceRenderSurface::make(6, 4, pixels, scratch, {}).has_value());
  EXPECT_EQ(ReferenceRenderSurface::make(6, 4, std::span(pixels).first(95), scratch, {}).error(),
            Error::ReferenceRenderSurfaceTooSmall);
  EXPECT_EQ(ReferenceRenderSurface::make(6, 4, pixels, std::span(scratch).first(95), {}).error(),
            Error::ReferenceRenderSurfaceTooSmall);
  // No scratch at all is a surface whose blurs fail.
  EXPECT_TRUE(ReferenceRenderSurface::make(6, 4, pixels, {}, {}).has_value());
  // 2^62 × 4 is 2^64, which wraps to 0 in 64 bits; a size check on the wrapped product would
  // accept these buffers.
  EXPECT_EQ(ReferenceRenderSurface::make(1ull << 62, 4, pixels, scratch, {}).error(),
            Error::ReferenceRenderSurfaceTooSmall);
}

}  // namespace
}  // namespace teskar
