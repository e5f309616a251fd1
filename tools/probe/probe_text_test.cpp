/*
 * Runs the built probe in text mode as a child process and compares its answers line by line.
 * runText writes the input to a temporary file, feeds it in through the shell and splits the
 * output, so the answer at index i belongs to input line i. The path of the probe comes from the
 * environment variable TESKAR_PROBE.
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

// Runs `teskar-probe text` on `input` and answers its output lines.
std::vector<std::string> runText(const std::string& input, const std::string& options) {
  // The process id keeps test processes that run at the same time off each other's file.
  const fs::path in = fs::temp_directory_path() / ("teskar-text-probe-" + std::to_string(::getpid()) + ".jsonl");
  // The unnamed stream ends with this statement, which flushes and closes the file before the
  // shell reads it.
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  // ASSERT_NE cannot be used in a function that returns a value, so the code goes on and the
  // command below has to cope with null.
  EXPECT_NE(probe, nullptr);
  const auto run = ::teskar::probe::testing::runShell("'" + std::string(probe ? probe : "") + "' text " + options +
                                                      " < '" + in.string() + "'");
  fs::remove(in);
  // Holds for input with bad lines too: an error answer does not change the exit status.
  EXPECT_EQ(run.status, 0);
  return ::teskar::probe::testing::splitLines(run.output);
}

TEST(TextProbe, AnswersEachLineAndGoesOnAfterErrors) {
  const std::string input =
      "{\"op\":\"glyphIndex\",\"face\":\"mono\",\"codePoint\":128512}\n"
      "{\"op\":\"estimateTextAdvanceForBytes\",\"fontId\":2,\"text\":\"W\",\"size\":10}\n"
      "not json\n"
      "{\"op\":\"layoutTextRunPlan\",\"run\":{\"text\":\"abcdef\",\"size\":10,\"y\":10,"
      "\"options\":{\"maxWidth\":35}}}\n"
      "{\"op\":\"layoutTextRunPlan\",\"run\":{\"text\":\"a\\nb\"},\"capacity\":1}\n"
      "{\"op\":\"textBounds\",\"run\":{\"text\":\"abcde\",\"size\":10,\"y\":10,\"options\":{}}}\n"
      "{\"op\":\"layoutTextSpans\",\"spans\":[{\"text\":\"wo\",\"weight\":\"medium\",\"italic\":true}]}\n"
      "{\"op\":\"glyphOutlineInner\",\"face\":\"regular\",\"glyph\":65535}\n"
      "{\"op\":\"layoutTextOffsetForPoint\",\"run\":{\"text\":\"abc\",\"options\":{}},\"x\":\"left\"}\n";
  const std::vector<std::string> lines = runText(input, "--fake-measure");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "{\"glyph\":0}");
  EXPECT_EQ(lines[1], "{\"advance\":6}");
  EXPECT_EQ(lines[2], "{\"error\":\"line is not one JSON object\"}");
  // The width of 30 is 10 for the ellipsis and 20 for the two bytes kept, within the maxWidth of
  // 35.
  EXPECT_NE(lines[3].find("\"keptBytes\":2,\"keptGlyphs\":null,\"x\":0,\"y\":0,\"width\":30,\"height\":12.5,"
                          "\"baseline\":10,\"ellipsisWidth\":10}"),
            std::string::npos)
      << lines[3];
  EXPECT_NE(lines[3].find("\"layoutKey\":\""), std::string::npos);
  // Two lines of text against a capacity of 1.
  EXPECT_EQ(lines[4], "{\"failed\":\"TextLayoutLineListFull\"}");
  EXPECT_EQ(lines[5], "{\"bounds\":{\"x\":-1,\"y\":0,\"width\":54.5,\"height\":13.5}}");
  EXPECT_NE(lines[6].find("\"fontId\":6"), std::string::npos) << lines[6];
  EXPECT_EQ(lines[7], "{\"failed\":\"FontParseFailed\"}");
  EXPECT_EQ(lines[8], "{\"error\":\"member x has the wrong type\"}");
}

TEST(TextProbe, EstimatesServeWithoutTheFakeProvider) {
  const std::vector<std::string> lines =
      runText("{\"op\":\"measureTextWidthForFont\",\"fontId\":1,\"text\":\"\\u4e00\",\"size\":10}\n", "");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "{\"width\":10}");
}

}  // namespace
