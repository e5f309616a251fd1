/*
 * Draws single commands onto small in-memory surfaces and checks the pixels that come out. The
 * usual path builds a CanvasCommand, passes it to TestSurface::draw with an optional transform,
 * opacity and clip, and reads the surface back through at, count and changed, the last giving the
 * bounding box of what differs from the background. Where the planned bounds or a state kind
 * matter, renderCommand is called directly. Expected values are worked out by hand from pixel
 * centres, which lie at half coordinates, so a change to a rounding or edge rule shows up here as
 * a changed box, count or byte.
 */
#include "teskar/reference/reference_renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "teskar/reference/render_fixture.hpp"
#include "teskar/vector/raster_fixture.hpp"

namespace teskar {
namespace {

using render_fixture::blurCommand;
using render_fixture::fillRect;
using render_fixture::kBlack;
using render_fixture::kClear;
using render_fixture::kWhite;
using render_fixture::planned;
using render_fixture::solid;
using render_fixture::TestSurface;

constexpr Color kRed{1, 0, 0, 1};
// The byte form of kRed: commands are drawn with the one and compared with the other, so the two
// have to change together.
constexpr Rgba8 kRedBytes{255, 0, 0, 255};
constexpr Rgba8 kBlueBytes{0, 0, 255, 255};

// A point (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty), so the rotation is about the origin and
// the translation comes after it. At 45 degrees with translation (50, 20), (10, 0) lands on
// (57.07, 27.07).
AffineTransform rotation(float degrees, float tx, float ty) {
  const float a = degrees * std::numbers::pi_v<float> / 180;
  return {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), tx, ty};
}

// Pixels equal to `value` inside and none outside the half-open box.
void expectExactly(const TestSurface& s, Rgba8 value, TestSurface::Box box) {
  // The two checks work together: the box says that nothing outside it changed, and a count equal
  // to its area says that no pixel inside was missed or blended. This holds only for a surface
  // that began white and a value other than white.
  EXPECT_EQ(s.changed(kWhite), box);
  EXPECT_EQ(s.count(value), (box.x1 - box.x0) * (box.y1 - box.y0));
}

TEST(ReferenceRender, RectanglesFillWholePixels) {
  // Each box is x0, y0, x1, y1 with the end excluded. The range 10.25 to 15.25 touches pixels 10
  // to 15, giving 10 to 16; the rotated corners 42.93, 57.07 and 34.14 go outwards to 42, 58 and
  // 35.
  const struct {
    const char* name;
    Rect rect;
    AffineTransform transform;
    TestSurface::Box box;
  } cases[] = {
      {"partly covered edge pixels are painted fully", {10.25f, 10.25f, 5, 5}, {}, {10, 10, 16, 16}},
      {"a negative size is folded into the origin", {15.25f, 15.25f, -5, -5}, {}, {10, 10, 16, 16}},
      // Corners at (50, 20), (57.07, 27.07), (42.93, 27.07), (50, 34.14).
      {"a rotated rectangle fills its bounding box", {0, 0, 10, 10}, rotation(45, 50, 20), {42, 20, 58, 35}},
      {"a scaled rectangle", {1, 1, 2, 2}, {4, 0, 0, 4, 0, 0}, {4, 4, 12, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSurface s(64, 64, kWhite);
    ASSERT_TRUE(s.draw(fillRect(c.rect, kRed), c.transform));
    expectExactly(s, kRedBytes, c.box);
  }
}

TEST(ReferenceRender, ClipAndOpacityLimitTheFill) {
  TestSurface s(32, 32, kWhite);
  ASSERT_TRUE(s.draw(fillRect({0, 0, 32, 32}, kRed), {}, 0.5f, Rect{4, 4, 8, 8}));
  EXPECT_EQ(s.changed(kWhite), (TestSurface::Box{4, 4, 12, 12}));
  // Half of red over white leaves green and blue at 255 * 0.5 = 127.5, which rounds to 128, while
  // red and alpha stay at 255.
  EXPECT_EQ(s.at(6, 6), (Rgba8{255, 128, 128, 255}));
  // A clip that misses the command draws nothing and succeeds.
  ASSERT_TRUE(s.draw(fillRect({0, 0, 4, 4}, kRed), {}, 1, Rect{20, 20, 4, 4}));
  EXPECT_EQ(s.at(1, 1), kWhite);
}

TEST(ReferenceRender, RoundedRectWithoutRadiiIsWholePixel) {
  // The same rectangle as in the fill_rect test gives a smaller box here, since this kind goes by
  // pixel centres: 10.5 is past the left edge at 10.25, but 15.5 is past the right edge at 15.25,
  // so column 15 stays white.
  CanvasCommand c = fillRect({10.25f, 10.25f, 5, 5}, kRed);
  c.kind = CanvasCommandKind::fill_rounded_rect;
  TestSurface square(32, 32, kWhite);
  ASSERT_TRUE(square.draw(c));
  // Pixels whose centres lie inside, painted whole.
  expectExactly(square, kRedBytes, {10, 10, 15, 15});

  // A radius of 0.001 bends no visible corner, yet being above zero it is enough to switch from
  // whole pixels to anti-aliased edges.
  c.radii = {0.001f, 0.001f, 0.001f, 0.001f};
  TestSurface rounded(32, 32, kWhite);
  ASSERT_TRUE(rounded.draw(c));
  EXPECT_EQ(rounded.at(12, 12), kRedBytes);
  // Edges are anti-aliased: 3/4 covered on the left, 1/4 on the right.
  EXPECT_NE(rounded.at(10, 12), kRedBytes);
  EXPECT_NE(rounded.at(10, 12), kWhite);
  EXPECT_NE(rounded.at(15, 12), kWhite);
  // Red over white lowers green as coverage rises, so the less covered right edge must keep the
  // higher green value.
  EXPECT_GT(rounded.at(15, 12).g, rounded.at(10, 12).g);
}

TEST(ReferenceRender, StrokeRectRing) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::stroke_rect;
  c.rect = {10, 10, 20, 20};
  // The stroke is centred on the rectangle's edge: a width of 2 reaches 1 pixel outwards and 1
  // inwards.
  c.stroke = {solid(kRed), 2};
  TestSurface square(48, 48, kWhite);
  ASSERT_TRUE(square.draw(c));
  // The ring from 9 to 31 less the inside from 11 to 29, with no partial
  // pixel: its outer corners are rounded by 1, which still holds the corner
  // pixel's centre.
  EXPECT_EQ(square.changed(kWhite), (TestSurface::Box{9, 9, 31, 31}));
  // 484 pixels less the 324 inside leave 160, all of them fully red.
  EXPECT_EQ(square.count(kRedBytes), 22u * 22 - 18 * 18);
  EXPECT_EQ(square.at(20, 20), kWhite);

  c.radii = {4, 4, 4, 4};
  TestSurface rounded(48, 48, kWhite);
  ASSERT_TRUE(rounded.draw(c));
  EXPECT_EQ(rounded.at(20, 9), kRedBytes);
  EXPECT_EQ(rounded.at(9, 9), kWhite);
  // The outer corner now has radius 4 + 1 = 5 about (14, 14). The centre of pixel (9, 9) is 6.36
  // away and stays white; that of (10, 10) is 4.95 away, so the edge runs through the pixel and
  // blends it.
  const Rgba8 corner = rounded.at(10, 10);
  EXPECT_TRUE(corner != kWhite && corner != kRedBytes);

  // A stroke without width succeeds and draws nothing, even with the radii still set; a default
  // Box stands for no changed pixel.
  c.stroke.width = 0;
  TestSurface none(48, 48, kWhite);
  ASSERT_TRUE(none.draw(c));
  EXPECT_EQ(none.changed(kWhite), TestSurface::Box{});
}

TEST(ReferenceRender, LineIsAnUnantialiasedCapsule) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::draw_line;
  // The round ends add no column: the centre of pixel (1, 4) is 0.5 left of and 0.5 above the end
  // point (2, 5), so 0.71 away and beyond the half width of 0.5.
  c.from = {2, 5};
  c.to = {12, 5};
  c.stroke = {solid(kRed), 1};
  TestSurface s(20, 12, kWhite);
  ASSERT_TRUE(s.draw(c));
  // Centres exactly half a pixel away count: two rows.
  expectExactly(s, kRedBytes, {2, 4, 12, 6});
}

TEST(ReferenceRender, FillPathIsEvenOddAndStrokeOverlapsNeverCancel) {
  using raster_fixture::rect;
  std::vector<PathElement> ring = rect(10, 10, 30, 30);
  // Both squares come from the same helper and run the same way round. A winding rule would count
  // 2 in the middle and fill it; even-odd counts two crossings and leaves it empty.
  const std::vector<PathElement> inner = rect(15, 15, 25, 25);
  ring.insert(ring.end(), inner.begin(), inner.end());
  CanvasCommand fill;
  fill.kind = CanvasCommandKind::fill_path;
  fill.elements = ring;
  fill.paint = solid(kRed);
  TestSurface filled(40, 40, kWhite);
  ASSERT_TRUE(filled.draw(fill));
  EXPECT_EQ(filled.at(12, 12), kRedBytes);
  EXPECT_EQ(filled.at(20, 20), kWhite);  // the hole, though wound the same way
  EXPECT_EQ(filled.count(kRedBytes), 20u * 20 - 10 * 10);

  // A polyline crossing itself at (25, 25).
  using raster_fixture::lineTo;
  using raster_fixture::moveTo;
  const std::vector<PathElement> cross = {moveTo(10, 10), lineTo(40, 40), lineTo(40, 10), lineTo(10, 40)};
  CanvasCommand stroke;
  stroke.kind = CanvasCommandKind::stroke_path;
  stroke.elements = cross;
  stroke.stroke = {solid(kRed), 3};
  TestSurface stroked(50, 50, kWhite);
  ASSERT_TRUE(stroked.draw(stroke));
  // The first four pixels surround the crossing, where two segments cover the same area and
  // even-odd would cut a hole. The others lie by the two turns and on the vertical segment, whose
  // width of 3 about x = 40 starts at 38.5.
  for (const auto& [x, y] : {std::pair{24, 24}, {25, 25}, {24, 25}, {25, 24}, {39, 39}, {39, 11}, {39, 20}}) {
    EXPECT_EQ(stroked.at(x, y), kRedBytes) << x << "," << y;
  }
}

TEST(ReferenceRender, PathsBeyondTheRasterizerFail) {
  std::vector<PathElement> many;
  // The 2100 triangles make 6300 elements, yet each fits within 2 by 10 pixels. It is their number
  // that makes the fill fail, not where they lie.
  for (int i = 0; i < 2100; ++i) {
    many.push_back(raster_fixture::moveTo(0, 0));
    many.push_back(raster_fixture::lineTo(1, 10));
    many.push_back(raster_fixture::lineTo(2, 0));
  }
  CanvasCommand fill;
  fill.kind = CanvasCommandKind::fill_path;
  fill.elements = many;
  fill.paint = solid(kRed);
  TestSurface s(16, 16, kWhite);
  EXPECT_EQ(s.draw(fill).error(), Error::ReferenceRenderUnsupportedCommand);
}

TEST(ReferenceRender, StateKindsPassedDirectlyFail) {
  for (const CanvasCommandKind kind : {CanvasCommandKind::push_clip, CanvasCommandKind::pop_clip,
                                       CanvasCommandKind::push_opacity, CanvasCommandKind::pop_opacity,
                                       CanvasCommandKind::transform}) {
    SCOPED_TRACE(std::string(canvasCommandKindName(kind)));
    TestSurface s(8, 8, kWhite);
    RenderCommand render;
    render.command.kind = kind;
    // The bounds must not be empty: an empty drawing area returns success before the kind is
    // looked at, and the expected error would never appear.
    render.bounds = {0, 0, 8, 8};
    EXPECT_EQ(renderCommand(s.surface(), render, std::nullopt).error(), Error::ReferenceRenderUnsupportedCommand);
  }
}

// A w × h image of one colour, or of two halves left and right.
struct TestImage {
  std::vector<std::uint8_t> bytes;
  ReferenceImage image;

