/*
 * Presents packets to a small surface with incremental verification switched on and reads the
 * trace lines that come out. Each test first presents a clear packet to fill the retained pixels,
 * then load packets that repaint only a corner, each of which brings one check.
 */
#include "teskar/host/macos/surface/composite_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/host/macos/surface/surface_state_fixture.hpp"

namespace teskar {
namespace {

// A 20 × 10 surface whose trace lines are collected.
struct IncrementalCheck : testing::Test {
  // At scale 1 packet units and pixels are the same, so the expected positions can be read
  // straight from the commands.
  IncrementalCheck() : surface(20, 10, 1) {
    surface.state.switches.verify_incremental = true;
    surface.state.view_label = "chart";
    surface.state.trace_sink = [this](std::string_view line) { lines.emplace_back(line); };
  }
  // The rectangle covers the whole surface but the scissor admits only 5 × 5. A full render of
  // this packet therefore equals the earlier clear packet, and an intact surface shows no
  // mismatch.
  std::int64_t load() {
    return surface.present(R"({"loadAction":"load","scissorBounds":[0,0,5,5],"commands":[)" +
                           rectCommand(0, 0, 20, 10) + "]}");
  }

  TestSurface surface;
  std::vector<std::string> lines;
};

TEST_F(IncrementalCheck, SummariesAfterChecksOneThirtyAndSixty) {
  ASSERT_EQ(surface.present(R"({"loadAction":"clear","commands":[)" + rectCommand(0, 0, 20, 10) + "]}"), 1);
  EXPECT_TRUE(lines.empty());  // a full pass is not checked
  std::vector<std::uint64_t> at;
  for (std::uint64_t check = 1; check <= 60; ++check) {
    ASSERT_EQ(load(), 1);
    // Lines are emptied after each load, so a line found here belongs to this very check.
    if (!lines.empty()) at.push_back(check);
    for (const std::string& line : lines) EXPECT_EQ(line.find("MISMATCH"), std::string::npos) << line;
    lines.clear();
  }
  EXPECT_EQ(at, (std::vector<std::uint64_t>{1, 30, 60}));
  EXPECT_EQ(surface.state.checks.verify_checks, 60u);
}

TEST_F(IncrementalCheck, AMismatchIsNamedByItsPixelAndEveryLaterCheckReports) {
  ASSERT_EQ(surface.present(R"({"loadAction":"clear","commands":[)" + rectCommand(0, 0, 20, 10) + "]}"), 1);
  // Stale content outside the scissor: byte 4 × (3 × W + 7) + 2.
  surface.state.packet_pixels[4 * (3 * 20 + 7) + 2] ^= 0xFF;
  const PacketRenderCounters before = surface.state.counters;
  ASSERT_EQ(load(), 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "teskar: gpu incremental verify MISMATCH view=chart check=1 pixel=(7,3) scissor=(0.00,0.00 5.00x5.00)\n");
  EXPECT_EQ(lines[1], "teskar: gpu incremental verify view=chart checks=1 mismatches=1\n");
  // Both presents carry one command, so the figure would differ only if the check's own render
  // leaked into it.
  EXPECT_EQ(surface.state.counters.drawn, before.drawn);  // the packet's own figures stay
  lines.clear();
  // A check only reports and repairs nothing, so the same byte is found again and the mismatch
  // total becomes 2.
  ASSERT_EQ(load(), 1);  // the stale byte is still there
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "teskar: gpu incremental verify view=chart checks=2 mismatches=2\n");
}

}  // namespace
}  // namespace teskar
