/*
 * Tests the path from a hand-filled runtime through the snapshot model to the printed texts, and
 * on to the three files a frame publishes. The model tests add windows, views and semantics
 * records to a harness, collect them into one shared model, and compare its fields or its printed
 * text. The publication tests run the same kind of runtime with automation switched on over an
 * in-memory file system and drive it with frame requests. Order matters: a test changes the
 * runtime first and collects or publishes afterwards.
 */
#include "teskar/automation/automation_snapshot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/automation/automation_hooks.hpp"
#include "teskar/automation/snapshot_text.hpp"
#include "teskar/base/hash.hpp"
#include "teskar/runtime/file_system.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

// The helpers share one harness and one model: take() fills the model and print() reads it, so
// print() has to follow the take() it is meant to show.
class Snapshot : public ::testing::Test {
 protected:
  Runtime& runtime() { return h.runtime(); }

  // Refills the shared model and returns a reference to it, so a second call also changes what an
  // earlier result refers to.
  const AutomationSnapshot& take(std::string_view fallback = "Untitled") {
    AutomationSnapshotStorage* storage = automationSnapshotStorage(runtime());
    EXPECT_NE(storage, nullptr);
    automationSnapshot(runtime(), *storage, model, fallback);
    return model;
  }

  // Takes a text writer function such as &writeText. A false answer from it fails the test but
  // does not end it, and the text written so far is still returned.
  template <class Print>
  std::string print(Print print_text) {
    GrowableTextWriter text(64);
    EXPECT_TRUE(print_text(model, text));
    // Copied out because the view points into the writer, which ends with this call.
    return std::string(text.view());
  }

  // A GPU-surface view at (10, 20) whose semantics and layout nodes the
  // test fills.
  RuntimeView& canvasView(std::uint64_t window_id, std::string_view label) {
    RuntimeView& view = h.addView(window_id, label, ViewKind::gpu_surface);
    view.frame = {10, 20, 300, 200};
    return view;
  }

  // Takes the next slot without checking for room, so callers must stay within the list. The
  // reference is into the view's own list, so fields a test sets afterwards are seen by the next
  // take().
  static WidgetSemantics& addRecord(RuntimeView& view, std::uint64_t id, SemanticRole role) {
    WidgetSemantics& record = view.canvas.semantics[view.canvas.semantics_count++];
    record = WidgetSemantics{};
    record.widget_id = id;
    record.role = role;
    record.frame = {1, 2, 30, 40};
    return record;
  }

  // A node belongs to the record with the same widget id, whatever its position: WidgetRules adds
  // nodes for widgets 0 and 3 only, and the second node serves the third record.
  static WidgetLayoutNode& addNode(RuntimeView& view, std::uint64_t id) {
    WidgetLayoutNode& node = view.canvas.layout_nodes[view.canvas.layout_node_count++];
    node = WidgetLayoutNode{};
    node.node.widget_id = id;
    node.frame = {0, 0, 100, 100};
    return node;
  }

  testing::RuntimeHarness h;
  AutomationSnapshot model;
};

TEST_F(Snapshot, WithoutWindowsASubstituteWindowStandsIn) {
  // With no window to ask, the substitute's size comes from the last main surface.
  runtime().last_main_surface.width = 800;
  runtime().last_main_surface.height = 600;
  const AutomationSnapshot& m = take();
  ASSERT_EQ(m.windows.size(), 1u);
  const SnapshotWindow& w = m.windows[0];
  EXPECT_EQ(w.id, 1u);
  EXPECT_EQ(w.title, "Untitled");
  EXPECT_EQ(w.x, 0);
  EXPECT_EQ(w.y, 0);
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.focused);
  EXPECT_TRUE(m.views.empty());
  EXPECT_TRUE(m.widgets.empty());
  EXPECT_EQ(print(&writeWindowsText), "window @w1 \"Untitled\" focused=true\n");
  // The first publication reports frame 0; profiling is off.
  EXPECT_FALSE(m.frame_profile_present);
  const std::string text = print(&writeText);
  EXPECT_TRUE(text.starts_with("ready=true protocol=6 frame=0 commands=0 runtime_uptime_ns=")) << text;
  EXPECT_EQ(text.find("frame_profile"), std::string::npos);
  EXPECT_NE(text.find("\nwindow @w1 \"Untitled\" bounds=(0,0 800x600) focused=true frame=0 commands=0\n"),
            std::string::npos);
}

