/*
 * Runs the probe program as a child process and compares the lines it prints with expected text.
 * Every test sends all its requests in one run, so they share one session and their order matters,
 * while nothing carries over from one test to another. The program's path comes from the
 * TESKAR_PROBE environment variable.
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

// The output lines of `teskar-probe surface` on `input`.
std::vector<std::string> runSurfaceProbe(const std::string& input) {
  // The process id in the name keeps test processes that run at the same time from writing to each
  // other's input.
  const fs::path in = fs::temp_directory_path() / ("teskar-surface-probe-" + std::to_string(::getpid()) + ".jsonl");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it.
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  // ASSERT_NE cannot be used in a function that returns a value, so execution goes on; the null
  // check below keeps the string from being built from a null pointer.
  EXPECT_NE(probe, nullptr);
  // The single quotes let the paths contain spaces. Standard error is dropped, so only the answers
  // are compared.
  const auto run = runShell("'" + std::string(probe ? probe : "") + "' surface < '" + in.string() + "' 2>/dev/null");
  fs::remove(in);
  EXPECT_EQ(run.status, 0);
  return splitLines(run.output);
}

// The same rectangle is sent once as binary and once as JSON text, and the two answers must match
// character for character.
TEST(SurfaceProbe, DecodesBinaryAndJsonPacketsIntoOneCanonicalModel) {
  // The 97-byte "clear" packet of one solid rectangle under key 42.
  const std::string solid_rect_hex =
      "544b4750040200000100000000000000"                                      // header, generation 1
      "000000000000000001000000"                                              // no images or actions, 1 command
      "2a00000000000000"                                                      // key 42
      "001800000000000000000000c842000048420000803f0000000000"                // fill_rect_solid, shape and paint
      "0100000000000000000000c84200004842"                                    // rect [0,0,100,50]
      "010000803f00000000000000000000803f";                                   // colour [1,0,0,1]
  // The second request differs from the first only in its fifth byte, 03 in place of 04, and that
  // alone must get the packet refused.
  const auto lines = runSurfaceProbe(
      "{\"op\":\"decode\",\"hex\":\"544b4750040200000000000000000000000000000000000000000000\"}\n"
      "{\"op\":\"decode\",\"hex\":\"544b4750030200000000000000000000000000000000000000000000\"}\n"
      "{\"op\":\"decode\",\"hex\":\"" + solid_rect_hex + "\"}\n"
      R"({"op":"decode","json":"{\"loadAction\":\"clear\",\"generation\":1,\"images\":[],\"imageActions\":[],)"
      R"(\"commands\":[{\"kind\":\"fill_rect_solid\",\"bounds\":[0,0,100,50],\"opacity\":1,\"strokeWidth\":0,)"
      R"(\"cap\":\"butt\",\"shape\":{\"kind\":\"rect\",\"rect\":[0,0,100,50]},)"
      R"(\"paint\":{\"kind\":\"color\",\"color\":[1,0,0,1]}}],\"commandKeys\":[42]}"})" "\n");
  // Stops the test here on a wrong count, because the indexing below would run past the end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            R"({"model":{"commandKeys":[],"commands":[],"generation":0,"imageActions":[],"images":[],"loadAction":"clear"}})");
  EXPECT_EQ(lines[1], R"({"refused":true})");
  // Needed beside the next check: two refusals would also be equal.
  EXPECT_NE(lines[2], R"({"refused":true})");
  EXPECT_EQ(lines[2], lines[3]);
}

TEST(SurfaceProbe, JsonPacketsFollowStrictJson) {
  // 1048576 opening brackets, none closed. That is far below the probe's line limit and sits
  // inside a valid JSON string, so the refusal must come from decoding the packet and not from
  // reading the request.
  const std::string deep(1 << 20, '[');
  const auto lines = runSurfaceProbe(R"({"op":"decode","json":"[]"})" "\n"
                                     R"({"op":"decode","json":"null"})" "\n"
                                     R"({"op":"decode","json":"{\"loadAction\":"})" "\n"
                                     R"({"op":"decode","json":"{\"commands\":[],}"})" "\n"
                                     R"({"op":"decode","json":"{\"loadAction\":\"clear\",\"commands\":[]}"})" "\n"
                                     R"({"op":"decode","json":"{\"commandKeys\":[5,5.0,18446744073709551615]}"})" "\n"
                                     R"({"op":"decode","json":")" + deep + "\"}\n");
  // Fields a packet leaves out stay out of the model. A key written 5.0 comes back as 5, and
  // 18446744073709551615, the largest 64-bit value, keeps all its digits, which a double could not
  // hold.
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
  // Eight lines go in and seven come out, since the blank one gets no answer.
  ASSERT_EQ(lines.size(), 7u);
  // Only the start of each line is compared, so the wording of the messages may change.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(lines[i].starts_with("{\"error\":")) << lines[i];
  // Empty hex is zero valid bytes, so it reaches the decoder and is refused there instead of
  // giving an error line.
  EXPECT_EQ(lines[6], R"({"refused":true})");
}

TEST(SurfaceProbe, DrawsCommandRecordsOnATargetAndReadsPixels) {
  const std::string red_rect =
      R"({"kind":"fill_rect_gradient","bounds":[2,2,2,2],"shape":{"kind":"rect","rect":[2,2,2,2]},)"
      R"("paint":{"kind":"color","color":[1,0,0,1]}})";
  // At scale 2 the rectangle from 2 to 4 covers pixels 4 to 7, so pixel 4 is red and pixel 3 keeps
  // the clear colour. The second target has no scale and uses 1, so the rectangle would start at
  // pixel 2, but the clip ends at 1 and the pixel stays clear. The target of width 0 is refused
  // without losing the one before it, which is why the last draw complains about its clip and not
  // about a missing target.
  const auto lines = runSurfaceProbe(
      R"({"op":"pixel","x":0,"y":0})" "\n"
      R"({"op":"target","width":10,"height":10,"scale":2,"clear":[0,0,255,255]})" "\n"
      R"({"op":"draw","command":)" + red_rect + "}\n"
      R"({"op":"pixel","x":4,"y":4})" "\n"
      R"({"op":"pixel","x":3,"y":4})" "\n"
      R"({"op":"target","width":10,"height":10,"clear":[0,0,0,0]})" "\n"
      R"({"op":"draw","command":)" + red_rect + R"(,"clip":[0,0,1,1]})" "\n"
      R"({"op":"draw","command":{"kind":"fill_rect_solid"}})" "\n"
      R"({"op":"pixel","x":2,"y":2})" "\n"
      R"({"op":"pixel","x":10,"y":0})" "\n"
      R"({"op":"target","width":0,"height":10})" "\n"
      R"({"op":"draw","command":{},"clip":[0,0,1]})" "\n");
  // "drawn" does not say that pixels changed: the command outside the scissor answers true, while
  // the one without a shape and paint answers false.
  const std::vector<std::string> expected = {
      R"({"error":"no target"})",
      R"({"ok":true})",
      R"({"drawn":true})",
      R"({"rgba":"ff0000ff"})",
      R"({"rgba":"0000ffff"})",
      R"({"ok":true})",
      R"({"drawn":true})",  // culled by the scissor
      R"({"drawn":false})",
      R"({"rgba":"00000000"})",
      R"({"error":"x and y name a pixel of the target"})",
      R"({"error":"width and height are whole numbers from 1 to 8192"})",
      R"({"error":"clip is [x, y, w, h]"})",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace

// Stands outside the unnamed namespace but can still call runSurfaceProbe, whose name is visible
// throughout this source file.
TEST(SurfaceProbe, PresentsPacketsToASurfaceAndReadsItsCache) {
  const std::string rect =
      R"({"kind":"fill_rect","bounds":[1,1,2,2],"shape":{"kind":"rect","rect":[1,1,2,2]},)"
      R"("paint":{"kind":"color","color":[1,0,0,1]}})";
  // At scale 2 the rectangle covers pixels 2 to 5, so (3, 3) is red and (0, 0) has the clear
  // colour. The patch names key 7 in its order without sending the command again, so it has to be
  // served from the cache: the counters go from one fill to one hit. The second store_image needs
  // 2 * 1 * 4 = 8 bytes and gets four.
  const auto lines = runSurfaceProbe(
      "{\"op\":\"present\",\"json\":{}}\n"
      R"({"op":"view","width":4,"height":4,"scale":2,"available":true})" "\n"
      R"({"op":"present","json":{"loadAction":"load","commands":[]}})" "\n"
      R"({"op":"present","json":{"loadAction":"clear","generation":3,"commandKeys":[7],"commands":[)" + rect +
      R"(]},"clear":[0,0,255,255]})" "\n"
      R"({"op":"cache"})" "\n"
      R"({"op":"pixel","x":3,"y":3})" "\n"
      R"({"op":"pixel","x":0,"y":0})" "\n"
      R"({"op":"present","json":{"loadAction":"patch","generation":3,"patchEvicts":[],"patchUpserts":[],"patchOrder":[7]}})" "\n"
      R"({"op":"cache"})" "\n"
      R"({"op":"present","hex":"00","requiresRender":false})" "\n"
      R"({"op":"store_image","id":5,"width":1,"height":1,"pixels":"01020304"})" "\n"
      R"({"op":"store_image","id":5,"width":2,"height":1,"pixels":"01020304"})" "\n"
      R"({"op":"view","width":4,"height":4,"available":false})" "\n"
      R"({"op":"present","json":{"loadAction":"clear","commands":[]}})" "\n");
  // The comparison is exact, so it also requires the three Ns counters to stay 0 in the probe. The
  // present on a view that is not available must answer -1, apart from the 0 given for the load on
  // a new surface.
  const std::vector<std::string> expected = {
      R"({"error":"no view"})",
      R"({"ok":true})",
      R"({"result":0})",
      R"({"result":1})",
      R"({"entries":1,"bytes":144,"tick":1,"drawn":1,"hit":0,"fill":1,"direct":0,"hitNs":0,"fillNs":0,"directNs":0,"keys":[7]})",
      R"({"rgba":"ff0000ff"})",
      R"({"rgba":"0000ffff"})",
      R"({"result":1})",
      R"({"entries":1,"bytes":144,"tick":2,"drawn":1,"hit":1,"fill":0,"direct":0,"hitNs":0,"fillNs":0,"directNs":0,"keys":[7]})",
      R"({"result":1})",
      R"({"stored":true})",
      R"({"stored":false})",
      R"({"ok":true})",
      R"({"result":-1})",
  };
  EXPECT_EQ(lines, expected);
}