  // Pixels are stored as r, g, b, a in rows from the top without padding, so pixel (x, y) begins
  // at byte (y * w + x) * 4. With w = 100, columns 0 to 49 take the left colour; an odd width
  // gives its middle column to the right one.
  TestImage(std::uint64_t id, std::uint64_t w, std::uint64_t h, Rgba8 left, Rgba8 right) : bytes(w * h * 4) {
    for (std::uint64_t y = 0; y < h; ++y) {
      for (std::uint64_t x = 0; x < w; ++x) {
        const Rgba8 p = x < w / 2 ? left : right;
        std::uint8_t* out = bytes.data() + (y * w + x) * 4;
        out[0] = p.r;
        out[1] = p.g;
        out[2] = p.b;
        out[3] = p.a;
      }
    }
    image = {id, w, h, bytes};
  }
};

// Uses the whole image as the source unless the caller also sets src and src_present. Opacity is
// set to 1 here, and a test that wants less overwrites it.
CanvasCommand drawImage(std::uint64_t id, Rect dst, ImageFit fit) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::draw_image;
  c.image = id;
  c.dst = dst;
  c.fit = fit;
  c.opacity = 1;
  return c;
}

TEST(ReferenceRender, ImagesAreFittedIntoTheDestination) {
  const TestImage red(7, 100, 50, kRedBytes, kRedBytes);
  const TestImage halves(8, 100, 50, kRedBytes, kBlueBytes);
  // Commands pick an image by its id, 7 or 8, and not by its place in this array.
  const ReferenceImage images[] = {red.image, halves.image};

  TestSurface contain(120, 120, kWhite, true, images);
  ASSERT_TRUE(contain.draw(drawImage(7, {0, 0, 100, 100}, ImageFit::contain)));
  // Contain takes the smaller of the scales 100/100 and 100/50, so the image stays 100 × 50 and 25
  // rows are left free above and below it.
  expectExactly(contain, kRedBytes, {0, 25, 100, 75});

  // 200 × 100 centred on the destination and cropped to it: the middle half.
  TestSurface cover(120, 120, kWhite, true, images);
  ASSERT_TRUE(cover.draw(drawImage(8, {0, 0, 100, 100}, ImageFit::cover)));
  EXPECT_EQ(cover.changed(kWhite), (TestSurface::Box{0, 0, 100, 100}));
  // Cover takes the larger scale, 2, and crops 50 pixels from each side. The colours still meet in
  // the middle at x = 50, so red holds 50 * 100 pixels.
  EXPECT_EQ(cover.count(kRedBytes), 5000u);
  EXPECT_EQ(cover.at(49, 50), kRedBytes);
  EXPECT_EQ(cover.at(50, 50), kBlueBytes);

  TestSurface stretch(120, 120, kWhite, true, images);
  ASSERT_TRUE(stretch.draw(drawImage(8, {10, 10, 40, 20}, ImageFit::stretch)));
  EXPECT_EQ(stretch.changed(kWhite), (TestSurface::Box{10, 10, 50, 30}));
  // The 40 pixels of width start at x = 10, so the two halves of the image meet at 10 + 20 = 30.
  EXPECT_EQ(stretch.at(29, 15), kRedBytes);
  EXPECT_EQ(stretch.at(30, 15), kBlueBytes);
}

