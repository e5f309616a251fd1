#include "teskar/host/macos/surface/packet_content.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/packet_painter.hpp"
#include "teskar/text/model/text_measure_generation.hpp"

namespace teskar {
namespace {

using stand_in::Rect;

PacketValue record(const std::string& json) {
  const auto decoded = decodeJsonPacket(json);
  EXPECT_TRUE(decoded.has_value()) << json;
  return decoded.value_or(PacketValue{});
}

// A drawing target of w × h pixels at `scale`, every pixel `fill`
// (premultiplied R, G, B, A).
struct Surface {
  std::uint64_t width;
  std::uint64_t height;
  double scale;
  std::vector<std::uint8_t> pixels;
  std::unique_ptr<stand_in::BitmapContext> context;
  PacketImageTable images;

  Surface(std::uint64_t w, std::uint64_t h, double s = 1, std::array<std::uint8_t, 4> fill = {255, 255, 255, 255})
      : width(w), height(h), scale(s), pixels(w * h * 4) {
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = fill[i % 4];
    context = makePacketBitmapContext(pixels.data(), w, h, s);
  }
  bool draw(const std::string& json, bool has_clip = false, Rect clip = {}) {
    const PacketValue command = record(json);
    return TeskarPacketDrawCommand(&command, stand_in::GraphicsContext::withBitmapContext(*context, true), has_clip,
                                   &images, scale, clip);
  }
  const std::uint8_t* at(std::uint64_t x, std::uint64_t y) const { return pixels.data() + (y * width + x) * 4; }
  // Whether any pixel of columns [x0, x1) × rows [y0, y1) differs from white.
  bool inked(std::uint64_t x0, std::uint64_t y0, std::uint64_t x1, std::uint64_t y1) const {
    for (std::uint64_t y = y0; y < y1 && y < height; ++y) {
      for (std::uint64_t x = x0; x < x1 && x < width; ++x) {
        if (at(x, y)[0] != 255 || at(x, y)[1] != 255) return true;
      }
    }
    return false;
  }
};

std::string text(const std::string& members) {
  return R"({"kind":"draw_text","text":{"color":[0,0,0,1])" + members + "}}";
}

// --- Text --------------------------------------------------------------------------

TEST(PacketText, SingleLinesDrawAboveTheirBaselineWithTheirDefaults) {
  Surface without_color(40, 40);
  EXPECT_FALSE(without_color.draw(R"({"kind":"draw_text","text":{"text":"H"}})"));
  EXPECT_FALSE(without_color.draw(R"({"kind":"draw_text"})"));
  EXPECT_FALSE(without_color.inked(0, 0, 40, 40));

  Surface line(60, 40);
  ASSERT_TRUE(line.draw(text(R"(,"text":"HH","size":12,"origin":[10,30])")));
  EXPECT_TRUE(line.inked(10, 18, 30, 30));  // the capitals sit on the baseline
  EXPECT_FALSE(line.inked(0, 0, 60, 17));
  EXPECT_FALSE(line.inked(0, 31, 60, 40));
  EXPECT_FALSE(line.inked(0, 0, 9, 40));

  // Size 0 draws at size 1, an unregistered font 42 like font 1, and lines
  // without a layout like the record's own text.
  const std::pair<std::string, std::string> same[] = {
      {R"(,"text":"HH","size":0,"origin":[10,30])", R"(,"text":"HH","size":1,"origin":[10,30])"},
      {R"(,"text":"Hx","font":42,"origin":[5,30])", R"(,"text":"Hx","origin":[5,30])"},
      {R"(,"text":"Hx","origin":[5,30],"lines":[{"text":"zz","baseline":10}])", R"(,"text":"Hx","origin":[5,30])"},
  };
  for (const auto& [a, b] : same) {
    Surface first(60, 40);
    Surface second(60, 40);
    ASSERT_TRUE(first.draw(text(a)));
    ASSERT_TRUE(second.draw(text(b)));
    EXPECT_TRUE(first.inked(0, 0, 60, 40)) << a;
    EXPECT_EQ(first.pixels, second.pixels) << a;
  }
}

TEST(PacketText, LinesModeDrawsEachLineAtItsOwnPlace) {
  Surface lines(80, 60);
  ASSERT_TRUE(lines.draw(text(
      R"(,"text":"ignored","origin":[40,0],"layout":{},"lines":[{"x":2,"baseline":15,"text":"H"},{"baseline":45,"text":"H"},{"x":2,"baseline":30,"text":""}])")));
  Surface expected(80, 60);
  ASSERT_TRUE(expected.draw(text(R"(,"text":"H","origin":[2,15])")));
  ASSERT_TRUE(expected.draw(text(R"(,"text":"H","origin":[40,45])")));
  EXPECT_EQ(lines.pixels, expected.pixels);

  Surface stopped(80, 60);
  EXPECT_FALSE(stopped.draw(text(R"(,"layout":{},"lines":[{"x":2,"baseline":15,"text":"H"},7,{"baseline":45,"text":"H"}])")));
  EXPECT_TRUE(stopped.inked(0, 0, 80, 20));
  EXPECT_FALSE(stopped.inked(0, 30, 80, 60));
}

TEST(PacketText, BoxModeWrapsOrCutsAtTheBoxEdge) {
  const std::string long_text = R"("text":"HHH HHH HHH HHH")";
  Surface cut(200, 60);
  ASSERT_TRUE(cut.draw(text("," + long_text + R"(,"origin":[0,14],"layout":{"wrap":"none","maxWidth":30})")));
  EXPECT_TRUE(cut.inked(0, 0, 30, 15));
  EXPECT_FALSE(cut.inked(31, 0, 200, 60));
  EXPECT_FALSE(cut.inked(0, 16, 200, 60));

  Surface wrapped(200, 80);
  ASSERT_TRUE(wrapped.draw(text("," + long_text + R"(,"origin":[0,14],"layout":{"maxWidth":30,"lineHeight":20})")));
  EXPECT_FALSE(wrapped.inked(31, 0, 200, 80));
  EXPECT_TRUE(wrapped.inked(0, 22, 30, 35));  // the second line, 20 points lower
  EXPECT_TRUE(wrapped.inked(0, 62, 30, 75));  // the fourth

  Surface ended(200, 40);
  ASSERT_TRUE(ended.draw(text(R"(,"text":"H","origin":[0,14],"layout":{"align":"end","maxWidth":100})")));
  EXPECT_FALSE(ended.inked(0, 0, 85, 40));
  EXPECT_TRUE(ended.inked(85, 0, 100, 15));
}

// A box of text draws the same pixels whatever texts were drawn before it:
// drawn with nothing measured yet, and again after the same text was drawn
// wrapped (a walk that keeps its advances for the thread).
TEST(PacketText, ABoxDrawsTheSameWhateverWasDrawnBefore) {
  static constexpr const char* kWords[] = {"alpha", "Wide", "gx", "MMMM", "text", "q", "lorem", "\xC3\x84\xC3\x96"};
  static constexpr const char* kAligns[] = {"center", "end"};
  std::mt19937 random(20'261'217);
  std::uniform_int_distribution<int> hundredths(0, 99);
  for (int n = 0; n < 200; ++n) {
    std::string words;
    for (std::uint32_t w = 0, count = 1 + random() % 3; w < count; ++w) {
      words += std::string(w > 0 ? " " : "") + kWords[random() % std::size(kWords)];
    }
    const std::string size = std::to_string(9 + random() % 12) + "." + std::to_string(hundredths(random));
    const std::string origin = std::to_string(random() % 40) + "." + std::to_string(hundredths(random)) + ",30";
    const std::string box = R"(,"text":")" + words + R"(","size":)" + size + R"(,"origin":[)" + origin +
                            R"(],"layout":{"align":")" + kAligns[random() % 2] + R"(","maxWidth":)" +
                            std::to_string(150 + random() % 60) + "." + std::to_string(hundredths(random));
    textMeasureGeneration().fetch_add(1);  // nothing measured yet
    Surface first(240, 40);
    ASSERT_TRUE(first.draw(text(box + R"(,"wrap":"none"})")));
    Surface wrapped(240, 40);
    ASSERT_TRUE(wrapped.draw(text(box + R"(,"wrap":"word"})")));
    Surface again(240, 40);
    ASSERT_TRUE(again.draw(text(box + R"(,"wrap":"none"})")));
    EXPECT_TRUE(first.inked(0, 0, 240, 40)) << box;
    EXPECT_EQ(first.pixels, again.pixels) << box;
  }
}

// A text whose bounds hold only part of it (as a face the plan cannot know
// draws past them): nothing is painted outside the bounds widened to whole
// pixels, drawn directly or under a transform, where the same text without
// bounds paints on.
TEST(PacketText, ATextPaintsOnlyWithinItsBoundsWidenedToWholePixels) {
  const std::string body = R"("text":{"color":[0,0,0,1],"text":"HHHHHHHH","size":20,"origin":[2,30]})";
  Surface free(180, 90, 1.5);
  ASSERT_TRUE(free.draw("{\"kind\":\"draw_text\"," + body + "}"));
  EXPECT_TRUE(free.inked(62, 0, 180, 90));
  for (const std::string transform : {"", R"("transform":[1,0,0,1,3,0],)"}) {
    Surface confined(180, 90, 1.5);
    // 1.5 × (0.2 + 40.1) = 60.45: pixels 0 to 60.
    ASSERT_TRUE(confined.draw(R"({"kind":"draw_text","bounds":[0.2,0,40.1,50],)" + transform + body + "}"));
    EXPECT_TRUE(confined.inked(55, 0, 61, 90)) << transform;
    EXPECT_FALSE(confined.inked(61, 0, 180, 90)) << transform;
  }
}

// --- Images ------------------------------------------------------------------------

std::shared_ptr<const stand_in::Image> image(std::uint64_t w, std::uint64_t h, std::array<std::uint8_t, 4> top,
                                             std::array<std::uint8_t, 4> bottom) {
  auto made = std::make_shared<stand_in::Image>();
  made->width = w;
  made->height = h;
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      const auto& c = y < h / 2 ? top : bottom;
      made->rgba.insert(made->rgba.end(), c.begin(), c.end());
    }
  }
  return made;
}