TEST_F(Snapshot, WindowsKeepTableOrderAndUntitledOnesTakeTheFallback) {
  // Ids 7 and then 3, so that a model sorted by id would fail here.
  RuntimeWindow& first = h.addWindow(7, "a");
  (void)first.title.assign("Seven", Error::NoSpaceLeft);
  first.focused = true;
  h.addWindow(3, "b", false);
  const AutomationSnapshot& m = take("Fallback");
  ASSERT_EQ(m.windows.size(), 2u);
  EXPECT_EQ(m.windows[0].title, "Seven");
  EXPECT_TRUE(m.windows[0].focused);
  EXPECT_EQ(m.windows[1].id, 3u);
  EXPECT_EQ(m.windows[1].title, "Fallback");
}

TEST_F(Snapshot, ProfileReportsThePhaseTotalAsN) {
  setFrameProfiling(runtime().frame_profile, true);
  // Samples of 1 to 130 microseconds, given in nanoseconds. The two oldest fall out of the ring,
  // which leaves 3 to 130.
  for (std::uint64_t i = 1; i <= 130; ++i) recordFrameProfileNs(runtime().frame_profile, FrameProfilePhase::emit, i * 1000);
  const AutomationSnapshot& m = take();
  ASSERT_TRUE(m.frame_profile_present);
  // Phases without a sample are listed too: only emit was recorded, yet there is an entry for each
  // phase.
  ASSERT_EQ(m.frame_profile.size(), kFrameProfilePhaseCount);
  const AutomationFrameProfileEntry& emit = m.frame_profile[3];
  EXPECT_EQ(emit.phase_name, "emit");
  EXPECT_EQ(emit.n, 130u);  // the ring holds 128
  EXPECT_EQ(emit.max_us, 130u);
  EXPECT_EQ(emit.p50_us, 66u);  // samples 3..130, nearest rank 64
  // Nearest rank of 90% of 128 is 115.2 rounded up to 116, and the 116th value counting from 3 is
  // 118.
  EXPECT_EQ(emit.p90_us, 118u);
  EXPECT_EQ(m.frame_profile[0].phase_name, "rebuild");
  EXPECT_EQ(m.frame_profile[11].phase_name, "interval");
}

