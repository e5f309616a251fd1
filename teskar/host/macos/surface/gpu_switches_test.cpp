/*
 * Checks how raw environment values become switches, using lambdas in place of the environment.
 * The record is shared by the whole process, so each read under test is preceded by an override
 * with nothing, and each test ends with one to leave no record behind.
 */
#include "teskar/host/macos/surface/gpu_switches.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace teskar {
namespace {

TEST(GpuSwitches, FlagAndPresenceRules) {
  struct Case {
    std::optional<std::string> value;
    bool present;
    bool flag;
  };
  const Case cases[] = {
      {std::nullopt, false, false}, {"", true, false},    {"0", true, false},   {"1", true, true},
      {"00", true, true},           {"yes", true, true},  {"false", true, true},
  };
  for (const Case& c : cases) {
    // Without this reset the cases after the first would see the first case's record.
    overrideGpuSurfaceSwitches(std::nullopt);
    const auto switches = gpuSurfaceSwitches([&](std::string_view name) -> std::optional<std::string> {
      // Three names receive the case's value and the others stay unset, so one pass covers both
      // the presence and the flag rule.
      if (name == "TESKAR_GPU_DRAW_TRACE" || name == "TESKAR_GPU_VERIFY_INCREMENTAL" ||
          name == "TESKAR_GPU_COMPARE") {
        return c.value;
      }
      return std::nullopt;
    });
    EXPECT_EQ(switches.draw_trace_present, c.present) << c.value.value_or("(unset)");
    EXPECT_EQ(switches.draw_trace, c.flag) << c.value.value_or("(unset)");
    EXPECT_EQ(switches.verify_incremental, c.flag) << c.value.value_or("(unset)");
    EXPECT_EQ(switches.compare, c.flag) << c.value.value_or("(unset)");
  }
  // Read once: a later environment does not count.
  const auto again = gpuSurfaceSwitches([](std::string_view) { return std::optional<std::string>("1"); });
  // The record still comes from the last case, "false", which counts as on; composite was unset
  // then and stays off although this lookup answers "1".
  EXPECT_TRUE(again.draw_trace);
  EXPECT_FALSE(again.composite);
  overrideGpuSurfaceSwitches(std::nullopt);
}

TEST(GpuSwitches, ShotDirectoryRule) {
  EXPECT_EQ(gpuSwitchDirectory(std::nullopt), "");
  EXPECT_EQ(gpuSwitchDirectory(""), "");
  // The flag rule does not apply here: "0" is an ordinary directory name.
  EXPECT_EQ(gpuSwitchDirectory("0"), "0");
  EXPECT_EQ(gpuSwitchDirectory(std::string(1500, 'd')), std::string(1023, 'd'));
  overrideGpuSurfaceSwitches(std::nullopt);
  const auto switches = gpuSurfaceSwitches([](std::string_view name) -> std::optional<std::string> {
    if (name == "TESKAR_GPU_SHOT_DIR") return "shots";
    return std::nullopt;
  });
  EXPECT_EQ(switches.shot_dir, "shots");
  EXPECT_FALSE(switches.compare);
  overrideGpuSurfaceSwitches(std::nullopt);
}

}  // namespace
}  // namespace teskar
