// The times the host measures itself (packet decode and draw, the draw,
// frame and command traces, the raster cache's and the compositor's times,
// the window-shown line) are taken on a clock that does not step: with the
// wall clock stepped at every reading, none is negative, wraps or lasts
// hours; each lies within the span the monotonic clock gave the work.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "teskar/host/macos/gpu_surface_fixture.hpp"
#include "teskar/host/macos/surface/gpu_switches.hpp"
#include "teskar/host/macos/surface/packet_application.hpp"
#include "teskar/host/macos/surface/packet_test_encoder.hpp"
#include "tests/support/forked_child.hpp"

namespace teskar {
namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr std::int64_t kHourNs = 3'600 * kSecondNs;

// Every time in microseconds a trace line gives: "…_us=N", "us=N" and the
// "count/Nus" pairs of the draw trace.
std::vector<std::uint64_t> traceMicroseconds(const std::string& line) {
  static const std::regex kTimes(R"((?:us=|/)(\d+)(?:us)?)");
  std::vector<std::uint64_t> out;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), kTimes); it != std::sregex_iterator(); ++it) {
    out.push_back(std::strtoull((*it)[1].str().c_str(), nullptr, 10));
  }
  return out;
}

bool isTimingLine(const std::string& line) {
  return line.find("draw-trace") != std::string::npos || line.find("frame-trace") != std::string::npos ||
         line.find("cmd-trace") != std::string::npos;
}

// A 60 × 40 point canvas at scale 1 in window 1, every trace switched on;
// the compositor when `composite`.
struct HostTimings : GpuSurfaceFixture, ::testing::WithParamInterface<bool> {
  ~HostTimings() override { overrideGpuSurfaceSwitches(std::nullopt); }

  void start() {
    GpuSurfaceSwitches switches;
    switches.composite = GetParam();
    switches.frame_trace = true;
    switches.draw_trace = true;
    switches.draw_trace_present = true;
    overrideGpuSurfaceSwitches(switches);
    world.setEnv("TESKAR_GPU_DRAW_TRACE_KINDS", "all");
    world.mainScreen().backing_scale = 1;
    run(1);
    ASSERT_TRUE(make("canvas", 0, 0, 60, 40));
    runFor(0);
    view = surface();
    ASSERT_TRUE(view);
    recorder.clear();
  }

  // A clear of `commands` rectangles with cache keys, or when `patch` a
  // patch of the first of them (on a surface that holds that clear).
  static std::string packet(std::uint64_t generation, int commands, bool patch, std::uint32_t colour) {
    auto rect = [&](int i) {
      const std::string r = "[" + std::to_string(i * 3) + "," + std::to_string(i * 2) + ",20,10]";
      const std::string rgba = std::to_string((colour >> (i % 3)) & 1) + ",0.5," + std::to_string(i % 2) + ",1";
      return R"({"kind":"fill_rect_solid","bounds":)" + r + R"(,"shape":{"kind":"rect","rect":)" + r +
             R"(},"paint":{"kind":"color","color":[)" + rgba + "]}}";
    };
    std::string list;
    std::string keys;
    for (int i = 0; i < commands; ++i) {
      list += (i ? "," : "") + rect(i);
      keys += (i ? "," : "") + std::to_string(i + 1);
    }
    if (patch) {
      return R"({"loadAction":"patch","generation":)" + std::to_string(generation) +
             R"(,"patchEvicts":[],"patchOrder":[)" + keys + R"(],"patchUpserts":[{"key":1,"command":)" + rect(0) +
             "}]}";
    }
    return R"({"loadAction":"clear","generation":)" + std::to_string(generation) + R"(,"commands":[)" + list +
           R"(],"commandKeys":[)" + keys + "]}";
  }

