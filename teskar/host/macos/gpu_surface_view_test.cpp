/*
 * Drives a surface view in a host window on a virtual clock and checks the events it emits against
 * the state of its layer, timer and window. A test makes a surface through the flat interface,
 * lets time pass with runFor, and reads the resize and frame events recorded meanwhile. Order
 * matters: work due on the next turn shows up after runFor(0), and tests of later changes clear
 * the recorder first, so that start-up events are not counted as theirs.
 */
#include <gtest/gtest.h>

#include "teskar/host/macos/gpu_surface_fixture.hpp"
#include "teskar/host/macos/stand_in/cursors.hpp"
#include "teskar/host/macos/stand_in/process_info.hpp"
#include "teskar/host/macos/surface/present_math.hpp"

namespace teskar {
namespace {

using K = TeskarAppKitEventKind;

struct GpuSurfaceView : GpuSurfaceFixture {
  // Spends one millisecond of run loop before each test body, so surfaces are added to a host that
  // has already run. GpuSurfaceStart uses the plain fixture instead, because it has to queue work
  // before the first run.
  GpuSurfaceView() { run(1); }
};

TEST_F(GpuSurfaceView, ConfigurationReportsTheSizeOnceWithTheTopLeftCorner) {
  ASSERT_TRUE(make("canvas", 10, 20, 200, 100));
  EXPECT_TRUE(resizes().empty());  // configuration's report waits for the next turn
  runFor(0);
  auto reported = resizes();
  ASSERT_EQ(reported.size(), 1u);
  const TeskarAppKitEvent& r = reported[0].record;
  EXPECT_EQ(reported[0].view_label, "canvas");
  EXPECT_EQ(r.window_id, 1u);
  EXPECT_EQ(r.width, 200);
  EXPECT_EQ(r.height, 100);
  EXPECT_EQ(r.scale, 2);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 20);
  auto view = surface();
  // Events carry points while the layer is sized in pixels: at scale 2, 200 × 100 points become
  // 400 × 200.
  EXPECT_EQ(view->metalLayer()->drawable_width, 400);
  EXPECT_EQ(view->metalLayer()->drawable_height, 200);
  EXPECT_EQ(view->metalLayer()->contents_scale, 2);
  EXPECT_EQ(view->metalLayer()->pixel_format, stand_in::kPixelFormatBGRA8Unorm);
  EXPECT_FALSE(view->metalLayer()->framebuffer_only);
  EXPECT_TRUE(view->isOpaque());
}

TEST_F(GpuSurfaceView, AnEmptyViewHasOnePixelButReportsItsBounds) {
  ASSERT_TRUE(make("canvas", 0, 0, 0, 0));
  runFor(0);
  auto view = surface();
  // The drawable is held to at least 1 × 1 while the event keeps the true bounds of 0 × 0, so
  // neither size can be worked out from the other.
  EXPECT_EQ(view->lastDrawableWidth(), 1);
  EXPECT_EQ(view->lastDrawableHeight(), 1);
  ASSERT_EQ(resizes().size(), 1u);
  EXPECT_EQ(resizes()[0].record.width, 0);
  EXPECT_EQ(resizes()[0].record.height, 0);
  EXPECT_EQ(resizes()[0].record.y, 0);  // at the top of the content view
}

TEST_F(GpuSurfaceView, SmallChangesNeitherReportNorRequest) {
  ASSERT_TRUE(make("canvas", 0, 0, 200, 100));
  runFor(0);
  // Gives the view content of exactly its drawable size (200 × 100 points at scale 2) and lets
  // pending work drain. Without this, a leftover start-up event could be mistaken for an answer to
  // the small changes below.
  ASSERT_TRUE(present(400, 200, {1, 2, 3, 255}));
  runFor(100);
  recorder.clear();
  auto view = surface();
  auto window = host().windowForId(1);
  // ceil(2 × 199.9) is still 400; a scale of 1.9996 is within 0.001.
  view->setFrame({view->frame().x, view->frame().y, 199.9, 100});
  stand_in::Screen screen = world.mainScreen();
  // The drawable does not change at this scale either: 1.9996 × 199.9 is about 399.72 and 1.9996 ×
  // 100 is 199.96, which round up to 400 and 200.
  screen.backing_scale = 1.9996;
  window->moveToScreen(screen);
  view->setFrame({view->frame().x + 30, view->frame().y, 199.9, 100});  // a move alone
  // Checked before time passes, so an emission that was armed by mistake is caught while it is
  // still pending.
  EXPECT_FALSE(view->frameEventEmissionScheduled());
  runFor(100);
  EXPECT_TRUE(resizes().empty());
  EXPECT_TRUE(frames().empty());
}

TEST_F(GpuSurfaceView, AnotherScreenScaleReportsOnceAndAsksOneFrame) {
  ASSERT_TRUE(make("canvas", 0, 0, 200, 100));
  runFor(0);
  ASSERT_TRUE(present(400, 200, {1, 2, 3, 255}));
  runFor(100);
  recorder.clear();
  stand_in::Screen screen = world.mainScreen();
  // Halving the scale leaves the size in points alone, so the report is caused by the scale, and
  // the drawable shrinks from 400 to 200 pixels.
  screen.backing_scale = 1;
  host().windowForId(1)->moveToScreen(screen);
  runFor(100);
  ASSERT_EQ(resizes().size(), 1u);
  EXPECT_EQ(resizes()[0].record.scale, 1);
  EXPECT_EQ(frames().size(), 1u);
  EXPECT_EQ(surface()->metalLayer()->drawable_width, 200);
}

TEST_F(GpuSurfaceView, ContentLayoutChangesReportNestedSurfacesParentFirst) {
  ASSERT_TRUE(make("outer", 0, 0, 300, 200));
  ASSERT_TRUE(make("inner", 10, 10, 50, 40, "outer"));
  ASSERT_TRUE(make("beside", 400, 0, 50, 40));
  runFor(0);
  recorder.clear();
  auto inner = surface("inner");
  // Kept to show that a layout change reports again without resizing the drawable. Unlike a small
  // frame change, it reports even though no size has changed.
  const double drawable_width = inner->lastDrawableWidth();
  host().windowContentLayoutChanged(1);
  std::vector<std::string> order;
  for (const RecordedEvent& e : resizes()) order.push_back(e.view_label);
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "beside"}));
  EXPECT_EQ(resizes()[1].record.y, 10);  // within its parent surface
  EXPECT_EQ(inner->lastDrawableWidth(), drawable_width);
}

