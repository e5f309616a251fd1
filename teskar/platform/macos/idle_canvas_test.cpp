// A canvas view of an application on the host, through the platform record
// into the runtime with its canvas and interaction hooks, on the virtual
// clock with a GPU that finishes its work within a millisecond: a still
// view falls quiet (no frame events, renders or log records), while a
// blinking caret, a running animation and settling scrolling get their
// frames at the display's rate until they end. And the host's packet times
// as the runtime's frame profile keeps them, the wall clock stepped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "teskar/automation/automation_hooks.hpp"
#include "teskar/canvas/model/frame_profile.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/host_fixture.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/platform/macos/mac_platform.hpp"
#include "teskar/platform/macos/mac_platform_fixture.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "tests/support/runtime_harness.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

constexpr std::uint64_t kFieldId = 3;
constexpr std::uint64_t kToggleId = 5;
constexpr std::uint64_t kSpinnerId = 6;
constexpr std::uint64_t kScrollId = 7;

// What the view holds besides the to-do board's title, field and button.
struct Extras {
  bool toggle = false;
  bool spinner = false;
  bool scroll = false;
};

// The to-do board of the guide to a new application (one 400 × 300 view:
// a title, a field and an "Add" button), and what a case adds to it.
std::vector<WidgetLayoutNode> boardTree(Extras extras) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({
      {0, WidgetKind::column, 1, {0, 0, 400, 300}},
      {1, WidgetKind::text, 2, {10, 10, 380, 20}, "To do"},
      {1, WidgetKind::text_field, kFieldId, {10, 40, 300, 28}},
      {1, WidgetKind::button, 4, {320, 40, 70, 28}, "Add"},
  });
  auto add = [&nodes](std::uint64_t parent, WidgetKind kind, std::uint64_t id, Rect frame, std::string_view text) {
    WidgetLayoutNode node;
    node.node.kind = kind;
    node.node.widget_id = id;
    node.node.text = text;
    node.node.frame = frame;
    node.frame = frame;
    node.depth = nodes[parent].depth + 1;
    node.parent_index = {parent, true};
    nodes.push_back(node);
  };
  if (extras.toggle) add(0, WidgetKind::toggle, kToggleId, {10, 80, 60, 28}, "");
  if (extras.spinner) add(0, WidgetKind::spinner, kSpinnerId, {100, 80, 24, 24}, "");
  if (extras.scroll) {
    const std::uint64_t list = nodes.size();
    add(0, WidgetKind::scroll_view, kScrollId, {10, 120, 200, 100}, "");
    add(list, WidgetKind::text, 70, {10, 120, 200, 400}, "a long list");
  }
  return nodes;
}

struct IdleCanvas : ::testing::Test, HostFixture {
  IdleCanvas() {
    create("Orvalis Duvuduz");
    testing::platformOverHost(mac, handle, fn, "Orvalis Duvuduz");
    Runtime& runtime = h.runtime();
    testing::runtimeOverHost(runtime, mac, world);
    installAutomationHooks(runtime);
    context.runtime = &runtime;
    context.app.context = this;
    context.app.event = &IdleCanvas::onEvent;
  }

  // The application: makes the board at the first frame; counts the frame
  // events that reach it.
  static Status onEvent(void* context, Runtime& runtime, const Event& event) {
    auto& self = *static_cast<IdleCanvas*>(context);
    if (event.kind == EventKind::gpu_surface_frame) ++self.frame_events;
    const bool frame = event.kind == EventKind::lifecycle && event.payload.lifecycle.phase == LifecyclePhase::frame;
    if (!frame || self.shown) return {};
    TRY(createView(runtime, testing::canvasViewOptions(1, "canvas")));
    self.shown = true;
    return self.install(runtime, self.extras);
  }

  Status install(Runtime& runtime, Extras with) {
    const std::optional<std::uint32_t> slot = findViewIndex(runtime, 1, "canvas");
    if (!slot) return fail(Error::ViewNotFound);
    const std::vector<WidgetLayoutNode> nodes = boardTree(with);
    return installCanvasWidgetTree(runtime, *slot, nodes);
  }

  // Starts the program and lets it run for `ms`.
  void start(Extras with = {}) {
    extras = with;
    world.setRunBudget(1'000'000);
    Platform platform = h.runtime().platform;
    ASSERT_TRUE(platform.run(platform.context, &handlePlatformEvent, &context));
    world.clearRunBudget();
    pass(500);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(surface());
  }

  // Lets `ms` of time pass, the GPU finishing each millisecond's work.
  void pass(std::uint64_t ms) {
    for (std::uint64_t i = 0; i < ms; ++i) {
      world.gpu().drain();
      world.runFor(1'000'000);
    }
  }

