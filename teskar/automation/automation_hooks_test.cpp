#include "teskar/automation/automation_hooks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "teskar/base/number_text.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/widget_accessibility.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/runtime_harness.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTexts[] = {"snapshot.txt", "accessibility.txt", "windows.txt"};

TEST(AutomationHooks, InstallsTheCommandStepPublicationAndFingerprint) {
  auto created = createRuntime();
  ASSERT_TRUE(created);
  Runtime& runtime = **created;
  EXPECT_EQ(runtime.hooks.session_fingerprint, nullptr);
  installAutomationHooks(runtime);
  EXPECT_EQ(runtime.hooks.automation_commands, &runAutomationCommandStep);
  EXPECT_EQ(runtime.hooks.automation_outputs, &publishAutomationTextFiles);
  EXPECT_EQ(runtime.hooks.session_fingerprint, &sessionStateFingerprint);
  // The hooks the widget commands act through come with them.
  EXPECT_NE(runtime.hooks.gpu_surface_input, nullptr);
  EXPECT_NE(runtime.hooks.context_menu_action, nullptr);
  EXPECT_NE(runtime.hooks.canvas_file_drop, nullptr);
  EXPECT_NE(runtime.hooks.gpu_surface_frame, nullptr);
  // The fingerprint takes the snapshot storage on first use; it goes with the block.
  EXPECT_NE(runtime.hooks.session_fingerprint(runtime), 0u);
  EXPECT_NE(runtime.automation_snapshot_pages, nullptr);
  destroyRuntime(*created);
}

// Automation on over the disk, with the main window renamed before each
// publication so that every publication's texts differ from the one before.
class DiskPublication : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = fs::temp_directory_path() / ("teskar-publication-" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
    ASSERT_TRUE(setAutomationServer(h.runtime().automation, 1'000'000'000, posixFileSystem(), directory.string(),
                                    "Untitled"));
    h.runtime().automation_enabled = true;
    installAutomationHooks(h.runtime());
    h.addWindow(1, "main");
  }
  void TearDown() override { fs::remove_all(directory); }

  Status publish(std::uint64_t n) {
    (void)h.runtime().windows[0].title.assign("title " + std::to_string(n), Error::NoSpaceLeft);
    h.runtime().frame_needed = true;
    return h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested));
  }

  std::vector<std::string> failures() {
    std::vector<std::string> out;
    for (const auto* record : h.log().named("automation.publish_failed")) {
      out.push_back(record->text("file") + " " + record->message.value_or(""));
    }
    return out;
  }

  std::string read(const char* name) const { return testing::readDiskFile((directory / name).string()); }

  testing::RuntimeHarness h;
  fs::path directory;
};

// A folder in a text's place fails that text alone; a symbolic link is
// replaced by the file while what it pointed at stays as it was.
TEST_F(DiskPublication, FoldersFailAndLinksAreReplacedWithoutTouchingTheirTargets) {
  fs::create_directory(directory / "snapshot.txt");
  const fs::path target = directory / "elsewhere";
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, directory / "windows.txt");
  ASSERT_TRUE(publish(1));
  EXPECT_EQ(failures(), std::vector<std::string>{"snapshot.txt IsADirectory"});
  EXPECT_TRUE(fs::is_directory(directory / "snapshot.txt"));
  EXPECT_EQ(testing::readDiskFile(target.string()), "keep me");
  EXPECT_FALSE(fs::is_symlink(directory / "windows.txt"));
  EXPECT_EQ(read("windows.txt"), "window @w1 \"title 1\" focused=false\n");
  EXPECT_EQ(testing::diskModeOf((directory / "windows.txt").string()), 0600u);

  fs::remove(directory / "snapshot.txt");
  ASSERT_TRUE(publish(2));
  EXPECT_EQ(failures().size(), 1u);
  for (const char* name : kTexts) EXPECT_NE(read(name).find("title 2"), std::string::npos) << name;
}

// The disk, where the removal of the files named here fails with the
// error given.
class RefusingRemoval final : public testing::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  Status remove(std::string_view path) override {
    for (const auto& [name, error] : refused) {
      if (path.ends_with("/" + name)) return fail(error);
    }
    return ForwardingFileSystem::remove(path);
  }
  std::vector<std::pair<std::string, Error>> refused;
};