TEST_F(GpuSurfaceView, WithoutADeviceNoSurfaceIsMade) {
  world.setHasGpuDevice(false);
  EXPECT_FALSE(make("canvas", 0, 0, 200, 100));
  EXPECT_EQ(surface(), nullptr);
  // Creating the view directly still yields an object, so its methods have to cope without a
  // layer: packets answer -1 and pixels answer false.
  auto bare = TeskarMetalSurfaceView::create(world, {0, 0, 10, 10});
  EXPECT_FALSE(bare->isAvailable());
  EXPECT_EQ(bare->metalLayer(), nullptr);
  EXPECT_FALSE(bare->displayTimerRunning());
  GpuPacketFrame packet;
  EXPECT_EQ(bare->presentGpuPacket(packet), -1);
  EXPECT_FALSE(bare->presentPixels({}));
}

TEST_F(GpuSurfaceView, CursorTrackingAreaAndOcclusionFollowTheWindow) {
  ASSERT_TRUE(make("canvas", 0, 0, 200, 100));
  auto view = surface();
  auto window = host().windowForId(1);
  ASSERT_TRUE(view->surfaceTrackingArea().has_value());
  EXPECT_EQ(view->surfaceTrackingArea()->options, 0x223u);
  EXPECT_EQ(view->surfaceTrackingArea()->rect, (stand_in::Rect{0, 0, 0, 0}));
  EXPECT_TRUE(window->acceptsMouseMovedEvents());
  EXPECT_EQ(window->occlusionObserverCount(), 1u);

  view->setSurfaceCursor(stand_in::kCursorIBeam);
  EXPECT_EQ(world.cursors().current(), stand_in::kCursorIBeam);
  // A default cursor value brings back the arrow; it does not keep the last cursor set.
  view->setSurfaceCursor({});
  EXPECT_EQ(world.cursors().current(), stand_in::kCursorArrow);
  EXPECT_EQ(view->cursorRect(), (stand_in::Rect{0, 0, 200, 100}));

  // The test's own reference keeps the view alive here, so it can be put back. Leaving the window
  // must drop the occlusion observer, or the second attachment would bring the count to 2.
  view->removeFromSuperview();
  EXPECT_FALSE(view->surfaceTrackingArea().has_value());
  EXPECT_EQ(window->occlusionObserverCount(), 0u);
  window->contentView()->addSubviewAbove(view);
  EXPECT_EQ(window->occlusionObserverCount(), 1u);
  ASSERT_TRUE(fn.closeView(handle, 1, "canvas", 6));
  // Releases the test's reference after the close, so the last count also covers the view's
  // destruction.
  view.reset();
  EXPECT_EQ(window->occlusionObserverCount(), 0u);
}

using GpuSurfaceStart = GpuSurfaceFixture;

