// The shortcuts for wholly covered pixels (runs painted at once, one blend
// shared by equal pixels, rounded-rectangle interiors taken without
// measuring, full runs of the rasterizer) draw exactly what measuring and
// blending every pixel on its own draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_fixture.hpp"
#include "teskar/vector/raster_fixture.hpp"

namespace teskar {
namespace {

using render_fixture::planned;
using render_fixture::solid;
using render_fixture::TestSurface;

// Side in pixels of both square surfaces; it divides by 3, so each of the backdrop's three bands
// is exactly 32 rows high.
constexpr std::uint64_t kSide = 96;

// Makes random commands and transforms from one seeded generator. Gradient stops and path elements
// live in members that the next gradient or path overwrites, so a command has to be drawn before
// command() is called again; transform(), chance(), uniform() and coordinate() leave them alone.
class Shapes {
 public:
  explicit Shapes(std::uint32_t seed) : random_(seed) {}

  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }
  // The remainder runs from 0 to 99, so chance(25) holds for 0 to 24, chance(0) never and
  // chance(100) always.
  bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
  // Whole, half and arbitrary fractions of a pixel.
  float coordinate(float lo, float hi) {
    const float v = uniform(lo, hi);
    // Whole values put edges on pixel borders and halves put them on pixel centres, where inside
    // tests are decided by equality. Rounding can leave the range: coordinate(0.2f, 9) gives a
    // width of 0 for v = 0.3 and 9.5 for v = 8.7.
    switch (random_() % 3) {
      case 0:
        return std::round(v);
      case 1:
        return std::round(v) + 0.5f;
      default:
        return v;
    }
  }

  Color color() {
    // Half of the colours are exactly opaque, because only those can reach the stored runs and the
    // linear-light edges.
    const float alpha = chance(50) ? 1.0f : uniform(0.05f, 1);
    return {uniform(0, 1), uniform(0, 1), uniform(0, 1), alpha};
  }

  Paint paint() {
    if (!chance(25)) return solid(color());
    Paint paint;
    paint.kind = PaintKind::linear_gradient;
    paint.gradient.start = {coordinate(0, 60), coordinate(0, 60)};
    // Some gradients share x between both ends, so their colour changes only down the rows.
    paint.gradient.end = chance(30) ? Point{paint.gradient.start.x, coordinate(0, 90)}
                                    : Point{coordinate(0, 90), coordinate(0, 90)};
    stops_[0] = {0, color()};
    stops_[1] = {uniform(0, 1), color()};
    stops_[2] = {1, color()};
    paint.gradient.stops = stops_;
    return paint;
  }

  CornerRadii radii() {
    // Corners are drawn independently, so square and round ones mix, and nothing fits them to the
    // rectangle: a radius of 20 can meet a side of 5.
    const auto one = [&] { return chance(20) ? 0.0f : coordinate(0, 20); };
    if (chance(20)) return {};
    return {one(), one(), one(), one()};
  }

  AffineTransform transform() {
    switch (random_() % 4) {
      case 0:
        return {};
      case 1:
        return {1, 0, 0, 1, uniform(-5, 5), uniform(-5, 5)};
      case 2: {
        const float s = chance(50) ? 2.0f : uniform(0.5f, 2.5f);
        return {s, 0, 0, s, uniform(-3, 3), uniform(-3, 3)};
      }
      default: {
        // A rotation by up to almost a full turn, with a uniform scale. The offset of 30 to 60
        // moves the origin well into the surface, so that turned shapes still tend to land on it.
        const float a = uniform(0, 6.28f);
        const float s = uniform(0.6f, 1.6f);
        return {s * std::cos(a), s * std::sin(a), -s * std::sin(a), s * std::cos(a), uniform(30, 60),
                uniform(30, 60)};
      }
    }
  }

  CanvasCommand command() {
    CanvasCommand c;
    // Width and height may be negative, so the renderer also meets rectangles given from their far
    // corner: x = 30 with width -10 reaches left to 20.
    c.rect = {coordinate(-10, 70), coordinate(-10, 70), coordinate(-20, 60), coordinate(-20, 60)};
    c.radii = radii();
    switch (random_() % 7) {
      case 0:
        c.kind = CanvasCommandKind::fill_rect;
        c.paint = paint();
        break;
      case 1:
        c.kind = CanvasCommandKind::fill_rounded_rect;
        c.paint = paint();
        break;
      case 2:
        c.kind = CanvasCommandKind::stroke_rect;
        c.stroke = {paint(), coordinate(0.2f, 9)};
        break;
      case 3:
        c.kind = CanvasCommandKind::draw_line;
        c.from = {coordinate(-10, 100), coordinate(-10, 100)};
        c.to = {coordinate(-10, 100), coordinate(-10, 100)};
        c.stroke = {paint(), coordinate(0.5f, 12)};
        break;
      case 4:
        c.kind = CanvasCommandKind::shadow;
        c.offset = {coordinate(-4, 4), coordinate(-4, 4)};
        // An exact 0 is forced often, as a random blur would seldom give a shadow with hard edges.
        c.blur = chance(30) ? 0.0f : coordinate(0, 12);
        c.spread = coordinate(-4, 6);
        c.color = color();
        break;
      case 5:
        c.kind = CanvasCommandKind::fill_path;
        c.paint = paint();
        c.elements = path();
        break;
      default:
        c.kind = CanvasCommandKind::stroke_path;
        c.stroke = {paint(), coordinate(0.3f, 14)};
        c.round_cap = chance(50);
        c.elements = path();
        break;
    }
    return c;
  }