TEST(ReferenceRender, ImageOpacityCornersAndSource) {
  const TestImage halves(8, 100, 50, kRedBytes, kBlueBytes);
  const ReferenceImage images[] = {halves.image};
  CanvasCommand c = drawImage(8, {0, 0, 20, 20}, ImageFit::stretch);
  c.src = {50, 0, 50, 50};  // the blue half only
  c.src_present = true;
  c.opacity = 0.5f;
  // Radii of 10 turn the 20 × 20 destination into a circle about (10, 10). The centre of pixel (0,
  // 0) is 13.4 away from that point and so lies outside.
  c.radii = {10, 10, 10, 10};
  TestSurface s(24, 24, kWhite, true, images);
  ASSERT_TRUE(s.draw(c));
  EXPECT_EQ(s.at(10, 10), (Rgba8{128, 128, 255, 255}));
  EXPECT_EQ(s.at(0, 0), kWhite);  // outside the rounded corner
}

TEST(ReferenceRender, ImagesThatCannotBeDrawn) {
  const TestImage red(7, 2, 2, kRedBytes, kRedBytes);
  // A 2 × 2 image needs 16 bytes; 15 is one too few, the closest case that must fail.
  std::vector<std::uint8_t> short_bytes(15);
  const ReferenceImage images[] = {
      {3, 2, 2, short_bytes},
      // 2^31 × 2^31 fits in 64 bits but × 4 does not: wrapped, it would ask
      // for no bytes at all.
      {4, 1ull << 31, 1ull << 31, {}},
      {5, 1ull << 40, 1ull << 40, {}},
      red.image,
  };
  TestSurface s(16, 16, kWhite, true, images);
  EXPECT_TRUE(s.draw(drawImage(99, {0, 0, 8, 8}, ImageFit::stretch)));  // not held: nothing drawn
  EXPECT_EQ(s.draw(drawImage(3, {0, 0, 8, 8}, ImageFit::stretch)).error(), Error::ReferenceRenderUnsupportedCommand);
  EXPECT_EQ(s.draw(drawImage(4, {0, 0, 8, 8}, ImageFit::stretch)).error(), Error::ReferenceRenderUnsupportedCommand);
  // For id 5 the product of the sides, 2^80, already exceeds 64 bits before the 4 bytes per pixel
  // come in, so the overflow has to be caught at the first multiplication too.
  EXPECT_EQ(s.draw(drawImage(5, {0, 0, 8, 8}, ImageFit::stretch)).error(), Error::ReferenceRenderUnsupportedCommand);
  CanvasCommand empty_source = drawImage(7, {0, 0, 8, 8}, ImageFit::stretch);
  // This source begins at (5, 5), wholly outside the 2 × 2 image, so nothing is left to sample.
  // That counts as success with nothing drawn, unlike the images with too few bytes.
  empty_source.src = {5, 5, 2, 2};
  empty_source.src_present = true;
  EXPECT_TRUE(s.draw(empty_source));
  EXPECT_EQ(s.changed(kWhite), TestSurface::Box{});
  // The same surface and image list still draw a valid image, which shows that the earlier results
  // came from the commands and not from the setup.
  EXPECT_TRUE(s.draw(drawImage(7, {0, 0, 8, 8}, ImageFit::stretch)));
  EXPECT_EQ(s.changed(kWhite), (TestSurface::Box{0, 0, 8, 8}));
}

