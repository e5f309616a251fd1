// An application's canvas view on the host, through the platform record
// into the runtime, on the virtual clock: the same seeded user (pointer
// moves and drags, the wheel, clicks, the window hidden and shown again,
// frames asked for) once on a wall clock that keeps time, once on one that
// moves forward at every reading (by up to two seconds) and jumps a second
// or an hour either way at random readings. Frame events are paced, and
// pointer and wheel records merged, exactly as on the clock that keeps
// time; the first frame's latency is the span from the view's making on
// the monotonic clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "teskar/canvas/canvas_hooks.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/host_fixture.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/platform/macos/mac_platform.hpp"
#include "teskar/platform/macos/mac_platform_fixture.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "tests/support/runtime_harness.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr std::int64_t kHourNs = 3'600 * kSecondNs;

// One event the host sent, as both runs compare it: what it is and when
// (the world's monotonic time), never its wall-clock stamp.
struct Sent {
  PlatformEventKind kind{};
  std::uint64_t at_ns = 0;
  std::uint64_t frame_index = 0;
  bool occluded = false;
  InputKind input = InputKind::move;
  float x = 0;
  float y = 0;
  float delta_y = 0;
  friend bool operator==(const Sent&, const Sent&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << "{" << platformEventKindName(s.kind) << " at " << s.at_ns << " frame " << s.frame_index
               << " occluded " << s.occluded << " input " << static_cast<int>(s.input) << " (" << s.x << ", " << s.y
               << ") dy " << s.delta_y << "}";
  }
};

// What one run of the seeded user gives.
struct Outcome {
  std::vector<Sent> sent;
  std::uint64_t first_frame_latency_ns = 0;
  // The span from the view's making to its first frame's tick, on the
  // world's monotonic clock.
  std::uint64_t first_frame_span_ns = 0;
  // Frame events while the window stayed hidden for three seconds, frames
  // asked for all along and no input.
  std::size_t hidden_frames = 0;

  std::vector<Sent> of(PlatformEventKind kind) const {
    std::vector<Sent> out;
    for (const Sent& s : sent) {
      if (s.kind == kind) out.push_back(s);
    }
    return out;
  }
};

// The application on the host: a board (a title, a field, a scroll view)
// made at the first frame.
struct SteppedRun : HostFixture {
  explicit SteppedRun(bool stepped, std::uint64_t seed) : random(seed) {
    create("Orvalis Duvuduz");
    testing::platformOverHost(mac, handle, fn, "Orvalis Duvuduz");
    Runtime& runtime = h.runtime();
    testing::runtimeOverHost(runtime, mac, world);
    installCanvasHooks(runtime);
    installInteractionHooks(runtime);
    context.runtime = &runtime;
    context.app.context = this;
    context.app.event = &SteppedRun::onEvent;
    if (stepped) {
      std::mt19937_64 steps(seed * 7 + 1);
      // Forward at every reading, by a few milliseconds or by as much as
      // two seconds; a second or an hour either way at random readings.
      world.stepWallClockAtEachReading([steps]() mutable -> std::int64_t {
        const std::int64_t jumps[] = {kSecondNs, -kSecondNs, kHourNs, -kHourNs};
        if (steps() % 40 == 0) return jumps[steps() % 4];
        const std::int64_t most = steps() % 5 == 0 ? 2 * kSecondNs : 20 * static_cast<std::int64_t>(kMs);
        return 1 + static_cast<std::int64_t>(steps() % static_cast<std::uint64_t>(most));
      });
    }
  }

  static Status onEvent(void* context, Runtime& runtime, const Event& event) {
    auto& self = *static_cast<SteppedRun*>(context);
    const bool frame = event.kind == EventKind::lifecycle && event.payload.lifecycle.phase == LifecyclePhase::frame;
    if (!frame || self.made_ns) return {};
    self.made_ns = self.world.nowNs();
    ViewOptions options;
    options.window_id = 1;
    options.label = "canvas";
    options.kind = ViewKind::gpu_surface;
    options.frame = {0, 0, 400, 300};
    // Shown later, so that its first frame comes some time after it is made.
    options.visible = false;
    options.gpu = {.backend = 1, .pixel_format = 1, .present_mode = 1, .alpha_mode = 1, .color_space = 1,
                   .vsync = true};
    TRY(createView(runtime, options));
    const std::optional<std::uint32_t> slot = findViewIndex(runtime, 1, "canvas");
    if (!slot) return fail(Error::ViewNotFound);
    return installCanvasWidgetTree(runtime, *slot,
                                   layoutTree({
                                       {0, WidgetKind::column, 1, {0, 0, 400, 300}},
                                       {1, WidgetKind::text, 2, {10, 10, 380, 20}, "To do"},
                                       {1, WidgetKind::text_field, 3, {10, 40, 300, 28}},
                                       {1, WidgetKind::scroll_view, 7, {10, 120, 200, 100}},
                                       {4, WidgetKind::text, 70, {10, 120, 200, 400}, "a long list"},
                                   }));
  }

