// Where every window is, as the program learns it from the host on the
// stand-in: windows made at start-up (one to five, page and canvas windows,
// shown at once or after their first frame, each of them made the key window
// in turn) and windows made while running each report their frame once
// shown; the runtime's record, the log's last "window.frame" and the
// window's line in windows.zon all hold the frame the window has.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "teskar/automation/automation_hooks.hpp"
#include "teskar/host/macos/host_fixture.hpp"
#include "teskar/host/macos/stand_in/gpu.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/platform/macos/mac_platform.hpp"
#include "teskar/platform/macos/mac_platform_fixture.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_state.hpp"
#include "teskar/runtime/window_table.hpp"
#include "tests/support/capture_log_sink.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

constexpr std::string_view kStatePath = "/state/windows.zon";

// A page window shows the application's page; a canvas window also gets a
// canvas view with a small board from the application at the next frame.
// The show policy is the host's: 0 at once, 1 after the first frame of a
// canvas (or a second).
struct Made {
  bool canvas = false;
  std::uint8_t show_policy = 0;
};

std::string describe(const std::vector<Made>& windows) {
  std::string text;
  for (const Made& made : windows) {
    text += made.canvas ? "canvas" : "page";
    text += made.show_policy == 1 ? "/deferred " : "/immediate ";
  }
  return text;
}

// The first window is the main window, which the host makes as "main".
std::string labelOf(std::size_t index) { return index == 0 ? "main" : "w" + std::to_string(index + 1); }

