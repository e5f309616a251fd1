// The runtime over the macOS platform record over the host on the stand-in's
// virtual clock, as a program runs it: what the host reports of its windows
// and what the runtime then holds. And the page sandbox's system services
// against the host's, on the same calls.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/platform/macos/mac_platform.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_table.hpp"
#include "tests/support/recording_platform.hpp"

namespace teskar {
namespace {

WindowConfig startupWindow(std::uint64_t id, std::string_view label, float x) {
  WindowConfig window;
  window.id = id;
  (void)window.label.assign(label, Error::NoSpaceLeft);
  (void)window.title.assign("Board", Error::NoSpaceLeft);
  window.x = x;
  window.y = 100;
  window.width = 800;
  window.height = 600;
  return window;
}

// A program with two start-up windows of 800 x 600 showing inline HTML,
// made as an application's entry point makes it, run for virtual time.
class ProgramOnHost : public ::testing::Test {
 protected:
  ProgramOnHost() {
    stand_in::World::install(&world);
    (void)config.name.assign("Board", Error::NoSpaceLeft);
    (void)config.bundle_identifier.assign("example.board", Error::NoSpaceLeft);
    config.has_web_content = true;
    (void)config.startup_windows.push(startupWindow(1, "main", 100), Error::NoSpaceLeft);
    (void)config.startup_windows.push(startupWindow(2, "second", 1000), Error::NoSpaceLeft);
    config.main_window = config.startup_windows[0];
    platform.fn = &fn;
    platform.options = config;
    platform.host = createMacHost(fn, config, "");
    runtime = *createRuntime();
    runtime->platform = macPlatformRecord(platform);
    runtime->config = config;
    context.runtime = runtime;
    context.app.name = "board";
    context.app.default_source.kind = WindowSourceKind::html;
    context.app.default_source.text = "<p>board</p>";
  }
  ~ProgramOnHost() override {
    runtime->stopped = true;
    destroyRuntime(runtime);
    if (platform.host != nullptr) fn.destroy(platform.host);
    stand_in::World::install(nullptr);
  }

  // Runs the host's loop for `ms` of virtual time; the happenings injected
  // with `world.at` run at their times.
  Status run(std::uint64_t ms) {
    world.setRunBudget(ms * 1'000'000);
    const Status status = runtime->platform.run(runtime->platform.context, handlePlatformEvent, &context);
    world.clearRunBudget();
    return status;
  }

  std::shared_ptr<stand_in::Window> hostWindow(std::uint64_t id) {
    return hostFromHandle(platform.host)->windowForId(id);
  }