// 300 frames of a window whose title changes at every frame, with folders
// where snapshot.txt and windows.txt go, a command file the program may not
// remove (passed over) and one whose removal fails otherwise (left the
// head): one warning each. Once a folder goes, its file is written again;
// put back, it is said again.
TEST_F(DiskPublication, FailuresThatLastAreSaidOnceEach) {
  RefusingRemoval refusing(posixFileSystem());
  refusing.refused = {{"command-1.txt", Error::AccessDenied}, {"command-2.txt", Error::FileSystemFailed}};
  ASSERT_TRUE(setAutomationServer(h.runtime().automation, 1'000'000'000, refusing, directory.string(), "Untitled"));
  fs::create_directory(directory / "snapshot.txt");
  fs::create_directory(directory / "windows.txt");
  std::ofstream(directory / "command-1.txt") << "wait\n";
  std::ofstream(directory / "command-2.txt") << "wait\n";
  for (std::uint64_t n = 0; n < 300; ++n) (void)publish(n);
  EXPECT_EQ(failures(), (std::vector<std::string>{"snapshot.txt IsADirectory", "windows.txt IsADirectory"}));
  EXPECT_EQ(h.log().count("dispatch.error"), 2u);
  std::vector<std::string> said;
  for (const DispatchErrorRecord& record : h.runtime().dispatch_errors.recent()) {
    said.push_back(std::string(record.error_name.view()) + " " + std::string(record.detailText()));
  }
  EXPECT_EQ(said, (std::vector<std::string>{"AccessDenied command-1.txt", "FileSystemFailed command-2.txt"}));
  EXPECT_NE(read("accessibility.txt").find("title 299"), std::string::npos);

  fs::remove(directory / "windows.txt");
  (void)publish(300);
  EXPECT_NE(read("windows.txt").find("title 300"), std::string::npos);
  fs::remove(directory / "windows.txt");
  fs::create_directory(directory / "windows.txt");
  for (std::uint64_t n = 301; n < 310; ++n) (void)publish(n);
  EXPECT_EQ(failures().size(), 3u);
}

// Each text is replaced in one rename: a reader polling the files while the
// runtime publishes sees one whole published text or another, never an
// empty or partial one.
TEST_F(DiskPublication, AReaderNeverSeesAPartialText) {
  constexpr std::uint64_t kPublications = 1000;
  ASSERT_TRUE(publish(0));
  std::set<std::string> published[3];
  for (int i = 0; i < 3; ++i) published[i].insert(read(kTexts[i]));

  std::atomic<bool> done{false};
  std::set<std::string> seen[3];  // every distinct text read
  std::uint64_t reads = 0;
  std::thread reader([&] {
    while (!done.load(std::memory_order_acquire)) {
      for (int i = 0; i < 3; ++i) seen[i].insert(read(kTexts[i]));
      ++reads;
    }
  });
  for (std::uint64_t n = 1; n <= kPublications; ++n) {
    ASSERT_TRUE(publish(n));
    for (int i = 0; i < 3; ++i) published[i].insert(read(kTexts[i]));
  }
  done.store(true, std::memory_order_release);
  reader.join();

  EXPECT_TRUE(failures().empty());
  EXPECT_GT(reads, 0u);
  for (int i = 0; i < 3; ++i) {
    std::size_t unknown = 0;
    for (const std::string& text : seen[i]) unknown += published[i].count(text) == 0 ? 1 : 0;
    EXPECT_EQ(unknown, 0u) << kTexts[i] << ": " << seen[i].size() << " distinct texts in " << reads << " rounds";
  }
}

// Automation turned on with exactly the steps docs/automation.md gives (the
// settings, the flag, installAutomationHooks) and nothing else, over the
// tree `nodes` in window 1's view "canvas".
void turnOnAsDocumented(testing::RuntimeHarness& h, test::MemoryFileSystem& fs, std::span<const WidgetLayoutNode> nodes) {
  Runtime& r = h.runtime();
  r.view_count = 0;
  r.window_count = 0;
  ASSERT_TRUE(setAutomationServer(r.automation, 1'000'000'000, fs, "/auto", "Untitled"));
  r.automation_enabled = true;
  installAutomationHooks(r);
  ASSERT_TRUE(fs.makePath("/auto", kPrivateDirectoryMode));
  h.addWindow(1, "main");
  h.addView(1, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 720, 480};
  ASSERT_TRUE(installCanvasWidgetTree(r, 0, nodes));
  h.app().clear();
}

// Runs one command file in one frame request.
void runCommandFile(testing::RuntimeHarness& h, test::MemoryFileSystem& fs, const std::string& command) {
  fs.putFile("/auto/command-1.txt", command + "\n");
  ASSERT_TRUE(h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested)));
  ASSERT_FALSE(fs.exists("/auto/command-1.txt"));
}

// The recorded failures, each as "event error detail".
std::vector<std::string> recordedErrors(const Runtime& runtime) {
  std::vector<std::string> out;
  for (const DispatchErrorRecord& record : runtime.dispatch_errors.recent()) {
    out.push_back(std::string(record.event_name.view()) + " " + std::string(record.error_name.view()) + " " +
                  std::string(record.detailText()));
  }
  return out;
}

// The widget fixture, with a text field that takes dropped files.
std::vector<WidgetLayoutNode> documentedFixtureTree() {
  std::vector<WidgetLayoutNode> nodes = widgetFixtureTree();
  nodes[4].node.actions.drop_files = 1;
  return nodes;
}

class DocumentedAutomation : public ::testing::Test {
 protected:
  void SetUp() override { turnOnAsDocumented(h, fs, documentedFixtureTree()); }

  void run(const std::string& command) { runCommandFile(h, fs, command); }

  // What a driver sees of one widget: its value and its text.
  std::string widget(std::uint64_t id) {
    const RuntimeView& view = h.runtime().views[0];
    const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, id);
    if (!index) return "none";
    const WidgetNode& node = view.canvas.layout_nodes[*index].node;
    char value[32];
    return "value=" + std::string(formatF32(node.value, value)) + " text=" + std::string(node.text);
  }

  std::vector<std::string> errors() { return recordedErrors(h.runtime()); }

  testing::RuntimeHarness h;
  test::MemoryFileSystem fs;
};

// Each widget word changes its widget, or hands the application the event
// a user's input would.
TEST_F(DocumentedAutomation, WidgetWordsChangeTheirWidgets) {
  run("widget-click canvas 42");
  EXPECT_EQ(widget(42), "value=0 text=Remember me");
  run("widget-action canvas 12 set_text bread");
  EXPECT_EQ(widget(12), "value=0 text=bread");
  run("widget-action canvas 15 toggle");
  EXPECT_EQ(widget(15), "value=1 text=");
  run("widget-drag canvas 7 0.1 0.9");
  EXPECT_EQ(widget(7), "value=0.9 text=");
  run("widget-action canvas 7 decrement");
  EXPECT_EQ(widget(7), "value=0.84999996 text=");
  run("widget-action canvas 12 focus");
  run("widget-key canvas a s");
  EXPECT_EQ(widget(12), "value=0 text=breads");
  run("widget-action canvas 12 drop_files notes/a.txt");
  run("widget-hold canvas 9");
  run("widget-context-menu canvas 9 1");
  std::vector<std::string> kinds;
  for (const auto& event : h.app().events()) kinds.push_back(std::string(eventKindName(event.kind)));
  EXPECT_NE(std::ranges::find(kinds, "timer"), kinds.end());
  EXPECT_NE(std::ranges::find(kinds, "canvas_widget_context_menu"), kinds.end());
  EXPECT_NE(std::ranges::find(kinds, "canvas_widget_file_drop"), kinds.end());
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

// With a hook the words act through left out, each fails under its own
// event name with its arguments as detail, as every failed command does,
// and leaves its view as it was, byte for byte.
TEST_F(DocumentedAutomation, AWordWhoseHookIsLeftOutFailsAndChangesNothing) {
  using Hook = PlatformEventHook RuntimeHooks::*;
  const struct {
    Hook hook;
    std::string command;
    std::string error;
  } cases[] = {
      {&RuntimeHooks::gpu_surface_input, "widget-click canvas 42", "automation.widget_click UnsupportedService canvas 42"},
      {&RuntimeHooks::gpu_surface_input, "widget-action canvas 12 set_text bread",
       "automation.widget_action UnsupportedService canvas 12 set_text bread"},
      {&RuntimeHooks::gpu_surface_input, "widget-action canvas 15 toggle",
       "automation.widget_action UnsupportedService canvas 15 toggle"},
      {&RuntimeHooks::gpu_surface_input, "widget-hold canvas 9", "automation.widget_hold UnsupportedService canvas 9"},
      {&RuntimeHooks::gpu_surface_input, "widget-context-press canvas 9",
       "automation.widget_context_press UnsupportedService canvas 9"},
      {&RuntimeHooks::gpu_surface_input, "widget-drag canvas 7 0.1 0.9",
       "automation.widget_drag UnsupportedService canvas 7 0.1 0.9"},
      {&RuntimeHooks::gpu_surface_input, "widget-wheel canvas 7 40",
       "automation.widget_wheel UnsupportedService canvas 7 40"},
      {&RuntimeHooks::gpu_surface_input, "widget-key canvas a s", "automation.widget_key UnsupportedService canvas a s"},
      {&RuntimeHooks::context_menu_action, "widget-context-menu canvas 9 1",
       "automation.widget_context_menu UnsupportedService canvas 9 1"},
  };
  // The drop hook has a type of its own.
  SetUp();
  h.runtime().hooks.canvas_file_drop = nullptr;
  run("widget-action canvas 12 drop_files notes/a.txt");
  EXPECT_EQ(errors().back(), "automation.widget_action UnsupportedService canvas 12 drop_files notes/a.txt");
  EXPECT_EQ(h.app().count(EventKind::files_dropped), 0u);
  std::vector<char> before(sizeof(RuntimeView));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    SetUp();
    Runtime& r = h.runtime();
    r.hooks.*c.hook = nullptr;
    std::memcpy(before.data(), &r.views[0], before.size());
    const std::uint64_t failures = r.dispatch_errors.total;
    run(c.command);
    EXPECT_EQ(r.dispatch_errors.total, failures + 1);
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back(), c.error);
    EXPECT_EQ(std::memcmp(before.data(), &r.views[0], before.size()), 0);
    EXPECT_FALSE(r.context_menu.present);
    EXPECT_EQ(h.app().count(EventKind::timer), 0u);
  }
}

