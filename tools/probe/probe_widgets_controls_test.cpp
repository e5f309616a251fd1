/*
 * Feeds a batch of JSON requests to the probe program and compares the answer lines with exact
 * expected strings. The helper runs the program once per batch through the shell, with standard
 * input taken from a temporary file, and splits the output into lines. Answer n belongs to request
 * n, so the test indexes the lines by request order.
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

std::vector<std::string> runWidgets(const std::string& input) {
  const fs::path in =
      fs::temp_directory_path() / ("teskar-widgets-controls-probe-" + std::to_string(::getpid()) + ".jsonl");
  // The unnamed stream closes at the end of this statement, so the data is in the file before the
  // shell opens it.
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  // EXPECT does not stop the function, so the null check below keeps std::string from being built
  // from a null pointer.
  EXPECT_NE(probe, nullptr);
  const auto run = ::teskar::probe::testing::runShell("'" + std::string(probe ? probe : "") +
                                                      "' widgets --fake-measure < '" + in.string() + "'");
  fs::remove(in);
  EXPECT_EQ(run.status, 0);
  return ::teskar::probe::testing::splitLines(run.output);
}

TEST(WidgetsProbeControls, EmitsControlsAndAnswersTextInputGeometry) {
  // Starts inside a request object and leaves that object's closing brace to the place of use.
  const std::string field = R"("node":{"kind":"text_field","frame":[0,0,224,32],"text":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
                            R"("selectionRange":[30,30]},"theme":{"textMeasurer":true})";
  const std::string input =
      R"({"op":"emit","node":{"kind":"progress","widgetId":2,"frame":[0,0,100,4],"value":1}})" "\n"
      R"({"op":"emit","node":{"kind":"checkbox","widgetId":2,"frame":[0,0,100,16],"selected":true},"used":2047})" "\n"
      R"({"op":"widgetTextInputInset","node":{"kind":"search_field"}})" "\n"
      R"({"op":"textInputClearButtonRect","node":{"kind":"search_field","frame":[0,0,200,32],"text":"a"}})" "\n"
      R"({"op":"textInputCaretVisibleScrollOffsetForWidget","offset":0,)" + field + "}\n" +
      R"({"op":"widgetTextInputOrigin","layout":"wrapping","node":{"kind":"text_area","frame":[10,20,200,100]}})" "\n"
      R"({"op":"textOffsetForWidgetPoint","x":33,"y":16,"node":{"kind":"text_field","frame":[0,0,224,32],)"
      R"("text":"abc","disabled":true}})" "\n"
      R"({"op":"textRangeBounds","a":0,"b":2,)" + field + "}\n" +
      R"({"op":"widgetTextInputClipRect","layout":"diagonal"})" "\n";
  const std::vector<std::string> lines = runWidgets(input);
  // ASSERT stops the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0],
            R"({"commands":[{"kind":"fill_rounded_rect","id":34,"paint":{"color":[0.09019608,0.09019608,)"
            R"(0.09019608,1]},"rect":[0,0,100,4],"radii":[2,2,2,2]}]})");
  EXPECT_EQ(lines[1], R"({"failed":"DisplayListFull"})");
  EXPECT_EQ(lines[2], R"({"inset":32,"padding":12,"sizeFactor":1})");
  // The 10 wide button ends at 188, 12 short of the frame's right edge, and (32 - 10) / 2 gives y
  // 11.
  EXPECT_EQ(lines[3], R"({"rect":[178,11,10,10]})");
  EXPECT_EQ(lines[4], R"({"offset":101})");
  EXPECT_EQ(lines[5], R"({"origin":[22,42]})");
  EXPECT_EQ(lines[6], R"({"offset":null})");
  EXPECT_EQ(lines[7], R"({"lineCount":1,"rect":[12,7.25,20,17.5],"present":true})");
  EXPECT_EQ(lines[8], R"({"error":"member layout names no layout"})");
}

}  // namespace
