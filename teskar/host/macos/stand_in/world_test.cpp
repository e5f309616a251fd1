/*
 * Checks the order and timing in which a World runs queued tasks, timers, activation and signal
 * handlers. Tests on the virtual clock use runUntilIdle and compare exact nanoseconds. Tests on
 * the real clock run the loop until a stop condition or terminate ends it, so they check bounds
 * and remainders instead. Callbacks write to captured locals, which must outlive the loop that
 * runs them.
 */
#include "teskar/host/macos/stand_in/world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <thread>

#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar::stand_in {
namespace {

TEST(StandInWorld, VirtualClockRunsWorkInDueOrder) {
  World world(true);
  std::vector<std::string> order;
  world.dispatchAfterMain(30, [&] { order.push_back("after 30"); });
  // 10e-9 s is 10 ns, so ticks fall at 10 and 20. The second one invalidates the timer; a
  // repeating timer left valid would keep the world from going idle.
  auto timer = world.scheduleTimer(10e-9, true, [&](Timer& t) {
    order.push_back("tick " + std::to_string(world.nowNs()));
    if (world.nowNs() >= 20) t.invalidate();
  });
  world.dispatchAsyncMain([&] {
    order.push_back("now");
    // Posted at time 0 and due at once, so it runs before the tick at 10 although the timer was
    // scheduled earlier.
    world.dispatchAsyncMain([&] { order.push_back("next turn"); });
  });
  world.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"now", "next turn", "tick 10", "tick 20", "after 30"}));
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(world.nowNs(), 30u);
}

TEST(StandInWorld, TimerIntervalsOfZeroOrLessBecomeATenthOfAMillisecond) {
  // NaN compares false with everything, so it counts as "not greater than 0" just as 0 and -1 do.
  for (const double interval_s : {0.0, -1.0, std::nan("")}) {
    World world(true);
    std::vector<std::uint64_t> ticks;
    auto timer = world.scheduleTimer(interval_s, true, [&](Timer& t) {
      ticks.push_back(world.nowNs());
      if (ticks.size() == 3) t.invalidate();
    });
    EXPECT_EQ(timer->interval_s(), kMinimumTimerIntervalSeconds);
    world.runUntilIdle();
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{100000, 200000, 300000})) << interval_s;
  }
}

TEST(StandInWorld, ActivationAndKeyWindowArriveOnTheNextTurn) {
  World world(true);
  auto window = Window::create(world, {0, 0, 100, 100}, kWindowStyleTitled, false);
  int activations = 0;
  world.application().notifications().addObserver(kApplicationDidBecomeActive, [&] {
    ++activations;
    EXPECT_FALSE(window->isKeyWindow());  // the key window follows activation
  });
  window->makeKeyAndOrderFront();
  world.application().activateIgnoringOtherApps();
  // A second request before the turn has run must not produce a second notification.
  world.application().activateIgnoringOtherApps();
  EXPECT_FALSE(world.application().isActive());
  EXPECT_FALSE(window->isKeyWindow());
  world.runUntilIdle();
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(window->isKeyWindow());
}

TEST(StandInWorld, RealClockTurnsSigtermIntoAMainQueueTask) {
  World world(false);
  // The default action of SIGTERM ends the process, so it has to be ignored before the sender can
  // raise it.
  world.ignoreSignal(SIGTERM);
  std::thread::id handled_on;
  world.addSignalSource(SIGTERM, [&] {
    handled_on = std::this_thread::get_id();
    world.application().terminate();
  });
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(::getpid(), SIGTERM);
  });
  world.application().run();  // returns once terminated
  sender.join();
  EXPECT_TRUE(world.terminated());
  EXPECT_EQ(handled_on, std::this_thread::get_id());
}

// Work that is always due again (each piece posts the next, as frames that
// run late do), with the wake pipe full: the signal is still handled at the
// next turn.
TEST(StandInWorld, RealClockHandlesSigtermWhileWorkIsAlwaysDue) {
  World world(false);
  world.ignoreSignal(SIGTERM);
  int pieces = 0;
  int pieces_at_signal = 0;
  world.addSignalSource(SIGTERM, [&] {
    pieces_at_signal = pieces;
    world.application().terminate();
  });
  // Far more wakes than the pipe holds.
  for (int i = 0; i < 100'000; ++i) world.dispatchAfterMain(3'600'000'000'000ull, [] {});
  std::function<void()> piece = [&] {
    ++pieces;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Raised inside piece 5, which then still posts piece 6. The handler may therefore see 5 or 6
    // pieces, hence the bound below.
    if (pieces == 5) ::raise(SIGTERM);
    if (pieces < 200) world.dispatchAsyncMain(piece);  // 200: the loop was starved
  };
  world.dispatchAsyncMain(piece);
  world.runLoop([&] { return world.terminated() || pieces >= 200; });
  EXPECT_TRUE(world.terminated());
  EXPECT_LE(pieces_at_signal, 6);
}

// Missed firings are skipped, not made up: an overdue timer is next due on
// its schedule after now.
TEST(StandInWorld, RealClockSkipsTheFiringsATimerMissed) {
  World world(false);
  std::vector<std::uint64_t> due;
  auto timer = world.scheduleTimer(0.001, true, [&](Timer& t) {
    due.push_back(t.fireAtNs());
    // Oversleeps a 1 ms timer: if the first firing was due at 1 ms, this returns no earlier than
    // 11 ms, so the next due time is at least 10 ms later and still a whole number of milliseconds
    // away.
    if (due.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (due.size() == 2) t.invalidate();
  });
  world.runLoop([&] { return !timer->isValid(); });
  ASSERT_EQ(due.size(), 2u);
  EXPECT_GE(due[1] - due[0], 10'000'000u);
  EXPECT_EQ((due[1] - due[0]) % 1'000'000, 0u);  // still on its schedule
}

TEST(StandInWorld, RealClockWakesForCrossThreadWork) {
  World world(false);
  // A plain bool is enough: the posted task writes it and the stop condition reads it, both on the
  // loop's thread.
  bool stop = false;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    world.dispatchAsyncMain([&] { stop = true; });
  });
  world.runLoop([&] { return stop; });
  poster.join();
  EXPECT_TRUE(stop);
}

}  // namespace
}  // namespace teskar::stand_in