// Widget derivation rules, one row per record of one view.
TEST_F(Snapshot, WidgetRules) {
  h.addWindow(1, "main");
  RuntimeView& view = canvasView(1, "canvas");
  view.canvas.focused_widget_id = 4;
  // Zero means no widget here. The list below has a record with id 0, and it must not come out as
  // hovered or pressed.
  view.canvas.hovered_widget_id = 0;
  view.canvas.pressed_widget_id = 0;
  const WidgetMenuItem menu[] = {{"Copy", 1, 0}};

  WidgetSemantics& checkbox = addRecord(view, 1, SemanticRole::checkbox);
  // Half is already enough for a checkbox to count as selected, while the slider below stays
  // unselected even at 1.0.
  checkbox.numeric_value = {0.5f, true};
  WidgetSemantics& slider = addRecord(view, 2, SemanticRole::slider);
  slider.numeric_value = {1.0f, true};
  WidgetSemantics& child = addRecord(view, 3, SemanticRole::button);
  // A record's parent is an index into the record list, while the snapshot reports a widget id:
  // index 0 is the checkbox, so the row for widget 3 expects parent 1.
  child.parent = {0, true};
  addRecord(view, 4, SemanticRole::textbox);  // the view's focused widget
  WidgetSemantics& anonymous = addRecord(view, 0, SemanticRole::group);
  anonymous.parent = {99, true};  // beyond the list: no parent
  WidgetSemantics& marked = addRecord(view, 6, SemanticRole::button);
  // The record's own hovered state is enough, although the view names no hovered widget; its
  // disabled state turns enabled off.
  marked.states.hovered = 1;
  marked.states.disabled = 1;

  // Layout nodes: the anonymous one carries a menu and a virtual list, which
  // it never reports; widget 3 reports both.
  for (const std::uint64_t id : {std::uint64_t{0}, std::uint64_t{3}}) {
    WidgetLayoutNode& node = addNode(view, id);
    node.node.context_menu = menu;
    node.node.virtualised = 1;
    node.node.count = {50, true};
    node.node.virtual_item_extent = 20;
  }

  // The expected values of one widget. The tables below fill it by position, so a new field must
  // go into every row at the same place.
  struct Row {
    std::uint64_t id;
    bool selected, focused, hovered, pressed, enabled, has_parent;
    std::uint64_t parent;
    std::size_t menu_items;
    bool virtual_range;
  };
  // Collects afresh on each call, so it sees changes made to the view since the last one. A wrong
  // widget count leaves only this lambda, not the test.
  const auto check = [&](const Row* rows, std::size_t count) {
    const AutomationSnapshot& m = take();
    ASSERT_EQ(m.widgets.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      const Row& r = rows[i];
      const SnapshotWidget& w = m.widgets[i];
      SCOPED_TRACE(r.id);
      EXPECT_EQ(w.widget_id, r.id);
      EXPECT_EQ(w.view_label, "canvas");
      EXPECT_EQ(w.selected, r.selected);
      EXPECT_EQ(w.focused, r.focused);
      EXPECT_EQ(w.hovered, r.hovered);
      EXPECT_EQ(w.pressed, r.pressed);
      EXPECT_EQ(w.enabled, r.enabled);
      EXPECT_EQ(w.parent.set, r.has_parent);
      if (r.has_parent) {
        EXPECT_EQ(w.parent.value, r.parent);
      }
      EXPECT_EQ(w.context_menu.size(), r.menu_items);
      EXPECT_EQ(w.virtual_range.set, r.virtual_range);
      // Record frames are relative to the view: 10 + 1 across and 20 + 2 down.
      EXPECT_EQ(w.bounds.x, 11);
      EXPECT_EQ(w.bounds.y, 22);
    }
  };
  // The view does not hold keyboard focus: widget 4 is not focused.
  const Row unfocused[] = {
      {1, true, false, false, false, true, false, 0, 0, false},
      {2, false, false, false, false, true, false, 0, 0, false},
      {3, false, false, false, false, true, true, 1, 1, true},
      {4, false, false, false, false, true, false, 0, 0, false},
      {0, false, false, false, false, true, false, 0, 0, false},
      {6, false, false, true, false, false, false, 0, 0, false},
  };
  check(unfocused, std::size(unfocused));
  EXPECT_EQ(model.widgets[0].role_name, "checkbox");
  EXPECT_EQ(model.widgets[2].context_menu[0].label, "Copy");
  EXPECT_EQ(model.widgets[2].context_menu[0].id, 1u);

  // Only widget 4's row changes: a widget is focused when its view names it and the view itself
  // has the focus.
  view.focused = true;
  const Row focused[] = {
      {1, true, false, false, false, true, false, 0, 0, false},
      {2, false, false, false, false, true, false, 0, 0, false},
      {3, false, false, false, false, true, true, 1, 1, true},
      {4, false, true, false, false, true, false, 0, 0, false},
      {0, false, false, false, false, true, false, 0, 0, false},
      {6, false, false, true, false, false, false, 0, 0, false},
  };
  check(focused, std::size(focused));
}

