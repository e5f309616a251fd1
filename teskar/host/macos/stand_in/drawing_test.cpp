#include "teskar/host/macos/stand_in/drawing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace teskar::stand_in {
namespace {

// A small bitmap cleared to one colour. With `flipped` user space has its
// origin at the top-left corner and y downwards, one unit a pixel.
struct Canvas {
  std::uint64_t width;
  std::uint64_t height;
  std::vector<std::uint8_t> pixels;
  std::unique_ptr<BitmapContext> context;

  Canvas(std::uint64_t w, std::uint64_t h, std::uint32_t clear = 0xffffffff, bool flipped = true)
      : width(w), height(h), pixels(w * h * 4) {
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(clear >> (24 - 8 * (i % 4)));
    context = BitmapContext::create(pixels.data(), w, h, w * 4);
    if (flipped) {
      context->translateCTM(0, static_cast<double>(h));
      context->scaleCTM(1, -1);
    }
  }
  std::uint32_t at(std::uint64_t x, std::uint64_t y) const { return context->pixel(x, y); }
  GraphicsContext graphics() const { return GraphicsContext::withBitmapContext(*context, true); }
  // How many pixels hold `rgba`.
  std::size_t count(std::uint32_t rgba) const {
    std::size_t n = 0;
    for (std::uint64_t y = 0; y < height; ++y) {
      for (std::uint64_t x = 0; x < width; ++x) n += at(x, y) == rgba;
    }
    return n;
  }
};

BezierPath rectPath(double x, double y, double w, double h) {
  BezierPath path;
  path.appendRect(x, y, w, h);
  return path;
}

constexpr DeviceColor kRed{1, 0, 0, 1};

// A context takes over the stores of contexts its thread released: one left
// with a clip mask, a transform, saved states, colours and a grown edge
// store must leave nothing that changes what the next context draws.
TEST(BitmapContext, ContextsAfterAReleasedOneDrawAsOnAFreshThread) {
  const auto scene = [] {
    Canvas canvas(24, 16);
    const GraphicsContext g = canvas.graphics();
    BezierPath curve;
    curve.moveTo(2, 14);
    curve.curveTo(22, 2, 8, -4, 16, 20);
    curve.setLineWidth(2.5);
    curve.setLineCapStyle(LineCapStyle::round);
    setStroke({0, 0.5, 1, 0.75}, g);
    EXPECT_TRUE(stroke(curve, g));
    setFill({1, 0, 0, 0.5}, g);
    EXPECT_TRUE(fill(rectPath(3.5, 2.25, 9, 7), g));
    EXPECT_EQ(canvas.context->stateDepth(), 0u);
    return canvas.pixels;
  };
  std::vector<std::uint8_t> fresh;
  std::thread([&] { fresh = scene(); }).join();
  {
    Canvas used(40, 40);
    const GraphicsContext g = used.graphics();
    g.saveGraphicsState();
    concat({2, 0.5, 0, 1.5, 3, 1}, g);
    EXPECT_TRUE(clipRect(1.5, 1.5, 11, 13, g));
    BezierPath many;
    for (int i = 0; i < 400; ++i) many.appendRect(i % 20, i / 20, 0.5, 0.5);
    EXPECT_TRUE(addClip(many, g));
    g.saveGraphicsState();
    setFill({0, 1, 0, 1}, g);
    setStroke({0, 0, 1, 1}, g);
    EXPECT_TRUE(fill(many, g));
  }
  EXPECT_EQ(scene(), fresh);
}

TEST(BitmapContext, RefusesUnusableMemoryAndKeepsTheRowStride) {
  std::uint8_t byte = 0;
  struct Case {
    std::uint8_t* data;
    std::uint64_t width, height, bytes_per_row;
  };
  const Case refused[] = {{nullptr, 1, 1, 4}, {&byte, 0, 1, 4},      {&byte, 1, 0, 4},
                          {&byte, 2, 1, 7},   {&byte, 16385, 1, 65540}, {&byte, 1, 16385, 4}};
  for (const Case& c : refused) {
    EXPECT_EQ(BitmapContext::create(c.data, c.width, c.height, c.bytes_per_row), nullptr) << c.width << "x" << c.height;
  }

  // Rows of 3 pixels in 16 bytes: the 4 padding bytes of each row stay.
  std::vector<std::uint8_t> memory(16 * 2, 0xAB);
  auto context = BitmapContext::create(memory.data(), 3, 2, 16);
  ASSERT_NE(context, nullptr);
  context->setFillColor(kRed);
  ASSERT_TRUE(context->fillRect(0, 0, 3, 2, CompositingOperation::copy).has_value());
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 12; ++i) EXPECT_EQ(memory[row * 16 + i], (i % 4 == 0 || i % 4 == 3) ? 0xff : 0) << row << "," << i;
    for (int i = 12; i < 16; ++i) EXPECT_EQ(memory[row * 16 + i], 0xAB);
  }
}

