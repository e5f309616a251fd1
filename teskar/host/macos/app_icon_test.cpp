/*
 * Checks the icon pipeline from its parts up to the hand-over to the host: mask, resampling, byte
 * conversion, then whole icons from PNG files and from vector scenes. Small images are built in
 * memory and read back pixel by pixel. Most expectations are exact, because the chosen points lie
 * on whole-pixel edges or in flat colour; only the arcs and one converted channel get a tolerance
 * or a range. The last test swaps the host function for one that counts its calls.
 */
#include "teskar/host/macos/app_icon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "teskar/image/png_fixture.hpp"

namespace teskar::app_icon {
namespace {

using png_fixture::Bytes;

// Copies 16 bytes, the four floats of one pixel, into every pixel. The value is taken as
// premultiplied linear light, with no conversion.
LinearImage filled(std::uint32_t width, std::uint32_t height, std::array<float, 4> value) {
  LinearImage image = transparentImage(width, height).value();
  for (std::uint64_t i = 0; i < image.pixelCount(); ++i) std::memcpy(image.pixels.get() + i * 4, value.data(), 16);
  return image;
}

// Returns a copy as an array, so that one exact comparison covers all four channels.
std::array<float, 4> pixel(const LinearImage& image, std::uint32_t x, std::uint32_t y) {
  const float* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

Bytes rgbaAt(const Rgba8Image& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixels.get() + (std::size_t{y} * image.width + x) * 4;
  return Bytes(p, p + 4);
}

TEST(IconMaskTest, RoundedSquareCoverageAtSide1024) {
  const Result<Coverage> mask = macosMaskCoverage(1024);
  ASSERT_TRUE(mask.has_value());
  struct Probe {
    std::uint32_t x, y;
    float coverage;
  };
  // The body covers pixels 100 to 923 on both axes, so 99 and 924 are the first ones outside. Its
  // straight edges fall on pixel boundaries, which makes 0 and 1 exact. Pixel (100, 100) is within
  // the body's square but beyond the rounded corner.
  const Probe exact[] = {{50, 50, 0},    {512, 50, 0},   {99, 512, 0},  {950, 950, 0}, {100, 100, 0},
                         {924, 512, 0},  {512, 512, 1},  {100, 512, 1}, {101, 512, 1}, {923, 512, 1},
                         {512, 923, 1},  {512, 100, 1},  {512, 99, 0},  {512, 924, 0}};
  for (const Probe& p : exact) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(mask->at(p.x, p.y), p.coverage);
  }
  // On the corner arcs, centred at (285.4, 285.4) and the mirrored points.
  const float offset = 185.4f / std::sqrt(2.0f);
  // The arc's 45-degree point lies 185.4 / √2, about 131.1, from the centre on each axis. That
  // gives 154.3 and 869.7, so pixels 154 and 869 are crossed by the arc and only partly covered.
  const std::uint32_t near = static_cast<std::uint32_t>(285.4f - offset);
  const std::uint32_t far = static_cast<std::uint32_t>(738.6f + offset);
  for (auto [x, y] : {std::pair{near, near}, {far, near}, {near, far}, {far, far}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_GT(mask->at(x, y), 0.0f);
    EXPECT_LT(mask->at(x, y), 1.0f);
  }
}

TEST(IconMaskTest, ApplyMaskScalesPixelsWhileCoverageLasts) {
  LinearImage image = filled(3, 3, {0.2f, 0.4f, 0.6f, 0.8f});
  // One coverage value against nine pixels: only the first pixel may change, and the rest must be
  // neither scaled nor cleared.
  Coverage coverage{1, tryAllocate<float>(1)};
  coverage.values[0] = 0.5f;
  applyMask(image, coverage);
  EXPECT_EQ(pixel(image, 0, 0), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(pixel(image, 1, 0), (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.8f}));
  EXPECT_EQ(pixel(image, 2, 2), (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.8f}));
}

TEST(IconResampleTest, AreaWeightsKeepValuesAverageAndRepeat) {
  const std::array<float, 4> value{0.25f, 0.5f, 0.125f, 0.75f};
  const LinearImage uniform = filled(7, 5, value);
  // The sizes shrink, keep and enlarge, and the last one widens while it flattens. A weighted mean
  // of equal values is that value, and rounding in the double sums must vanish in the cast to
  // float.
  for (auto [w, h] : {std::pair{1u, 1u}, {3u, 2u}, {7u, 5u}, {13u, 11u}, {1024u, 3u}}) {
    const LinearImage out = boxResample(uniform, w, h).value();
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) ASSERT_EQ(pixel(out, x, y), value) << w << "x" << h << " at " << x << "," << y;
    }
  }
  LinearImage pair = filled(2, 1, {0.2f, 0.4f, 0.6f, 0.8f});
  std::memcpy(pair.at(1, 0), std::array<float, 4>{0.4f, 0.0f, 1.0f, 0.2f}.data(), 16);
  const LinearImage mean = boxResample(pair, 1, 1).value();
  // The plain mean of each premultiplied channel, (0.3, 0.2, 0.8, 0.5), with no division by alpha.
  const std::array<float, 4> expected{float((0.2 + 0.4) / 2), float(0.4 / 2), float((0.6 + 1.0) / 2),
                                      float((0.8 + 0.2) / 2)};
  EXPECT_EQ(pixel(mean, 0, 0), expected);
  // Each result pixel covers a quarter of the single source pixel; dividing by that weight gives
  // the value back unchanged.
  const LinearImage repeated = boxResample(filled(1, 1, value), 2, 2).value();
  for (auto [x, y] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}}) EXPECT_EQ(pixel(repeated, x, y), value);
}