// A widget for every action: the documented fixture with, beside its
// widgets, a list of two items, a split divider and a menu with one item.
std::vector<WidgetLayoutNode> actionTree() {
  std::vector<WidgetLayoutNode> nodes = documentedFixtureTree();
  const std::size_t base = nodes.size();
  for (WidgetLayoutNode added : layoutTree({
           {0, WidgetKind::list, 30, {300, 20, 120, 40}},
           {1, WidgetKind::list_item, 31, {300, 20, 120, 20}, "near"},
           {1, WidgetKind::list_item, 32, {300, 40, 120, 20}, "far"},
           {0, WidgetKind::split_divider, 60, {300, 100, 120, 6}},
           {0, WidgetKind::menu, 70, {300, 140, 120, 40}},
           {1, WidgetKind::menu_item, 71, {300, 140, 120, 20}, "Open"},
       })) {
    // Under the fixture's column.
    added.parent_index = {added.parent_index.set ? added.parent_index.value + base : 0, true};
    ++added.depth;
    nodes.push_back(added);
  }
  return nodes;
}

struct ActionCase {
  std::string name = {};
  std::string before = {};   // a command run first, while the platform publishes
  std::string command = {};  // the action as a command file, or
  WidgetAccessibilityAction action = {};  // the platform's accessibility action
};