TEST_F(Snapshot, OnlyOpenGpuSurfaceViewsContributeWidgets) {
  h.addWindow(1, "main");
  RuntimeView& native = h.addView(1, "native", ViewKind::button);
  // A record in a view of another kind, which must not reach the widget list even though the view
  // itself is listed.
  addRecord(native, 1, SemanticRole::button);
  RuntimeView& closed = canvasView(1, "closed");
  addRecord(closed, 2, SemanticRole::button);
  closed.open = false;
  canvasView(1, "empty");
  RuntimeView& shown = canvasView(1, "shown");
  addRecord(shown, 3, SemanticRole::button);
  const AutomationSnapshot& m = take();
  ASSERT_EQ(m.views.size(), 3u);  // native, empty and shown; the closed view is not listed
  ASSERT_EQ(m.widgets.size(), 1u);
  EXPECT_EQ(m.widgets[0].widget_id, 3u);
}

TEST_F(Snapshot, ContextMenusShareOneStoreCutAtTheWidgetThatCrossesIt) {
  h.addWindow(1, "main");
  RuntimeView& view = canvasView(1, "canvas");
  std::vector<WidgetMenuItem> menu(500, WidgetMenuItem{"Item", 1, 0});
  constexpr std::uint64_t kWidgets = 34;  // 32 whole menus of 500 fill 16,000 items
  for (std::uint64_t id = 1; id <= kWidgets; ++id) {
    addRecord(view, id, SemanticRole::button);
    addNode(view, id).node.context_menu = menu;
  }
  const AutomationSnapshot& m = take();
  ASSERT_EQ(m.widgets.size(), kWidgets);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(m.widgets[i].context_menu.size(), 500u) << i;
  // The store holds 16,384 items, so after 16,000 the 33rd menu keeps its first 384 and the 34th
  // gets none. The widgets themselves are all still listed.
  EXPECT_EQ(m.widgets[32].context_menu.size(), 384u);
  EXPECT_EQ(m.widgets[33].context_menu.size(), 0u);
  // The line ends right after enabled=true, so a widget whose menu was cut to nothing prints no
  // menu at all.
  EXPECT_EQ(print(&writeText).find("#34 role=button name=\"\" bounds=(11,22 30x40) focused=false enabled=true\n") !=
                std::string::npos,
            true);
}

TEST_F(Snapshot, FingerprintHashesTheSessionAccessibilityText) {
  RuntimeWindow& window = h.addWindow(2, "main");
  window.focused = true;
  RuntimeView& view = canvasView(2, "canvas");
  addRecord(view, 9, SemanticRole::button).label = "Go";
  // The window has no title, so the fallback becomes its name in the text. It has to be the word
  // the fingerprint uses itself, or the hashes would differ.
  take("session");
  const std::string text = print(&writeA11yText);
  EXPECT_NE(text.find("@w2 role=window name=\"session\""), std::string::npos) << text;
  EXPECT_EQ(sessionStateFingerprint(runtime()), wyhash(text, 0));
}

// Adds the automation server and its hooks to the snapshot fixture, so that texts are written by
// dispatched frames instead of by print().
class Publication : public Snapshot {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running.
    ASSERT_TRUE(setAutomationServer(runtime().automation, 1'000'000'000, fs, "/auto/out", "Untitled"));
    runtime().automation_enabled = true;
    installAutomationHooks(runtime());
  }

  // Only asks for a frame; whether files are written depends on frame_needed, which a test sets
  // beforehand.
  Status frame() { return h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested)); }

  test::MemoryFileSystem fs;
};

