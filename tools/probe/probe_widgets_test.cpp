/*
 * Runs the `widgets` mode of the probe binary end to end and checks its JSON answers. Each test
 * passes JSON lines to the helper, which feeds them through a temporary file to the binary that
 * TESKAR_PROBE names, then matches answers to requests by position. That pairing holds because
 * each request used here yields one line, errors included, so the line count is asserted before
 * the first index. Exact strings pin whole answers; substring searches pin one field.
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

// Runs `teskar-probe widgets` on `input` and answers its output lines.
std::vector<std::string> runWidgets(const std::string& input, const std::string& options = "") {
  const fs::path in = fs::temp_directory_path() / ("teskar-widgets-probe-" + std::to_string(::getpid()) + ".jsonl");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell reads it.
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  EXPECT_NE(probe, nullptr);
  // EXPECT_NE does not stop the function, so a null `probe` still gets here; the fallback to ""
  // keeps std::string from being built from a null pointer.
  const auto run = ::teskar::probe::testing::runShell("'" + std::string(probe ? probe : "") + "' widgets " +
                                                      options + " < '" + in.string() + "'");
  fs::remove(in);
  // Requests answered with an error still leave the exit status at 0.
  EXPECT_EQ(run.status, 0);
  return ::teskar::probe::testing::splitLines(run.output);
}

TEST(WidgetsProbe, RulesNodesAndThemesFromJsonLines) {
  const std::string input =
      "{\"op\":\"buttonFillColor\",\"node\":{\"kind\":\"button\",\"variant\":1,\"pressed\":true}}\n"
      "{\"op\":\"snapHairlineStrokeRect\",\"snap\":true,\"scale\":2,\"command\":{\"kind\":\"stroke_rect\",\"id\":3,"
      "\"rect\":[10.3,10.3,20,20],\"stroke\":{\"width\":1,\"paint\":{\"color\":[1,0,0,1]}}}}\n"
      "{\"op\":\"widgetParentIndex\",\"tree\":[{},{\"depth\":1,\"parentIndex\":0},{\"parentIndex\":2},"
      "{\"parentIndex\":9}]}\n"
      "{\"op\":\"listItemFillColor\",\"kind\":\"menu_item\",\"hovered\":true,"
      "\"theme\":{\"tokens\":{\"20\":{\"hoverFill\":[1,0,0,1]}}}}\n"
      "{\"op\":\"toggleWidgetTrackRect\",\"node\":{\"frame\":[0,0,100,20]},\"theme\":{\"density\":2}}\n"
      "{\"op\":\"node\",\"node\":{\"kind\":\"nope\"}}\n"
      "{\"op\":\"buttonFillColor\",\"theme\":{\"palette\":[[1,0,0,1],\"red\"]}}\n"
      "{\"op\":\"emit\",\"node\":{\"kind\":63}}\n"
      "{\"op\":\"unknown\"}\n";
  const std::vector<std::string> lines = runWidgets(input);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "{\"color\":[0.09019608,0.09019608,0.09019608,0.8]}");
  EXPECT_NE(lines[1].find("\"rect\":[11,11,19,19]"), std::string::npos) << lines[1];
  // Only node 1 names a usable parent: node 0 gives none, node 2 names itself, and node 3 names 9
  // in a tree of four.
  EXPECT_EQ(lines[2], "{\"parents\":[null,0,null,null]}");
  // The answer is the overriding hoverFill, so token block 20 is the one a hovered menu item
  // reads.
  EXPECT_EQ(lines[3], "{\"color\":[1,0,0,1]}");
  EXPECT_EQ(lines[4], "{\"rect\":[0,0,49.5,20]}");
  EXPECT_EQ(lines[5], "{\"error\":\"member kind names no kind\"}");
  // One bad entry fails the whole request, although the first palette colour is well formed.
  EXPECT_EQ(lines[6], "{\"error\":\"member palette has the wrong type\"}");
  // A numeric kind is accepted where the unknown name "nope" is refused; 63 simply draws nothing.
  EXPECT_EQ(lines[7], "{\"commands\":[]}");
  EXPECT_EQ(lines[8], "{\"error\":\"unknown op\"}");
}

TEST(WidgetsProbe, NodeAndThemeReadBackWhatTheyWrite) {
  const std::vector<std::string> first =
      runWidgets("{\"op\":\"node\",\"node\":{\"kind\":\"slider\",\"value\":0.25,\"fillColor\":[1,0,0,1],"
                 "\"selectionRange\":[1,4],\"sizeClass\":7,\"parentIndex\":3}}\n"
                 "{\"op\":\"theme\",\"theme\":{\"density\":0,\"tokens\":{\"26\":{\"stroke\":2}}}}\n");
  ASSERT_EQ(first.size(), 2u);
  // Feed each answer back in: it reads to the same record.
  const std::string node = first[0].substr(8, first[0].size() - 9);
  // `{"theme":` is 9 characters and the closing brace 1, so size() - 10 leaves the inner object;
  // the node's shorter key gives 8 and 9.
  const std::string theme = first[1].substr(9, first[1].size() - 10);
  const std::vector<std::string> again = runWidgets("{\"op\":\"node\",\"node\":" + node + "}\n" +
                                                    "{\"op\":\"theme\",\"theme\":" + theme + "}\n");
  ASSERT_EQ(again.size(), 2u);
  // Compared as text, so field order and number formatting must be stable as well as the values.
  EXPECT_EQ(again[0], first[0]);
  EXPECT_EQ(again[1], first[1]);
  // Equality alone would also hold if a field were dropped on both passes, so these two check that
  // given values survived the first one.
  EXPECT_NE(first[0].find("\"sizeClass\":7"), std::string::npos);
  EXPECT_NE(first[1].find("\"stroke\":2}"), std::string::npos);
}

TEST(WidgetsProbe, IconsFocusRingAndTextDrawing) {
  const std::string input =
      "{\"op\":\"emitVectorIcon\",\"icon\":\"plus\",\"rect\":[0,0,24,24],\"widgetId\":5,\"firstPart\":1}\n"
      "{\"op\":\"vectorIconForName\",\"name\":\"Check\"}\n"
      "{\"op\":\"emitWidgetFocusRingForRect\",\"node\":{\"widgetId\":3},\"part\":3,"
      "\"rect\":[10,10,100,32],\"radii\":[10,10,10,10]}\n"
      "{\"op\":\"emitWidgetFocusRingForRect\",\"capacity\":4,\"used\":4}\n"
      "{\"op\":\"emitWidgetTextCaret\",\"node\":{\"kind\":\"text_field\",\"widgetId\":2,\"disabled\":true},"
      "\"run\":{\"text\":\"hello\",\"y\":10,\"options\":{}},\"offset\":2,\"part\":6}\n"
      "{\"op\":\"emitWidgetTextSelectionRects\",\"node\":{\"widgetId\":2},\"run\":{\"text\":\"a\\nb\\nc\",\"y\":10,"
      "\"options\":{}},\"start\":0,\"end\":5,\"firstPart\":3,\"partBase\":12,\"rectCapacity\":2}\n"
      "{\"op\":\"emitStaticTextSelection\",\"node\":{\"kind\":\"text\",\"widgetId\":9,\"text\":\"hello\","
      "\"frame\":[10,20,200,30],\"selectionRange\":[1,1]}}\n"
      "{\"op\":\"emitWidgetTextCaret\"}\n";
  const std::vector<std::string> lines = runWidgets(input, "--fake-measure");
  ASSERT_EQ(lines.size(), 8u);
  // The expected ids in this test fit widget id * 16 + part: here 5 * 16 + 2 = 82 and 5 * 16 + 4 =
  // 84.
  EXPECT_NE(lines[0].find("\"id\":82"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"id\":84"), std::string::npos) << lines[0];
  // rfind with position 0 is a starts-with test; the rest of the answer is left open.
  EXPECT_EQ(lines[1].rfind("{\"missing\":true,", 0), 0u) << lines[1];
  // The ring lies 2 outside the given rectangle: 10 - 2 = 8, 100 + 4 = 104, 32 + 4 = 36, and each
  // radius grows from 10 to 12.
  EXPECT_EQ(lines[2],
            "{\"commands\":[{\"kind\":\"stroke_rect\",\"id\":51,\"stroke\":{\"paint\":{\"color\":"
            "[0.6313726,0.6313726,0.6313726,1]},\"width\":2},\"rect\":[8,8,104,36],\"radii\":[12,12,12,12]}]}");
  EXPECT_EQ(lines[3], "{\"failed\":\"DisplayListFull\"}");
  // Offset 2 lands at x = 20, ten units a character under --fake-measure.
  EXPECT_EQ(lines[4],
            "{\"commands\":[{\"kind\":\"fill_rect\",\"id\":38,\"paint\":{\"color\":"
            "[0.4509804,0.4509804,0.4509804,1]},\"rect\":[20,0,1,12.5]}]}");
  EXPECT_NE(lines[5].find("\"id\":35,"), std::string::npos) << lines[5];
  EXPECT_NE(lines[5].find("\"id\":44,"), std::string::npos) << lines[5];
  // Three lines are selected but rectCapacity is 2, so the second rectangle covers both "b" and
  // "c": height 25 is two lines of 12.5.
  EXPECT_NE(lines[5].find("\"rect\":[0,12.5,10,25]"), std::string::npos) << lines[5];
  // The range [1,1] is collapsed, so there is nothing to highlight.
  EXPECT_EQ(lines[6], "{\"commands\":[]}");
  EXPECT_EQ(lines[7], "{\"error\":\"run is missing\"}");
}

}  // namespace
