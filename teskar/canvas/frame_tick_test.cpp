#include "teskar/canvas/frame_tick.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "teskar/canvas/canvas_hooks.hpp"
#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/canvas/model/text_layout_plan.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/context_menu.hpp"
#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/runtime/dispatch.hpp"

namespace teskar {
namespace {

using testing::makeCommand;

// The application of these tests: keeps every gpu_surface_frame event it
// is given and can fail.
struct FrameApp {
  std::vector<GpuSurfaceFrame> frames;
  bool failing = false;

  static Status onEvent(void* context, Runtime&, const Event& event) {
    auto* app = static_cast<FrameApp*>(context);
    if (event.kind != EventKind::gpu_surface_frame) return {};
    if (app->failing) return fail(Error::InvalidCommand);
    app->frames.push_back(event.payload.gpu_surface_frame);
    app->frames.back().view_label = {};
    return {};
  }
};

class FrameTick : public CanvasViewTest {
 public:
  using CanvasViewTest::harness;
  using CanvasViewTest::runtime;

  void SetUp() override {
    CanvasViewTest::SetUp();
    auto& platform = harness().platform();
    platform.setAllPresent(true);
    platform.behavior(PlatformSlot::setGpuSurfaceScrollDrivers).error.reset();
    platform.behavior(PlatformSlot::requestGpuSurfaceFrame).error.reset();
    platform.clearCalls();
    harness().refreshPlatform();
    runtime().dispatch_errors = {};
    runtime().propagate_dispatch_errors = false;
    runtime().monotonic_clock = {nullptr, &systemMonotonicNanoseconds};
    installCanvasHooks(runtime());
    installInteractionHooks(runtime());
    RuntimeView& v = view();
    v.gpu_width = 400;
    v.gpu_height = 300;
    v.gpu_scale = 1;
  }

  static GpuSurfaceFrame frame(std::uint64_t index, std::uint64_t timestamp_ns, std::string_view label = "canvas") {
    GpuSurfaceFrame f;
    f.window_id = 1;
    f.view_label = label;
    f.frame_index = index;
    f.timestamp_ns = timestamp_ns;
    f.input_latency_budget_ns = 16'666'667;
    f.first_frame_latency_budget_ns = 150'000'000;
    f.width = 400;
    f.height = 300;
    f.scale = 1;
    return f;
  }

  Status tick(const GpuSurfaceFrame& f) {
    AppHandle handle;
    handle.context = &app;
    handle.event = &FrameApp::onEvent;
    return dispatchPlatformEvent(runtime(), handle, PlatformEvent::gpuSurfaceFrame(f));
  }

  // Installs a stack holding a text field (id 3), focuses the field by a
  // click and shows it in a frame.
  void showFocusedTextField() {
    install(layoutTree({{0, WidgetKind::stack, 1, {0, 0, 400, 300}}, {1, WidgetKind::text_field, 3, {10, 10, 200, 30}}}));
    ASSERT_TRUE(send(canvasPointerInput(InputKind::down, {50, 25})));
    ASSERT_TRUE(send(canvasPointerInput(InputKind::up, {50, 25})));
    ASSERT_EQ(view().canvas.focused_widget_id, 3u);
    ASSERT_TRUE(nextFrame());
  }
  Status send(const GpuSurfaceInput& in) {
    return dispatchPlatformEvent(runtime(), harness().app().handle(), PlatformEvent::gpuSurfaceInput(in));
  }
  Status type(std::string_view text) {
    GpuSurfaceInput typed = canvasPointerInput(InputKind::text, {0, 0});
    typed.text = text;
    return send(typed);
  }
  // The frame after the last one nextFrame ticked, 20 ms later.
  Status nextFrame() {
    ++frame_index_;
    return tick(frame(frame_index_, frame_index_ * 20'000'000));
  }
  static std::vector<testing::RecordedCall> publications() {
    return harness().platform().callsOf(PlatformSlot::updateWidgetAccessibility);
  }
  static std::optional<Error>& refusal() {
    return harness().platform().behavior(PlatformSlot::updateWidgetAccessibility).error;
  }

  FrameApp app;

