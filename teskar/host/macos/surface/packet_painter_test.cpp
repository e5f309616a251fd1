/*
 * Draws commands written as JSON onto small in-memory bitmaps and checks the painter by reading
 * the pixels back. A command goes through record() to a packet value, then through Surface::draw()
 * to TeskarPacketDrawCommand(), which paints into the bytes the Surface owns. A Surface starts out
 * opaque blue, so single pixels and exact counts tell what was painted and what was left alone.
 * Path building is also checked without drawing, on the elements that TeskarPacketShapePath() and
 * TeskarPacketRoundedRectPath() produce. The tests share no state, but a second draw on one
 * Surface paints over the first.
 */
#include "teskar/host/macos/surface/packet_painter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "teskar/host/macos/surface/packet_json.hpp"

namespace teskar {
namespace {

using stand_in::BezierPath;
using stand_in::Rect;

// Pixels are compared packed as 0xRRGGBBAA. kClear is not transparent: it is the opaque blue that
// the Surface constructor writes.
constexpr std::uint32_t kRed = 0xff0000ff;
constexpr std::uint32_t kClear = 0x0000ffff;

// A decoding failure is reported with its JSON but does not stop the test; the caller then goes on
// with a default PacketValue.
PacketValue record(const std::string& json) {
  const auto decoded = decodeJsonPacket(json);
  EXPECT_TRUE(decoded.has_value()) << json;
  return decoded.value_or(PacketValue{});
}

// A drawing target of surface size w × h points at `scale`, cleared to
// opaque blue.
struct Surface {
  std::uint64_t width;
  std::uint64_t height;
  double scale;
  // The context draws into this buffer, so the vector must not be resized while the context lives.
  // Members are destroyed in reverse order, so declaring it first makes the pixels outlive the
  // context.
  std::vector<std::uint8_t> pixels;
  std::unique_ptr<stand_in::BitmapContext> context;