TEST(BitmapContext, DeviceSpaceStartsAtTheBottomRow) {
  Canvas plain(4, 3, 0x00000000, false);
  plain.context->setFillColor(kRed);
  ASSERT_TRUE(plain.context->fillRect(0, 0, 4, 1, CompositingOperation::source_over).has_value());
  EXPECT_EQ(plain.at(0, 2), 0xff0000ffu);
  EXPECT_EQ(plain.at(0, 0), 0u);

  Canvas flipped(4, 3, 0x00000000);
  flipped.context->setFillColor(kRed);
  ASSERT_TRUE(flipped.context->fillRect(0, 0, 4, 1, CompositingOperation::source_over).has_value());
  EXPECT_EQ(flipped.at(0, 0), 0xff0000ffu);
  EXPECT_EQ(flipped.at(0, 2), 0u);
}

TEST(BitmapContext, SourceOverAndCopyBlendPremultipliedColourByCoverage) {
  struct Case {
    const char* what;
    std::uint32_t clear;
    DeviceColor color;
    double width;  // of a rectangle from x = 0 over one pixel: its coverage
    CompositingOperation operation;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"opaque, full", 0x0000ffff, {1, 0, 0, 1}, 1, CompositingOperation::source_over, 0xff0000ff},
      {"opaque, half", 0x0000ffff, {1, 0, 0, 1}, 0.5, CompositingOperation::source_over, 0x800080ff},
      {"half alpha, full", 0xffffffff, {1, 0, 0, 0.5}, 1, CompositingOperation::source_over, 0xff8080ff},
      {"transparent", 0x336699cc, {1, 0, 0, 0}, 1, CompositingOperation::source_over, 0x336699cc},
      {"over transparent", 0x00000000, {0, 0, 1, 0.5}, 1, CompositingOperation::source_over, 0x00008080},
      {"components clamped", 0x00000000, {2, -1, NAN, 1}, 1, CompositingOperation::source_over, 0xff0000ff},
      {"copy transparent", 0x336699ff, {0, 0, 0, 0}, 1, CompositingOperation::copy, 0x00000000},
      {"copy half alpha", 0xffffffff, {0, 0, 1, 0.5}, 1, CompositingOperation::copy, 0x00008080},
      {"copy, half covered", 0xffffffff, {0, 0, 0, 0}, 0.5, CompositingOperation::copy, 0x80808080},
  };
  for (const Case& c : cases) {
    Canvas canvas(2, 1, c.clear);
    canvas.context->setFillColor(c.color);
    ASSERT_TRUE(canvas.context->fillRect(0, 0, c.width, 1, c.operation).has_value());
    EXPECT_EQ(canvas.at(0, 0), c.expected) << c.what;
    EXPECT_EQ(canvas.at(1, 0), c.clear) << c.what;
  }
}

