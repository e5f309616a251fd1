/*
 * Drives single settling steps on a small widget tree and checks the offset, velocity and side
 * effects they leave. The fixture installs the tree and resets drivers, scroll states and theme; a
 * test then puts scroll view 10 somewhere with place, steps it with settle and reads it back with
 * offset and velocity. Expected numbers follow from a range of 0 to 600 and a step of 1/60 s. The
 * last test goes through a dispatched platform frame instead of calling the step itself.
 */
#include "teskar/canvas/scroll_settling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "teskar/canvas/canvas_hooks.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/interaction_hooks.hpp"

namespace teskar {
namespace {

// One frame at 60 Hz in whole nanoseconds; as a step it is about 0.0166667 s, so a velocity of 600
// covers 10 points.
constexpr std::uint64_t kFrame60Ns = 16'666'667;

// Under a root: scroll view 10 at (0, 0, 100, 400) holding a 1,000-point
// child (range 0..600), its sibling 20 with a child, and a second scroll
// view 30 whose content fits.
class ScrollSettling : public CanvasViewTest {
 protected:
  // The first number of each row is its depth, and rows become layout nodes in order: index 1 is
  // scroll view 10, index 2 its child, index 4 the child of sibling 20. The helpers and tests rely
  // on these positions.
  void SetUp() override {
    CanvasViewTest::SetUp();
    install(layoutTree({{0, WidgetKind::stack, 1, {0, 0, 400, 600}},
                        {1, WidgetKind::scroll_view, 10, {0, 0, 100, 400}},
                        {2, WidgetKind::stack, 11, {0, 0, 100, 1000}},
                        {1, WidgetKind::stack, 20, {100, 0, 100, 100}},
                        {2, WidgetKind::stack, 21, {100, 10, 80, 20}},
                        {1, WidgetKind::scroll_view, 30, {200, 0, 100, 100}}}));
    // A managed scroll view would be skipped by the step, so the flags are cleared before any test
    // places an offset.
    std::fill(std::begin(view().canvas.scroll_driver_managed), std::end(view().canvas.scroll_driver_managed), 0);
    for (ScrollState& s : view().canvas.scroll_states) s = {};
    view().canvas.theme = defaultWidgetRenderTheme;
    revision = view().canvas.widget_revision;
  }

  // Puts scroll view 10 at `offset` with `velocity`, its content moved to
  // match.
  static void place(float offset, float velocity) {
    // Offset, child frame and velocity are set by hand, without the event or revision change a
    // real scroll brings, so what a test sees afterwards comes from the step.
    view().canvas.layout_nodes[1].node.value = offset;
    view().canvas.layout_nodes[2].frame.y = -offset;
    view().canvas.scroll_states[1].velocity = velocity;
  }
  static Status settle(std::uint64_t interval_ns = kFrame60Ns) {
    return settleCanvasWidgetScroll(runtime(), 1, "canvas", interval_ns);
  }
  static float offset() { return view().canvas.layout_nodes[1].node.value; }
  static float velocity() { return view().canvas.scroll_states[1].velocity; }
  static void setElastic(bool on) { view().canvas.theme.motion_flags[0] = on ? 1 : 0; }

  // The revision after setup, against which tests tell whether a step published a change.
  std::uint64_t revision = 0;
};

// The rest comparison includes its bound: a velocity of exactly 5 is not worth a step, and
// settling clears it to 0 without touching the offset, the revision or the dirty list.
TEST_F(ScrollSettling, AtRestInsideTheRangeNothingMoves) {
  place(100, 5.0f);  // exactly the rest speed
  EXPECT_FALSE(canvasWidgetScrollNeedsSettling(view()));
  ASSERT_TRUE(settle());
  EXPECT_EQ(offset(), 100.0f);
  EXPECT_EQ(velocity(), 0.0f);
  EXPECT_EQ(view().canvas.widget_revision, revision);
  EXPECT_EQ(runtime().dirty_count, 0u);
}

TEST_F(ScrollSettling, AGlideKeepsTheFrictionShareOfItsSpeedPerFrame) {
  place(100, 600);
  ASSERT_TRUE(canvasWidgetScrollNeedsSettling(view()));
  ASSERT_TRUE(settle());
  // Repeats the float divisions of the step in the same order, so both sides round alike.
  const float dt = static_cast<float>(kFrame60Ns) / 1'000'000.0f / 1000.0f;
  EXPECT_FLOAT_EQ(offset(), 100 + dt * 600);
  EXPECT_FLOAT_EQ(velocity(), 600 * std::pow(0.86f, dt));
  EXPECT_FLOAT_EQ(view().canvas.layout_nodes[2].frame.y, -offset());  // the content follows
  EXPECT_EQ(view().canvas.layout_nodes[4].frame.y, 10.0f);             // the sibling's child does not
  EXPECT_EQ(view().canvas.scroll_states[1].viewport_extent, 400.0f);
  EXPECT_EQ(view().canvas.scroll_states[1].content_extent, 1000.0f);
  EXPECT_EQ(view().canvas.widget_revision, revision + 1);
  ASSERT_EQ(view().canvas.pending_scroll_ids.size(), 1u);
  EXPECT_EQ(view().canvas.pending_scroll_ids[0], 10u);
  EXPECT_TRUE(runtime().frame_needed);
  ASSERT_GE(runtime().dirty_count, 1u);  // then what the display-list refresh found
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{0, 0, 100, 300}));  // clipped to the view
}

