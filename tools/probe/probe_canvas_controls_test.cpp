// The focus, dismiss and control lines of `teskar-probe runtime`.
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

// Feeds the input to the real probe program through a file and the shell, and returns only the
// lines the tests compare. The process id in the file name keeps test processes running side by
// side from sharing a file.
std::vector<std::string> runProbe(const std::string& input) {
  const fs::path in = fs::temp_directory_path() / ("teskar-probe-controls-" + std::to_string(::getpid()) + ".jsonl");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell reads it.
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  // A function that returns a value cannot use ASSERT, so the test carries on here and the command
  // below copes with a null path.
  EXPECT_NE(probe, nullptr);
  const auto run = teskar::probe::testing::runShell("'" + std::string(probe == nullptr ? "" : probe) +
                                                    "' runtime --clock 1 < '" + in.string() + "' 2>/dev/null");
  fs::remove(in);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> answers;
  for (const std::string& line : teskar::probe::testing::splitLines(run.output)) {
    // Lines that begin with one of these keys are dropped, and so is output that is not an object.
    // An operation whose answer starts with "ok" would vanish here as well.
    if (line.starts_with("{\"op") || line.starts_with("{\"ok") || line.starts_with("{\"result") ||
        line.starts_with("{\"call") || !line.starts_with("{")) {
      continue;
    }
    answers.push_back(line);
  }
  return answers;
}

const std::string kView = "\"windowId\":1,\"label\":\"canvas\"";

// Puts the view's address in front of the members and ends the line, since the probe reads one
// operation per line.
std::string line(const std::string& members) { return "{" + kView + "," + members + "}\n"; }

TEST(ProbeCanvasControls, FocusDismissAndControlLines) {
  // "parent" is a position in this list, not an id: the split view has id 5 but position 4, so its
  // children say 4.
  const std::string menu_tree =
      "[{\"kind\":\"stack\",\"id\":1,\"frame\":[0,0,400,300]},"
      "{\"kind\":\"select\",\"id\":2,\"frame\":[0,0,100,30],\"parent\":0},"
      "{\"kind\":\"menu\",\"id\":3,\"frame\":[0,30,100,60],\"parent\":1,\"anchored\":true},"
      "{\"kind\":\"menu_item\",\"id\":4,\"frame\":[0,30,100,30],\"parent\":2},"
      "{\"kind\":\"split_view\",\"id\":5,\"frame\":[0,100,400,100],\"value\":0.25,\"parent\":0},"
      "{\"kind\":\"panel\",\"id\":6,\"frame\":[0,100,98,100],\"parent\":4},"
      "{\"kind\":\"split_divider\",\"id\":7,\"frame\":[98,100,8,100],\"parent\":4},"
      "{\"kind\":\"panel\",\"id\":8,\"frame\":[106,100,294,100],\"parent\":4}]";
  // The order matters, as each line starts from the state the last one left. Nine lines go in and
  // seven answers remain after the filter.
  const std::vector<std::string> out = runProbe(
      "{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":400,\"height\":300}\n" +
      line("\"op\":\"installTree\",\"nodes\":" + menu_tree) + line("\"op\":\"focus\",\"move\":\"next\"") +
      line("\"op\":\"focus\",\"move\":\"down\"") + line("\"op\":\"dismiss\",\"by\":\"escape\"") +
      line("\"op\":\"focus\",\"pointer\":0") + line("\"op\":\"control\",\"do\":\"split\",\"widgetId\":5,\"fraction\":0.5") +
      line("\"op\":\"control\",\"do\":\"wiggle\"") + line("\"op\":\"focus\",\"move\":\"around\""));
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0], "{\"used\":true,\"moved\":true,\"focused\":2,\"focusVisible\":2,\"changed\":[]}");
  EXPECT_EQ(out[1], "{\"used\":true,\"moved\":true,\"focused\":4,\"focusVisible\":4,\"changed\":[]}");
  EXPECT_EQ(out[2],
            "{\"dismissal\":{\"widgetId\":3,\"dirty\":[0,30,100,60],\"dismissed\":true},\"focused\":2,"
            "\"focusVisible\":2,\"hovered\":0,\"pressed\":0,\"cursor\":0,\"changed\":[{\"index\":2,\"id\":3,"
            "\"kind\":\"menu\",\"frame\":[0,30,100,60],\"value\":0,\"selected\":false,\"hidden\":true,"
            "\"expanded\":null}],\"events\":[{\"event\":\"canvas_widget_dismiss\",\"windowId\":1,"
            "\"viewLabel\":\"canvas\",\"widgetId\":3}]}");
  EXPECT_EQ(out[3], "{\"focused\":0,\"focusVisible\":0,\"changed\":[]}");
  // The divider is 8 wide, which leaves 392 of 400. Half of that is 196, so the second panel
  // starts at 196 + 8 = 204.
  EXPECT_NE(out[4].find("{\"index\":7,\"id\":8,\"kind\":\"panel\",\"frame\":[204,100,196,100]"), std::string::npos)
      << out[4];
  EXPECT_NE(out[4].find("\"events\":[{\"event\":\"canvas_widget_resize\",\"windowId\":1,\"viewLabel\":\"canvas\","
                        "\"widgetId\":5,\"fraction\":0.5}]"),
            std::string::npos)
      << out[4];
  EXPECT_NE(out[5].find("\"error\""), std::string::npos);
  EXPECT_NE(out[6].find("\"error\""), std::string::npos);
}

}  // namespace