ActionCase platformAction(std::string name, std::uint64_t id, std::uint32_t number, std::string_view text = {}) {
  ActionCase c{.name = std::move(name)};
  c.action = WidgetAccessibilityAction{.window_id = 1, .view_label = "canvas", .widget_id = id, .text = text,
                                       .action = number};
  return c;
}

std::vector<ActionCase> actionCases() {
  const std::string w = "widget-action canvas ";
  std::vector<ActionCase> cases = {
      {"focus", "", w + "12 focus"},
      {"focus moved on", w + "12 focus", w + "9 focus"},
      {"press", "", w + "9 press"},
      {"toggle a checkbox", "", w + "42 toggle"},
      {"toggle a switch", "", w + "15 toggle"},
      {"increment", "", w + "7 increment"},
      {"decrement", "", w + "7 decrement"},
      {"set_text", "", w + "12 set_text bread"},
      {"set_text empty", w + "12 focus", w + "12 set_text"},
      {"set_selection", "", w + "12 set_selection 1 3"},
      {"set_composition", "", w + "12 set_composition ab"},
      {"commit_composition", w + "12 set_composition ab", w + "12 commit_composition"},
      {"cancel_composition", w + "12 set_composition ab", w + "12 cancel_composition"},
      {"select", "", w + "31 select"},
      {"drag", "", w + "60 drag 0 20"},
      {"drop_files", "", w + "12 drop_files notes/a.txt"},
      {"dismiss", "", w + "70 dismiss"},
  };
  for (ActionCase c : {platformAction("platform focus", 12, 0), platformAction("platform press", 9, 1),
                       platformAction("platform toggle", 42, 2), platformAction("platform toggle switch", 15, 2),
                       platformAction("platform increment", 7, 3), platformAction("platform decrement", 7, 4),
                       platformAction("platform set_text", 12, 5, "bread"),
                       platformAction("platform set_selection", 12, 6), platformAction("platform select", 31, 7),
                       platformAction("platform drag", 60, 8, "0 20"),
                       platformAction("platform drop_files", 12, 9, "notes/a.txt"),
                       platformAction("platform dismiss", 70, 10)}) {
    if (c.name == "platform set_selection") {
      c.action.has_selection = true;
      c.action.selection_start = 1;
      c.action.selection_end = 3;
    }
    cases.push_back(c);
  }
  return cases;
}

