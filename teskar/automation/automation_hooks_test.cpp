#include "teskar/automation/automation_hooks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "teskar/base/number_text.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/disk_files.hpp"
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
// widget fixture in window 1's view "canvas".
class DocumentedAutomation : public ::testing::Test {
 protected:
  void SetUp() override {
    Runtime& r = h.runtime();
    r.view_count = 0;
    r.window_count = 0;
    ASSERT_TRUE(setAutomationServer(r.automation, 1'000'000'000, fs, "/auto", "Untitled"));
    r.automation_enabled = true;
    installAutomationHooks(r);
    ASSERT_TRUE(fs.makePath("/auto", kPrivateDirectoryMode));
    h.addWindow(1, "main");
    h.addView(1, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 720, 480};
    std::vector<WidgetLayoutNode> nodes = widgetFixtureTree();
    nodes[4].node.actions.drop_files = 1;  // the text field takes dropped files
    ASSERT_TRUE(installCanvasWidgetTree(r, 0, nodes));
    h.app().clear();
  }

  // Runs one command file in one frame request.
  void run(const std::string& command) {
    fs.putFile("/auto/command-1.txt", command + "\n");
    ASSERT_TRUE(h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested)));
    ASSERT_FALSE(fs.exists("/auto/command-1.txt"));
  }

  // What a driver sees of one widget: its value and its text.
  std::string widget(std::uint64_t id) {
    const RuntimeView& view = h.runtime().views[0];
    const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, id);
    if (!index) return "none";
    const WidgetNode& node = view.canvas.layout_nodes[*index].node;
    char value[32];
    return "value=" + std::string(formatF32(node.value, value)) + " text=" + std::string(node.text);
  }

  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const DispatchErrorRecord& record : h.runtime().dispatch_errors.recent()) {
      out.push_back(std::string(record.event_name.view()) + " " + std::string(record.error_name.view()) + " " +
                    std::string(record.detailText()));
    }
    return out;
  }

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

}  // namespace
}  // namespace teskar
