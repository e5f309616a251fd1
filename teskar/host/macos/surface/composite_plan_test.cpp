/*
 * Checks the planning rules with small JSON packets and hand-computed pixel results. solidFill
 * builds the common fill command, parse decodes it, and classify runs one command against a 200 by
 * 200 pixel target with fresh counters, so a test sees exactly what that command added. Tests of
 * partial passes first build regions with compositeRegions and hand them to classification by
 * pointer. The later tests mostly call the region and scratch functions directly.
 */
#include "teskar/host/macos/surface/composite_plan.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "teskar/host/macos/surface/packet_json.hpp"

namespace teskar {
namespace {

using Rect = stand_in::Rect;

PacketValue parse(const std::string& json) {
  auto value = decodeJsonPacket(json);
  EXPECT_TRUE(value.has_value()) << json;
  return value.value_or(PacketValue{});
}

struct Classified {
  CompositeVerdict verdict;
  CompositeItem item;
  CompositeCounters counters;
};

// At the default scale of 2 the target is 100 by 100 points. With regions null the region test is
// skipped, as in a full pass.
Classified classify(const std::string& json, double scale = 2, const CompositeRegions* regions = nullptr,
                    bool has_scissor = false, Rect scissor = {}) {
  Classified out{};
  CompositeClassifyInput input{{200, 200, scale}, regions, has_scissor, scissor};
  out.verdict = classifyCompositeCommand(parse(json), input, out.counters, out.item);
  return out;
}

// The same rect serves as bounds and shape. Green 1.5 and blue -1 make clamping visible in the
// resulting colour. extra is pasted in after the paint, so it must begin with a comma.
std::string solidFill(const std::string& rect, const std::string& extra = "", const std::string& alpha = "1") {
  return R"({"kind":"fill_rect_solid","bounds":)" + rect + R"(,"shape":{"rect":)" + rect +
         R"(},"paint":{"kind":"color","color":[0.2,1.5,-1,)" + alpha + "]}" + extra + "}";
}

TEST(CompositePlan, AlignedOpaqueSolidFillIsOneFlatQuad) {
  const Classified c = classify(solidFill("[10,10,20,20]", R"(,"opacity":1)"));
  EXPECT_EQ(c.verdict, CompositeVerdict::done);
  EXPECT_EQ(c.item.mode, CompositeMode::flat);
  EXPECT_EQ(c.item.pixels, (CompositePixelRect{20, 20, 40, 40}));
  EXPECT_EQ(c.item.color, (std::array<float, 4>{0.2f, 1, 0, 1}));
  EXPECT_EQ(c.counters.drawn, 1u);
  EXPECT_EQ(c.counters.direct, 1u);
}

// One reason each, in order: a left edge at pixel 20.6, opacity below 1, a transform though it is
// the identity, alpha below 1, a clip of three numbers, an empty intersection with the clip, and a
// kind other than fill_rect_solid.
TEST(CompositePlan, FillsThatAreNotFlatTakeTheRasterRoad) {
  const std::string cases[] = {
      solidFill("[10.3,10,20,20]"),
      solidFill("[10,10,20,20]", R"(,"opacity":0.99)"),
      solidFill("[10,10,20,20]", R"(,"transform":[1,0,0,1,0,0])"),
      solidFill("[10,10,20,20]", "", "0.5"),
      solidFill("[10,10,20,20]", R"(,"clip":[0,0,100])"),
      solidFill("[10,10,20,20]", R"(,"clip":[40,40,10,10])"),  // clipped to nothing
      R"({"kind":"fill_rect_gradient","bounds":[0,0,5,5]})",
  };
  for (const std::string& json : cases) {
    const Classified c = classify(json);
    EXPECT_EQ(c.verdict, CompositeVerdict::raster_road) << json;
    EXPECT_EQ(c.item.mode, CompositeMode::raster) << json;
    EXPECT_EQ(c.counters.drawn, 1u) << json;
    EXPECT_EQ(c.counters.direct, 0u) << json;
  }
}

// At scale 1 the fill covers x 10 to 30 and the clip starts at 15, leaving 15 to 30; y keeps its
// 10 to 30 because the clip covers 0 to 100.
TEST(CompositePlan, FlatQuadCutByAFourElementClip) {
  const Classified c = classify(solidFill("[10,10,20,20]", R"(,"clip":[15,0,100,100])"), 1);
  EXPECT_EQ(c.item.mode, CompositeMode::flat);
  EXPECT_EQ(c.item.pixels, (CompositePixelRect{15, 10, 15, 20}));
}

// In order: radius 0, opacity 0, a clip that misses the rectangle, an effect that is an array
// instead of a record, and a radius that is 0.4 pixels and rounds to 0. Drawn ends at 0 because
// dropBlur undoes the increment.
TEST(CompositePlan, BlursThatDoNothingAreDroppedAndUncounted) {
  const std::string cases[] = {
      R"({"kind":"blur","effect":{"rect":[0,0,50,50],"radius":0}})",
      R"({"kind":"blur","opacity":0,"effect":{"rect":[0,0,50,50],"radius":4}})",
      R"({"kind":"blur","clip":[60,60,10,10],"effect":{"rect":[0,0,50,50],"radius":4}})",
      R"({"kind":"blur","effect":[0,0,50,50]})",
      R"({"kind":"blur","effect":{"rect":[0,0,50,50],"radius":0.2}})",
  };
  for (const std::string& json : cases) {
    const Classified c = classify(json);
    EXPECT_EQ(c.verdict, CompositeVerdict::done) << json;
    EXPECT_EQ(c.item.mode, CompositeMode::skip) << json;
    EXPECT_EQ(c.counters.drawn, 0u) << json;
    EXPECT_EQ(c.counters.direct, 0u) << json;
  }
}

// Clip and scissor together leave x 10 to 30 and y 0 to 30. Cut with the effect this is x 10 to
// 30, y 5 to 30, which doubles to pixels 20 to 60 and 10 to 60.
TEST(CompositePlan, BlurPlansAPixelRectangleCutByClipAndScissor) {
  const Classified c = classify(R"({"kind":"blur","clip":[0,0,30,30],"effect":{"rect":[5.5,5,50,50],"radius":1.25}})",
                                2, nullptr, true, Rect{10, 0, 100, 100});
  EXPECT_EQ(c.item.mode, CompositeMode::blur);
  EXPECT_EQ(c.item.pixels, (CompositePixelRect{20, 10, 40, 50}));
  EXPECT_EQ(c.item.blur_radius_px, 3u);  // 2.5 rounds away from 0
  EXPECT_EQ(c.counters.drawn, 1u);
  EXPECT_EQ(c.counters.direct, 1u);
}

// Both refused commands lie at 50 to 55, well clear of the dirty square 0 to 10, so a refusal
// shows that the kind is tested before the regions.
TEST(CompositePlan, UnknownCommandsEndTheCompositeEvenOutsideEveryRegion) {
  const Rect dirty[] = {{0, 0, 10, 10}};
  const CompositeRegions regions = compositeRegions({200, 200, 2}, {false, true, {}, dirty});
  const std::string refused[] = {R"({"kind":"fill_circle","bounds":[50,50,5,5]})", R"({"bounds":[50,50,5,5]})"};
  for (const std::string& json : refused) {
    EXPECT_EQ(classify(json, 2, &regions, true).verdict, CompositeVerdict::refuse) << json;
  }
  CompositeCounters counters;
  CompositeItem item;
  const PacketValue not_a_record = PacketValue::array({PacketValue::number(1)});
  EXPECT_EQ(classifyCompositeCommand(not_a_record, {{200, 200, 2}, &regions, true, {}}, counters, item),
            CompositeVerdict::refuse);
  const Classified outside = classify(solidFill("[50,50,5,5]"), 2, &regions, true);
  EXPECT_EQ(outside.verdict, CompositeVerdict::done);
  EXPECT_EQ(outside.item.mode, CompositeMode::skip);
  EXPECT_EQ(outside.counters.drawn, 0u);
  // Without bounds a command is drawn in every pass.
  EXPECT_EQ(classify(R"({"kind":"draw_text"})", 2, &regions, true).counters.drawn, 1u);
}

// Bounds holding a NaN meet no dirty rectangle, so a full pass leaves the
// command out as a partial one does.
TEST(CompositePlan, BoundsHoldingANaNDrawNothingInAnyPass) {
  const PacketValue fill = parse(solidFill("[10,10,20,20]"));
  std::vector<PacketMember> members(fill.members().begin(), fill.members().end());
  // JSON has no NaN literal, so the bounds are replaced after parsing. The shape keeps its valid
  // rectangle, which leaves the bounds as the only cause of the skip.
  for (PacketMember& m : members) {
    if (m.key != "bounds") continue;
    m.value = PacketValue::array({PacketValue::number(std::numeric_limits<double>::quiet_NaN()),
                                  PacketValue::number(10), PacketValue::number(20), PacketValue::number(20)});
  }
  const PacketValue command = PacketValue::record(std::move(members));
  const Rect dirty[] = {{0, 0, 50, 50}};
  const CompositeRegions partial = compositeRegions({200, 200, 2}, {false, true, {}, dirty});
  for (const CompositeRegions* regions : {static_cast<const CompositeRegions*>(nullptr), &partial}) {
    CompositeCounters counters;
    CompositeItem item;
    EXPECT_EQ(classifyCompositeCommand(command, {{200, 200, 2}, regions, regions != nullptr, {}}, counters, item),
              CompositeVerdict::done);
    EXPECT_EQ(counters.drawn, 0u);
  }
}

TEST(CompositePlan, AcceptedKinds) {
  for (std::string_view kind : {"fill_rect", "fill_rect_gradient", "fill_rounded_rect_x", "stroke_rect", "draw_line",
                                "fill_path", "stroke_path", "draw_text", "shadow", "blur", "draw_image"}) {
    EXPECT_TRUE(compositeAcceptsKind(kind)) << kind;
  }
  for (std::string_view kind : {"", "fill_path_x", "draw_images", "blurs", "fill_rec"}) {
    EXPECT_FALSE(compositeAcceptsKind(kind)) << kind;
  }
}

// Rectangles 0 and 2 merge into 0 to 15 on both axes, and the last one moves from slot 3 into slot
// 2. It only shares the edge x = 15 with the union, so it stays separate.
TEST(CompositePlan, OverlappingDirtyRectanglesMergeAndTouchingOnesStayApart) {
  const Rect dirty[] = {{0, 0, 10, 10}, {30, 30, 5, 5}, {5, 5, 10, 10}, {15, 0, 5, 5}};
  const CompositeRegions r = compositeRegions({100, 100, 1}, {false, true, {}, dirty});
  ASSERT_TRUE(r.partial);
  ASSERT_EQ(r.count, 3u);
  EXPECT_EQ(r.slots[0].rect, (Rect{0, 0, 15, 15}));
  EXPECT_EQ(r.slots[1].rect, (Rect{30, 30, 5, 5}));
  EXPECT_EQ(r.slots[2].rect, (Rect{15, 0, 5, 5}));
  EXPECT_EQ(r.repaint, (Rect{0, 0, 35, 35}));
}

TEST(CompositePlan, RegionsSnapOutwardsToWholePixels) {
  const Rect dirty[] = {{0.3, 0.3, 1, 1}};
  const CompositeRegions r = compositeRegions({100, 100, 2}, {false, true, {}, dirty});
  ASSERT_EQ(r.count, 1u);
  EXPECT_EQ(r.slots[0].scissor, (CompositePixelRect{0, 0, 3, 3}));
  EXPECT_EQ(r.slots[0].rect, (Rect{0, 0, 1.5, 1.5}));
  // Without dirty rectangles the scissor is the one region; it is clamped.
  const CompositeRegions s = compositeRegions({100, 100, 2}, {false, true, {40, -5, 20, 10}, {}});
  // In pixels x runs 80 to 120 and y -10 to 10; clamping to 100 by 100 leaves 80 to 100 and 0 to
  // 10.
  EXPECT_EQ(s.slots[0].scissor, (CompositePixelRect{80, 0, 20, 10}));
}

// The first request has the full flag set despite its scissor, the second has no scissor; either
// way the dirty rectangle is ignored.
TEST(CompositePlan, FullPassIsOneRegionOverTheTarget) {
  const Rect dirty[] = {{0, 0, 1, 1}};
  for (const CompositePassRequest& request :
       {CompositePassRequest{true, true, {0, 0, 1, 1}, dirty}, CompositePassRequest{false, false, {}, dirty}}) {
    const CompositeRegions r = compositeRegions({300, 200, 2}, request);
    EXPECT_FALSE(r.partial);
    ASSERT_EQ(r.count, 1u);
    EXPECT_EQ(r.slots[0].scissor, (CompositePixelRect{0, 0, 300, 200}));
    EXPECT_EQ(r.repaint, (Rect{0, 0, 150, 100}));
  }
}

// The rectangles are 5 wide and start 10 apart, so none merge and count equals the number read.
TEST(CompositePlan, AtMostNineDirtyRectanglesAreRead) {
  std::vector<Rect> dirty;
  for (int i = 0; i < 12; ++i) dirty.push_back({i * 10.0, 0, 5, 5});
  EXPECT_EQ(compositeRegions({200, 200, 1}, {false, true, {}, dirty}).count, 9u);
}

TEST(CompositePlan, CommandOverTwoRegionsIsDrawnInBoth) {
  const Rect dirty[] = {{0, 0, 10, 10}, {20, 0, 10, 10}};
  const CompositeRegions regions = compositeRegions({100, 100, 1}, {false, true, {}, dirty});
  const Classified c = classify(solidFill("[5,2,20,3]"), 1, &regions, true);
  EXPECT_EQ(c.item.mode, CompositeMode::flat);
  EXPECT_TRUE(compositeItemDrawsInRegion(c.item, regions.slots[0], true));
  EXPECT_TRUE(compositeItemDrawsInRegion(c.item, regions.slots[1], true));
  // This fill spans x 1 to 3 and misses the second region at 20 to 30, yet with partial false it
  // is drawn there regardless.
  const Classified left = classify(solidFill("[1,1,2,2]"), 1, &regions, true);
  EXPECT_TRUE(compositeItemDrawsInRegion(left.item, regions.slots[0], true));
  EXPECT_FALSE(compositeItemDrawsInRegion(left.item, regions.slots[1], true));
  EXPECT_TRUE(compositeItemDrawsInRegion(left.item, regions.slots[1], false));
}

// In order: the plain margin, a margin clamped at the left and bottom edges, a cut to the repaint
// area before widening (40 to 50 becomes 39 to 51), and three areas that vanish: no overlap, zero
// width, outside the target.
TEST(CompositePlan, ScratchRegionKeepsAOnePixelMargin) {
  EXPECT_EQ(compositeScratchRegion({10, 10, 5, 5}, {100, 100, 1}, std::nullopt), (CompositePixelRect{9, 9, 7, 7}));
  EXPECT_EQ(compositeScratchRegion({0, 95, 10, 10}, {100, 100, 1}, std::nullopt), (CompositePixelRect{0, 94, 11, 6}));
  EXPECT_EQ(compositeScratchRegion({0, 0, 50, 50}, {100, 100, 1}, Rect{40, 40, 60, 60}),
            (CompositePixelRect{39, 39, 12, 12}));
  EXPECT_EQ(compositeScratchRegion({0, 0, 5, 5}, {100, 100, 1}, Rect{40, 40, 6, 6}), std::nullopt);
  EXPECT_EQ(compositeScratchRegion({10, 10, 0, 5}, {100, 100, 1}, std::nullopt), std::nullopt);
  EXPECT_EQ(compositeScratchRegion({200, 200, 5, 5}, {100, 100, 1}, std::nullopt), std::nullopt);
}

// Covers both sides of the step at 64 and of the limit at 8192.
TEST(CompositePlan, ScratchTextureSidesRoundUpToSixtyFour) {
  const std::pair<std::uint32_t, std::optional<std::uint32_t>> cases[] = {
      {0, std::nullopt}, {1, 64}, {7, 64}, {64, 64}, {65, 128}, {8191, 8192}, {8192, 8192}, {8193, std::nullopt}};
  for (const auto& [pixels, side] : cases) EXPECT_EQ(compositeScratchTextureSide(pixels), side) << pixels;
}

}  // namespace
}  // namespace teskar
