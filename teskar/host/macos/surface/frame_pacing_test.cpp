#include "teskar/host/macos/surface/frame_pacing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "teskar/host/macos/surface/gpu_switches.hpp"
#include "teskar/host/macos/surface/present_math.hpp"

namespace teskar {
namespace {

TEST(FramePacing, IntervalsFromTheScreenRate) {
  struct Case {
    std::optional<std::int64_t> fps;
    std::uint64_t interval_ns;
  } cases[] = {{std::nullopt, 16'666'666}, {-1, 16'666'666}, {0, 16'666'666}, {1, 33'333'333},
               {24, 33'333'333},         {30, 33'333'333}, {31, 32'258'064}, {60, 16'666'666},
               {119, 8'403'361},         {120, 8'333'333}, {144, 8'333'333}, {240, 8'333'333}};
  for (const Case& c : cases) EXPECT_EQ(frameIntervalNs(c.fps), c.interval_ns) << c.fps.value_or(-999);
}

TEST(FramePacing, TheClockKeepsToTheGrid) {
  constexpr std::uint64_t i = 1000;
  struct Case {
    std::uint64_t last, now, want;
  } cases[] = {
      {kNoEmissionNs, 5000, 5000},  // nothing before
      {kNoEmissionNs, 0, 0},        // nothing before, the clock at its start
      {0, 2500, 2000},              // an emission at the clock's start
      {5000, 5400, 5400},           // within an interval
      {5000, 6000, 6000},           // exactly one
      {5000, 7500, 7000},           // 2.5 late: two whole intervals
      {5000, 4000, 4000},           // a reading before the last (never on one clock)
  };
  for (const Case& c : cases) EXPECT_EQ(advancedPacingClockNs(c.last, c.now, i), c.want) << c.last << " " << c.now;
}

TEST(FramePacing, TheWaitNeverExceedsOneInterval) {
  constexpr std::uint64_t i = 1000;
  struct Case {
    std::uint64_t last, now, want;
  } cases[] = {
      {kNoEmissionNs, 5000, 0},         // nothing before
      {0, 200, 800},                    // an emission at the clock's start
      {5000, 5200, 800},                // the rest of the interval
      {5000, 6500, 0},                  // already due
      {5000, 1000, 1000},               // a reading before the last: one interval at most
      {UINT64_MAX - 10, 5000, 0},       // no overflow
  };
  for (const Case& c : cases) EXPECT_EQ(emissionDelayNs(c.last, c.now, i), c.want) << c.last << " " << c.now;
}

TEST(PresentMath, DirtyRectanglesSnapOutwardsAndClip) {
  struct Case {
    const char* name;
    double x, y, w, h, scale;
    PixelRegion want;
  } cases[] = {
      {"fractional", 10.25, 0, 5.5, 3, 2, {20, 0, 32, 6}},
      {"past the edge", 45, 15, 100, 100, 2, {90, 30, 100, 40}},
      {"negative origin", -5, -5, 10, 10, 1, {0, 0, 5, 5}},
      {"no pixel at the edge", 50, 0, 0.0001, 5, 2, {100, 0, 100, 10}},
      {"not a number: no columns", std::nan(""), 0, 5, 5, 1, {0, 0, 0, 5}},
      {"not a number wide: no columns", 10, 0, std::nan(""), 5, 1, {10, 0, 10, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dirtyPixelRegion(c.x, c.y, c.w, c.h, c.scale, 100, 40), c.want) << c.name;
  }
  EXPECT_TRUE(dirtyPixelRegion(50, 0, 0.0001, 5, 2, 100, 40).empty());
}

TEST(PresentMath, ByteLengthsAreCheckedAndColoursFollowTheFormula) {
  EXPECT_EQ(rgbaByteLength(100, 40), 16'000u);
  EXPECT_EQ(rgbaByteLength(1ull << 32, 1ull << 30), std::nullopt);
  EXPECT_EQ(rgbaByteLength(1ull << 62, 1), std::nullopt);
  const std::array<double, 3> start = placeholderColor(0);
  EXPECT_DOUBLE_EQ(start[0], 0.1);
  EXPECT_NEAR(start[1], 0.18 + 0.1 * std::sin(2 * std::numbers::pi * 0.33), 1e-12);
  EXPECT_EQ(placeholderColor(360), start);  // one cycle every 360 frames
  EXPECT_NE(placeholderColor(90), start);
  const std::uint8_t bgra[4] = {0x10, 0x20, 0x30, 0xFF};
  EXPECT_EQ(packedSampleColor(bgra), 0xFF302010u);
}

TEST(GpuSwitches, TheFlagRule) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  } cases[] = {{std::nullopt, false}, {"", false}, {"0", false}, {"1", true},
               {"00", true},          {"yes", true}, {"false", true}};
  for (const Case& c : cases) EXPECT_EQ(gpuSwitchFlag(c.value), c.on) << c.value.value_or("(unset)");
  overrideGpuSurfaceSwitches(std::nullopt);
  int reads = 0;
  auto lookup = [&reads](std::string_view name) -> std::optional<std::string> {
    ++reads;
    return name == "TESKAR_GPU_FRAME_TRACE" ? std::optional<std::string>("1") : std::nullopt;
  };
  EXPECT_TRUE(gpuSurfaceSwitches(lookup).frame_trace);
  EXPECT_FALSE(gpuSurfaceSwitches(lookup).composite);
  EXPECT_EQ(reads, 6);  // each of the six variables read once, kept
  overrideGpuSurfaceSwitches(std::nullopt);
}

}  // namespace
}  // namespace teskar
