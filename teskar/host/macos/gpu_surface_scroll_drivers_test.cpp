/*
 * Drives scroll drivers through the host's function table on a simulated clock and checks both the
 * views that result and the records that reach the host. The fixture opens a canvas, installs
 * drivers from records, and imitates the user by moving a driver's clip view or sending wheel
 * events. Reports leave on timers, so a case must run the world's clock before it reads them, and
 * it often clears the recorder first to drop earlier reports. Expected times are exact, because
 * the clock advances only when a case moves it.
 */
#include <gtest/gtest.h>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/gpu_surface_fixture.hpp"
#include "teskar/host/macos/scroll_driver_view.hpp"

namespace teskar {
namespace {

constexpr std::uint64_t kMs = 1'000'000;
// One second in nanoseconds divided by 60 and rounded down.
constexpr std::uint64_t kInterval60 = 16'666'666;
using stand_in::InputEvent;

// A reported offset with the time it reached the recorder, so a single comparison covers driver,
// value and pacing.
struct Offset {
  std::uint64_t id;
  double offset_y;
  std::uint64_t at_ns;
  friend bool operator==(const Offset&, const Offset&) = default;
  // Lets a failed comparison print readable values.
  friend std::ostream& operator<<(std::ostream& out, const Offset& o) {
    return out << "{" << o.id << ", " << o.offset_y << ", " << o.at_ns << "}";
  }
};

// Describes a vertically elastic region whose content is as wide as itself and 1000 high.
// apply_offset is 0, so offset_y matters only when the record creates its driver.
TeskarScrollDriverRecord driverRecord(std::uint64_t id, double x, double y, double width, double height,
                                      double offset_y = 0) {
  return TeskarScrollDriverRecord{.id = id,
                                  .x = x,
                                  .y = y,
                                  .width = width,
                                  .height = height,
                                  .content_width = width,
                                  .content_height = 1000,
                                  .offset_y = offset_y,
                                  .apply_offset = 0,
                                  .vertical_elastic = 1};
}

// A canvas 200 × 100 with driver 1 over its left half and driver 2 over
// its right half (both from the top to y 80, top-left origin).
struct GpuSurfaceScrollDrivers : GpuSurfaceFixture {
  // A fatal failure here keeps the case's body from running with a null view.
  void SetUp() override {
    view = startWithCanvas();
    ASSERT_TRUE(view);
  }

  // Replaces the whole set: a driver left out of the records is removed. The 6 is the length of
  // "canvas".
  void set(std::vector<TeskarScrollDriverRecord> records) {
    ASSERT_TRUE(fn.setGpuSurfaceScrollDrivers(handle, 1, "canvas", 6, records.data(), records.size()));
  }
  void setTwo() { set({driverRecord(1, 0, 0, 100, 80), driverRecord(2, 100, 0, 100, 80)}); }

  // A missing id is recorded as a failure and the first driver is returned so the case can carry
  // on, which needs at least one driver to exist.
  TeskarScrollDriverView& driver(std::uint64_t id) {
    for (const auto& d : view->scrollDrivers()) {
      if (d->driverId() == id) return *d;
    }
    ADD_FAILURE() << "no driver " << id;
    return *view->scrollDrivers().front();
  }
  double offsetOf(std::uint64_t id) { return driver(id).contentView().boundsOriginY(); }
  // The user scrolls driver `id` to an offset.
  void userScrolls(std::uint64_t id, double offset_y) { driver(id).contentView().setBoundsOrigin(0, offset_y); }

  // A wheel event at a point of the canvas (top-left origin).
  InputEvent wheelAt(double x, double y, double dy, std::uint64_t phase = 0, std::uint64_t momentum = 0) const {
    // Where the window's origin lies in view coordinates; subtracting it turns a view point into a
    // window point. The y is flipped first, so 10 from the top of a canvas 100 high is 90 from the
    // bottom.
    const stand_in::Rect origin = view->convertPointFromWindow({0, 0, 0, 0});
    return InputEvent{.window_x = x - origin.x,
                      .window_y = view->bounds().height - y - origin.y,
                      .scrolling_delta_y = dy,
                      .phase = phase,
                      .momentum_phase = momentum};
  }

  // Lists the reports in the order they were recorded.
  std::vector<Offset> offsets() const {
    std::vector<Offset> out;
    for (const RecordedEvent& e : events(TeskarAppKitEventKind::gpu_surface_scroll_driver)) {
      out.push_back({e.record.target_id, e.record.scroll_offset_y, e.at_ns});
    }
    return out;
  }

