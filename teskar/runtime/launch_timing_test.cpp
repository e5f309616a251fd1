/*
 * Runs the launch milestones in child processes and matches what they write to standard error,
 * then checks the monotonic clock.
 */
#include "teskar/runtime/launch_timing.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

namespace teskar {
namespace {

// Launch timing keeps process-wide state, so each case runs in a child.
TEST(LaunchTimingDeathTest, PrintsEachMilestoneOnceWhenTimingIsOn) {
  // The variable is set to an empty string, which is enough to turn timing on; five calls give
  // three lines because two repeat.
  EXPECT_EXIT(
      {
        setenv("TESKAR_WINDOW_TIMING", "", 1);
        lapOnce("app_start");
        lapOnce("first_display_list_emitted");
        lapOnce("first_display_list_emitted");
        lapOnce("app_start");
        lapOnce("first_plan_done");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      "^teskar: launch app_start wall_ns=[1-9][0-9]+\n"
      "teskar: launch first_display_list_emitted wall_ns=[1-9][0-9]+\n"
      "teskar: launch first_plan_done wall_ns=[1-9][0-9]+\n$");
}

TEST(LaunchTimingDeathTest, SilentWithoutTheVariableWhichIsReadOnce) {
  // The second call uses a new name, so its silence comes from the remembered switch and not from
  // the filter on repeats.
  EXPECT_EXIT(
      {
        unsetenv("TESKAR_WINDOW_TIMING");
        lapOnce("app_start");
        setenv("TESKAR_WINDOW_TIMING", "1", 1);
        lapOnce("app_started");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST(MonotonicClock, NeverGoesBack) {
  const auto first = monotonicNanoseconds();
  const auto second = monotonicNanoseconds();
  EXPECT_GT(first, 0u);
  // Two reads may fall on the same tick, so equal values pass.
  EXPECT_GE(second, first);
}

}  // namespace
}  // namespace teskar