  std::int64_t present(const std::string& json) {
    return fn.presentGpuSurfacePacket(handle, 1, "canvas", 6, 60, 40, 1, 0, 0, 0, 255, 1, 0, 0, 1,
                                      reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
  }
  std::int64_t presentBinary() {
    packet_test::Encoder e;
    e.header(2, 0, 1).u32(0).u32(0).u32(1).u64(42);
    e.commandBase(0, 0x18, {0, 0, 60, 40}).u8(1).f32s({0, 0, 60, 40}).u8(1).f32s({1, 0, 0, 1});
    return fn.presentGpuSurfacePacketBinary(handle, 1, "canvas", 6, 60, 40, 1, 0, 0, 0, 255, 1, 0, 0, 1,
                                            e.bytes.data(), e.bytes.size());
  }

  // Checks the times of a step of work against `span_ns`, the monotonic
  // span it took: the trace lines written since `lines_before`, and when it
  // presented a packet the packet's times and counters; `what` names it.
  void expectWithin(std::uint64_t span_ns, std::size_t lines_before, bool presented, const std::string& what) {
    const SurfaceCanvasState& state = view->canvasState();
    const PacketRenderCounters& c = state.counters;
    if (presented) {
      for (const std::uint64_t ns : {state.last_packet_decode_ns, state.last_packet_draw_ns, c.hit_ns, c.fill_ns,
                                     c.direct_ns}) {
        EXPECT_LE(ns, span_ns) << what;
      }
    }
    const std::vector<std::string>& lines = world.stderrLines();
    for (std::size_t i = lines_before; i < lines.size(); ++i) {
      if (!isTimingLine(lines[i])) continue;
      ++timing_lines;
      for (const std::uint64_t us : traceMicroseconds(lines[i])) EXPECT_LE(us, span_ns / 1000) << what << ": " << lines[i];
    }
  }

  // The decode and draw times the frame events since `from` reported, and
  // the longest span of a presentation they may come from.
  void expectFrameEventsWithin(std::uint64_t longest_span_ns, const std::string& what) {
    for (const RecordedEvent& e : frames()) {
      EXPECT_LE(e.record.decode_ns + e.record.draw_ns, longest_span_ns) << what;
      if (e.record.decode_ns + e.record.draw_ns != 0) ++timed_frames;
    }
  }

  std::shared_ptr<TeskarMetalSurfaceView> view;
  std::size_t timing_lines = 0;
  std::size_t timed_frames = 0;
};

// The wall clock stepped forward or back a second or an hour at every
// reading; the view keeps the world's own clock. On the virtual clock no
// time passes inside a call, so each time the host measures is 0, whatever
// the wall clock did between its readings.
TEST_P(HostTimings, TimesOfASteppedWallClockAreTheMonotonicSpans) {
  start();
  for (const std::int64_t step : {kSecondNs, -kSecondNs, kHourNs, -kHourNs}) {
    SCOPED_TRACE("the wall clock stepped " + std::to_string(step) + " ns at every reading");
    world.stepWallClockAtEachReading([step] { return step; });
    for (std::uint64_t generation = 1; generation <= 4; ++generation) {
      const std::size_t before = world.stderrLines().size();
      ASSERT_EQ(present(packet(generation, 6, false, static_cast<std::uint32_t>(generation))), 1);
      expectWithin(0, before, true, "clear " + std::to_string(generation));
      ASSERT_EQ(present(packet(generation, 6, true, 5)), 1);
      expectWithin(0, before, true, "patch " + std::to_string(generation));
      if (!GetParam()) {
        ASSERT_EQ(presentBinary(), 1);
        expectWithin(0, before, true, "binary " + std::to_string(generation));
      }
      completeGpu();
      runFor(40);
    }
    expectFrameEventsWithin(0, "frame events");
    world.stepWallClockAtEachReading({});
    EXPECT_GT(timing_lines, 0u);
    EXPECT_FALSE(frames().empty());
    recorder.clear();
  }
}

// Seeded runs: packets of 1 to 12 commands, clears and patches, JSON and
// binary, GPU completions and frames at random; the wall clock stepped at
// every reading by a random amount (a nanosecond to two hours, either
// way), the view's clock of durations moving a random 1 to 900 µs at each
// of its readings (past the slow-command line's 300 µs now and then). The
// rule: every time the host gives (frame events, traces, counters) lies
// within the monotonic span of the work it times.
TEST_P(HostTimings, SeededSteppedWallClockLeavesEveryTimeWithinItsMonotonicSpan) {
  start();
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    std::uint64_t monotonic_ns = 0;
    view->canvasState().now_ns = [&] { return monotonic_ns += 1'000 + random() % 900'000; };
    world.stepWallClockAtEachReading([&] {
      const std::int64_t size = static_cast<std::int64_t>(random() % (random() % 2 == 0 ? kSecondNs : 2 * kHourNs));
      return random() % 2 == 0 ? size : -size;
    });
    std::uint64_t longest_ns = 0;
    std::uint64_t held_generation = 0;  // of the clear the surface holds, 0 for none
    int held_commands = 0;
    for (std::uint64_t step = 1; step <= 40; ++step) {
      const std::size_t before = world.stderrLines().size();
      const std::uint64_t start_ns = monotonic_ns;
      const std::uint64_t roll = random() % 6;
      const bool presents = roll <= 3;
      if (roll == 0 && !GetParam()) {
        ASSERT_EQ(presentBinary(), 1);
        held_generation = 0;
      } else if (roll <= 3) {
        const bool patch = held_generation != 0 && roll == 3;
        const std::uint64_t generation = patch ? held_generation : 100 + step;
        const int commands = patch ? held_commands : 1 + static_cast<int>(random() % 12);
        ASSERT_EQ(present(packet(generation, commands, patch, static_cast<std::uint32_t>(random()))), 1);
        held_generation = generation;
        held_commands = commands;
      } else if (roll == 4) {
        completeGpu();
      } else {
        (void)requestFrame();
        runFor(1 + random() % 40);
      }
      const std::uint64_t span_ns = monotonic_ns - start_ns;
      longest_ns = std::max(longest_ns, span_ns);
      expectWithin(span_ns, before, presents, "step " + std::to_string(step));
    }
    completeGpu();
    runFor(100);
    expectFrameEventsWithin(longest_ns, "frame events");
    world.stepWallClockAtEachReading({});
    view->canvasState().now_ns = nullptr;
    recorder.clear();
  }
  EXPECT_GT(timing_lines, 0u);
  EXPECT_GT(timed_frames, 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, HostTimings, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Composite" : "Cpu"; });

// A window whose showing waits for content: its "shown" line gives the
// time since it was made on the monotonic clock (here 250 ms of the
// virtual clock), however the wall clock stepped in between.
TEST(HostWindowTiming, TheShownLineGivesTheTimeSinceCreationWhateverTheWallClockDid) {
  for (const std::int64_t step : {kSecondNs, -kSecondNs, kHourNs, -kHourNs}) {
    SCOPED_TRACE("the wall clock stepped " + std::to_string(step) + " ns at every reading");
    HostFixture h;
    h.world.setEnv("TESKAR_WINDOW_TIMING", "1");
    h.create();
    h.run(1);
    h.world.stepWallClockAtEachReading([step] { return step; });
    ASSERT_TRUE(h.fn.createWindow(h.handle, 2, "Two", 3, "late", 4, 0, 0, 400, 300, 0, 1, 0, 1));
    h.runFor(250);
    ASSERT_TRUE(h.fn.createView(h.handle, 2, "canvas", 6, 12, nullptr, 0, 0, 0, 0, 100, 50, 1, 1, nullptr, 0,
                                nullptr, 0, nullptr, 0, nullptr, 0));
    const std::vector<std::uint8_t> pixels(100 * 50 * 4, 255);
    ASSERT_TRUE(h.fn.presentGpuSurfacePixels(h.handle, 2, "canvas", 6, 100, 50, 1, 0, 0, 0, 0, 0, pixels.data(),
                                             pixels.size()));
    h.runFor(10);
    std::vector<std::string> shown;
    for (const std::string& line : h.world.stderrLines()) {
      if (line.find("teskar: window 2 shown") == 0) shown.push_back(line);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(" 250.0 ms after create wall_ns="), std::string::npos) << shown[0];
  }
}

// ---------------------------------------------------------------- the real clocks

constexpr const char* kJumpingRun = "TESKAR_WALL_CLOCK_JUMPING";

// Run by RealWallClockJumps below, with the process's wall clock jumping at
// every reading: a surface state on the process's own clocks (no clock of
// its own) times its packets within the monotonic span of each call.
TEST(SteppedRealWallClock, PacketTimesStayWithinTheMonotonicSpan) {
  if (std::getenv(kJumpingRun) == nullptr) GTEST_SKIP() << "run by RealWallClockJumps, with the clock jumping";
  SurfaceCanvasState state = makeSurfaceCanvasState();
  state.switches.draw_trace = true;
  state.switches.draw_trace_present = true;
  state.available = true;
  std::vector<std::string> lines;
  state.trace_sink = [&lines](std::string_view line) { lines.emplace_back(line); };
  for (int i = 0; i < 20; ++i) {
    const std::string json = R"({"loadAction":"clear","generation":)" + std::to_string(i + 1) +
                             R"(,"commands":[{"kind":"fill_rect_solid","bounds":[0,0,40,30],"shape":{"kind":"rect",)"
                             R"("rect":[0,0,40,30]},"paint":{"kind":"color","color":[1,0,0,1]}}],"commandKeys":[7]})";
    GpuPacketFrame f;
    f.surface_width = 40;
    f.surface_height = 30;
    f.scale = 2;
    f.requires_render = true;
    f.representable = true;
    f.bytes = reinterpret_cast<const std::uint8_t*>(json.data());
    f.byte_length = json.size();
    lines.clear();
    const std::uint64_t before_ns = monotonicNanoseconds();
    ASSERT_EQ(presentGpuPacketJson(state, f), 1);
    const std::uint64_t span_ns = monotonicNanoseconds() - before_ns;
    EXPECT_LE(state.last_packet_decode_ns + state.last_packet_draw_ns, span_ns);
    EXPECT_LE(state.counters.hit_ns + state.counters.fill_ns + state.counters.direct_ns, span_ns);
    ASSERT_EQ(lines.size(), 1u);
    for (const std::uint64_t us : traceMicroseconds(lines[0])) EXPECT_LE(us, span_ns / 1000) << lines[0];
  }
}

// The test above in runs of this binary whose wall clock jumps at every
// reading forward or back by a second or an hour.
TEST(RealWallClockJumps, PacketTimesStayWithinTheMonotonicSpan) {
  const std::string preload = std::string("LD_PRELOAD=") + TESKAR_WALL_CLOCK_JUMPS;
  for (const long long jump_ns : {kSecondNs, -kSecondNs, kHourNs, -kHourNs}) {
    const std::string jump = "WALL_CLOCK_JUMP_NS=" + std::to_string(jump_ns);
    const std::string marker = std::string(kJumpingRun) + "=1";
    EXPECT_EQ(testing::runThisTestBinary("SteppedRealWallClock.*", {preload.c_str(), jump.c_str(), marker.c_str(),
                                                                    "ASAN_OPTIONS=verify_asan_link_order=0"}),
              0)
        << "the wall clock jumping " << jump_ns << " ns at every reading";
  }
}

}  // namespace
}  // namespace teskar
