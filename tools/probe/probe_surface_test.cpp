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

// The output lines of `teskar-probe surface` on `input`.
std::vector<std::string> runSurfaceProbe(const std::string& input) {
  const fs::path in = fs::temp_directory_path() / ("teskar-surface-probe-" + std::to_string(::getpid()) + ".jsonl");
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  EXPECT_NE(probe, nullptr);
  const auto run = runShell("'" + std::string(probe ? probe : "") + "' surface < '" + in.string() + "' 2>/dev/null");
  fs::remove(in);
  EXPECT_EQ(run.status, 0);
  return splitLines(run.output);
}

TEST(SurfaceProbe, DecodesBinaryAndJsonPacketsIntoOneCanonicalModel) {
  // The 97-byte "clear" packet of one solid rectangle under key 42.
  const std::string solid_rect_hex =
      "544b4750040200000100000000000000"                                      // header, generation 1
      "000000000000000001000000"                                              // no images or actions, 1 command
      "2a00000000000000"                                                      // key 42
      "001800000000000000000000c842000048420000803f0000000000"                // fill_rect_solid, shape and paint
      "0100000000000000000000c84200004842"                                    // rect [0,0,100,50]
      "010000803f00000000000000000000803f";                                   // colour [1,0,0,1]
  const auto lines = runSurfaceProbe(
      "{\"op\":\"decode\",\"hex\":\"544b4750040200000000000000000000000000000000000000000000\"}\n"
      "{\"op\":\"decode\",\"hex\":\"544b4750030200000000000000000000000000000000000000000000\"}\n"
      "{\"op\":\"decode\",\"hex\":\"" + solid_rect_hex + "\"}\n"
      R"({"op":"decode","json":"{\"loadAction\":\"clear\",\"generation\":1,\"images\":[],\"imageActions\":[],)"
      R"(\"commands\":[{\"kind\":\"fill_rect_solid\",\"bounds\":[0,0,100,50],\"opacity\":1,\"strokeWidth\":0,)"
      R"(\"cap\":\"butt\",\"shape\":{\"kind\":\"rect\",\"rect\":[0,0,100,50]},)"
      R"(\"paint\":{\"kind\":\"color\",\"color\":[1,0,0,1]}}],\"commandKeys\":[42]}"})" "\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            R"({"model":{"commandKeys":[],"commands":[],"generation":0,"imageActions":[],"images":[],"loadAction":"clear"}})");
  EXPECT_EQ(lines[1], R"({"refused":true})");
  EXPECT_NE(lines[2], R"({"refused":true})");
  EXPECT_EQ(lines[2], lines[3]);
}

TEST(SurfaceProbe, JsonPacketsFollowStrictJson) {
  const std::string deep(1 << 20, '[');
  const auto lines = runSurfaceProbe(R"({"op":"decode","json":"[]"})" "\n"
                                     R"({"op":"decode","json":"null"})" "\n"
                                     R"({"op":"decode","json":"{\"loadAction\":"})" "\n"
                                     R"({"op":"decode","json":"{\"commands\":[],}"})" "\n"
                                     R"({"op":"decode","json":"{\"loadAction\":\"clear\",\"commands\":[]}"})" "\n"
                                     R"({"op":"decode","json":"{\"commandKeys\":[5,5.0,18446744073709551615]}"})" "\n"
                                     R"({"op":"decode","json":")" + deep + "\"}\n");
  const std::vector<std::string> expected = {
      R"({"refused":true})",
      R"({"refused":true})",
      R"({"refused":true})",
      R"({"refused":true})",
      R"({"model":{"commands":[],"loadAction":"clear"}})",
      R"({"model":{"commandKeys":[5,5,18446744073709551615]}})",
      R"({"refused":true})",
  };
  EXPECT_EQ(lines, expected);
}

TEST(SurfaceProbe, UnreadableRequestsAnswerWithAnError) {
  const auto lines = runSurfaceProbe("not json\n"
                                     R"({"op":"encode","hex":""})" "\n"
                                     R"({"op":"decode"})" "\n"
                                     R"({"op":"decode","hex":"abc"})" "\n"
                                     R"({"op":"decode","hex":"zz"})" "\n"
                                     R"({"op":"decode","json":5})" "\n"
                                     "\n"
                                     R"({"op":"decode","hex":""})" "\n");
  ASSERT_EQ(lines.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(lines[i].starts_with("{\"error\":")) << lines[i];
  EXPECT_EQ(lines[6], R"({"refused":true})");
}

}  // namespace
