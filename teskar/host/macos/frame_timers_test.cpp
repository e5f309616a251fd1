/*
 * Drives the host through its function table on simulated time and checks which events come out
 * and when. Worker threads are joined before the clock runs, so their requests are already queued
 * when the main loop starts to drain them. Run lengths are in milliseconds, while timer intervals
 * and event times are in nanoseconds. Expected counts and times follow from the frame interval of
 * about 16.67 ms and from the timer deadlines.
 */
#include <gtest/gtest.h>

#include <thread>

#include "teskar/host/macos/host_fixture.hpp"

namespace teskar {
namespace {

using K = TeskarAppKitEventKind;

struct FrameTimers : testing::Test, HostFixture {
  // The pointers lead into the recorder's own list, so use them before the recorder is cleared or
  // records more.
  std::vector<const RecordedEvent*> of(K kind) const {
    std::vector<const RecordedEvent*> out;
    for (const auto& e : recorder.events()) {
      if (e.kind() == kind) out.push_back(&e);
    }
    return out;
  }
};

TEST_F(FrameTimers, WorkerFrameRequestsCoalesceIntoOneEvent) {
  create();
  std::thread worker([&] {
    for (int i = 0; i < 10; ++i) fn.requestFrame(handle);
  });
  worker.join();
  run(10);  // before the frame timer's first tick
  EXPECT_EQ(recorder.count(K::frame_requested), 1u);

  // The pending flag was cleared: a later request gives one more event.
  std::thread again([&] { fn.requestFrame(handle); });
  again.join();
  runFor(1);
  EXPECT_EQ(recorder.count(K::frame_requested), 2u);
}

TEST_F(FrameTimers, WakesAreNotCoalesced) {
  create();
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) fn.wake(handle);
  });
  worker.join();
  run(5);
  auto wakes = of(K::wake);
  ASSERT_EQ(wakes.size(), 3u);
  // The wakes are stamped when the main loop delivers them, at the start of the 5 ms run, not when
  // it ends.
  EXPECT_EQ(wakes[0]->record.timestamp_ns, world.wallNs() - 5'000'000);
}

TEST_F(FrameTimers, CrossThreadRequestsAfterShutdownEmitNothing) {
  create();
  run(5);
  host().emitShutdown();
  std::size_t before = recorder.events().size();
  std::thread worker([&] {
    fn.requestFrame(handle);
    fn.wake(handle);
  });
  worker.join();
  runFor(5);
  EXPECT_EQ(recorder.events().size(), before);
  // The flag is clear again: a new request posts a new hop.
  std::size_t pending = world.pendingCount();
  std::thread again([&] { fn.requestFrame(handle); });
  again.join();
  EXPECT_EQ(world.pendingCount(), pending + 1);
}

TEST_F(FrameTimers, BridgeKeepaliveGives601Ticks) {
  create();
  run(1);
  host().scheduleBridgeFrames();
  runFor(11'000);
  auto frames = of(K::frame_requested);
  ASSERT_EQ(frames.size(), 601u);
  // The tick was armed by the setup at time 0, not by the call at 1 ms, which only raised the
  // count.
  EXPECT_EQ(frames.front()->at_ns, 16'666'667u);
  EXPECT_EQ(host().bridgeFrameKeepalive(), 0);
  EXPECT_FALSE(host().frameTimerArmed());

  // Bridge activity again restarts the count at 600.
  recorder.clear();
  host().scheduleBridgeFrames();
  runFor(1'990);  // 119 ticks
  host().scheduleBridgeFrames();
  runFor(11'000);
  // The second call comes while a tick is pending, so it arms nothing new but sets the count back
  // to 600: 119 ticks before it and 601 after.
  EXPECT_EQ(recorder.count(K::frame_requested), 119u + 601u);
}

TEST_F(FrameTimers, ScheduleFrameWithoutKeepaliveTicksOnce) {
  create();
  run(100);
  recorder.clear();
  host().scheduleFrame();
  host().scheduleFrame();  // absorbed by the pending tick
  runFor(1000);
  EXPECT_EQ(recorder.count(K::frame_requested), 1u);
}

TEST_F(FrameTimers, RestartedTimerFiresOnceAtTheLaterDeadline) {
  create();
  fn.startTimer(handle, 7, 100'000'000, 0);
  world.at(50'000'000, [&] { fn.startTimer(handle, 7, 100'000'000, 0); });
  run(400);
  auto timers = of(K::timer);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0]->record.timer_id, 7u);
  // The restart at 50 ms drops the first deadline of 100 ms and sets 50 + 100 = 150 ms.
  EXPECT_EQ(timers[0]->at_ns, 150'000'000u);
  EXPECT_EQ(timers[0]->record.timestamp_ns, world.wallNs() - 250'000'000);
  EXPECT_EQ(host().appTimerCount(), 0u);  // a one-shot removes its own entry
  fn.cancelTimer(handle, 7);              // nothing left to cancel
  EXPECT_EQ(host().appTimerCount(), 0u);
}

TEST_F(FrameTimers, RepeatingTimerFiresUntilCancelled) {
  create();
  fn.startTimer(handle, 9, 30'000'000, 1);
  world.at(100'000'000, [&] { fn.cancelTimer(handle, 9); });
  fn.startTimer(handle, 4, 1'000'000'000, 0);
  world.at(500'000'000, [&] { fn.cancelTimer(handle, 4); });
  run(2000);
  auto timers = of(K::timer);
  // The next firing would be at 120 ms, after the cancel at 100 ms. Timer 4 is cancelled at 500
  // ms, before its only deadline.
  ASSERT_EQ(timers.size(), 3u);  // 30, 60 and 90 ms
  for (const auto* t : timers) EXPECT_EQ(t->record.timer_id, 9u);
  EXPECT_EQ(timers[2]->at_ns, 90'000'000u);
}

}  // namespace
}  // namespace teskar