// What a user sees of the view: focus, press and every widget's state.
std::string viewPicture(const RuntimeView& view) {
  const ViewCanvasState& c = view.canvas;
  std::string out = "focus=" + std::to_string(c.focused_widget_id) + "/" + std::to_string(c.focus_visible_widget_id) +
                    " pressed=" + std::to_string(c.pressed_widget_id);
  for (std::size_t i = 0; i < c.layout_node_count; ++i) {
    const WidgetNode& n = c.layout_nodes[i].node;
    char value[32];
    out += " #" + std::to_string(n.widget_id) + " value=" + std::string(formatF32(n.value, value)) + " text=" +
           std::string(n.text) + " hidden=" + std::to_string(n.hidden);
    if (n.selection_range.set) {
      out += " selection=" + std::to_string(n.selection_range.value.start) + "," +
             std::to_string(n.selection_range.value.end);
    }
    if (n.composition_range.set) {
      out += " composition=" + std::to_string(n.composition_range.value.start) + "," +
             std::to_string(n.composition_range.value.end);
    }
  }
  return out;
}

bool sameList(const RetainedDisplayList& a, const RetainedDisplayList& b) {
  if (a.revision != b.revision || a.count != b.count) return false;
  for (std::uint64_t i = 0; i < a.count; ++i) {
    if (!commandsEqual(displayListCommand(a, i), displayListCommand(b, i))) return false;
  }
  return true;
}

Status tickCanvas(testing::RuntimeHarness& h, std::uint64_t index) {
  GpuSurfaceFrame f;
  f.window_id = 1;
  f.view_label = "canvas";
  f.frame_index = index;
  f.timestamp_ns = index * 16'000'000;
  f.width = 720;
  f.height = 480;
  f.scale = 1;
  return h.dispatch(PlatformEvent::gpuSurfaceFrame(f));
}

constexpr std::string_view kRefusalEvent = "widget_accessibility_update";

// One run of a case: the application made again, its first command, a
// frame, then the action with the platform refusing accessibility updates
// or not.
struct ActionRun {
  testing::RuntimeHarness h;
  test::MemoryFileSystem fs;
  std::string before;  // the view's picture before the action

