// The board through the runtime as the program runs it: its windows and
// their boards, its answers to provenance requests, its "Note" button, and
// the main window's saved place.
#include "examples/board/board.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "teskar/automation/automation_hooks.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/runtime_harness.hpp"

namespace {

using teskar::PlatformEvent;
using teskar::PlatformEventKind;
using teskar::testing::RuntimeHarness;

constexpr std::string_view kInbox = "/auto";

// The board's runtime over the recording platform, automation on with its
// folder in memory, started as the program starts it.
class BoardRun {
 public:
  void start() {
    teskar::Runtime& r = h.runtime();
    ASSERT_TRUE(board::fillConfig(r.config));
    ASSERT_TRUE(board::configureBridge(r));
    ASSERT_TRUE(teskar::setAutomationServer(r.automation, 1'000'000'000, inbox, kInbox, board::kName));
    r.automation_enabled = true;
    teskar::installAutomationHooks(r);
    inbox.setClock(1'700'000'000'000'000'000);
    ASSERT_TRUE(step(PlatformEvent::of(PlatformEventKind::app_start)));
    settle();
  }

  teskar::Status step(const PlatformEvent& event) { return teskar::dispatchPlatformEvent(h.runtime(), app, event); }

  // Frame requests until nothing asks for one: a frame gives the boards,
  // the next publishes them.
  void settle() {
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(step(PlatformEvent::of(PlatformEventKind::frame_requested)));
  }

  // A request of the page of window 1; answers whether it was answered ok.
  bool page(const std::string& command, const std::string& payload) {
    const std::string message = R"({"id":"1","command":")" + command + R"(","payload":)" + payload + "}";
    const std::size_t before = h.platform().calls().size();
    EXPECT_TRUE(step(PlatformEvent::bridgeMessage({message, board::kPageOrigin, 1, "main"})));
    const auto& calls = h.platform().calls();
    for (std::size_t i = before; i < calls.size(); ++i) {
      if (calls[i].name == "completeWebViewBridge") return calls[i].args.at(2).find(R"(\"ok\":true)") != std::string::npos;
    }
    return false;
  }

  // One automation command, taken at the next frame request.
  void command(const std::string& line) {
    inbox.putFile(std::string(kInbox) + "/command-" + std::to_string(++commands) + ".txt", line + "\n");
    ASSERT_TRUE(step(PlatformEvent::of(PlatformEventKind::frame_requested)));
  }

  // Each window of the table: its label, whether it is open, and the title
  // of its board ("none" without a canvas view; "views" for a closed window
  // that still has any view).
  std::vector<std::string> boards() {
    std::vector<std::string> out;
    const teskar::Runtime& r = h.runtime();
    for (std::uint32_t i = 0; i < r.window_count; ++i) {
      const teskar::RuntimeWindow& w = r.windows[i];
      std::string line = std::string(w.label.view()) + (w.open ? " open " : " closed ");
      const auto slot = teskar::findViewIndex(r, w.id, board::kCanvasLabel);
      if (!slot) {
        line += "none";
      } else {
        const auto title = teskar::canvasWidgetNodeIndexById(r.views[*slot], board::kTitleId);
        line += title ? std::string(r.views[*slot].canvas.layout_nodes[*title].node.text) : "no title";
      }
      bool any_view = false;
      for (std::uint32_t v = 0; v < r.view_count; ++v) any_view = any_view || r.views[v].window_id == w.id;
      if (!w.open && any_view) line += " views";
      out.push_back(line);
    }
    return out;
  }

  RuntimeHarness h;
  // The handler's context.
  board::Boards state;
  teskar::AppHandle app = board::appHandle("/opt/board/Resources/page", state);
  teskar::test::MemoryFileSystem inbox;
  int commands = 0;
};

// Windows made, closed and made again with the same labels, in a seeded
// order: after each change and its frames, every open window has one board
// titled after its label, and a closed one has no view left.
TEST(BoardWindows, EveryOpenWindowHasItsBoardWhateverOpensAndCloses) {
  BoardRun run;
  ASSERT_NO_FATAL_FAILURE(run.start());
  EXPECT_EQ(run.boards(), (std::vector<std::string>{"main open Board: main"}));
  const std::vector<std::string> labels = {"notes", "list", "side"};
  std::mt19937_64 random(107);
  std::size_t reopened = 0;
  for (int n = 0; n < 200; ++n) {
    const std::string& label = labels[random() % labels.size()];
    const bool open = [&] {
      for (const std::string& line : run.boards()) {
        if (line.starts_with(label + " open ")) return true;
      }
      return false;
    }();
    const bool was_made = [&] {
      for (const std::string& line : run.boards()) {
        if (line.starts_with(label + " ")) return true;
      }
      return false;
    }();
    SCOPED_TRACE("step " + std::to_string(n) + (open ? " closes " : " opens ") + label);
    if (open) {
      ASSERT_TRUE(run.page("teskar.window.close", R"({"label":")" + label + R"("})"));
    } else {
      ASSERT_TRUE(run.page("teskar.window.create", R"({"label":")" + label + R"(","title":"T"})"));
      if (was_made) ++reopened;
    }
    ASSERT_NO_FATAL_FAILURE(run.settle());
    for (const std::string& line : run.boards()) {
      const std::string name = line.substr(0, line.find(' '));
      if (line.find(" open ") != std::string::npos) {
        EXPECT_EQ(line, name + " open Board: " + name);
      } else {
        EXPECT_EQ(line, name + " closed none");
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(reopened, 30u);
}

// A board with a text area of 70,000 bytes below it: its texts pass the
// 65,536 bytes a view's text store holds, so the tree is refused.
teskar::Status boardWithLongArea(std::string_view title, board::Tree& tree) {
  static const std::string text = [] {
    std::string lines;
    while (lines.size() < 70'000) lines += "lorem ipsum dolor sit amet\n";
    return lines.substr(0, 70'000);
  }();
  TRY(board::boardTree(title, tree));
  teskar::WidgetLayoutNode area;
  area.node.kind = teskar::WidgetKind::text_area;
  area.node.widget_id = 6;
  area.node.text = text;
  area.node.frame = area.frame = {10, 112, 380, 180};
  area.depth = 1;
  area.parent_index = {0, true};
  return tree.push(area, teskar::Error::WidgetNodeLimitReached);
}

// A window whose board is refused (its tree, or its view's GPU settings)
// is left without one: the refusal is said once, as one dispatch.error of
// the frame, and 600 frames (10 s at 60 a second) later nothing more was
// tried, logged or made. A window opened later gets its one try; a new
// design gives both their boards.
TEST(BoardRefused, ARefusedBoardIsSaidOnceAndNotTriedAgainUntilTheDesignChanges) {
  board::BoardDesign long_area;
  long_area.tree = &boardWithLongArea;
  board::BoardDesign premultiplied;
  premultiplied.gpu.alpha_mode = 2;
  const struct {
    std::string name;
    board::BoardDesign design;
    std::string error;
  } cases[] = {
      {"a 70,000-byte text area", long_area, "WidgetTextTooLarge"},
      {"premultiplied alpha", premultiplied, "UnsupportedViewKind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoardRun run;
    run.state.design = c.design;
    ASSERT_NO_FATAL_FAILURE(run.start());
    const auto& log = run.h.log();
    const auto said = [&](std::size_t times) {
      const auto errors = log.named("dispatch.error");
      ASSERT_EQ(errors.size(), times);
      for (const auto* error : errors) {
        EXPECT_EQ(error->message, c.error);
        EXPECT_EQ(error->text("event"), "lifecycle");
      }
    };
    // Ten seconds of frame requests, 1/60 s apart on the test clock:
    // nothing is logged, asked of the platform or made.
    const auto stillFor600Frames = [&] {
      const std::size_t records = log.records().size();
      const std::size_t calls = run.h.platform().calls().size();
      const std::uint32_t views = run.h.runtime().view_count;
      for (int frame = 0; frame < 600; ++frame) {
        run.h.clock().now_ns += 16'666'667;
        ASSERT_TRUE(run.step(PlatformEvent::of(PlatformEventKind::frame_requested)));
      }
      EXPECT_EQ(log.records().size(), records);
      EXPECT_EQ(run.h.platform().calls().size(), calls);
      EXPECT_EQ(run.h.runtime().view_count, views);
    };
    ASSERT_NO_FATAL_FAILURE(said(1));
    EXPECT_EQ(run.boards(), (std::vector<std::string>{"main open none"}));
    ASSERT_NO_FATAL_FAILURE(stillFor600Frames());
    ASSERT_NO_FATAL_FAILURE(said(1));

    ASSERT_TRUE(run.page("teskar.window.create", R"({"label":"notes"})"));
    ASSERT_NO_FATAL_FAILURE(run.settle());
    ASSERT_NO_FATAL_FAILURE(said(2));
    EXPECT_EQ(run.boards(), (std::vector<std::string>{"main open none", "notes open none"}));
    ASSERT_NO_FATAL_FAILURE(stillFor600Frames());
    ASSERT_NO_FATAL_FAILURE(said(2));

    board::redesign(run.state, run.h.runtime(), board::BoardDesign{});
    ASSERT_NO_FATAL_FAILURE(run.settle());
    EXPECT_EQ(run.boards(), (std::vector<std::string>{"main open Board: main", "notes open Board: notes"}));
    ASSERT_NO_FATAL_FAILURE(said(2));
  }
}

// The application's answer is the whole "provenance.txt", for a widget
// named by id or by a point, in any window; a widget id that is not there
// gets the runtime's error line, not an earlier answer.
TEST(BoardProvenance, AnswersWhichCodeMadeTheWidget) {
  BoardRun run;
  ASSERT_NO_FATAL_FAILURE(run.start());
  ASSERT_TRUE(run.page("teskar.window.create", R"({"label":"notes"})"));
  ASSERT_NO_FATAL_FAILURE(run.settle());
  const struct {
    std::string command;
    std::string file;
  } cases[] = {
      {"provenance canvas 4",
       "provenance window=1 view=canvas id=4 source=\"board.cpp boardTree\" widget=\"the Done check box\"\n"},
      {"provenance canvas at 340 50",
       "provenance window=1 view=canvas id=5 source=\"board.cpp boardTree\" widget=\"the Note button\"\n"},
      {"provenance @w2/canvas 3",
       "provenance window=2 view=canvas id=3 source=\"board.cpp boardTree\" widget=\"the note field\"\n"},
      {"provenance canvas 42",
       "provenance error view=canvas id=42 message=\"no widget with this id in the view - ids go stale across "
       "rebuilds, re-read the snapshot\"\n"},
      {"provenance canvas 1", "provenance window=1 view=canvas id=1 source=\"board.cpp boardTree\" widget=\"the "
                              "board's column\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_NO_FATAL_FAILURE(run.command(c.command));
    EXPECT_EQ(run.inbox.contents(std::string(kInbox) + "/provenance.txt"), c.file);
  }
}

// The "Note" button's command logs the field's text with the window and the
// view it came from.
TEST(BoardNote, LogsTheNoteOfTheWindowPressed) {
  BoardRun run;
  ASSERT_NO_FATAL_FAILURE(run.start());
  ASSERT_TRUE(run.page("teskar.window.create", R"({"label":"notes"})"));
  ASSERT_NO_FATAL_FAILURE(run.settle());
  ASSERT_NO_FATAL_FAILURE(run.command("widget-action @w2/canvas 3 set_text milk"));
  ASSERT_NO_FATAL_FAILURE(run.command("widget-click @w2/canvas 5"));
  const auto notes = run.h.log().named("board.note");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->text("text"), "milk");
  EXPECT_EQ(notes[0]->field("window_id")->u64, 2u);
  EXPECT_EQ(notes[0]->text("view_label"), "canvas");
}

// The main window, which is also the first start-up window, opens at the
// place saved for it and keeps its size.
TEST(BoardConfig, TheMainWindowTakesItsSavedPlace) {
  teskar::test::MemoryFileSystem fs;
  const std::vector<teskar::EnvironmentEntry> environment = {{"HOME", "/Users/a"}};
  const teskar::WindowStatePaths state = teskar::resolveWindowStatePaths(environment, board::kBundleIdentifier);
  fs.putFile(state.path.view(), ".{ .windows = .{ .{ .id = 1, .label = \"main\", .x = 100, .y = 50, .width = 420, "
                                ".height = 348 }, }, }\n");
  teskar::AppConfig config;
  ASSERT_TRUE(board::fillConfig(config));
  board::restoreMainWindow(config, fs, state);
  for (const teskar::WindowConfig* window : {&config.main_window, &config.startup_windows[0]}) {
    EXPECT_TRUE(window->restore_frame);
    EXPECT_EQ(window->x, 100);
    EXPECT_EQ(window->y, 50);
    EXPECT_EQ(window->width, 420);
    EXPECT_EQ(window->height, 320);
  }
}

}  // namespace
