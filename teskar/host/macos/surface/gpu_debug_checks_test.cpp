/*
 * Exercises the helpers behind the GPU debug checks on small hand-made pixel buffers and fixed
 * counts. The buffers are tightly packed at four bytes a pixel, so a byte index divided by four is
 * a pixel number, which the width then splits into row and column. The line tests compare whole
 * strings, closing newline included.
 */
#include "teskar/host/macos/surface/gpu_debug_checks.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace teskar {
namespace {

TEST(GpuDebugChecks, FirstDifferingByteNamesItsPixel) {
  constexpr std::uint64_t kWidth = 10;
  std::vector<std::uint8_t> a(kWidth * 5 * 4, 7);
  std::vector<std::uint8_t> b = a;
  EXPECT_EQ(firstDifferingPixel(a, b, kWidth), std::nullopt);
  // Byte 150: 150 / 4 is pixel 37, which at width 10 is column 7 of row 3.
  b[4 * (3 * kWidth + 7) + 2] = 8;
  EXPECT_EQ(firstDifferingPixel(a, b, kWidth), (PixelPosition{7, 3}));
  b[5] = 0;  // an earlier difference wins
  EXPECT_EQ(firstDifferingPixel(a, b, kWidth), (PixelPosition{1, 0}));
}

TEST(GpuDebugChecks, ComparisonCountsPixelsAndTheLargestDelta) {
  std::vector<std::uint8_t> a(4 * 4 * 3, 100);
  std::vector<std::uint8_t> b = a;
  const PixelComparison same = comparePixelBuffers(a, b, 4);
  EXPECT_EQ(compareLine("v", 1, same, 12),
            "teskar: gpu compare view=v checks=1 diff_pixels=0 max_delta=0 total_pixels=12 first=(0,0)\n");
  // The three byte deltas are 10, 3 and 40 over two pixels, hence the 2 and 40 expected below.
  b[4 * 6 + 1] = 90;   // pixel (2, 1)
  b[4 * 6 + 3] = 103;  // same pixel: counted once
  b[4 * 11] = 140;     // pixel (3, 2)
  const PixelComparison diff = comparePixelBuffers(a, b, 4);
  EXPECT_EQ(diff.diff_pixels, 2u);
  EXPECT_EQ(diff.max_delta, 40u);
  EXPECT_EQ(diff.first, (PixelPosition{2, 1}));
}

TEST(GpuDebugChecks, SummariesAndShotsAreDueOnTheirCounts) {
  for (std::uint64_t n : {1, 30, 60, 90}) {
    EXPECT_TRUE(incrementalSummaryDue(n, 0)) << n;
    EXPECT_TRUE(compositeShotDue(n)) << n;
  }
  for (std::uint64_t n : {0, 2, 29, 31, 59}) {
    EXPECT_FALSE(incrementalSummaryDue(n, 0)) << n;
    EXPECT_FALSE(compositeShotDue(n)) << n;
  }
  // 31 is not due with 0 as the second argument, but a nonzero one makes it due.
  EXPECT_TRUE(incrementalSummaryDue(31, 1));
}

TEST(GpuDebugChecks, ShotPathsStayInsideTheDirectory) {
  // A slash becomes a dash, so "../up" adds no directory level, and an empty label falls back to
  // "surface".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"chart", "shots/chart-p30.png"},       {"a/b", "shots/a-b-p30.png"},
      {"", "shots/surface-p30.png"},          {"../up", "shots/..-up-p30.png"},
      {"v_1.x-y", "shots/v_1.x-y-p30.png"},   {"caf\xC3\xA9 1", "shots/caf--1-p30.png"},
  };
  for (const auto& [label, path] : cases) EXPECT_EQ(compositeShotPath("shots", label, 30), path) << label;
}

TEST(GpuDebugChecks, IncrementalLines) {
  // 40.126 is rounded to two decimals, 40.13.
  EXPECT_EQ(incrementalMismatchLine("chart", 4, {7, 3}, {1.5, 2, 30, 40.126}),
            "teskar: gpu incremental verify MISMATCH view=chart check=4 pixel=(7,3) "
            "scissor=(1.50,2.00 30.00x40.13)\n");
  EXPECT_EQ(incrementalSummaryLine("chart", 30, 0), "teskar: gpu incremental verify view=chart checks=30 mismatches=0\n");
}

}  // namespace
}  // namespace teskar