TEST(IconColourTest, OpaqueBytesSurviveTheLinearRoundTrip) {
  Rgba8Image bytes{256, 1, tryAllocate<std::uint8_t>(256 * 4)};
  // Red and blue climb while green falls, so every byte value passes through each colour channel.
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t v = static_cast<std::uint8_t>(i);
    std::uint8_t* p = bytes.pixels.get() + i * 4;
    p[0] = v;
    p[1] = static_cast<std::uint8_t>(255 - v);
    p[2] = v;
    p[3] = 255;
  }
  const Rgba8Image back = rgba8FromLinear(linearFromRgba8(bytes).value()).value();
  EXPECT_EQ(0, std::memcmp(back.pixels.get(), bytes.pixels.get(), 256 * 4));
  // Alpha exactly at the limit: the converter keeps only what is above it, so the colour is
  // dropped too.
  const LinearImage faint = filled(1, 1, {0.5f, 0.5f, 0.5f, 0.0001f});
  EXPECT_EQ(rgbaAt(rgba8FromLinear(faint).value(), 0, 0), (Bytes{0, 0, 0, 0}));
}

TEST(IconFromPngTest, ShapedArtworkIsOnlyScaledAndFullBleedArtworkIsMasked) {
  Bytes art = png_fixture::solid(1024, 1024, {30, 140, 200, 255}, true);
  // Pixel (7, 5) gets a colour under alpha 0. It must come back as four zeros, since
  // premultiplying loses that colour.
  std::memcpy(art.data() + (5 * 1024 + 7) * 4, Bytes{9, 8, 7, 0}.data(), 4);
  const Rgba8Image same = iconFromPng(png_fixture::rgbaFile(1024, 1024, art)).value();
  EXPECT_EQ(rgbaAt(same, 512, 512), (Bytes{30, 140, 200, 255}));
  EXPECT_EQ(rgbaAt(same, 7, 5), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(rgbaAt(same, 0, 0), (Bytes{0, 0, 0, 0}));
  // The neighbour of the clear corner keeps its colour, so artwork already at icon size is neither
  // blended nor masked.
  EXPECT_EQ(rgbaAt(same, 1, 0), (Bytes{30, 140, 200, 255}));

  const Rgba8Image enlarged = iconFromPng(png_fixture::rgbaFile(512, 512, png_fixture::solid(512, 512, {200, 10, 10, 255}, true))).value();
  EXPECT_EQ(enlarged.width, 1024u);
  EXPECT_EQ(rgbaAt(enlarged, 0, 0), (Bytes{0, 0, 0, 0}));
  // This point lies in the margin that the mask would clear; its colour shows that shaped artwork
  // skips the mask.
  EXPECT_EQ(rgbaAt(enlarged, 50, 50), (Bytes{200, 10, 10, 255}));

  // With opaque corners the artwork is shrunk and masked: the margin at 50 is empty, while 923,
  // the last body column, is still fully covered.
  const Rgba8Image masked = iconFromPng(png_fixture::rgbaFile(512, 512, png_fixture::solid(512, 512, {255, 0, 0, 255}))).value();
  EXPECT_EQ(masked.width, 1024u);
  EXPECT_EQ(rgbaAt(masked, 50, 50)[3], 0);
  EXPECT_EQ(rgbaAt(masked, 512, 50)[3], 0);
  EXPECT_EQ(rgbaAt(masked, 512, 512), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(rgbaAt(masked, 923, 512), (Bytes{255, 0, 0, 255}));
}

TEST(IconFromPngTest, RefusesArtworkThatIsNotSquare) {
  EXPECT_FALSE(iconFromPng(png_fixture::rgbaFile(1024, 768, png_fixture::solid(1024, 768, {1, 2, 3, 255}))));
}

TEST(IconFromSceneTest, EmptySceneGivesATransparentIcon) {
  LinearImage probe = transparentImage(kProbeSide, kProbeSide).value();
  // A default scene has no view size, so drawing succeeds without touching the canvas. Its clear
  // corners then send iconFromScene down the shaped route.
  ASSERT_TRUE(rasterizeSvg(probe, VectorScene{}, 0, kProbeSide));
  for (std::uint64_t i = 0; i < probe.pixelCount() * 4; ++i) ASSERT_EQ(probe.pixels[i], 0.0f);
  const Rgba8Image icon = iconFromScene(VectorScene{}).value();
  EXPECT_EQ(icon.width, 1024u);
  for (std::size_t i = 0; i < icon.bytes().size(); ++i) ASSERT_EQ(icon.pixels[i], 0) << i;
}

TEST(IconFromSceneTest, SceneIsFittedCentredAndPaintedInLinearLight) {
  // A 10 × 20 view box: scaled by 3.2 into a 64 square, centred horizontally.
  const PathElement square[] = {{PathVerb::move_to, {{0, 0}}},   {PathVerb::line_to, {{10, 0}}},
                                {PathVerb::line_to, {{10, 20}}}, {PathVerb::line_to, {{0, 20}}},
                                {PathVerb::close, {}}};
  // One shape over all five elements, with an sRGB orange fill and no stroke.
  const IconShape shapes[] = {{0, 5, {{1.0f, 0.5f, 0.0f, 1.0f}, PaintKind::colour}, {}, 0, 0, 0}};
  const VectorScene scene{square, shapes, {0, 0}, 10, 20};
  LinearImage canvas = transparentImage(64, 64).value();
  ASSERT_TRUE(rasterizeSvg(canvas, scene, 0, 64));
  // The box spans x from 16 up to 48, so 15 and 48 are the nearest columns outside it.
  EXPECT_EQ(pixel(canvas, 15, 32)[3], 0.0f);
  // Green is compared with itself here, which leaves red, blue and alpha exact; the next check
  // takes green, where sRGB 0.5 becomes about 0.2140.
  EXPECT_EQ(pixel(canvas, 32, 32), (std::array<float, 4>{1.0f, pixel(canvas, 32, 32)[1], 0.0f, 1.0f}));
  EXPECT_NEAR(pixel(canvas, 32, 32)[1], 0.2140f, 1e-4);
  EXPECT_EQ(pixel(canvas, 48, 32)[3], 0.0f);
  // The probe's corners are clear, so the full scene is drawn unmasked.
  const Rgba8Image icon = iconFromScene(scene).value();
  // At 1024 the scale is 51.2 and the box spans x from 256 to 768, which holds 512 but not 100.
  // Green returns to byte 128.
  EXPECT_EQ(rgbaAt(icon, 512, 512), (Bytes{255, 128, 0, 255}));
  EXPECT_EQ(rgbaAt(icon, 100, 512), (Bytes{0, 0, 0, 0}));
}

TEST(IconPaintSinkTest, KindsAndClamping) {
  LinearImage canvas = transparentImage(1, 1).value();
  EXPECT_FALSE(linearPaintSink(canvas, {{1, 1, 1, 1}, PaintKind::none}).has_value());
  // The given white at half alpha must be ignored in favour of opaque black.
  EXPECT_EQ(linearPaintSink(canvas, {{1, 1, 1, 0.5f}, PaintKind::current_colour})->color, (Color{0, 0, 0, 1}));
  // Red 2 and green -1 are clamped to 1 and 0 before they are multiplied by alpha 0.5.
  EXPECT_EQ(linearPaintSink(canvas, {{2, -1, 1, 0.5f}, PaintKind::colour})->color, (Color{0.5f, 0, 0.5f, 0.5f}));
}

// The host functions the builder calls, counting the icons handed over.
struct HandedIcons {
  // Static, because the function placed in the interface has no object; the count runs on through
  // the test and is not reset.
  static inline int calls = 0;
  static inline Bytes centre;
  static void set(TeskarAppKitHandle, const std::uint8_t* pixels, std::uint64_t width, std::uint64_t height) {
    ++calls;
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 1024u);
    // Copies the centre pixel during the call, as buildDockIcon frees the icon when it returns.
    centre.assign(pixels + (512 * 1024 + 512) * 4, pixels + (512 * 1024 + 512) * 4 + 4);
  }
};

TEST(DockIconBuilderTest, HandsOverOneIconOrNone) {
  TeskarAppKitInterface functions{};
  functions.setDockIconRgba = HandedIcons::set;
  const Bytes red = png_fixture::rgbaFile(512, 512, png_fixture::solid(512, 512, {255, 0, 0, 255}));
  buildDockIcon(functions, nullptr, red);
  EXPECT_EQ(HandedIcons::calls, 1);
  EXPECT_EQ(HandedIcons::centre, (Bytes{255, 0, 0, 255}));
  const Bytes refused[] = {
      png_fixture::rgbaFile(1024, 768, png_fixture::solid(1024, 768, {1, 2, 3, 255})),
      png_fixture::file({1, 1, 8, 6, 1}, png_fixture::deflate({0, 1, 2, 3, 4})),
      Bytes(red.begin(), red.begin() + red.size() / 2),
  };
  // Among these are artwork that is not square and a file cut in half. Each must end without a
  // call to the host, so the count stays at 1.
  for (const Bytes& file : refused) buildDockIcon(functions, nullptr, file);
  EXPECT_EQ(HandedIcons::calls, 1);
}

}  // namespace
}  // namespace teskar::app_icon