  stand_in::World world{true};
  const TeskarAppKitInterface& fn = teskarAppKitFunctions();
  AppConfig config;
  MacPlatform platform;
  Runtime* runtime = nullptr;
  RunContext context;
};

// Whatever the host reported last (a frame with its title bar, or the
// content's size), every window and its main web view are laid out at the
// size of the window's content.
TEST_F(ProgramOnHost, EveryMainWebViewIsLaidOutAtItsWindowsContentSize) {
  struct Step {
    const char* what;
    std::uint64_t window_id;
    std::function<void(stand_in::Window&)> happen;
  };
  const Step steps[] = {
      {"start-up", 1, [](stand_in::Window&) {}},
      {"window 2 focused", 2, [](stand_in::Window& w) { w.makeKeyAndOrderFront(); }},
      {"window 1 focused", 1, [](stand_in::Window& w) { w.makeKeyAndOrderFront(); }},
      {"window 1 moved", 1, [](stand_in::Window& w) { w.userMoves(300, 250); }},
      {"window 2 moved", 2, [](stand_in::Window& w) { w.userMoves(40, 60); }},
      {"window 2 resized", 2, [](stand_in::Window& w) { w.userResizes(1000, 720); }},
      {"window 1 resized, then moved", 1,
       [](stand_in::Window& w) {
         w.userResizes(640, 500);
         w.userMoves(10, 20);
       }},
  };
  // Step i happens at 100 i + 50 ms and is checked at 100 (i + 1) ms.
  std::size_t checked = 0;
  const auto check = [&](const Step& step) {
    SCOPED_TRACE(step.what);
    ++checked;
    ASSERT_EQ(runtime->window_count, 2u);
    for (std::uint32_t i = 0; i < runtime->window_count; ++i) {
      const RuntimeWindow& window = runtime->windows[i];
      SCOPED_TRACE(window.id);
      const auto shown = hostWindow(window.id);
      ASSERT_NE(shown, nullptr);
      const stand_in::Rect content = shown->contentView()->bounds();
      const stand_in::Rect frame = shown->frame();
      // The frame holds the title bar; the record and the page do not.
      EXPECT_GT(frame.height, content.height);
      EXPECT_EQ(window.width, content.width);
      EXPECT_EQ(window.height, content.height);
      EXPECT_EQ(window.x, frame.x);
      EXPECT_EQ(window.y, frame.y);
      const Rect page{0, 0, static_cast<float>(content.width), static_cast<float>(content.height)};
      EXPECT_EQ(mainWebViewInfo(window).frame, page);
      EXPECT_EQ(window.main_web_view_frame, page);
      EXPECT_EQ(shellBoundsForWindow(*runtime, window.id), page);
    }
  };
  std::uint64_t at_ms = 0;
  for (const Step& step : steps) {
    world.at((at_ms + 50) * 1'000'000, [&] {
      if (auto window = hostWindow(step.window_id)) step.happen(*window);
    });
    at_ms += 100;
    world.at(at_ms * 1'000'000, [&] { check(step); });
  }
  ASSERT_TRUE(run(at_ms + 10));
  EXPECT_EQ(checked, std::size(steps));
}

// Window 2, the key window, closed twice by the program over the host: the
// first close is done and leaves the record closed and not focused, though
// the host reports the window as it closes it; the second finds no window
// and asks the host nothing (as the probe's runtime and the page sandbox
// answer: tools/probe's tests).
TEST_F(ProgramOnHost, ASecondCloseOfAWindowFindsNoWindow) {
  std::vector<std::string> seen;
  world.at(50'000'000, [&] {
    if (auto window = hostWindow(2)) window->makeKeyAndOrderFront();
  });
  world.at(100'000'000, [&] {
    const RuntimeWindow* window = findWindowById(*runtime, 2);
    seen.push_back(window != nullptr && window->focused ? "focused" : "not focused");
    for (int i = 0; i < 2; ++i) {
      const Status closed = closeWindow(*runtime, 2);
      seen.push_back(closed ? "ok" : std::string(errorName(closed.error())));
    }
    window = findWindowById(*runtime, 2);
    seen.push_back(window != nullptr && !window->open && !window->focused ? "closed, not focused" : "wrong");
  });
  ASSERT_TRUE(run(200));
  EXPECT_EQ(seen, (std::vector<std::string>{"focused", "ok", "WindowNotFound", "closed, not focused"}));
}

// ---------------------------------------------------------------- clipboard

// One clipboard call and what it answered: "ok", the error's name, or the
// bytes read.
using ClipboardStep = std::function<std::string(const PlatformServices&)>;

std::string written(Status status) { return status ? "ok" : std::string(errorName(status.error())); }

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

ClipboardStep writeText(std::string text) {
  return [text](const PlatformServices& s) { return "write text: " + written(s.writeClipboard(s.context, text)); };
}

ClipboardStep writeData(std::string type, std::string data) {
  return [type, data](const PlatformServices& s) {
    return "write " + type + ": " + written(s.writeClipboardData(s.context, ClipboardData{type, bytesOf(data)}));
  };
}

std::string readAnswer(const Result<std::size_t>& read, const char* buffer) {
  return read ? "\"" + std::string(buffer, *read) + "\"" : std::string(errorName(read.error()));
}

ClipboardStep readText() {
  return [](const PlatformServices& s) {
    char buffer[256];
    return "read text: " + readAnswer(s.readClipboard(s.context, std::span<char>(buffer)), buffer);
  };
}

ClipboardStep readData(std::string type) {
  return [type](const PlatformServices& s) {
    char buffer[256];
    return "read " + type + ": " + readAnswer(s.readClipboardData(s.context, type, std::span<char>(buffer)), buffer);
  };
}

// The page sandbox answers the clipboard calls as the program does over the
// host: a write empties the clipboard, so only the last written type is
// there to read.
TEST(SandboxClipboard, AnswersAsTheProgramOverTheHost) {
  const std::string html = "<b>old</b>";
  const struct {
    const char* name;
    std::vector<ClipboardStep> steps;
  } cases[] = {
      {"html then text",
       {writeData("text/html", html), writeText("new text"), readData("text/html"), readData("text/plain"),
        readText()}},
      {"html then text as data",
       {writeData("text/html", html), writeData("text/plain", "new text"), readData("text/html"), readText()}},
      {"text then html",
       {writeText("plain"), writeData("text/html", html), readText(), readData("text/plain"),
        readData("text/html")}},
      {"each type read from nothing", {readText(), readData("text/plain"), readData("text/html")}},
      {"text written twice", {writeText("one"), writeText("two"), readText(), readData("text/html")}},
      {"html written twice", {writeData("text/html", "<i>1</i>"), writeData("text/html", html),
                              readData("text/html"), readText()}},
      // One type under several names, in any case.
      {"text under its two names",
       {writeData("text", "short"), readData("text/plain"), readText(), writeData("TEXT/Plain", "long"),
        readData("text"), readData("Text/HTML")}},
      {"rtf under its two names",
       {writeData("application/rtf", "{\\rtf1 a}"), readData("text/rtf"), readData("TEXT/RTF"),
        writeData("text/rtf", "{\\rtf1 b}"), readData("application/rtf"), readText()}},
      // A type the host does not know: refused, the clipboard as it was.
      {"an unknown type", {writeText("kept"), writeData("image/png", "png"), readData("image/png"), readText(),
                           writeData("text/plain; charset=utf-8", "x"), readText()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> sandbox;
    testing::RecordingPlatform recording;
    recording.system().enabled = true;
    const PlatformServices sandbox_services = recording.services();
    for (const ClipboardStep& step : c.steps) sandbox.push_back(step(sandbox_services));

    std::vector<std::string> program;
    stand_in::World world{true};
    stand_in::World::install(&world);
    MacPlatform mac;
    mac.fn = &teskarAppKitFunctions();
    const PlatformServices program_services = macPlatformServices(mac);
    for (const ClipboardStep& step : c.steps) program.push_back(step(program_services));
    stand_in::World::install(nullptr);

    EXPECT_EQ(sandbox, program);
  }
}

}  // namespace
}  // namespace teskar
