#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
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

// Seeded runs of window moves (three windows, frames in any order) while
// the state folder or file fails in turn in one of several ways, or the
// disk fills, or all goes well, against a model of the rule: a failed save
// is said when the window's saves were not already failing with that
// error since the last save that went through; nothing else is said.
TEST(WindowFrame, SeededFailuresAreSaidOncePerRunOfTheSameFailureForEachWindow) {
  struct Mode {
    const char* what;
    std::string_view path;  // what fails, empty for none
    Error error;
  };
  const Mode modes[] = {{"well", {}, Error::AccessDenied},
                        {"folder refused", kStateDir, Error::AccessDenied},
                        {"folder not one", kStateDir, Error::NotADirectory},
                        {"file refused", kStatePath, Error::AccessDenied},
                        {"disk full", {}, Error::NoSpaceLeft}};
  const std::string labels[] = {"main", "inspector", "doc"};
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    RuntimeHarness h;
    test::MemoryFileSystem fs;
    persistTo(h.runtime(), fs);
    for (std::uint64_t id = 1; id <= 3; ++id) h.addWindow(id, labels[id - 1]);
    std::vector<std::string> want;
    std::optional<Error> said[3];
    std::size_t mode = 0;
    for (int move = 0; move < 400; ++move) {
      if (random() % 12 == 0) {
        fs.stopFailingAt(kStateDir);
        fs.stopFailingAt(kStatePath);
        fs.limitCapacity(SIZE_MAX);
        mode = random() % std::size(modes);
        if (!modes[mode].path.empty()) fs.failAt(modes[mode].path, modes[mode].error);
        if (modes[mode].error == Error::NoSpaceLeft) fs.limitCapacity(0);
      }
      const std::size_t w = random() % 3;
      ASSERT_TRUE(h.dispatch(frame(w + 1, labels[w], static_cast<float>(move), 400)));
      if (mode == 0) {
        for (std::optional<Error>& s : said) s.reset();
      } else if (said[w] != modes[mode].error) {
        said[w] = modes[mode].error;
        want.push_back(labels[w] + " " + std::string(errorName(modes[mode].error)));
      }
      ASSERT_EQ(saveFailures(h), want) << "move " << move << ", " << modes[mode].what;
    }
  }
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
