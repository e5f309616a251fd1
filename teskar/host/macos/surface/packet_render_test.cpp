/*
 * Runs drawPacketCommands on a 10 × 10 pixel surface and checks its result code, single pixels and
 * the cache counters. Backing owns the state, pixels, packets and dirty list of one surface; a
 * test adjusts its pass and dirty rectangles, calls render() and reads pixels back with at().
 * Three colours tell the outcomes apart: grey was never touched, blue was cleared, red was drawn.
 * Later tests cover parallel cache builds, undefined bounds and the pixel alignment of rectangles.
 */
#include "teskar/host/macos/surface/packet_render.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "teskar/base/parallel_for.hpp"
#include "teskar/base/process_fixture.hpp"
#include "teskar/host/macos/surface/raster_cache.hpp"
#include "teskar/host/macos/surface/surface_state_fixture.hpp"
#include "teskar/reference/reference_blur.hpp"
#include "teskar/reference/render_surface.hpp"

namespace teskar {
namespace {

constexpr std::uint32_t kRed = 0xff0000ff;
constexpr std::uint32_t kGrey = 0x808080ff;

// A 10 × 10 pixel backing filled with opaque grey, and its commands.
struct Backing {
  SurfaceCanvasState state;
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(10 * 10 * 4);
  PacketValue commands;
  PacketValue keys;
  PacketRenderPass pass;
  // Owned here because the pass holds only a span; render() points the span at this list each
  // time, so a test may replace the list freely.
  std::vector<stand_in::Rect> dirty;

