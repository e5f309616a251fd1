#include "teskar/host/macos/stand_in/world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <thread>

#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar::stand_in {
namespace {

TEST(StandInWorld, VirtualClockRunsWorkInDueOrder) {
  World world(true);
  std::vector<std::string> order;
  world.dispatchAfterMain(30, [&] { order.push_back("after 30"); });
  auto timer = world.scheduleTimer(10e-9, true, [&](Timer& t) {
    order.push_back("tick " + std::to_string(world.nowNs()));
    if (world.nowNs() >= 20) t.invalidate();
  });
  world.dispatchAsyncMain([&] {
    order.push_back("now");
    world.dispatchAsyncMain([&] { order.push_back("next turn"); });
  });
  world.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"now", "next turn", "tick 10", "tick 20", "after 30"}));
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(world.nowNs(), 30u);
}

TEST(StandInWorld, TimerIntervalsOfZeroOrLessBecomeATenthOfAMillisecond) {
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
  world.application().activateIgnoringOtherApps();
  EXPECT_FALSE(world.application().isActive());
  EXPECT_FALSE(window->isKeyWindow());
  world.runUntilIdle();
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(window->isKeyWindow());
}

TEST(StandInWorld, RealClockTurnsSigtermIntoAMainQueueTask) {
  World world(false);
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

TEST(StandInWorld, RealClockWakesForCrossThreadWork) {
  World world(false);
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