 private:
  std::span<const PathElement> path() {
    using namespace raster_fixture;
    elements_.clear();
    const float x = coordinate(0, 60);
    const float y = coordinate(0, 60);
    elements_.push_back(moveTo(x, y));
    elements_.push_back(lineTo(coordinate(0, 90), coordinate(0, 90)));
    elements_.push_back(cubicTo(coordinate(0, 90), coordinate(0, 90), coordinate(0, 90), coordinate(0, 90),
                                coordinate(0, 90), coordinate(0, 90)));
    elements_.push_back(quadTo(coordinate(0, 90), coordinate(0, 90), coordinate(0, 90), coordinate(0, 90)));
    if (chance(50)) {
      // A second, triangular contour. With inner = 10 it runs from (x + 10, y + 10) to (x + 30, y
      // + 10) and (x + 30, y + 30). A close that follows ends this contour and leaves the first
      // one open.
      const float inner = uniform(4, 20);
      elements_.push_back(moveTo(x + inner, y + inner));
      elements_.push_back(lineTo(x + 3 * inner, y + inner));
      elements_.push_back(lineTo(x + 3 * inner, y + 3 * inner));
    }
    if (chance(70)) elements_.push_back(close());
    return elements_;
  }

  std::mt19937 random_;
  GradientStop stops_[3];
  std::vector<PathElement> elements_;
};

// A backdrop with flat areas (where equal pixels share a blend), noise and
// transparent pixels.
void paintBackdrop(std::vector<std::uint8_t>& bytes, std::mt19937& random) {
  for (std::uint64_t y = 0; y < kSide; ++y) {
    for (std::uint64_t x = 0; x < kSide; ++x) {
      std::uint8_t* p = bytes.data() + (y * kSide + x) * 4;
      // Rows 0 to 31 are flat and opaque, rows 32 to 63 are noise in all four channels, alpha
      // included, and rows 64 to 95 are black with alpha 0 on the left half and 128 on the right.
      if (y < kSide / 3) {
        const std::uint8_t flat[4] = {30, 140, 200, 255};
        std::memcpy(p, flat, 4);
      } else if (y < 2 * kSide / 3) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(random());
      } else {
        const std::uint8_t clear[4] = {0, 0, 0, static_cast<std::uint8_t>(x < kSide / 2 ? 0 : 128)};
        std::memcpy(p, clear, 4);
      }
    }
  }
}

TEST(ReferenceShortcuts, DrawTheSameBytesAsMeasuringEveryPixel) {
  Shapes shapes(60);
  // The backdrop has its own generator, so changing the noise does not shift the sequence of
  // shapes.
  std::mt19937 noise(7);
  TestSurface fast(kSide, kSide, {});
  TestSurface direct(kSide, kSide, {});
  direct.surface().setEachPixelMeasured(true);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // A new backdrop every eighth round keeps the surface from filling up with earlier shapes; the
    // rounds between draw over each other's results. Copying the bytes gives both surfaces the
    // same start.
    if (round % 8 == 0) {
      paintBackdrop(fast.bytes(), noise);
      direct.bytes() = fast.bytes();
    }
    const CanvasCommand command = shapes.command();
    const AffineTransform transform = shapes.transform();
    const float opacity = shapes.chance(60) ? 1.0f : shapes.uniform(0, 1);
    std::optional<Rect> clip;
    if (shapes.chance(40)) {
      clip = Rect{shapes.coordinate(0, 50), shapes.coordinate(0, 50), shapes.coordinate(5, 60),
                  shapes.coordinate(5, 60)};
    }
    const Status drawn_fast = fast.draw(command, transform, opacity, clip);
    const Status drawn_direct = direct.draw(command, transform, opacity, clip);
    // A command may fail, but then it has to fail on both surfaces.
    ASSERT_EQ(drawn_fast.has_value(), drawn_direct.has_value());
    // The whole buffers are compared and the first difference ends the test, since later rounds
    // would only carry it on.
    ASSERT_EQ(fast.bytes(), direct.bytes()) << "kind " << static_cast<int>(command.kind);
  }
}

}  // namespace
}  // namespace teskar
