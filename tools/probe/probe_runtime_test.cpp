/*
 * Runs the real probe program as a child process, feeds it JSON lines on standard input, and
 * checks what comes back. A test builds one input text and one option string; the constructor of
 * ProbeRun runs the whole process to its end, so the test body just inspects three finished
 * results: the exit status, the printed lines and the trace log. The program's path comes from the
 * TESKAR_PROBE environment variable. Expectations are mostly substring counts over lines, and
 * exact texts where order or completeness matters. Tests that need files outside the run make
 * their own folder with the process id in its name and remove it at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "teskar/runtime/json.hpp"
#include "tests/support/disk_files.hpp"
#include "tools/probe/probe_test_support.hpp"

namespace {

namespace fs = std::filesystem;

// Counts lines, not occurrences: a line that holds the part twice still adds 1. A test that needs
// the number of repeats inside one long answer has to search that line itself, as the spinner test
// does.
std::size_t countContaining(const std::vector<std::string>& all, const std::string& part) {
  std::size_t n = 0;
  for (const auto& line : all) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// Runs `teskar-probe runtime` on `input` with its log in a fresh folder.
class ProbeRun {
 public:
  // The run is over when the constructor returns, so nothing can be sent to the probe in reply to
  // its output. Passing `options` replaces the default, it does not add to it: a test that gives
  // its own options and still wants fixed timestamps must repeat --clock. The text goes into a
  // shell command as it is, so paths inside it need their own quotes.
  ProbeRun(const std::string& input, const std::string& options = "--clock 1700000000000000000") {
    // The process id separates test processes running at the same time, and the counter separates
    // the runs within one process, so a test may hold two ProbeRun objects at once.
    dir_ = fs::temp_directory_path() / ("teskar-probe-test-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(counter_++));
    fs::create_directories(dir_);
    const fs::path in = dir_ / "input.jsonl";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the shell opens it for reading.
    std::ofstream(in) << input;
    const char* probe = std::getenv("TESKAR_PROBE");
    EXPECT_NE(probe, nullptr);
    // The variable assignment in front of the program applies to this one command, so the log
    // setting does not leak into the test process or into later runs. Standard error is dropped,
    // which leaves the probe's JSON lines as the output; usage and setup messages are visible to a
    // test through the exit status alone.
    const std::string command = "TESKAR_LOG_DIR='" + (dir_ / "logs").string() + "' '" + std::string(probe) +
                                "' runtime " + options + " < '" + in.string() + "' 2>/dev/null";
    const ::teskar::probe::testing::ShellRun run_ = ::teskar::probe::testing::runShell(command);
    EXPECT_TRUE(run_.started);
    const std::string& out = run_.output;
    status_ = run_.status;
    output_ = ::teskar::probe::testing::splitLines(out);
    // Read after the shell has returned, when the probe has finished writing. The file name is the
    // one the probe's log setup joins to TESKAR_LOG_DIR.
    log_ = ::teskar::probe::testing::splitLines(::teskar::probe::testing::readWholeFile(dir_ / "logs" / "teskar.jsonl"));
  }
  // Takes the input and the log away with the folder, which is why the constructor copies the log
  // into memory. References from output() and log() stay valid as long as the object lives.
  ~ProbeRun() { fs::remove_all(dir_); }

  int status() const { return status_; }
  const std::vector<std::string>& output() const { return output_; }
  const std::vector<std::string>& log() const { return log_; }

 private:
  // Shared by all runs of the process; a counter per object would give each run the same folder
  // name.
  static inline int counter_ = 0;
  fs::path dir_;
  // Stays -1 until the shell's result is stored, so a run that got no further does not look like
  // an exit with 0.
  int status_ = -1;
  std::vector<std::string> output_;
  std::vector<std::string> log_;
};

// Three lines go in and exactly one comes out, so one of the two frame requests publishes nothing.
// The vector comparison also rules out any platform call for these lines.
TEST(ProbeRuntime, FocusChangePublishesOneFrame) {
  ProbeRun run(
      "{\"kind\":\"frame_requested\"}\n"
      "{\"kind\":\"window_focused\",\"windowId\":1}\n"
      "{\"kind\":\"frame_requested\"}\n");
  ASSERT_EQ(run.status(), 0);
  EXPECT_EQ(run.output(), std::vector<std::string>{"{\"event\":\"lifecycle\",\"phase\":\"frame\"}"});

  const auto& log = run.log();
  // Two records for three input lines: the focus change accounts for one of them, as the next
  // check shows.
  EXPECT_EQ(countContaining(log, "\"name\":\"platform.event\""), 2u);
  EXPECT_EQ(countContaining(log, "\"fields\":{\"event\":\"window_focused\"}"), 1u);
  ASSERT_EQ(countContaining(log, "\"name\":\"runtime.frame\""), 1u);
  // With --clock the record's timestamp is the option's value to the digit, so the whole record
  // can be compared. This is the run's first published frame, hence frame 1, and the focus change
  // brings no dirty region with it.
  EXPECT_EQ(countContaining(log, "{\"timestamp_ns\":1700000000000000000,\"level\":\"info\",\"kind\":\"event\","
                                 "\"name\":\"runtime.frame\",\"message\":\"frame published\","
                                 "\"fields\":{\"frame\":1,\"dirty_regions\":0}}"),
            1u);
}

// One shortcut line gives two application events and then one platform call. Output prints the
// platform calls still waiting before it prints an event, so the call standing last shows that the
// runtime made it after both events had been delivered.
TEST(ProbeRuntime, CallsAndEventsComeOutInOrder) {
  ProbeRun run(
      "{\"kind\":\"shortcut\",\"id\":\"save\",\"key\":\"s\",\"windowId\":1,\"modifiers\":{\"primary\":true}}\n");
  ASSERT_EQ(run.status(), 0);
  ASSERT_EQ(run.output().size(), 3u);
  EXPECT_EQ(run.output()[0],
            "{\"event\":\"command\",\"name\":\"save\",\"windowId\":1,\"viewLabel\":\"\",\"trayItemId\":0,"
            "\"source\":\"shortcut\"}");
  // rfind with start position 0 can match at the beginning of the line or not at all, so comparing
  // with 0 means "starts with". The rest of the line is left open.
  EXPECT_EQ(run.output()[1].rfind("{\"event\":\"shortcut\",\"id\":\"save\"", 0), 0u);
  EXPECT_EQ(run.output()[2].rfind("{\"call\":\"emitWindowEvent\",\"args\":[1,\"shortcut\",", 0), 0u);
}

// The two kinds of answer come from two stages. The first three lines do not get past reading and
// give an "error" with the reason; the menu command reads well but its dispatch is refused, which
// gives "failed" with the error's name. The last line shows that the loop goes on, and none of
// this changes the exit status.
TEST(ProbeRuntime, BadLinesAndRefusedEventsAreReportedAndTheRunGoesOn) {
  ProbeRun run(
      "not json\n"
      "{\"kind\":\"no_such_kind\"}\n"
      "{\"kind\":\"timer\",\"timerId\":\"x\"}\n"
      "{\"kind\":\"menu_command\",\"command\":\"..\",\"windowId\":1}\n"
      "{\"kind\":\"wake\"}\n");
  ASSERT_EQ(run.status(), 0);
  EXPECT_EQ(run.output(), (std::vector<std::string>{
                              "{\"error\":\"line is not one JSON object\"}",
                              "{\"error\":\"unknown kind no_such_kind\"}",
                              "{\"error\":\"invalid value of timerId\"}",
                              "{\"failed\":\"InvalidCommand\"}",
                              "{\"event\":\"effects_wake\"}",
                          }));
}

// The two options fail at different depths. An absent slot is not called at all, so no call line
// appears and the log names UnsupportedService; a failing slot is called, so its call line appears
// once, and the given error reaches the log. Neither stops the run.
TEST(ProbeRuntime, SlotOptionsShapeThePlatform) {
  const std::string input =
      "{\"kind\":\"shortcut\",\"id\":\"save\",\"key\":\"s\",\"windowId\":1}\n";
  ProbeRun absent(input, "--clock 1 --absent emitWindowEvent");
  EXPECT_EQ(countContaining(absent.output(), "\"call\""), 0u);
  EXPECT_EQ(countContaining(absent.log(), "\"name\":\"shortcut.emit_failed\",\"message\":\"UnsupportedService\""),
            1u);

  ProbeRun failing(input, "--clock 1 --fail emitWindowEvent=CloseFailed");
  EXPECT_EQ(countContaining(failing.output(), "\"call\":\"emitWindowEvent\""), 1u);
  EXPECT_EQ(countContaining(failing.log(), "\"message\":\"CloseFailed\""), 1u);
}

TEST(ProbeRuntime, StartShortcutResizeAndWindowStateFile) {
  // The parent folder is cleared but not created, and the run is given a folder "State" below it.
  // The file can be read back later just if the run itself made the missing folders.
  const fs::path state = fs::temp_directory_path() / ("teskar-probe-state-" + std::to_string(::getpid()));
  fs::remove_all(state);
  // Window 1 is reported twice, with window 2 in between, and the second report moves and shrinks
  // it. Members are left out on purpose in some lines: window 2 has no "y" and no "focused", which
  // must read as 0 and false in the saved file.
  ProbeRun run(
      "{\"kind\":\"app_start\"}\n"
      "{\"kind\":\"shortcut\",\"id\":\"app.save\",\"key\":\"s\",\"windowId\":1,"
      "\"modifiers\":{\"primary\":true,\"command\":true}}\n"
      "{\"kind\":\"surface_resized\",\"surfaceId\":1,\"width\":1360,\"height\":860,\"scale\":2}\n"
      "{\"kind\":\"window_frame_changed\",\"id\":1,\"label\":\"main\",\"title\":\"Orvalis Duvuduz\","
      "\"width\":1360,\"height\":860,\"scale\":2,\"open\":true,\"focused\":true}\n"
      "{\"kind\":\"window_frame_changed\",\"id\":2,\"label\":\"inspector\",\"title\":\"Inspector\","
      "\"x\":1380.5,\"width\":400,\"height\":860,\"scale\":2,\"open\":true}\n"
      "{\"kind\":\"window_frame_changed\",\"id\":1,\"label\":\"main\",\"title\":\"Orvalis Duvuduz\","
      "\"x\":40,\"y\":-8,\"width\":1200,\"height\":800,\"scale\":2,\"open\":true,\"focused\":true}\n",
      "--clock 1700000000000000000 --state-dir '" + (state / "State").string() + "'");
  ASSERT_EQ(run.status(), 0);
  EXPECT_EQ(countContaining(run.log(), "\"name\":\"app.start\",\"message\":\"app started\","
                                       "\"fields\":{\"app\":\"Orvalis Duvuduz\"}"),
            1u);
  // The complete output in order. The three window frame reports add no line here; their effect is
  // the state file. The payload of emitWindowEvent is JSON text carried inside a JSON string, so
  // its quotes are escaped once for JSON and once more for C++.
  const std::vector<std::string> expected = {
      "{\"event\":\"lifecycle\",\"phase\":\"start\"}",
      "{\"call\":\"loadWindowWebView\",\"args\":[1,{\"kind\":0,\"text\":\"\"}]}",
      "{\"event\":\"command\",\"name\":\"app.save\",\"windowId\":1,\"viewLabel\":\"\",\"trayItemId\":0,"
      "\"source\":\"shortcut\"}",
      "{\"event\":\"shortcut\",\"id\":\"app.save\",\"key\":\"s\",\"windowId\":1,\"modifiers\":{\"primary\":true,"
      "\"command\":true,\"control\":false,\"option\":false,\"shift\":false}}",
      "{\"call\":\"emitWindowEvent\",\"args\":[1,\"shortcut\",\"{\\\"id\\\":\\\"app.save\\\",\\\"command\\\":"
      "\\\"app.save\\\",\\\"key\\\":\\\"s\\\",\\\"windowId\\\":1,\\\"modifiers\\\":{\\\"primary\\\":true,"
      "\\\"command\\\":true,\\\"control\\\":false,\\\"option\\\":false,\\\"shift\\\":false}}\"]}",
      "{\"call\":\"emitWindowEvent\",\"args\":[1,\"resize\",\"{\\\"width\\\":1360,\\\"height\\\":860,"
      "\\\"scale\\\":2,\\\"safeAreaInsets\\\":{\\\"top\\\":0,\\\"right\\\":0,\\\"bottom\\\":0,\\\"left\\\":0},"
      "\\\"keyboardInsets\\\":{\\\"top\\\":0,\\\"right\\\":0,\\\"bottom\\\":0,\\\"left\\\":0}}\"]}",
  };
  EXPECT_EQ(run.output(), expected);

  std::ifstream file(state / "State" / "windows.zon");
  std::stringstream text;
  text << file.rdbuf();
  // Window 1 keeps its first place in the list and carries the values of its second report: x 40,
  // y -8, 1200 by 800. A negative and a fractional coordinate (-8 and 1380.5) must come through
  // unchanged.
  EXPECT_EQ(text.str(),
            ".{\n"
            "  .windows = .{\n"
            "    .{ .id = 1, .label = \"main\", .title = \"Orvalis Duvuduz\", .open = true, .focused = true, "
            ".x = 40, .y = -8, .width = 1200, .height = 800, .scale = 2, .maximized = false, .fullscreen = false },\n"
            "    .{ .id = 2, .label = \"inspector\", .title = \"Inspector\", .open = true, .focused = false, "
            ".x = 1380.5, .y = 0, .width = 400, .height = 860, .scale = 2, .maximized = false, .fullscreen = false },\n"
            "  },\n"
            "}\n");
  // No temporary file may stay beside the state file once the run is over.
  EXPECT_FALSE(::teskar::testing::diskHasTemporaryOf(state / "State" / "windows.zon"));
  fs::remove_all(state);
}

// Drives a parent view and its child through creation, move and close. Each later expectation
// depends on the lines before it: "doc" lives inside "side", so moving or closing "side" has to
// act on "doc" as well, though no line after its creation names it.
TEST(ProbeRuntime, RegistryOperationsDriveViewsEndToEnd) {
  ProbeRun run(
      "{\"kind\":\"app_start\"}\n"
      "{\"op\":\"createView\",\"windowId\":1,\"label\":\"side\",\"kind\":\"sidebar\",\"x\":100,\"y\":50,"
      "\"width\":300,\"height\":400}\n"
      "{\"op\":\"createView\",\"windowId\":1,\"label\":\"doc\",\"kind\":\"webview\",\"parent\":\"side\","
      "\"url\":\"https://example.com/x?y\",\"x\":10,\"y\":10,\"width\":200,\"height\":100}\n"
      "{\"op\":\"createView\",\"windowId\":1,\"label\":\"evil\",\"kind\":\"webview\",\"url\":\"about:blank\","
      "\"width\":20,\"height\":20}\n"
      "{\"op\":\"updateView\",\"windowId\":1,\"label\":\"side\",\"x\":200,\"y\":80,\"width\":300,\"height\":400}\n"
      "{\"op\":\"closeView\",\"windowId\":1,\"label\":\"side\"}\n"
      "{\"op\":\"closeView\",\"windowId\":1,\"label\":\"main\"}\n"
      "{\"op\":\"listViews\",\"windowId\":1}\n"
      "{\"op\":\"nope\"}\n",
      "--clock 1 --allowed-origin https://example.com");
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  EXPECT_EQ(countContaining(out, "{\"call\":\"createView\",\"args\":[{\"window_id\":1,\"label\":\"doc\""), 1u);
  // The child's position is relative to its parent, while the platform gets window coordinates:
  // 100 + 10 = 110 and 50 + 10 = 60. The size is passed on unchanged.
  EXPECT_EQ(countContaining(out, "\"frame\":{\"x\":110,\"y\":60,\"width\":200,\"height\":100}"), 1u);
  EXPECT_EQ(countContaining(out, "{\"failed\":\"NavigationDenied\"}"), 1u);
  // Moving the parent to (200, 80) sends the child a new frame at 200 + 10 = 210 and 80 + 10 = 90.
  EXPECT_EQ(countContaining(out, "{\"call\":\"setWebViewFrame\",\"args\":[1,\"doc\",{\"x\":210,\"y\":90,"), 1u);
  // The input closes "side" and not "doc"; the platform call for "doc" comes from closing its
  // parent.
  EXPECT_EQ(countContaining(out, "{\"call\":\"closeWebView\",\"args\":[1,\"doc\"]}"), 1u);
  // The answer to closing "main", which is refused; the view list that follows still holds it.
  EXPECT_EQ(countContaining(out, "{\"failed\":\"InvalidViewOptions\"}"), 1u);
  // Only the main web view is left.
  EXPECT_EQ(countContaining(out, "{\"views\":[{\"id\":1,\"label\":\"main\""), 1u);
  EXPECT_EQ(countContaining(out, "\"label\":\"side\"}]}"), 0u);
  EXPECT_EQ(out.back(), "{\"error\":\"unknown op\"}");
}

// The "parent" of a node is an index into the same array, not an id: the button's parent 1 is the
// scroll view with id 2. A parent has to stand before its children, which the second installTree
// breaks by naming index 3 in a list of one.
TEST(ProbeRuntime, CanvasWidgetTreeOperations) {
  const std::string tree =
      "[{\"kind\":\"stack\",\"id\":1,\"frame\":[0,0,400,300]},"
      "{\"kind\":\"scroll_view\",\"id\":2,\"frame\":[0,0,200,100],\"parent\":0},"
      "{\"kind\":\"button\",\"id\":3,\"frame\":[10,80,100,40],\"parent\":1,\"text\":\"Go\"}]";
  const std::string at = "{\"op\":\"hitTest\",\"windowId\":1,\"label\":\"canvas\",";
  // Four hit tests around the edges. The button covers x 10 to 110 and y 80 to 120, but its scroll
  // view ends at y 100. (50, 90) and (10, 80) hit the button, since the left and top edges belong
  // to it. (50, 110) lies in the part cut off by the scroll view and hits nothing. (110, 90) is
  // just past the right edge, which does not belong to the button, and hits the scroll view.
  ProbeRun run("{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":400,\"height\":300}\n"
               "{\"op\":\"installTree\",\"windowId\":1,\"label\":\"canvas\",\"nodes\":" + tree + "}\n" +
               at + "\"x\":50,\"y\":90}\n" + at + "\"x\":50,\"y\":110}\n" + at + "\"x\":110,\"y\":90}\n" +
               at + "\"x\":10,\"y\":80}\n"
               "{\"op\":\"installTree\",\"windowId\":1,\"label\":\"canvas\",\"nodes\":"
               "[{\"kind\":\"button\",\"id\":1,\"frame\":[0,0,9,9],\"parent\":3}]}\n"
               "{\"op\":\"invalidate\",\"windowId\":1,\"label\":\"canvas\",\"rect\":[5,5,10,10]}\n"
               "{\"op\":\"widgets\",\"windowId\":1,\"label\":\"canvas\"}\n"
               "{\"op\":\"hitTest\",\"windowId\":1,\"label\":\"nothing\",\"x\":1,\"y\":1}\n");
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  EXPECT_EQ(countContaining(out, "{\"hit\":{\"present\":true,\"widgetId\":3,\"depth\":2,\"nodeIndex\":2,"
                                 "\"frame\":[10,80,100,40],\"kind\":\"button\",\"role\":0,\"hitDetail\":0}}"), 2u);
  EXPECT_EQ(countContaining(out, "{\"hit\":{\"present\":false}}"), 1u);
  EXPECT_EQ(countContaining(out, "\"widgetId\":2,"), 1u);
  EXPECT_EQ(countContaining(out, "{\"failed\":\"InvalidViewOptions\"}"), 1u);  // a forward parent
  // The refused install left the first tree in place: button 3 is still listed here, and the
  // revision checked below is still 1.
  EXPECT_EQ(countContaining(out, "{\"id\":3,\"kind\":\"button\",\"frame\":[10,80,100,40],\"value\":0,\"flags\":[],"
                                 "\"text\":\"Go\",\"selection\":null}"), 1u);
  // The install dirtied the whole view, then the invalidated rectangle.
  EXPECT_EQ(countContaining(out, "\"widgetRevision\":1,\"dirty\":["), 1u);
  EXPECT_EQ(countContaining(out, "[0,0,400,300],[5,5,10,10]],\"frameNeeded\":true}"), 1u);
  // An unknown view gives an answer of its own, distinct from a hit test that meets no widget
  // ("present":false).
  EXPECT_EQ(out.back(), "{\"failed\":\"ViewNotFound\"}");
}

// A split view with a running tween and a scroll view, ticked by three
// frames, then a transition and a frame of a label no view has.
std::string frameTickInput() {
  // The shared beginning of a frame line. It ends with a comma, so each use must add at least one
  // more member and the closing brace.
  const std::string frame = "{\"kind\":\"gpu_surface_frame\",\"windowId\":1,\"viewLabel\":\"canvas\",\"width\":400,"
                            "\"height\":300,\"scale\":2,";
  // The panels fit the split's fraction: 400 wide less the 8 of the divider leaves 392, and 0.25
  // of that is 98, with 294 for the other side. The frames are 50 ms apart, so the third comes 100
  // ms after the first, which is the tween's whole duration, and the fraction has reached 0.5 by
  // then.
  return "{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":400,\"height\":300}\n"
         "{\"op\":\"installTree\",\"windowId\":1,\"label\":\"canvas\",\"nodes\":["
         "{\"kind\":\"stack\",\"id\":1,\"frame\":[0,0,400,300]},"
         "{\"kind\":\"split_view\",\"id\":7,\"frame\":[0,0,400,300],\"parent\":0,\"value\":0.25},"
         "{\"kind\":\"panel\",\"id\":71,\"frame\":[0,0,98,300],\"parent\":1},"
         "{\"kind\":\"split_divider\",\"id\":72,\"frame\":[98,0,8,300],\"parent\":1},"
         "{\"kind\":\"panel\",\"id\":73,\"frame\":[106,0,294,300],\"parent\":1},"
         "{\"kind\":\"scroll_view\",\"id\":9,\"frame\":[0,0,100,100],\"parent\":0}]}\n"
         "{\"op\":\"addTween\",\"windowId\":1,\"label\":\"canvas\",\"widgetId\":7,\"target\":0.5,\"durationMs\":100,"
         "\"easing\":\"linear\"}\n" +
         frame + "\"frameIndex\":1,\"timestampNs\":1700000000000001000}\n" + frame +
         "\"frameIndex\":2,\"timestampNs\":1700000000050001000}\n" + frame +
         "\"frameIndex\":3,\"timestampNs\":1700000000100001000,\"frameIntervalNs\":8333333}\n"
         "{\"op\":\"startTransition\",\"windowId\":1,\"label\":\"canvas\",\"durationMs\":0,"
         "\"nodes\":[{\"index\":5,\"fromY\":0,\"fromHeight\":100,\"toY\":20,\"toHeight\":100}]}\n"
         "{\"kind\":\"gpu_surface_frame\",\"windowId\":1,\"viewLabel\":\"other\",\"frameIndex\":4}\n";
}

// The input has four frame lines, three for the installed view and one for the label "other".
// Counts of 3 below therefore mean "each frame of the canvas", and a count of 1 picks out a single
// frame.
TEST(ProbeRuntime, FrameTicksMoveTweensPublishDriversAndReportFigures) {
  ProbeRun run(frameTickInput());
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  EXPECT_EQ(countContaining(out, "{\"tweens\":1}"), 1u);
  EXPECT_EQ(countContaining(out, "{\"nodes\":1}"), 1u);
  // The tween asks for frames (and so do the display-list refreshes its
  // moves cause).
  EXPECT_GE(countContaining(out, "{\"call\":\"requestGpuSurfaceFrame\",\"args\":[1,\"canvas\"]}"), 2u);
  // The tween's target arrives as one event: the value 0.5 is reported once, not again by later
  // frames.
  EXPECT_EQ(countContaining(out, "{\"event\":\"canvas_widget_resize\",\"windowId\":1,\"viewLabel\":\"canvas\","
                                 "\"widgetId\":7,\"fraction\":0.5}"), 1u);
  // The first publication of the scroll drivers tells the platform to take the offset over
  // (apply_offset 1); the two that follow carry 0. The scroll view has no children, so its content
  // is as high as its viewport, 100.
  EXPECT_EQ(countContaining(out, "{\"widget_id\":9,\"x\":0,\"y\":0,\"width\":100,\"height\":100,"
                                 "\"content_width\":100,\"content_height\":100,\"offset_y\":0,\"apply_offset\":1,"), 1u);
  EXPECT_EQ(countContaining(out, "\"offset_y\":0,\"apply_offset\":0,"), 2u);
  // The first present is measured from the view's creation on the
  // monotonic clock, which stands still under --clock.
  EXPECT_EQ(countContaining(out, "\"frameIndex\":1,"), 1u);
  // All three canvas frames repeat the same latency, with a budget of 150,000,000 ns, which is 150
  // ms. The zero is a result of the fixed clock, so this line does not measure speed.
  EXPECT_EQ(countContaining(out, "\"firstFrameLatencyNs\":0,\"firstFrameLatencyBudgetNs\":150000000,"), 3u);
  // Just the third frame line gives an interval, and the value is passed on as it was sent.
  EXPECT_EQ(countContaining(out, "\"frameIntervalNs\":8333333,"), 1u);
  // Six is the number of nodes installed; the semantics count is left open.
  EXPECT_EQ(countContaining(out, "\"widgetNodeCount\":6,\"widgetSemanticsCount\":"), 3u);
  // The input records no presentation between the frames, and each of the three still asks for a
  // full repaint.
  EXPECT_EQ(countContaining(out, "\"canvasFrameRequiresRender\":true,\"canvasFrameFullRepaint\":true,"), 3u);
  // A label no view has reaches the application as the host sent it.
  EXPECT_EQ(countContaining(out, "\"viewLabel\":\"other\",\"frameIndex\":4,\"timestampNs\":0,\"frameIntervalNs\":0,"),
            1u);
  // The frame with the unknown label has budget 0: the figures of a view are not filled in for it.
  EXPECT_EQ(countContaining(out, "\"firstFrameLatencyBudgetNs\":0,"), 1u);
}

// The expected 3 is one call for each canvas frame; the frame for "other" adds none. "untested"
// leaves the platform without a feature test, so the presence of the operation decides, as it does
// when the slot is absent. "unsupported" keeps the operation in place and still has to stop the
// calls.
TEST(ProbeRuntime, ScrollDriversFollowTheFeatureTest) {
  const struct {
    const char* options;
    std::size_t calls;
  } cases[] = {{"--scroll-drivers supported", 3},
               {"--scroll-drivers unsupported", 0},
               {"--scroll-drivers untested", 3},
               {"--absent setGpuSurfaceScrollDrivers", 0}};
  for (const auto& c : cases) {
    ProbeRun run(frameTickInput(), std::string("--clock 1700000000000000000 ") + c.options);
    ASSERT_EQ(run.status(), 0) << c.options;
    EXPECT_EQ(countContaining(run.output(), "{\"call\":\"setGpuSurfaceScrollDrivers\""), c.calls) << c.options;
  }
  // Here the calls are made and refused. All four frame lines, the one with the unknown label
  // included, must still reach the application.
  ProbeRun refused(frameTickInput(), "--clock 1700000000000000000 --fail setGpuSurfaceScrollDrivers=InvalidViewOptions");
  ASSERT_EQ(refused.status(), 0);
  EXPECT_EQ(countContaining(refused.output(), "\"event\":\"gpu_surface_frame\""), 4u);  // the tick goes on
}

// The scroll view shows 100 of a content that ends where the button does, at 80 + 120 = 200, so
// the largest offset is 100. The wheel goes to 50, the key asks for 500 more and is held at 100,
// and the jump to the end finds nothing left to move.
TEST(ProbeRuntime, ScrollAndTextEditOperations) {
  const std::string tree =
      "[{\"kind\":\"stack\",\"id\":1,\"frame\":[0,0,400,300]},"
      "{\"kind\":\"scroll_view\",\"id\":2,\"frame\":[0,0,200,100],\"parent\":0},"
      "{\"kind\":\"button\",\"id\":3,\"frame\":[10,80,100,120],\"parent\":1},"
      "{\"kind\":\"text_field\",\"id\":4,\"frame\":[0,200,224,32],\"parent\":0,\"text\":\"abc\","
      "\"selection\":[3,3],\"readOnly\":true},"
      "{\"kind\":\"search_field\",\"id\":5,\"frame\":[0,240,224,32],\"parent\":0,\"text\":\"ab\","
      "\"placeholder\":\"Find\"}]";
  const std::string view = "\"windowId\":1,\"label\":\"canvas\",";
  // The shared text in `view` ends with a comma, so an operation with nothing else to say, such as
  // flushScroll, gets a filler "x":0 to stay valid JSON.
  ProbeRun run("{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":400,\"height\":300}\n"
               "{\"op\":\"installTree\"," + view + "\"nodes\":" + tree + "}\n"
               "{\"op\":\"scroll\"," + view + "\"id\":2,\"wheel\":50}\n"
               "{\"op\":\"scroll\"," + view + "\"id\":2,\"key\":500}\n"
               "{\"op\":\"scroll\"," + view + "\"id\":2,\"to\":\"end\"}\n"
               "{\"op\":\"flushScroll\"," + view + "\"x\":0}\n"
               "{\"op\":\"textEdit\"," + view + "\"id\":4,\"operation\":\"insert\",\"text\":\"d\"}\n"
               "{\"op\":\"textEdit\"," + view + "\"id\":5,\"operation\":\"move_caret\",\"movement\":\"start\"}\n"
               "{\"op\":\"textEdit\"," + view + "\"id\":5,\"operation\":\"insert\",\"text\":\"x\"}\n"
               "{\"op\":\"textEdit\"," + view + "\"id\":5,\"operation\":\"scramble\"}\n"
               "{\"op\":\"scroll\"," + view + "\"id\":2,\"wheel\":1,\"key\":1}\n");
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  // The answer to the wheel step. "pending" lists the scroll view because its event has not been
  // sent yet; the event comes out with the flush.
  EXPECT_EQ(countContaining(out, "{\"changed\":true,\"dirty\":[0,0,200,100],\"error\":null,\"velocity\":3000,"
                                 "\"pending\":[2],\"nodes\":[{\"index\":1,\"id\":2,\"kind\":\"scroll_view\","
                                 "\"frame\":[0,0,200,100],\"value\":50,"), 1u);
  // The answer to the key step: at offset 100 the button stands at 80 - 100 = -20. After the wheel
  // step alone it would be at 30, so this line cannot match the earlier answer.
  EXPECT_EQ(countContaining(out, "{\"index\":2,\"id\":3,\"kind\":\"button\",\"frame\":[10,-20,100,120],"), 1u);
  // The content ends at 200: the key scroll stops at 100, the jump to the end changes nothing.
  EXPECT_EQ(countContaining(out, "{\"changed\":false,\"dirty\":[0,0,0,0],\"error\":null,\"velocity\":0,"
                                 "\"pending\":[2],\"nodes\":[]}"), 1u);
  // Three changes, one event, after which the flush answers.
  EXPECT_EQ(countContaining(out, "{\"event\":\"canvas_widget_scroll\",\"windowId\":1,\"viewLabel\":\"canvas\","
                                 "\"widgetId\":2,\"offset\":100,\"velocity\":0,\"viewportHeight\":100,"
                                 "\"contentExtent\":200}"), 1u);
  // The read-only field refuses the insert; the search field takes one.
  EXPECT_EQ(countContaining(out, "{\"dirty\":null,\"storeLength\":9,\"nodes\":[]}"), 1u);
  // The caret was moved to the start first, so the letter goes before "ab" and the caret ends up
  // at 1. The store holds the text of the whole tree: "abc", "ab" and "Find" make 3 + 2 + 4 = 9
  // bytes, and the insert makes 10.
  EXPECT_EQ(countContaining(out, "{\"dirty\":[0,240,224,32],\"storeLength\":10,\"nodes\":[{\"index\":4,\"id\":5,"
                                 "\"kind\":\"search_field\",\"frame\":[0,240,224,32],\"value\":0,\"text\":\"xab\","
                                 "\"selection\":[1,1],\"composition\":null}]}"), 1u);
  EXPECT_EQ(countContaining(out, "{\"error\":\"unknown operation\"}"), 1u);
  // The three ways to scroll exclude each other. A line with two of them is refused with a reason
  // instead of one being picked.
  EXPECT_EQ(out.back(), "{\"error\":\"give one of wheel, key and to\"}");
}

// A scroll or an edit that changes something refreshes the display list as
// input does: its revision rises and a frame is asked for; one that changes
// nothing leaves both.
TEST(ProbeRuntime, ScrollAndTextEditRefreshTheDisplayList) {
  const std::string view = "\"windowId\":1,\"label\":\"canvas\",";
  const std::string revision = "{\"op\":\"displayList\"," + view + "\"x\":0}\n";
  // The displayList line is put after the install and after each step, to sample the revision. The
  // second scroll names id 7, which is not in the tree; it is the step that must change nothing.
  ProbeRun run("{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":400,\"height\":300}\n"
               "{\"op\":\"installTree\"," + view + "\"nodes\":[{\"kind\":\"stack\",\"id\":1,\"frame\":[0,0,400,300]},"
               "{\"kind\":\"scroll_view\",\"id\":2,\"frame\":[0,0,200,100],\"parent\":0},"
               "{\"kind\":\"button\",\"id\":3,\"frame\":[10,80,100,120],\"parent\":1},"
               "{\"kind\":\"text_field\",\"id\":4,\"frame\":[0,200,224,32],\"parent\":0,\"text\":\"ab\"}]}\n" +
               revision + "{\"op\":\"scroll\"," + view + "\"id\":2,\"wheel\":50}\n" + revision +
               "{\"op\":\"scroll\"," + view + "\"id\":7,\"wheel\":50}\n" + revision +
               "{\"op\":\"textEdit\"," + view + "\"id\":4,\"operation\":\"insert\",\"text\":\"c\"}\n" + revision);
  ASSERT_EQ(run.status(), 0);
  std::vector<std::string> revisions;
  std::vector<std::size_t> frame_requests;  // before each answer of the four displayList lines
  std::size_t requests = 0;
  // Walks the output once, in order, and notes for each display list answer how many frame
  // requests came before it. Counting over the whole output could not tell which step asked for
  // the frame.
  for (const std::string& line : run.output()) {
    if (line.starts_with("{\"call\":\"requestGpuSurfaceFrame\"")) ++requests;
    if (!line.starts_with("{\"result\":{\"revision\":")) continue;
    // Cuts at the first comma, which leaves the prefix and the revision number and drops the list
    // itself.
    revisions.push_back(line.substr(0, line.find(',')));
    frame_requests.push_back(requests);
  }
  // Install, scroll, scroll of an unknown widget, edit: the third sample repeats revision 2, the
  // fourth moves on to 3.
  const std::vector<std::string> expected = {"{\"result\":{\"revision\":1", "{\"result\":{\"revision\":2",
                                             "{\"result\":{\"revision\":2", "{\"result\":{\"revision\":3"};
  EXPECT_EQ(revisions, expected);
  ASSERT_EQ(frame_requests.size(), 4u);
  // A step that changes something must raise the count, by how much is left open; the step that
  // changes nothing must leave it exactly where it was.
  EXPECT_GT(frame_requests[1], frame_requests[0]);
  EXPECT_EQ(frame_requests[2], frame_requests[1]);
  EXPECT_GT(frame_requests[3], frame_requests[2]);
}

// Windows 2 and 3 are opened by their first report. The second report for window 2 leaves out
// "open", which reads as false and closes it, so the activation must reach windows 1 and 3 and
// skip 2.
TEST(ProbeRuntime, ActivationReachesOnlyOpenWindows) {
  ProbeRun run(
      "{\"kind\":\"app_start\"}\n"
      "{\"kind\":\"window_frame_changed\",\"id\":2,\"label\":\"two\",\"width\":400,\"height\":300,\"open\":true}\n"
      "{\"kind\":\"window_frame_changed\",\"id\":3,\"label\":\"three\",\"width\":400,\"height\":300,\"open\":true}\n"
      "{\"kind\":\"window_frame_changed\",\"id\":2,\"label\":\"two\",\"width\":400,\"height\":300}\n"
      "{\"kind\":\"app_activated\"}\n");
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  EXPECT_EQ(countContaining(out, "{\"event\":\"window_closed\",\"windowId\":2,\"label\":\"two\"}"), 1u);
  ASSERT_GE(out.size(), 3u);
  // Takes the last three lines as one block, which fixes their order and shows that nothing
  // follows them. The size check before it keeps the iterator inside the vector.
  const std::vector<std::string> tail(out.end() - 3, out.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "{\"event\":\"lifecycle\",\"phase\":\"activate\"}",
                      "{\"call\":\"emitWindowEvent\",\"args\":[1,\"app:activate\",\"{}\"]}",
                      "{\"call\":\"emitWindowEvent\",\"args\":[3,\"app:activate\",\"{}\"]}",
                  }));
}

// Each frame_requested line runs the automation step, and five of them are sent for four command
// files. The three complete commands must be taken and their files removed. The fourth has no line
// end, so it counts as unfinished and must wait; the stale limit of 600,000 ms keeps it from being
// given up during the test.
TEST(ProbeRuntime, AutomationCommandsRunOnFrameRequests) {
  const fs::path inbox = fs::temp_directory_path() / ("teskar-probe-inbox-" + std::to_string(::getpid()));
  fs::remove_all(inbox);
  fs::create_directories(inbox);
  std::ofstream(inbox / "command-1.txt") << "menu-command file.open extra\n";
  std::ofstream(inbox / "command-2.txt") << "widget-click main 0\n";
  std::ofstream(inbox / "command-3.txt") << "bridge {\"id\":1,\"command\":\"x\"}\n";
  std::ofstream(inbox / "command-4.txt") << "wait";  // incomplete, far from stale
  std::string frames;
  for (int i = 0; i < 5; ++i) frames += "{\"kind\":\"frame_requested\"}\n";
  // A fixed log clock does not make files stale: staleness reads the real clock.
  ProbeRun run(frames, "--clock 1 --automation '" + inbox.string() + "' --automation-stale-ms 600000");
  ASSERT_EQ(run.status(), 0);
  EXPECT_FALSE(fs::exists(inbox / "command-1.txt"));
  EXPECT_FALSE(fs::exists(inbox / "command-2.txt"));
  EXPECT_FALSE(fs::exists(inbox / "command-3.txt"));
  EXPECT_TRUE(fs::exists(inbox / "command-4.txt"));
  // The command's name ends at the first space; "extra" does not become part of it.
  EXPECT_EQ(countContaining(run.output(), "\"event\":\"command\",\"name\":\"file.open\""), 1u);
  // The widget click names a widget that does not exist. Its failure is logged once, and the
  // commands after it still run, as the bridge answer below shows.
  EXPECT_EQ(countContaining(run.log(), "\"name\":\"dispatch.error\""), 1u);
  EXPECT_EQ(countContaining(run.log(), "automation.widget_click"), 1u);
  // The request has no valid shape, so its answer is an error text, and that text is mirrored into
  // a file in the inbox.
  const std::string mirror = ::teskar::probe::testing::readWholeFile(inbox / "bridge-response.txt");
  EXPECT_NE(mirror.find("Bridge request is malformed"), std::string::npos) << mirror;
  // Read and write for the owner and nothing for others: the mask drops the other bits of the mode
  // before the comparison is made.
  EXPECT_EQ(fs::status(inbox / "bridge-response.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(inbox);

  // One byte past the longest folder path, which is 107. The probe stops while setting up, before
  // it reads any input, so the empty input plays no part.
  ProbeRun refused("", "--automation '" + std::string(108, 'd') + "'");
  EXPECT_NE(refused.status(), 0);
}

// A folder in the place of "snapshot.txt" costs that file only: the frames
// are still published (no failed line), the failure is logged once while
// it lasts, and each publication writes the other two texts. Without the folder everything is written,
// and a command's quoted text is cut between two characters.
TEST(ProbeRuntime, AutomationTextThatCannotBeWrittenIsLoggedAndFramesGoOn) {
  const fs::path inbox = fs::temp_directory_path() / ("teskar-probe-publish-" + std::to_string(::getpid()));
  fs::remove_all(inbox);
  fs::create_directories(inbox / "snapshot.txt");
  // A focus change stands before each request so that both requests publish a frame; without the
  // second change there might be nothing new to publish.
  const std::string frames =
      "{\"kind\":\"window_focused\",\"windowId\":1}\n{\"kind\":\"frame_requested\"}\n"
      "{\"kind\":\"window_focused\",\"windowId\":1}\n{\"kind\":\"frame_requested\"}\n";
  const std::string options = "--clock 1 --automation '" + inbox.string() + "'";
  {
    ProbeRun run(frames, options);
    ASSERT_EQ(run.status(), 0);
    EXPECT_EQ(countContaining(run.output(), "{\"event\":\"lifecycle\",\"phase\":\"frame\"}"), 2u);
    EXPECT_EQ(countContaining(run.output(), "\"failed\""), 0u);
    EXPECT_EQ(countContaining(run.log(), "\"name\":\"runtime.frame\""), 2u);
    // Two frames were published and both met the folder, yet the log holds a single record.
    EXPECT_EQ(countContaining(run.log(), "\"name\":\"automation.publish_failed\",\"message\":\"IsADirectory\","
                                         "\"fields\":{\"file\":\"snapshot.txt\"}"),
              1u);
    EXPECT_TRUE(fs::is_directory(inbox / "snapshot.txt"));
    EXPECT_NE(::teskar::probe::testing::readWholeFile(inbox / "windows.txt").find("window @w1 "), std::string::npos);
    EXPECT_NE(::teskar::probe::testing::readWholeFile(inbox / "accessibility.txt").find("a11y root="),
              std::string::npos);
  }

  // fs::remove deletes a folder just when it is empty, so this step also relies on the first run
  // having left nothing inside it.
  fs::remove(inbox / "snapshot.txt");
  // After the 47 letters comes one character of two bytes, which are bytes 48 and 49 of the text.
  // The snapshot has to show the 47 letters alone: the character is dropped whole, not split after
  // its first byte.
  std::ofstream(inbox / "command-1.txt") << "focus " << std::string(47, 'a') << "\xC3\xA9\n";
  {
    // A single request is enough here: the step takes the command, and the snapshot written in the
    // same run already shows its text.
    ProbeRun run("{\"kind\":\"frame_requested\"}\n", options);
    ASSERT_EQ(run.status(), 0);
    EXPECT_EQ(countContaining(run.log(), "automation.publish_failed"), 0u);
    const std::string snapshot = ::teskar::probe::testing::readWholeFile(inbox / "snapshot.txt");
    EXPECT_NE(snapshot.find(" detail=\"" + std::string(47, 'a') + "\" "), std::string::npos) << snapshot;
    for (const char* name : {"snapshot.txt", "accessibility.txt", "windows.txt"}) {
      EXPECT_FALSE(::teskar::probe::testing::readWholeFile(inbox / name).empty()) << name;
      EXPECT_FALSE(::teskar::testing::diskHasTemporaryOf(inbox / name)) << name;
    }
  }
  fs::remove_all(inbox);
}

TEST(ProbeRuntime, GpuViewAppearsInTheSnapshotTexts) {
  const fs::path inbox = fs::temp_directory_path() / ("teskar-probe-snapshot-" + std::to_string(::getpid()));
  fs::remove_all(inbox);
  // The same view is asked for twice; the second request must fail on its label and leave the
  // first view as it is. The output folder "out" does not exist beforehand, nor does its parent,
  // so the run has to create both.
  ProbeRun run(
      "{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":720,\"height\":480}\n"
      "{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":720,\"height\":480}\n"
      "{\"kind\":\"surface_resized\",\"surfaceId\":1,\"width\":720,\"height\":480,\"scale\":2}\n"
      "{\"kind\":\"frame_requested\"}\n",
      "--clock 1 --automation '" + (inbox / "out").string() + "' --automation-title Untitled");
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  EXPECT_EQ(countContaining(out, "{\"result\":{\"id\":"), 1u);
  EXPECT_EQ(countContaining(out, "\"label\":\"canvas\",\"windowId\":1,\"kind\":\"gpu_surface\""), 1u);
  EXPECT_EQ(countContaining(out, "{\"failed\":\"DuplicateViewLabel\"}"), 1u);
  const std::string snapshot = ::teskar::probe::testing::readWholeFile(inbox / "out" / "snapshot.txt");
  // The leading line break and indent and the trailing space tie the match to whole fields of one
  // view line. gpu_scale stays 1 although the surface was resized with scale 2: that line concerns
  // the window's surface 1, not this view.
  EXPECT_NE(snapshot.find("\n  view @w1/canvas kind=gpu_surface role=\"\" accessibility_label=\"\" text=\"\" "
                          "bounds=(0,0 720x480) layer=0 visible=true enabled=true focused=false open=true "
                          "gpu_size=720x480 gpu_scale=1 gpu_backend=metal "),
            std::string::npos)
      << snapshot;
  // Compared as a whole, so there is one window and no more. The title is the one given by
  // --automation-title, not the one in the probe's own configuration.
  EXPECT_EQ(::teskar::probe::testing::readWholeFile(inbox / "out" / "windows.txt"),
            "window @w1 \"Untitled\" focused=false\n");
  for (const char* name : {"snapshot.txt", "accessibility.txt", "windows.txt"}) {
    EXPECT_EQ(fs::status(inbox / "out" / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
  // The folder made by the run is open to its owner alone, in keeping with the files inside it.
  EXPECT_EQ(fs::status(inbox / "out").permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove_all(inbox);
}

// Automation's widget commands act on the fixture tree, and every raw input
// they synthesise comes out as its own line.
TEST(ProbeRuntime, WidgetFixtureTakesAutomationWidgetCommands) {
  const fs::path inbox = fs::temp_directory_path() / ("teskar-probe-fixture-" + std::to_string(::getpid()));
  fs::remove_all(inbox);
  fs::create_directories(inbox);
  // Three command files for the three frame requests sent below. They cover a click, a step key
  // and a menu choice that must be refused.
  std::ofstream(inbox / "command-1.txt") << "widget-click canvas 42\n";
  std::ofstream(inbox / "command-2.txt") << "widget-action canvas 7 increment\n";
  std::ofstream(inbox / "command-3.txt") << "widget-context-menu canvas 9 2\n";  // "Paste", disabled
  ProbeRun run(
      "{\"kind\":\"app_start\"}\n{\"op\":\"widgetFixture\"}\n"
      "{\"kind\":\"frame_requested\"}\n{\"kind\":\"frame_requested\"}\n{\"kind\":\"frame_requested\"}\n"
      "{\"op\":\"widgets\",\"windowId\":1,\"label\":\"canvas\"}\n",
      "--clock 5 --automation '" + inbox.string() + "'");
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  EXPECT_EQ(countContaining(out, "{\"ok\":true}"), 1u);
  // The argument is the value of "kind" and whatever should follow it directly, so a caller can
  // pin the number alone or many members after it.
  const auto raw = [&](const std::string& kind) {
    return countContaining(out, "{\"event\":\"gpu_surface_input\",\"windowId\":1,\"viewLabel\":\"canvas\",\"kind\":" + kind);
  };
  // The click's press and release, then the slider's step key with no release.
  EXPECT_EQ(raw("0,\"key\":\"\",\"text\":\"\",\"x\":18,\"y\":32,\"button\":0,\"dx\":0,\"dy\":0,\"timestampNs\":5,"), 1u);
  // Press and release share one point, (18, 32): y 32 is the middle of the checkbox, which runs
  // from 20 to 44, and x 18 lies 8 inside its left edge. The timestamp 5 is the value given to
  // --clock.
  EXPECT_EQ(raw("1,\"key\":\"\",\"text\":\"\",\"x\":18,\"y\":32,\"button\":0,\"dx\":0,\"dy\":0,\"timestampNs\":5,"), 1u);
  EXPECT_EQ(raw("6,\"key\":\"arrowright\""), 1u);
  // Together with the three checks above this proves that no other raw input was made, a release
  // for the arrow key included.
  EXPECT_EQ(countContaining(out, "\"event\":\"gpu_surface_input\""), 3u);
  EXPECT_EQ(countContaining(out, "\"event\":\"canvas_widget_context_menu\""), 0u);
  // The refused menu item shows up in the log and not as an application event.
  EXPECT_EQ(countContaining(run.log(), "ContextMenuItemDisabled"), 1u);
  // The widgets operation is the last input line, so the last output line is its answer.
  const std::string& widgets = out.back();
  for (const char* node : {"{\"id\":1,\"kind\":\"column\",\"frame\":[0,0,720,480]",
                           "{\"id\":42,\"kind\":\"checkbox\",\"frame\":[10,20,120,24]",
                           "{\"id\":7,\"kind\":\"slider\",\"frame\":[10,100,200,20]",
                           "{\"id\":9,\"kind\":\"button\",\"frame\":[10,140,80,28]",
                           "{\"id\":12,\"kind\":\"text_field\",\"frame\":[10,180,200,28],\"value\":0,\"flags\":[],"
                           "\"text\":\"hello\"",
                           "{\"id\":15,\"kind\":\"toggle\",\"frame\":[10,220,60,24]"}) {
    EXPECT_NE(widgets.find(node), std::string::npos) << node << "\n" << widgets;
  }
  fs::remove_all(inbox);
}

TEST(ProbeRuntime, EveryLogLineIsJsonEvenForNonFiniteNumbers) {
  // 1e39 is larger than a 32-bit float can hold (about 3.4e38) and turns into infinity there. JSON
  // has no way to write infinity, so the log has to write null for it to stay readable.
  ProbeRun run(
      "{\"kind\":\"surface_resized\",\"surfaceId\":1,\"width\":1e39,\"height\":-1e39,\"scale\":2}\n"
      "{\"kind\":\"window_frame_changed\",\"id\":1,\"label\":\"main\",\"title\":\"T\",\"x\":1e39,\"y\":0,"
      "\"width\":100,\"height\":100,\"open\":true}\n"
      "{\"kind\":\"gpu_surface_resized\",\"windowId\":1,\"viewLabel\":\"g\",\"width\":1e39,\"height\":1,"
      "\"scale\":1}\n");
  ASSERT_EQ(run.status(), 0);
  // Without a lower bound an empty log would pass the loop below with nothing checked.
  ASSERT_GE(run.log().size(), 3u);
  for (const std::string& line : run.log()) EXPECT_TRUE(teskar::isSingleJsonValue(line)) << line;
  // Both signs become null, while the finite scale beside them keeps its number.
  EXPECT_EQ(countContaining(run.log(), R"("fields":{"width":null,"height":null,"scale":2})"), 1u);
  EXPECT_EQ(countContaining(run.log(), R"("x":null,"y":0,)"), 1u);
}

// Follows one view through a first frame, a frame with nothing to do, a running animation and a
// list that cannot be planned. The first two input lines give four output lines and each later one
// gives a single line, which is why the plans stand at indexes 4, 6, 8, 10 and 11. One more line
// printed anywhere would shift them all.
TEST(ProbeRuntime, PlansFramesOfACanvasView) {
  ProbeRun run(
      "{\"op\":\"gpuView\",\"label\":\"c\",\"width\":100,\"height\":80}\n"
      "{\"op\":\"storeDisplayList\",\"windowId\":1,\"label\":\"c\",\"commands\":[{\"kind\":\"push_clip\",\"id\":9,"
      "\"rect\":[0,0,50,50]},{\"kind\":\"fill_rect\",\"id\":1,\"rect\":[10,10,100,20],\"paint\":{\"color\":[1,0,0,1]}},"
      "{\"kind\":\"pop_clip\"}]}\n"
      "{\"op\":\"plan\",\"windowId\":1,\"label\":\"c\",\"frameIndex\":1,\"scale\":2}\n"
      "{\"op\":\"recordPresented\",\"windowId\":1,\"label\":\"c\"}\n"
      "{\"op\":\"plan\",\"windowId\":1,\"label\":\"c\",\"frameIndex\":2,\"scale\":2}\n"
      "{\"op\":\"addAnimation\",\"windowId\":1,\"label\":\"c\",\"key\":1,\"opacityFrom\":0,\"opacityTo\":1,"
      "\"durationMs\":100,\"dirtyBounds\":[10,10,40,20]}\n"
      "{\"op\":\"plan\",\"windowId\":1,\"label\":\"c\",\"frameIndex\":3,\"timestampNs\":50000000,\"scale\":2}\n"
      "{\"op\":\"storeDisplayList\",\"windowId\":1,\"label\":\"c\",\"commands\":[{\"kind\":\"pop_clip\"}]}\n"
      "{\"op\":\"plan\",\"windowId\":1,\"label\":\"c\",\"frameIndex\":4,\"scale\":2}\n"
      "{\"op\":\"plan\",\"windowId\":1,\"label\":\"nope\"}\n");
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  ASSERT_EQ(out.size(), 12u);
  // The clip commands do not appear in the plan; they are folded into the command they surround.
  // The rectangle runs from x 10 to 110 and the clip ends at 50, so the painted bounds are 40
  // wide.
  EXPECT_EQ(out[4].rfind("{\"frame\":{\"frameIndex\":1,\"commands\":[{\"kind\":\"fill_rect\",\"key\":1,\"opacity\":1,"
                         "\"clip\":[0,0,50,50],\"bounds\":[10,10,40,20]}],",
                         0),
            0u);
  // Nothing has been presented yet, so the single pipeline entry is an upload and the whole 100 by
  // 80 view is repainted.
  EXPECT_NE(out[4].find("\"pipelineCache\":{\"entries\":1,\"upload\":[0],\"retain\":[],\"evict\":[]}"),
            std::string::npos);
  EXPECT_NE(out[4].find("\"dirtyBounds\":[0,0,100,80],\"dirtyRects\":[],\"fullRepaint\":true},\"figures\":{"),
            std::string::npos);
  EXPECT_EQ(out[5], "{\"ok\":true}");
  // The surface holds that frame: nothing to plan.
  EXPECT_NE(out[6].find("\"commands\":[],"), std::string::npos);
  // No dirty area at all is null, which is different from an empty rectangle.
  EXPECT_NE(out[6].find("\"dirtyBounds\":null,\"dirtyRects\":[],\"fullRepaint\":false"), std::string::npos);
  // Half-way through the fade: the command's area and its painted bounds.
  EXPECT_NE(out[8].find("\"opacity\":0.5"), std::string::npos);
  // The pipeline is carried over from the recorded frame instead of being uploaded again. The
  // opacity checked above is half of the way from 0 to 1, at 50 of 100 ms.
  EXPECT_NE(out[8].find("\"pipelineCache\":{\"entries\":1,\"upload\":[],\"retain\":[[0,0]],\"evict\":[]}"),
            std::string::npos);
  EXPECT_NE(out[8].find("\"dirtyBounds\":[10,10,40,20],\"dirtyRects\":[],\"fullRepaint\":false"), std::string::npos);
  // The list with a lone pop_clip is accepted when it is stored; the missing push is found when
  // the frame is planned.
  EXPECT_EQ(out[10], "{\"failed\":\"RenderStackUnderflow\"}");
  EXPECT_EQ(out[11], "{\"failed\":\"ViewNotFound\"}");
}

TEST(ProbeRuntime, APlanListsItsImagePlanEntries) {
  // Image 5 drawn twice (the second time under a clip), image 6 once.
  ProbeRun run(
      "{\"op\":\"gpuView\",\"label\":\"c\",\"width\":100,\"height\":80}\n"
      "{\"op\":\"storeDisplayList\",\"windowId\":1,\"label\":\"c\",\"commands\":["
      "{\"kind\":\"fill_rect\",\"id\":1,\"rect\":[0,0,5,5],\"paint\":{\"color\":[1,0,0,1]}},"
      "{\"kind\":\"draw_image\",\"id\":2,\"image\":5,\"dst\":[0,0,10,10]},"
      "{\"kind\":\"draw_image\",\"image\":6,\"dst\":[0,40,10,10]},"
      "{\"kind\":\"push_clip\",\"id\":3,\"rect\":[0,0,25,80]},"
      "{\"kind\":\"draw_image\",\"id\":4,\"image\":5,\"dst\":[20,0,10,10]},{\"kind\":\"pop_clip\"}]}\n"
      "{\"op\":\"plan\",\"windowId\":1,\"label\":\"c\"}\n");
  ASSERT_EQ(run.status(), 0);
  ASSERT_FALSE(run.output().empty());
  const std::string& plan = run.output().back();
  // Uses of one image are merged into one entry. Image 5 covers [0,0,10,10] and, cut by the clip
  // at x 25, [20,0,5,10], which together give [0,0,25,10]. firstIndex counts drawn commands with
  // the rectangle as 0, so the images start at 1 and 2. The key is the id of the first use, and
  // null for image 6, which has none.
  EXPECT_NE(plan.find("\"images\":{\"entries\":2,\"upload\":[0,1],\"retain\":[],\"evict\":[],\"plans\":["
                        "{\"image\":5,\"firstIndex\":1,\"key\":2,\"useCount\":2,\"description\":[0,0],"
                        "\"bounds\":[0,0,25,10]},"
                        "{\"image\":6,\"firstIndex\":2,\"key\":null,\"useCount\":1,\"description\":[0,0],"
                        "\"bounds\":[0,40,10,10]}]}"),
            std::string::npos)
      << plan;
}

TEST(ProbeRuntime, RecordsAPresentedPacketAndPrintsViewInformation) {
  // The fragment closes two braces, the one of "paint" and the one of the command that contains
  // it; the lambda below therefore adds no closing brace after it.
  const std::string red = R"("paint":{"color":[1,0,0,1]}})";
  const std::string green = R"("paint":{"color":[0,1,0,1]}})";
  // Builds the same two rectangles with the given paint, so the red and the green list differ in
  // colour and in nothing else. Any dirty area in the second plan comes from that change.
  auto list = [](const std::string& paint) {
    return "{\"op\":\"storeDisplayList\",\"windowId\":1,\"label\":\"c\",\"commands\":[{\"kind\":\"fill_rect\","
           "\"id\":1,\"rect\":[0,0,10,10]," + paint + ",{\"kind\":\"fill_rect\",\"id\":2,\"rect\":[50,50,10,10]," +
           paint + "]}\n";
  };
  ProbeRun run("{\"op\":\"gpuView\",\"label\":\"c\",\"width\":100,\"height\":80}\n" + list(red) +
               "{\"op\":\"plan\",\"windowId\":1,\"label\":\"c\"}\n"
               "{\"op\":\"recordPresented\",\"windowId\":1,\"label\":\"c\"}\n"
               "{\"op\":\"recordPresentedPacket\",\"windowId\":1,\"label\":\"c\"}\n" +
               list(green) + "{\"op\":\"plan\",\"windowId\":1,\"label\":\"c\"}\n"
               "{\"op\":\"viewInfo\",\"windowId\":1,\"label\":\"c\"}\n"
               "{\"op\":\"viewInfo\",\"windowId\":1,\"label\":\"nope\"}\n");
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  ASSERT_EQ(out.size(), 11u);  // two start-up lines first
  // Both commands of the presented list are kept, and the second plan compares the green list with
  // them.
  EXPECT_EQ(out[6], "{\"retainedCommands\":2}");
  // The changed rectangles lie far apart and are reported one by one.
  EXPECT_NE(out[8].find("\"dirtyRects\":[[0,0,10,10],[50,50,10,10]]"), std::string::npos);
  // The two changes as a count, and the one box around both of them: from (0, 0) to (60, 60).
  EXPECT_NE(out[8].find("\"canvasFrameChangeCount\":2,\"canvasFrameBudgetExceededCount\":0,\"canvasFrameBudgetOk\":true,"
                        "\"canvasFrameDirtyBounds\":{\"x\":0,\"y\":0,\"width\":60,\"height\":60}"),
            std::string::npos);
  EXPECT_TRUE(teskar::isSingleJsonValue(out[9]));
  // Two lists were stored, hence revision 2. The green one has been planned but not recorded as
  // presented, so the view still needs rendering.
  EXPECT_NE(out[9].find("\"canvasRevision\":2,\"canvasCommandCount\":2,\"canvasFrameRequiresRender\":true"),
            std::string::npos);
  EXPECT_NE(out[9].find("\"canvasFrameProfileRisk\":\"moderate\""), std::string::npos);
  EXPECT_EQ(out[10], "{\"failed\":\"ViewNotFound\"}");
}

// A text field, a chart and a rich text: the edits in the field keep every
// other slice of the store, which the probe reads back.
TEST(ProbeRuntime, EditsKeepChartAndSpanTexts) {
  const std::string view = "\"windowId\":1,\"label\":\"canvas\",";
  const std::string tree =
      "[{\"kind\":\"stack\",\"id\":1,\"frame\":[0,0,400,300]},"
      "{\"kind\":\"text_field\",\"id\":5,\"frame\":[10,10,224,32],\"parent\":0,\"text\":\"ab\",\"selection\":[2,2]},"
      "{\"kind\":\"chart\",\"id\":6,\"frame\":[10,50,200,100],\"parent\":0,"
      "\"series\":[{\"label\":\"sales\",\"values\":[3,5]}],\"categoryLabels\":[\"Q1\"]},"
      "{\"kind\":\"text\",\"id\":7,\"frame\":[10,160,200,20],\"parent\":0,"
      "\"spans\":[{\"text\":\"see \"},{\"text\":\"docs\",\"link\":\"https://x\"}]}]";
  // The same insert is run twice. The field starts with the caret behind "ab", so the text grows
  // to 6 and then to 10 bytes, and the slices stored after it have to move both times.
  const std::string insert = "{\"op\":\"textEdit\"," + view + "\"id\":5,\"operation\":\"insert\",\"text\":\"XYZW\"}\n";
  ProbeRun run("{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":400,\"height\":300}\n"
               "{\"op\":\"installTree\"," + view + "\"nodes\":" + tree + "}\n" + insert + insert +
               "{\"op\":\"widgets\"," + view + "\"x\":0}\n"
               "{\"op\":\"collectSemantics\"," + view + "\"x\":0}\n");
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  // 10 bytes of the field and 24 of the other slices.
  EXPECT_EQ(countContaining(out, "\"storeLength\":34,"), 1u);
  // The end state after both inserts; the answer to the first one ends earlier and does not match.
  // The same goes for the store length above, whose 24 other bytes are 5 and 2 for the chart and
  // 4, 4 and 9 for the spans.
  EXPECT_EQ(countContaining(out, "\"text\":\"abXYZWXYZW\",\"selection\":[10,10]}"), 1u);
  EXPECT_EQ(countContaining(out, "\"series\":[{\"label\":\"sales\",\"values\":[3,5]}],\"categoryLabels\":[\"Q1\"]}"),
            1u);
  EXPECT_EQ(countContaining(out, "\"spans\":[{\"text\":\"see \",\"link\":\"\"},{\"text\":\"docs\","
                                 "\"link\":\"https://x\"}]}"), 1u);
  EXPECT_EQ(countContaining(out, "{\"semantics\":{\"widgetId\":6,"), 1u);
  EXPECT_EQ(countContaining(out, "\"numericValue\":5,"), 1u);
  // One record for each of the four installed nodes.
  EXPECT_EQ(out.back(), "{\"count\":4}");
}

// Five segmented spinners of twelve segments under the installed theme take
// 60 of the view's 64 animation keys, with the theme's period and opacity.
TEST(ProbeRuntime, AThemedTreeAnimatesItsSpinnersWithTheTheme) {
  std::string nodes = "[{\"kind\":\"stack\",\"id\":1,\"frame\":[0,0,400,300]}";
  // The spinners stand 40 apart, so the last one ends at 160 + 32 = 192 and all five lie inside
  // the 400 wide view.
  for (int i = 0; i < 5; ++i) {
    nodes += ",{\"kind\":\"spinner\",\"id\":" + std::to_string(10 + i) + ",\"frame\":[" + std::to_string(i * 40) +
             ",0,32,32],\"parent\":0}";
  }
  nodes += "]";
  ProbeRun run("{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":400,\"height\":300}\n"
               "{\"op\":\"installTree\",\"windowId\":1,\"label\":\"canvas\",\"theme\":{\"spokeMode\":1,"
               "\"spokeCount\":12,\"value1000\":900,\"spokeMinOpacity\":0.25},\"nodes\":" + nodes + "}\n"
               "{\"op\":\"displayList\",\"windowId\":1,\"label\":\"canvas\"}\n"
               "{\"op\":\"installTree\",\"windowId\":1,\"label\":\"canvas\",\"theme\":{\"spokeCount\":\"x\"},"
               "\"nodes\":" + nodes + "}\n");
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  // The check counts lines, and all the animations are in the one display list line, so 1 is right
  // although the period occurs many times in it.
  EXPECT_EQ(countContaining(out, "\"durationMs\":900,"), 1u);
  const std::string& list = *std::find_if(out.begin(), out.end(), [](const std::string& line) {
    return line.starts_with("{\"result\":{\"revision\"");
  });
  std::size_t animations = 0;
  // Counts the repeats within that single line. Going on from at + 1 finds the next one and ends
  // the loop when there is none left: 5 spinners times 12 segments make 60.
  for (std::size_t at = list.find("\"opacityTo\":0.25,"); at != std::string::npos;
       at = list.find("\"opacityTo\":0.25,", at + 1)) {
    ++animations;
  }
  EXPECT_EQ(animations, 60u);
  // The second install has a theme value of the wrong type. It is refused while the line is read,
  // so it answers "error" and not "failed".
  EXPECT_EQ(out.back().rfind("{\"error\":", 0), 0u) << out.back();
}

}  // namespace

// A tree whose text the display list cannot hold (a line squeezed so far
// that all of it can be seen) is refused and changes nothing the probe can
// see; texts of any length are printed whole.
TEST(ProbeRuntime, ARefusedTreeLeavesTheViewAndLongTextsPrintWhole) {
  std::string text;  // 20,000 bytes of words in lines, as JSON text
  // The line break is kept as the two characters of its JSON escape. The same string can therefore
  // be put into the input and searched for in the output without converting it.
  for (int i = 0; text.size() < 20000; ++i) text += i % 12 == 11 ? "lorem\\n" : "lorem ";
  const std::string view = "\"windowId\":1,\"label\":\"canvas\",";
  const std::string area = "{\"kind\":\"column\",\"id\":1,\"frame\":[0,0,620,420]},"
                           "{\"kind\":\"text_area\",\"id\":2,\"parent\":0,";
  const std::string at = "\"windowId\":1,\"label\":\"canvas\"}\n";
  // The three answers that show the state of the view, asked once after the good install and once
  // after the refused one. Comparing the two groups is the actual test.
  const std::string looks = "{\"op\":\"widgets\"," + at + "{\"op\":\"collectSemantics\"," + at +
                            "{\"op\":\"displayList\"," + at;
  ProbeRun run("{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":620,\"height\":420}\n"
               "{\"op\":\"installTree\"," + view + "\"nodes\":[" + area + "\"frame\":[10,10,600,400],\"text\":\"" +
               text + "\"}]}\n" + looks +
               "{\"op\":\"installTree\"," + view + "\"theme\":{\"bodyTextSize\":20},\"nodes\":[" + area +
               "\"frame\":[10,10,1e30,400],\"transform\":[0.0005,0,0,1,0,0],\"text\":\"" +
               std::string(40000, 'x') + "\"}]}\n" + looks +
               "{\"op\":\"textEdit\"," + view + "\"id\":2,\"operation\":\"insert\",\"text\":\"!\"}\n");
  ASSERT_EQ(run.status(), 0);
  const auto& out = run.output();
  const auto installed = std::find(out.begin(), out.end(), "{\"ok\":true}");
  const auto refused = std::find(out.begin(), out.end(), "{\"failed\":\"CanvasTextTooLarge\"}");
  ASSERT_NE(installed, out.end());
  ASSERT_NE(refused, out.end());
  ASSERT_LT(installed, refused);
  // What was printed between the two install answers, five lines in all. A platform call printed
  // in this stretch would break the size check.
  const std::vector<std::string> before(installed + 1, refused);
  ASSERT_EQ(before.size(), 5u) << "widgets, two semantics records, the count, displayList";
  // One refusal and five answers are needed before refused + 6 may be used as the end of the next
  // range.
  ASSERT_GE(out.end() - refused, 6) << "the looks after the refusal, then the edit";
  // The edit that follows refreshes the view, so its platform calls come
  // after the five answers compared here.
  const std::vector<std::string> after(refused + 1, refused + 6);
  EXPECT_EQ(after, before);
  // The widgets and the semantics print the text whole; the display list
  // draws what of it can be seen.
  EXPECT_EQ(countContaining(before, "\"text\":\"" + text + "\""), 1u) << "the widgets";
  EXPECT_EQ(countContaining(before, "\"label\":\"" + text + "\""), 1u) << "the semantics";
  // The edit answers the whole new text (typed at the end).
  EXPECT_EQ(countContaining({out.back()}, "\"text\":\"" + text + "!\""), 1u);
}

// A line of 40,000 bytes pasted into a text field beside a button: the paste,
// typing, hovering the button, selecting all and Home each store a new
// display list, and none fails. An edit the view cannot draw (a line
// squeezed so far that all of it can be seen, grown past what a list holds)
// answers its error once and leaves the view as it was.
TEST(ProbeRuntime, LongLinesInATextFieldShowAndEdit) {
  const std::string view = "\"windowId\":1,\"label\":\"canvas\",";
  const std::string at = "\"windowId\":1,\"viewLabel\":\"canvas\",";
  const std::string revision = "{\"op\":\"displayList\"," + view + "\"x\":0}\n";
  // Each input is followed by a displayList line, so the list is sampled after each step and a
  // step without effect would show as a repeated revision.
  const auto input = [&](int kind, const std::string& rest) {
    return "{\"kind\":\"gpu_surface_input\"," + at + "\"inputKind\":" + std::to_string(kind) + "," + rest + "}\n" +
           revision;
  };
  const std::string steps[] = {
      input(0, "\"x\":150,\"y\":24"),  // press in the field
      input(6, "\"key\":\"v\",\"modifiers\":{\"primary\":true}"),  // paste
      input(8, "\"text\":\"Z\""),
      input(3, "\"x\":360,\"y\":24"),  // hover the button
      input(6, "\"key\":\"a\",\"modifiers\":{\"primary\":true}"),
      input(6, "\"key\":\"home\""),
      input(8, "\"text\":\"Z\""),
  };
  std::string lines = "{\"op\":\"gpuView\",\"label\":\"canvas\",\"width\":620,\"height\":420}\n"
                      "{\"op\":\"installTree\"," + view + "\"nodes\":[{\"kind\":\"column\",\"id\":1,"
                      "\"frame\":[0,0,620,420]},{\"kind\":\"text_field\",\"id\":2,\"parent\":0,"
                      "\"frame\":[10,10,300,28]},{\"kind\":\"button\",\"id\":3,\"parent\":0,"
                      "\"frame\":[320,10,80,28],\"text\":\"Go\"}]}\n" + revision;
  for (const std::string& step : steps) lines += step;
  // The frame is enormously wide and the transform shrinks it by 2000, which brings the whole line
  // into view, so the display list cannot leave any of it out. 30,000 bytes still fit; the later
  // edit adds 3,000 and goes over what a list can hold.
  const std::string squeezed = "{\"op\":\"installTree\"," + view + "\"nodes\":[{\"kind\":\"text_field\",\"id\":4,"
                               "\"frame\":[10,10,1e30,28],\"transform\":[0.0005,0,0,1,0,0],\"text\":\"" +
                               std::string(30000, 'x') + "\"}]}\n";
  const std::string looks = "{\"op\":\"widgets\"," + view + "\"x\":0}\n" + revision;
  lines += squeezed + looks + "{\"op\":\"textEdit\"," + view + "\"id\":4,\"operation\":\"insert\",\"text\":\"" +
           std::string(3000, 'y') + "\"}\n" + looks;
  // The long line gets into the field through the clipboard option and the paste key, not through
  // an input line.
  ProbeRun run(lines, "--clock 1700000000000000000 --clipboard '" + std::string(40000, 'w') + "'");
  ASSERT_EQ(run.status(), 0);
  std::vector<std::string> revisions;
  std::vector<std::string> after_squeeze;
  bool squeezed_in = false;
  for (const std::string& line : run.output()) {
    // A failure is allowed just after the squeezed tree is in place. The line is cut to 200 bytes
    // in the message because answers here can be tens of thousands of bytes long.
    EXPECT_FALSE(line.starts_with("{\"failed\"") && !squeezed_in) << line.substr(0, 200);
    // The first widgets answer that shows node 4 marks the switch. It is set before the next check
    // so that this very line is collected as well.
    if (line.starts_with("{\"nodes\":") && line.find("\"id\":4,") != std::string::npos) squeezed_in = true;
    if (squeezed_in && (line.starts_with("{\"nodes\":") || line.starts_with("{\"result\":{\"revision\":") ||
                        line.starts_with("{\"failed\""))) {
      after_squeeze.push_back(line);
    }
    if (!squeezed_in && line.starts_with("{\"result\":{\"revision\":")) {
      revisions.push_back(line.substr(0, line.find(',')));
    }
  }
  // One sample after the install and one after each of the seven steps.
  ASSERT_EQ(revisions.size(), 8u);
  for (std::size_t i = 1; i < revisions.size(); ++i) {
    // The prefix up to the number is 22 characters long: 10 for the result member and 12 for the
    // revision member. The revisions are compared as numbers, since as text "10" would sort before
    // "9".
    EXPECT_LT(std::stoul(revisions[i - 1].substr(22)), std::stoul(revisions[i].substr(22))) << "step " << i;
  }
  // Adds 1 for each display list that contains the full pasted line.
  std::size_t whole = 0;
  for (const std::string& line : run.output()) {
    whole += line.starts_with("{\"result\":{\"revision\":") && line.find(std::string(40000, 'w')) != std::string::npos;
  }
  EXPECT_EQ(whole, 0u) << "no list draws the whole line";
  // The widgets and the list, the refused edit's one answer, the same two.
  ASSERT_EQ(after_squeeze.size(), 5u);
  // Index 2 is the refused edit; the widgets answer and the display list on either side of it have
  // to match in full, the revision included.
  EXPECT_EQ(after_squeeze[2], "{\"failed\":\"CanvasTextTooLarge\"}");
  EXPECT_EQ(after_squeeze[3], after_squeeze[0]);
  EXPECT_EQ(after_squeeze[4], after_squeeze[1]);
}

namespace {

// Closing a window twice, through the probe's operation and through the
// page (the page sandbox, whose requests go to the probe's runtime as the
// bridge messages of a window's page): the second close finds no window,
// as a close of an id no window has, and the platform is asked once.
TEST(ProbeRuntime, ASecondCloseOfAWindowFindsNoWindowThroughTheOperationAndThePage) {
  // The main window has id 1, so the created one gets id 2. Id 9 was not given out at all, and its
  // close must answer the same as the second close of window 2.
  ProbeRun run(R"({"kind":"app_start"}
{"op":"createWindow","label":"second","width":100,"height":80,"html":"<p>2</p>"}
{"op":"closeWindow","windowId":2}
{"op":"closeWindow","windowId":2}
{"op":"closeWindow","windowId":9}
)",
               "--clock 0");
  std::vector<std::string> answers;
  // The answer of createWindow starts differently and is left out here; what remains are the three
  // closes.
  for (const std::string& line : run.output()) {
    if (line.starts_with("{\"ok\"") || line.starts_with("{\"failed\"")) answers.push_back(line);
  }
  EXPECT_EQ(answers, (std::vector<std::string>{R"({"ok":true})", R"({"failed":"WindowNotFound"})",
                                               R"({"failed":"WindowNotFound"})"}));
  // The second close and the close of id 9 are refused before they reach the platform.
  EXPECT_EQ(countContaining(run.output(), R"("call":"closeWindow")"), 1u);

  const char* probe = std::getenv("TESKAR_PROBE");
  ASSERT_NE(probe, nullptr);
  // The source tree: TESKAR_SOURCE_DIR, else the one the probe's build was
  // configured from.
  std::string source;
  // A set but empty variable counts as not given, so the search in the build folder still takes
  // place.
  if (const char* given = std::getenv("TESKAR_SOURCE_DIR"); given != nullptr && *given != '\0') source = given;
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  // Going up three times takes off the file name and two folders, so the probe must lie two levels
  // below the build folder, as in build/tools/probe.
  const fs::path build = fs::path(probe).parent_path().parent_path().parent_path();
  for (const std::string& line :
       ::teskar::probe::testing::splitLines(::teskar::probe::testing::readWholeFile(build / "CMakeCache.txt"))) {
    // CMake records the configured source folder under this key. The check for an empty `source`
    // gives the environment variable precedence and keeps the first match.
    if (source.empty() && line.rfind(key, 0) == 0) source = line.substr(key.size());
  }
  ASSERT_FALSE(source.empty());
  const fs::path code = fs::temp_directory_path() / ("teskar-close-twice-" + std::to_string(::getpid()) + ".js");
  // The same closes as above, now made by a page. The script runs one step after the other, since
  // each close depends on the one before it.
  std::ofstream(code) << R"(await quor.windows.create({ label: 'second' });
await show(quor.windows.close(2), 'id', 'open', 'focused');
await show(quor.windows.close(2));
await show(quor.windows.close(9));
await show(quor.windows.list(), 'id', 'open', 'focused');
)";
  // Standard error is joined to the output here, unlike in ProbeRun, so a script that breaks shows
  // its message in the failed comparison below.
  const auto page = ::teskar::probe::testing::runShell(
      "node '" + source + "/teskar/resources/page_sandbox.mjs' --probe '" + probe +
      "' --origin-fallback --allowed-origin quor://app < '" + code.string() + "' 2>&1");
  fs::remove(code);
  // The first close answers with the window's record, marked as not open, and the other two are
  // rejected with one and the same message. The closed window is still in the list afterwards,
  // with "open" false, so being listed does not mean that it can be closed again.
  EXPECT_EQ(::teskar::probe::testing::splitLines(page.output),
            (std::vector<std::string>{
                R"(ok {"id":2,"open":false,"focused":false})",
                "rejected invalid_request: Window was not found",
                "rejected invalid_request: Window was not found",
                R"(ok [{"id":1,"open":true,"focused":true},{"id":2,"open":false,"focused":false}])",
            }));
}

}  // namespace