  std::shared_ptr<TeskarMetalSurfaceView> surface() { return host().gpuSurfaceView(1, "canvas"); }

  // A clear packet of `commands` rectangles presented to the view.
  std::int64_t presentPacket(std::uint64_t generation, int commands) {
    std::string list;
    for (int i = 0; i < commands; ++i) {
      const std::string r = "[" + std::to_string(i * 20) + "," + std::to_string(i * 10) + ",200,100]";
      list += std::string(i ? "," : "") + R"({"kind":"fill_rect_solid","bounds":)" + r +
              R"(,"shape":{"kind":"rect","rect":)" + r + R"(},"paint":{"kind":"color","color":[1,0,0,1]}})";
    }
    const std::string json =
        R"({"loadAction":"clear","generation":)" + std::to_string(generation) + R"(,"commands":[)" + list + "]}";
    return fn.presentGpuSurfacePacket(handle, 1, "canvas", 6, 400, 300, 1, 0, 0, 0, 255, 1, 0, 0, 1,
                                      reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
  }

  const RuntimeView& view() {
    const std::optional<std::uint32_t> slot = findViewIndex(h.runtime(), 1, "canvas");
    EXPECT_TRUE(slot);
    return h.runtime().views[slot.value_or(0)];
  }
  float scrollOffset() {
    const RuntimeView& v = view();
    return v.canvas.layout_nodes[canvasWidgetNodeIndexById(v, kScrollId).value_or(0)].node.value;
  }

  // What `ms` of time brought: frame events, renders and log records.
  struct Counts {
    std::uint64_t frame_events = 0;
    std::uint64_t renders = 0;
    std::uint64_t log_records = 0;
  };
  Counts over(std::uint64_t ms) {
    const Counts before = now();
    pass(ms);
    const Counts after = now();
    return {after.frame_events - before.frame_events, after.renders - before.renders,
            after.log_records - before.log_records};
  }
  Counts now() {
    return {frame_events, surface()->metalLayer()->presentedCount(), h.log().records().size()};
  }

  // A click at a point of the view, from its top-left corner.
  void click(double x, double y) {
    auto view = surface();
    const stand_in::Rect origin = view->convertPointFromWindow({0, 0, 0, 0});
    const stand_in::InputEvent event{.window_x = x - origin.x, .window_y = 300 - y - origin.y};
    view->mouseDown(event);
    view->mouseUp(event);
  }

  void wheel(double x, double y, double dy) {
    auto view = surface();
    const stand_in::Rect origin = view->convertPointFromWindow({0, 0, 0, 0});
    view->scrollWheel({.window_x = x - origin.x, .window_y = 300 - y - origin.y, .scrolling_delta_y = dy});
  }

  testing::RuntimeHarness h;
  MacPlatform mac;
  RunContext context;
  Extras extras;
  bool shown = false;
  std::uint64_t frame_events = 0;
};

// Nothing changes after the first two seconds: the next twenty bring at
// most a few frame events, no render and no log record.
void expectQuiet(IdleCanvas& t, const char* after) {
  t.pass(2000);
  const IdleCanvas::Counts quiet = t.over(20'000);
  EXPECT_LE(quiet.frame_events, 3u) << after;
  EXPECT_EQ(quiet.renders, 0u) << after;
  EXPECT_EQ(quiet.log_records, 0u) << after;
}

TEST_F(IdleCanvas, AStillBoardFallsQuiet) {
  start();
  expectQuiet(*this, "start-up");
  EXPECT_GE(frame_events, 1u);  // the start-up frame reached the application
}

// The caret blinks at the display's rate while the field has the focus;
// the frames that only blink it log nothing.
TEST_F(IdleCanvas, ABlinkingCaretKeepsItsFramesUntilTheFieldLosesTheFocus) {
  start();
  click(50, 54);  // the field
  pass(100);
  ASSERT_EQ(view().canvas.focused_widget_id, kFieldId);
  ASSERT_NE(view().canvas.caret_animation_key, 0u);
  const Counts blinking = over(1000);
  EXPECT_GE(blinking.frame_events, 50u);
  EXPECT_LE(blinking.log_records, 5u);
  click(200, 250);  // the board's empty part
  pass(100);
  ASSERT_EQ(view().canvas.caret_animation_key, 0u);
  expectQuiet(*this, "blurred");
}

TEST_F(IdleCanvas, AToggleSlideGetsItsFramesThenStops) {
  start({.toggle = true});
  click(40, 94);
  ASSERT_EQ(view().canvas.render_animations.count, 1u);  // the knob's slide
  const Counts sliding = over(100);
  EXPECT_GE(sliding.frame_events, 4u);
  expectQuiet(*this, "slid");
}

TEST_F(IdleCanvas, ASpinnerKeepsItsFramesUntilItGoes) {
  start({.spinner = true});
  ASSERT_GE(view().canvas.render_animations.count, 1u);
  const Counts spinning = over(1000);
  EXPECT_GE(spinning.frame_events, 50u);
  ASSERT_TRUE(install(h.runtime(), {}));
  expectQuiet(*this, "spinner gone");
}

// Without native scrollers the glide is the runtime's.
TEST_F(IdleCanvas, ScrollingSettlesFrameByFrameThenStops) {
  h.runtime().platform.services.setGpuSurfaceScrollDrivers = nullptr;
  start({.scroll = true});
  wheel(50, 150, -3);
  pass(20);
  const float flung = scrollOffset();
  ASSERT_GT(flung, 0.0f);
  const Counts settling = over(200);
  EXPECT_GE(settling.frame_events, 8u);
  EXPECT_GT(scrollOffset(), flung);  // it went on moving
  expectQuiet(*this, "settled");
}

// ---------------------------------------------------------------- host times

constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr std::int64_t kHourNs = 3'600 * kSecondNs;

// Presents 10 packets with the wall clock stepped by `step_ns` at every
// reading, letting frames come after each; answers the longest monotonic
// span of a presentation on the view's clock.
std::uint64_t presentStepped(IdleCanvas& t, std::int64_t step_ns, std::uint64_t& generation,
                             const std::uint64_t* monotonic_ns) {
  std::uint64_t longest_ns = 0;
  t.world.stepWallClockAtEachReading([step_ns] { return step_ns; });
  for (int i = 0; i < 10; ++i) {
    const std::uint64_t before_ns = monotonic_ns != nullptr ? *monotonic_ns : 0;
    EXPECT_EQ(t.presentPacket(++generation, 1 + i % 8), 1);
    if (monotonic_ns != nullptr) longest_ns = std::max(longest_ns, *monotonic_ns - before_ns);
    t.pass(40);
  }
  t.world.stepWallClockAtEachReading({});
  return longest_ns;
}

// With the wall clock stepped a second or an hour either way at every
// reading: on the world's own clock no time passes inside a presentation,
// and the profile takes no host time at all (a time of 0 is not a sample);
// with the view's clock of durations moving a random 1 to 900 µs at each of
// its readings, every presentation is counted and the profile's host
// decode and draw maxima are never past the longest presentation's span.
TEST_F(IdleCanvas, HostDecodeAndDrawMaximaStayWithinTheMonotonicSpans) {
  start();
  setFrameProfiling(h.runtime().frame_profile, true);
  const std::int64_t steps[] = {kSecondNs, -kSecondNs, kHourNs, -kHourNs};
  const FrameProfilePhase phases[] = {FrameProfilePhase::host_decode, FrameProfilePhase::host_draw};
  std::uint64_t generation = 0;
  for (const std::int64_t step : steps) (void)presentStepped(*this, step, generation, nullptr);
  for (const FrameProfilePhase phase : phases) {
    const FrameProfileStats stats = frameProfileStats(h.runtime().frame_profile, phase);
    EXPECT_EQ(stats.max, 0u) << kFrameProfilePhaseNames[static_cast<std::size_t>(phase)];
    EXPECT_EQ(stats.n, 0u) << kFrameProfilePhaseNames[static_cast<std::size_t>(phase)];
  }

  std::mt19937_64 random(117);
  std::uint64_t monotonic_ns = 0;
  surface()->canvasState().now_ns = [&] { return monotonic_ns += 1'000 + random() % 900'000; };
  std::uint64_t longest_ns = 0;
  for (const std::int64_t step : steps) {
    longest_ns = std::max(longest_ns, presentStepped(*this, step, generation, &monotonic_ns));
  }
  surface()->canvasState().now_ns = nullptr;
  for (const FrameProfilePhase phase : phases) {
    const FrameProfileStats stats = frameProfileStats(h.runtime().frame_profile, phase);
    EXPECT_EQ(stats.n, 40u) << kFrameProfilePhaseNames[static_cast<std::size_t>(phase)];
    EXPECT_GT(stats.max, 0u) << kFrameProfilePhaseNames[static_cast<std::size_t>(phase)];
    EXPECT_LE(stats.max, longest_ns / 1000) << kFrameProfilePhaseNames[static_cast<std::size_t>(phase)];
  }
  // The frames' intervals, from the stamps themselves, count only spans a
  // host can wait (a second at most).
  EXPECT_LE(frameProfileStats(h.runtime().frame_profile, FrameProfilePhase::interval).max, 1'000'000u);
}

}  // namespace
}  // namespace teskar