  std::shared_ptr<TeskarMetalSurfaceView> view;
};

TEST_F(GpuSurfaceScrollDrivers, NewDriversAreSetUpAtTheirOffsetWithoutReportingIt) {
  set({driverRecord(1, 10, 20, 100, 50, 120)});
  ASSERT_EQ(view->scrollDrivers().size(), 1u);
  TeskarScrollDriverView& d = driver(1);
  EXPECT_EQ(d.superview(), view.get());
  // The y of 30 is 100 - 20 - 50.
  EXPECT_EQ(d.frame(), (stand_in::Rect{10, 30, 100, 50})) << "bottom-left origin";
  EXPECT_EQ(d.documentView()->frame(), (stand_in::Rect{0, 0, 100, 1000}));
  EXPECT_TRUE(d.documentView()->isFlipped());
  EXPECT_DOUBLE_EQ(offsetOf(1), 120);
  EXPECT_TRUE(d.hasVerticalScroller());
  EXPECT_FALSE(d.hasHorizontalScroller());
  EXPECT_FALSE(d.drawsBackground());
  EXPECT_EQ(d.scrollerStyle(), stand_in::ScrollerStyle::overlay);
  EXPECT_TRUE(d.autohidesScrollers());
  EXPECT_EQ(d.horizontalScrollElasticity(), stand_in::ScrollElasticity::none);
  EXPECT_EQ(d.verticalScrollElasticity(), stand_in::ScrollElasticity::allowed);
  EXPECT_FALSE(d.automaticallyAdjustsContentInsets());
  EXPECT_EQ(d.contentView().boundsObserverCount(), 1u);
  EXPECT_EQ(d.reflections(), 1);
  // A full interval passes, long enough for a wrongly queued report to come out.
  world.runFor(kInterval60);
  EXPECT_TRUE(offsets().empty());
}

TEST_F(GpuSurfaceScrollDrivers, ReconciliationByIdKeepsOffsetsAndSetsOnlyWhatChanged) {
  setTwo();
  userScrolls(2, 40);
  world.runFor(kInterval60);
  recorder.clear();
  // The extra owner allows a check that the same object survives, and later that it was detached
  // on removal.
  const std::shared_ptr<TeskarScrollDriverView> kept = view->scrollDrivers()[1];
  // Counts taken after creation, so an identical record that still called a setter would show up
  // as an increase.
  const int frame_sets = kept->frameSets();
  const auto* document = dynamic_cast<const TeskarScrollDriverDocumentView*>(kept->documentView().get());
  const int document_sets = document->frameSets();
  const int elasticity_sets = kept->verticalElasticitySets();

  set({driverRecord(2, 100, 0, 100, 80)});
  ASSERT_EQ(view->scrollDrivers().size(), 1u);
  EXPECT_EQ(view->scrollDrivers()[0], kept);
  EXPECT_DOUBLE_EQ(offsetOf(2), 40) << "no apply-offset: the offset stays";
  EXPECT_EQ(kept->frameSets(), frame_sets);
  EXPECT_EQ(document->frameSets(), document_sets);
  EXPECT_EQ(kept->verticalElasticitySets(), elasticity_sets);

  // Height 0 at y 10 gives a bottom-left y of 100 - 10 - 0 = 90, and the content height of -5 is
  // raised to 1.
  TeskarScrollDriverRecord moved = driverRecord(2, 100, 10, 100, 0, 7);
  moved.apply_offset = 1;
  moved.vertical_elastic = 0;
  moved.content_height = -5;
  set({moved});
  EXPECT_EQ(kept->frame(), (stand_in::Rect{100, 90, 100, 0})) << "later frames are applied as given";
  EXPECT_EQ(kept->documentView()->frame().height, 1);
  EXPECT_EQ(kept->verticalScrollElasticity(), stand_in::ScrollElasticity::none);
  EXPECT_DOUBLE_EQ(offsetOf(2), 7);
  world.runFor(kInterval60);
  EXPECT_TRUE(offsets().empty()) << "offsets the runtime sets are not echoed";

  set({});
  EXPECT_TRUE(view->scrollDrivers().empty());
  EXPECT_EQ(kept->superview(), nullptr);
  EXPECT_EQ(kept->contentView().boundsObserverCount(), 0u);
}

TEST_F(GpuSurfaceScrollDrivers, ARegionOfHeightZeroIsCreatedOnePointHigh) {
  stand_in::Rect created;
  set({driverRecord(3, 0, 0, 0, 0)});
  created = driver(3).frame();
  // The first call gives the new driver 1 by 1; the second gives it the record's 0 by 0 at y 100,
  // because the two differ.
  EXPECT_EQ(driver(3).frameSets(), 2) << "created, then framed";
  EXPECT_EQ(created, (stand_in::Rect{0, 100, 0, 0}));
}

TEST_F(GpuSurfaceScrollDrivers, OffsetsMergeToOneRecordPerInterval) {
  setTwo();
  userScrolls(1, 1);
  // Runs what is already due without moving the clock, which suffices as nothing was sent before.
  world.runFor(0);
  ASSERT_EQ(offsets().size(), 1u) << "the first after a quiet period leaves at once";
  const std::uint64_t first = offsets()[0].at_ns;
  recorder.clear();
  // Fifty offsets at one instant, of which only the last, 51, may come out.
  for (int i = 2; i <= 51; ++i) userScrolls(1, i);
  world.runFor(kInterval60);
  EXPECT_EQ(offsets(), (std::vector<Offset>{{1, 51, first + kInterval60}}));
  // Records are stamped when they leave, not when the scroll happened, and the run stops exactly
  // at that moment.
  EXPECT_EQ(events(TeskarAppKitEventKind::gpu_surface_scroll_driver)[0].record.timestamp_ns, world.wallNs());
}

TEST_F(GpuSurfaceScrollDrivers, AnotherDriversPendingOffsetIsFlushedFirst) {
  setTwo();
  userScrolls(1, 5);
  world.runFor(0);
  recorder.clear();
  world.runFor(2 * kMs);
  userScrolls(1, 6);
  world.runFor(2 * kMs);
  // Offset 5 left at time 0, so the timer for 6 is due at about 16.7 ms. The switch at 4 ms sends
  // 6 at once and re-arms for about 20.7 ms; the old timer fires in between and must not send 9
  // early.
  const std::uint64_t switch_ns = world.nowNs();
  userScrolls(2, 9);
  world.runFor(3 * kInterval60);
  const auto seen = offsets();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (Offset{1, 6, switch_ns}));
  EXPECT_EQ(seen[1], (Offset{2, 9, switch_ns + kInterval60})) << "one interval after the flush";
}

TEST_F(GpuSurfaceScrollDrivers, MouseWheelsGoToTheDriverUnderThePoint) {
  setTwo();
  set({driverRecord(1, 0, 0, 100, 80), driverRecord(2, 100, 0, 100, 80), driverRecord(3, 50, 0, 100, 40)});
  recorder.clear();
  view->scrollWheel(wheelAt(20, 50, -10));  // driver 1 only
  view->scrollWheel(wheelAt(60, 10, -4));   // 1 and 3 overlap: the later takes it
  view->scrollWheel(wheelAt(20, 90, -3));   // no driver: canvas input
  // Two intervals are needed: moving driver 3 flushes driver 1's offset at once, and driver 3's
  // own then waits an interval.
  world.runFor(kInterval60 * 2);
  // Scrolling by a negative delta raises the offset by the same amount.
  EXPECT_DOUBLE_EQ(offsetOf(1), 10);
  EXPECT_DOUBLE_EQ(offsetOf(3), 4);
  const auto inputs = events(TeskarAppKitEventKind::gpu_surface_input);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].record.input_kind, 4);
  // The canvas record carries the delta with its sign reversed.
  EXPECT_DOUBLE_EQ(inputs[0].record.delta_y, 3);
  const auto seen = offsets();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].id, 1u);
  EXPECT_EQ(seen[1].id, 3u);
}