TEST(PacketImage, SourceAndFitGiveTheDrawnRectangles) {
  struct Case {
    const char* json;
    double w, h;
    std::optional<Rect> source;
    Rect destination;
  };
  const Case cases[] = {
      {R"({"src":[-10,0,20,20],"dst":[0,0,10,10]})", 100, 100, Rect{0, 0, 10, 20}, {0, 0, 10, 10}},
      {R"({"src":[10,0,-20,20],"dst":[0,0,10,10]})", 100, 100, Rect{0, 0, 10, 20}, {0, 0, 10, 10}},
      {R"({"src":[200,0,10,10],"dst":[0,0,10,10]})", 100, 100, std::nullopt, {}},
      {R"({"dst":[0,0,100,100],"fit":"contain"})", 200, 100, Rect{0, 0, 200, 100}, {0, 25, 100, 50}},
      {R"({"dst":[0,0,100,100],"fit":"cover"})", 200, 100, Rect{0, 0, 200, 100}, {-50, 0, 200, 100}},
      {R"({"dst":[0,0,100,100],"fit":"stretch"})", 200, 100, Rect{0, 0, 200, 100}, {0, 0, 100, 100}},
      {R"({"dst":[100,100,-100,-100],"fit":"odd"})", 200, 100, Rect{0, 0, 200, 100}, {0, 0, 100, 100}},
      {R"({"dst":[0,0,0,100]})", 200, 100, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto geometry = packetImageGeometry(record(c.json), c.w, c.h);
    ASSERT_EQ(geometry.has_value(), c.source.has_value());
    if (!geometry) continue;
    EXPECT_EQ(geometry->source, *c.source);
    EXPECT_EQ(geometry->destination, c.destination);
  }
}

TEST(PacketImage, ImagesDrawUprightWithOpacityRoundingAndSampling) {
  Surface s(20, 20, 1, {0, 0, 0, 0});
  s.images.put(3, image(4, 4, {255, 0, 0, 255}, {0, 0, 255, 255}));
  // "src" counts from the top edge: its top half is red.
  ASSERT_TRUE(s.draw(R"({"kind":"draw_image","image":{"image":3,"src":[0,0,4,2],"dst":[0,0,8,8],"sampling":"nearest"}})"));
  EXPECT_EQ(s.at(4, 4)[0], 255);
  EXPECT_EQ(s.at(4, 4)[2], 0);
  EXPECT_EQ(s.at(8, 4)[3], 0);  // nothing past "dst"

  Surface faded(10, 10, 1, {0, 0, 0, 0});
  faded.images.put(1, image(2, 2, {255, 255, 255, 255}, {255, 255, 255, 255}));
  ASSERT_TRUE(faded.draw(R"({"kind":"draw_image","opacity":0.5,"image":{"image":1,"dst":[0,0,10,10],"opacity":0.5}})"));
  EXPECT_EQ(faded.at(5, 5)[3], 64);  // 0.25 of 255

  for (const auto& [radius, corners] :
       {std::pair{std::string("[8,8,8]"), std::array{true, true, true, true}},
        std::pair{std::string("[0,0,0,8]"), std::array{true, true, true, false}}}) {
    Surface round(20, 20, 1, {0, 0, 0, 0});
    round.images.put(1, image(2, 2, {255, 255, 255, 255}, {255, 255, 255, 255}));
    ASSERT_TRUE(round.draw(R"({"kind":"draw_image","image":{"image":1,"dst":[0,0,20,20],"radius":)" + radius + "}}"));
    const std::pair<int, int> at[] = {{0, 0}, {19, 0}, {19, 19}, {0, 19}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(round.at(at[i].first, at[i].second)[3] != 0, corners[i]) << radius << i;
  }

  Surface missing(10, 10);
  EXPECT_FALSE(missing.draw(R"({"kind":"draw_image","image":{"image":"7","dst":[0,0,5,5]}})"));
  EXPECT_TRUE(missing.draw(R"({"kind":"draw_image","image":{"image":7,"dst":[0,0,5,5]}})"));
  EXPECT_FALSE(missing.inked(0, 0, 10, 10));
  const PacketValue bare = record(R"({"image":7,"dst":[0,0,5,5]})");
  EXPECT_FALSE(TeskarPacketDrawImage(&bare, nullptr, 1, stand_in::GraphicsContext::withBitmapContext(*missing.context, true)));
}

// A 2:1 image covering a 10 × 20 destination would be 40 wide: it is cut to
// the destination, which is all its bounds hold.
TEST(PacketImage, ACoveredImageIsCutToItsDestination) {
  Surface s(40, 30);
  s.images.put(1, image(4, 2, {255, 0, 0, 255}, {0, 0, 255, 255}));
  ASSERT_TRUE(s.draw(R"({"kind":"draw_image","image":{"image":1,"dst":[15,5.5,10,20],"fit":"cover"}})"));
  EXPECT_TRUE(s.inked(15, 6, 25, 25));
  EXPECT_FALSE(s.inked(0, 0, 15, 30));
  EXPECT_FALSE(s.inked(25, 0, 40, 30));
  // The fractional top edge covers half its pixel: red over white, halfway.
  EXPECT_GT(s.at(20, 5)[1], 100);
  EXPECT_LT(s.at(20, 5)[1], 155);
}

// --- Blur ----------------------------------------------------------------------------

// A transparent surface with one opaque white column at pixel `column`.
Surface column(std::uint64_t w, std::uint64_t h, double scale, std::uint64_t x) {
  Surface s(w, h, scale, {0, 0, 0, 0});
  for (std::uint64_t y = 0; y < h; ++y) std::fill(s.pixels.begin() + (y * w + x) * 4, s.pixels.begin() + (y * w + x) * 4 + 4, 255);
  return s;
}

std::string blur(const std::string& rect, double radius, const std::string& extra = "") {
  return R"({"kind":"blur","effect":{"kind":"blur","rect":)" + rect + R"(,"radius":)" + std::to_string(radius) + "}" +
         extra + "}";
}

TEST(PacketBlur, TheRadiusIsScaledRoundedAndCappedAt64) {
  struct Case {
    double radius;
    int r;  // 0: nothing changes
  };
  for (const Case c : {Case{100, 64}, Case{0.2, 0}, Case{0.25, 1}, Case{3, 6}}) {
    SCOPED_TRACE(c.radius);
    Surface s = column(400, 4, 2, 200);
    const std::vector<std::uint8_t> before = s.pixels;
    ASSERT_TRUE(s.draw(blur("[0,0,200,2]", c.radius)));
    if (c.r == 0) {
      EXPECT_EQ(s.pixels, before);
      continue;
    }
    EXPECT_EQ(s.at(200 + c.r, 1)[3], 255 / (2 * c.r + 1));
    EXPECT_EQ(s.at(200 - c.r, 1)[3], 255 / (2 * c.r + 1));
    EXPECT_EQ(s.at(201 + c.r, 1)[3], 0);
    EXPECT_EQ(s.at(199 - c.r, 1)[3], 0);
  }
}

TEST(PacketBlur, EdgesAverageFewerColumnsAndOnlyTheRegionChanges) {
  Surface edge = column(20, 6, 1, 0);
  ASSERT_TRUE(edge.draw(blur("[0,0,5,3]", 1)));
  EXPECT_EQ(edge.at(0, 1)[3], 127);  // columns 0 and 1 only
  EXPECT_EQ(edge.at(1, 1)[3], 85);
  EXPECT_EQ(edge.at(0, 4)[3], 255);  // below the region: read, not changed

  Surface half = column(20, 6, 1, 5);
  ASSERT_TRUE(half.draw(blur("[0,0,20,6]", 1, R"(,"opacity":0.5)")));
  EXPECT_EQ(half.at(5, 2)[3], 170);  // 255 + (85 - 255) / 2
  EXPECT_EQ(half.at(4, 2)[3], 43);   // 0 + 85 / 2, halves away from 0

  Surface scaled = column(40, 12, 1, 15);
  ASSERT_TRUE(scaled.draw(blur("[0,0,10,5]", 1, R"(,"transform":[2,0,0,2,0,0])")));
  EXPECT_EQ(scaled.at(13, 4)[3], 255 / 5);  // r = 2 on the box 20 × 10
  EXPECT_EQ(scaled.at(15, 10)[3], 255);     // below it

  Surface clipped = column(20, 6, 1, 5);
  ASSERT_TRUE(clipped.draw(blur("[0,0,20,6]", 1), true, Rect{0, 0, 5, 6}));
  EXPECT_EQ(clipped.at(4, 2)[3], 85);
  EXPECT_EQ(clipped.at(5, 2)[3], 255);  // outside the scissor
}

// The blur changes a pixel only as far as the target's clip lets it: a
// render limited to dirty rectangles clips to their union, a path.
TEST(PacketBlur, TheTargetsClipPathLimitsWhatChanges) {
  Surface s = column(20, 6, 1, 5);
  stand_in::BezierPath area;
  area.appendRect(0, 0, 5, 6);
  area.appendRect(6, 0, 2, 6);
  ASSERT_TRUE(s.context->clipToPath(area));
  ASSERT_TRUE(s.draw(blur("[0,0,20,6]", 1)));
  EXPECT_EQ(s.at(4, 2)[3], 85);
  EXPECT_EQ(s.at(5, 2)[3], 255);  // outside both rectangles
  EXPECT_EQ(s.at(6, 2)[3], 85);
  EXPECT_EQ(s.at(8, 2)[3], 0);

  // A clip edge across a pixel moves it part of the way.
  Surface half = column(20, 6, 1, 5);
  ASSERT_TRUE(half.context->clipToRect(0, 0, 5.5, 6));
  ASSERT_TRUE(half.draw(blur("[0,0,20,6]", 1)));
  EXPECT_EQ(half.at(5, 2)[3], 170);  // 255 + (85 − 255) / 2
}

// The blur that benchmarks set beside the painter's: without a clip the
// two change the same bytes; under a clip, the one ignoring it changes
// every pixel of its region as the blur without a clip does.
TEST(PacketBlur, IgnoringTheClipBlursTheWholeRegion) {
  const PacketValue effect = record(R"({"kind":"blur","rect":[0,0,20,6],"radius":1})");
  Surface plain = column(20, 6, 1, 5);
  ASSERT_TRUE(TeskarPacketApplyBlur(&effect, plain.context.get(), nullptr, false, 1, 1, {}));
  for (const bool clipped : {false, true}) {
    Surface ignoring = column(20, 6, 1, 5);
    if (clipped) {
      ASSERT_TRUE(ignoring.context->clipToRect(0, 0, 5.5, 6));
    }
    ASSERT_TRUE(packetApplyBlurIgnoringClip(&effect, ignoring.context.get(), nullptr, false, 1, 1, {}));
    EXPECT_EQ(ignoring.pixels, plain.pixels) << "clipped " << clipped;
  }
}

// --- Shadows ---------------------------------------------------------------------------

std::string shadow(const std::string& members) {
  return R"({"kind":"shadow","effect":{"kind":"shadow","rect":[10,10,10,10],"color":[0,0,0,1])" + members + "}}";
}

TEST(PacketShadow, TheShadowIsTheShapeDisplacedAndBlurred) {
  Surface plain(40, 40);
  ASSERT_TRUE(plain.draw(shadow(R"(,"offset":[4])")));
  EXPECT_LT(plain.at(15, 15)[0], 10);
  EXPECT_FALSE(plain.inked(20, 0, 40, 40));
  EXPECT_FALSE(plain.inked(0, 20, 40, 40));

  Surface moved(40, 40);
  ASSERT_TRUE(moved.draw(shadow(R"(,"offset":[4,6])")));
  EXPECT_LT(moved.at(22, 24)[0], 10);  // positive dy moves it down
  EXPECT_FALSE(moved.inked(0, 0, 40, 10));
  EXPECT_GT(moved.at(15, 12)[0], 250);  // only the all but invisible shape

  Surface scaled(80, 80, 2);
  ASSERT_TRUE(scaled.draw(shadow(R"(,"offset":[4,6])")));
  EXPECT_LT(scaled.at(44, 48)[0], 10);  // offsets in points times the scale

  Surface soft(40, 40);
  ASSERT_TRUE(soft.draw(shadow(R"(,"blur":4)")));
  EXPECT_TRUE(soft.inked(21, 15, 23, 16));   // spread past the edge
  const std::uint8_t inside = soft.at(15, 15)[0];
  EXPECT_GT(soft.at(21, 15)[0], inside);

  Surface refused(20, 20);
  EXPECT_FALSE(refused.draw(R"({"kind":"shadow","effect":{"kind":"shadow","rect":[1,1,5,5]}})"));
  EXPECT_FALSE(refused.draw(R"({"kind":"shadow","effect":{"kind":"glow","rect":[1,1,5,5],"color":[0,0,0,1]}})"));
  EXPECT_FALSE(refused.draw(R"({"kind":"shadow","effect":3})"));
}

}  // namespace
}  // namespace teskar