  // With the default "null" the keys are no array, so every command is drawn without the raster
  // cache.
  explicit Backing(const std::string& commands_json, const std::string& keys_json = "null") {
    state.now_ns = [] { return std::uint64_t{0}; };
    // Each fourth byte is alpha, so a pixel reads 128, 128, 128, 255, which is kGrey.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 4 == 3 ? 255 : 128;
    commands = packetRecord(R"({"c":)" + commands_json + "}");
    keys = packetRecord(R"({"k":)" + keys_json + "}");
    pass.clear_color = {0, 0, 1, 1};
    // Scale and size match the pass's default scale and the size render() passes on.
    rasterCacheEnsure(state, 1, 10, 10);
  }
  std::int8_t render() {
    pass.dirty_rects = dirty;
    return drawPacketCommands(state, commands.find("c")->items(), keys.find("k"), pixels.data(), 10, 10, pass);
  }
  // Packs the four bytes with red highest, to compare with the colour constants. Pixel (3, 3)
  // starts at byte 132. Both coordinates must be below 10.
  std::uint32_t at(std::size_t x, std::size_t y) const {
    const std::uint8_t* p = pixels.data() + (y * 10 + x) * 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  }
};

constexpr std::uint32_t kBlue = 0x0000ffff;

TEST(PacketRender, FullPassClearsEverythingWhateverTheDirtyRects) {
  Backing b("[" + rectCommand(0, 0, 2, 2) + "," + rectCommand(8, 8, 2, 2) + "]");
  b.pass.full_surface_pass = true;
  b.pass.has_scissor = true;
  b.pass.scissor_rect = {0, 0, 5, 5};
  b.dirty = {{0, 0, 1, 1}};
  ASSERT_EQ(b.render(), 1);
  EXPECT_EQ(b.at(9, 0), kBlue);  // cleared outside scissor and dirty rectangles
  EXPECT_EQ(b.at(1, 1), kRed);   // drawn inside the scissor beyond the dirty rectangle
  EXPECT_EQ(b.at(9, 9), kBlue);  // culled outside the scissor
  EXPECT_EQ(b.state.counters.drawn, 1u);
}

TEST(PacketRender, DirtyRectanglesLimitClearAndDrawing) {
  Backing b("[" + rectCommand(0, 0, 10, 10) + "," + rectCommand(6, 6, 1, 1) + "]");
  b.pass.has_scissor = true;
  b.pass.scissor_rect = {0, 0, 8, 8};
  // The two rectangles leave a gap at (2, 2). Clipping to their common bounding box instead of
  // their union would paint it red.
  b.dirty = {{0, 0, 2, 2}, {3, 3, 1, 1}};
  ASSERT_EQ(b.render(), 1);
  EXPECT_EQ(b.at(1, 1), kRed);
  EXPECT_EQ(b.at(3, 3), kRed);
  EXPECT_EQ(b.at(2, 2), kGrey);  // inside the scissor, outside the dirty rectangles
  EXPECT_EQ(b.at(6, 6), kGrey);
  EXPECT_EQ(b.state.counters.drawn, 1u);  // the second command is skipped, uncounted
}

TEST(PacketRender, WithoutScissorOrFullPassDrawsOverThePreviousFrame) {
  Backing b("[" + rectCommand(0, 0, 10, 10, "1,0,0,0.5") + "]");
  ASSERT_EQ(b.render(), 1);
  // Half-opaque red over grey: red is 127.5 + 64, rounded to 192 (c0), while green and blue are
  // 128 / 2 = 64 (40). The old pixels show through because this pass clears nothing.
  EXPECT_EQ(b.at(5, 5), 0xc04040ffu);
}

TEST(PacketRender, TransparentClearReplacesPixels) {
  Backing b("[]");
  b.pass.has_scissor = true;
  b.pass.scissor_rect = {2, 2, 3, 3};
  b.pass.clear_color = {1, 1, 1, 0};
  ASSERT_EQ(b.render(), 1);
  // A colour with alpha 0 is all zeros once premultiplied. Blending it over the old pixels would
  // have left them grey.
  EXPECT_EQ(b.at(3, 3), 0u);
  EXPECT_EQ(b.at(6, 6), kGrey);
}

TEST(PacketRender, AFailedCommandEndsTheRender) {
  // The third element is a number, not a record, so drawing stops there: the two rectangles before
  // it stay, and the one after it is never reached.
  Backing b("[" + rectCommand(0, 0, 2, 2) + "," + rectCommand(2, 2, 2, 2) + ",7," + rectCommand(5, 5, 2, 2) + "]");
  b.pass.full_surface_pass = true;
  EXPECT_EQ(b.render(), 0);
  EXPECT_EQ(b.at(3, 3), kRed);
  EXPECT_EQ(b.at(6, 6), kBlue);
  EXPECT_EQ(b.state.counters.drawn, 2u);
  Backing none("[]");
  // A null pixel buffer gives no drawing context, hence -1.
  EXPECT_EQ(drawPacketCommands(none.state, {}, nullptr, nullptr, 10, 10, none.pass), -1);
}

TEST(PacketRender, CommandsBeyondTheKeysAreDrawnDirectly) {
  Backing b("[" + rectCommand(0, 0, 2, 2) + "," + rectCommand(2, 2, 2, 2) + "," + rectCommand(4, 4, 2, 2) + "]",
            "[1]");
  b.pass.full_surface_pass = true;
  ASSERT_EQ(b.render(), 1);
  // Only the first command has a key. One miss is too few for the parallel build, so this fill
  // comes from the drawing loop, and the other two commands are drawn directly.
  EXPECT_EQ(b.state.counters.fills, 1u);
  EXPECT_EQ(b.state.counters.direct, 2u);
  EXPECT_EQ(b.at(5, 5), kRed);
}

// Twelve translucent rectangles with keys: a render builds all twelve
// entries at once.
Backing twelveKeyedRects() {
  std::string commands = "[";
  std::string keys = "[";
  for (int i = 0; i < 12; ++i) {
    // The last rectangle starts at (7.7, 6.6) and ends at (9.2, 9.1), so all twelve lie within the
    // surface and none is culled.
    commands += (i ? "," : "") + rectCommand(i * 0.7, i * 0.6, 1.5, 2.5, "0.2,0.4,0.6,0.8");
    // Keys fall from 100 to 89, so key order is the reverse of command order.
    keys += (i ? "," : "") + std::to_string(100 - i);
  }
  return Backing(commands + "]", keys + "]");
}

TEST(PacketRender, ParallelBuildGivesTheSameCacheEveryTime) {
  std::vector<std::uint8_t> first_pixels;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> first_cache;
  for (int run = 0; run < 50; ++run) {
    Backing b = twelveKeyedRects();
    b.pass.full_surface_pass = true;
    ASSERT_EQ(b.render(), 1);
    ASSERT_EQ(b.state.counters.fills, 12u);
    // The drawing loop finds each entry built beforehand, so every command counts as both a fill
    // and a hit.
    ASSERT_EQ(b.state.counters.hits, 12u);
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> cache;
    // The pixels are copied out because the surface and its cache end with each run. Comparing the
    // lists checks the cache's iteration order as well as its contents.
    for (const auto& [key, entry] : b.state.raster_cache) cache.emplace_back(key, std::vector<std::uint8_t>(entry.pixels.begin(), entry.pixels.end()));
    if (run == 0) {
      first_pixels = b.pixels;
      first_cache = cache;
      continue;
    }
    ASSERT_EQ(cache, first_cache) << "run " << run;
    ASSERT_EQ(b.pixels, first_pixels) << "run " << run;
  }
}

// The builds run on the process's one pool of workers, the one a large
// blur uses: once a blur has started it, a render that builds many entries
// at once starts no thread of its own.
TEST(PacketRender, ParallelBuildsShareThePoolOfTheBlur) {
  constexpr std::uint64_t kSide = 400;
  std::vector<std::uint8_t> pixels(kSide * kSide * 4, 200);
  std::vector<std::uint8_t> scratch(pixels.size());
  ReferenceRenderSurface surface = *ReferenceRenderSurface::make(kSide, kSide, pixels, scratch, {});
  referenceBlurPixels(surface, {0, 0, kSide, kSide}, 12, 1, ReferenceBlurMethod::separable);
  const unsigned threads = process_fixture::threadCount();
  // Confirms that the pool is already running; otherwise the equal counts at the end would show
  // little.
  ASSERT_GE(threads, parallelThreadCount());
  Backing b = twelveKeyedRects();
  b.pass.full_surface_pass = true;
  ASSERT_EQ(b.render(), 1);
  EXPECT_EQ(b.state.counters.fills, 12u);
  EXPECT_EQ(process_fixture::threadCount(), threads);
}

// The red fill of (2, 2, 4, 4) with `bounds` as its bounds.
PacketValue fillBounded(std::initializer_list<double> bounds) {
  const PacketValue fill = packetRecord(rectCommand(2, 2, 4, 4));
  std::vector<PacketMember> members(fill.members().begin(), fill.members().end());
  std::vector<PacketValue> numbers;
  for (const double v : bounds) numbers.push_back(PacketValue::number(v));
  for (PacketMember& m : members) {
    // Only the bounds change; the shape to be filled stays (2, 2, 4, 4). The values are built
    // directly because JSON has no way to write NaN.
    if (m.key == "bounds") m.value = PacketValue::array(numbers);
  }
  return PacketValue::record(std::move(members));
}

// Bounds holding a NaN (which a binary packet keeps) or an edge that
// infinities leave undefined: a whole pass and a repaint of dirty
// rectangles over the fill leave it out alike, drawn directly or through
// the raster cache; finite bounds draw it in both.
TEST(PacketRender, BoundsWithoutADefinedAreaAreLeftOutByEveryPass) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // In the case with infinities, x is -inf and the width inf, so the far edge is -inf + inf, which
  // is NaN.
  const struct {
    std::initializer_list<double> bounds;
    std::uint32_t drawn;  // at (3, 3) by both passes
  } cases[] = {
      {{nan, 2, 4, 4}, kBlue}, {{2, nan, 4, 4}, kBlue},     {{2, 2, nan, 4}, kBlue},
      {{2, 2, 4, nan}, kBlue}, {{-inf, 2, inf, 4}, kBlue}, {{2, 2, 4, 4}, kRed},
  };
  for (const auto& c : cases) {
    // Without keys the fill is drawn directly; with key 5 it goes through the raster cache.
    for (const std::string keys : {"null", "[5]"}) {
      SCOPED_TRACE(::testing::Message() << "case " << (&c - cases) << " keys " << keys);
      Backing b("[]", keys);
      b.commands = PacketValue::record({{"c", PacketValue::array({fillBounded(c.bounds)})}});
      b.pass.full_surface_pass = true;
      ASSERT_EQ(b.render(), 1);
      const std::vector<std::uint8_t> whole = b.pixels;
      EXPECT_EQ(b.at(3, 3), c.drawn);
      b.pass.full_surface_pass = false;
      b.pass.has_scissor = true;
      b.pass.scissor_rect = {0, 0, 10, 10};
      b.dirty = {{1, 1, 6, 6}, {8, 8, 1, 1}};
      // Sets alpha to 128 too, so a pixel the second pass failed to clear matches neither opaque
      // blue nor opaque red.
      std::fill(b.pixels.begin(), b.pixels.end(), 128);
      ASSERT_EQ(b.render(), 1);
      // Pixels 1 to 6 are the first dirty rectangle, which holds the whole fill with a one-pixel
      // border.
      for (std::size_t y = 1; y < 7; ++y) {
        for (std::size_t x = 1; x < 7; ++x) {
          const std::size_t at = (y * 10 + x) * 4;
          ASSERT_TRUE(std::equal(whole.begin() + at, whole.begin() + at + 4, b.pixels.begin() + at)) << x << ", " << y;
        }
      }
    }
  }
}

TEST(PacketRender, AlignRectToPixels) {
  struct Case {
    stand_in::Rect in;
    stand_in::Rect out;
  };
  // At scale 2 the surface measures 50 × 40 points. The second case is cut at its edges, the third
  // has a negative size and is turned round first, and the last lies outside and shrinks to an
  // empty rectangle at the far corner.
  const std::vector<Case> cases = {
      {{10.2, 10.2, 5, 5}, {10, 10, 5.5, 5.5}},
      {{-5, 30, 100, 100}, {0, 30, 50, 10}},
      {{20, 20, -5, -5}, {15, 15, 5, 5}},
      {{60, 50, 10, 10}, {50, 40, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(TeskarPacketAlignRectToPixels(100, 80, c.in, 2), c.out);
}

}  // namespace
}  // namespace teskar