TEST_F(GpuSurfaceScrollDrivers, ATrackpadGestureStaysWithTheDriverItBeganOver) {
  setTwo();
  using namespace stand_in;
  view->scrollWheel(wheelAt(20, 10, -5, kEventPhaseBegan));
  view->scrollWheel(wheelAt(150, 10, -5, kEventPhaseChanged));            // now over driver 2
  view->scrollWheel(wheelAt(150, 90, -5, kEventPhaseEnded));              // now over no driver
  // Momentum events have no gesture phase, only a momentum one, and must not be mistaken for plain
  // mouse wheels.
  view->scrollWheel(wheelAt(150, 10, -5, kEventPhaseNone, kEventPhaseBegan));
  view->scrollWheel(wheelAt(150, 10, -5, kEventPhaseNone, kEventPhaseEnded));
  // Five events of 5 each, though four of them lay outside driver 1.
  EXPECT_DOUBLE_EQ(offsetOf(1), 25) << "momentum included";
  EXPECT_DOUBLE_EQ(offsetOf(2), 0);
  // The latch ended with the momentum: the next gesture begins afresh.
  view->scrollWheel(wheelAt(150, 10, -5, kEventPhaseMayBegin));
  view->scrollWheel(wheelAt(20, 10, -5, kEventPhaseChanged));
  // Both events count for driver 2, even though the second lay over driver 1.
  EXPECT_DOUBLE_EQ(offsetOf(2), 10);
  // A gesture that begins over no driver feeds the canvas.
  view->scrollWheel(wheelAt(20, 90, -5, kEventPhaseBegan));
  view->scrollWheel(wheelAt(20, 10, -5, kEventPhaseChanged));
  world.runFor(kInterval60);
  EXPECT_DOUBLE_EQ(offsetOf(1), 25);
  // Both wheels of that gesture went to the canvas, and they arrive as one input record.
  EXPECT_EQ(events(TeskarAppKitEventKind::gpu_surface_input).size(), 1u);
}