CanvasCommand shadow(Rect rect, float blur) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::shadow;
  c.rect = rect;
  c.blur = blur;
  c.color = {0, 0, 0, 1};
  return c;
}

TEST(ReferenceRender, ShadowFallsOffOverTheBlur) {
  TestSurface hard(40, 40, kWhite);
  ASSERT_TRUE(hard.draw(shadow({10, 10, 20, 20}, 0)));
  expectExactly(hard, kBlack, {10, 10, 30, 30});

  TestSurface soft(40, 40, kWhite);
  // Starting at 10.5 puts the pixel centres at whole distances from the edge. The centre of column
  // 8 is 2 out, half of the blur of 4; that of column 5 is 5 out and past its end.
  ASSERT_TRUE(soft.draw(shadow({10.5f, 10.5f, 20, 20}, 4)));
  EXPECT_EQ(soft.at(20, 20), kBlack);
  EXPECT_EQ(soft.at(8, 20), (Rgba8{128, 128, 128, 255}));  // 2 pixels out: factor 0.5
  EXPECT_EQ(soft.at(5, 20), kWhite);                        // beyond the blur

  // Offset and spread move and grow the shape, and the spread rounds its
  // corners by 2: each corner pixel's centre falls outside.
  CanvasCommand moved = shadow({10, 10, 10, 10}, 0);
  moved.offset = {5, 0};
  // Horizontally the shape runs from 10 + 5 - 2 = 13 to 20 + 5 + 2 = 27, vertically from 8 to 22.
  // A corner pixel's centre is 1.5 * 1.414 = 2.12 from the corner's centre, just over the radius
  // of 2.
  moved.spread = 2;
  TestSurface grown(40, 40, kWhite);
  ASSERT_TRUE(grown.draw(moved));
  EXPECT_EQ(grown.changed(kWhite), (TestSurface::Box{13, 8, 27, 22}));
  EXPECT_EQ(grown.count(kBlack), 14u * 14 - 4);
  EXPECT_EQ(grown.at(13, 8), kWhite);
}

