/*
 * Runs the probe's canvas mode as a separate program and checks what it prints. Each test hands
 * JSON lines to runCanvas, which starts the program named by TESKAR_PROBE and returns its output
 * split into lines. Lines of one run share that process's state, so a stored list or a recorded
 * timing is still there for later lines and their order matters. Nothing carries over between
 * runs.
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

// Runs `teskar-probe canvas` on the lines and answers its output lines.
std::vector<std::string> runCanvas(const std::vector<std::string>& lines) {
  // The process id keeps test processes that run side by side from overwriting each other's input.
  const fs::path in = fs::temp_directory_path() / ("teskar-probe-canvas-" + std::to_string(::getpid()) + ".jsonl");
  {
    // The inner block closes the stream before the shell starts; otherwise the last lines could
    // still sit in its buffer and the probe would read a cut-off file.
    std::ofstream file(in);
    for (const std::string& line : lines) file << line << "\n";
  }
  const char* probe = std::getenv("TESKAR_PROBE");
  // This check does not stop the test, so the next line swaps null for an empty string; building a
  // std::string from a null pointer is undefined.
  EXPECT_NE(probe, nullptr);
  const auto run = teskar::probe::testing::runShell("'" + std::string(probe ? probe : "") + "' canvas < '" +
                                                    in.string() + "' 2>/dev/null");
  fs::remove(in);
  EXPECT_EQ(run.status, 0);
  return teskar::probe::testing::splitLines(run.output);
}

// One command of every kind, written the way the probe writes commands.
const std::vector<std::string> kEveryKind = {
    R"({"kind":"push_clip","id":1,"rect":[0,0,100,50],"radii":[4,4,0,0]})",
    R"({"kind":"pop_clip"})",
    R"({"kind":"push_opacity","opacity":0.5})",
    R"({"kind":"pop_opacity"})",
    R"({"kind":"transform","a":1,"b":0,"c":0,"d":1,"tx":5.25,"ty":-3})",
    R"({"kind":"fill_rect","id":16,"paint":{"color":[1,0,0,1]},"rect":[10,10,100,50]})",
    R"({"kind":"stroke_rect","id":17,"stroke":{"paint":{"start":[0,0],"end":[100,0],"stops":[{"offset":0,"color":[1,0,0,1]},{"offset":1,"color":[0,0,1,1]}]},"width":2},"rect":[1,2,3,4],"radii":[1,1,1,1]})",
    R"({"kind":"fill_rounded_rect","id":18,"paint":{"color":[0.1,0.2,0.3,0.4]},"rect":[0,0,8,8],"radii":[2,2,2,2]})",
    R"({"kind":"draw_line","id":19,"stroke":{"paint":{"color":[0,0,0,1]},"width":1},"from":[0,0],"to":[10,5]})",
    R"({"kind":"fill_path","id":20,"elements":[{"verb":"move_to","points":[[1,1],[0,0],[0,0]]},{"verb":"quad_to","points":[[2,8],[4,1],[0,0]]},{"verb":"close","points":[[0,0],[0,0],[0,0]]}],"paint":{"color":[0,1,0,1]}})",
    R"({"kind":"stroke_path","id":21,"elements":[{"verb":"cubic_to","points":[[1,2],[3,4],[5,6]]}],"stroke":{"paint":{"color":[0,0,1,1]},"width":3},"roundCap":true})",
    R"({"kind":"draw_image","id":22,"image":9,"src":[0,0,64,64],"dst":[0,0,32,32],"opacity":1,"radii":[0,0,0,0],"fit":"contain","sampling":"linear"})",
    R"({"kind":"draw_text","id":23,"font":2,"size":14,"origin":[4,18],"color":[0,0,0,1],"text":"h\u00e9llo","glyphs":[{"font":0,"textOffset":0,"textLength":1,"glyphId":40,"x":0,"y":0,"advance":7}],"layout":{"maxWidth":100,"lineHeight":0,"wrap":"word","align":"center","textOverflow":true}})",
    R"({"kind":"shadow","id":24,"rect":[0,0,10,10],"radii":[2,2,2,2],"offset":[1,1],"blur":2,"spread":-3,"color":[0,0,0,0.25]})",
    R"({"kind":"blur","id":25,"rect":[0,0,10,10],"radius":4})",
};

TEST(ProbeCanvas, EveryKindReadsAndWritesTheSameForm) {
  std::string list;
  for (const std::string& command : kEveryKind) list += (list.empty() ? "" : ",") + command;
  // Both operations go into one run because the read needs the list that the store left behind.
  const auto out = runCanvas({R"({"op":"store","list":2,"commands":[)" + list + "]}", R"({"op":"read","list":2})"});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], R"({"revision":1,"count":15})");
  // The writer writes texts as they are; the input escaped one character.
  std::string expected = list;
  // Swaps the six characters of the escape for the two UTF-8 bytes of that letter, which is also
  // why textBytes is 6: four one-byte letters and one of two. The 2 stops come from stroke_rect;
  // the 4 elements are three from fill_path and one from stroke_path.
  expected.replace(expected.find("\\u00e9"), 6, "\xc3\xa9");
  EXPECT_EQ(out[1], R"({"revision":1,"commands":[)" + expected + R"(],"stops":2,"elements":4,"glyphs":1,"textBytes":6})");
}

TEST(ProbeCanvas, OperationsAnswerOneLineEach) {
  const std::string rect = R"({"kind":"fill_rect","id":7})";
  // The cases run top to bottom in one process, so adding a store to list 0 or an emit record
  // changes later answers: the second store expects revision 2, the statistics expect a single
  // record. A negative size is turned round: x 10 with width -4 spans 6 to 10, giving x 6 and
  // width 4. NaN differs even from itself, so the two blur commands are unequal.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"op":"bounds","command":{"kind":"fill_rect","rect":[10,10,-4,6]}})", R"({"bounds":[6,10,4,6]})"},
      {R"({"op":"bounds","command":{"kind":"fill_path","elements":[{"verb":"close"}]}})", R"({"bounds":null})"},
      {R"({"op":"union","a":[3,3,0,5],"b":[7,7,5,0]})", R"({"union":[0,0,0,0]})"},
      {R"({"op":"union","b":[5,5,-2,-2]})", R"({"union":[3,3,2,2]})"},
      {R"({"op":"displayListBoundsWithoutText","commands":[)" + rect + R"(,{"kind":"draw_text","text":"x"}]})",
       R"({"bounds":null})"},
      {R"({"op":"commandsEqual","a":{"kind":"blur","rect":["nan",0,1,1]},"b":{"kind":"blur","rect":["nan",0,1,1]}})",
       R"({"equal":false})"},
      {R"({"op":"buildDiffIdIndex","commands":[)" + rect + R"(,{"kind":"pop_clip"},{"kind":"fill_rect"}],"find":[7,8]})",
       R"({"positions":[0,null]})"},
      {R"({"op":"buildDiffIdIndex","commands":[)" + rect + R"(,{"kind":"shadow","id":7}]})",
       R"({"failed":"DuplicateObjectId"})"},
      {R"({"op":"store","list":0,"commands":[{"kind":"draw_text","text":"abc"}]})", R"({"revision":1,"count":1})"},
      {R"({"op":"store","list":0,"own":true})", R"({"revision":2,"count":1})"},
      {R"({"op":"resourceHashOptionalRect","rect":null})", R"({"fingerprint":"af63bd4c8601b7df"})"},
      {R"({"op":"resourceHashPath","h":"cbf29ce484222325","elements":[]})", R"({"fingerprint":"aa775d1d32bff136"})"},
      {R"({"op":"linearGradientFingerprint","paint":{"start":[0,0],"end":[100,0],"stops":[{"offset":0,"color":[1,0,0,1]},{"offset":1,"color":[0,0,1,1]}]}})",
       R"({"fingerprint":"fafef8ce7d45f540"})"},
      {R"({"op":"profile","on":true})", R"({"enabled":true})"},
      {R"({"op":"record","phase":"emit","ns":2500})", R"({"ok":true})"},
      {R"({"op":"stats","phase":"emit"})", R"({"p50":2,"p90":2,"max":2,"n":1,"total":1})"},
      {R"({"op":"stats","phase":"paint"})", R"({"error":"member phase names no phase"})"},
      {R"({"op":"bounds","command":{"kind":"squiggle"}})", R"({"error":"member kind is not readable"})"},
      {R"({"op":"store","list":4,"commands":[]})", R"({"error":"member list is not 0 to 3"})"},
      {R"({"op":"nothing"})", R"({"error":"unknown op"})"},
  };
  std::vector<std::string> input;
  for (const auto& c : cases) input.push_back(c.first);
  const auto out = runCanvas(input);
  // Stops on a count mismatch, since the loop pairs answers with cases by position and would read
  // past the end of a short `out`.
  ASSERT_EQ(out.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(out[i], cases[i].second) << cases[i].first;
}

TEST(ProbeCanvas, OverBudgetStoreLeavesTheListAndMovesKeepIt) {
  const std::string text(40000, 't');
  const auto out = runCanvas({
      R"({"op":"store","list":1,"commands":[{"kind":"draw_text","id":1,"text":"kept"}]})",
      R"({"op":"store","list":1,"commands":[{"kind":"draw_text","id":1,"text":")" + text + R"("}]})",
      R"({"op":"remove","list":0})",
      R"({"op":"store","list":1,"commands":[{"kind":"draw_text","id":2,"text":"new"}]})",
      R"({"op":"read","list":0})",
  });
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[1], R"({"failed":"CanvasTextTooLarge"})");
  // Removing list 0 moved list 1 down into its place. Revision 1 shows that the refused store did
  // not count as a change, and the text "kept" that the later store to list 1 left the moved list
  // alone.
  EXPECT_NE(out[4].find(R"("revision":1,)"), std::string::npos) << out[4];
  EXPECT_NE(out[4].find(R"("text":"kept")"), std::string::npos) << out[4];
}

}  // namespace