// The rest distance is 0.5 and an elastic return covers 0.3 of the way per frame. From 600.6 that
// gives 600.42, within 0.5 of the end, so it snaps to 600; from 610 it gives 607, too far to snap.
// Each case places the view afresh, so none builds on the one before.
TEST_F(ScrollSettling, TheRestDistanceDecidesWhetherAnOverscrollIsSettled) {
  struct Case {
    const char* what;
    bool elastic;
    float start;
    float after;
  };
  const Case cases[] = {
      {"0.5 past the end is settled", true, 600.5f, 600.5f},
      {"0.6 past the end returns, close enough to snap", true, 600.6f, 600},
      {"10 past the end returns 30% of the way", true, 610, 607},
      {"and 10 before the start likewise", true, -10, -7},
      {"a non-elastic view is clamped in one step", false, 600.6f, 600},
      {"even far out of range", false, -250, 0},
  };
  for (const Case& c : cases) {
    setElastic(c.elastic);
    place(c.start, 0);
    ASSERT_TRUE(settle()) << c.what;
    EXPECT_FLOAT_EQ(offset(), c.after) << c.what;
    EXPECT_EQ(velocity(), 0.0f) << c.what;
  }
}

TEST_F(ScrollSettling, AnElasticGlideOvershootsAtMostThirtyFivePercentOfTheViewport) {
  setElastic(true);
  // Starting inside the range selects the glide, which would reach about 2,257 in one step; the
  // overshoot limit cuts it to 740 but leaves the velocity.
  place(590, 100'000);
  ASSERT_TRUE(settle());
  EXPECT_EQ(offset(), 740.0f);  // 600 + 0.35 * 400
  EXPECT_GT(velocity(), 0.0f);

  // The smaller limit wins: 50 against 0.35 * 400 = 140, hence 650.
  view().canvas.theme.scroll_motion[5] = 50;  // an absolute cap
  place(590, 100'000);
  ASSERT_TRUE(settle());
  EXPECT_EQ(offset(), 650.0f);
}

TEST_F(ScrollSettling, AnonymousAndDriverManagedScrollViews) {
  view().canvas.layout_nodes[1].node.widget_id = 0;
  place(100, 600);
  ASSERT_TRUE(settle());
  EXPECT_GT(offset(), 100.0f);  // it moves
  EXPECT_TRUE(view().canvas.pending_scroll_ids.empty());  // but raises no event

  // Offset and velocity would each call for a step on their own, so unchanged values show that the
  // flag alone keeps the view out.
  view().canvas.scroll_driver_managed[1] = 1;
  place(-50, 600);
  EXPECT_FALSE(canvasWidgetScrollNeedsSettling(view()));
  ASSERT_TRUE(settle());
  EXPECT_EQ(offset(), -50.0f);
  EXPECT_EQ(velocity(), 600.0f);
}

// Each case breaks one rule and is otherwise valid, which ties the error to that rule. The button
// view exists, so its case gets past the lookup and fails on the view kind.
TEST_F(ScrollSettling, ViewsAreCheckedBeforeAnythingMoves) {
  struct Case {
    std::uint64_t window_id;
    std::string_view label;
    Error error;
  };
  const std::string long_label(65, 'x');
  harness().addView(1, "button", ViewKind::button);
  const Case cases[] = {{9, "canvas", Error::WindowNotFound},
                        {1, "", Error::InvalidViewOptions},
                        {1, long_label, Error::ViewLabelTooLarge},
                        {1, "missing", Error::ViewNotFound},
                        {1, "button", Error::InvalidViewOptions}};
  for (const Case& c : cases) {
    const Status status = settleCanvasWidgetScroll(runtime(), c.window_id, c.label, kFrame60Ns);
    ASSERT_FALSE(status) << c.label;
    EXPECT_EQ(status.error(), c.error) << c.label;
  }
}

TEST_F(ScrollSettling, TheTickSettlesOnlyWhenNoInputWaits) {
  installInteractionHooks(runtime());
  installCanvasHooks(runtime());
  place(100, 600);
  // A nonzero time marks input as waiting. The same frame event is dispatched twice: the first
  // leaves the offset at 100 and requests one further frame, the second moves the view.
  view().canvas.pending_input_ns = 1'000;
  GpuSurfaceFrame f;
  f.window_id = 1;
  f.view_label = "canvas";
  f.timestamp_ns = 2'000;
  f.width = 400;
  f.height = 300;
  f.scale = 1;
  // Without native drivers the scroll view is the canvas's to settle.
  harness().platform().setPresent(PlatformSlot::setGpuSurfaceScrollDrivers, false);
  harness().refreshPlatform();
  // Clears calls recorded during setup, so the count below covers just the first dispatch.
  harness().platform().clearCalls();
  ASSERT_TRUE(harness().dispatch(PlatformEvent::gpuSurfaceFrame(f)));
  EXPECT_EQ(offset(), 100.0f);
  EXPECT_TRUE(view().canvas.further_frame_requested);
  EXPECT_EQ(harness().platform().callsOf(PlatformSlot::requestGpuSurfaceFrame).size(), 1u);

  ASSERT_TRUE(harness().dispatch(PlatformEvent::gpuSurfaceFrame(f)));
  EXPECT_GT(offset(), 100.0f);
}

}  // namespace
}  // namespace teskar