TEST(ReferenceRender, BlurKernelOfASmallRadius) {
  // Radius 0.3: kernel radius 1, σ 0.5, weights 1, e^-2 and e^-4.
  TestSurface s(9, 9, kBlack);
  s.surface().setPixel(4, 4, kWhite);
  ASSERT_TRUE(s.draw(blurCommand({0, 0, 9, 9}, 0.3f)));
  // The nine weights add up to 1 + 4 * 0.1353 + 4 * 0.0183 = 1.6146. The centre keeps 255 / 1.6146
  // = 157.9, a side neighbour gets 21.4 and a diagonal one 2.9; two pixels away lies outside the
  // kernel.
  EXPECT_EQ(s.at(4, 4), (Rgba8{158, 158, 158, 255}));
  EXPECT_EQ(s.at(5, 4), (Rgba8{21, 21, 21, 255}));
  EXPECT_EQ(s.at(5, 5), (Rgba8{3, 3, 3, 255}));
  EXPECT_EQ(s.at(6, 4), kBlack);
}

TEST(ReferenceRender, BlurRenormalisesAtTheEdgeAndWeighsByAlpha) {
  const Rgba8 colours[] = {{200, 100, 50, 255}, {200, 100, 50, 128}, kClear};
  for (const Rgba8 colour : colours) {
    TestSurface s(12, 10, colour);
    ASSERT_TRUE(s.draw(blurCommand({0, 0, 12, 10}, 3)));
    // Blurring one flat colour must give back that colour in all 12 * 10 pixels. Near the edge
    // fewer samples contribute, and dividing by the full kernel's weight there would fade the
    // border.
    EXPECT_EQ(s.count(colour), 120u);
  }
  // A transparent neighbour lends no colour, only less alpha.
  TestSurface mixed(2, 1, kClear);
  mixed.surface().setPixel(0, 0, {255, 0, 0, 255});
  ASSERT_TRUE(mixed.draw(blurCommand({0, 0, 2, 1}, 1)));
  // Colour is divided by the alpha sum, so red stays at 255 although half of the neighbourhood is
  // clear. Dividing by the weight sum would darken it.
  EXPECT_EQ(mixed.at(1, 0).r, 255);
  EXPECT_EQ(mixed.at(1, 0).g, 0);
  EXPECT_GT(mixed.at(1, 0).a, 0);
  EXPECT_LT(mixed.at(1, 0).a, 255);
}