TEST_F(GpuSurfaceStart, TheRunLoopStartsWithOneFrameEventBeforeContent) {
  ASSERT_TRUE(make("canvas", 0, 0, 200, 100));
  // Requests made before the loop runs collapse into a single frame event.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(requestFrame());
  // Three placeholder frames, none completed: the layer has not yet run out
  // of drawables (a frame without one would ask for a frame event).
  run(40);
  auto started = frames();
  ASSERT_EQ(started.size(), 1u);
  const TeskarAppKitEvent& r = started[0].record;
  EXPECT_EQ(r.frame_index, 0u);
  EXPECT_EQ(r.nonblank, 0);
  EXPECT_EQ(r.sample_color, 0u);
  EXPECT_EQ(r.occluded, 0);
  // One sixtieth of a second in whole nanoseconds: 1,000,000,000 / 60, cut to 16,666,666.
  EXPECT_EQ(r.frame_interval_ns, 16'666'666u);
  EXPECT_EQ(r.width, 200);
  EXPECT_EQ(r.scale, 2);
  EXPECT_EQ(started[0].view_label, "canvas");
  // The host's own frame tick follows each frame event.
  EXPECT_GE(events(K::frame_requested).size(), 1u);
}

// The placeholder covers the wait for the runtime's first frame: its timer
// stops with the start-up frame event, and its renders ask for no frame
// events, so a view that gets no content falls quiet.
TEST_F(GpuSurfaceView, ThePlaceholderShowsUntilTheFirstFrameEvent) {
  ASSERT_TRUE(make("canvas", 0, 0, 20, 10));
  auto view = surface();
  const auto& layer = view->metalLayer();
  ASSERT_TRUE(view->displayTimerRunning());
  EXPECT_TRUE(view->displayTimer()->repeats());
  EXPECT_DOUBLE_EQ(view->displayTimer()->interval_s(), 1.0 / 60.0);
  // The tolerance is a quarter of the interval: 1/60 / 4 = 1/240 of a second.
  EXPECT_DOUBLE_EQ(view->displayTimer()->tolerance(), 1.0 / 240.0);
  runFor(0);  // the configuration's render and the start-up frame event
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_FALSE(view->displayTimerRunning());
  ASSERT_GE(layer->presentedCount(), 1u);
  // The colour of the frame index the frame was drawn with.
  const std::array<double, 3> c = placeholderColor(view->frameIndex() - 2);
  const std::array<std::uint8_t, 4> want = {stand_in::unormByte(c[0]), stand_in::unormByte(c[1]),
                                            stand_in::unormByte(c[2]), 255};
  EXPECT_EQ(layer->lastPresented()->rgbaAt(5, 5), want);
  std::uint64_t presented = layer->presentedCount();
  // Finishing GPU work on each step keeps the layer supplied with drawables. If it ran out, that
  // alone would ask for a frame event and spoil the count.
  for (int ms = 0; ms < 1000; ++ms) completeGpu(), runFor(1);
  EXPECT_EQ(layer->presentedCount(), presented);  // nothing renders without a reason
  EXPECT_EQ(frames().size(), 1u);                 // and no render asks for a frame event
  // A request after the start-up event is paced like one with content.
  ASSERT_TRUE(requestFrame());
  // Long enough for one paced frame, as the interval is about 16.7 ms.
  runFor(20);
  EXPECT_EQ(frames().size(), 2u);
  ASSERT_TRUE(present(40, 20, {0, 0, 0, 255}));
  // No time passes between the two lines, so presenting must render within the call and not on a
  // later tick.
  EXPECT_EQ(layer->presentedCount(), presented + 1);
  presented = layer->presentedCount();
  runFor(100);
  EXPECT_EQ(layer->presentedCount(), presented);
}

TEST_F(GpuSurfaceView, AnArmedEmissionHoldsTheActivityHint) {
  ASSERT_TRUE(make("canvas", 0, 0, 200, 100));
  runFor(0);
  ASSERT_TRUE(present(400, 200, {1, 2, 3, 255}));
  runFor(100);
  auto& activities = world.processInfo();
  EXPECT_EQ(activities.activeCount(), 0u);
  ASSERT_TRUE(requestFrame());
  // The hint starts with the request itself, not when the event is sent, so it covers the wait for
  // the paced emission.
  EXPECT_EQ(activities.activeCount(), 1u);
  EXPECT_EQ(activities.records().back().reason, kFrameChannelActivityReason);
  EXPECT_EQ(activities.records().back().options,
            stand_in::kActivityUserInitiatedAllowingIdleSystemSleep | stand_in::kActivityLatencyCritical);
  runFor(20);
  EXPECT_EQ(activities.activeCount(), 0u);
  // Closing a view with an armed emission ends its hint too.
  ASSERT_TRUE(requestFrame());
  ASSERT_TRUE(fn.closeView(handle, 1, "canvas", 6));
  // The clock has not moved since the request, so the close itself has to end the hint; the
  // emission has had no chance to do it.
  EXPECT_EQ(activities.activeCount(), 0u);
}

}  // namespace
}  // namespace teskar