// A rectangle on whole pixels without a clip mask is written row by row;
// the same fill under a clip mask that lets everything through goes through
// the sweep. Both give the same bytes over a background of every value, for
// both operations, colours of any alpha and transforms that keep the
// rectangle on the pixel grid.
TEST(BitmapContext, RectanglesOnWholePixelsFillAsTheSweepDoes) {
  struct Case {
    const char* what;
    TransformStruct transform;  // after the flip to a top-left origin
    double x, y, w, h;
    DeviceColor color;
    CompositingOperation operation;
    bool clip_box = false;  // also clip to a rectangle on whole pixels
  };
  const Case cases[] = {
      {"opaque over", {}, 3, 2, 10, 7, {0.2, 0.4, 0.6, 1}, CompositingOperation::source_over},
      {"translucent over", {}, 0, 0, 17, 13, {1, 0.5, 0.25, 0.3}, CompositingOperation::source_over},
      {"clear over", {}, 2, 2, 5, 5, {1, 1, 1, 0}, CompositingOperation::source_over},
      {"copy opaque", {}, 1, 4, 9, 3, {0, 1, 0, 1}, CompositingOperation::copy},
      {"copy translucent", {}, 5, 1, 8, 12, {0.9, 0.1, 0.7, 0.45}, CompositingOperation::copy},
      {"copy transparent", {}, 0, 0, 17, 13, {0, 0, 0, 0}, CompositingOperation::copy},
      {"components clamped", {}, 4, 4, 6, 6, {2, -1, NAN, 0.8}, CompositingOperation::source_over},
      {"negative size", {}, 12, 10, -7, -5, {0, 0, 1, 0.6}, CompositingOperation::copy},
      {"beyond every edge", {}, -50, -40, 200, 100, {0.3, 0.3, 0.3, 0.7}, CompositingOperation::source_over},
      {"empty", {}, 4, 4, 0, 5, {1, 0, 0, 1}, CompositingOperation::copy},
      {"scale 2 and a shift", {2, 0, 0, 2, 1, -3}, 1, 2, 3.5, 4, {0.5, 0.5, 0, 0.5}, CompositingOperation::source_over},
      {"scale 1.5 on whole pixels", {1.5, 0, 0, 1.5, 0, 0}, 2, 4, 6, 2, {1, 0, 1, 1}, CompositingOperation::copy},
      {"mirrored", {-1, 0, 0, 1, 16, 0}, 2, 3, 5, 6, {0, 0.5, 1, 0.9}, CompositingOperation::source_over},
      {"quarter turn", {0, 1, -1, 0, 15, 0}, 1, 2, 6, 4, {0.7, 0.2, 0.1, 0.55}, CompositingOperation::copy},
      {"under a clip box", {}, 0, 0, 17, 13, {0.1, 0.8, 0.3, 0.65}, CompositingOperation::source_over, true},
      {"copy under a clip box", {}, 2, 1, 12, 10, {0.1, 0.8, 0.3, 0.65}, CompositingOperation::copy, true},
  };
  for (const Case& c : cases) {
    Canvas direct(17, 13);
    Canvas swept(17, 13);
    for (std::size_t i = 0; i < direct.pixels.size(); ++i) {
      direct.pixels[i] = swept.pixels[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    }
    // A mask that lets every pixel through fully sends the fill to the sweep.
    ASSERT_TRUE(swept.context->clipToPath(rectPath(-1, -1, 19, 15)).has_value());
    ASSERT_EQ(swept.context->clipCoverage(16, 12), 255);
    for (Canvas* canvas : {&direct, &swept}) {
      canvas->context->concatCTM(c.transform);
      if (c.clip_box) {
        ASSERT_TRUE(canvas->context->clipToRect(3, 2, 9, 8).has_value());
      }
      canvas->context->setFillColor(c.color);
      ASSERT_TRUE(canvas->context->fillRect(c.x, c.y, c.w, c.h, c.operation).has_value());
    }
    EXPECT_EQ(direct.pixels, swept.pixels) << c.what;
  }
  // The same rectangle off the grid is swept as before: half-covered edges.
  Canvas half(4, 1, 0x00000000);
  half.context->setFillColor(kRed);
  ASSERT_TRUE(half.context->fillRect(0.5, 0, 2, 1, CompositingOperation::copy).has_value());
  EXPECT_EQ(half.at(0, 0), 0x80000080u);
  EXPECT_EQ(half.at(1, 0), 0xff0000ffu);
  EXPECT_EQ(half.at(2, 0), 0x80000080u);
}

TEST(BitmapContext, FillsWithTheWindingRule) {
  // Two squares wound the same way overlap without a hole; wound against
  // each other the inner one is a hole.
  for (const bool reversed : {false, true}) {
    Canvas canvas(20, 20, 0x00000000);
    BezierPath path = rectPath(2, 2, 16, 16);
    if (reversed) {
      path.moveTo(6, 6);
      path.lineTo(6, 14);
      path.lineTo(14, 14);
      path.lineTo(14, 6);
      path.closePath();
    } else {
      path.appendRect(6, 6, 8, 8);
    }
    setFill(kRed, canvas.graphics());
    ASSERT_TRUE(fill(path, canvas.graphics()).has_value());
    EXPECT_EQ(canvas.at(3, 3), 0xff0000ffu);
    EXPECT_EQ(canvas.at(10, 10), reversed ? 0u : 0xff0000ffu) << reversed;
  }
}

// The clip by rows gives every pixel the coverage clipCoverage gives it:
// without a clip the whole bitmap and no mask, under a whole-pixel
// rectangle its pixels and no mask, under a fractional edge a mask, and
// under a rectangle off the bitmap no pixel.
TEST(BitmapContext, ClipRowsGiveEachPixelItsCoverage) {
  Canvas canvas(20, 10, 0x00000000);
  BitmapContext& cg = *canvas.context;
  const auto coverage = [&](const BitmapContext::ClipRows& rows, std::uint64_t x, std::uint64_t y) {
    if (x < rows.x0 || x >= rows.x1 || y < rows.y0 || y >= rows.y1) return 0;
    return rows.mask != nullptr ? int{rows.mask[y * 20 + x]} : 255;
  };
  const auto expectAgreement = [&](const char* name) {
    const BitmapContext::ClipRows rows = cg.clipRows();
    for (std::uint64_t y = 0; y < 10; ++y) {
      for (std::uint64_t x = 0; x < 20; ++x) ASSERT_EQ(coverage(rows, x, y), cg.clipCoverage(x, y)) << name << x << y;
    }
  };
  expectAgreement("none");
  EXPECT_EQ(cg.clipRows().x1, 20u);
  EXPECT_EQ(cg.clipRows().mask, nullptr);
  ASSERT_TRUE(cg.clipToRect(2, 1, 16, 8).has_value());
  expectAgreement("whole pixels");
  EXPECT_EQ(cg.clipRows().x0, 2u);
  EXPECT_EQ(cg.clipRows().mask, nullptr);
  ASSERT_TRUE(cg.clipToRect(0, 0, 10.5, 10).has_value());
  expectAgreement("half a pixel");
  EXPECT_NE(cg.clipRows().mask, nullptr);
  ASSERT_TRUE(cg.clipToRect(30, 0, 5, 5).has_value());
  expectAgreement("off the bitmap");
  EXPECT_EQ(cg.clipRows().x0, cg.clipRows().x1);
}

TEST(BitmapContext, ClipsIntersectAsCoverageMasksAndRestoreWithTheState) {
  Canvas canvas(20, 10, 0x00000000);
  BitmapContext& cg = *canvas.context;
  cg.saveGState();
  // A whole-pixel rectangle, a half-pixel edge, and a triangle.
  ASSERT_TRUE(cg.clipToRect(2, 0, 16, 10).has_value());
  ASSERT_TRUE(cg.clipToRect(0, 0, 10.5, 10).has_value());
  BezierPath triangle;
  triangle.moveTo(0, 0);
  triangle.lineTo(20, 0);
  triangle.lineTo(0, 20);
  triangle.closePath();
  ASSERT_TRUE(cg.clipToPath(triangle).has_value());
  EXPECT_EQ(cg.clipCoverage(1, 0), 0);
  EXPECT_EQ(cg.clipCoverage(2, 0), 255);
  EXPECT_EQ(cg.clipCoverage(10, 0), 128);
  EXPECT_EQ(cg.clipCoverage(11, 0), 0);
  EXPECT_EQ(cg.clipCoverage(9, 9), 255);   // below the diagonal x + y = 20 ...
  EXPECT_EQ(cg.clipCoverage(9, 10), 0);    // (outside the bitmap)
  EXPECT_LT(cg.clipCoverage(10, 9), 255);  // ... and on it
  cg.setFillColor(kRed);
  ASSERT_TRUE(cg.fillRect(0, 0, 20, 10, CompositingOperation::source_over).has_value());
  EXPECT_EQ(canvas.at(2, 0), 0xff0000ffu);
  EXPECT_EQ(canvas.at(10, 0), 0x80000080u);
  EXPECT_EQ(canvas.at(1, 0), 0u);
  EXPECT_EQ(canvas.at(15, 0), 0u);

  // The state before the save comes back: no clip, black fill.
  cg.restoreGState();
  EXPECT_EQ(cg.stateDepth(), 0u);
  EXPECT_EQ(cg.clipCoverage(0, 0), 255);
  ASSERT_TRUE(cg.fillRect(0, 0, 20, 10, CompositingOperation::source_over).has_value());
  EXPECT_EQ(canvas.count(0x000000ff), 200u);

  // An empty or NaN rectangle clips everything away; a restore without a
  // save changes nothing.
  for (const double w : {0.0, double(NAN)}) {
    cg.saveGState();
    ASSERT_TRUE(cg.clipToRect(0, 0, w, 10).has_value());
    EXPECT_EQ(cg.clipCoverage(0, 0), 0);
    cg.restoreGState();
  }
  cg.restoreGState();
  EXPECT_EQ(cg.clipCoverage(0, 0), 255);
}

TEST(BitmapContext, NestedClipsKeepTheMasksOfSavedStates) {
  Canvas canvas(10, 1, 0x00000000);
  BitmapContext& cg = *canvas.context;
  const BezierPath left = rectPath(0, 0, 6.5, 1);   // pixel 6 half
  const BezierPath right = rectPath(3.5, 0, 10, 1);  // pixel 3 half
  const BezierPath middle = rectPath(4, 0, 1.25, 1);
  ASSERT_TRUE(cg.clipToPath(left).has_value());
  cg.saveGState();
  ASSERT_TRUE(cg.clipToPath(right).has_value());
  ASSERT_TRUE(cg.clipToPath(middle).has_value());  // the state's own mask, narrowed again
  EXPECT_EQ(cg.clipCoverage(3, 0), 0);
  EXPECT_EQ(cg.clipCoverage(4, 0), 255);
  EXPECT_EQ(cg.clipCoverage(5, 0), 64);
  EXPECT_EQ(cg.clipCoverage(6, 0), 0);
  cg.restoreGState();
  cg.saveGState();
  ASSERT_TRUE(cg.clipToPath(middle).has_value());
  cg.restoreGState();
  // The outer mask is unchanged by the clips made and dropped above it.
  const std::uint8_t expected[] = {255, 255, 255, 255, 255, 255, 128, 0, 0, 0};
  for (std::uint64_t x = 0; x < 10; ++x) EXPECT_EQ(cg.clipCoverage(x, 0), expected[x]) << x;
}

TEST(BitmapContext, StrokesWithCapsJoinsAndTheTransformsScale) {
  Canvas canvas(40, 40, 0x00000000);
  BezierPath line;
  line.moveTo(10, 10.5);
  line.lineTo(30, 10.5);
  line.setLineWidth(3);
  setStroke(kRed, canvas.graphics());
  ASSERT_TRUE(stroke(line, canvas.graphics()).has_value());
  EXPECT_EQ(canvas.at(10, 9), 0xff0000ffu);
  EXPECT_EQ(canvas.at(29, 11), 0xff0000ffu);
  EXPECT_EQ(canvas.at(9, 10), 0u);   // butt caps end at the endpoints
  EXPECT_EQ(canvas.at(10, 13), 0u);  // 1.5 each side of the line
  line.setLineCapStyle(LineCapStyle::round);
  ASSERT_TRUE(stroke(line, canvas.graphics()).has_value());
  EXPECT_EQ(canvas.at(9, 10), 0xff0000ffu);
  EXPECT_EQ(canvas.at(7, 10), 0u);

  // A miter join fills the outer corner of a right angle; a round join
  // leaves its tip.
  for (const LineJoinStyle join : {LineJoinStyle::miter, LineJoinStyle::round}) {
    Canvas corner(40, 40, 0x00000000);
    BezierPath path;
    path.moveTo(10, 30);
    path.lineTo(30, 30);
    path.lineTo(30, 10);
    path.setLineWidth(8);
    path.setLineJoinStyle(join);
    setStroke(kRed, corner.graphics());
    ASSERT_TRUE(stroke(path, corner.graphics()).has_value());
    EXPECT_EQ(corner.at(33, 33), join == LineJoinStyle::miter ? 0xff0000ffu : 0u);
  }

  // Width 2 under a scale of (3, 1): a vertical line 6 pixels wide, a
  // horizontal one 2 pixels high.
  Canvas scaled(60, 40, 0x00000000);
  scaled.context->scaleCTM(3, 1);
  BezierPath cross;
  cross.moveTo(10, 5);
  cross.lineTo(10, 35);
  cross.moveTo(12, 20);
  cross.lineTo(18, 20);
  cross.setLineWidth(2);
  setStroke(kRed, scaled.graphics());
  ASSERT_TRUE(stroke(cross, scaled.graphics()).has_value());
  for (std::uint64_t x = 26; x < 34; ++x) EXPECT_EQ(scaled.at(x, 10), x >= 27 && x < 33 ? 0xff0000ffu : 0u) << x;
  for (std::uint64_t y = 17; y < 23; ++y) EXPECT_EQ(scaled.at(45, y), y >= 19 && y < 21 ? 0xff0000ffu : 0u) << y;
}

TEST(BitmapContext, PathsOfAnyLengthAreDrawn) {
  // More edges than a fixed store holds, more crossings on one row than a
  // fixed crossing list, and a stroked sub-path of thousands of points.
  Canvas canvas(1200, 40, 0x00000000);
  BezierPath comb;
  for (int i = 0; i < 600; ++i) comb.appendRect(i * 2, 0, 1, 20);
  BezierPath zigzag;
  zigzag.moveTo(0, 30);
  for (int i = 1; i <= 3000; ++i) zigzag.lineTo(i * 0.4, i % 2 ? 29 : 31);
  zigzag.setLineWidth(1);
  setFill(kRed, canvas.graphics());
  setStroke(kRed, canvas.graphics());
  ASSERT_TRUE(fill(comb, canvas.graphics()).has_value());
  EXPECT_EQ(canvas.at(1198, 10), 0xff0000ffu);
  EXPECT_EQ(canvas.at(1199, 10), 0u);
  EXPECT_EQ(canvas.count(0xff0000ffu), 600u * 20u);
  ASSERT_TRUE(stroke(zigzag, canvas.graphics()).has_value());
  EXPECT_NE(canvas.at(1199, 30), 0u);

  // A tall polygon of many edges, swept band by band, as one shape: a
  // diamond of 2000 points with its corners on whole pixels.
  Canvas tall(200, 200, 0x00000000);
  BezierPath diamond;
  diamond.moveTo(100, 0);
  for (int i = 1; i < 2000; ++i) {
    const double t = i / 500.0;  // 0..4 round the four sides
    const int side = i / 500;
    const double f = t - side;
    const double xs[] = {100, 200, 100, 0, 100};
    const double ys[] = {0, 100, 200, 100, 0};
    diamond.lineTo(xs[side] + (xs[side + 1] - xs[side]) * f, ys[side] + (ys[side + 1] - ys[side]) * f);
  }
  diamond.closePath();
  setFill(kRed, tall.graphics());
  ASSERT_TRUE(fill(diamond, tall.graphics()).has_value());
  // Rows are filled symmetrically and whole inside: half the square.
  for (std::uint64_t y = 0; y < 200; y += 17) {
    const std::uint64_t half = y < 100 ? y : 199 - y;
    EXPECT_EQ(tall.at(100 - half, y) >> 24, tall.at(99 + half, y) >> 24) << y;
    if (half > 0) {
      EXPECT_EQ(tall.at(100 - half + 1, y), 0xff0000ffu) << y;
    }
    if (half < 99) {
      EXPECT_EQ(tall.at(99 - half - 1, y), 0u) << y;
    }
  }
  EXPECT_NEAR(static_cast<double>(tall.count(0xff0000ffu)), 20000, 300);
}

TEST(Gradient, ColoursBetweenLocationsInTheOrderGiven) {
  const DeviceColor black{0, 0, 0, 1};
  const DeviceColor white{1, 1, 1, 1};
  const DeviceColor clear{1, 1, 1, 0};
  EXPECT_FALSE(Gradient::create({}, {}).has_value());
  const DeviceColor seventeen[17] = {};
  const double locations[17] = {};
  EXPECT_FALSE(Gradient::create(seventeen, locations).has_value());
  EXPECT_FALSE(Gradient::create({&black, 1}, {locations, 2}).has_value());

  struct Case {
    std::vector<DeviceColor> colors;
    std::vector<double> locations;
    double t;
    DeviceColor expected;
  };
  const Case cases[] = {
      {{black}, {0.5}, 0.9, black},
      {{black, white}, {0.25, 0.75}, 0.1, black},
      {{black, white}, {0.25, 0.75}, 0.5, {0.5, 0.5, 0.5, 1}},
      {{black, white}, {0.25, 0.75}, 0.9, white},
      {{black, clear}, {0, 1}, 0.5, {0.5, 0.5, 0.5, 0.5}},  // straight components
      {{black, white, black}, {0.5, 1, 0}, 0.75, {0.5, 0.5, 0.5, 1}},  // not sorted
      {{black, white}, {0.5, 0.5}, 0.5, black},
  };
  for (const Case& c : cases) {
    const auto gradient = Gradient::create(c.colors, c.locations);
    ASSERT_TRUE(gradient.has_value());
    EXPECT_EQ(gradient->colorAt(c.t), c.expected) << c.t;
  }
}

TEST(BitmapContext, AxialGradientsFillTheClipWithoutExtension) {
  Canvas canvas(40, 4, 0x0000ffff);
  const DeviceColor colors[] = {{0, 0, 0, 1}, {1, 1, 1, 1}};
  const double locations[] = {0, 1};
  const auto gradient = Gradient::create(colors, locations);
  ASSERT_TRUE(gradient.has_value());
  const GraphicsContext graphics = canvas.graphics();
  graphics.saveGraphicsState();
  ASSERT_TRUE(addClip(rectPath(0, 0, 40, 2), graphics).has_value());
  drawFromPointToPoint(*gradient, 0, 0, 20, 0, graphics);
  graphics.restoreGraphicsState();
  EXPECT_EQ(canvas.at(0, 0), 0x060606ffu);  // t = 0.025 at the first centre
  EXPECT_EQ(canvas.at(10, 1), 0x868686ffu);
  EXPECT_EQ(canvas.at(19, 0), 0xf9f9f9ffu);
  EXPECT_EQ(canvas.at(20, 0), 0x0000ffffu);  // beyond the end
  EXPECT_EQ(canvas.at(10, 2), 0x0000ffffu);  // outside the clip
  // A zero-length axis draws nothing.
  drawFromPointToPoint(*gradient, 5, 5, 5, 5, graphics);
  EXPECT_EQ(canvas.at(30, 3), 0x0000ffffu);
}

}  // namespace
}  // namespace teskar::stand_in
