#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "teskar/runtime/file_set_aside.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using testing::RuntimeHarness;

constexpr std::string_view kStateDir = "/state";
constexpr std::string_view kStatePath = "/state/windows.zon";

std::vector<std::string> emitted(RuntimeHarness& h) {
  std::vector<std::string> out;
  for (const auto& call : h.platform().callsOf(PlatformSlot::emitWindowEvent)) {
    out.push_back(call.args[0] + " " + call.args[1] + " " + call.args[2]);
  }
  return out;
}

void persistTo(Runtime& runtime, FileSystem& fs) {
  runtime.window_state.file_system = &fs;
  (void)runtime.window_state.directory.assign(kStateDir, Error::NoSpaceLeft);
  (void)runtime.window_state.path.assign(kStatePath, Error::NoSpaceLeft);
  runtime.window_state.enabled = true;
}

PlatformEvent frame(std::uint64_t id, std::string_view label, float x, float width, bool open = true,
                    bool focused = false) {
  return PlatformEvent::windowFrameChanged({id, label, "", x, 20, width, 600, 2, open, focused, false, false});
}

TEST(SurfaceResize, TellsThePageAndMarksTheWholeSurfaceDirty) {
  RuntimeHarness h;
  h.addWindow(1, "main");
  PlatformSurface surface{};
  surface.surface_id = 1;
  surface.width = 1360;
  surface.height = 860;
  surface.scale = 2;
  ASSERT_TRUE(h.dispatch(PlatformEvent::surfaceResized(surface)));
  EXPECT_EQ(emitted(h), std::vector<std::string>{
                            R"(1 "resize" "{\"width\":1360,\"height\":860,\"scale\":2,)"
                            R"(\"safeAreaInsets\":{\"top\":0,\"right\":0,\"bottom\":0,\"left\":0},)"
                            R"(\"keyboardInsets\":{\"top\":0,\"right\":0,\"bottom\":0,\"left\":0}}")"});
  const Runtime& rt = h.runtime();
  EXPECT_EQ(rt.windows[0].width, 1360);
  EXPECT_EQ(rt.windows[0].scale, 2);
  EXPECT_EQ(rt.last_main_surface, surface);
  ASSERT_EQ(rt.dirty_count, 1u);
  EXPECT_EQ(rt.dirty_rects[0], (Rect{0, 0, 1360, 860}));
  EXPECT_TRUE(rt.frame_needed);
  EXPECT_EQ(h.log().count("surface.resize"), 1u);
}

TEST(SurfaceResize, InsetsAndAnUnknownSurfaceStillReachThePage) {
  RuntimeHarness h;
  PlatformSurface surface{};
  surface.surface_id = 9;
  surface.width = 390.5f;
  surface.height = 844;
  surface.scale = 3;
  surface.safe_area_top = 47;
  surface.safe_area_bottom = 34;
  surface.keyboard_bottom = -0.25f;
  ASSERT_TRUE(h.dispatch(PlatformEvent::surfaceResized(surface)));
  EXPECT_EQ(emitted(h), std::vector<std::string>{
                            R"(9 "resize" "{\"width\":390.5,\"height\":844,\"scale\":3,)"
                            R"(\"safeAreaInsets\":{\"top\":47,\"right\":0,\"bottom\":34,\"left\":0},)"
                            R"(\"keyboardInsets\":{\"top\":0,\"right\":0,\"bottom\":-0.25,\"left\":0}}")"});
  EXPECT_EQ(h.runtime().window_count, 0u);
}

TEST(SurfaceResize, EmitFailureAndAFullDirtyListDoNotFailTheEvent) {
  RuntimeHarness h;
  h.platform().failWith(PlatformSlot::emitWindowEvent, Error::CloseFailed);
  h.refreshPlatform();
  PlatformSurface surface{};
  surface.surface_id = 1;
  for (int i = 0; i < 9; ++i) {
    surface.width = static_cast<float>(100 + i);
    ASSERT_TRUE(h.dispatch(PlatformEvent::surfaceResized(surface)));
  }
  EXPECT_EQ(h.runtime().dirty_count, 8u);
  EXPECT_EQ(h.runtime().dirty_rects[7].width, 107);
  const auto failed = h.log().named("window.resize.emit_failed");
  ASSERT_EQ(failed.size(), 9u);
  EXPECT_EQ(failed[0]->message, "CloseFailed");
}

TEST(WindowFrame, EachReportRewritesTheStateFile) {
  RuntimeHarness h;
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  (void)h.addWindow(1, "main").title.assign("Orvalis Duvuduz", Error::NoSpaceLeft);
  (void)h.addWindow(2, "inspector").title.assign("Inspector", Error::NoSpaceLeft);

  // The file takes the table's label and title, whatever the event says.
  ASSERT_TRUE(h.dispatch(PlatformEvent::windowFrameChanged(
      {1, "ignored", "ignored", 0, 0, 1360, 860, 2, true, true, false, false})));
  ASSERT_TRUE(h.dispatch(PlatformEvent::windowFrameChanged(
      {2, "inspector", "", 1400.5f, -8, 420, 860, 2, true, false, false, true})));
  const std::string first_main =
      "    .{ .id = 1, .label = \"main\", .title = \"Orvalis Duvuduz\", .open = true, .focused = true, "
      ".x = 0, .y = 0, .width = 1360, .height = 860, .scale = 2, .maximized = false, .fullscreen = false },\n";
  const std::string inspector =
      "    .{ .id = 2, .label = \"inspector\", .title = \"Inspector\", .open = true, .focused = false, "
      ".x = 1400.5, .y = -8, .width = 420, .height = 860, .scale = 2, .maximized = false, .fullscreen = true },\n";
  EXPECT_EQ(fs.contents(kStatePath), ".{\n  .windows = .{\n" + first_main + inspector + "  },\n}\n");

  ASSERT_TRUE(h.dispatch(PlatformEvent::windowFrameChanged(
      {1, "main", "", 40, 30, 1200, 800, 2, true, true, true, false})));
  const std::string moved_main =
      "    .{ .id = 1, .label = \"main\", .title = \"Orvalis Duvuduz\", .open = true, .focused = true, "
      ".x = 40, .y = 30, .width = 1200, .height = 800, .scale = 2, .maximized = true, .fullscreen = false },\n";
  EXPECT_EQ(fs.contents(kStatePath), ".{\n  .windows = .{\n" + moved_main + inspector + "  },\n}\n");
  EXPECT_EQ(h.log().count("window.frame"), 3u);
}

PlatformEvent content(std::uint64_t id, float width, float height) {
  PlatformSurface surface{};
  surface.surface_id = id;
  surface.width = width;
  surface.height = height;
  surface.scale = 2;
  return PlatformEvent::surfaceResized(surface);
}

// A frame report holds the title bar: the window takes its place and focus
// from it, but keeps the content size its surface reported, and so does its
// main web view, unless the page set that view's frame.
TEST(WindowFrame, TakesThePlaceAndFocusButKeepsTheContentSize) {
  RuntimeHarness h;
  RuntimeWindow& main = h.addWindow(1, "main");
  main.focused = true;
  RuntimeWindow& second = h.addWindow(2, "second");
  second.main_web_view_frame = {10, 10, 50, 50};
  second.main_web_view_frame_explicit = true;
  const Runtime& rt = h.runtime();

  ASSERT_TRUE(h.dispatch(content(2, 640, 572)));
  ASSERT_TRUE(h.dispatch(frame(2, "second", 300, 800, true, true)));
  EXPECT_FALSE(rt.windows[0].focused);
  EXPECT_TRUE(rt.windows[1].focused);
  EXPECT_EQ(rt.windows[1].x, 300);
  EXPECT_EQ(rt.windows[1].width, 640);
  EXPECT_EQ(rt.windows[1].height, 572);
  EXPECT_EQ(rt.windows[1].main_web_view_frame, (Rect{10, 10, 50, 50}));

  // The frame first, then the content, then the frame again: the page
  // stays at the content's size.
  ASSERT_TRUE(h.dispatch(frame(1, "main", 0, 640)));
  ASSERT_TRUE(h.dispatch(content(1, 640, 572)));
  ASSERT_TRUE(h.dispatch(frame(1, "main", 25, 640)));
  EXPECT_EQ(rt.windows[0].x, 25);
  EXPECT_EQ(rt.windows[0].height, 572);
  EXPECT_EQ(rt.windows[0].main_web_view_frame, (Rect{0, 0, 640, 572}));
  EXPECT_EQ(mainWebViewInfo(rt.windows[0]).frame, (Rect{0, 0, 640, 572}));
  EXPECT_TRUE(rt.windows[1].focused);
}

TEST(WindowFrame, ClosingIsDeliveredOnceWithTheTableLabel) {
  RuntimeHarness h;
  h.addWindow(1, "main");
  h.addWindow(2, "second");
  h.addView(2, "side", ViewKind::sidebar);
  h.addView(1, "kept", ViewKind::sidebar);
  ASSERT_TRUE(h.dispatch(frame(2, "from-event", 0, 400, false)));
  ASSERT_EQ(h.runtime().view_count, 1u);
  EXPECT_EQ(h.runtime().views[0].label.view(), "kept");
  ASSERT_TRUE(h.dispatch(frame(2, "from-event", 0, 400, false)));
  ASSERT_EQ(h.app().count(EventKind::window_closed), 1u);
  EXPECT_EQ(h.app().events().back().json, R"({"event":"window_closed","windowId":2,"label":"second"})");
  EXPECT_FALSE(h.runtime().windows[1].open);
  EXPECT_EQ(h.runtime().window_count, 2u);
}

// A window closing while it is the key window is reported closed and
// focused: the closed record keeps no focus, and the other window's focus
// is not taken from it.
TEST(WindowFrame, AWindowReportedClosedAndFocusedIsNotFocused) {
  RuntimeHarness h;
  h.addWindow(1, "main");
  h.addWindow(2, "second");
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  ASSERT_TRUE(h.dispatch(frame(2, "second", 0, 400, true, true)));
  ASSERT_TRUE(h.dispatch(frame(1, "main", 0, 400, true, true)));
  ASSERT_TRUE(h.dispatch(frame(2, "second", 0, 400, false, true)));
  const Runtime& rt = h.runtime();
  EXPECT_FALSE(rt.windows[1].open);
  EXPECT_FALSE(rt.windows[1].focused);
  EXPECT_TRUE(rt.windows[0].focused);
  const std::string saved = fs.contents(std::string(kStatePath));
  const std::size_t second = saved.find("\"second\"");
  ASSERT_NE(second, std::string::npos) << saved;
  const std::string line = saved.substr(second, saved.find('\n', second) - second);
  EXPECT_NE(line.find(".open = false, .focused = false"), std::string::npos) << saved;
}

// A focus report names the one window to focus. A closed window (closed
// through its report, or reported focused late) takes no focus: the open
// window keeps its focus, the file keeps its records, and only the frame
// is asked for.
TEST(WindowFocus, AReportForAClosedWindowChangesNoFocus) {
  RuntimeHarness h;
  h.addWindow(1, "main");
  h.addWindow(2, "Second");
  h.addWindow(3, "third");
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  ASSERT_TRUE(h.dispatch(frame(1, "main", 0, 400, true, true)));
  ASSERT_TRUE(h.dispatch(frame(2, "Second", 0, 400, false)));
  const std::string saved = fs.contents(std::string(kStatePath));
  const Runtime& rt = h.runtime();
  const auto focus = [&] {
    std::string out;
    for (std::uint32_t i = 0; i < rt.window_count; ++i) out += rt.windows[i].focused ? '1' : '0';
    return out;
  };
  const struct {
    std::uint64_t reported;
    const char* focus;
  } cases[] = {{2, "100"}, {9, "100"}, {3, "001"}, {2, "001"}, {1, "100"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    h.runtime().frame_needed = false;
    ASSERT_TRUE(h.dispatch(PlatformEvent::windowFocused({c.reported})));
    EXPECT_EQ(focus(), c.focus);
    EXPECT_TRUE(rt.frame_needed);
    EXPECT_EQ(fs.contents(std::string(kStatePath)), saved) << "a focus report writes no record";
  }
  // Open again, the window takes the focus it is given.
  ASSERT_TRUE(h.dispatch(frame(2, "Second", 0, 400)));
  ASSERT_TRUE(h.dispatch(PlatformEvent::windowFocused({2})));
  EXPECT_EQ(focus(), "010");
}

// Seeded reports of frames (open or closed, focused or not) and focus,
// over three windows and an id no window has: after each, at most one
// window is focused, no closed window is, and a focus report moved the
// focus exactly when it named an open window.
TEST(WindowFocus, SeededReportsNeverFocusAClosedWindow) {
  RuntimeHarness h;
  h.addWindow(1, "main");
  h.addWindow(2, "second");
  h.addWindow(3, "third");
  const Runtime& rt = h.runtime();
  // Each seed goes on from where the one before left the windows.
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const auto focused = [&] {
      std::vector<std::uint64_t> out;
      for (std::uint32_t i = 0; i < rt.window_count; ++i) {
        if (rt.windows[i].focused) out.push_back(rt.windows[i].id);
      }
      return out;
    };
    for (int step = 0; step < 300; ++step) {
      const std::uint64_t id = 1 + random() % 4;
      const std::vector<std::uint64_t> before = focused();
      const auto index = findWindowIndex(rt, id);
      const bool was_open = index && rt.windows[*index].open;
      if (id != 4 && random() % 2 == 0) {
        const std::string label = std::string(rt.windows[*index].label.view());
        ASSERT_TRUE(h.dispatch(frame(id, label, 0, 400, random() % 3 != 0, random() % 2 == 0)));
      } else {
        ASSERT_TRUE(h.dispatch(PlatformEvent::windowFocused({id})));
        EXPECT_EQ(focused(), was_open ? std::vector<std::uint64_t>{id} : before) << "step " << step;
      }
      const std::vector<std::uint64_t> after = focused();
      ASSERT_LE(after.size(), 1u) << "step " << step;
      for (const std::uint64_t f : after) EXPECT_TRUE(rt.windows[*findWindowIndex(rt, f)].open) << "step " << step;
    }
  }
}

TEST(WindowFrame, StateFileFailureIsOnlyLogged) {
  RuntimeHarness h;
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  fs.failAt(kStateDir, Error::AccessDenied);
  h.addWindow(1, "main");
  ASSERT_TRUE(h.dispatch(frame(1, "main", 5, 400)));
  const auto failed = h.log().named("window.state.save_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]->message, "AccessDenied");
  EXPECT_EQ(failed[0]->text("label"), "main");
  EXPECT_EQ(h.runtime().windows[0].x, 5);
  EXPECT_EQ(h.log().count("window.frame"), 1u);
}

// The labels and messages of the `window.state.save_failed` records.
std::vector<std::string> saveFailures(RuntimeHarness& h) {
  std::vector<std::string> out;
  for (const auto* record : h.log().named("window.state.save_failed")) {
    out.push_back(record->text("label") + " " + record->message.value_or(""));
  }
  return out;
}

// A file where the state folder goes: a window dragged over 300 frames
// logs its failed saves once, and a second window failing the same way is
// said once too.
TEST(WindowFrame, AFailureThatLastsIsSaidOnceForEachWindow) {
  RuntimeHarness h;
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  fs.putFile(kStateDir, "not a folder");
  h.addWindow(1, "main");
  h.addWindow(2, "inspector");
  for (int move = 0; move < 300; ++move) ASSERT_TRUE(h.dispatch(frame(1, "main", static_cast<float>(move), 400)));
  const std::vector<std::string> said = saveFailures(h);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("main ", 0), 0u) << said[0];
  EXPECT_EQ(h.log().count("window.frame"), 300u);
  EXPECT_EQ(h.runtime().windows[0].x, 299);
  for (int move = 0; move < 30; ++move) {
    ASSERT_TRUE(h.dispatch(frame(2, "inspector", static_cast<float>(move), 300)));
    ASSERT_TRUE(h.dispatch(frame(1, "main", static_cast<float>(move), 400)));
  }
  EXPECT_EQ(saveFailures(h), (std::vector<std::string>{said[0], "inspector" + said[0].substr(4)}));
}

// A failure, then a save that goes through, then the failure again: said
// twice, and the save in between writes the last frame held back. Another
// error in a row is another failure.
TEST(WindowFrame, AFailureIsSaidAgainAfterASuccessOrWithAnotherError) {
  RuntimeHarness h;
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  h.addWindow(1, "main");
  fs.failAt(kStateDir, Error::AccessDenied);
  for (int move = 0; move < 20; ++move) ASSERT_TRUE(h.dispatch(frame(1, "main", 1, 400)));
  fs.stopFailingAt(kStateDir);
  ASSERT_TRUE(h.dispatch(frame(1, "main", 2, 400)));
  EXPECT_NE(fs.contents(kStatePath).find(".x = 2,"), std::string::npos) << fs.contents(kStatePath);
  fs.failAt(kStateDir, Error::AccessDenied);
  for (int move = 0; move < 20; ++move) ASSERT_TRUE(h.dispatch(frame(1, "main", 3, 400)));
  EXPECT_EQ(saveFailures(h), (std::vector<std::string>{"main AccessDenied", "main AccessDenied"}));
  fs.failAt(kStateDir, Error::NotADirectory);
  for (int move = 0; move < 20; ++move) ASSERT_TRUE(h.dispatch(frame(1, "main", 4, 400)));
  fs.failAt(kStateDir, Error::AccessDenied);
  ASSERT_TRUE(h.dispatch(frame(1, "main", 5, 400)));
  EXPECT_EQ(saveFailures(h), (std::vector<std::string>{"main AccessDenied", "main AccessDenied", "main NotADirectory",
                                                      "main AccessDenied"}));
}

// What the state folder and file do in a seeded run (below).
enum class StateMode : std::uint8_t {
  well,
  folder_refused,    // the folder cannot be made: AccessDenied
  folder_not_one,    // something else at the folder's path: NotADirectory
  file_refused,      // the file cannot be read: AccessDenied
  disk_full,         // nothing can be written: NoSpaceLeft
  pipe_at_file,      // a pipe where the file goes: read as no records, then replaced
  folder_at_file,    // a folder where the file goes: read as no records, never replaced
};
constexpr std::size_t kStateModes = 7;

// The window-state records of one event: "update_failed", "save_failed"
// and "read_failed", with the label (the path for the last) and the error.
std::vector<std::string> windowFailureRecords(RuntimeHarness& h) {
  std::vector<std::string> out;
  for (const auto& record : h.log().records()) {
    constexpr std::string_view kPrefix = "window.state.";
    if (!record.name.starts_with(kPrefix) || !record.name.ends_with("_failed")) continue;
    const std::string what = record.name.substr(kPrefix.size());
    const std::string who = what == "read_failed" ? record.text("path") : record.text("label");
    out.push_back(what + " " + who + " " + record.message.value_or(""));
  }
  return out;
}

// The rule, as a model: a window is known by its id; a failure of its
// reservation in the window table, or of its save, is said when it starts
// for that window or its error changes, and again only after that window's
// own success; something other than a file at the file's path is said
// when the save that reads it finds it, once until a save reads a file
// there (or finds none). The model knows what fails from the rules the
// Parts give: a table of 16 windows, labels of 64 bytes, titles of 128 in
// the table and 256 in the file, and what each state of the folder does.
class WindowFailureModel {
 public:
  struct Window {
    std::string label;
    std::string title;
  };

  // The records one frame report of window `id` gives.
  std::vector<std::string> event(std::uint64_t id, const Window& w, StateMode mode, bool& pipe_there) {
    std::vector<std::string> said;
    if (!recorded_.contains(id)) {
      std::optional<Error> refused;
      if (recorded_.size() == kWindowCapacity) {
        refused = Error::WindowLimitReached;
      } else if (w.label.size() > kWindowLabelBytes || w.title.size() > kWindowTitleBytes) {
        refused = Error::NoSpaceLeft;
      }
      if (refused) sayOnce(update_[id], refused, "update_failed " + w.label, said);
      if (!refused) recorded_.insert(id);
    }
    if (recorded_.contains(id)) update_.erase(id);
    const SaveOutcome save = saveOutcome(w, mode, pipe_there);
    sayOnce(save_[id], save.failed, "save_failed " + w.label, said);
    if (!save.failed) save_.erase(id);
    if (save.unreadable) {
      sayOnce(unreadable_, save.unreadable, "read_failed " + std::string(kStatePath), said);
    } else if (save.read) {
      unreadable_.reset();
    }
    return said;
  }

 private:
  struct SaveOutcome {
    std::optional<Error> failed;
    std::optional<Error> unreadable;  // what was read as no records
    bool read = false;                // a file was read, or none was there
  };

  static void sayOnce(std::optional<Error>& run, std::optional<Error> error, const std::string& what,
                      std::vector<std::string>& said) {
    if (!error || run == error) return;
    run = error;
    said.push_back(what + " " + std::string(errorName(*error)));
  }

  static SaveOutcome saveOutcome(const Window& w, StateMode mode, bool& pipe_there) {
    if (w.title.size() > kWindowStateTextBytes) return {Error::NoSpaceLeft, {}, false};
    switch (mode) {
      case StateMode::well: return {{}, {}, true};
      case StateMode::folder_refused: return {Error::AccessDenied, {}, false};
      case StateMode::folder_not_one: return {Error::NotADirectory, {}, false};
      case StateMode::file_refused: return {Error::AccessDenied, {}, false};
      case StateMode::disk_full: return {Error::NoSpaceLeft, {}, true};
      case StateMode::pipe_at_file: {
        // The save puts the file in the pipe's place.
        const bool was_there = std::exchange(pipe_there, false);
        if (was_there) return {{}, Error::NotARegularFile, false};
        return {{}, {}, true};
      }
      case StateMode::folder_at_file: return {Error::IsADirectory, Error::IsADirectory, false};
    }
    return {};
  }

  std::set<std::uint64_t> recorded_;
  std::map<std::uint64_t, std::optional<Error>> update_;
  std::map<std::uint64_t, std::optional<Error>> save_;
  std::optional<Error> unreadable_;
};

// Puts the state folder and file in `mode` (from whatever the last mode
// left).
void enterStateMode(test::MemoryFileSystem& fs, StateMode mode) {
  fs.stopFailingAt(kStateDir);
  fs.stopFailingAt(kStatePath);
  fs.limitCapacity(SIZE_MAX);
  if (fs.isDirectory(kStatePath) || (fs.exists(kStatePath) && fs.stat(kStatePath)->kind != FileKind::file)) {
    ASSERT_TRUE(fs.remove(kStatePath));
  }
  switch (mode) {
    case StateMode::well: break;
    case StateMode::folder_refused: fs.failAt(kStateDir, Error::AccessDenied); break;
    case StateMode::folder_not_one: fs.failAt(kStateDir, Error::NotADirectory); break;
    case StateMode::file_refused: fs.failAt(kStatePath, Error::AccessDenied); break;
    case StateMode::disk_full: fs.limitCapacity(0); break;
    case StateMode::pipe_at_file: fs.putEntry(kStatePath, FileKind::other); break;
    case StateMode::folder_at_file: fs.putEntry(kStatePath, FileKind::directory); break;
  }
}

// The harness's runtime as a new one (without making the block again,
// which takes the most time of a short run).
void renew(RuntimeHarness& h) {
  initRuntime(h.runtime());
  h.runtime().clock = h.clock().clock();
  h.runtime().trace_sink = h.log().sink();
  h.runtime().tracing_enabled = true;
  h.refreshPlatform();
  h.log().clear();
}

// One seeded sequence of the test below; false (with the failure added)
// at the first event whose records differ from the model's.
bool windowSequenceSaysWhatTheModelSays(RuntimeHarness& h, std::uint64_t seed) {
  constexpr int kEvents = 300;
  std::mt19937_64 random(seed);
  renew(h);
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  const std::size_t count = 1 + random() % 40;
  std::vector<WindowFailureModel::Window> windows;
  for (std::size_t k = 1; k <= count; ++k) {
    WindowFailureModel::Window w{"w" + std::to_string(k), "Window " + std::to_string(k)};
    const std::uint64_t odd = random() % 16;
    if (odd == 0) w.title = std::string(300, 't');  // neither the table nor the file holds it
    if (odd == 1) w.title = std::string(200, 't');  // the file holds it, the table does not
    if (odd == 2) w.label = "w" + std::to_string(k) + std::string(70, 'l');
    windows.push_back(w);
  }
  WindowFailureModel model;
  StateMode mode = StateMode::well;
  bool pipe_there = false;
  std::vector<bool> open(count, false);
  for (int event = 0; event < kEvents; ++event) {
    if (random() % 15 == 0) {
      mode = static_cast<StateMode>(random() % kStateModes);
      enterStateMode(fs, mode);
      pipe_there = mode == StateMode::pipe_at_file;
    }
    const std::size_t k = random() % count;
    // Opened (or opened again), moved while open, or closed.
    open[k] = !open[k] || random() % 4 != 0;
    const WindowFailureModel::Window& w = windows[k];
    h.log().clear();
    const Status dispatched = h.dispatch(PlatformEvent::windowFrameChanged(
        {k + 1, w.label, w.title, static_cast<float>(event), 20, 400, 300, 2, open[k], false, false, false}));
    const std::vector<std::string> want = model.event(k + 1, w, mode, pipe_there);
    const std::vector<std::string> said = windowFailureRecords(h);
    if (!dispatched || said != want) {
      ADD_FAILURE() << "seed " << seed << ", event " << event << ", window " << k + 1 << ": said\n  "
                    << ::testing::PrintToString(said) << "\nwhere the rule gives\n  " << ::testing::PrintToString(want);
      return false;
    }
  }
  return true;
}

// Seeded sequences of 1 to 40 windows opened, moved, closed and opened
// again in any order (some with labels or titles the window table or the
// file cannot hold), while the state folder and file fail in turn in
// several ways, fail with another error, or let saves through: the
// records said, event by event, equal what a model of the rule gives: each
// failure once per run of the same failure for each window, whatever the
// number of windows, again after that window's own success or with another
// error; another window's success ends nothing.
TEST(WindowFrame, SeededWindowsSayEachFailureOncePerRunForEachWindow) {
  constexpr int kSequences = 200;
  RuntimeHarness h;
  int failed = 0;
  for (int sequence = 0; sequence < kSequences; ++sequence) {
    if (!windowSequenceSaysWhatTheModelSays(h, 123'000 + static_cast<std::uint64_t>(sequence))) ++failed;
  }
  EXPECT_EQ(failed, 0) << failed << " of " << kSequences << " sequences";
}

// How many records of `name` the log holds for each label, in the order
// first said.
std::vector<std::pair<std::string, std::size_t>> saidPerLabel(RuntimeHarness& h, std::string_view name) {
  std::vector<std::pair<std::string, std::size_t>> out;
  for (const auto* record : h.log().named(name)) {
    const std::string label = record->text("label");
    auto it = std::ranges::find(out, label, &std::pair<std::string, std::size_t>::first);
    if (it == out.end()) {
      out.emplace_back(label, 1);
    } else {
      ++it->second;
    }
  }
  return out;
}

// Windows past the window table's 16 places, some closed, with a file
// where the state folder goes or with saves that work: each window's
// failures are said once, however many windows there are and whatever the
// others' saves do.
TEST(WindowFrame, EveryWindowPastTheTablesPlacesSaysEachFailureOnce) {
  struct Case {
    const char* what;
    bool folder_is_a_file;
    int windows;
    bool one_at_a_time;  // each opened, moved and closed before the next
    int moves;
  };
  const Case cases[] = {
      {"24 windows opened and closed one at a time", true, 24, true, 30},
      {"20 windows open at once", true, 20, false, 30},
      {"25 windows, saves working", false, 25, false, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeHarness h;
    test::MemoryFileSystem fs;
    persistTo(h.runtime(), fs);
    if (c.folder_is_a_file) fs.putFile(kStateDir, "not a folder");
    const auto label = [](int w) { return "w" + std::to_string(w); };
    const auto move = [&](int w, int x, bool open) {
      ASSERT_TRUE(h.dispatch(frame(static_cast<std::uint64_t>(w), label(w), static_cast<float>(x), 400, open)));
    };
    if (c.one_at_a_time) {
      for (int w = 1; w <= c.windows; ++w) {
        for (int x = 0; x < c.moves; ++x) move(w, x, true);
        move(w, c.moves, false);
      }
    } else {
      for (int x = 0; x < c.moves; ++x) {
        for (int w = 1; w <= c.windows; ++w) move(w, x, true);
      }
    }
    std::vector<std::pair<std::string, std::size_t>> past;
    for (int w = static_cast<int>(kWindowCapacity) + 1; w <= c.windows; ++w) past.emplace_back(label(w), 1);
    EXPECT_EQ(saidPerLabel(h, "window.state.update_failed"), past);
    std::vector<std::pair<std::string, std::size_t>> every;
    for (int w = 1; w <= c.windows && c.folder_is_a_file; ++w) every.emplace_back(label(w), 1);
    EXPECT_EQ(saidPerLabel(h, "window.state.save_failed"), every);
  }
}

// A window whose every save fails (a title longer than the file holds),
// moved between moves of the main window whose saves go through: its
// failure is said once, the main window's successes end nothing of it.
TEST(WindowFrame, AnotherWindowsSuccessEndsNoFailure) {
  RuntimeHarness h;
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  const std::string title(300, 't');
  for (int move = 0; move < 100; ++move) {
    ASSERT_TRUE(h.dispatch(frame(1, "main", static_cast<float>(move), 1360)));
    ASSERT_TRUE(h.dispatch(PlatformEvent::windowFrameChanged(
        {2, "long", title, static_cast<float>(move), 20, 400, 300, 2, true, false, false, false})));
  }
  EXPECT_EQ(saveFailures(h), std::vector<std::string>{"long NoSpaceLeft"});
  EXPECT_EQ(saidPerLabel(h, "window.state.update_failed"),
            (std::vector<std::pair<std::string, std::size_t>>{{"long", 1}}));
  EXPECT_NE(fs.contents(kStatePath).find(".x = 99,"), std::string::npos);
}

// Past the 1,024 windows failing at once the runs keep, one further
// window's failure is said for all of them, none twice; once a window's
// failure ends and gives up its place, a window past them is said again
// under its own label.
TEST(WindowFrame, PastTheWindowsFailingAtOnceTheRunsKeepOneMoreIsSaid) {
  RuntimeHarness h;
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  for (std::uint64_t id = 1; id <= kWindowCapacity; ++id) h.addWindow(id, "w" + std::to_string(id));
  fs.putFile(kStateDir, "not a folder");
  constexpr std::uint64_t kWindows = WindowFailureRuns::kCapacity + 2;
  const auto report = [&](std::uint64_t id) {
    ASSERT_TRUE(h.dispatch(frame(id, "w" + std::to_string(id), 1, 400)));
  };
  for (int round = 0; round < 2; ++round) {
    for (std::uint64_t id = 1; id <= kWindows; ++id) report(id);
  }
  EXPECT_EQ(h.log().count("window.state.save_failed"), WindowFailureRuns::kCapacity + 1);
  // The windows past the table's 16 places, refused their records, fill
  // the runs first with the update failure that lasts.
  EXPECT_EQ(h.log().count("window.state.update_failed"), WindowFailureRuns::kCapacity + 1 - kWindowCapacity);
  // Window 1's save goes through: its place is given up.
  ASSERT_TRUE(fs.remove(kStateDir));
  report(1);
  fs.putFile(kStateDir, "not a folder");
  h.log().clear();
  report(kWindows);
  EXPECT_EQ(saveFailures(h), std::vector<std::string>{"w" + std::to_string(kWindows) + " NotADirectory"});
}

// A pipe or a device where the state file should be is said once, and the
// first save puts the file in its place; a folder there is said once too,
// and so are the saves that fail on it, one run of the same failure.
TEST(WindowFrame, AStateFileThatCannotBeReadIsSaidOnce) {
  for (const FileKind kind : {FileKind::other, FileKind::directory}) {
    RuntimeHarness h;
    test::MemoryFileSystem fs;
    persistTo(h.runtime(), fs);
    fs.putEntry(kStatePath, kind);
    h.addWindow(1, "main");
    for (int report = 0; report < 3; ++report) ASSERT_TRUE(h.dispatch(frame(1, "main", 5.0f * report, 400)));
    const auto said = h.log().named("window.state.read_failed");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0]->level, TraceLevel::warn);
    EXPECT_EQ(said[0]->message, kind == FileKind::directory ? "IsADirectory" : "NotARegularFile");
    EXPECT_EQ(said[0]->text("path"), kStatePath);
    EXPECT_EQ(h.log().count("window.state.save_failed"), kind == FileKind::directory ? 1u : 0u);
    EXPECT_EQ(h.log().count("window.frame"), 3u);
    if (kind != FileKind::directory) {
      EXPECT_NE(fs.contents(kStatePath).find(".x = 10,"), std::string::npos) << fs.contents(kStatePath);
    }
  }
}

// Two windows each report three frames, their state saved on `memory`
// (through the file system the runtime was given): every save goes through
// with no wait, and the log says `name` with `message` once, with the state
// file's path.
void expectEverySaveAndSaidOnce(RuntimeHarness& h, const test::MemoryFileSystem& memory, std::string_view name,
                                std::string_view message) {
  h.addWindow(1, "main");
  h.addWindow(2, "inspector");
  for (int report = 0; report < 3; ++report) {
    ASSERT_TRUE(h.dispatch(frame(1, "main", 5.0f * report, 400)));
    ASSERT_TRUE(h.dispatch(frame(2, "inspector", 7.0f * report, 300)));
  }
  const auto said = h.log().named(name);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0]->level, TraceLevel::warn);
  EXPECT_EQ(said[0]->message, message);
  EXPECT_EQ(said[0]->text("path"), kStatePath);
  EXPECT_EQ(h.log().count("window.state.save_failed"), 0u);
  EXPECT_NE(memory.contents(kStatePath).find(".x = 10,"), std::string::npos) << memory.contents(kStatePath);
  EXPECT_NE(memory.contents(kStatePath).find(".x = 14,"), std::string::npos) << memory.contents(kStatePath);
  EXPECT_EQ(memory.sleepCount(), 0u);
}

// A file system that shows every file open to others whatever it was made
// with (a share mounted with a fixed file mode): the state file's lock is
// used as it is, every save goes through with no wait and nothing left
// beside the file, and the log says so once in the run.
TEST(WindowFrame, AFileSystemThatKeepsNoModesIsSaidOnceAndEverySaveIsMade) {
  class FixedModes final : public testing::ForwardingFileSystem {
   public:
    using ForwardingFileSystem::ForwardingFileSystem;
    Result<FileStat> stat(std::string_view path) override { return shown(inner().stat(path)); }
    Result<FileStat> statOpen(FileHandle file) override { return shown(inner().statOpen(file)); }

   private:
    static Result<FileStat> shown(Result<FileStat> found) {
      if (found && found->kind == FileKind::file) found->open_to_others = true;
      return found;
    }
  };
  RuntimeHarness h;
  test::MemoryFileSystem memory;
  FixedModes fs(memory);
  persistTo(h.runtime(), fs);
  expectEverySaveAndSaidOnce(h, memory, kModesNotKeptName, kModesNotKeptMessage);
  EXPECT_EQ(memory.namesIn(kStateDir), (std::vector<std::string>{"windows.zon", "windows.zon.lock"}));
}

// An older version's state lock (open to others) whose every temporary
// name of the set-aside others hold: the lock is used where it is, closed
// to others, every save goes through with no wait, what stands at those
// names is left as it is, and the log says so once in the run.
TEST(WindowFrame, EveryTemporaryNameTakenIsSaidOnceAndEverySaveIsMade) {
  // Shows the lock as an older version left it, open to others, until it
  // is closed to others.
  class OlderLock final : public testing::ForwardingFileSystem {
   public:
    OlderLock(FileSystem& inner, std::uint64_t inode) : ForwardingFileSystem(inner), inode_(inode) {}
    Result<FileStat> stat(std::string_view path) override { return shown(inner().stat(path)); }
    Result<FileStat> statOpen(FileHandle file) override { return shown(inner().statOpen(file)); }
    Status makeOpenFileUsersAlone(FileHandle file) override {
      const Result<FileStat> opened = inner().statOpen(file);
      if (opened && opened->inode == inode_) closed_ = true;
      return {};
    }

   private:
    Result<FileStat> shown(Result<FileStat> found) const {
      if (found && found->inode == inode_ && !closed_) found->open_to_others = true;
      return found;
    }
    std::uint64_t inode_;
    bool closed_ = false;
  };
  RuntimeHarness h;
  test::MemoryFileSystem memory;
  const std::string lock = std::string(kStatePath) + ".lock";
  memory.putFile(lock, "");
  const std::uint64_t inode = memory.stat(lock).value().inode;
  std::vector<std::string> taken;
  for (int index = 0; index < kSetAsideTemporaryNames; ++index) {
    taken.push_back(lock + "." + std::to_string(inode) + (index == 0 ? "" : "." + std::to_string(index)) + ".tmp");
    memory.putEntry(taken.back(), index % 2 == 0 ? FileKind::symlink : FileKind::other);
  }
  OlderLock fs(memory, inode);
  persistTo(h.runtime(), fs);
  expectEverySaveAndSaidOnce(h, memory, kSetAsideNamesTakenName, kSetAsideNamesTakenMessage);
  EXPECT_EQ(memory.stat(lock).value().inode, inode);
  for (const std::string& name : taken) EXPECT_TRUE(memory.exists(name)) << name;
  EXPECT_EQ(memory.namesIn(kStateDir).size(), 2 + taken.size());
}

// Saves held back, by a file that cannot be read or by its lock held by
// another copy of the program, are logged once in a row, whatever the
// number of frame changes; the first save that goes through writes every
// window's last frame, and a later hold is logged again.
TEST(WindowFrame, SavesHeldBackAreLoggedOnceInARowAndWrittenLater) {
  RuntimeHarness h;
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  h.addWindow(1, "main");
  h.addWindow(2, "second");
  ASSERT_TRUE(h.dispatch(frame(2, "second", 0, 300)));
  const std::string before = fs.contents(kStatePath);

  fs.failAt(kStatePath, Error::AccessDenied);
  for (int report = 0; report < 3; ++report) ASSERT_TRUE(h.dispatch(frame(1, "main", 5.0f * report, 400)));
  auto failed = h.log().named("window.state.save_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]->message, "AccessDenied");
  EXPECT_EQ(failed[0]->text("label"), "main");
  EXPECT_EQ(h.log().count("window.frame"), 4u);
  EXPECT_EQ(fs.contents(kStatePath), before);

  fs.stopFailingAt(kStatePath);
  ASSERT_TRUE(h.dispatch(frame(2, "second", 30, 300)));
  EXPECT_NE(fs.contents(kStatePath).find(".x = 10, .y = 20, .width = 400"), std::string::npos);
  EXPECT_NE(fs.contents(kStatePath).find(".x = 30, .y = 20, .width = 300"), std::string::npos);

  const FileHandle other = fs.open(std::string(kStatePath) + ".lock", OpenMode::append, kPrivateFileMode).value();
  ASSERT_TRUE(fs.tryLock(other).value());
  for (int report = 0; report < 3; ++report) ASSERT_TRUE(h.dispatch(frame(1, "main", 50, 400)));
  failed = h.log().named("window.state.save_failed");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[1]->message, "SaveInProgress");
  EXPECT_LE(fs.sleptNs(), kWindowStateLockWaitNs + kWindowStateLockStepNs) << "one wait in all";
  fs.close(other);
  ASSERT_TRUE(h.dispatch(frame(2, "second", 60, 300)));
  EXPECT_NE(fs.contents(kStatePath).find(".x = 50, .y = 20, .width = 400"), std::string::npos);
  EXPECT_EQ(h.log().count("window.state.save_failed"), 2u);
  EXPECT_EQ(h.log().count("window.state.read_failed"), 0u);
}

// Seventeen runs in a row, each opening a window of a new label (as an
// application that labels its windows by document) and moving it, on a file
// an older version left full of 16 other windows: after every run the
// file holds that run's window and the main window at their last
// positions, the windows of the runs before it while there is room, and at
// most 16 records. A save that cannot be written (the disk full in one run)
// is logged and written by the next save.
TEST(WindowFrame, SeventeenRunsEachWithANewWindowKeepEveryRunsWindowAtItsLastPosition) {
  test::MemoryFileSystem fs;
  std::string full = ".{ .windows = .{\n";
  for (int i = 0; i < 16; ++i) full += "  .{ .id = 2, .label = \"old" + std::to_string(i) + "\", .x = 1 },\n";
  fs.putFile(kStatePath, full + "} }\n");
  constexpr int kFullDiskRun = 8;
  for (int run = 0; run < 17; ++run) {
    SCOPED_TRACE(run);
    RuntimeHarness h;
    persistTo(h.runtime(), fs);
    const std::string doc = "doc" + std::to_string(run);
    h.addWindow(1, "main");
    h.addWindow(2, doc);
    ASSERT_TRUE(h.dispatch(frame(1, "main", static_cast<float>(run), 1360)));
    ASSERT_TRUE(h.dispatch(frame(2, doc, 10, 400)));
    if (run == kFullDiskRun) {
      const std::string before = fs.contents(kStatePath);
      fs.limitCapacity(before.size());
      ASSERT_TRUE(h.dispatch(frame(2, doc, 50, 400)));
      EXPECT_EQ(fs.contents(kStatePath), before);
      fs.limitCapacity(SIZE_MAX);
      const auto failed = h.log().named("window.state.save_failed");
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0]->message, "NoSpaceLeft");
      EXPECT_EQ(failed[0]->text("label"), doc);
      EXPECT_EQ(h.runtime().window_state.pending.count, 1u);
      ASSERT_TRUE(h.dispatch(frame(1, "main", static_cast<float>(run), 1360)));
    } else {
      ASSERT_TRUE(h.dispatch(frame(2, doc, 100.0f + static_cast<float>(run), 400)));
      EXPECT_EQ(h.log().count("window.state.save_failed"), 0u);
    }
    EXPECT_EQ(h.runtime().window_state.pending.count, 0u);

    const std::string text = fs.contents(kStatePath);
    WindowStateFileRecords list;
    readWindowStates(text, list);
    EXPECT_EQ(list.count, 16u);
    ASSERT_TRUE(findWindowState(text, "main"));
    EXPECT_EQ(findWindowState(text, "main")->x, static_cast<float>(run));
    // This run's window and those of the 14 runs before it.
    for (int earlier = std::max(0, run - 14); earlier <= run; ++earlier) {
      const auto record = findWindowState(text, "doc" + std::to_string(earlier));
      ASSERT_TRUE(record) << earlier;
      EXPECT_EQ(record->x, earlier == kFullDiskRun ? 50.0f : 100.0f + static_cast<float>(earlier)) << earlier;
    }
    if (run >= 15) {
      EXPECT_FALSE(findWindowState(text, "doc" + std::to_string(run - 15)));
    }
  }
}

TEST(WindowFrame, UnknownWindowGetsARecordThatFollowsTheAppSource) {
  RuntimeHarness h;
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  ASSERT_TRUE(h.dispatch(PlatformEvent::windowFrameChanged(
      {7, "extra", "Extra", 10, 20, 300, 200, 1, true, false, false, false})));
  ASSERT_EQ(h.runtime().window_count, 1u);
  const RuntimeWindow& window = h.runtime().windows[0];
  EXPECT_EQ(window.id, 7u);
  EXPECT_EQ(window.label.view(), "extra");
  EXPECT_TRUE(window.follows_app_source);
  EXPECT_EQ(window.width, 300);
  EXPECT_NE(fs.contents(kStatePath).find(".id = 7, .label = \"extra\", .title = \"Extra\""), std::string::npos);
}

TEST(WindowFrame, RefusedReservationIsLoggedAndTheStateStillSaved) {
  RuntimeHarness h;
  test::MemoryFileSystem fs;
  persistTo(h.runtime(), fs);
  for (std::uint64_t id = 1; id <= kWindowCapacity; ++id) h.addWindow(id, "w" + std::to_string(id));
  ASSERT_TRUE(h.dispatch(frame(40, "late", 0, 300)));
  const auto failed = h.log().named("window.state.update_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]->message, "WindowLimitReached");
  EXPECT_EQ(failed[0]->text("label"), "late");
  EXPECT_EQ(h.runtime().window_count, kWindowCapacity);
  EXPECT_NE(fs.contents(kStatePath).find(".id = 40, .label = \"late\""), std::string::npos);
  EXPECT_EQ(h.log().count("window.frame"), 1u);
}

}  // namespace
}  // namespace teskar