TEST(ReferenceRender, BlurOpacityMovesEachByteThatFarTowardsTheBlur) {
  // Gives each channel its own pattern, so that a mixed-up channel or axis shows. The largest
  // values, 240, 255, 135 and 235, fit into a byte without wrapping.
  const auto paint = [](TestSurface& s) {
    for (std::uint64_t y = 0; y < 16; ++y) {
      for (std::uint64_t x = 0; x < 16; ++x) {
        s.surface().setPixel(x, y, {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>((x + y) % 2 * 255),
                                    static_cast<std::uint8_t>(y * 9), static_cast<std::uint8_t>(100 + x * 9)});
      }
    }
  };
  TestSurface before(16, 16, kWhite);
  TestSurface full(16, 16, kWhite);
  TestSurface half(16, 16, kWhite);
  paint(before);
  paint(full);
  paint(half);
  ASSERT_TRUE(full.draw(blurCommand({2, 2, 12, 12}, 2)));
  ASSERT_TRUE(half.draw(blurCommand({2, 2, 12, 12}, 2), {}, 0.5f));
  int moved = 0;
  for (std::size_t i = 0; i < before.bytes().size(); ++i) {
    const float old = before.bytes()[i];
    // The fully blurred surface supplies the target for each byte, and half opacity must stop
    // midway, rounded. Outside the blurred box full equals old, so the same line also requires
    // those bytes to be unchanged.
    EXPECT_EQ(half.bytes()[i], static_cast<std::uint8_t>(std::round(old + 0.5f * (full.bytes()[i] - old)))) << i;
    moved += half.bytes()[i] != before.bytes()[i] ? 1 : 0;
  }
  // Guards against an empty pass: if neither blur did anything, the loop above would still
  // succeed.
  EXPECT_GT(moved, 100);
}

