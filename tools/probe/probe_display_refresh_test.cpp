/*
 * Runs the probe program as a child process on JSON lines and checks what it prints when a widget
 * tree is installed and the refreshed display list is shown. The binary is found through the
 * TESKAR_PROBE environment variable. The cases share one setup, a stack with a spinner on a canvas
 * view, and differ in which host calls are made to fail or are absent.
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

// Output lines of `teskar-probe runtime <options>` on `input`.
std::vector<std::string> runRuntimeProbe(const std::string& input, const std::string& options = "") {
  // The process id in the name keeps test processes that run side by side from overwriting each
  // other's input.
  const fs::path in = fs::temp_directory_path() / ("teskar-refresh-probe-" + std::to_string(::getpid()) + ".jsonl");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell reads it.
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  EXPECT_NE(probe, nullptr);
  const auto run = runShell("'" + std::string(probe) + "' runtime --clock 5 " + options + " < '" + in.string() +
                            "' 2>/dev/null");
  fs::remove(in);
  EXPECT_EQ(run.status, 0);
  return splitLines(run.output);
}

std::size_t countContaining(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t n = 0;
  // Counts lines, not occurrences: a line that holds `part` twice adds one.
  for (const auto& line : lines) n += line.find(part) != std::string::npos;
  return n;
}

const std::string kSetup =
    "{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":400,\"height\":300}\n"
    "{\"op\":\"installTree\",\"windowId\":1,\"label\":\"canvas\",\"nodes\":["
    "{\"kind\":\"stack\",\"id\":1,\"frame\":[0,0,400,300]},"
    "{\"kind\":\"spinner\",\"id\":4,\"frame\":[200,10,20,20],\"parent\":0}]}\n";
const std::string kShow = "{\"op\":\"displayList\",\"windowId\":1,\"label\":\"canvas\"}\n";

TEST(ProbeDisplayRefresh, InstallRefreshesPublishesAndShowsTheList) {
  const std::vector<std::string> out = runRuntimeProbe(kSetup + kShow + kShow);
  EXPECT_EQ(countContaining(out, "{\"call\":\"requestGpuSurfaceFrame\",\"args\":[1,\"canvas\"]}"), 1u);
  EXPECT_EQ(countContaining(out, "{\"call\":\"updateWidgetAccessibility\",\"args\":[1,\"canvas\",[{\"widget_id\":"),
            1u);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out.back(), out[out.size() - 2]);  // showing changes nothing
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(out.back().rfind("{\"result\":{\"revision\":1,\"commands\":[{\"kind\":\"stroke_path\",\"id\":66,", 0), 0u);
  EXPECT_NE(out.back().find("\"animations\":[{\"key\":66,\"startNs\":0,\"durationMs\":1000,"), std::string::npos);
  // The pivot is the centre of the spinner's frame [200,10,20,20]: 200 + 20/2 = 210 and 10 + 20/2
  // = 20.
  EXPECT_NE(out.back().find("\"rotationFrom\":0,\"rotationTo\":360,\"pivot\":[210,20],\"easing\":\"linear\","
                            "\"repeat\":\"loop\"}]}}"),
            std::string::npos);
  EXPECT_EQ(runRuntimeProbe("{\"op\":\"displayList\",\"windowId\":1,\"label\":\"none\"}\n").back(),
            "{\"failed\":\"ViewNotFound\"}");
}

TEST(ProbeDisplayRefresh, AbsentAndFailingSlots) {
  // A failing publication ends the install before the refresh.
  std::vector<std::string> out = runRuntimeProbe(kSetup + kShow, "--fail updateWidgetAccessibility=UnsupportedService");
  EXPECT_EQ(countContaining(out, "{\"failed\":\"UnsupportedService\"}"), 1u);
  EXPECT_EQ(countContaining(out, "requestGpuSurfaceFrame"), 0u);
  // Revision 0 with both lists empty shows that no list was stored; a completed refresh gives
  // revision 1, as in the runs below.
  EXPECT_EQ(out.back(), "{\"result\":{\"revision\":0,\"commands\":[],\"animations\":[]}}");

  // An unsupported frame request still stores the list.
  out = runRuntimeProbe(kSetup + kShow, "--fail requestGpuSurfaceFrame=UnsupportedService");
  EXPECT_EQ(countContaining(out, "{\"failed\""), 0u);
  EXPECT_EQ(out.back().rfind("{\"result\":{\"revision\":1,", 0), 0u);

  // With both slots absent neither call is printed, yet the install still goes through and stores
  // the list.
  out = runRuntimeProbe(kSetup + kShow, "--absent requestGpuSurfaceFrame --absent updateWidgetAccessibility");
  EXPECT_EQ(countContaining(out, "requestGpuSurfaceFrame"), 0u);
  EXPECT_EQ(countContaining(out, "updateWidgetAccessibility"), 0u);
  EXPECT_EQ(out.back().rfind("{\"result\":{\"revision\":1,", 0), 0u);
}

}  // namespace