 private:
  std::uint64_t frame_index_ = 0;
};

TEST_F(FrameTick, AFrameOfNoOpenViewReachesTheApplicationUnchanged) {
  GpuFrameFigures before;
  std::memcpy(&before, &view().gpu_frame, sizeof before);
  GpuSurfaceFrame f = frame(7, 5'000, "elsewhere");
  f.frame_interval_ns = 0;
  f.sample_color = 0x11223344;
  ASSERT_TRUE(tick(f));
  ASSERT_EQ(app.frames.size(), 1u);
  const GpuSurfaceFrame& got = app.frames[0];
  EXPECT_EQ(got.frame_index, 7u);
  EXPECT_EQ(got.frame_interval_ns, 0u);  // not replaced by the default
  EXPECT_EQ(got.input_latency_budget_ns, 16'666'667u);
  EXPECT_EQ(got.sample_color, 0x11223344u);
  EXPECT_EQ(got.widget_revision, 0u);
  EXPECT_EQ(std::memcmp(&before, &view().gpu_frame, sizeof before), 0);
  EXPECT_FALSE(runtime().frame_needed);
}

TEST_F(FrameTick, TimingFiguresFollowThePayloadAndReachTheEvent) {
  view().gpu_frame.input_latency_ns = 20'000'000;
  GpuSurfaceFrame f = frame(3, 9'000'000'000);
  f.frame_interval_ns = 0;
  ASSERT_TRUE(tick(f));
  const GpuFrameFigures& g = view().gpu_frame;
  EXPECT_EQ(g.frame_interval_ns, 16'666'667u);
  EXPECT_EQ(g.input_latency_budget_ns, 16'666'667u);
  EXPECT_EQ(g.input_latency_exceeded_count, 1u);  // the older latency against the new budget
  EXPECT_FALSE(g.input_latency_ok);
  EXPECT_EQ(g.frame_index, 3u);
  EXPECT_EQ(g.last_frame_timestamp_ns, 9'000'000'000u);
  ASSERT_EQ(app.frames.size(), 1u);
  EXPECT_EQ(app.frames[0].frame_interval_ns, 16'666'667u);
  EXPECT_EQ(app.frames[0].input_latency_budget_exceeded_count, 1u);
  EXPECT_EQ(app.frames[0].status.input_latency_budget_ok, 0);

  f.frame_interval_ns = 8'333'333;
  ASSERT_TRUE(tick(f));
  EXPECT_EQ(view().gpu_frame.input_latency_budget_ns, 8'333'333u);
}

TEST_F(FrameTick, ASizeOrScaleChangeClearsTheRetainedFrame) {
  struct Case {
    const char* what;
    float width, height, scale;
    bool kept;
  };
  const Case cases[] = {
      {"same surface", 400, 300, 1, true},
      {"scale alone", 400, 300, 2, false},
      {"width", 401, 300, 1, false},
      {"height", 400, 299, 1, false},
  };
  for (const Case& c : cases) {
    view().gpu_scale = 1;
    view().gpu_width = 400;
    view().gpu_height = 300;
    view().canvas.retained_frame = true;
    GpuSurfaceFrame f = frame(1, 1'000);
    f.width = c.width;
    f.height = c.height;
    f.scale = c.scale;
    ASSERT_TRUE(tick(f)) << c.what;
    EXPECT_EQ(view().canvas.retained_frame, c.kept) << c.what;
    EXPECT_EQ(view().gpu_scale, c.scale) << c.what;
    EXPECT_EQ(view().gpu_width, c.width) << c.what;
  }
}

// A monotonic clock the test sets.
struct TestMonotonicClock {
  std::uint64_t now_ns = 0;
  static std::uint64_t read(void* context) { return static_cast<TestMonotonicClock*>(context)->now_ns; }
};

// The first frame's latency is the span on the monotonic clock from the
// view's making to its first frame, whatever the frame's stamp (the wall
// clock, which may have been set meanwhile) says.
TEST_F(FrameTick, TheFirstPresentIsMeasuredOnceFromTheViewsCreation) {
  TestMonotonicClock clock;
  runtime().monotonic_clock = {&clock, &TestMonotonicClock::read};
  GpuFrameFigures& g = view().gpu_frame;
  g.first_frame_request_ns = 1'000'000'000;
  clock.now_ns = 1'150'000'000;
  ASSERT_TRUE(tick(frame(1, 7)));  // exactly the budget
  EXPECT_TRUE(g.first_present_recorded);
  EXPECT_EQ(g.first_frame_latency_ns, 150'000'000u);
  EXPECT_EQ(g.first_frame_latency_exceeded_count, 0u);
  EXPECT_TRUE(g.first_frame_latency_ok);
  // The first present repaints the view.
  EXPECT_TRUE(runtime().frame_needed);
  ASSERT_GE(runtime().dirty_count, 1u);
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{0, 0, 400, 300}));
  ASSERT_EQ(app.frames.size(), 1u);
  EXPECT_EQ(app.frames[0].first_frame_latency_ns, 150'000'000u);
  EXPECT_EQ(app.frames[0].status.first_frame_latency_budget_ok, 1);

  clock.now_ns = 9'000'000'000;
  ASSERT_TRUE(tick(frame(2, 9'000'000'000)));
  EXPECT_EQ(g.first_frame_latency_ns, 150'000'000u);

  // A view whose first frame is stamped before the view was made (the wall
  // clock set back) is measured all the same; one made without a clock
  // waits.
  RuntimeView& late = harness().addView(1, "late", ViewKind::gpu_surface);
  late.gpu_frame.first_frame_request_ns = 9'000'005'000;
  clock.now_ns = 9'200'005'000;
  ASSERT_TRUE(tick(frame(1, 4'000, "late")));
  EXPECT_EQ(runtime().views[1].gpu_frame.first_frame_latency_ns, 200'000'000u);
  EXPECT_EQ(runtime().views[1].gpu_frame.first_frame_latency_exceeded_count, 1u);
  EXPECT_FALSE(runtime().views[1].gpu_frame.first_frame_latency_ok);
  RuntimeView& unclocked = harness().addView(1, "unclocked", ViewKind::gpu_surface);
  unclocked.gpu_frame.first_frame_request_ns = 0;
  ASSERT_TRUE(tick(frame(1, 4'000, "unclocked")));
  EXPECT_FALSE(runtime().views[2].gpu_frame.first_present_recorded);
}

TEST_F(FrameTick, AnInputIsMeasuredAfterTheEventAndReportedInTheNextOne) {
  view().canvas.pending_input_ns = 1'000;
  ASSERT_TRUE(tick(frame(1, 5'001'000)));
  const GpuFrameFigures& g = view().gpu_frame;
  EXPECT_EQ(view().canvas.pending_input_ns, 0u);
  EXPECT_EQ(g.input_timestamp_ns, 1'000u);
  EXPECT_EQ(g.input_latency_ns, 5'000'000u);
  EXPECT_TRUE(g.input_latency_ok);
  EXPECT_TRUE(runtime().frame_needed);
  ASSERT_TRUE(tick(frame(2, 6'000'000)));
  ASSERT_EQ(app.frames.size(), 2u);
  EXPECT_EQ(app.frames[0].input_latency_ns, 0u);
  EXPECT_EQ(app.frames[0].input_timestamp_ns, 0u);
  EXPECT_EQ(app.frames[1].input_latency_ns, 5'000'000u);
  EXPECT_EQ(app.frames[1].input_timestamp_ns, 1'000u);
  EXPECT_EQ(view().info().canvas_frame.input_timestamp_ns, 1'000u);

  // An input later than the frame waits for a later frame.
  view().canvas.pending_input_ns = 7'000'000;
  ASSERT_TRUE(tick(frame(3, 6'500'000)));
  EXPECT_EQ(view().canvas.pending_input_ns, 7'000'000u);
}

TEST_F(FrameTick, AnOccludedFrameDropsThePendingInputAndStillAsksForAFrame) {
  view().canvas.pending_input_ns = 1'000;
  GpuSurfaceFrame f = frame(1, 5'000'000);
  f.status.occluded = 1;
  ASSERT_TRUE(tick(f));
  EXPECT_EQ(view().canvas.pending_input_ns, 0u);
  EXPECT_EQ(view().gpu_frame.input_timestamp_ns, 0u);
  EXPECT_EQ(view().gpu_frame.input_latency_ns, 0u);
  EXPECT_TRUE(runtime().frame_needed);
  ASSERT_EQ(runtime().dirty_count, 1u);
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{0, 0, 400, 300}));
}

TEST_F(FrameTick, SurfaceStateIsCopiedAndAVisibilityChangeRepaints) {
  GpuSurfaceFrame f = frame(1, 1'000);
  f.sample_color = 0xff102030;
  f.status.nonblank = 1;
  f.status.backend = 2;
  f.status.pixel_format = 1;
  f.status.present_mode = 1;
  f.status.alpha_mode = 2;
  f.status.color_space = 2;
  f.status.vsync = 1;
  f.status.status = 3;
  ASSERT_TRUE(tick(f));
  const ViewInfo info = view().info();
  EXPECT_TRUE(info.gpu_frame.nonblank);
  EXPECT_EQ(info.gpu_frame.sample_color, 0xff102030u);
  EXPECT_EQ(info.gpu, (GpuSurfaceSettings{2, 1, 1, 2, 2, true}));
  EXPECT_EQ(info.gpu_status, GpuSurfaceStatus::lost);
  EXPECT_TRUE(runtime().frame_needed);
  EXPECT_EQ(runtime().dirty_count, 1u);

  runtime().frame_needed = false;
  runtime().dirty_count = 0;
  ASSERT_TRUE(tick(f));  // still nonblank: nothing to repaint
  EXPECT_FALSE(runtime().frame_needed);
  EXPECT_EQ(runtime().dirty_count, 0u);
}

TEST_F(FrameTick, ThePlanIsRecordedAndReportedInTheEvent) {
  std::vector<CanvasCommand> list = {testing::fillRect(1, {0, 0, 10, 10}), testing::fillRect(2, {20, 0, 10, 10})};
  ASSERT_TRUE(copyCanvasDisplayList(view().canvas.display_list, list));
  view().canvas.widget_revision = 4;
  ASSERT_TRUE(tick(frame(1, 1'000)));
  ASSERT_EQ(app.frames.size(), 1u);
  const GpuSurfaceFrame& got = app.frames[0];
  EXPECT_EQ(got.display_list_command_count, 2u);
  EXPECT_EQ(got.display_list_revision, view().canvas.display_list.revision);
  EXPECT_EQ(got.widget_revision, 4u);
  EXPECT_EQ(got.status.requires_render, 1);
  EXPECT_EQ(got.status.full_repaint, 1);
  EXPECT_EQ(got.counts.encoder_command_count, view().canvas.frame_figures.counts.encoder_command_count);
  EXPECT_GT(got.counts.encoder_command_count, 0u);
  EXPECT_EQ(got.status.budget_ok, 1);
}

TEST_F(FrameTick, APlanFailureEndsTheTickBeforeTheEventAndKeepsEarlierFigures) {
  std::vector<CanvasCommand> list(33, makeCommand(CanvasCommandKind::push_clip));
  for (CanvasCommand& c : list) c.rect = {0, 0, 100, 100};
  ASSERT_TRUE(copyCanvasDisplayList(view().canvas.display_list, list));
  GpuSurfaceFrame f = frame(9, 77'000);
  f.frame_interval_ns = 0;
  ASSERT_TRUE(tick(f));  // recorded, not propagated
  EXPECT_TRUE(app.frames.empty());
  ASSERT_EQ(runtime().dispatch_errors.count, 1u);
  EXPECT_EQ(runtime().dispatch_errors.records[0].event_name.view(), "gpu_surface_frame");
  EXPECT_EQ(runtime().dispatch_errors.records[0].error_name.view(), "RenderStackOverflow");
  EXPECT_EQ(view().gpu_frame.frame_index, 9u);
  EXPECT_EQ(view().gpu_frame.last_frame_timestamp_ns, 77'000u);
  EXPECT_EQ(view().gpu_frame.frame_interval_ns, 16'666'667u);

  // The same failure at the next frame is not recorded again.
  ASSERT_TRUE(tick(f));
  EXPECT_EQ(runtime().dispatch_errors.count, 1u);
  EXPECT_TRUE(app.frames.empty());

  // Once a frame went through, the failure is the tick's error again.
  ASSERT_TRUE(copyCanvasDisplayList(view().canvas.display_list, {}));
  ASSERT_TRUE(tick(f));
  EXPECT_EQ(app.frames.size(), 1u);
  ASSERT_TRUE(copyCanvasDisplayList(view().canvas.display_list, list));
  runtime().propagate_dispatch_errors = true;
  const Status status = tick(f);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), Error::RenderStackOverflow);
}

TEST_F(FrameTick, AFailingApplicationIsRecordedAndTheInputStaysUnmeasured) {
  view().canvas.pending_input_ns = 1'000;
  app.failing = true;
  runtime().propagate_dispatch_errors = true;
  const Status status = tick(frame(1, 5'000));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), Error::InvalidCommand);
  EXPECT_EQ(view().canvas.pending_input_ns, 1'000u);
}

// ------------------------------------------------------------ stepped stamps

constexpr std::uint64_t kIntervalNs = 16'666'667;
constexpr std::uint64_t kHourNs = 3'600'000'000'000;
constexpr std::uint64_t kWallNs = 1'765'000'000'000'000'000;  // a wall-clock stamp of these years

// A linear slide of command 7 by `duration_ms` points over `duration_ms`
// from the first stamp: its override's x offset reads the milliseconds the
// animation has run (within one loop).
CanvasRenderAnimation slideAnimation(std::uint32_t duration_ms, RenderAnimationRepeat repeat) {
  CanvasRenderAnimation a;
  a.key = 7;
  a.start_ns = kWallNs;
  a.duration_ms = duration_ms;
  a.transform_from = {{1, 0, 0, 1, 0, 0}, 1};
  a.transform_to = {{1, 0, 0, 1, static_cast<float>(duration_ms), 0}, 1};
  a.easing = MotionEasing::linear;
  a.repeat = repeat;
  return a;
}

// What each frame of a run showed of the animation and whether it asked
// for the next frame.
struct StampRun {
  std::vector<float> shown_ms;
  std::vector<bool> asked;
  std::size_t asks() const { return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), true)); }
};

class SteppedStamps : public FrameTick {
 protected:
  // Ticks a frame at each stamp, each frame saying `interval_ns`, with
  // `animation` the view's only one; from a fresh view clock.
  StampRun run(const CanvasRenderAnimation& animation, const std::vector<std::uint64_t>& stamps,
               std::uint64_t interval_ns = kIntervalNs) {
    StampRun out;
    std::vector<CanvasCommand> list = {testing::fillRect(7, {0, 0, 10, 10})};
    EXPECT_TRUE(copyCanvasDisplayList(view().canvas.display_list, list));
    view().gpu_frame = GpuFrameFigures{};
    CanvasRenderAnimations& animations = view().canvas.render_animations;
    animations.count = 1;
    animations.items[0] = animation;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
      GpuSurfaceFrame f = frame(i + 1, stamps[i]);
      f.frame_interval_ns = interval_ns;
      EXPECT_TRUE(tick(f));
      out.asked.push_back(view().canvas.further_frame_requested);
      out.shown_ms.push_back(shownMs());
    }
    return out;
  }

  // What the last planned frame showed: the frame tick keeps no retained
  // frame (nothing is presented), so the plan's own overrides.
  static float shownMs() {
    for (const RenderOverride& o : runtime().canvas_frame_storage.current_overrides) {
      if (o.key == 7 && o.has_transform != 0) return o.transform[4];
    }
    return -1;
  }
};

// 300 frames at 60 per second, the stamps stepped by `step_ns` (back when
// negative) from frame 11 on.
std::vector<std::uint64_t> framesSteppedAfterTen(std::int64_t step_ns) {
  std::vector<std::uint64_t> stamps;
  for (std::uint64_t i = 0; i < 300; ++i) {
    const std::uint64_t plain = kWallNs + i * kIntervalNs;
    stamps.push_back(i < 10 ? plain : plain + static_cast<std::uint64_t>(step_ns));
  }
  return stamps;
}

// The wall clock stepped at frame 11. Back: that frame's stamp is earlier
// than the last, which counts as no time passed; the animation shows at
// frame 11 what it showed at frame 10 and goes on from there, one frame
// behind the unstepped run. Forward by 3 s or an hour: the frame counts as
// the longest a host waits between frames (a second), and the run is the
// one whose frame 11 came that late.
TEST_F(SteppedStamps, AnAnimationGoesOnFromWhereItWasAndAsksForFramesAsWithoutTheStep) {
  struct Case {
    const char* what;
    std::int64_t step_ns;
    std::size_t lag_frames;  // behind the unstepped run from frame 11
  };
  const Case cases[] = {
      {"back an hour", -static_cast<std::int64_t>(kHourNs), 1},
      {"back 3 s", -3'000'000'000, 1},
      {"forward 3 s", 3'000'000'000, 0},
      {"forward an hour", static_cast<std::int64_t>(kHourNs), 0},
  };
  const auto late = static_cast<std::int64_t>(kLongestFrameWaitNs - kIntervalNs);
  for (const RenderAnimationRepeat repeat : {RenderAnimationRepeat::loop, RenderAnimationRepeat::once}) {
    const CanvasRenderAnimation slide = slideAnimation(500, repeat);
    const StampRun plain = run(slide, framesSteppedAfterTen(0));
    const StampRun frame_late = run(slide, framesSteppedAfterTen(late));
    const bool loops = repeat == RenderAnimationRepeat::loop;
    // A loop asks at every frame for as long as it runs; a single run of
    // 500 ms at 60 frames a second asks at 30, the 31st showing its end.
    ASSERT_EQ(plain.asks(), loops ? 300u : 30u);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (loops ? ", looping" : ", once"));
      const StampRun stepped = run(slide, framesSteppedAfterTen(c.step_ns));
      const StampRun& want = c.step_ns < 0 ? plain : frame_late;
      EXPECT_EQ(stepped.asks(), want.asks() + (loops ? 0 : c.lag_frames));
      for (std::size_t i = 0; i < 300; ++i) {
        const std::size_t same = i < 10 ? i : i - c.lag_frames;
        ASSERT_EQ(stepped.shown_ms[i], want.shown_ms[same]) << "frame " << i + 1;
        ASSERT_EQ(stepped.asked[i], want.asked[same]) << "frame " << i + 1;
      }
    }
  }
}

// Seeded sequences of frame stamps stepped back or forward at random frames
// by 1 interval to 2 hours, at 60 or 120 frames a second. The rule: what the
// animation shows never runs back, never moves on by more than a second,
// and what it shows and the frames it asks for are those of the unstepped
// run in which each frame stamped back is stamped as the one before it (no
// time passed) and each frame stamped forward came as late as the step,
// a second at most.
TEST_F(SteppedStamps, SeededSteppedStampsNeitherRunBackNorJumpAndAskAsTheUnsteppedTwin) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    const std::uint64_t interval = random() % 2 == 0 ? kIntervalNs : kIntervalNs / 2;
    const std::uint32_t duration_ms = 300 + static_cast<std::uint32_t>(random() % 1500);
    std::vector<std::uint64_t> stepped;
    std::vector<std::uint64_t> twin;
    std::int64_t skew = 0;
    std::uint64_t twin_now = kWallNs;
    for (std::size_t i = 0; i < 150; ++i) {
      bool back = false;
      std::uint64_t forward_ns = 0;
      if (i > 0 && random() % 8 == 0) {
        // Steps of under a second come as often as longer ones.
        const std::uint64_t size = interval + random() % (random() % 2 == 0 ? kLongestFrameWaitNs : 2 * kHourNs);
        back = random() % 2 == 0;
        if (!back) forward_ns = size;
        skew += back ? -static_cast<std::int64_t>(size) : static_cast<std::int64_t>(size);
      }
      if (i > 0 && !back) twin_now += std::min(interval + forward_ns, kLongestFrameWaitNs);
      const std::uint64_t real = kWallNs + i * interval;
      stepped.push_back(real + static_cast<std::uint64_t>(skew));
      twin.push_back(twin_now);
      // A frame stamped back lies at least one interval before the last.
      if (back) {
        ASSERT_LT(stepped.back(), stepped[i - 1]);
      }
    }
    const CanvasRenderAnimation slide = slideAnimation(duration_ms, RenderAnimationRepeat::once);
    const StampRun got = run(slide, stepped, interval);
    const StampRun want = run(slide, twin, interval);
    const float longest_ms = static_cast<float>(kLongestFrameWaitNs) / 1e6f;
    for (std::size_t i = 0; i < got.shown_ms.size(); ++i) {
      ASSERT_EQ(got.shown_ms[i], want.shown_ms[i]) << "frame " << i + 1;
      ASSERT_EQ(got.asked[i], want.asked[i]) << "frame " << i + 1;
      if (i == 0) continue;
      ASSERT_GE(got.shown_ms[i], got.shown_ms[i - 1]) << "frame " << i + 1;
      ASSERT_LE(got.shown_ms[i] - got.shown_ms[i - 1], longest_ms + 0.01f) << "frame " << i + 1;
    }
  }
}

// A view whose first frame is stamped 0: that frame starts its motion
// clock, and a frame 5 s or a date later moves a 5 s fade on by a second,
// not by its whole stamp.
TEST_F(SteppedStamps, AFirstFrameStampedZeroStartsTheMotionClock) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> stamps;
    std::vector<float> shown_ms;
  };
  constexpr std::uint64_t kMs = 1'000'000;
  const Case cases[] = {
      {"frames 16 ms apart, then 5 s on", {0, 16 * kMs, 5'000 * kMs, 5'016 * kMs}, {0, 16, 1'016, 1'032}},
      {"5 s on", {0, 5'000 * kMs, 5'016 * kMs}, {0, 1'000, 1'016}},
      {"the wall clock's date", {0, kWallNs, kWallNs + 16 * kMs}, {0, 1'000, 1'016}},
  };
  CanvasRenderAnimation fade;
  fade.key = 7;
  fade.start_ns = 0;
  fade.duration_ms = 5'000;
  fade.opacity_from = {0, 1};
  fade.opacity_to = {1, 1};
  for (const Case& c : cases) {
    std::vector<CanvasCommand> list = {testing::fillRect(7, {0, 0, 10, 10})};
    ASSERT_TRUE(copyCanvasDisplayList(view().canvas.display_list, list));
    view().gpu_frame = GpuFrameFigures{};
    view().canvas.render_animations.count = 1;
    view().canvas.render_animations.items[0] = fade;
    for (std::size_t i = 0; i < c.stamps.size(); ++i) {
      ASSERT_TRUE(tick(frame(i + 1, c.stamps[i])));
      float shown = -1;
      for (const RenderOverride& o : runtime().canvas_frame_storage.current_overrides) {
        if (o.key == 7 && o.has_opacity != 0) shown = o.opacity * 5'000;
      }
      EXPECT_NEAR(shown, c.shown_ms[i], 0.01) << c.what << ", frame " << i + 1;
    }
  }
}

// A layout tween (a split view's fraction, 0.25 to 0.75 over 200 ms)
// ticked at 60 frames a second with the stamps stepped at frame 5: back,
// the tween holds at frame 5 and goes on, one frame behind; forward, the
// frame counts as a frame a second late. It never starts again.
TEST_F(SteppedStamps, ALayoutTweenNeitherStartsAgainNorJumpsWithAStep) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, WidgetKind::stack, 1, {0, 0, 400, 300}},
                                                    {1, WidgetKind::split_view, 7, {0, 0, 400, 300}},
                                                    {2, WidgetKind::panel, 71, {0, 0, 98, 300}},
                                                    {2, WidgetKind::split_divider, 72, {98, 0, 8, 300}},
                                                    {2, WidgetKind::panel, 73, {106, 0, 294, 300}}});
  nodes[1].node.value = 0.25f;
  const auto fractions = [&](std::int64_t step_ns) {
    install(nodes);
    view().gpu_frame = GpuFrameFigures{};
    CanvasWidgetLayoutTween tween;
    tween.widget_id = 7;
    tween.target = 0.75f;
    tween.duration_ms = 200;
    tween.easing = MotionEasing::linear;
    tween.start_value = 0.25f;
    EXPECT_TRUE(view().canvas.layout_tweens.push(tween, Error::NoSpaceLeft));
    std::vector<float> out;
    for (std::uint64_t i = 0; i < 16; ++i) {
      const std::uint64_t plain = kWallNs + i * kIntervalNs;
      GpuSurfaceFrame f = frame(i + 1, i < 4 ? plain : plain + static_cast<std::uint64_t>(step_ns));
      f.frame_interval_ns = kIntervalNs;
      EXPECT_TRUE(tick(f));
      out.push_back(view().canvas.layout_nodes[1].node.value);
    }
    return out;
  };
  const std::vector<float> plain = fractions(0);
  ASSERT_EQ(plain.back(), 0.75f);
  const std::vector<float> frame_late = fractions(static_cast<std::int64_t>(kLongestFrameWaitNs - kIntervalNs));
  for (const std::int64_t step : {-static_cast<std::int64_t>(kHourNs), static_cast<std::int64_t>(kHourNs),
                                  std::int64_t{3'000'000'000}}) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::vector<float> stepped = fractions(step);
    const std::size_t lag = step < 0 ? 1 : 0;
    for (std::size_t i = 0; i < stepped.size(); ++i) {
      const std::vector<float>& want = step < 0 ? plain : frame_late;
      EXPECT_EQ(stepped[i], want[i < 4 ? i : i - lag]) << "frame " << i + 1;
    }
  }
}

// A pending input against the frame that shows it: a latency the stamps
// give negative, or of hours, is not counted (nor counted over budget); the
// input still counts as shown. One given after the frame's stamp waits for
// the next frame.
TEST_F(FrameTick, AnInputLatencyAcrossAStepOfTheClockIsNotCounted) {
  struct Case {
    const char* what;
    std::int64_t input_from_frame_ns;  // input stamp − frame stamp
    bool counted;
    bool still_pending;
  };
  const Case cases[] = {
      {"5 ms before the frame", -5'000'000, true, false},
      {"40 ms before: over budget, counted", -40'000'000, true, false},
      {"at the frame", 0, true, false},
      {"2 ms after: the next frame shows it", 2'000'000, false, true},
      {"stepped back an hour in between", static_cast<std::int64_t>(kHourNs) - 5'000'000, false, false},
      {"stepped back 3 s in between", 3'000'000'000 - 5'000'000, false, false},
      {"stepped forward 3 s in between", -3'005'000'000, false, false},
      {"stepped forward an hour in between", -static_cast<std::int64_t>(kHourNs) - 5'000'000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GpuFrameFigures& g = view().gpu_frame;
    g = GpuFrameFigures{};
    g.input_timestamp_ns = 1;  // an earlier measure, kept when none is counted
    g.input_latency_ns = 3'000'000;
    const std::uint64_t t = kWallNs;
    const std::uint64_t input = t + static_cast<std::uint64_t>(c.input_from_frame_ns);
    view().canvas.pending_input_ns = input;
    runtime().frame_needed = false;
    ASSERT_TRUE(tick(frame(1, t)));
    EXPECT_EQ(view().canvas.pending_input_ns, c.still_pending ? input : 0);
    EXPECT_EQ(runtime().frame_needed, !c.still_pending) << "a shown input asks for the frame after";
    if (c.counted) {
      EXPECT_EQ(g.input_timestamp_ns, input);
      EXPECT_EQ(g.input_latency_ns, static_cast<std::uint64_t>(-c.input_from_frame_ns));
    } else {
      EXPECT_EQ(g.input_timestamp_ns, 1u);
      EXPECT_EQ(g.input_latency_ns, 3'000'000u);
    }
    const bool over = g.input_latency_ns > kIntervalNs;
    EXPECT_EQ(g.input_latency_exceeded_count, over ? 1u : 0u);
    EXPECT_EQ(g.input_latency_ok, !over);
    if (c.still_pending) {
      ASSERT_TRUE(tick(frame(2, t + kIntervalNs)));
      EXPECT_EQ(g.input_latency_ns, kIntervalNs - 2'000'000);
    }
  }
}

// A root with `count` scroll views (ids 100, 101, ...) of 100 x 50 points
// with 10 points of padding all round.
std::vector<WidgetLayoutNode> scrollViews(std::size_t count) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, WidgetKind::stack, 1, {0, 0, 400, 300}}});
  for (std::size_t i = 0; i < count; ++i) {
    WidgetLayoutNode n = layoutTree({{0, WidgetKind::scroll_view, 100 + i, {0, 10.0f * i, 100, 50}}})[0];
    n.depth = 1;
    n.parent_index = {0, true};
    for (float& p : n.node.padding) p = 10;
    nodes.push_back(n);
  }
  return nodes;
}

class ScrollDriverSync : public FrameTick {
 protected:
  std::vector<std::string> publishedArgs() {
    std::vector<std::string> out;
    for (const auto& call : harness().platform().callsOf(PlatformSlot::setGpuSurfaceScrollDrivers)) {
      out.push_back(call.args.back());
    }
    return out;
  }
  std::size_t managedCount() {
    std::size_t n = 0;
    for (std::uint8_t flag : view().canvas.scroll_driver_managed) n += flag;
    return n;
  }
  void SetUp() override {
    FrameTick::SetUp();
    std::fill(std::begin(view().canvas.scroll_driver_managed), std::end(view().canvas.scroll_driver_managed), 0);
  }
};

TEST_F(ScrollDriverSync, SixteenDriversArePublishedAndEveryScrollViewIsManaged) {
  install(scrollViews(17));
  // An anonymous scroll view and a virtual list without items get none.
  WidgetLayoutNode& first = view().canvas.layout_nodes[1];
  first.node.widget_id = 0;
  WidgetLayoutNode& second = view().canvas.layout_nodes[2];
  second.node.virtualised = 1;
  ASSERT_TRUE(tick(frame(1, 1'000)));
  const auto args = publishedArgs();
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(view().canvas.published_scroll_drivers.size(), 15u);
  EXPECT_EQ(managedCount(), 15u);
  EXPECT_EQ(view().canvas.scroll_driver_managed[1], 0);
  EXPECT_EQ(view().canvas.scroll_driver_managed[2], 0);
  EXPECT_NE(args[0].find(R"({"widget_id":102,"x":0,"y":20,"width":100,"height":50,"content_width":100,)"
                         R"("content_height":50,"offset_y":0,"apply_offset":1,"vertical_elastic":0})"),
            std::string::npos)
      << args[0];

  install(scrollViews(17));
  ASSERT_TRUE(tick(frame(2, 2'000)));
  EXPECT_EQ(view().canvas.published_scroll_drivers.size(), 16u);
  EXPECT_EQ(managedCount(), 17u);
}

TEST_F(ScrollDriverSync, TheApplyFlagComparesWithThePublishedOffset) {
  install(scrollViews(3));
  auto& published = view().canvas.published_scroll_drivers;
  published.clear();
  (void)published.push({100, 100}, Error::NoSpaceLeft);
  (void)published.push({101, 100}, Error::NoSpaceLeft);
  view().canvas.layout_nodes[1].node.value = 100.4f;
  view().canvas.layout_nodes[2].node.value = 100.6f;
  view().canvas.layout_nodes[3].node.elastic_override = 2;
  // Driven by the host since an earlier frame: settling leaves the offsets.
  for (std::size_t i = 1; i <= 3; ++i) view().canvas.scroll_driver_managed[i] = 1;
  ASSERT_TRUE(tick(frame(1, 1'000)));
  const auto args = publishedArgs();
  ASSERT_EQ(args.size(), 1u);
  EXPECT_NE(args[0].find(R"("offset_y":100.4,"apply_offset":0)"), std::string::npos) << args[0];
  EXPECT_NE(args[0].find(R"("offset_y":100.6,"apply_offset":1)"), std::string::npos) << args[0];
  EXPECT_NE(args[0].find(R"("apply_offset":1,"vertical_elastic":1})"), std::string::npos) << args[0];
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(published[0].offset, 100.4f);
  EXPECT_EQ(published[2].widget_id, 102u);
}

TEST_F(ScrollDriverSync, APlatformWithoutDriversPublishesNothingAndManagesNothing) {
  install(scrollViews(2));
  harness().platform().setPresent(PlatformSlot::setGpuSurfaceScrollDrivers, false);
  harness().refreshPlatform();
  ASSERT_TRUE(tick(frame(1, 1'000)));
  EXPECT_EQ(managedCount(), 0u);

  harness().platform().setPresent(PlatformSlot::setGpuSurfaceScrollDrivers, true);
  harness().refreshPlatform();
  runtime().platform.supportsFeature = [](void*, PlatformFeature feature) {
    return feature != PlatformFeature::gpu_surface_scroll_drivers;
  };
  ASSERT_TRUE(tick(frame(2, 2'000)));
  EXPECT_EQ(managedCount(), 0u);
  EXPECT_TRUE(publishedArgs().empty());
  EXPECT_EQ(app.frames.size(), 2u);
}

TEST_F(ScrollDriverSync, ARefusedListKeepsThePublishedOneAndTheTickGoesOn) {
  install(scrollViews(1));
  auto& published = view().canvas.published_scroll_drivers;
  published.clear();
  (void)published.push({55, 3}, Error::NoSpaceLeft);
  harness().platform().failWith(PlatformSlot::setGpuSurfaceScrollDrivers, Error::InvalidViewOptions);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(tick(frame(1, 1'000)));
  const std::string warned = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(warned.find("quor_scroll_drivers"), std::string::npos) << warned;
  EXPECT_NE(warned.find("scroll driver sync failed for view 'canvas': InvalidViewOptions"), std::string::npos)
      << warned;
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].widget_id, 55u);
  EXPECT_EQ(app.frames.size(), 1u);
  EXPECT_EQ(managedCount(), 1u);

  // Refused frame after frame: the drivers are sent every frame, the run of
  // refusals is warned of once.
  harness().platform().clearCalls();
  ::testing::internal::CaptureStderr();
  for (std::uint64_t i = 2; i <= 1'000; ++i) ASSERT_TRUE(tick(frame(i, i * 1'000)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(publishedArgs().size(), 999u);
  EXPECT_EQ(published[0].widget_id, 55u);
  // The first frame the platform takes them publishes them; a refusal
  // after that starts a new run, warned of again.
  harness().platform().behavior(PlatformSlot::setGpuSurfaceScrollDrivers).error.reset();
  ASSERT_TRUE(tick(frame(1'001, 1'001'000)));
  ASSERT_EQ(published.size(), 1u);
  EXPECT_NE(published[0].widget_id, 55u);
  const std::uint64_t taken = published[0].widget_id;
  harness().platform().failWith(PlatformSlot::setGpuSurfaceScrollDrivers, Error::InvalidViewOptions);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(tick(frame(1'002, 1'002'000)));
  ASSERT_TRUE(tick(frame(1'003, 1'003'000)));
  const std::string again = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(again.find("scroll driver sync failed"), again.rfind("scroll driver sync failed")) << again;
  EXPECT_NE(again.find("scroll driver sync failed"), std::string::npos);

  harness().platform().failWith(PlatformSlot::setGpuSurfaceScrollDrivers, Error::UnsupportedService);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(tick(frame(1'004, 1'004'000)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(published[0].widget_id, taken);
}

// A text field (3), a checkbox (42) and a scroll view (5) over 300 points
// of content.
std::vector<WidgetLayoutNode> changedTree() {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, WidgetKind::stack, 1, {0, 0, 400, 300}},
                                                    {1, WidgetKind::text_field, 3, {10, 10, 200, 30}, "hello"},
                                                    {1, WidgetKind::checkbox, 42, {10, 50, 120, 24}, "Remember"},
                                                    {1, WidgetKind::scroll_view, 5, {10, 100, 200, 100}},
                                                    {2, WidgetKind::column, 6, {10, 100, 200, 300}},
                                                    {3, WidgetKind::button, 7, {10, 370, 60, 30}, "Last"}});
  nodes[1].node.selection_range = {{5, 5}, true};
  return nodes;
}

// When the platform refuses to schedule a frame, a change to the widgets
// still stands and is answered done: the view's list draws it, the
// frame-needed flag is set, the missed request is logged, and the next
// frame plans the list that shows it.
TEST_F(FrameTick, AChangeWhoseFrameRequestIsRefusedIsDoneAndDrawnAtTheNextFrame) {
  harness().platform().system().enabled = true;
  runtime().propagate_dispatch_errors = true;
  const AppHandle app_handle = harness().app().handle();
  const auto input = [&](InputKind kind, Point at, float delta_y = 0) {
    GpuSurfaceInput in = canvasPointerInput(kind, at);
    in.delta_y = delta_y;
    return dispatchPlatformEvent(runtime(), app_handle, PlatformEvent::gpuSurfaceInput(in));
  };
  const auto node = [](std::size_t i) -> const WidgetNode& { return view().canvas.layout_nodes[i].node; };
  const struct {
    const char* what;
    std::function<Status()> change;
    std::function<bool()> shown;
  } changes[] = {
      {"an install", [] { return installCanvasWidgetTree(runtime(), 0, changedTree()); },
       [&] { return view().canvas.layout_node_count == 6 && node(1).text == "hello"; }},
      {"an edit",
       []() -> Status {
         const CanvasWidgetTextEditRequest insert{
             .text = "XYZ", .operation = static_cast<std::uint8_t>(CanvasWidgetTextEditOperation::insert), .present = 1};
         const Result<std::optional<Rect>> edited = editCanvasWidgetText(runtime(), 0, 3, insert);
         if (!edited) return fail(edited.error());
         return {};
       },
       [&] { return node(1).text == "helloXYZ"; }},
      {"a paste",
       [&]() -> Status {
         harness().platform().system().clipboard["text/plain"] = "PASTED";
         runtime().context_menu = PendingContextMenu{
             .present = true, .window_id = 1, .token = 3, .kind = static_cast<std::uint8_t>(CanvasContextMenuKind::edit)};
         return handleContextMenuAction(runtime(), app_handle,
                                        ContextMenuAction{.window_id = 1, .view_label = "canvas", .token = 3,
                                                          .item_id = kEditMenuPasteId});
       },
       [&] { return node(1).text.find("PASTED") != std::string_view::npos; }},
      {"a scroll", [&] { return input(InputKind::wheel, {50, 150}, 60); }, [&] { return node(3).value == 60; }},
      {"a control change",
       [&]() -> Status {
         TRY(input(InputKind::down, {20, 62}));
         return input(InputKind::up, {20, 62});
       },
       [&] { return node(2).value == 1; }},
  };
  harness().platform().failWith(PlatformSlot::requestGpuSurfaceFrame, Error::InvalidGpuSurfacePacket);
  std::uint64_t index = 0;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    runtime().frame_needed = false;
    runtime().dirty_count = 0;
    harness().log().clear();
    app.frames.clear();
    const std::uint64_t revision = view().canvas.display_list.revision;
    const Status done = c.change();
    ASSERT_TRUE(done.has_value()) << errorName(done.error());
    EXPECT_TRUE(c.shown());
    EXPECT_GT(view().canvas.display_list.revision, revision);
    EXPECT_TRUE(runtime().frame_needed);
    EXPECT_GT(runtime().dirty_count, 0u);
    EXPECT_FALSE(view().canvas.further_frame_requested) << "no frame is on its way";
    // Refused all along: the first change says so, the refusals after it
    // in the same run are not said again.
    EXPECT_EQ(harness().log().count("canvas.frame_request_failed"), index == 0 ? 1u : 0u);

    ++index;
    ASSERT_TRUE(tick(frame(index, index * 20'000'000)));
    ASSERT_EQ(app.frames.size(), 1u);
    EXPECT_EQ(app.frames[0].display_list_revision, view().canvas.display_list.revision);
    EXPECT_EQ(app.frames[0].status.requires_render, 1);
    // The list that frame planned already draws the view as it is now.
    EXPECT_FALSE(refreshCanvasWidgetDisplayList(runtime(), 0).value());
  }
}

// A spinner loops for as long as it is shown, so every frame asks for the
// next. With the platform refusing those requests for 300 frames, each is
// still made and the run of refusals is warned of once; after a request it
// takes, the next refusal starts a new run, warned of once more.
TEST_F(FrameTick, ALoopingAnimationWhoseFrameRequestsAreRefusedWarnsOncePerRun) {
  harness().platform().failWith(PlatformSlot::requestGpuSurfaceFrame, Error::InvalidGpuSurfacePacket);
  harness().log().clear();
  install(layoutTree({{0, WidgetKind::stack, 1, {0, 0, 400, 300}}, {1, WidgetKind::spinner, 20, {10, 20, 30, 40}}}));
  const auto requests = [] { return harness().platform().callsOf(PlatformSlot::requestGpuSurfaceFrame).size(); };
  const auto warnings = [] { return harness().log().named("canvas.frame_request_failed"); };
  const std::size_t installed = requests();
  ASSERT_EQ(warnings().size(), 1u) << "the install's request";
  std::uint64_t index = 0;
  const auto ticks = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ++index;
      ASSERT_TRUE(tick(frame(index, 1'000'000'000 + index * 16'666'667)));
    }
  };
  ticks(300);
  EXPECT_EQ(requests(), installed + 300) << "asked at every frame";
  EXPECT_FALSE(view().canvas.further_frame_requested);
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0]->message, "InvalidGpuSurfacePacket");
  EXPECT_EQ(warnings()[0]->text("label"), "canvas");
  EXPECT_EQ(app.frames.size(), 300u);

  harness().platform().behavior(PlatformSlot::requestGpuSurfaceFrame).error.reset();
  ticks(1);
  EXPECT_TRUE(view().canvas.further_frame_requested);
  EXPECT_EQ(warnings().size(), 1u);
  harness().platform().failWith(PlatformSlot::requestGpuSurfaceFrame, Error::ViewNotFound);
  ticks(50);
  ASSERT_EQ(warnings().size(), 2u) << "a new run";
  EXPECT_EQ(warnings()[1]->message, "ViewNotFound");
  EXPECT_EQ(requests(), installed + 351);
}

// A publication the platform refuses stays owed: the text typed while it
// refuses is published at the first frame it takes again, and only then.
TEST_F(FrameTick, ARefusedPublicationIsSentAtTheFirstFrameThePlatformTakes) {
  showFocusedTextField();
  refusal() = Error::UnsupportedService;
  runtime().dispatch_errors = {};
  ASSERT_TRUE(type("W"));
  EXPECT_EQ(runtime().dispatch_errors.count, 0u) << "the input is answered done";
  EXPECT_EQ(view().canvas.layout_nodes[1].node.text, "W");
  for (int refused = 0; refused < 3; ++refused) {
    harness().platform().clearCalls();
    ASSERT_TRUE(nextFrame());
    EXPECT_EQ(publications().size(), 1u) << "tried at every frame";
    EXPECT_TRUE(view().canvas.accessibility_deferred) << "still owed";
  }
  EXPECT_EQ(runtime().dispatch_errors.records[0].error_name.view(), "UnsupportedService");

  refusal().reset();
  harness().platform().clearCalls();
  ASSERT_TRUE(nextFrame());
  ASSERT_EQ(publications().size(), 1u);
  EXPECT_NE(publications()[0].args.back().find(R"("text":"W")"), std::string::npos);
  EXPECT_FALSE(view().canvas.accessibility_deferred);
  for (int later = 0; later < 5; ++later) ASSERT_TRUE(nextFrame());
  EXPECT_EQ(publications().size(), 1u) << "sent once";
}

// A platform that refuses every publication for 1,000 frames: the owed
// publication is tried at each frame and recorded once, as its refusals
// start (the count the snapshot shows does not climb with the frames); the
// first frame the platform takes sends it, and refusals that start again
// after it are recorded once more.
TEST_F(FrameTick, APublicationRefusedForAThousandFramesIsRecordedOnceAndSentWhenTaken) {
  showFocusedTextField();
  for (const std::string_view text : {"W", "X"}) {
    SCOPED_TRACE(text);
    refusal() = Error::UnsupportedService;
    runtime().dispatch_errors = {};
    harness().log().clear();
    harness().platform().clearCalls();
    ASSERT_TRUE(type(text));
    for (int refused = 0; refused < 1000; ++refused) ASSERT_TRUE(nextFrame());
    EXPECT_EQ(publications().size(), 1000u) << "tried at every frame";
    EXPECT_TRUE(view().canvas.accessibility_deferred) << "still owed";
    EXPECT_EQ(runtime().dispatch_errors.total, 1u);
    EXPECT_EQ(harness().log().count("dispatch.error"), 1u);
    EXPECT_EQ(runtime().dispatch_errors.records[0].event_name.view(), "widget_accessibility_update");

    refusal().reset();
    harness().platform().clearCalls();
    ASSERT_TRUE(nextFrame());
    ASSERT_EQ(publications().size(), 1u) << "sent at the first frame the platform takes";
    EXPECT_NE(publications()[0].args.back().find(view().canvas.layout_nodes[1].node.text), std::string::npos);
    EXPECT_FALSE(view().canvas.accessibility_deferred);
    for (int later = 0; later < 5; ++later) ASSERT_TRUE(nextFrame());
    EXPECT_EQ(publications().size(), 1u) << "sent once";
    EXPECT_EQ(runtime().dispatch_errors.total, 1u);
  }
  EXPECT_EQ(view().canvas.layout_nodes[1].node.text, "WX");
}

// What a view's list holds in the text budget tests: texts that fit, a
// text of more lines than a frame's budget, or (meeting another failure of
// the plan before its texts are laid out) more clips than the render stack
// holds.
enum class BudgetList : std::uint8_t { fits, past_lines, past_clips };

void putBudgetList(RuntimeView& view, BudgetList what) {
  const std::string past(kTextLayoutLineCapacity + 1, '\n');
  std::vector<CanvasCommand> list;
  switch (what) {
    case BudgetList::fits: list = {testing::drawText(1, "a\nb\nc")}; break;
    case BudgetList::past_lines: list = {testing::drawText(1, past)}; break;
    case BudgetList::past_clips:
      list.assign(33, makeCommand(CanvasCommandKind::push_clip));
      for (CanvasCommand& c : list) c.rect = {0, 0, 100, 100};
      list.push_back(testing::drawText(1, past));
      break;
  }
  ASSERT_TRUE(copyCanvasDisplayList(view.canvas.display_list, list));
}

// The line budget's warnings in `stderr`.
std::size_t lineBudgetWarnings(const std::string& stderr_text) {
  std::size_t count = 0;
  for (std::size_t at = stderr_text.find(kTextLayoutLineBudgetWarning); at != std::string::npos;
       at = stderr_text.find(kTextLayoutLineBudgetWarning, at + 1)) {
    ++count;
  }
  return count;
}

// A view whose text runs past the line budget, 300 frames: one warning and
// one error recorded, no frame reaches the application. Once its texts fit
// a frame goes through, and running past the budget again is said again.
TEST_F(FrameTick, ThreeHundredFramesPastTheTextBudgetWarnOnce) {
  putBudgetList(view(), BudgetList::past_lines);
  harness().log().clear();
  ::testing::internal::CaptureStderr();
  for (std::uint64_t i = 1; i <= 300; ++i) ASSERT_TRUE(tick(frame(i, i * 16'000'000)));
  EXPECT_EQ(lineBudgetWarnings(::testing::internal::GetCapturedStderr()), 1u);
  EXPECT_EQ(harness().log().count("dispatch.error"), 1u);
  ASSERT_EQ(runtime().dispatch_errors.count, 1u);
  EXPECT_EQ(runtime().dispatch_errors.records[0].error_name.view(), "TextLayoutLineListFull");
  EXPECT_TRUE(app.frames.empty());

  putBudgetList(view(), BudgetList::fits);
  ASSERT_TRUE(tick(frame(301, 301 * std::uint64_t{16'000'000})));
  EXPECT_EQ(app.frames.size(), 1u);
  putBudgetList(view(), BudgetList::past_lines);
  ::testing::internal::CaptureStderr();
  for (std::uint64_t i = 302; i <= 310; ++i) ASSERT_TRUE(tick(frame(i, i * 16'000'000)));
  EXPECT_EQ(lineBudgetWarnings(::testing::internal::GetCapturedStderr()), 1u);
  EXPECT_EQ(harness().log().count("dispatch.error"), 2u);
}

// Seeded frames of three views whose lists change between texts that fit,
// a text past the line budget and a list the plan refuses before its texts
// (too many clips), in any order: the warnings and the errors recorded,
// frame by frame, equal what a model of the rule gives: for each view, the
// budget's warning once while its plans run past the budget (again after a
// plan of its texts went through), the tick's error once while its plans
// fail the same way (again after a frame went through, or with another
// error); another view's frames end nothing. False (with the failure added)
// at the first frame that differs.
bool viewsSayWhatTheModelSays(FrameTick& test, std::uint64_t seed) {
  constexpr std::size_t kViews = 3;
  const std::string labels[kViews] = {"canvas", "second", "third"};
  Runtime& runtime = FrameTick::runtime();
  runtime.view_count = 0;
  for (const std::string& label : labels) {
    RuntimeView& added = FrameTick::harness().addView(1, label, ViewKind::gpu_surface);
    added.frame = Rect{0, 0, 400, 300};
  }
  struct ViewModel {
    std::optional<Error> warned;    // the budget's run
    std::optional<Error> recorded;  // the tick's run
  };
  std::mt19937_64 random(seed);
  ViewModel model[kViews];
  BudgetList lists[kViews] = {};
  for (std::size_t v = 0; v < kViews; ++v) putBudgetList(runtime.views[v], lists[v]);
  for (std::uint64_t i = 1; i <= 150; ++i) {
    const std::size_t v = random() % kViews;
    if (random() % 3 == 0) {
      lists[v] = static_cast<BudgetList>(random() % 3);
      putBudgetList(runtime.views[v], lists[v]);
    }
    std::size_t want_warnings = 0;
    std::size_t want_errors = 0;
    ViewModel& m = model[v];
    const auto starts = [](std::optional<Error>& run, Error error) { return std::exchange(run, error) != error; };
    switch (lists[v]) {
      case BudgetList::fits: m.warned.reset(), m.recorded.reset(); break;
      case BudgetList::past_lines:
        want_warnings = starts(m.warned, Error::TextLayoutLineListFull) ? 1 : 0;
        want_errors = starts(m.recorded, Error::TextLayoutLineListFull) ? 1 : 0;
        break;
      case BudgetList::past_clips: want_errors = starts(m.recorded, Error::RenderStackOverflow) ? 1 : 0; break;
    }
    const std::size_t errors_before = FrameTick::harness().log().count("dispatch.error");
    const std::size_t frames_before = test.app.frames.size();
    ::testing::internal::CaptureStderr();
    const Status ticked = test.tick(FrameTick::frame(i, i * 16'000'000, labels[v]));
    const std::size_t warnings = lineBudgetWarnings(::testing::internal::GetCapturedStderr());
    const std::size_t errors = FrameTick::harness().log().count("dispatch.error") - errors_before;
    const std::size_t frames = test.app.frames.size() - frames_before;
    if (!ticked || warnings != want_warnings || errors != want_errors ||
        frames != (lists[v] == BudgetList::fits ? 1u : 0u)) {
      ADD_FAILURE() << "seed " << seed << ", frame " << i << ", view " << labels[v] << ": " << warnings
                    << " warnings, " << errors << " errors where the rule gives " << want_warnings << " and "
                    << want_errors;
      return false;
    }
  }
  return true;
}

TEST_F(FrameTick, SeededViewsWarnAndRecordEachPlanFailureOncePerRun) {
  constexpr int kSeeds = 20;
  int failed = 0;
  for (int seed = 0; seed < kSeeds; ++seed) {
    if (!viewsSayWhatTheModelSays(*this, 123'005 + static_cast<std::uint64_t>(seed))) ++failed;
  }
  EXPECT_EQ(failed, 0) << failed << " of " << kSeeds << " seeds";
}

// Launch milestones are process-wide, so this runs in a child process.
TEST_F(FrameTick, TheFirstTickPrintsItsMilestonesOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whatever ran before
  EXPECT_EXIT(
      {
        setenv("TESKAR_WINDOW_TIMING", "1", 1);
        view().gpu_frame.first_frame_request_ns = 1'000;
        RuntimeView& second = harness().addView(1, "second", ViewKind::gpu_surface);
        second.gpu_frame.first_frame_request_ns = 1'000;
        (void)tick(frame(1, 2'000));
        (void)tick(frame(2, 3'000));
        (void)tick(frame(1, 2'000, "second"));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^teskar: launch first_present_recorded wall_ns=[0-9]+\n"
      "teskar: launch first_plan_begin wall_ns=[0-9]+\n"
      "teskar: launch first_plan_done wall_ns=[0-9]+\n$");
}

}  // namespace
}  // namespace teskar