TEST(ReferenceRender, BlurNeedsTheScratchBuffer) {
  // The fourth argument leaves out the scratch buffer that the blur needs; the other surfaces in
  // these tests have one.
  TestSurface s(8, 8, kWhite, false);
  EXPECT_EQ(s.draw(blurCommand({0, 0, 8, 8}, 2)).error(), Error::ReferenceRenderUnsupportedCommand);
  // Checked before anything else, even a radius that would draw nothing.
  EXPECT_EQ(s.draw(blurCommand({0, 0, 8, 8}, 0)).error(), Error::ReferenceRenderUnsupportedCommand);
}

TEST(ReferenceRender, BlurOutput) {
  const float none[3] = {0, 0, 0};
  EXPECT_EQ(referenceBlurOutput(none, 0, 1), kClear);
  EXPECT_EQ(referenceBlurOutput(none, 1, 0), kClear);
  const float sums[3] = {0.5f, 1, 0};
  // Colours are divided by the alpha sum of 1, giving 0.5 and 1, and alpha is 1 / 2 from the
  // weight sum. Scaled by 255, the halves of 127.5 round up to 128.
  EXPECT_EQ(referenceBlurOutput(sums, 1, 2), (Rgba8{128, 255, 0, 128}));
}

TEST(ReferenceRender, EmptyDrawingAreaDrawsNothing) {
  TestSurface s(8, 8, kWhite);
  RenderCommand render = planned(fillRect({0, 0, 8, 8}, kRed));
  // A width of 0 is enough to make the area empty, although the height is 4 and the rectangle
  // itself covers the surface.
  render.bounds = {2, 2, 0, 4};
  EXPECT_TRUE(renderCommand(s.surface(), render, std::nullopt));
  render.command.kind = CanvasCommandKind::transform;  // not even looked at
  EXPECT_TRUE(renderCommand(s.surface(), render, std::nullopt));
  EXPECT_EQ(s.changed(kWhite), TestSurface::Box{});
}

}  // namespace
}  // namespace teskar
