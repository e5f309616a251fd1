/*
 * Runs the probe program's host mode as a child process and compares the JSON lines it prints with
 * expected text. Each test writes a script of timed input lines and hands it to HostProbeRun,
 * whose constructor runs the program to its end; the test then picks output lines by substring.
 * The TESKAR_PROBE environment variable must name the program. Runs in one process share the
 * environment and one temporary file name, so they have to follow one another and not overlap.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/probe/probe_test_support.hpp"

namespace {

namespace fs = std::filesystem;

// Runs `teskar-probe host <options>` on `input` and keeps its output lines.
class HostProbeRun {
 public:
  // The whole run happens here, so the accessors read finished results and the environment must be
  // prepared before the object is built. The shell splits options as they stand, so a value with
  // quotes, braces or spaces needs its own single quotes. The checks are EXPECT because gtest's
  // fatal assertions cannot be used in a constructor.
  HostProbeRun(const std::string& input, const std::string& options) {
    // The process id keeps test programs that run side by side apart. Runs within one process
    // reuse the name, which works because each one removes its file before the constructor
    // returns.
    const fs::path in = fs::temp_directory_path() / ("teskar-host-probe-" + std::to_string(::getpid()) + ".jsonl");
    // The temporary stream dies at the end of this statement, which flushes and closes the file
    // before the shell opens it.
    std::ofstream(in) << input;
    const char* probe = std::getenv("TESKAR_PROBE");
    EXPECT_NE(probe, nullptr);
    // A missing variable becomes an empty quoted word, so std::string is not built from a null
    // pointer. Single quotes keep paths with spaces whole. Standard error is discarded, so a test
    // can match only what the probe writes to standard output.
    const std::string command =
        "'" + std::string(probe ? probe : "") + "' host " + options + " < '" + in.string() + "' 2>/dev/null";
    const ::teskar::probe::testing::ShellRun run_ = ::teskar::probe::testing::runShell(command);
    EXPECT_TRUE(run_.started);
    const std::string& out = run_.output;
    status_ = run_.status;
    fs::remove(in);
    std::size_t start = 0;
    // Keeps text that a newline ends, without that newline: "a\nb\nc" gives a and b, and the
    // unfinished c is dropped. An empty line stays in the list as an empty string.
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
      lines_.push_back(out.substr(start, end - start));
    }
  }

  int status() const { return status_; }
  // Returns complete lines in output order, so comparing the result with a vector checks number,
  // order and full text at once. The text is matched literally, not as a pattern.
  std::vector<std::string> containing(const std::string& text) const {
    std::vector<std::string> out;
    std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(out),
                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return out;
  }

 private:
  int status_ = -1;
  std::vector<std::string> lines_;
};

// The page at "quor://app" of window 1, and one request from it at 50 ms.
std::string pageInput(const std::string& request_literal) {
  // The literal is pasted in unchanged, so it must already be a JSON string with its outer quotes
  // and escapes: the message is JSON carried inside JSON. The result ends in a newline, which lets
  // callers append further input lines.
  return "{\"at_ms\":0,\"do\":\"load\",\"kind\":1,\"source\":\"quor://app/index.html\"}\n"
         "{\"at_ms\":50,\"do\":\"page_message\",\"message\":" +
         request_literal + "}\n";
}

// Without bridge options the message is printed for the test to see, and the page gets its answer
// only when the script sends bridge_respond.
TEST(HostProbe, APageMessageReachesTheBridgeCallbackWithItsSender) {
  HostProbeRun run(pageInput(R"("{\"id\":\"1\",\"command\":\"x\",\"payload\":null}")") +
                       "{\"at_ms\":60,\"do\":\"bridge_respond\"}\n"
                       "{\"at_ms\":70,\"do\":\"emit_event\",\"name\":\"a\\\"b\"}\n",
                   "");
  ASSERT_EQ(run.status(), 0);
  EXPECT_EQ(run.containing("\"bridge\":\"message\""),
            std::vector<std::string>{R"({"at_ms":50,"bridge":"message","window_id":1,"label":"main",)"
                                     R"("message":"{\"id\":\"1\",\"command\":\"x\",\"payload\":null}",)"
                                     R"("origin":"quor://app"})"});
  // The event name a"b is escaped twice on its way out: once as a string in the script, giving
  // a\"b, and again because the script is a string in the output line, giving a\\\"b.
  EXPECT_EQ(run.containing("window.quor&&"),
            (std::vector<std::string>{
                R"({"observe":"evaluated_script","view":1,"script":"window.quor&&window.quor._complete({});"})",
                R"({"observe":"evaluated_script","view":1,"script":"window.quor&&window.quor._emit(\"a\\\"b\",null);"})",
            }));
}

// With commands given as options, the page is answered without any bridge_respond line. The three
// requests cover a command that succeeds, one that fails and one that no rule permits.
TEST(HostProbe, ThroughTheRuntimeAnApplicationCommandIsAnsweredInThePage) {
  // The text after the equals sign is the command's JSON result, while a leading exclamation mark
  // turns the rest into the name of an error. The single quotes are for the shell, which would
  // otherwise strip the double quotes.
  const std::string options = R"(--bridge-command 'app.echo={"echoed":[1,"two"]}' --bridge-rule app.echo )"
                              R"(--bridge-command 'app.fail=!InvalidCommand' --bridge-rule app.fail)";
  HostProbeRun run(pageInput(R"("{\"id\":\"1\",\"command\":\"app.echo\",\"payload\":{\"a\":1}}")") +
                       "{\"at_ms\":60,\"do\":\"page_message\",\"message\":"
                       R"("{\"id\":\"2\",\"command\":\"app.fail\",\"payload\":null}"})"
                       "\n"
                       "{\"at_ms\":70,\"do\":\"page_message\",\"message\":"
                       R"("{\"id\":\"3\",\"command\":\"app.other\",\"payload\":null}"})"
                       "\n",
                   options);
  ASSERT_EQ(run.status(), 0);
  EXPECT_TRUE(run.containing("\"failed\"").empty());
  // The runtime also sends page events of its own; the answers are these.
  const std::string head = R"({"observe":"evaluated_script","view":1,"script":"window.quor&&window.quor._complete()";
  // Answers come in request order and carry the request's id. InvalidCommand shows up as the
  // message under the code handler_failed, whereas app.other, which has neither a command nor a
  // rule, is refused with permission_denied.
  EXPECT_EQ(run.containing("window.quor._complete("),
            (std::vector<std::string>{
                head + R"({\"id\":\"1\",\"ok\":true,\"result\":{\"echoed\":[1,\"two\"]}});"})",
                head + R"({\"id\":\"2\",\"ok\":false,\"error\":{\"code\":\"handler_failed\",)"
                       R"(\"message\":\"InvalidCommand\"}});"})",
                head + R"({\"id\":\"3\",\"ok\":false,\"error\":{\"code\":\"permission_denied\",)"
                       R"(\"message\":\"Bridge command is not permitted\"}});"})",
            }));
}

// One script covers views, clicks, images, an adopted external view and focus. Nothing in the
// input asks for the view tree; it is printed anyway and shows the state left by the later lines.
TEST(HostProbe, NativeViewCallsClicksAndTheViewTree) {
  HostProbeRun run(
      R"({"at_ms":10,"do":"call","fn":"create_view","args":{"label":"x:y","role":"Save","command":"save"}}
{"at_ms":10,"do":"call","fn":"create_view","args":{"label":"x:y"}}
{"at_ms":10,"do":"call","fn":"create_view","args":{"label":"seg","kind":16,"text":"A| |B"}}
{"at_ms":10,"do":"call","fn":"create_view","args":{"label":"slot","kind":6,"x":100,"y":60,"width":300,"height":100}}
{"at_ms":20,"do":"click","label":"x:y"}
{"at_ms":20,"do":"click","label":"seg","segment":1}
{"at_ms":20,"do":"click","label":"slot"}
{"at_ms":30,"do":"call","fn":"present_gpu_surface_packet","args":{"label":"x:y","json":"{}"}}
{"at_ms":30,"do":"call","fn":"upload_gpu_surface_image","args":{"imageId":7,"width":2,"height":2,"byteLength":15}}
{"at_ms":30,"do":"call","fn":"remove_gpu_surface_image","args":{"imageId":7}}
{"at_ms":40,"do":"external_view","name":"ext","subviews":["left","right"]}
{"at_ms":41,"do":"call","fn":"adopt_view_surface","args":{"label":"slot","surface":"nothing"}}
{"at_ms":41,"do":"call","fn":"adopt_view_surface","args":{"label":"slot","surface":"ext"}}
{"at_ms":50,"do":"call","fn":"focus_view","args":{"label":"x:y"}}
{"at_ms":60,"do":"mouse_down","x":250,"y":750}
)",
      "");
  // The script contains a click that finds no control and several refused calls, and the exit
  // status is still 0.
  ASSERT_EQ(run.status(), 0);
  // The answers follow the call lines in order. The second create_view gets 0 because the label
  // x:y is taken. The image upload gets 0 because 2 by 2 pixels of 4 bytes need 16 bytes and 15
  // are announced. Removing that image still answers 1, although its upload was refused.
  EXPECT_EQ(run.containing("\"call\""), (std::vector<std::string>{
                                            R"({"at_ms":10,"call":"create_view","answer":1})",
                                            R"({"at_ms":10,"call":"create_view","answer":0})",
                                            R"({"at_ms":10,"call":"create_view","answer":1})",
                                            R"({"at_ms":10,"call":"create_view","answer":1})",
                                            R"({"at_ms":30,"call":"present_gpu_surface_packet","answer":-1})",
                                            R"({"at_ms":30,"call":"upload_gpu_surface_image","answer":0})",
                                            R"({"at_ms":30,"call":"remove_gpu_surface_image","answer":1})",
                                            R"({"at_ms":41,"call":"adopt_view_surface","answer":0})",
                                            R"({"at_ms":41,"call":"adopt_view_surface","answer":1})",
                                            R"({"at_ms":50,"call":"focus_view","answer":1})",
                                        }));
  // Three clicks give one event, since x:y is the only view created with a command.
  EXPECT_EQ(run.containing("native_command"),
            std::vector<std::string>{R"({"at_ms":20,"event":"native_command","window_id":1,"command":"save","view_label":"x:y"})"});
  EXPECT_EQ(run.containing("click: no control").size(), 1u);
  // Frames count y from the bottom: the button sits at y 0 from the top and is 24 high, so 836
  // means a content height of 860. The call gave no size, and the view came out 100 by 24. Focus
  // had moved to this button at 50 ms, but the later mouse_down took it away.
  EXPECT_EQ(run.containing(R"("id":"x:y")"),
            std::vector<std::string>{
                R"({"observe":"view","window_number":1,"depth":1,"class":"button","id":"x:y","frame":[0,836,100,24],)"
                R"("z":0,"hidden":false,"role":"AXButton","label":"Save","title":"Save","enabled":true,"first_responder":false})"});
  EXPECT_EQ(run.containing(R"("segments")").size(), 1u);
  // The blank piece of "A| |B" yields no segment, so index 1 of the click is B.
  EXPECT_EQ(run.containing(R"("segments":["A","B"],"selected":1)").size(), 1u);
  // The slot starts at x 100 and right begins 100 further on, so right covers x 200 to 300. From
  // the bottom the slot covers y 700 to 800 (860 - 60 - 100 = 700). The mouse_down at 250, 750
  // therefore lands in right and makes it first responder.
  EXPECT_EQ(run.containing(R"("id":"right","frame":[100,0,100,100],"z":0,"hidden":false,"role":"","label":"","first_responder":true})").size(), 1u);
}

// Follows a canvas from creation through pixels, a hidden window and a lost device. Input times
// matter here, because frame events are paced against them.
TEST(HostProbe, GpuSurfacesPresentPixelsAndPaceFrameEvents) {
  HostProbeRun run(
      R"({"at_ms":0,"do":"screen","fps":120}
{"at_ms":0,"do":"call","fn":"create_view","args":{"label":"canvas","kind":12,"x":10,"y":20,"width":50,"height":20}}
{"at_ms":30,"do":"call","fn":"present_gpu_surface_pixels","args":{"label":"canvas","width":100,"height":40,"scale":2,"color":[48,32,16,255]}}
{"at_ms":30,"do":"call","fn":"present_gpu_surface_pixels","args":{"label":"canvas","width":100,"height":40,"byteLength":15999}}
{"at_ms":31,"do":"gpu_drain"}
{"at_ms":60,"do":"surface","label":"canvas","pixels":[[0,0],[99,39],[100,0]]}
{"at_ms":70,"do":"occlusion","visible":false}
{"at_ms":71,"do":"call","fn":"request_gpu_surface_frame","args":{"label":"canvas"}}
{"at_ms":1200,"do":"call","fn":"present_gpu_surface_packet_binary","args":{"label":"canvas","packetHex":"5z"}}
{"at_ms":1300,"do":"gpu","device":false}
{"at_ms":1301,"do":"call","fn":"create_view","args":{"label":"none","kind":12}}
{"at_ms":1302,"do":"surface","label":"none"}
)",
      "");
  ASSERT_EQ(run.status(), 0);
  // A 100 by 40 image needs 100 * 40 * 4 = 16000 bytes, so the announcement of 15999 is answered
  // with 0. The binary packet at 1200 ms has no line here: its hex text is rejected before a call
  // is reported. The last create_view fails because the device was switched off just before.
  EXPECT_EQ(run.containing(R"("call")"),
            (std::vector<std::string>{
                R"({"at_ms":0,"call":"create_view","answer":1})",
                R"({"at_ms":30,"call":"present_gpu_surface_pixels","answer":1})",
                R"({"at_ms":30,"call":"present_gpu_surface_pixels","answer":0})",
                R"({"at_ms":71,"call":"request_gpu_surface_frame","answer":1})",
                R"({"at_ms":1301,"call":"create_view","answer":0})",
            }));
  // Position and size are in view units, and the scale is reported beside them, not multiplied in.
  EXPECT_EQ(run.containing(R"("event":"gpu_surface_resized")"),
            std::vector<std::string>{R"({"at_ms":0,"event":"gpu_surface_resized","window_id":1,"view_label":"canvas",)"
                                     R"("x":10,"y":20,"width":50,"height":20,"scale":2})"});
  // The third frame's time follows from whole nanoseconds: three steps of 8333333 ns are 24.999999
  // ms, and one second later is 1024.999999 ms, which is printed as 1024.
  const std::vector<std::string> frames = run.containing(R"("event":"gpu_surface_frame")");
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_NE(frames[0].find(R"("frame_index":0,)"), std::string::npos) << frames[0];
  // At 120 frames a second the interval is 1000000000 / 120 = 8333333 ns, rounded down.
  EXPECT_NE(frames[0].find(R"("frame_interval_ns":8333333,)"), std::string::npos) << frames[0];
  EXPECT_NE(frames[1].find(R"("at_ms":31,)"), std::string::npos) << frames[1];
  // The sample packs alpha, red, green and blue from the high byte down: 255, 48, 32 and 16 make
  // 0xFF302010, which is 4281344016.
  EXPECT_NE(frames[1].find(R"("nonblank":1,"sample_color":4281344016,)"), std::string::npos) << frames[1];
  // Hidden after content: a second after the previous event's place on the
  // pacing grid (0, 8.33, 16.67, 25 ms... from the first event).
  EXPECT_NE(frames[2].find(R"("at_ms":1024,)"), std::string::npos) << frames[2];
  EXPECT_NE(frames[2].find(R"("occluded":1})"), std::string::npos) << frames[2];
  const std::vector<std::string> surface = run.containing(R"("surface":"canvas")");
  ASSERT_EQ(surface.size(), 1u);
  // The drawable is the view's 50 by 20 times the scale of 2.
  EXPECT_NE(surface[0].find(R"("drawable":[100,40],"scale":2,)"), std::string::npos) << surface[0];
  // Three pixels were asked for and two come back: the valid columns are 0 to 99, so [100,0] is
  // left out.
  EXPECT_NE(surface[0].find(R"("canvas":[{"x":0,"y":0,"rgba":[48,32,16,255]},{"x":99,"y":39,"rgba":[48,32,16,255]}],)"),
            std::string::npos)
      << surface[0];
  EXPECT_NE(surface[0].find(R"("presented":[{"x":0,"y":0,"rgba":[48,32,16,255]},)"), std::string::npos) << surface[0];
  EXPECT_EQ(run.containing("packetHex is not hexadecimal").size(), 1u);
  EXPECT_EQ(run.containing("surface: no GPU surface").size(), 1u);
}

// The child inherits the variables when the constructor starts it, so they are set before the run.
// They can be cleared right after it, before the checks, which keeps a failed ASSERT from leaving
// them set for later tests.
TEST(HostProbe, TheCompositorFollowsTheEnvironment) {
  ::setenv("TESKAR_GPU_COMPOSITE", "1", 1);
  ::setenv("TESKAR_GPU_DRAW_TRACE", "1", 1);
  HostProbeRun run(
      R"({"at_ms":0,"do":"call","fn":"create_view","args":{"label":"canvas","kind":12,"width":50,"height":20}}
{"at_ms":30,"do":"call","fn":"present_gpu_surface_packet","args":{"label":"canvas","surfaceWidth":50,"height":20,"scale":2,"requiresRender":true,"json":"{\"loadAction\":\"clear\",\"commands\":[{\"kind\":\"fill_rect_solid\",\"bounds\":[0,0,10,10],\"shape\":{\"kind\":\"rect\",\"rect\":[0,0,10,10]},\"paint\":{\"kind\":\"color\",\"color\":[1,0,0,1]}}]}"}}
{"at_ms":40,"do":"surface","label":"canvas","pixels":[[0,0]]}
)",
      "");
  ::unsetenv("TESKAR_GPU_COMPOSITE");
  ::unsetenv("TESKAR_GPU_DRAW_TRACE");
  ASSERT_EQ(run.status(), 0);
  EXPECT_EQ(run.containing(R"("call":"present_gpu_surface_packet","answer":1)").size(), 1u);
  const std::vector<std::string> surface = run.containing(R"("surface":"canvas")");
  ASSERT_EQ(surface.size(), 1u);
  // The packet's colour has components from 0 to 1, so [1,0,0,1] reads back as 255,0,0,255.
  EXPECT_NE(surface[0].find(R"("canvas":[{"x":0,"y":0,"rgba":[255,0,0,255]}])"), std::string::npos) << surface[0];
  // The one command in the packet is counted once as drawn and once as direct, with no cache hit
  // or fill. The times are compared exactly as 0, so a clock that moved during drawing would break
  // this match.
  EXPECT_NE(surface[0].find(R"("composite":{"present_count":1,"content_valid":true,"drawn":1,"hit":0,"fill":0,)"
                            R"("direct":1,"hit_ns":0,"fill_ns":0,"direct_ns":0,"quads":1,"binds":1}})"),
            std::string::npos)
      << surface[0];
  EXPECT_EQ(run.containing("mode=gpu").size(), 1u);
}

// Checks how mouse, wheel, key and composition input is translated for a canvas. Coordinates are
// the canvas's own: its position of 10, 20 in the window is not added to 5, 7.
TEST(HostProbe, CanvasInputHappeningsReachTheSurface) {
  HostProbeRun run(
      R"({"at_ms":0,"do":"call","fn":"create_view","args":{"label":"canvas","kind":12,"x":10,"y":20,"width":200,"height":100}}
{"at_ms":10,"do":"mouse","label":"canvas","event":"down","x":5,"y":7,"modifiers":["control"]}
{"at_ms":10,"do":"wheel","label":"canvas","x":5,"y":7,"dx":1,"dy":-2}
{"at_ms":40,"do":"key","label":"canvas","chars":"!","modifiers":["shift"]}
{"at_ms":41,"do":"ime","label":"canvas","marked":"\u00e9x","selection":[1,0]}
{"at_ms":42,"do":"ime","label":"canvas","unmark":true}
{"at_ms":43,"do":"edit_menu","label":"canvas","action":"cut:"}
{"at_ms":44,"do":"mouse","label":"canvas","event":"sideways"}
{"at_ms":45,"do":"key","label":"nothing","chars":"a"}
)",
      "");
  ASSERT_EQ(run.status(), 0);
  std::vector<std::string> brief;
  for (const std::string& line : run.containing(R"("event":"gpu_surface_input")")) {
    // Cuts out the part from input_kind up to the timestamp, so the comparison does not depend on
    // times. A line without input_kind would make substr throw.
    const std::size_t from = line.find(R"("input_kind")");
    brief.push_back(line.substr(from, line.find(R"(,"timestamp_ns")") - from));
  }
  // Control with a press is reported as button 1. Wheel deltas change sign. One key line gives two
  // events: the key itself, named 1 although ! was typed, and then the text !. The composition
  // cursor is in UTF-8 bytes: one character into "éx" is byte 2, because é takes two bytes.
  EXPECT_EQ(brief, (std::vector<std::string>{
                       R"("input_kind":0,"x":5,"y":7,"modifiers":4,"button":1,"key":"","text":"","delta_x":0,"delta_y":0)",
                       R"("input_kind":4,"x":5,"y":7,"modifiers":0,"button":0,"key":"","text":"","delta_x":-1,"delta_y":2)",
                       R"("input_kind":5,"x":0,"y":100,"modifiers":16,"button":0,"key":"1","text":"","delta_x":0,"delta_y":0)",
                       R"("input_kind":7,"x":0,"y":0,"modifiers":0,"button":0,"key":"","text":"!","delta_x":0,"delta_y":0)",
                       R"("input_kind":8,"x":0,"y":0,"modifiers":0,"button":0,"key":"","text":"éx","delta_x":0,"delta_y":0,"composition_cursor":2)",
                       R"("input_kind":9,"x":0,"y":0,"modifiers":0,"button":0,"key":"","text":"","delta_x":0,"delta_y":0)",
                   }));
  EXPECT_EQ(run.containing(R"("edit_menu":"cut:","enabled":false)").size(), 1u);
  EXPECT_EQ(run.containing("mouse: unknown event").size(), 1u);
  EXPECT_EQ(run.containing("key: no GPU surface").size(), 1u);
}

// Node text offsets come in as UTF-8 bytes but are shown and selected in UTF-16 units, and the
// text here mixes one, two, three and four byte sizes to make the two differ.
TEST(HostProbe, AccessibilityNodesAndScrollDriversGivenAsObjects) {
  HostProbeRun run(
      R"({"at_ms":0,"do":"call","fn":"create_view","args":{"label":"canvas","kind":12,"width":200,"height":100}}
{"at_ms":10,"do":"call","fn":"update_widget_accessibility","args":{"label":"canvas","nodes":[{"widget_id":7,"code":5,"value":"\u00e9\u20ac\ud83d\ude00","selection":[2,5],"state":3,"actions":97,"x":10,"y":20,"width":100,"height":24},{"widget_id":8,"code":16,"label":"Agree","state":1,"actions":6,"index_in_set":2,"set_size":10}]}}
{"at_ms":11,"do":"a11y","label":"canvas"}
{"at_ms":12,"do":"a11y_action","label":"canvas","widget":8,"action":"press"}
{"at_ms":13,"do":"a11y_action","label":"canvas","widget":7,"action":"set_selection","range":[2,2]}
{"at_ms":14,"do":"a11y_action","label":"canvas","index":5,"action":"press"}
{"at_ms":20,"do":"call","fn":"set_gpu_surface_scroll_drivers","args":{"label":"canvas","drivers":[{"id":1,"width":100,"height":80,"content_height":1000,"offset_y":120,"vertical_elastic":true},{"id":2,"x":100,"width":100,"height":80,"content_height":500}]}}
{"at_ms":21,"do":"wheel","label":"canvas","x":20,"y":10,"dy":-10}
{"at_ms":22,"do":"driver_scroll","label":"canvas","id":2,"y":33}
{"at_ms":60,"do":"drivers","label":"canvas"}
)",
      "");
  ASSERT_EQ(run.status(), 0);
  const auto a11y = run.containing(R"("a11y":"canvas")");
  ASSERT_EQ(a11y.size(), 1u);
  EXPECT_NE(a11y[0].find(R"("role":"AXTextField","label":"é€😀",)"), std::string::npos) << a11y[0];
  // é, € and 😀 take 2, 3 and 4 bytes but 1, 1 and 2 UTF-16 units, so there are 4 characters, and
  // bytes 2 to 5 become position 1, length 1. The frame is flipped within the canvas height: 100 -
  // 20 - 24 = 56.
  EXPECT_NE(a11y[0].find(R"("frame":[10,56,100,24],"actions":[],"characters":4,"selected_range":[1,1],"selected_text":"€"})"),
            std::string::npos)
      << a11y[0];
  // index_in_set counts from 0, so 2 is spoken of as 3.
  EXPECT_NE(a11y[0].find(R"("value_description":"3 of 10",)"), std::string::npos) << a11y[0];
  const auto actions = run.containing(R"("event":"widget_accessibility_action")");
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_NE(actions[0].find(R"("target_id":8,"action":2,)"), std::string::npos) << actions[0];
  // The way back: range [2,2] is position 2, length 2 in UTF-16 units, which is the emoji, and
  // that spans bytes 5 to 9.
  EXPECT_NE(actions[1].find(R"("target_id":7,"action":6,"text":"","selection_start":5,"selection_end":9,)"),
            std::string::npos)
      << actions[1];
  EXPECT_EQ(run.containing("a11y_action: no element").size(), 1u);
  const auto offsets = run.containing(R"("event":"gpu_surface_scroll_driver")");
  ASSERT_EQ(offsets.size(), 2u);
  // The wheel at 20, 10 lies over driver 1, and its delta of -10 raises the offset from 120 to
  // 130.
  EXPECT_NE(offsets[0].find(R"("target_id":1,"scroll_offset_y":130,)"), std::string::npos) << offsets[0];
  EXPECT_NE(offsets[1].find(R"("target_id":2,"scroll_offset_y":33,)"), std::string::npos) << offsets[1];
  EXPECT_TRUE(run.containing(R"("input_kind":4)").empty()) << "the wheel scrolled driver 1";
  // Again flipped from the bottom: a height of 80 at the top of a canvas 100 high starts at 20.
  EXPECT_EQ(run.containing(R"({"id":2,"frame":[100,20,100,80],"document":[1,500],"offset_y":33,"vertical_elastic":false})")
                .size(),
            1u);
}

}  // namespace

namespace {

// Builds the icon from the built-in artwork, from a file and from a path that does not exist.
TEST(HostProbe, DockIconIsBuiltFromTheEmbeddedArtworkOrAGivenFile) {
  const std::string pixels = R"("pixels": [[0, 0], [512, 512]])";
  const HostProbeRun embedded(R"({"at_ms": 5, "do": "dock_icon", )" + pixels + "}\n", "");
  const std::vector<std::string> icon = embedded.containing("\"observe\":\"app_icon\"");
  ASSERT_EQ(icon.size(), 1u);
  EXPECT_NE(icon[0].find(R"("width":1024,"height":1024)"), std::string::npos) << icon[0];
  EXPECT_NE(icon[0].find(R"({"x":0,"y":0,"rgba":[0,0,0,0]})"), std::string::npos) << icon[0];
  // Only the start of the centre pixel is matched, so its colour may change with the artwork; the
  // corner above must stay fully transparent.
  EXPECT_NE(icon[0].find(R"("x":512,"y":512,"rgba":[)"), std::string::npos) << icon[0];

  // The bundle's copy of the artwork: <build>/app/Resources, next to
  // <build>/tools/probe/teskar-probe.
  const char* probe = std::getenv("TESKAR_PROBE");
  // The path below is built from this pointer, so the test has to stop here when it is null.
  ASSERT_NE(probe, nullptr);
  const std::string shipped =
      (fs::path(probe).parent_path().parent_path().parent_path() / "app" / "Resources" / "assets" / "icon.png").string();
  // Both runs ask for the same pixels, so equal lines mean the same size and the same sampled
  // colours.
  const HostProbeRun from_file(R"({"at_ms": 5, "do": "dock_icon", "path": ")" + shipped + "\", " + pixels + "}\n", "");
  EXPECT_EQ(from_file.containing("\"observe\":\"app_icon\""), icon);

  const HostProbeRun missing(R"({"at_ms": 5, "do": "dock_icon", "path": "no-such-icon.png"})" "\n", "");
  // A file that cannot be found gives neither an icon nor an error line.
  EXPECT_TRUE(missing.containing("\"observe\":\"app_icon\"").empty());
  EXPECT_TRUE(missing.containing("\"error\"").empty());
}

// The order of the script matters: popup_script comes before the context menu because it settles
// in advance which entry will be chosen, and the tray exists before its menu is filled.
TEST(HostProbe, MenusKeysContextMenusAndTrayAreDrivenAndObserved) {
  HostProbeRun run(
      R"({"at_ms":10,"do":"call","fn":"set_menus","menus":["Tools"],"items":[{"menu":0,"label":"Run","command":"run","key":"r","modifiers":1},{"menu":2,"label":"Nowhere"}]})"
      "\n"
      R"({"at_ms":20,"do":"menu_choose","titles":["Tools","Run"]})"
      "\n"
      R"({"at_ms":21,"do":"menu_choose","titles":["File","Close Window"]})"
      "\n"
      R"({"at_ms":30,"do":"call","fn":"set_shortcuts","shortcuts":[{"id":"zoom","key":"=","modifiers":2}]})"
      "\n"
      R"({"at_ms":40,"do":"key","characters":"+","modifiers":["command","shift"]})"
      "\n"
      R"({"at_ms":45,"do":"popup_script","choose":1})"
      "\n"
      R"({"at_ms":50,"do":"call","fn":"show_context_menu","label":"canvas","x":10,"y":20,"token":42,"items":[{"id":1,"label":"Copy"},{"id":2,"label":"Paste"}]})"
      "\n"
      R"({"at_ms":60,"do":"call","fn":"create_tray","title":"T"})"
      "\n"
      R"({"at_ms":61,"do":"call","fn":"update_tray_menu","items":[{"id":7,"label":"Seven"},{"separator":true}]})"
      "\n"
      R"({"at_ms":62,"do":"tray_click","index":0})"
      "\n",
      "");
  ASSERT_EQ(run.status(), 0);
  EXPECT_EQ(run.containing("\"menu_command\""),
            std::vector<std::string>{R"({"at_ms":20,"event":"menu_command","window_id":1,"command":"run"})"});
  EXPECT_EQ(run.containing("menu_choose:").size(), 1u);  // File is gone
  // The shortcut was registered as = with command, yet typing + with command and shift triggers
  // it. The event repeats the registered key and modifiers, not the typed ones.
  EXPECT_EQ(run.containing("\"event\":\"shortcut\""),
            std::vector<std::string>{R"({"at_ms":40,"event":"shortcut","window_id":1,"id":"zoom","key":"=","modifiers":2})"});
  EXPECT_EQ(run.containing("\"key\":\"+\""), std::vector<std::string>{R"({"at_ms":40,"key":"+","consumed":true})"});
  const std::vector<std::string> action = run.containing("context_menu_action");
  ASSERT_EQ(action.size(), 1u);
  // The scripted choice counts entries from 0, so 1 picks Paste, whose id is 2.
  EXPECT_NE(action[0].find(R"("view_label":"canvas","token":42,"item_id":2)"), std::string::npos);
  EXPECT_EQ(run.containing("\"tray\":\"click\""), std::vector<std::string>{R"({"at_ms":62,"tray":"click","item_id":7})"});
  const std::vector<std::string> menus = run.containing("\"observe\":\"menus\"");
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_NE(menus[0].find(R"({"title":"Tools","items":[{"title":"Run","action":"menuCommandItemClicked:","key":"r","mask":["command"])"),
            std::string::npos);
  // Nowhere names menu 2 while there is just one menu, so the item is dropped and the rest of the
  // call still takes effect.
  EXPECT_EQ(menus[0].find("Nowhere"), std::string::npos);
  EXPECT_EQ(run.containing("\"observe\":\"tray\""),
            std::vector<std::string>{
                R"({"observe":"tray","items":1,"length":"variable","title":"T","image":false,"tool_tip":"","menu":[)"
                R"({"title":"Seven","action":"trayMenuItemClicked:","key":"","mask":[],"target":true,"enabled":true,"state":0,"tag":7},)"
                R"({"separator":true}]})"});
}

}  // namespace