// One program: the host on the stand-in, the platform record, the runtime
// with its window-state file in memory, and the application.
struct Program : HostFixture {
  // Many programs are made in turn: the runtime block's pages are left as
  // the allocator gives them (the debugging fill would make every page of
  // each block resident).
  Program() : runtime(**createRuntime(RuntimeFill::none)) {
    runtime.trace_sink = log.sink();
    runtime.tracing_enabled = true;
  }
  ~Program() {
    runtime.stopped = true;
    destroyRuntime(&runtime);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The program with `startup` windows made at start-up; the application
  // makes window `key` (an index of `startup`) the key window as it becomes
  // active, before the host's own key changes land.
  void start(const std::vector<Made>& startup, std::optional<std::size_t> key) {
    made = startup;
    key_index = key;
    HostWindowOptions main_options;
    main_options.width = 400;
    main_options.height = 300;
    main_options.show_policy = startup[0].show_policy;
    create("Frames", main_options);
    testing::platformOverHost(mac, handle, fn, "Frames");
    mac.options.startup_windows.clear();
    for (std::size_t i = 0; i < startup.size(); ++i) {
      WindowConfig window;
      window.id = i + 1;
      (void)window.label.assign(labelOf(i), Error::NoSpaceLeft);
      (void)window.title.assign("Frames", Error::NoSpaceLeft);
      window.x = 40.0f * static_cast<float>(i);
      window.width = 400;
      window.height = 300;
      window.show_policy = startup[i].show_policy;
      (void)mac.options.startup_windows.push(window, Error::NoSpaceLeft);
    }
    mac.options.main_window = mac.options.startup_windows[0];
    runtime.config = mac.options;
    runtime.config.has_web_content = true;
    runtime.platform = macPlatformRecord(mac);
    runtime.clock = {&world, &Program::worldClock};
    runtime.window_state.file_system = &files;
    (void)runtime.window_state.directory.assign("/state", Error::NoSpaceLeft);
    (void)runtime.window_state.path.assign(kStatePath, Error::NoSpaceLeft);
    runtime.window_state.enabled = true;
    installAutomationHooks(runtime);
    context.runtime = &runtime;
    context.app.name = "frames";
    context.app.default_source.kind = WindowSourceKind::html;
    context.app.default_source.text = "<p>frames</p>";
    context.app.context = this;
    context.app.event = &Program::onEvent;

    world.setRunBudget(1'000'000);
    Platform platform = runtime.platform;
    ASSERT_TRUE(platform.run(platform.context, &handlePlatformEvent, &context));
    world.clearRunBudget();
  }

  static __int128 worldClock(void* context) { return static_cast<stand_in::World*>(context)->wallNs(); }

  static Status onEvent(void* context, Runtime&, const Event& event) {
    auto& self = *static_cast<Program*>(context);
    if (event.kind != EventKind::lifecycle) return {};
    const LifecyclePhase phase = event.payload.lifecycle.phase;
    if (phase == LifecyclePhase::activate && self.key_index) {
      const PlatformServices& services = self.runtime.platform.services;
      return services.focusWindow(services.context, *self.key_index + 1);
    }
    if (phase == LifecyclePhase::frame) return self.giveCanvases();
    return {};
  }

  // Every open canvas window without its canvas view gets one, with a
  // board, as an application gives them at a frame.
  Status giveCanvases() {
    for (std::size_t i = 0; i < made.size(); ++i) {
      if (!made[i].canvas) continue;
      const RuntimeWindow* window = findWindowById(runtime, i + 1);
      if (window == nullptr || !window->open || findViewIndex(runtime, i + 1, "canvas")) continue;
      TRY(createView(runtime, testing::canvasViewOptions(i + 1, "canvas")));
      const std::optional<std::uint32_t> slot = findViewIndex(runtime, i + 1, "canvas");
      if (!slot) return fail(Error::ViewNotFound);
      const std::vector<WidgetLayoutNode> nodes = layoutTree({
          {0, WidgetKind::column, 1, {0, 0, 400, 300}},
          {1, WidgetKind::text, 2, {10, 10, 380, 20}, "Board"},
          {1, WidgetKind::button, 3, {10, 40, 70, 28}, "Add"},
      });
      TRY(installCanvasWidgetTree(runtime, *slot, nodes));
    }
    return {};
  }

  // A window made while running, as a page's `teskar.window.create` makes
  // it; its id is its place in `made`, plus one.
  void makeWindow(Made window) {
    const std::size_t index = made.size();
    made.push_back(window);
    const std::string label = labelOf(index);
    WindowOptions options;
    options.id = index + 1;
    options.label = label;
    options.title = "Frames";
    options.x = 30.0f * static_cast<float>(index);
    options.y = 20;
    options.width = 400;
    options.height = 300;
    options.resizable = true;
    options.show_policy = window.show_policy;
    ASSERT_TRUE(createWindowWithSourceMode(runtime, options, true, false)) << label;
  }

  // Lets `ms` of time pass, the GPU finishing each millisecond's work.
  void pass(std::uint64_t ms) {
    for (std::uint64_t i = 0; i < ms; ++i) {
      world.gpu().drain();
      world.runFor(1'000'000);
    }
  }

  // What differs from this rule: every window made is shown, and the
  // runtime's record, the last "window.frame" of the log and its record in
  // windows.zon hold the frame the host gives it; windows.zon holds every
  // window once, and the window the runtime holds focused is the host's key
  // window. Each difference is one line naming the window.
  std::vector<std::string> framesNotKnown() {
    std::vector<std::string> wrong;
    const std::string text = files.contents(kStatePath);
    WindowStateFileRecords saved;
    readWindowStates(text, saved);
    if (saved.count != made.size()) wrong.push_back("windows.zon holds " + std::to_string(saved.count) + " records");
    const auto same = [](const stand_in::Rect& a, double x, double y, double width, double height) {
      return a.x == x && a.y == y && a.width == width && a.height == height;
    };
    for (std::size_t i = 0; i < made.size(); ++i) {
      const std::string label = labelOf(i);
      const auto shown = host().windowForId(i + 1);
      const RuntimeWindow* window = findWindowById(runtime, i + 1);
      if (shown == nullptr || window == nullptr) {
        wrong.push_back(label + ": no window");
        continue;
      }
      const stand_in::Rect frame = shown->frame();
      if (!shown->isVisible()) wrong.push_back(label + ": not shown");
      if (window->x != frame.x || window->y != frame.y) wrong.push_back(label + ": the runtime's place differs");
      if (window->focused != shown->isKeyWindow()) wrong.push_back(label + ": the runtime's focus differs");

      const testing::CapturedRecord* last = nullptr;
      for (const testing::CapturedRecord* record : log.named("window.frame")) {
        if (record->text("label") == label) last = record;
      }
      if (last == nullptr) {
        wrong.push_back(label + ": no window.frame");
      } else if (!same(frame, last->field("x")->f64, last->field("y")->f64, last->field("width")->f64,
                       last->field("height")->f64)) {
        wrong.push_back(label + ": the last window.frame differs");
      }

      const WindowStateRecord* record = nullptr;
      for (const WindowStateRecord& r : saved.span()) {
        if (r.label == label) record = &r;
      }
      if (record == nullptr) {
        wrong.push_back(label + ": not in windows.zon");
      } else if (record->id != i + 1 || !record->open || !same(frame, record->x, record->y, record->width, record->height)) {
        wrong.push_back(label + ": its record in windows.zon differs");
      }
    }
    return wrong;
  }

  Runtime& runtime;
  testing::CaptureLogSink log;
  test::MemoryFileSystem files;
  MacPlatform mac;
  RunContext context;
  std::vector<Made> made;
  std::optional<std::size_t> key_index;
};

// A page window and two canvas windows, all shown at once, none made key
// by the application: the middle one is never the key window.
TEST(WindowFrames, ThreeStartupWindowsShownAtOnceEachReport) {
  Program program;
  program.start({{false, 0}, {true, 0}, {true, 0}}, std::nullopt);
  program.pass(1500);
  EXPECT_EQ(program.framesNotKnown(), std::vector<std::string>{});
}

// One to five start-up windows of seeded random kinds and show policies,
// with no key window chosen and with each one key in turn; then two more
// made while running, one made at once after the other.
TEST(WindowFrames, EveryWindowReportsItsFrameOnceShown) {
  std::mt19937 random(124);
  std::vector<std::string> failed;
  std::size_t cases = 0;
  const auto any = [&random] { return Made{random() % 2 == 1, static_cast<std::uint8_t>(random() % 2)}; };
  for (std::size_t count = 1; count <= 5; ++count) {
    for (int round = 0; round < 3; ++round) {
      std::vector<Made> startup;
      for (std::size_t i = 0; i < count; ++i) startup.push_back(any());
      const Made later[] = {any(), any()};
      for (std::size_t key = 0; key <= count; ++key) {
        const std::optional<std::size_t> key_window = key < count ? std::optional(key) : std::nullopt;
        const std::string name = describe(startup) + "then " + describe({later[0], later[1]}) +
                                 (key_window ? "key " + labelOf(key) : std::string("no key chosen"));
        // A fresh program each time: the host, the runtime and the files.
        Program program;
        program.start(startup, key_window);
        program.pass(300);
        program.makeWindow(later[0]);
        program.makeWindow(later[1]);
        program.pass(1500);
        ++cases;
        for (const std::string& wrong : program.framesNotKnown()) failed.push_back(name + ": " + wrong);
      }
    }
  }
  EXPECT_EQ(cases, 60u);
  EXPECT_EQ(failed.size(), 0u);
  for (const std::string& wrong : failed) ADD_FAILURE() << wrong;
}

}  // namespace
}  // namespace teskar