TEST_F(Publication, FilesAreRewrittenOnlyWhenAFrameIsNeeded) {
  // frame_needed is not set yet, so the request succeeds without writing anything.
  ASSERT_TRUE(frame());
  EXPECT_FALSE(fs.exists("/auto/out/snapshot.txt"));

  runtime().frame_needed = true;
  ASSERT_TRUE(frame());
  EXPECT_FALSE(runtime().frame_needed);
  EXPECT_EQ(runtime().frame_number, 1u);
  for (const char* name : {"/auto/out/snapshot.txt", "/auto/out/accessibility.txt", "/auto/out/windows.txt"}) {
    EXPECT_EQ(fs.mode(name), kPrivateFileMode) << name;
  }
  EXPECT_EQ(fs.mode("/auto/out"), kPrivateDirectoryMode);
  EXPECT_EQ(fs.mode("/auto"), kPrivateDirectoryMode);
  EXPECT_EQ(fs.contents("/auto/out/windows.txt"), "window @w1 \"Untitled\" focused=true\n");
  // The text is made before the frame number moves on, so the first file says frame 0 while the
  // runtime already stands at 1.
  EXPECT_TRUE(fs.contents("/auto/out/snapshot.txt").starts_with("ready=true protocol=6 frame=0 commands=0 "));
  EXPECT_EQ(fs.contents("/auto/out/accessibility.txt"),
            "a11y root=@w1 nodes=1\n@w1 role=window name=\"Untitled\" bounds=(0,0 0x0)\n");

  // The next publication shows the figures of the one before.
  runtime().frame_needed = true;
  ASSERT_TRUE(frame());
  EXPECT_TRUE(fs.contents("/auto/out/snapshot.txt").starts_with("ready=true protocol=6 frame=1 commands=0 "));
}

// A text that cannot be written is logged with its file and error, once for
// as long as it fails so; the other two are written and the frame goes on.
// Once the obstacle is gone the next publication writes all three.
TEST_F(Publication, AFileThatCannotBeWrittenIsLoggedAndTheFrameGoesOn) {
  // Reads the whole log each time, so the list grows over the test and earlier failures stay at
  // its front.
  const auto failures = [&] {
    std::vector<std::string> out;
    for (const auto* record : h.log().named("automation.publish_failed")) {
      out.push_back(record->text("file") + " " + record->message.value_or(""));
    }
    return out;
  };
  h.addWindow(1, "main").focused = true;
  // A folder in the file's place makes writing snapshot.txt fail while its two neighbours can
  // still be written.
  ASSERT_TRUE(fs.makePath("/auto/out/snapshot.txt", kPrivateDirectoryMode));
  // The title changes each round, which proves that the other two files were rewritten and are not
  // left over from the round before.
  for (std::uint64_t n = 1; n <= 2; ++n) {
    (void)runtime().windows[0].title.assign("title " + std::to_string(n), Error::NoSpaceLeft);
    runtime().frame_needed = true;
    ASSERT_TRUE(frame());
    EXPECT_EQ(runtime().frame_number, n);
    EXPECT_FALSE(runtime().frame_needed);
    // Still one entry after the second round, as the same failure is not logged again.
    EXPECT_EQ(failures(), std::vector<std::string>{"snapshot.txt IsADirectory"});
    EXPECT_EQ(fs.contents("/auto/out/windows.txt"), "window @w1 \"title " + std::to_string(n) + "\" focused=true\n");
    EXPECT_NE(fs.contents("/auto/out/accessibility.txt").find("title " + std::to_string(n)), std::string::npos);
  }
  EXPECT_TRUE(fs.isDirectory("/auto/out/snapshot.txt"));

  ASSERT_TRUE(fs.remove("/auto/out/snapshot.txt"));
  runtime().frame_needed = true;
  ASSERT_TRUE(frame());
  EXPECT_EQ(failures().size(), 1u);
  // The two publications that failed to write this file counted as frames, so it now reports 2.
  EXPECT_TRUE(fs.contents("/auto/out/snapshot.txt").starts_with("ready=true protocol=6 frame=2 "));

  // A folder that cannot be made fails all three, each logged, snapshot.txt
  // again since it was written in between.
  fs.failAt("/auto/out", Error::AccessDenied);
  runtime().frame_needed = true;
  ASSERT_TRUE(frame());
  EXPECT_EQ(runtime().frame_number, 4u);
  const std::vector<std::string> all = failures();
  // Leaves out the IsADirectory entry from the first part of the test and compares what was logged
  // since.
  EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()),
            (std::vector<std::string>{"snapshot.txt AccessDenied", "accessibility.txt AccessDenied",
                                      "windows.txt AccessDenied"}));
}

}  // namespace
}  // namespace teskar