  // Keeps what the host sent, then hands it to the runtime.
  static Status seen(void* context, const PlatformEvent& event) {
    auto& self = *static_cast<SteppedRun*>(context);
    Sent s{event.kind, self.world.nowNs()};
    if (event.kind == PlatformEventKind::gpu_surface_frame) {
      const GpuSurfaceFrame& f = event.payload.gpu_surface_frame;
      s.frame_index = f.frame_index;
      s.occluded = f.status.occluded != 0;
      if (self.made_ns && !self.first_tick_ns) self.first_tick_ns = self.world.nowNs();
    } else if (event.kind == PlatformEventKind::gpu_surface_input) {
      const GpuSurfaceInput& in = event.payload.gpu_surface_input;
      s.input = in.kind;
      s.x = in.x;
      s.y = in.y;
      s.delta_y = in.delta_y;
    } else if (event.kind != PlatformEventKind::frame_requested) {
      return handlePlatformEvent(&self.context, event);
    }
    self.sent.push_back(s);
    return handlePlatformEvent(&self.context, event);
  }

  stand_in::InputEvent at(double x, double y) {
    auto view = host().gpuSurfaceView(1, "canvas");
    const stand_in::Rect origin = view->convertPointFromWindow({0, 0, 0, 0});
    return {.window_x = x - origin.x, .window_y = 300 - y - origin.y};
  }

  // The seeded user, a millisecond at a time, the GPU finishing each
  // millisecond's work.
  Outcome play(std::uint64_t ms) {
    world.setRunBudget(kMs);
    Platform platform = h.runtime().platform;
    EXPECT_TRUE(platform.run(platform.context, &SteppedRun::seen, this));
    world.clearRunBudget();
    for (int wait = 0; wait < 250; ++wait) step();
    EXPECT_TRUE(fn.setViewVisible(handle, 1, "canvas", 6, 1));
    for (int settle = 0; settle < 300; ++settle) step();
    auto view = host().gpuSurfaceView(1, "canvas");
    EXPECT_TRUE(view);
    if (!view) return {};
    bool hidden = false;
    for (std::uint64_t t = 0; t < ms; ++t) {
      const auto x = static_cast<double>(random() % 400);
      const auto y = static_cast<double>(random() % 300);
      switch (random() % 40) {
        case 0: case 1: case 2: case 3: case 4: case 5: view->mouseMoved(at(x, y)); break;
        case 6: case 7: view->mouseDragged(at(x, y)); break;
        case 8: case 9: view->scrollWheel({.window_x = at(x, y).window_x, .window_y = at(x, y).window_y,
                                           .scrolling_delta_y = static_cast<double>(random() % 7) - 3}); break;
        case 10: view->mouseDown(at(x, y)), view->mouseUp(at(x, y)); break;
        case 11:
          if (random() % 8 == 0) {
            hidden = !hidden;
            host().windowForId(1)->setOccluded(hidden);
          }
          break;
        case 12: (void)fn.requestGpuSurfaceFrame(handle, 1, "canvas", 6); break;
        default: break;
      }
      step();
    }
    // The window hidden, frames asked for every millisecond, no input.
    host().windowForId(1)->setOccluded(true);
    const std::size_t before = sent.size();
    for (int t = 0; t < 3'000; ++t) {
      (void)fn.requestGpuSurfaceFrame(handle, 1, "canvas", 6);
      step();
    }
    Outcome out;
    for (std::size_t i = before; i < sent.size(); ++i) {
      if (sent[i].kind == PlatformEventKind::gpu_surface_frame) ++out.hidden_frames;
    }
    out.sent = sent;
    const std::optional<std::uint32_t> slot = findViewIndex(h.runtime(), 1, "canvas");
    if (slot) out.first_frame_latency_ns = h.runtime().views[*slot].gpu_frame.first_frame_latency_ns;
    EXPECT_TRUE(made_ns && first_tick_ns);
    out.first_frame_span_ns = first_tick_ns.value_or(0) - made_ns.value_or(0);
    return out;
  }

  void step() {
    world.gpu().drain();
    world.runFor(kMs);
  }

  std::mt19937_64 random;
  testing::RuntimeHarness h;
  MacPlatform mac;
  RunContext context;
  std::optional<std::uint64_t> made_ns;
  std::optional<std::uint64_t> first_tick_ns;
  std::vector<Sent> sent;
};

// Frame events never more than the display's rate (60 a second), and
// pointer and wheel records merged exactly as with the clock that keeps
// time; a hidden window's frames a second apart; the first frame's latency
// the monotonic span from the view's making to its first frame.
TEST(SteppedWallClock, FramesAndMergedInputKeepTheirPaceAndTheFirstFrameItsSpan) {
  for (std::uint64_t seed = 123'100; seed < 123'103; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Outcome runs[2];
    for (const bool stepped : {false, true}) {
      SteppedRun run(stepped, seed);
      runs[stepped ? 1 : 0] = run.play(3'000);
    }
    const Outcome& kept = runs[0];
    const Outcome& stepped = runs[1];
    ASSERT_GT(kept.of(PlatformEventKind::gpu_surface_input).size(), 100u);
    EXPECT_EQ(stepped.of(PlatformEventKind::gpu_surface_input), kept.of(PlatformEventKind::gpu_surface_input));
    for (const Outcome& run : runs) {
      const std::vector<Sent> frames = run.of(PlatformEventKind::gpu_surface_frame);
      ASSERT_GT(frames.size(), 30u);
      // Each event on a point of the pacing grid one interval after the
      // last one's, at most an interval late: two events apart, more than
      // an interval.
      for (std::size_t i = 2; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].at_ns - frames[i - 2].at_ns, 16'666'666u) << frames[i];
      }
      EXPECT_LE(run.hidden_frames, 4u);
      EXPECT_GT(run.first_frame_span_ns, 0u);
      EXPECT_EQ(run.first_frame_latency_ns, run.first_frame_span_ns);
    }
  }
}

}  // namespace
}  // namespace teskar