TEST_F(GpuSurfaceScrollDrivers, ARemovedDriverEndsTheLatch) {
  setTwo();
  view->scrollWheel(wheelAt(20, 10, -5, stand_in::kEventPhaseBegan));
  set({driverRecord(2, 100, 0, 100, 80)});
  // The latch is weak and its driver is gone, so this event finds none. It doesn't begin a
  // gesture, so driver 2 under the point isn't latched either.
  view->scrollWheel(wheelAt(150, 10, -5, stand_in::kEventPhaseChanged));
  world.runFor(kInterval60);
  EXPECT_DOUBLE_EQ(offsetOf(2), 0);
  EXPECT_EQ(events(TeskarAppKitEventKind::gpu_surface_input).size(), 1u);
}

TEST_F(GpuSurfaceScrollDrivers, HitTestingTakesOnlyWheelsAndScrollerHits) {
  setTwo();
  stand_in::Window& window = *view->window();
  const stand_in::Rect origin = view->convertRectToView({0, 0, 0, 0}, nullptr);
  // A point of driver 1 away from its scroller, and one on its scroller, in
  // window coordinates.
  const double y = origin.y + 60;
  const double inside = origin.x + 20;
  // The middle of the scroller at driver 1's right edge. The driver covers 20 to 100 from the
  // bottom, so a height of 60 is well inside it.
  const double on_scroller = origin.x + 100 - stand_in::kScrollerWidth / 2;
  window.userMouseDown(inside, y);
  EXPECT_EQ(window.lastMouseDownView(), view.get()) << "clicks reach the canvas";
  window.userMouseDown(on_scroller, y);
  EXPECT_EQ(window.lastMouseDownView(), &driver(1).verticalScroller());
  stand_in::View* wheel =
      stand_in::hitTestForEvent(world.application(), window, stand_in::kEventTypeScrollWheel, inside, y);
  ASSERT_NE(wheel, nullptr);
  bool in_driver = false;
  // The hit may be a view nested in the driver, so its ancestors are searched.
  for (const stand_in::View* v = wheel; v; v = v->superview()) in_driver |= v == &driver(1);
  EXPECT_TRUE(in_driver) << "the driver takes wheel events";
  EXPECT_EQ(world.application().currentEvent(), nullptr);
}

TEST_F(GpuSurfaceScrollDrivers, NoRecordsWithoutALabel) {
  setTwo();
  // With an empty label the driver still scrolls and queues its offset, which is then dropped when
  // it would be sent.
  view->configureWithHost(hostFromHandle(handle)->weak_from_this(), 1, "");
  userScrolls(1, 30);
  world.runFor(kInterval60);
  EXPECT_TRUE(offsets().empty());
}

// The wall clock stepped back right after an emission must not hold a
// driver's record back by more than one interval.
TEST_F(GpuSurfaceScrollDrivers, ClockSteppedBackDelaysOffsetsByAtMostAnInterval) {
  setTwo();
  userScrolls(1, 1);
  world.runFor(0);
  recorder.clear();
  // One hour back. A delay worked out from the wall clock would see the last emission an hour in
  // the future.
  world.stepWallClock(-3600 * std::int64_t{1'000'000'000});
  const std::uint64_t stepped_ns = world.nowNs();
  userScrolls(1, 2);
  world.runFor(kInterval60);
  const auto seen = offsets();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_LE(seen[0].at_ns, stepped_ns + kInterval60);
}

}  // namespace
}  // namespace teskar
