#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "teskar/automation/automation_hooks.hpp"
#include "teskar/automation/automation_watcher.hpp"
#include "teskar/bridge/bridge_test_fixture.hpp"
#include "teskar/bridge/dispatch.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

constexpr __int128 kStaleNs = 1'000'000'000;
constexpr __int128 kStartNs = 1'700'000'000'000'000'000;
constexpr std::string_view kDirectory = "/auto";

std::string inboxPath(std::string_view name) { return std::string(kDirectory) + "/" + std::string(name); }

// One dispatch error as "name error detail".
std::string describe(const DispatchErrorRecord& record) {
  return std::string(record.event_name.view()) + " " + std::string(record.error_name.view()) + " " +
         std::string(record.detailText());
}

class Inbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(setAutomationServer(runtime().automation, kStaleNs, fs, kDirectory, "Untitled"));
    runtime().automation_enabled = true;
    installAutomationHooks(runtime());
    ASSERT_TRUE(fs.makePath(kDirectory, kPrivateDirectoryMode));
    fs.setClock(kStartNs);
  }

  Runtime& runtime() { return h.runtime(); }
  void put(std::string_view name, std::string_view contents) { fs.putFile(inboxPath(name), contents); }
  bool waiting(std::string_view name) const { return fs.exists(inboxPath(name)); }
  Status frame() { return h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested)); }

  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const DispatchErrorRecord& record : h.runtime().dispatch_errors.recent()) out.push_back(describe(record));
    return out;
  }

  testing::RuntimeHarness h;
  test::MemoryFileSystem fs;
};

TEST_F(Inbox, LowestNumberFirstAndOnlyWellFormedRegularFiles) {
  const std::string never_taken[] = {
      "command-_1.txt",
      "command-1_.txt",
      "command-.txt",
      "command-1a.txt",
      "Command-1.txt",
      "command-1.TXT",
      "command-" + std::string(52, '0') + "1.txt",  // 65 bytes
      "command-" + std::string(21, '1') + ".txt",   // beyond 64 bits
  };
  for (const std::string& name : never_taken) put(name, "wait\n");
  ASSERT_TRUE(fs.makePath(inboxPath("command-2.txt"), kPrivateDirectoryMode));
  fs.putEntry(inboxPath("command-3.txt"), FileKind::symlink);
  fs.putEntry(inboxPath("command-4.txt"), FileKind::other);
  put("command-10.txt", "wait\n");
  put("command-7.txt", "wait\n");
  put("command-0_10.txt", "wait\n");
  put("command-1_000.txt", "wait\n");
  put("command-" + std::string(48, '0') + "1001.txt", "wait\n");  // 64 bytes

  // One file per frame request; among equal numbers the one listed first.
  const std::vector<std::string> expected = {"command-7.txt", "command-0_10.txt", "command-10.txt",
                                             "command-1_000.txt", "command-" + std::string(48, '0') + "1001.txt"};
  for (const std::string& name : expected) {
    AutomationFileName head;
    ASSERT_EQ(queueHeadName(runtime().automation, head), name);
    ASSERT_TRUE(frame());
    EXPECT_FALSE(waiting(name));
  }
  AutomationFileName head;
  EXPECT_FALSE(queueHeadName(runtime().automation, head));
  ASSERT_TRUE(frame());
  for (const std::string& name : never_taken) EXPECT_TRUE(waiting(name)) << name;
  EXPECT_TRUE(fs.isDirectory(inboxPath("command-2.txt")));
  EXPECT_TRUE(waiting("command-3.txt"));
  EXPECT_TRUE(errors().empty());
}

