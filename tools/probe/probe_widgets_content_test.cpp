/*
 * Runs the probe program as a separate process and compares its answers with expected JSON lines.
 * Each test writes one request per line to a temporary file, feeds it to the "widgets" mode and
 * checks the answers by position, so the order of requests and expectations must match. The
 * program's path comes from the TESKAR_PROBE environment variable, which has to be set before the
 * tests run.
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
using ::teskar::probe::testing::runShell;
using ::teskar::probe::testing::splitLines;

// Returns the output split into lines. The process id in the file name keeps test processes
// running at the same time from overwriting each other's input.
std::vector<std::string> runContentLines(const std::string& input) {
  const fs::path in = fs::temp_directory_path() / ("teskar-content-probe-" + std::to_string(::getpid()) + ".jsonl");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the shell opens the file.
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  EXPECT_NE(probe, nullptr);
  const auto run = runShell("'" + std::string(probe ? probe : "") + "' widgets < '" + in.string() + "'");
  fs::remove(in);
  // Requests that are answered with an error or a failure still leave the exit status at 0; both
  // tests below contain such lines.
  EXPECT_EQ(run.status, 0);
  return splitLines(run.output);
}

TEST(WidgetsProbeContent, ChartNumbersAndGeometry) {
  const std::vector<std::string> lines = runContentLines(
      "{\"op\":\"chartTickLattice\",\"intervals\":12,\"min\":0,\"max\":1}\n"
      "{\"op\":\"formatChartValue\",\"decimals\":2,\"value\":\"-inf\"}\n"
      "{\"op\":\"chartDomain\",\"series\":[{\"kind\":\"bar\",\"values\":[3,5]}]}\n"
      "{\"op\":\"chartHoverIndex\",\"series\":[{\"kind\":\"line\",\"values\":[1,2,3,4]}],\"fraction\":0.5}\n"
      "{\"op\":\"chartPolylinePoints\",\"values\":[0,\"nan\",1],\"plot\":[0,0,100,10]}\n"
      "{\"op\":\"chartWidgetHoverDetail\",\"node\":{\"kind\":\"chart\",\"chartHoverDetail\":1,"
      "\"frame\":[0,0,200,100]},\"series\":[{\"values\":[1,2]}],\"bounds\":[0,0,200,100],\"pointerX\":190}\n"
      "{\"op\":\"chartPolylinePoints\",\"values\":\"x\",\"plot\":[0,0,1,1]}\n"
      "{\"op\":\"chartDomain\",\"series\":[{\"kind\":\"pie\",\"values\":[1]}]}\n");
  // This is an ASSERT because the checks below index into `lines` and must not run when answers
  // are missing.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0],
            "{\"tickCount\":11,\"first\":0,\"step\":0.1,\"decimals\":1,"
            "\"ticks\":[0,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1]}");
  EXPECT_EQ(lines[1], "{\"text\":\"-inf\"}");
  EXPECT_EQ(lines[2], "{\"min\":0,\"max\":5}");
  EXPECT_EQ(lines[3], "{\"index\":2}");
  EXPECT_EQ(lines[4], "{\"points\":[[0,10],[100,0]]}");
  // The pointer at x 190 of 200 lies by the second of two values, hence index 1.
  EXPECT_NE(lines[5].find("\"present\":true,\"categoryIndex\":1"), std::string::npos) << lines[5];
  EXPECT_EQ(lines[6], "{\"error\":\"values are not an array\"}");
  EXPECT_EQ(lines[7], "{\"error\":\"series kind names no kind\"}");
}

TEST(WidgetsProbeContent, EmitsContentKindsSpansAndCharts) {
  const std::vector<std::string> lines = runContentLines(
      "{\"op\":\"emit\",\"node\":{\"kind\":\"separator\",\"widgetId\":2,\"frame\":[0,0,100,1]}}\n"
      "{\"op\":\"emitTextWidget\",\"node\":{\"kind\":\"text\",\"widgetId\":2,\"frame\":[0,0,100,20]},"
      "\"spans\":[{\"text\":\"wo\",\"weight\":2},{\"text\":\"rd\",\"link\":\"x\"}]}\n"
      "{\"op\":\"emitChartWidget\",\"node\":{\"kind\":\"chart\",\"widgetId\":2,\"frame\":[0,0,100,50]},"
      "\"series\":[{\"kind\":\"band\",\"values\":[1,2,3],\"secondValues\":[0,1,1],\"color\":11}]}\n"
      "{\"op\":\"emit\",\"node\":{\"kind\":\"image\",\"imageId\":4,\"imageFitMode\":2,\"frame\":[0,0,10,10]},"
      "\"capacity\":2}\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "{\"commands\":[{\"kind\":\"fill_rect\",\"id\":33,\"paint\":{\"color\":[0.8980392,0.8980392,0.8980392,1]},"
            "\"rect\":[0,0,100,1]}]}");
  // The two spans differ in weight, and the answer must contain both fonts.
  EXPECT_NE(lines[1].find("\"font\":4"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"font\":1"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"rect\":[20.354877,15.4,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"kind\":\"fill_path\""), std::string::npos) << lines[2];
  // The band is filled at an alpha of 0.25.
  EXPECT_NE(lines[2].find("[0.08627451,0.6392157,0.2901961,0.25]"), std::string::npos) << lines[2];
  // Two commands are too few for this image, and the answer is the failure alone, without the
  // commands that did fit.
  EXPECT_EQ(lines[3], "{\"failed\":\"DisplayListFull\"}");
}

}  // namespace
