// teskar-probe runtime driving the input dispatch of a canvas view with
// gpu_surface_input and context_menu_action lines.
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

// Feeds the input lines to the probe's standard input from a temporary file and gives back its
// standard output split into lines. The file name depends on the process id alone, so calls within
// one process must follow one another; each call removes its file before it returns.
std::vector<std::string> runProbe(const std::string& input, const std::string& options) {
  const fs::path in = fs::temp_directory_path() / ("teskar-gpu-input-" + std::to_string(::getpid()) + ".jsonl");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it.
  std::ofstream(in) << input;
  const char* probe = std::getenv("TESKAR_PROBE");
  EXPECT_NE(probe, nullptr);
  // The options go in unquoted so that the shell splits them: "--clipboard pasted" becomes two
  // arguments. The two paths are quoted and may hold blanks.
  const auto run = teskar::probe::testing::runShell("'" + std::string(probe) + "' runtime --clock 1 " + options +
                                                    " < '" + in.string() + "' 2>/dev/null");
  fs::remove(in);
  EXPECT_EQ(run.status, 0);
  return teskar::probe::testing::splitLines(run.output);
}

// The lines holding `part`.
std::vector<std::string> containing(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> out;
  // Matches keep their output order, which lets a test tell events apart by index.
  for (const auto& line : lines) {
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Button 2 ("save", with a three-item menu) and text field 3 on view "canvas".
const std::string kSetup =
    R"({"op":"gpuView","label":"canvas","width":400,"height":300}
{"op":"installTree","windowId":1,"label":"canvas","nodes":[{"kind":"stack","id":1,"frame":[0,0,400,300]},)"
    R"({"kind":"button","id":2,"frame":[10,10,100,30],"parent":0,"command":"save","contextMenu":)"
    R"([{"label":"One"},{"label":"Two","disabled":true},{"label":"Three"}]},)"
    R"({"kind":"text_field","id":3,"frame":[10,50,200,30],"parent":0,"text":"hi"}]}
)";

// The members are spliced in as raw JSON, so they need their own commas and no outer braces. The
// newline ends the record.
std::string input(const std::string& members) {
  return R"({"kind":"gpu_surface_input","windowId":1,"viewLabel":"canvas",)" + members + "}\n";
}

// The points are chosen from the frames in kSetup: (20,20) lies in the button, which spans x 10 to
// 110 and y 10 to 40, and (20,60) lies in the text field, which spans y 50 to 80.
TEST(ProbeGpuInput, MenusClicksAndPasteThroughTheDispatch) {
  const auto out = runProbe(kSetup + input(R"("inputKind":0,"button":1,"x":20,"y":20)") +
                                R"({"kind":"context_menu_action","windowId":1,"viewLabel":"canvas","token":2,"itemId":3})"
                                "\n" +
                                input(R"("inputKind":0,"x":20,"y":20,"timestampNs":5)") +
                                input(R"("inputKind":1,"x":20,"y":20,"timestampNs":6)") +
                                input(R"("inputKind":0,"x":20,"y":60)") +
                                input(R"("inputKind":6,"key":"v","modifiers":{"primary":true})"),
                            "--clipboard pasted");
  // The menu's token is the widget's id, and its item ids count from 1, so the disabled "Two" has
  // id 2 and enabled 0.
  const auto menus = containing(out, R"("call":"showContextMenu")");
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_NE(menus[0].find(R"("token":2,"items":[{"label":"One","id":1,"enabled":1,"separator":0},)"
                          R"({"label":"Two","id":2,"enabled":0,"separator":0},)"),
            std::string::npos)
      << menus[0];
  // Item id 3 comes back as index 2, because the event counts items from 0.
  EXPECT_EQ(containing(out, R"({"event":"canvas_widget_context_menu","windowId":1,"viewLabel":"canvas",)"
                            R"("widgetId":2,"itemIndex":2})")
                .size(),
            1u);
  // The three are the press and release on the button and the press on the text field. The release
  // stands at index 1, so the earlier press with button 1 made no pointer event.
  const auto pointers = containing(out, R"("event":"canvas_widget_pointer")");
  ASSERT_EQ(pointers.size(), 3u);
  EXPECT_NE(pointers[1].find(R"("kind":"up","clickCount":1,)"), std::string::npos) << pointers[1];
  EXPECT_NE(pointers[1].find(R"("targetId":2,"hoverId":2,"captureId":2,)"
                             R"("route":[{"id":1,"phase":"capture"},{"id":2,"phase":"target"},{"id":1,"phase":"bubble"}])"),
            std::string::npos)
      << pointers[1];
  EXPECT_EQ(containing(out, R"({"event":"command","name":"save")").size(), 1u);
  // The press at (20,60) moved the focus to field 3, so the key goes there. With the primary
  // modifier, "v" carries no text of its own but an edit holding the clipboard's text.
  const auto keys = containing(out, R"("event":"canvas_widget_keyboard")");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_NE(keys[0].find(R"("phase":"key_down","focusId":3,"key":"v","text":"","edit":{"op":0,"text":"pasted"})"),
            std::string::npos)
      << keys[0];
  EXPECT_TRUE(containing(out, R"("failed")").empty());
}

// With showContextMenu absent, the press on the button becomes a request naming widget 2. The
// point (300,200) lies outside both button and field, where just the stack is, and is reported
// with a null hoverId.
TEST(ProbeGpuInput, WithoutPlatformMenusTheApplicationIsAsked) {
  const auto out = runProbe(kSetup + input(R"("inputKind":0,"button":1,"x":20,"y":20)") +
                                input(R"("inputKind":0,"button":1,"x":300,"y":200)"),
                            "--absent showContextMenu");
  EXPECT_EQ(containing(out, R"({"event":"canvas_widget_context_menu_request","windowId":1,"viewLabel":"canvas",)"
                            R"("widgetId":2})")
                .size(),
            1u);
  EXPECT_EQ(containing(out, R"({"event":"canvas_widget_context_press","windowId":1,"viewLabel":"canvas",)"
                            R"("hoverId":null})")
                .size(),
            1u);
}

// Widget 5 spans 10 to 110 both ways, so the drop at (20,30) hits it and the one at (200,30)
// misses. Both still give the general files_dropped event.
TEST(ProbeGpuInput, FilesDroppedOnAnAcceptingWidget) {
  const std::string setup =
      R"({"op":"gpuView","label":"canvas","width":400,"height":300}
{"op":"installTree","windowId":1,"label":"canvas","nodes":[{"kind":"stack","id":1,"frame":[0,0,400,300]},)"
      R"({"kind":"stack","id":5,"frame":[10,10,100,100],"parent":0,"dropFiles":true}]}
)";
  const auto out = runProbe(setup +
                                R"({"kind":"files_dropped","windowId":1,"viewLabel":"canvas","paths":["/d/a.png"],)"
                                R"("x":20,"y":30,"hasPosition":true})"
                                "\n"
                                R"({"kind":"files_dropped","windowId":1,"viewLabel":"canvas","paths":["/d/b.png"],)"
                                R"("x":200,"y":30,"hasPosition":true})"
                                "\n",
                            "");
  const auto drops = containing(out, R"("event":"canvas_widget_file_drop")");
  ASSERT_EQ(drops.size(), 1u);
  // The target is named twice: by its id 5 and by its place in the node list, 1, counted from 0.
  EXPECT_NE(drops[0].find(R"("paths":["/d/a.png"],"x":20,"y":30,"targetId":5,"targetIndex":1,)"
                          R"("route":[{"id":1,"phase":"capture"},{"id":5,"phase":"target"},{"id":1,"phase":"bubble"}])"),
            std::string::npos)
      << drops[0];
  EXPECT_EQ(containing(out, R"("event":"files_dropped")").size(), 2u);
}

}  // namespace