  void start(const ActionCase& c, bool refused) {
    h.platform().behavior(PlatformSlot::updateWidgetAccessibility).error.reset();
    turnOnAsDocumented(h, fs, actionTree());
    if (!c.before.empty()) runCommandFile(h, fs, c.before);
    ASSERT_TRUE(tickCanvas(h, 1));
    ASSERT_FALSE(view().canvas.accessibility_deferred);
    before = viewPicture(view());
    h.runtime().dispatch_errors = {};
    h.platform().clearCalls();
    if (refused) h.platform().failWith(PlatformSlot::updateWidgetAccessibility, Error::InvalidViewOptions);
    if (!c.command.empty()) {
      runCommandFile(h, fs, c.command);
    } else {
      ASSERT_TRUE(h.dispatch(PlatformEvent::widgetAccessibilityAction(c.action)));
    }
  }

  RuntimeView& view() { return h.runtime().views[0]; }

  // The answer: the failures recorded but the publication's own.
  std::vector<std::string> answer() {
    std::vector<std::string> out;
    for (const std::string& e : recordedErrors(h.runtime())) {
      if (!e.starts_with(kRefusalEvent)) out.push_back(e);
    }
    return out;
  }
  std::size_t refusalRecords() { return recordedErrors(h.runtime()).size() - answer().size(); }
  // The last publication the platform took.
  std::string lastPublication() {
    if (h.platform().behavior(PlatformSlot::updateWidgetAccessibility).error) return "";
    const auto calls = h.platform().callsOf(PlatformSlot::updateWidgetAccessibility);
    return calls.empty() ? "" : calls.back().json();
  }
};

// Each action taken while the platform refuses accessibility updates does
// what it does when the platform takes them: it is answered the same (done),
// the view holds the same state and draws it with the same list. Its
// publication stays owed through a frame the platform refuses too, that
// refusal is recorded once, and the first frame the platform takes
// publishes the view as it stands.
TEST(DocumentedAutomationRefusedPublication, EveryActionIsDoneDrawnAndPublishedLater) {
  auto taken = std::make_unique<ActionRun>();
  auto refused = std::make_unique<ActionRun>();
  std::size_t changed = 0;
  for (const ActionCase& c : actionCases()) {
    SCOPED_TRACE(c.name);
    taken->start(c, false);
    refused->start(c, true);
    if (::testing::Test::HasFatalFailure()) return;

    EXPECT_EQ(taken->answer(), std::vector<std::string>{}) << "every action is done when the platform publishes";
    EXPECT_EQ(refused->answer(), taken->answer());
    const std::string after = viewPicture(taken->view());
    EXPECT_EQ(viewPicture(refused->view()), after);
    EXPECT_TRUE(sameList(refused->view().canvas.display_list, taken->view().canvas.display_list))
        << "revision " << refused->view().canvas.display_list.revision << " against "
        << taken->view().canvas.display_list.revision;
    changed += after != taken->before ? 1 : 0;

    // What the platform took of the action by the next frame is owed in
    // the refused run, and its refusal recorded once.
    for (ActionRun* run : {taken.get(), refused.get()}) ASSERT_TRUE(tickCanvas(run->h, 2));
    const bool published = !taken->lastPublication().empty();
    EXPECT_EQ(refused->view().canvas.accessibility_deferred, published);
    EXPECT_EQ(refused->refusalRecords(), published ? 1u : 0u);
    EXPECT_EQ(refused->answer(), taken->answer());

    refused->h.platform().behavior(PlatformSlot::updateWidgetAccessibility).error.reset();
    for (ActionRun* run : {taken.get(), refused.get()}) ASSERT_TRUE(tickCanvas(run->h, 3));
    EXPECT_FALSE(refused->view().canvas.accessibility_deferred);
    EXPECT_TRUE(refused->view().canvas.accessibility_published);
    EXPECT_EQ(refused->lastPublication(), taken->lastPublication());
    CanvasAccessibilityElement elements[kAccessibilityElementCapacity];
    const std::size_t count = buildCanvasAccessibilityElements(refused->view(), elements);
    EXPECT_EQ(refused->view().canvas.accessibility_hash, canvasAccessibilityHash({elements, count}));
    EXPECT_EQ(refused->refusalRecords(), published ? 1u : 0u);
    EXPECT_EQ(viewPicture(refused->view()), viewPicture(taken->view()));
    const Result<bool> rebuilt = refreshCanvasWidgetDisplayList(refused->h.runtime(), 0);
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(*rebuilt) << "the list already draws the view as it stands";
  }
  EXPECT_GE(changed, 20u);
}

}  // namespace
}  // namespace teskar
