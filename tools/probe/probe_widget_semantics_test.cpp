/*
 * Runs the probe executable in its widgets mode as a child process and compares the lines it
 * prints with expected JSON. Each test joins its operations into one input, which runWidgetLines
 * passes through a temporary file, returning the output split into lines. The environment variable
 * TESKAR_PROBE has to hold the path of the executable. Answers are matched by position, and some
 * operations print several lines, so adding or moving an operation shifts the indices after it.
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

// The process id in the file name keeps test processes that run at the same time from sharing an
// input.
std::vector<std::string> runWidgetLines(const std::string& input) {
  const fs::path in = fs::temp_directory_path() / ("teskar-semantics-probe-" + std::to_string(::getpid()) + ".jsonl");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell reads it.
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  // EXPECT does not leave the function, so the command below still has to cope with a null
  // pointer.
  EXPECT_NE(probe, nullptr);
  const auto run =
      ::teskar::probe::testing::runShell("'" + std::string(probe ? probe : "") + "' widgets < '" + in.string() + "'");
  fs::remove(in);
  EXPECT_EQ(run.status, 0);
  return ::teskar::probe::testing::splitLines(run.output);
}

TEST(WidgetsProbe, SizesSemanticsAndTargets) {
  // Parents are given by array position and widgets by id: widget 4 sits at index 3, and the text
  // is inside the first item.
  const std::string list_tree =
      "[{\"kind\":\"list\",\"widgetId\":1,\"frame\":[0,0,100,100]},"
      "{\"kind\":\"list_item\",\"widgetId\":2,\"depth\":1,\"parentIndex\":0,\"text\":\"One\",\"frame\":[0,0,100,20]},"
      "{\"kind\":\"text\",\"widgetId\":3,\"depth\":2,\"parentIndex\":1,\"frame\":[0,0,50,20]},"
      "{\"kind\":\"list_item\",\"widgetId\":4,\"depth\":1,\"parentIndex\":0,\"frame\":[0,20,100,20]}]";
  const std::string input =
      "{\"op\":\"intrinsicWidgetSize\",\"node\":{\"kind\":\"row\",\"gap\":4,\"children\":["
      "{\"kind\":\"stack\",\"minSize\":[10,20]},{\"kind\":\"icon\"}]}}\n"
      "{\"op\":\"collectSemantics\",\"tree\":" + list_tree + "}\n"
      "{\"op\":\"collectSemantics\",\"capacity\":1,\"tree\":" + list_tree + "}\n"
      "{\"op\":\"widgetScrollSemantics\",\"index\":0,\"tree\":[{\"kind\":\"scroll_view\",\"frame\":[0,0,10,10]},"
      "{\"depth\":1,\"parentIndex\":0,\"frame\":[0,0,10,40]}]}\n"
      "{\"op\":\"hoverTargetForHit\",\"hit\":2,\"tree\":" + list_tree + "}\n"
      "{\"op\":\"hoverTargetForHit\",\"hit\":null,\"tree\":" + list_tree + "}\n"
      "{\"op\":\"focusTarget\",\"current\":4,\"direction\":\"next\",\"tree\":" + list_tree + "}\n"
      "{\"op\":\"focusTarget\",\"current\":2,\"direction\":\"up\",\"tree\":" + list_tree + "}\n"
      "{\"op\":\"focusTarget\",\"direction\":\"sideways\",\"tree\":[]}\n"
      "{\"op\":\"widgetScrollSemantics\",\"index\":5,\"tree\":[]}\n";
  const std::vector<std::string> lines = runWidgetLines(input);
  // One size, four records and a count, one record and a failure, then seven single lines: 1 + 5 +
  // 2 + 7. It is an ASSERT because the indexing below relies on it.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "{\"size\":[32,20]}");
  EXPECT_EQ(lines[1].rfind("{\"semantics\":{\"widgetId\":1,", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("\"role\":\"list\""), std::string::npos);
  // The set holds the two list items; the text nested in the first is not counted.
  EXPECT_NE(lines[2].find("\"positionInSet\":[0,2]"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("\"parent\":0"), std::string::npos);
  EXPECT_NE(lines[2].find("\"actions\":{\"focus\":true,\"press\":false"), std::string::npos);
  EXPECT_NE(lines[3].find("\"label\":\"\""), std::string::npos);  // the text has no label of its own
  EXPECT_NE(lines[3].find("\"parent\":1"), std::string::npos);
  EXPECT_NE(lines[4].find("\"positionInSet\":[1,2]"), std::string::npos);
  EXPECT_EQ(lines[5], "{\"count\":4}");
  EXPECT_EQ(lines[6].rfind("{\"semantics\":{\"widgetId\":1,", 0), 0u);
  EXPECT_EQ(lines[7], "{\"failed\":\"WidgetSemanticsListFull\"}");
  // The content of 40 is the child's height, against a viewport of 10.
  EXPECT_EQ(lines[8], "{\"offset\":0,\"viewport\":10,\"content\":40,\"present\":true,\"fraction\":0,\"scrollable\":true}");
  EXPECT_EQ(lines[9].rfind("{\"target\":{\"widgetId\":2,\"depth\":1,\"nodeIndex\":1,", 0), 0u) << lines[9];
  EXPECT_NE(lines[9].find("\"kind\":\"list_item\""), std::string::npos);
  EXPECT_EQ(lines[10], "{\"target\":null}");
  // "next" from the last item wraps round to the first, whereas "up" from the first finds nothing.
  EXPECT_EQ(lines[11].rfind("{\"target\":{\"widgetId\":2,\"nodeIndex\":1,", 0), 0u) << lines[11];
  EXPECT_EQ(lines[12], "{\"target\":null}");
  EXPECT_EQ(lines[13].rfind("{\"error\":", 0), 0u);
  EXPECT_EQ(lines[14].rfind("{\"error\":", 0), 0u);
}

TEST(WidgetsProbeTree, DrawsATreeAndAnswersRepaintBounds) {
  const std::string tree =
      "[{\"kind\":\"scroll_view\",\"widgetId\":1,\"frame\":[0,0,100,50]},"
      "{\"kind\":\"text_field\",\"widgetId\":2,\"depth\":1,\"parentIndex\":0,\"frame\":[0,30,100,40]}]";
  const auto lines = runWidgetLines(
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
  // The number of drawing commands is not fixed here. Each takes one line, so the index of the
  // count line equals the count.
  std::size_t i = 1;
  while (i < lines.size() && lines[i].find("\"count\"") == std::string::npos) ++i;
  ASSERT_LT(i + 9, lines.size());
  EXPECT_EQ(lines[i], "{\"count\":" + std::to_string(i) + "}");
  EXPECT_EQ(lines[i + 1], "{\"failed\":\"InvalidTransform\"}");
  EXPECT_EQ(lines[i + 4], "{\"failed\":\"DisplayListFull\"}");  // after the two commands that fit
  // The focused button's frame grows by 3 on each side: 10 - 3, 100 + 6 and 32 + 6.
  EXPECT_EQ(lines[i + 5], "{\"rect\":[7,7,106,38]}");
  EXPECT_EQ(lines[i + 6], "{\"width\":2}");
  // The rectangle spans y 30 to 70 and the scroll view ends at 50, which leaves a height of 20.
  EXPECT_EQ(lines[i + 7], "{\"rect\":[0,30,100,20]}");
  EXPECT_EQ(lines[i + 8], "{\"rect\":null}");
  EXPECT_NE(lines[i + 9].find("\"error\""), std::string::npos) << lines[i + 9];
}

}  // namespace
