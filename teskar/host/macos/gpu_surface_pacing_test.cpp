#include <gtest/gtest.h>

#include "teskar/host/macos/gpu_surface_fixture.hpp"
#include "teskar/host/macos/stand_in/process_info.hpp"

namespace teskar {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// A surface with content on a screen of `fps` frames per second.
struct GpuSurfacePacing : GpuSurfaceFixture {
  void start(std::int64_t fps = 60) {
    world.mainScreen().maximum_frames_per_second = fps;
    run(1);
    make("canvas", 0, 0, 50, 20);
    runFor(0);
    present(100, 40, {9, 9, 9, 255});
    completeGpu();  // the completed render arms one event
    runFor(100);
    ASSERT_FALSE(frames().empty());
    recorder.clear();
  }

  // Two requests at once: the first is answered at once, the second one
  // interval later, on the pacing grid; answers the second's time.
  // The clock then stands at that time.
  std::uint64_t settle() {
    requestFrame();
    runFor(0);
    requestFrame();
    for (int step = 0; step < 100'000 && frames().size() < 2; ++step) world.runFor(1000);
    auto seen = frames();
    recorder.clear();
    world.runFor(seen.back().record.timestamp_ns - world.wallNs());
    return seen.back().record.timestamp_ns;
  }

  // Lets the clock run to `wall_ns` (not before now).
  void until(std::uint64_t wall_ns) { world.runFor(wall_ns > world.wallNs() ? wall_ns - world.wallNs() : 0); }

  // Frame events since the last look, by wall-clock time.
  std::vector<std::uint64_t> times() {
    std::vector<std::uint64_t> out;
    for (const RecordedEvent& e : frames()) out.push_back(e.record.timestamp_ns);
    recorder.clear();
    return out;
  }
};

using Times = std::vector<std::uint64_t>;
constexpr std::uint64_t kInterval60 = 16'666'666;

TEST_F(GpuSurfacePacing, RequestsWithinAnIntervalBecomeOneEventOnTheGrid) {
  start(120);
  const std::uint64_t previous = settle();
  until(previous + 1 * kMs);
  ASSERT_TRUE(requestFrame());
  until(previous + 3 * kMs);
  ASSERT_TRUE(requestFrame());
  runFor(40);
  EXPECT_EQ(times(), Times{previous + 8'333'333});
}

TEST_F(GpuSurfacePacing, TheScreenRateSetsTheInterval) {
  struct Case {
    std::int64_t fps;
    std::uint64_t interval_ns;
  } cases[] = {{0, 16'666'666}, {24, 33'333'333}, {144, 8'333'333}, {-5, 16'666'666}, {75, 13'333'333}};
  start();
  auto window = host().windowForId(1);
  for (const Case& c : cases) {
    stand_in::Screen screen = world.mainScreen();
    screen.maximum_frames_per_second = c.fps;
    window->moveToScreen(screen);
    EXPECT_EQ(surface()->frameIntervalNs(), c.interval_ns) << c.fps;
    const std::uint64_t previous = settle();
    ASSERT_TRUE(requestFrame());
    runFor(60);
    EXPECT_EQ(times(), Times{previous + c.interval_ns}) << c.fps;
  }
}

TEST_F(GpuSurfacePacing, ALateEventMovesTheGridByWholeIntervals) {
  start();
  const std::uint64_t previous = settle();
  world.runFor(previous + kInterval60 * 5 / 2 - world.wallNs());
  ASSERT_TRUE(requestFrame());
  runFor(0);
  ASSERT_TRUE(requestFrame());
  runFor(40);
  EXPECT_EQ(times(), (Times{previous + kInterval60 * 5 / 2, previous + 3 * kInterval60}));
}

TEST_F(GpuSurfacePacing, AHiddenWindowWaitsASecondUnlessInputArrives) {
  start();
  const std::uint64_t previous = settle();
  host().windowForId(1)->setOccluded(true);
  ASSERT_TRUE(requestFrame());
  until(previous + 990 * kMs);
  EXPECT_TRUE(times().empty());
  until(previous + 1'000'000'000);
  auto seen = frames();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].record.timestamp_ns, previous + 1'000'000'000);
  EXPECT_EQ(seen[0].record.occluded, 1);
  EXPECT_EQ(seen[0].record.frame_interval_ns, kInterval60);  // never the second

  // Input during the wait brings it to one interval after the last event
  // (the last event's point on the pacing grid: a second is 60 intervals
  // and 40 ns).
  const std::uint64_t grid = seen[0].record.timestamp_ns - 1'000'000'000 % kInterval60;
  recorder.clear();
  ASSERT_TRUE(requestFrame());
  runFor(5);
  ASSERT_TRUE(fn.noteGpuSurfaceInput(handle, 1, "canvas", 6));
  runFor(40);
  EXPECT_EQ(times(), Times{grid + kInterval60});
}

TEST_F(GpuSurfacePacing, BecomingVisibleBringsAParkedEventForward) {
  start();
  const std::uint64_t previous = settle();
  host().windowForId(1)->setOccluded(true);
  ASSERT_TRUE(requestFrame());
  runFor(100);
  host().windowForId(1)->setOccluded(false);
  runFor(40);
  auto seen = times();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_LT(seen[0] - previous, 200 * kMs);
}

TEST_F(GpuSurfacePacing, ACompletedRenderRestartsTheWaitFromTheLastEvent) {
  start();
  const std::uint64_t previous = settle();
  until(previous + 5 * kMs);
  ASSERT_TRUE(requestFrame());  // armed for previous + interval
  ASSERT_TRUE(present(100, 40, {1, 2, 3, 255}));
  completeGpu();  // cancels it and arms again, from the last event
  runFor(40);
  EXPECT_EQ(times(), Times{previous + kInterval60});  // the older generation emits nothing
}

TEST_F(GpuSurfacePacing, AWallClockSteppedBackDelaysNoEventBeyondAnInterval) {
  start();
  settle();
  world.stepWallClock(-3'600'000'000'000);
  const std::uint64_t asked_at = world.nowNs();
  ASSERT_TRUE(requestFrame());
  runFor(20);
  auto seen = frames();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_LE(seen[0].at_ns - asked_at, kInterval60);
  // The next one keeps pace from there.
  recorder.clear();
  ASSERT_TRUE(requestFrame());
  runFor(40);
  EXPECT_EQ(times(), Times{seen[0].record.timestamp_ns + kInterval60});
}

TEST_F(GpuSurfacePacing, HiddenOrEmptyViewsNeitherArmNorEmit) {
  start();
  auto view = surface();
  ASSERT_TRUE(fn.setViewVisible(handle, 1, "canvas", 6, 0));
  ASSERT_TRUE(requestFrame());
  EXPECT_FALSE(view->frameEventEmissionScheduled());
  ASSERT_TRUE(fn.setViewVisible(handle, 1, "canvas", 6, 1));
  ASSERT_TRUE(requestFrame());
  ASSERT_TRUE(fn.setViewVisible(handle, 1, "canvas", 6, 0));  // hidden before it fires
  runFor(40);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(world.processInfo().activeCount(), 0u);
}

TEST_F(GpuSurfacePacing, DecodeAndDrawTimesAppearInOneEvent) {
  start();
  SurfaceCanvasState& state = surface()->canvasState();
  state.last_packet_decode_ns = 1200;
  state.last_packet_draw_ns = 3400;
  ASSERT_TRUE(requestFrame());
  runFor(40);
  ASSERT_TRUE(requestFrame());
  runFor(40);
  auto seen = frames();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].record.decode_ns, 1200u);
  EXPECT_EQ(seen[0].record.draw_ns, 3400u);
  EXPECT_EQ(seen[1].record.decode_ns, 0u);
  EXPECT_EQ(seen[1].record.draw_ns, 0u);
}

}  // namespace
}  // namespace teskar