  // w and h reach the bitmap as pixel counts: Surface(40, 40, 2) shows 20 × 20 points. pixel_x and
  // pixel_y say which surface pixel the top-left one holds.
  Surface(std::uint64_t w, std::uint64_t h, double s = 1, double pixel_x = 0, double pixel_y = 0)
      : width(w), height(h), scale(s), pixels(w * h * 4) {
    // Bytes 2 and 3 of each RGBA pixel, blue and alpha, get 0xff; red and green stay 0.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 4 >= 2) ? 0xff : 0;
    context = makePacketBitmapContext(pixels.data(), w, h, s, pixel_x, pixel_y);
  }
  stand_in::GraphicsContext graphics() const { return stand_in::GraphicsContext::withBitmapContext(*context, true); }
  // True also covers a command that was culled or fully clipped, so tests look at the pixels as
  // well as at the result.
  bool draw(const std::string& json, bool has_clip = false, Rect clip = {}) {
    const PacketValue command = record(json);
    return TeskarPacketDrawCommand(&command, graphics(), has_clip, nullptr, scale, clip);
  }
  std::uint32_t at(std::uint64_t x, std::uint64_t y) const { return context->pixel(x, y); }
  // Only exact matches count. An edge pixel that is partly covered is neither kRed nor kClear, so
  // an exact total also proves sharp edges.
  std::size_t count(std::uint32_t rgba) const {
    std::size_t n = 0;
    for (std::uint64_t y = 0; y < height; ++y) {
      for (std::uint64_t x = 0; x < width; ++x) n += at(x, y) == rgba;
    }
    return n;
  }
  bool untouched() const { return count(kClear) == width * height; }
};

// `extra` is spliced in right after the paint and must bring its own leading comma, as in
// `,"opacity":0.5`. The square covers 10 × 10 points, 100 pixels at scale 1.
std::string fillRect(const std::string& extra, const std::string& paint = R"({"kind":"color","color":[1,0,0,1]})") {
  return R"({"kind":"fill_rect_gradient","shape":{"kind":"rect","rect":[10,10,10,10]},"paint":)" + paint + extra + "}";
}

TEST(PacketPainter, TheMappingPutsPointsOnScaledPixelsFromTheTop) {
  Surface surface(40, 40, 2);
  ASSERT_TRUE(surface.draw(fillRect("")));
  // [10, 20) points at scale 2: pixels 20 to 39.
  EXPECT_EQ(surface.at(20, 20), kRed);
  EXPECT_EQ(surface.at(39, 39), kRed);
  EXPECT_EQ(surface.at(19, 20), kClear);
  EXPECT_EQ(surface.count(kRed), 400u);

  // A target holding the surface pixels from (15, 25) on.
  Surface entry(10, 10, 2, 15, 25);
  ASSERT_TRUE(entry.draw(fillRect("")));
  // The left edge lands on column 2·10 − 15 = 5 and the top on row 2·10 − 25 = −5, above the
  // target. Columns 5 to 9 over all 10 rows make the 50 red pixels.
  EXPECT_EQ(entry.at(4, 0), kClear);
  EXPECT_EQ(entry.at(5, 0), kRed);
  EXPECT_EQ(entry.at(9, 9), kRed);
  EXPECT_EQ(entry.count(kRed), 50u);
}

TEST(PacketPainter, ThePaintRecordDecidesAndOpacityFoldsIntoTheColour) {
  Surface solid(30, 30);
  ASSERT_TRUE(solid.draw(fillRect("")));
  EXPECT_EQ(solid.at(10, 10), kRed);
  EXPECT_EQ(solid.at(19, 19), kRed);
  EXPECT_EQ(solid.count(kRed), 100u);
  EXPECT_EQ(solid.count(kClear), 800u);

  Surface opaque(30, 30);
  // Alpha 1 times opacity 2 is clamped back to 1, so the result equals the plain fill.
  ASSERT_TRUE(opaque.draw(fillRect(R"(,"opacity":2)", R"({"kind":"color","color":[1,0,0,1]})")));
  EXPECT_EQ(opaque.count(kRed), 100u);
  Surface half(30, 30);
  ASSERT_TRUE(half.draw(fillRect(R"(,"opacity":0.5)")));
  // Red at alpha 0.5 over opaque blue leaves half of each, 0x80, and the alpha adds up to 1 again.
  EXPECT_EQ(half.at(15, 15), 0x800080ffu);

  Surface invisible(30, 30);
  // The negative opacity clamps alpha to 0. That is still a valid colour, so the command succeeds
  // and leaves no trace.
  ASSERT_TRUE(invisible.draw(fillRect(R"(,"opacity":-1)")));
  EXPECT_TRUE(invisible.untouched());
}

TEST(PacketPainter, CommandsThatCannotBeDrawnFailAndDrawNothing) {
  const std::string shape = R"("shape":{"kind":"rect","rect":[0,0,5,5]})";
  const std::string paint = R"("paint":{"kind":"color","color":[1,0,0,1]})";
  // Each case spoils one thing: the colour's length, the command kind, a missing or malformed
  // shape or paint, or the stop list. One bad stop rejects the whole gradient, even after a good
  // one.
  const std::string cases[] = {
      R"({"kind":"fill_rect_solid",)" + shape + R"(,"paint":{"kind":"color","color":[1,0,0]}})",
      R"({"kind":"fill_oval",)" + shape + "," + paint + "}",
      R"({"kind":"fill_rect_solid",)" + shape + "}",
      R"({"kind":"fill_rect_solid",)" + paint + "}",
      R"({"kind":"fill_rect_solid","shape":[0,0,5,5],)" + paint + "}",
      R"({"kind":"fill_rect_solid","shape":{"kind":"oval","rect":[0,0,5,5]},)" + paint + "}",
      R"({"kind":"fill_rect_solid",)" + shape + R"(,"paint":{"kind":"pattern"}})",
      R"({"kind":"fill_rect_solid",)" + shape + R"(,"paint":{"kind":"linear_gradient","stops":[]}})",
      R"({"kind":"fill_rect_solid",)" + shape + R"(,"paint":{"kind":"linear_gradient","stops":[{"color":[1,0,0,1]},7]}})",
      R"({"kind":"fill_rect_solid",)" + shape +
          R"(,"paint":{"kind":"linear_gradient","stops":[{"color":[1,0,0,1]},{"offset":1}]}})",
      R"({"shape":{"kind":"rect","rect":[0,0,5,5]},)" + paint + "}",
      R"({"kind":"draw_text",)" + shape + "," + paint + "}",
  };
  for (const std::string& json : cases) {
    Surface surface(10, 10);
    EXPECT_FALSE(surface.draw(json)) << json;
    EXPECT_TRUE(surface.untouched()) << json;
    // A failure must also undo the graphics states saved on the way, or the clip and transform
    // would stay on for the next command.
    EXPECT_EQ(surface.context->stateDepth(), 0u) << json;
  }
  Surface surface(10, 10);
  EXPECT_FALSE(TeskarPacketDrawCommand(nullptr, surface.graphics(), false, nullptr, 1, {}));
  // A value that is not a record is refused like a null command.
  const PacketValue number = PacketValue::number(3);
  EXPECT_FALSE(TeskarPacketDrawCommand(&number, surface.graphics(), false, nullptr, 1, {}));
}

TEST(PacketPainter, PathElements) {
  struct Case {
    const char* path;
    bool accepted;
  };
  // The two close cases differ in "points": without that array the element is rejected, with an
  // empty one it is accepted. Points beyond those a verb needs are not looked at, so "extra" does
  // no harm, while too few or malformed ones reject the path.
  const Case cases[] = {
      {R"([{"verb":"line_to","points":[[1,1]]}])", false},
      {R"([{"verb":"move_to","points":[[1,1]]},{"verb":"close"}])", false},
      {R"([{"verb":"move_to","points":[[1]]}])", false},
      {R"([{"verb":"move_to","points":[[1,1]]},{"verb":"arc_to","points":[[2,2]]}])", false},
      {R"([{"verb":"move_to","points":[[1,1]]},{"points":[[2,2]]}])", false},
      {R"([{"verb":"move_to","points":[[1,1]]},7])", false},
      {R"([{"verb":"move_to","points":[[1,1]]},{"verb":"cubic_to","points":[[1,1],[2,2]]}])", false},
      {R"([{"verb":"move_to","points":[[1,1]]},{"verb":"quad_to","points":[[1,1],5]}])", false},
      {R"([{"verb":"move_to","points":[]}])", false},
      {R"([{"verb":"move_to","points":[[1,1],"extra"]},{"verb":"close","points":[]}])", true},
      {R"([])", true},
  };
  for (const Case& c : cases) {
    const PacketValue shape = record(std::string(R"({"kind":"path","path":)") + c.path + "}");
    BezierPath path;
    EXPECT_EQ(TeskarPacketShapePath(&shape, path), c.accepted) << c.path;
    Surface surface(10, 10);
    EXPECT_EQ(surface.draw(std::string(R"({"kind":"fill_path","paint":{"kind":"color","color":[1,0,0,1]},)") +
                           R"("shape":{"kind":"path","path":)" + c.path + "}}"),
              c.accepted)
        << c.path;
    // This holds for the accepted paths too: an empty path and a closed single point enclose no
    // area.
    EXPECT_TRUE(surface.untouched()) << c.path;
  }

  // A quadratic becomes the cubic with controls P0 + ⅔(Q − P0) and E + ⅔(Q − E).
  const PacketValue quad = record(
      R"({"kind":"path","path":[{"verb":"move_to","points":[[0,0]]},{"verb":"quad_to","points":[[30,60],[90,0]]},)"
      R"({"verb":"close","points":[]},{"verb":"quad_to","points":[[3,6],[9,0]]}]})");
  BezierPath path;
  ASSERT_TRUE(TeskarPacketShapePath(&quad, path));
  // One element per verb: no move_to is inserted after the close.
  ASSERT_EQ(path.elements().size(), 4u);
  const PathElement& cubic = path.elements()[1];
  EXPECT_EQ(cubic.verb, PathVerb::cubic_to);
  // With P0 (0, 0), Q (30, 60) and E (90, 0), the first control is ⅔ · (30, 60) = (20, 40) and the
  // second (90, 0) + ⅔ · (−60, 60) = (50, 40).
  EXPECT_EQ(cubic.points[0], (Point{20, 40}));
  EXPECT_EQ(cubic.points[1], (Point{50, 40}));
  EXPECT_EQ(cubic.points[2], (Point{90, 0}));
  // After close the current point is the sub-path's start.
  EXPECT_EQ(path.elements()[3].points[0], (Point{2, 4}));
}

TEST(PacketPainter, RoundedRectanglesFollowTheCornerRadii) {
  const PacketValue radii = record(R"({"r":[4,8]})");
  BezierPath path;
  TeskarPacketRoundedRectPath(radii.find("r"), {0, 0, 10, 40}, path);
  const auto e = path.elements();
  // A move, four pairs of edge line and corner curve, and a close. The radius limit is half the
  // shorter side, here 5; the two bottom corners have no element of their own and take the first,
  // 4.
  ASSERT_EQ(e.size(), 10u);
  EXPECT_EQ(e[0].points[0], (Point{4, 0}));   // after the top-left radius
  EXPECT_EQ(e[1].points[0], (Point{5, 0}));   // up to the top-right radius, 8 clamped to 5
  EXPECT_EQ(e[2].points[2], (Point{10, 5}));
  EXPECT_EQ(e[3].points[0], (Point{10, 36}));  // bottom-right 4
  EXPECT_EQ(e[5].points[0], (Point{4, 40}));  // bottom-left 4
  EXPECT_EQ(e[8].points[2], (Point{4, 0}));
  EXPECT_EQ(e[9].verb, PathVerb::close);

  // A bare number gives square corners: lines through every corner.
  const PacketValue bare = record(R"({"kind":"rounded_rect","rect":[0,0,10,40],"radius":6})");
  ASSERT_TRUE(TeskarPacketShapePath(&bare, path));
  // `path` still holds the curves of the case above, so this also relies on TeskarPacketShapePath
  // resetting it.
  for (const PathElement& element : path.elements()) EXPECT_NE(element.verb, PathVerb::cubic_to);
  Surface surface(20, 50);
  ASSERT_TRUE(surface.draw(R"({"kind":"fill_rounded_rect_solid","paint":{"kind":"color","color":[1,0,0,1]},)"
                           R"("shape":{"kind":"rounded_rect","rect":[0,0,10,40],"radius":6}})"));
  EXPECT_EQ(surface.at(0, 0), kRed);
  EXPECT_EQ(surface.count(kRed), 400u);
}

TEST(PacketPainter, StrokeWidthsCapsAndJoinsByKind) {
  // 0.25 strokes 1 point wide: on the half-pixel edges of the rectangle
  // exactly one pixel.
  Surface rect(40, 40);
  ASSERT_TRUE(rect.draw(R"({"kind":"stroke_rect_solid","strokeWidth":0.25,"paint":{"kind":"color","color":[1,0,0,1]},)"
                        R"("shape":{"kind":"stroke_rect","rect":[10.5,10.5,20,20]}})"));
  // The left edge at x = 10.5 with 0.5 on either side fills exactly column 10.
  EXPECT_EQ(rect.at(10, 20), kRed);
  EXPECT_EQ(rect.at(9, 20), kClear);
  EXPECT_EQ(rect.at(11, 20), kClear);
  // The outer square is 21 × 21 = 441 pixels and the hole 19 × 19 = 361, which leaves 80.
  EXPECT_EQ(rect.count(kRed), 80u);  // miter corners complete the ring

  // draw_line takes the shape's width, never "strokeWidth".
  Surface line(40, 40);
  ASSERT_TRUE(line.draw(R"({"kind":"draw_line_solid","strokeWidth":9,"paint":{"kind":"color","color":[1,0,0,1]},)"
                        R"("shape":{"kind":"line","from":[10,20],"to":[30,20],"width":4}})"));
  // Width 4 around y = 20 covers rows 18 to 21. A width of 9 would reach row 22 as well, and a cap
  // beyond the end point would colour column 9.
  EXPECT_EQ(line.at(15, 18), kRed);
  EXPECT_EQ(line.at(15, 21), kRed);
  EXPECT_EQ(line.at(15, 22), kClear);
  EXPECT_EQ(line.at(9, 20), kClear);

  // stroke_path: round caps only for "round"; any other value is butt.
  for (const char* cap : {"round", "square", "ROUND"}) {
    Surface path(40, 40);
    ASSERT_TRUE(path.draw(std::string(R"({"kind":"stroke_path","strokeWidth":6,"cap":")") + cap +
                          R"(","paint":{"kind":"color","color":[1,0,0,1]},"shape":{"kind":"path","path":[)"
                          R"({"verb":"move_to","points":[[10,20]]},{"verb":"line_to","points":[[30,20]]}]}})"));
    const bool round = std::string(cap) == "round";
    // A round cap of radius 3 reaches back to x = 7 and covers this pixel whole. A true square cap
    // would cover it too, so kClear for "square" shows that it is treated as butt.
    EXPECT_EQ(path.at(8, 19), round ? kRed : kClear) << cap;
    EXPECT_EQ(path.at(10, 19), kRed) << cap;
  }
}

TEST(PacketPainter, GradientStops) {
  // The gradient runs along x over the whole rectangle, so column c is sampled at t = (c + 0.5) /
  // 100. "strokeWidth" matters only for the stroking kind.
  const auto gradient = [](const std::string& stops, const std::string& kind = "fill_rect_gradient") {
    return R"({"kind":")" + kind + R"(","strokeWidth":2,"shape":{"kind":"rect","rect":[0,0,100,4]},)"
           R"("paint":{"kind":"linear_gradient","start":[0,0],"end":[100,0],"stops":)" +
           stops + "}}";
  };
  const std::string red = R"({"color":[1,0,0,1]})";
  const std::string blue = R"({"color":[0,0,1,1]})";
  const std::string white = R"({"color":[1,1,1,1]})";
  const std::string black = R"({"color":[0,0,0,1]})";

  // 20 stops: only the first 16 count, so their default offsets run i / 15
  // and the last one used, red, holds at the end; the rest is not read.
  std::string twenty = "[";
  // Stop 17 is the bare number 5, which would reject the list if it were read; the blue ones would
  // show at the right end.
  for (int i = 0; i < 20; ++i) twenty += (i ? "," : "") + (i < 16 ? red : i == 17 ? std::string("5") : blue);
  twenty += "]";
  Surface many(100, 4);
  ASSERT_TRUE(many.draw(gradient(twenty)));
  EXPECT_EQ(many.at(99, 0), kRed);

  // Three stops without offsets sit at 0, 0.5 and 1.
  Surface three(100, 4);
  ASSERT_TRUE(three.draw(gradient("[" + black + "," + white + "," + black + "]")));
  EXPECT_EQ(three.at(0, 0), 0x030303ffu);  // t = 0.005 at the first pixel centre
  // t = 0.495 is 99 % of the way from black to white: 0.99 · 255 rounds to 252, 0xfc.
  EXPECT_EQ(three.at(49, 0), 0xfcfcfcffu);
  EXPECT_EQ(three.at(50, 0), 0xfcfcfcffu);
  EXPECT_EQ(three.at(99, 0), 0x030303ffu);

  // A single stop without offset sits at 0: its colour everywhere.
  Surface single(100, 4);
  ASSERT_TRUE(single.draw(gradient("[" + white + "]")));
  EXPECT_EQ(single.count(0xffffffff), 400u);

  // A stroked gradient is the first stop's colour.
  Surface stroked(100, 4);
  ASSERT_TRUE(stroked.draw(gradient("[" + red + "," + blue + "]", "stroke_path")));
  // Half of the 2-point stroke falls inside the rectangle, on rows 0 and 3 and columns 0 and 99. A
  // real gradient would be almost blue here.
  EXPECT_EQ(stroked.at(99, 0), kRed);
  EXPECT_EQ(stroked.at(0, 3), kRed);
  EXPECT_EQ(stroked.at(50, 2), kClear);

  // No extension: a gradient along [0, 100] over 200 points wide leaves
  // the part beyond 100 untouched.
  Surface wide(200, 4);
  ASSERT_TRUE(wide.draw(R"({"kind":"fill_rect_gradient","shape":{"kind":"rect","rect":[0,0,200,4]},)"
                        R"("paint":{"kind":"linear_gradient","start":[0,0],"end":[100,0],"stops":[)" +
                        red + "," + white + "]}}"));
  // At t = 0.005 green and blue are 0.005 · 255, rounded to 1; at t = 0.995 they reach 254.
  EXPECT_EQ(wide.at(0, 0), 0xff0101ffu);
  EXPECT_EQ(wide.at(99, 3), 0xfffefeffu);
  EXPECT_EQ(wide.at(100, 0), kClear);
  EXPECT_EQ(wide.count(kClear), 400u);
}

TEST(PacketPainter, ClipsCullingAndTransforms) {
  // A "clip" of 3 elements clips everything away and succeeds.
  Surface three(30, 30);
  EXPECT_TRUE(three.draw(fillRect(R"(,"clip":[0,0,30])")));
  EXPECT_TRUE(three.untouched());

  // With a scissor, "bounds" that miss it skip the command; without
  // "bounds" it is drawn, clipped to the scissor.
  const Rect scissor{0, 0, 15, 15};
  Surface culled(30, 30);
  // The square itself does overlap the scissor. Only the bounds decide the culling, so nothing is
  // drawn.
  EXPECT_TRUE(culled.draw(fillRect(R"(,"bounds":[16,16,4,4])"), true, scissor));
  EXPECT_TRUE(culled.untouched());
  Surface clipped(30, 30);
  EXPECT_TRUE(clipped.draw(fillRect(""), true, scissor));
  // What remains is 10 to 15 in both directions, 5 × 5 pixels.
  EXPECT_EQ(clipped.count(kRed), 25u);
  EXPECT_EQ(clipped.at(14, 14), kRed);
  EXPECT_EQ(clipped.at(15, 14), kClear);
  // A command clip and the scissor intersect.
  Surface both(30, 30);
  EXPECT_TRUE(both.draw(fillRect(R"(,"clip":[12,0,30,30])"), true, scissor));
  // Columns 12 to 14 and rows 10 to 14 pass both clips.
  EXPECT_EQ(both.count(kRed), 15u);

  // The transform maps the shape, not the clips: the rectangle moves 5
  // to the right and 5 down, the clip [0, 0, 18, 30] stays.
  Surface moved(30, 30);
  EXPECT_TRUE(moved.draw(fillRect(R"(,"clip":[0,0,18,30],"transform":[1,0,0,1,5,5])")));
  EXPECT_EQ(moved.at(15, 15), kRed);
  EXPECT_EQ(moved.at(14, 15), kClear);
  EXPECT_EQ(moved.at(17, 24), kRed);
  EXPECT_EQ(moved.at(18, 15), kClear);
  // The moved square spans 15 to 25 and the clip ends at 18: 3 columns by 10 rows. A clip that
  // moved along would end at 23 and leave 80.
  EXPECT_EQ(moved.count(kRed), 30u);
  // Nothing leaks into the next command.
  EXPECT_EQ(moved.context->stateDepth(), 0u);
  EXPECT_TRUE(moved.draw(fillRect("")));
  EXPECT_EQ(moved.at(10, 10), kRed);
  EXPECT_EQ(moved.at(17, 24), kRed);
  EXPECT_EQ(moved.count(kRed), 115u);  // 30 + 100 − the 15 both cover

  // A scaling transform with a stroke: the width scales with it.
  Surface scaled(40, 40);
  EXPECT_TRUE(scaled.draw(R"({"kind":"draw_line_solid","transform":[2,0,0,2,0,0],)"
                          R"("paint":{"kind":"color","color":[1,0,0,1]},)"
                          R"("shape":{"kind":"line","from":[5,10],"to":[15,10],"width":2}})"));
  // The line moves to y = 20 and its width doubles to 4, which gives rows 18 to 21.
  EXPECT_EQ(scaled.at(10, 18), kRed);
  EXPECT_EQ(scaled.at(10, 21), kRed);
  EXPECT_EQ(scaled.at(10, 22), kClear);
}

}  // namespace
}  // namespace teskar
