/*
 * Runs the real probe program on small JSON scripts and compares its printed lines with exact
 * expected text. Each test builds its operations as strings, passes them all to one process
 * through a temporary input file, and gets the output back split into lines. Because one process
 * handles the whole script, surface, images and memo carry over from line to line, so the order of
 * operations within a script matters. The TESKAR_PROBE environment variable must name the program.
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

// Runs `teskar-probe raster` on the lines and answers its output lines.
std::vector<std::string> runRaster(const std::vector<std::string>& lines) {
  // The process id keeps test processes that run side by side out of each other's files. Calls
  // within one process reuse the name, which works because each removes the directory at its end.
  const fs::path dir = fs::temp_directory_path() / ("teskar-probe-raster-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "input.jsonl";
  {
    // The inner block closes the stream, and so flushes it, before the shell opens the file for
    // reading.
    std::ofstream file(in);
    for (const auto& line : lines) file << line << "\n";
  }
  // EXPECT, not ASSERT, since ASSERT cannot be used in a function that returns a value. Execution
  // therefore goes on, and the empty string below avoids building a string from a null pointer.
  const char* probe = std::getenv("TESKAR_PROBE");
  EXPECT_NE(probe, nullptr);
  // Single quotes keep spaces in either path intact; a path that itself holds a single quote would
  // break the command.
  const auto run = runShell("'" + std::string(probe ? probe : "") + "' raster < '" + in.string() + "'");
  EXPECT_EQ(run.status, 0);
  fs::remove_all(dir);
  return splitLines(run.output);
}

// Points arrive as ready JSON text. An empty text leaves the member out, which is the form close
// takes.
std::string path(const std::vector<std::pair<std::string, std::string>>& elements) {
  std::string out = "[";
  for (const auto& [verb, points] : elements) {
    // More than the opening bracket means an element is already there and a comma is due.
    if (out.size() > 1) out += ",";
    out += "{\"verb\":\"" + verb + "\"" + (points.empty() ? "" : ",\"points\":" + points) + "}";
  }
  return out + "]";
}

std::string square(int x0, int y0, int x1, int y1) {
  // Wraps the single point in a list of its own, as a verb's points member requires: [[10,20]].
  const auto p = [](int x, int y) { return "[[" + std::to_string(x) + "," + std::to_string(y) + "]]"; };
  return path(
      {{"move_to", p(x0, y0)}, {"line_to", p(x1, y0)}, {"line_to", p(x1, y1)}, {"line_to", p(x0, y1)}, {"close", ""}});
}

TEST(ProbeRaster, FillsPrintEveryPixelThenTheCount) {
  const auto out = runRaster({
      R"({"op":"fill","path":)" + square(10, 10, 20, 20) + R"(,"rule":"winding","clip":[0,0,100,100]})",
      R"({"op":"fill","path":[{"verb":"move_to","points":[[0,10.3]]},{"verb":"line_to","points":[[50,10.3]]},)"
      R"({"verb":"line_to","points":[[50,11]]},{"verb":"line_to","points":[[0,11]]}],"clip":[0,0,50,50]})",
      R"({"op":"fill","path":[{"verb":"quad_to","points":[[5,5],[9,9]]},{"verb":"move_to","points":[[0,0]]},)"
      R"({"verb":"line_to","points":[[9,0]]}],"clip":[0,0,50,50]})",
      R"({"op":"fill","path":)" + square(0, 0, 9000, 1) + R"(,"clip":[0,0,8193,1]})",
  });
  // 100 pixels and their count, 50 pixels and their count, then one line each for the empty fill
  // and the refused one.
  ASSERT_EQ(out.size(), 101u + 51u + 1u + 1u);
  EXPECT_EQ(out[0], R"({"x":10,"y":10,"coverage":1})");
  // The far edges are exclusive: a square from 10 to 20 ends at pixel 19.
  EXPECT_EQ(out[99], R"({"x":19,"y":19,"coverage":1})");
  EXPECT_EQ(out[100], R"({"pixels":100})");
  // The band from 10.3 to 11 covers 0.7 of the row, yet 0.75 is expected: coverage comes in steps,
  // not as the exact area.
  EXPECT_EQ(out[101], R"({"x":0,"y":10,"coverage":0.75})");
  EXPECT_EQ(out[151], R"({"pixels":50})");
  // A curve before any move_to, then one flat line, encloses nothing. That is a count of zero, not
  // a failure.
  EXPECT_EQ(out[152], R"({"pixels":0})");
  // The clip, 8193 wide, is refused before any pixel is printed, so this is the operation's only
  // line.
  EXPECT_EQ(out[153], R"({"failed":"VectorRasterTooWide"})");
}

TEST(ProbeRaster, StrokesArcsAndPixelRules) {
  const auto out = runRaster({
      R"({"op":"stroke","path":[{"verb":"move_to","points":[[10,10]]},{"verb":"line_to","points":[[20,10]]}],)"
      R"("width":2,"roundCap":false,"roundJoin":false,"miterLimit":4,"clip":[0,0,100,100]})",
      R"({"op":"stroke","path":[{"verb":"move_to","points":[[10,10]]},{"verb":"line_to","points":[[20,10]]}],)"
      R"("width":"nan","clip":[0,0,100,100]})",
      R"({"op":"arc","from":[0,0],"to":[10,0],"rx":0,"ry":5})",
      R"({"op":"arc","from":[3,3],"to":[3,3],"rx":2,"ry":2})",
      R"({"op":"blend","dst":"000000ff","color":[1,1,1,1],"coverage":0.5,"opacity":0.99,"plain":false})",
      R"({"op":"color","color":[1.7,-0.2,"nan",1]})",
      R"({"op":"pixelRect","rect":[0.2,0.2,0.5,0.5],"width":10,"height":10})",
      R"({"op":"roundedRect","rect":[0,0,10,10],"radii":[5,5,5,5],"at":[5,5]})",
      R"({"op":"frobnicate"})",
  });
  // In order: the stroke, the NaN stroke, the two arcs, and five operations with one line each.
  ASSERT_EQ(out.size(), 21u + 1u + 3u + 2u + 5u);
  EXPECT_EQ(out[0], R"({"x":10,"y":9,"coverage":1})");
  EXPECT_EQ(out[20], R"({"pixels":20})");
  EXPECT_EQ(out[21], R"({"pixels":0})");
  EXPECT_EQ(out[22], R"({"verb":"move_to","points":[[0,0]]})");
  // With one radius at zero the arc becomes a straight line to its end point.
  EXPECT_EQ(out[23], R"({"verb":"line_to","points":[[10,0]]})");
  EXPECT_EQ(out[24], R"({"elements":2})");
  // An arc that ends where it starts adds nothing, so only the move_to remains.
  EXPECT_EQ(out[26], R"({"elements":1})");
  // 0.5 x 0.99 = 0.495 of white over black; 0.495 x 255 is about 126.2, printed as 7e. Alpha stays
  // full.
  EXPECT_EQ(out[27], R"({"rgba":"7e7e7eff"})");
  // 1.7 is capped at ff and -0.2 at 00, and the NaN channel is expected to come out as ff.
  EXPECT_EQ(out[28], R"({"rgba":"ff00ffff"})");
  // The rectangle spans 0.2 to 0.7 on both axes and grows outward to the whole pixel it touches.
  EXPECT_EQ(out[29], R"({"rect":[0,0,1,1]})");
  EXPECT_EQ(out[30], R"({"inside":true,"coverage":1})");
  EXPECT_EQ(out[31], R"({"error":"unknown op frobnicate"})");
}


std::string redImage(int width, int height, int missing_bytes = 0) {
  std::string hex;
  for (int i = 0; i < width * height; ++i) hex += "ff0000ff";
  // Cuts bytes off the end, two digits each, while the stated width and height stay, so the image
  // is too short for its size.
  hex.resize(hex.size() - 2 * missing_bytes);
  return R"({"op":"image","id":7,"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) +
         R"(,"pixels":")" + hex + R"("})";
}

std::string drawImage(int id, const std::string& fit) {
  return R"({"op":"draw","command":{"kind":"draw_image","id":3,"image":)" + std::to_string(id) +
         R"(,"src":null,"dst":[0,0,100,100],"opacity":1,"radii":[0,0,0,0],"fit":")" + fit +
         R"(","sampling":"nearest"}})";
}

TEST(ProbeRaster, ReferenceSurfaceDrawsCommands) {
  // Spans 10.25 to 15.25, which touches pixels 10 to 15 on each axis. All are painted in full: 6 x
  // 6 = 36, with pixel 15 red and 16 still white.
  const std::string red_rect = R"({"kind":"fill_rect","id":1,"rect":[10.25,10.25,5,5],"paint":{"color":[1,0,0,1]}})";
  const auto out = runRaster({
      R"({"op":"draw","command":)" + red_rect + "}",
      R"({"op":"surface","width":120,"height":120,"clear":"ffffffff"})",
      R"({"op":"draw","command":)" + red_rect + "}",
      R"({"op":"count","rgba":"ff0000ff"})",
      R"({"op":"pixel","x":15,"y":15})",
      R"({"op":"pixel","x":16,"y":15})",
      R"({"op":"clear"})",
      // Rotated by 45 degrees about (50, 20): its bounding box, 16 × 15 pixels.
      R"({"op":"draw","command":{"kind":"fill_rect","rect":[0,0,10,10],"paint":{"color":[1,0,0,1]}},)"
      R"("transform":[0.70710677,0.70710677,-0.70710677,0.70710677,50,20]})",
      R"({"op":"count","rgba":"ff0000ff"})",
      R"({"op":"draw","command":{"kind":"push_clip","id":2,"rect":[0,0,5,5],"radii":[0,0,0,0]}})",
      R"({"op":"draw","command":{"kind":"transform","a":2,"b":0,"c":0,"d":2,"tx":0,"ty":0}})",
      R"({"op":"clear"})",
      redImage(100, 50),
      drawImage(7, "contain"),
      R"({"op":"count","rgba":"ff0000ff"})",
      R"({"op":"pixel","x":50,"y":24})",
      drawImage(8, "cover"),  // not held: nothing drawn
      redImage(100, 50, 1),
      drawImage(7, "cover"),
      R"({"op":"draw","command":{"kind":"fill_rect","rect":[0,0,120,120],"paint":{"color":[0,0,1,1]}},)"
      R"("opacity":0.5,"clip":[110,110,20,20]})",
      R"({"op":"count","rgba":"8080ffff"})",
      R"({"op":"memo"})",
      R"({"op":"pixel","x":120,"y":0})",
  });
  // One answer for each operation, in order. The contained image keeps its 2:1 shape, so it fills
  // rows 25 to 74 of the 100 x 100 box: 5000 pixels, with row 24 white. The short image is
  // accepted when stored and refused when drawn. The half-opaque blue is cut by its clip and the
  // surface edge to 110 to 120 on both axes, hence 100 pixels.
  const std::vector<std::string> expected = {
      R"({"error":"no surface yet"})",
      R"({"ok":true})",
      R"({"ok":true})",
      R"({"count":36})",
      R"({"rgba":"ff0000ff"})",
      R"({"rgba":"ffffffff"})",
      R"({"ok":true})",
      R"({"ok":true})",
      R"({"count":240})",
      R"({"failed":"ReferenceRenderUnsupportedCommand"})",
      R"({"failed":"ReferenceRenderUnsupportedCommand"})",
      R"({"ok":true})",
      R"({"ok":true})",
      R"({"ok":true})",
      R"({"count":5000})",
      R"({"rgba":"ffffffff"})",
      R"({"ok":true})",
      R"({"ok":true})",
      R"({"failed":"ReferenceRenderUnsupportedCommand"})",
      R"({"ok":true})",
      R"({"count":100})",
      R"({"memo":null})",
      R"({"error":"x and y lie outside the surface"})",
  };
  EXPECT_EQ(out, expected);
}

TEST(ProbeRaster, ReferenceSurfaceMemoAndPng) {
  const fs::path png = fs::temp_directory_path() / ("teskar-probe-surface-" + std::to_string(::getpid()) + ".png");
  const std::string blur = R"({"op":"draw","command":{"kind":"blur","id":4,"rect":[4,10,8,4],"radius":2}})";
  const auto out = runRaster({
      R"({"op":"surface","width":40,"height":40,"clear":"ffffffff","memo":{"minArea":1}})",
      R"({"op":"draw","command":{"kind":"fill_rect","id":1,"rect":[2,2,10,10],"paint":{"color":[1,0,0,0.5]}}})",
      R"({"op":"clear"})",
      R"({"op":"draw","command":{"kind":"fill_rect","id":1,"rect":[2,2,10,10],"paint":{"color":[1,0,0,0.5]}}})",
      R"({"op":"pixel","x":5,"y":5})",
      R"({"op":"memo"})",
      blur,
      R"({"op":"clear"})",
      R"({"op":"draw","command":{"kind":"fill_rect","rect":[0,6,1,1],"paint":{"color":[0,0,0,1]}}})",
      blur,  // a changed byte two rows above the blur's bounds: drawn again
      R"({"op":"memo"})",
      R"({"op":"png","out":")" + png.string() + R"("})",
  });
  // The repeated red fill is the one hit, because the clear restored the bytes it was first drawn
  // over. The four misses are the first fill, the first blur, the black pixel and the second blur.
  const std::vector<std::string> expected = {
      R"({"ok":true})",
      R"({"ok":true})",
      R"({"ok":true})",
      R"({"ok":true})",
      R"({"rgba":"ff8080ff"})",
      R"({"commandHits":1,"commandMisses":1,"imageHits":0,"imageMisses":0,"imageStores":0,"imageBytes":0})",
      R"({"ok":true})",
      R"({"ok":true})",
      R"({"ok":true})",
      R"({"ok":true})",
      R"({"commandHits":1,"commandMisses":4,"imageHits":0,"imageMisses":0,"imageStores":0,"imageBytes":0})",
      R"({"bytes":6508})",
  };
  // The PNG size matches uncompressed data: 40 rows of 160 bytes plus a filter byte make 6440, and
  // signature, chunks and zlib framing add 68, giving 6508.
  EXPECT_EQ(out, expected);
  // Skips the first byte of the PNG signature, which is not text.
  EXPECT_EQ(teskar::probe::testing::readWholeFile(png).substr(1, 3), "PNG");
  fs::remove(png);
}

}  // namespace
