/*
 * Sends one batch of tree drawing and repaint-bounds requests to the probe binary and checks the
 * answers in order. A draw request answers with a varying number of lines, so the test finds the
 * first count line and addresses everything after it relative to that position.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/probe/probe_test_support.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> runTreeLines(const std::string& input) {
  const fs::path in = fs::temp_directory_path() / ("teskar-tree-probe-" + std::to_string(::getpid()) + ".jsonl");
  // The temporary stream closes here, before the shell opens the file.
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  EXPECT_NE(probe, nullptr);
  const auto run =
      ::teskar::probe::testing::runShell("'" + std::string(probe ? probe : "") + "' widgets < '" + in.string() + "'");
  fs::remove(in);
  EXPECT_EQ(run.status, 0);
  return ::teskar::probe::testing::splitLines(run.output);
}

TEST(WidgetsProbeTree, DrawsATreeAndAnswersRepaintBounds) {
  const std::string tree =
      "[{\"kind\":\"scroll_view\",\"widgetId\":1,\"frame\":[0,0,100,50]},"
      "{\"kind\":\"text_field\",\"widgetId\":2,\"depth\":1,\"parentIndex\":0,\"frame\":[0,30,100,40]}]";
  const auto lines = runTreeLines(
      "{\"op\":\"draw\",\"tree\":" + tree + ",\"state\":{\"focused\":2,\"focusVisible\":2}}\n"
      "{\"op\":\"draw\",\"tree\":[{\"kind\":\"separator\",\"frame\":[0,0,1,1],\"transform\":[0,0,0,0,0,0]}]}\n"
      "{\"op\":\"draw\",\"tree\":" + tree + ",\"capacity\":2}\n"
      "{\"op\":\"widgetFocusPaintBounds\",\"node\":{\"kind\":\"button\",\"focused\":true,\"frame\":[10,10,100,32]}}\n"
      "{\"op\":\"widgetFrameStrokeWidth\",\"node\":{\"kind\":\"checkbox\",\"focused\":true}}\n"
      "{\"op\":\"widgetClippedDirtyBounds\",\"tree\":" + tree + ",\"index\":1,\"rect\":[0,30,100,40]}\n"
      "{\"op\":\"inputGroupFocusWithinBounds\",\"tree\":" + tree + ",\"widgetId\":2}\n"
      "{\"op\":\"draw\",\"tree\":[],\"state\":{\"expanded\":[1,2,3,4,5,6,7,8,9]}}\n");
  ASSERT_GE(lines.size(), 8u);
  EXPECT_NE(lines[0].find("\"kind\":\"push_clip\",\"id\":17"), std::string::npos) << lines[0];
  std::size_t i = 1;
  while (i < lines.size() && lines[i].find("\"count\"") == std::string::npos) ++i;
  // The last answer read is i + 9, so the bound is checked before any of them is indexed.
  ASSERT_LT(i + 9, lines.size());
  EXPECT_EQ(lines[i], "{\"count\":" + std::to_string(i) + "}");
  // The all-zero transform fails before any command is appended, so this request takes one line.
  EXPECT_EQ(lines[i + 1], "{\"failed\":\"InvalidTransform\"}");
  EXPECT_EQ(lines[i + 4], "{\"failed\":\"DisplayListFull\"}");  // after the two commands that fit
  // The frame [10,10,100,32] grown by 3 on each side.
  EXPECT_EQ(lines[i + 5], "{\"rect\":[7,7,106,38]}");
  EXPECT_EQ(lines[i + 6], "{\"width\":2}");
  // The field spans y 30 to 70; the scroll view ends at 50, leaving height 20.
  EXPECT_EQ(lines[i + 7], "{\"rect\":[0,30,100,20]}");
  EXPECT_EQ(lines[i + 8], "{\"rect\":null}");
  // Nine expanded ids exceed the limit of eight, so the state is refused.
  EXPECT_NE(lines[i + 9].find("\"error\""), std::string::npos) << lines[i + 9];
}

}  // namespace