TEST_F(Inbox, NumbersOfNames) {
  struct Case {
    std::string name;
    std::optional<std::uint64_t> number;
  };
  const Case cases[] = {
      {"command-0.txt", 0},
      {"command-1_000.txt", 1000},
      {"command-1__0.txt", 10},
      {"command-18446744073709551615.txt", UINT64_MAX},
      {"command-18446744073709551616.txt", std::nullopt},
      {"command-+1.txt", std::nullopt},
      {"command-1.txt.txt", std::nullopt},
      {"command-1", std::nullopt},
      {"cmd-1.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(commandFileNumber(c.name), c.number) << c.name;
}

TEST_F(Inbox, IncompleteFilesWaitUntilCompleteOrStale) {
  // Without its line feed the command waits, and blocks later files.
  put("command-1.txt", "profile on");
  put("command-2.txt", "wait\n");
  ASSERT_TRUE(frame());
  EXPECT_TRUE(waiting("command-1.txt"));
  EXPECT_TRUE(waiting("command-2.txt"));
  EXPECT_FALSE(profilingEnabled(runtime()));
  fs.appendFile(inboxPath("command-1.txt"), "\n");
  ASSERT_TRUE(frame());
  EXPECT_FALSE(waiting("command-1.txt"));
  EXPECT_TRUE(profilingEnabled(runtime()));

  // Stale: deleted unrun, nothing recorded.
  put("command-0.txt", "reload");
  const __int128 modified_ns = fs.modifiedNs(inboxPath("command-0.txt"));
  fs.setClock(modified_ns + kStaleNs - 1);
  ASSERT_TRUE(frame());
  EXPECT_TRUE(waiting("command-0.txt"));
  fs.setClock(modified_ns + kStaleNs);
  ASSERT_TRUE(frame());
  EXPECT_FALSE(waiting("command-0.txt"));
  EXPECT_TRUE(waiting("command-2.txt"));

  // An empty file is incomplete too; a clock at 0 or before deletes nothing.
  fs.setClock(-10 * kStaleNs);
  put("command-0.txt", "");
  fs.setClock(0);
  ASSERT_TRUE(frame());
  EXPECT_TRUE(waiting("command-0.txt"));
  fs.setClock(1);
  ASSERT_TRUE(frame());
  EXPECT_FALSE(waiting("command-0.txt"));
  EXPECT_TRUE(errors().empty());
}

TEST_F(Inbox, SizeLimit) {
  // 16,447 bytes ending in a line feed is read and run.
  put("command-1.txt", "profile on" + std::string(16447 - 11, ' ') + "\n");
  ASSERT_TRUE(frame());
  EXPECT_FALSE(waiting("command-1.txt"));
  EXPECT_TRUE(profilingEnabled(runtime()));
  EXPECT_TRUE(errors().empty());

  // 16,448 bytes is refused and deleted, whatever it holds.
  put("command-2.txt", "profile off" + std::string(16448 - 12, ' ') + "\n");
  ASSERT_TRUE(frame());
  EXPECT_FALSE(waiting("command-2.txt"));
  EXPECT_TRUE(profilingEnabled(runtime()));
  EXPECT_EQ(errors(), std::vector<std::string>{"automation.command CommandTooLarge "});
}

TEST_F(Inbox, DeleteFailuresStopTheCommand) {
  put("command-1.txt", "profile on\n");
  fs.failRemoveAt(inboxPath("command-1.txt"), Error::AccessDenied);
  ASSERT_TRUE(frame());
  EXPECT_TRUE(waiting("command-1.txt"));
  EXPECT_FALSE(profilingEnabled(runtime())) << "a file that cannot be deleted is not run";
  EXPECT_EQ(errors(), std::vector<std::string>{"automation.command AccessDenied "});

  // A file gone meanwhile counts as deleted.
  fs.failRemoveAt(inboxPath("command-1.txt"), Error::FileNotFound);
  ASSERT_TRUE(frame());
  EXPECT_TRUE(profilingEnabled(runtime()));
  EXPECT_EQ(errors().size(), 1u);
}

TEST_F(Inbox, WordsArgumentsAndRecords) {
  h.addWindow(1, "main");
  struct Case {
    std::string contents;
    std::vector<std::string> records;
  };
  const std::string long_label(70, 'L');
  const Case cases[] = {
      {"Reload\n", {"automation.command InvalidCommand "}},
      {"resize\n", {"automation.command InvalidCommand "}},
      {"resize   \n", {"automation.command InvalidCommand "}},
      {"reload\tnow\n", {"automation.command InvalidCommand "}},
      {"now\n", {"automation.command InvalidCommand "}},
      {"profile maybe\n", {"automation.command InvalidCommand "}},
      {"profile on off\n", {"automation.command InvalidCommand "}},
      {"  widget-click  main 42 \n", {"automation.widget_click ViewNotFound main 42"}},
      {"widget-click main 0\n", {"automation.widget_click InvalidCommand main 0"}},
      {"widget-drag canvas 7 0.1 0.9 0.2\n", {"automation.widget_drag InvalidCommand canvas 7 0.1 0.9 0.2"}},
      {"widget-key canvas a\n", {"automation.widget_key ViewNotFound canvas a"}},
      {"tray-action 5\n", {"automation.tray_action InvalidCommand 5"}},
      {"provenance canvas at 10\n", {"automation.provenance InvalidCommand canvas at 10"}},
      {"resize 800 0\n", {"automation.command InvalidCommand 800 0"}},
      {"widget-click " + long_label + " 1\n",
       {"automation.widget_click ViewLabelTooLarge " + ("widget-click " + long_label).substr(13, 48)}},
      {"focus nothing here\n", {"automation.command ViewNotFound nothing here"}},
      {" \r\n", {}},
      {"\n", {}},
      {"wait\n", {}},
      {"wait for it\n", {}},
      // The reload runs (and fails here, without a web view layer); the
      // ignored arguments are no detail.
      {"reload now\n", {"automation.command WebViewLayerNotBuilt "}},
      {"profile off\n", {}},
      {"screenshot canvas\n", {"automation.command ViewNotFound canvas"}},
  };
  for (const Case& c : cases) {
    runtime().dispatch_errors = DispatchErrorRing{};
    put("command-1.txt", c.contents);
    ASSERT_TRUE(frame());
    EXPECT_FALSE(waiting("command-1.txt")) << c.contents;
    EXPECT_EQ(errors(), c.records) << c.contents;
  }
  // A failing screenshot is logged under its own name too.
  const auto screenshots = h.log().named("automation.screenshot_failed");
  ASSERT_EQ(screenshots.size(), 1u);
  EXPECT_EQ(screenshots[0]->message, "ViewNotFound");
}

TEST_F(Inbox, ProfileSwitchEmptiesTheProfileOnlyWhenTurnedOn) {
  FrameProfile& profile = runtime().frame_profile;
  profile.totals[0] = 5;
  profile.filled[0] = 5;
  profile.next[0] = 5;
  const std::uint64_t frames = runtime().frame_number;
  put("command-1.txt", "profile on\n");
  ASSERT_TRUE(frame());
  EXPECT_TRUE(profilingEnabled(runtime()));
  EXPECT_EQ(profile.totals[0], 0u);
  EXPECT_EQ(profile.next[0], 0u);
  EXPECT_EQ(runtime().frame_number, frames + 1) << "the switch publishes a frame";
  EXPECT_EQ(runtime().last_frame.pending_change_count, 1u);

  profile.totals[0] = 7;
  put("command-1.txt", "profile on\n");
  ASSERT_TRUE(frame());
  EXPECT_EQ(profile.totals[0], 7u);
  put("command-1.txt", "profile off\n");
  ASSERT_TRUE(frame());
  EXPECT_FALSE(profilingEnabled(runtime()));
  EXPECT_EQ(profile.totals[0], 7u);
}

// A frame counts every bridge request (a page's, or the `bridge` word's)
// and every reload, profile, provenance and widget command, whether it
// worked or not; the other words count nothing.
TEST_F(Inbox, TheFramesCommandCountTakesInBridgeRequestsAndTheCountedWords) {
  installBridgeHooks(runtime());
  const struct {
    const char* command;
    std::uint64_t counted;
  } cases[] = {
      {"reload\n", 1},
      {"profile on\n", 1},
      {"provenance canvas 4\n", 1},
      {"widget-click canvas 4\n", 1},
      {"widget-action canvas 4 press\n", 1},
      {"widget-key canvas enter\n", 1},
      {"widget-drag canvas 4 0.1 0.9\n", 1},
      {"bridge {\"id\":\"1\",\"command\":\"teskar.window.list\"}\n", 1},
      {"native-command open\n", 0},
      {"menu-command file.open\n", 0},
      {"resize 800 600\n", 0},
      {"focus canvas\n", 0},
      {"screenshot canvas\n", 0},
      {"wait\n", 0},
      {"jump now\n", 0},
      {"widget-click\n", 0},
  };
  for (const auto& c : cases) {
    runtime().frame_needed = true;
    put("command-1.txt", c.command);
    ASSERT_TRUE(frame());
    EXPECT_FALSE(runtime().frame_needed) << c.command;
    EXPECT_EQ(runtime().last_frame.pending_change_count, c.counted) << c.command;
  }
  // Requests from pages count in the frame they arrive before.
  for (std::string_view id : {"1", "2"}) {
    const std::string message = R"({"id":")" + std::string(id) + R"(","command":"app.none"})";
    ASSERT_TRUE(h.dispatch(PlatformEvent::bridgeMessage({message, "quor://app", 1, "main"})));
  }
  runtime().frame_needed = true;
  ASSERT_TRUE(frame());
  EXPECT_EQ(runtime().last_frame.pending_change_count, 2u);
}

TEST_F(Inbox, WaitConsumesItsFileAndPublishesNothing) {
  const std::uint64_t frames = runtime().frame_number;
  put("command-1.txt", "wait\n");
  ASSERT_TRUE(frame());
  EXPECT_FALSE(waiting("command-1.txt"));
  EXPECT_EQ(runtime().frame_number, frames);
  EXPECT_EQ(h.log().count("runtime.frame"), 0u);
}

TEST_F(Inbox, ResizeMenuAndShortcutDispatchNestedEvents) {
  put("command-1.txt", "resize 800 600 2\n");
  ASSERT_TRUE(frame());
  put("command-2.txt", "menu-command file.open extra words\n");
  ASSERT_TRUE(frame());
  put("command-3.txt", "shortcut go.home\n");
  ASSERT_TRUE(frame());
  EXPECT_TRUE(errors().empty());
  std::vector<std::string> handled;
  for (const auto* record : h.log().named("platform.event")) {
    const std::string kind = record->text("event");
    if (kind != "frame_requested") handled.push_back(kind);
  }
  EXPECT_EQ(handled, (std::vector<std::string>{"surface_resized", "menu_command", "shortcut"}));
  std::string events;
  for (const auto& event : h.app().events()) events += event.json;
  EXPECT_NE(events.find("file.open"), std::string::npos) << events;
  EXPECT_NE(events.find("go.home"), std::string::npos) << events;
  EXPECT_EQ(runtime().last_main_surface.width, 800.0f);
  EXPECT_EQ(runtime().last_main_surface.scale, 2.0f);
  EXPECT_EQ(runtime().last_main_surface.surface_id, 1u);
}

// ---------------------------------------------------------------- watcher

struct FrameRequests {
  std::atomic<int> count{0};
  static Status request(void* context) {
    static_cast<FrameRequests*>(context)->count.fetch_add(1);
    return {};
  }
};

// The runtime's platform asks for frames by counting.
void countFrameRequests(Runtime& runtime, FrameRequests& requests) {
  runtime.platform.services.context = &requests;
  runtime.platform.services.requestFrame = &FrameRequests::request;
}

// Waits until `done` holds, or until the watcher has polled 1,000 times
// more without it: the watcher's polls are the clock, so a watcher that a
// busy machine keeps from running is waited for.
template <class Done>
bool eventually(const test::MemoryFileSystem& fs, Done done) {
  const std::size_t limit = fs.sleepCount() + 1000;
  while (!done() && fs.sleepCount() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST_F(Inbox, WatcherAsksForAFrameEachPollWhileAFileWaits) {
  FrameRequests requests;
  countFrameRequests(runtime(), requests);
  Watcher watcher;
  startWatcher(watcher, runtime());
  ASSERT_EQ(watcher.started, 1);

  // Idle: polls, asks nothing.
  ASSERT_TRUE(eventually(fs, [&] { return fs.sleepCount() >= 3; }));
  EXPECT_EQ(requests.count.load(), 0);

  put("command-1.txt", "wait\n");
  ASSERT_TRUE(eventually(fs, [&] { return requests.count.load() >= 4; }));
  stopWatcher(watcher);
  EXPECT_EQ(watcher.started, 0);
  // One request per 5 ms poll while the file waited.
  const std::size_t sleeps = fs.sleepCount();
  EXPECT_EQ(fs.sleptNs(), sleeps * kWatcherPollNs);
  EXPECT_LE(static_cast<std::size_t>(requests.count.load()), sleeps);
  EXPECT_TRUE(waiting("command-1.txt")) << "the watcher never takes a file";
  stopWatcher(watcher);  // again: nothing to join
}

TEST_F(Inbox, WatcherStopCutsTheSleepShort) {
  FrameRequests requests;
  countFrameRequests(runtime(), requests);
  Watcher watcher;
  // Each sleep of the watcher lasts until it is cut short: the stop
  // returns only by cutting it.
  fs.holdSleepsUntilCancelled(true);
  startWatcher(watcher, runtime());
  ASSERT_TRUE(eventually(fs, [&] { return fs.sleepCount() >= 1; }));
  stopWatcher(watcher);
  EXPECT_EQ(watcher.started, 0);
  EXPECT_EQ(fs.sleepCount(), 1u);
}

// Without a cross-thread frame request or without a file system no thread
// starts, and the log says which of the two is missing.
TEST_F(Inbox, WatcherSaysWhyItCannotStart) {
  struct Case {
    bool request_frame;
    bool file_system;
    std::string_view message;
  };
  const Case cases[] = {
      {false, true,
       "platform has no cross-thread frame request; automation commands drain on the next unrelated frame"},
      {true, false, "automation has no file system; the inbox cannot be watched and command files are not taken"},
  };
  const auto request_frame = runtime().platform.services.requestFrame;
  for (const Case& c : cases) {
    h.log().clear();
    runtime().platform.services.requestFrame = c.request_frame ? request_frame : nullptr;
    runtime().automation.file_system = c.file_system ? &fs : nullptr;
    Watcher watcher;
    startWatcher(watcher, runtime());
    EXPECT_EQ(watcher.started, 0);
    const auto lines = h.log().named("automation.watcher_unsupported");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->message, c.message);

    // Automation off: nothing at all.
    runtime().automation_enabled = false;
    startWatcher(watcher, runtime());
    EXPECT_EQ(h.log().count("automation.watcher_unsupported"), 1u);
    stopWatcher(watcher);
    runtime().automation_enabled = true;
  }
}

// ---------------------------------------------------------------- bridge

TEST(InboxBridge, CredentialAnswersAreDeliveredButNeverMirrored) {
  testing::BridgeFixture f;
  test::MemoryFileSystem fs;
  f.allowBuiltins({"teskar.credentials.get"});
  ASSERT_TRUE(setAutomationServer(f.runtime().automation, kStaleNs, fs, "/var/auto", ""));
  f.runtime().automation_enabled = true;
  fs.setClock(kStartNs);
  const AppHandle app = f.recorder.handle();
  fs.putFile("/var/auto/bridge-response.txt", "before");

  f.platform.system().credentials[{"svc", "acct"}] = "hunter2";
  fs.putFile("/var/auto/command-1.txt",
             R"(bridge {"id":"c","command":"teskar.credentials.get","payload":{"service":"svc","account":"acct"}})"
             "\n");
  ASSERT_TRUE(runAutomationCommandStep(f.runtime(), app));
  ASSERT_EQ(f.responses().size(), 1u);
  EXPECT_NE(f.responses().back().find("hunter2"), std::string::npos);
  EXPECT_EQ(f.platform.calls().back().args.front(), "1") << f.platform.calls().back().json();
  // Nor does the earlier answer's copy stay to pass for it.
  EXPECT_FALSE(fs.exists("/var/auto/bridge-response.txt"));

  // Any other answer is mirrored byte for byte, privately.
  fs.putFile("/var/auto/command-2.txt", "bridge {\"id\":1,\"command\":\"x\"}\n");
  ASSERT_TRUE(runAutomationCommandStep(f.runtime(), app));
  ASSERT_EQ(f.responses().size(), 2u);
  EXPECT_EQ(fs.contents("/var/auto/bridge-response.txt"), f.responses().back());
  EXPECT_EQ(fs.mode("/var/auto/bridge-response.txt"), 0600u);

  // A directory made for the mirror is private too.
  ASSERT_TRUE(setAutomationServer(f.runtime().automation, kStaleNs, fs, "/new/auto", ""));
  ASSERT_TRUE(f.dispatch("{\"id\":1,\"command\":\"x\"}"));
  EXPECT_EQ(fs.mode("/new"), 0700u);
  EXPECT_EQ(fs.mode("/new/auto"), 0700u);
  EXPECT_EQ(fs.mode("/new/auto/bridge-response.txt"), 0600u);
}

}  // namespace
}  // namespace teskar
