#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "teskar/automation/automation_hooks.hpp"
#include "teskar/automation/automation_watcher.hpp"
#include "teskar/automation/inbox_fixture.hpp"
#include "teskar/bridge/bridge_test_fixture.hpp"
#include "teskar/bridge/dispatch.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

constexpr __int128 kStaleNs = 1'000'000'000;
constexpr __int128 kStartNs = 1'700'000'000'000'000'000;
constexpr std::string_view kDirectory = "/auto";

std::string inboxPath(std::string_view name) { return std::string(kDirectory) + "/" + std::string(name); }

using testing::describeDispatchError;
using testing::menuCommandsOf;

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

  std::vector<std::string> errors() { return testing::recordedDispatchErrors(h.runtime()); }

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

  // Stale: deleted unrun, nothing recorded, once unchanged for the stale
  // age on the monotonic clock from the frame that first saw it so.
  put("command-0.txt", "reload");
  ASSERT_TRUE(frame());
  fs.advanceMonotonicClock(kStaleNs - 1);
  ASSERT_TRUE(frame());
  EXPECT_TRUE(waiting("command-0.txt"));
  fs.advanceMonotonicClock(1);
  ASSERT_TRUE(frame());
  EXPECT_FALSE(waiting("command-0.txt"));
  EXPECT_TRUE(waiting("command-2.txt"));

  // An empty file is unfinished too.
  put("command-0.txt", "");
  ASSERT_TRUE(frame());
  fs.advanceMonotonicClock(kStaleNs);
  ASSERT_TRUE(frame());
  EXPECT_FALSE(waiting("command-0.txt"));
  EXPECT_TRUE(errors().empty());
}

// Seeded runs of a command file being written slowly while the wall clock
// (which stamps the file too) is set forward and back by 3 s and by an hour
// and frames come at random moments: the file is deleted unrun at the first
// frame at which it has stayed the same (size and stamp) for the stale age
// since a frame first saw it so, on the monotonic clock, and never before;
// the command after it runs at the next frame.
TEST_F(Inbox, AnUnfinishedFileAgesFromWhenFirstSeenUnchangedWhateverTheWallClockSays) {
  constexpr __int128 kSteps[] = {3 * kStaleNs, -3 * kStaleNs, 3'600 * kStaleNs, -3'600 * kStaleNs};
  int dropped = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    ASSERT_TRUE(fs.remove(inboxPath("command-1.txt")) || !waiting("command-1.txt"));
    put("command-1.txt", "menu-command half");
    put("command-2.txt", "menu-command after." + std::to_string(seed) + "\n");
    std::optional<std::uint64_t> unchanged_since_ns;  // the model: when a frame first saw it as it is
    bool gone = false;
    for (int step = 0; step < 400 && !gone; ++step) {
      switch (random() % 8) {
        case 0: fs.setClock(fs.wallClockNs() + kSteps[random() % 4]); break;
        case 1:
          if (random() % 4 == 0) {
            fs.appendFile(inboxPath("command-1.txt"), "x");
            unchanged_since_ns.reset();
          }
          break;
        default: fs.advanceMonotonicClock((random() % 300) * 1'000'000); break;
      }
      const std::uint64_t now_ns = fs.monotonicClockNs();
      ASSERT_TRUE(frame());
      const bool due = unchanged_since_ns && now_ns - *unchanged_since_ns >= kStaleNs;
      if (!unchanged_since_ns) unchanged_since_ns = now_ns;
      gone = !waiting("command-1.txt");
      ASSERT_EQ(gone, due) << "step " << step;
      ASSERT_TRUE(waiting("command-2.txt")) << "step " << step;
    }
    if (!gone) continue;
    ++dropped;
    ASSERT_TRUE(frame());
    EXPECT_FALSE(waiting("command-2.txt"));
  }
  EXPECT_GT(dropped, 30) << "most runs reach the stale age";
  EXPECT_TRUE(errors().empty());
  std::string events;
  for (const auto& event : h.app().events()) events += event.json;
  EXPECT_EQ(events.find("half"), std::string::npos) << "an unfinished command never runs";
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

struct TakingCase {
  const char* what;
  Error remove_error;  // Error{} when the removal works
  bool unreadable;
  bool passed_over;
};

class InboxTaking : public Inbox, public ::testing::WithParamInterface<TakingCase> {};

// A command file that cannot be taken, over 300 frames, with a later one
// behind it: one the program may not read or remove is passed over, said
// once, left where it is, and the later one runs; one that fails for
// another reason stays the head, said once, and the queue waits until it
// can be taken.
TEST_P(InboxTaking, AFileThatCannotBeTakenIsPassedOverOrSaidOnce) {
  const TakingCase& c = GetParam();
  put("command-1.txt", "menu-command cmd.first\n");
  put("command-2.txt", "menu-command cmd.second\n");
  if (c.remove_error != Error{}) fs.failRemoveAt(inboxPath("command-1.txt"), c.remove_error);
  if (c.unreadable) fs.failAt(inboxPath("command-1.txt"), Error::AccessDenied);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(frame());
  EXPECT_EQ(h.log().count("dispatch.error"), 1u);
  const Error said = c.unreadable ? Error::AccessDenied : c.remove_error;
  EXPECT_EQ(errors(), std::vector<std::string>{"automation.command " + std::string(errorName(said)) + " command-1.txt"});
  if (c.passed_over) {
    EXPECT_EQ(menuCommandsOf(h), std::vector<std::string>{"cmd.second"});
    EXPECT_TRUE(waiting("command-1.txt"));
    // Once gone from the folder it is forgotten: a new file of that name
    // is taken.
    fs.stopFailingAt(inboxPath("command-1.txt"));
    fs.stopFailingRemoveAt(inboxPath("command-1.txt"));
    ASSERT_TRUE(fs.remove(inboxPath("command-1.txt")));
    ASSERT_TRUE(frame());
    put("command-1.txt", "menu-command cmd.again\n");
    ASSERT_TRUE(frame());
    EXPECT_EQ(menuCommandsOf(h), (std::vector<std::string>{"cmd.second", "cmd.again"}));
  } else {
    EXPECT_TRUE(menuCommandsOf(h).empty());
    fs.stopFailingRemoveAt(inboxPath("command-1.txt"));
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    EXPECT_EQ(menuCommandsOf(h), (std::vector<std::string>{"cmd.first", "cmd.second"}));
    // A new run of the failure is said again.
    put("command-3.txt", "menu-command cmd.third\n");
    fs.failRemoveAt(inboxPath("command-3.txt"), c.remove_error);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(frame());
    EXPECT_EQ(h.log().count("dispatch.error"), 2u);
  }
  EXPECT_EQ(h.log().count("dispatch.error"), c.passed_over ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Refusals, InboxTaking,
                         ::testing::Values(TakingCase{"may not be removed", Error::AccessDenied, false, true},
                                           TakingCase{"may not be read", Error{}, true, true},
                                           TakingCase{"fails to be removed", Error::FileSystemFailed, false, false}));

// Command files whose removal fails (not for lack of access: they stay the
// queue's head): each file's failure is said once for as long as it lasts,
// again when it fails another way; another file's failure in between ends
// nothing. The first file said and gone, a second failing the same way is
// said under its own name; 300 frames of one failure are one record.
TEST_F(Inbox, EachFileThatCannotBeTakenIsSaidOncePerRunOfItsFailure) {
  // The records 300 frames make.
  const auto frames = [&] {
    runtime().dispatch_errors = DispatchErrorRing{};
    const std::size_t before = h.log().count("dispatch.error");
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(frame());
    EXPECT_EQ(h.log().count("dispatch.error") - before, errors().size());
    return errors();
  };
  const auto failing = [&](const char* name, Error error) {
    if (!waiting(name)) put(name, "menu-command cmd.never\n");
    fs.failRemoveAt(inboxPath(name), error);
  };
  const auto goes = [&](const char* name) {
    fs.stopFailingRemoveAt(inboxPath(name));
    ASSERT_TRUE(fs.remove(inboxPath(name)));
  };
  using Records = std::vector<std::string>;
  failing("command-1.txt", Error::FileSystemFailed);
  EXPECT_EQ(frames(), Records{"automation.command FileSystemFailed command-1.txt"});
  goes("command-1.txt");
  failing("command-2.txt", Error::FileSystemFailed);
  EXPECT_EQ(frames(), Records{"automation.command FileSystemFailed command-2.txt"}) << "a second file, gone the first";
  failing("command-2.txt", Error::NoSpaceLeft);
  EXPECT_EQ(frames(), Records{"automation.command NoSpaceLeft command-2.txt"}) << "the same file, another failure";
  failing("command-0.txt", Error::NoSpaceLeft);
  EXPECT_EQ(frames(), Records{"automation.command NoSpaceLeft command-0.txt"}) << "a file before it, the same failure";
  goes("command-0.txt");
  EXPECT_EQ(frames(), Records{}) << "the other file, its failure said already";
  failing("command-2.txt", Error::FileSystemFailed);
  EXPECT_EQ(frames(), Records{"automation.command FileSystemFailed command-2.txt"}) << "failing another way";
  EXPECT_TRUE(menuCommandsOf(h).empty());
}

// The user's own file that the program may not read is passed over, known
// by what it is: written to (and readable again), it is another try, and
// runs.
TEST_F(Inbox, AnOwnFilePassedOverIsTriedAgainOnceWritten) {
  put("command-1.txt", "menu-command cmd.first");
  put("command-2.txt", "menu-command cmd.second\n");
  fs.failAt(inboxPath("command-1.txt"), Error::AccessDenied);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(frame());
  EXPECT_EQ(menuCommandsOf(h), std::vector<std::string>{"cmd.second"});
  fs.stopFailingAt(inboxPath("command-1.txt"));
  ASSERT_TRUE(frame());
  EXPECT_EQ(menuCommandsOf(h).size(), 1u) << "unchanged, it is still passed over";
  fs.appendFile(inboxPath("command-1.txt"), "\n");
  ASSERT_TRUE(frame());
  EXPECT_EQ(menuCommandsOf(h), (std::vector<std::string>{"cmd.second", "cmd.first"}));
  EXPECT_EQ(errors(), std::vector<std::string>{"automation.command AccessDenied command-1.txt"});
}

// A file gone meanwhile counts as taken.
TEST_F(Inbox, AFileGoneBeforeItsRemovalCountsAsTaken) {
  put("command-1.txt", "profile on\n");
  fs.failRemoveAt(inboxPath("command-1.txt"), Error::FileNotFound);
  ASSERT_TRUE(frame());
  EXPECT_TRUE(profilingEnabled(runtime()));
  EXPECT_TRUE(errors().empty());
}

// More of the user's own files passed over (the program may not remove
// them) than the table holds: the first 1,024 are passed over, each said
// once, the next stays the head (its refusals said once) until one of those
// goes away; then it is passed over in turn, not said again, and the queue
// goes on. (Another user's files never stand in the queue, however many:
// OthersCommandFiles.*.)
TEST_F(Inbox, PastTheLimitOfPassedOverFilesTheQueueWaits) {
  for (std::size_t i = 1; i <= kKnownCommandFiles + 1; ++i) {
    put("command-" + std::to_string(i) + ".txt", "menu-command cmd.theirs\n");
    fs.failRemoveAt(inboxPath("command-" + std::to_string(i) + ".txt"), Error::AccessDenied);
  }
  put("command-2000.txt", "menu-command cmd.mine\n");
  for (std::size_t i = 0; i < kKnownCommandFiles + 100; ++i) ASSERT_TRUE(frame());
  EXPECT_EQ(h.log().count("dispatch.error"), kKnownCommandFiles + 1);
  EXPECT_TRUE(waiting("command-2000.txt"));
  fs.stopFailingRemoveAt(inboxPath("command-5.txt"));
  ASSERT_TRUE(fs.remove(inboxPath("command-5.txt")));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
  EXPECT_EQ(menuCommandsOf(h), std::vector<std::string>{"cmd.mine"});
  EXPECT_EQ(h.log().count("dispatch.error"), kKnownCommandFiles + 1);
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

// The memory file system as the watcher and the command step reach it, on
// a monotonic clock of the test's own, counting what they do: listings of
// the folder and looks at what is in it.
class CountingInbox final : public testing::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  Status listEntries(std::string_view path, void* context, EntryVisitor visit) override {
    if (path == kDirectory) ++listings;
    return inner().listEntries(path, context, visit);
  }
  Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) override {
    return listNamesOfEntries(*this, path, context, visit);
  }
  Result<FileStat> stat(std::string_view path) override {
    if (path != kDirectory && path.starts_with(kDirectory)) ++looks;
    return inner().stat(path);
  }
  std::uint64_t monotonicClockNs() override { return now_ns; }

  std::uint64_t now_ns = 1'000'000'000;
  std::size_t listings = 0;
  std::size_t looks = 0;
};

// An idle program over that file system: the host's frames at 60 a
// second, the watcher's poll every 5 ms (a frame when it asks for one),
// all on the test's clock.
struct IdleProgram {
  IdleProgram() : fs(memory) {
    Runtime& runtime = h.runtime();
    EXPECT_TRUE(setAutomationServer(runtime.automation, kStaleNs, fs, kDirectory, "Untitled"));
    runtime.automation_enabled = true;
    installAutomationHooks(runtime);
    EXPECT_TRUE(memory.makePath(kDirectory, kPrivateDirectoryMode));
    memory.setClock(kStartNs);
  }

  void putUnreadable(std::string_view name) {
    memory.putFile(inboxPath(name), "menu-command cmd." + std::string(name) + "\n");
    memory.failAt(inboxPath(name), Error::AccessDenied);
  }

  // Lets `ms` pass, a millisecond at a time.
  void run(std::uint64_t ms) {
    Runtime& runtime = h.runtime();
    for (std::uint64_t at = 0; at < ms; ++at, ++now_ms) {
      fs.now_ns += 1'000'000;
      if (now_ms % 5 == 0 && watcherPoll(fs, runtime.automation, watcher, &runtime.automation_watcher_share, passed)) {
        ++frames_asked;
        frame();
      }
      if (now_ms % 16 == 0) frame();
    }
  }
  void frame() { EXPECT_TRUE(h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested))); }

  testing::RuntimeHarness h;
  test::MemoryFileSystem memory;
  CountingInbox fs;
  WatcherShare::Copy passed;
  QuietInbox watcher;
  std::uint64_t now_ms = 0;
  std::size_t frames_asked = 0;
};

// What 20 s of an idle program cost in a folder.
struct IdleCost {
  std::size_t frames_asked = 0;
  std::size_t listings = 0;
  std::size_t looks = 0;
  std::size_t said = 0;
};

IdleCost idleCost(std::size_t unreadable, std::size_t others) {
  IdleProgram program;
  for (std::size_t i = 1; i <= unreadable; ++i) program.putUnreadable("command-" + std::to_string(i) + ".txt");
  for (std::size_t i = 1; i <= others; ++i) {
    program.memory.putOthersFile(inboxPath("command-" + std::to_string(500 + i) + ".txt"), "wait\n", i % 2 == 0);
  }
  // 10 s to take in the folder, then 20 s measured.
  program.run(10'000);
  program.frames_asked = program.fs.listings = program.fs.looks = 0;
  program.run(20'000);
  return {program.frames_asked, program.fs.listings, program.fs.looks, program.h.log().count("dispatch.error")};
}

// 0, 1, 32 and 100 command files passed over (the user's own the program
// may not read, another user's, and both), each said once: for 20 s after
// they were taken in, the program asks for no frame for them, lists the
// folder as often as when it is empty, and looks at each file no
// more than the watcher's and the step's whole listings that look at
// files (one in kQuietLooksEvery) do.
TEST(IdleInbox, PassedOverFilesCostWhatAnEmptyFolderCosts) {
  const IdleCost empty = idleCost(0, 0);
  EXPECT_EQ(empty.frames_asked, 0u);
  EXPECT_EQ(empty.looks, 0u);
  EXPECT_GT(empty.listings, 0u);
  for (const std::size_t count : {1, 32, 100}) {
    for (const auto& [unreadable, others] : {std::pair{count, std::size_t{0}}, std::pair{std::size_t{0}, count},
                                             std::pair{count / 2, count - count / 2}}) {
      SCOPED_TRACE(std::to_string(unreadable) + " of the user's unreadable, " + std::to_string(others) + " of others'");
      const IdleCost cost = idleCost(unreadable, others);
      EXPECT_EQ(cost.said, count);
      EXPECT_EQ(cost.frames_asked, 0u);
      // As often, but for where in its second each listing falls (one each
      // way for each of the two).
      EXPECT_LE(cost.listings, empty.listings + 2);
      EXPECT_GE(cost.listings + 2, empty.listings);
      const std::size_t looking_listings = 2 * (20 / (kQuietLooksEvery - 1) + 1);
      EXPECT_LE(cost.looks, count * looking_listings);
    }
  }
}

// The user's own file passed over (unreadable), in a folder that fell
// quiet, made readable and written to (which moves no stamp of the
// folder's): within ten seconds the watcher's whole listing that looks at
// the files sees it written, asks for frames, and the next frame takes it
// and runs it; no frame is asked for before.
TEST(IdleInbox, AFilePassedOverAndWrittenToInAQuietFolderIsTriedAgainWithinTenSeconds) {
  IdleProgram program;
  program.putUnreadable("command-1.txt");
  program.run(10'000);
  ASSERT_EQ(program.h.log().count("dispatch.error"), 1u);
  program.frames_asked = 0;
  program.memory.stopFailingAt(inboxPath("command-1.txt"));
  program.memory.appendFile(inboxPath("command-1.txt"), "\n");
  const std::uint64_t written_ms = program.now_ms;
  while (menuCommandsOf(program.h).empty() && program.now_ms < written_ms + 12'000) program.run(1);
  EXPECT_EQ(menuCommandsOf(program.h), std::vector<std::string>{"cmd.command-1.txt"});
  EXPECT_LE(program.now_ms - written_ms, kQuietLooksEvery * 1'000);
  EXPECT_LE(program.frames_asked, 1u);
  EXPECT_EQ(program.h.log().count("dispatch.error"), 1u);
}

// A folder others can write (1777) on a real file system, holding another
// user's command file (readable, but this user may not remove it), one this
// user may not read, and two of this user's own after them. Run by that
// other user (root gives the files to "nobody", then a forked copy becomes
// it): the two are passed over, said once each over 300 frames, and left
// as they are, and the user's own commands run in order.
TEST(InboxSharedFolder, AnotherUsersCommandFilesArePassedOverAndTheQueueGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  const testing::ScratchFolder scratch("teskar-shared-inbox");
  ASSERT_FALSE(scratch.path().empty());
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  const std::string folder = scratch.path() + "/automation";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user \"nobody\" here";
  const auto write = [&](const char* name, const char* text, mode_t mode, bool theirs) {
    const std::string path = folder + "/" + name;
    std::ofstream(path) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    if (theirs) {
      ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
  };
  write("command-1.txt", "menu-command cmd.theirs\n", 0644, false);
  write("command-2.txt", "menu-command cmd.unreadable\n", 0600, false);
  write("command-3.txt", "menu-command cmd.three\n", 0600, true);
  write("command-4.txt", "menu-command cmd.four\n", 0600, true);

  testing::ForkedChild copy([&] {
    if (!testing::becomeAnotherUser()) return 90;
    testing::RuntimeHarness h;
    if (!setAutomationServer(h.runtime().automation, kStaleNs, posixFileSystem(), folder, "Untitled")) return 91;
    h.runtime().automation_enabled = true;
    installAutomationHooks(h.runtime());
    for (int i = 0; i < 300; ++i) {
      if (!h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested))) return 92;
    }
    if (menuCommandsOf(h) != std::vector<std::string>{"cmd.three", "cmd.four"}) return 1;
    std::vector<std::string> said;
    for (const DispatchErrorRecord& record : h.runtime().dispatch_errors.recent()) said.push_back(describeDispatchError(record));
    // Said as the first listing shows them, in the folder's order.
    std::sort(said.begin(), said.end());
    const std::vector<std::string> expected = {"automation.command AccessDenied command-1.txt",
                                               "automation.command AccessDenied command-2.txt"};
    if (said != expected || h.log().count("dispatch.error") != 2) return 2;
    return 0;
  });
  ASSERT_TRUE(copy.started());
  EXPECT_EQ(copy.wait(), 0);
  for (const char* name : {"command-1.txt", "command-2.txt"}) {
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
  }
  for (const char* name : {"command-3.txt", "command-4.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
  }
}

// ---------------------------------------------------------------- a jumping wall clock

// Set in a run of this binary whose wall clock jumps at every reading.
constexpr const char* kJumpingRun = "TESKAR_WALL_CLOCK_JUMPING";

// Whether this process's wall clock jumps as the run was asked to.
bool wallClockJumpsHere() {
  const char* asked = std::getenv("WALL_CLOCK_JUMP_NS");
  if (asked == nullptr) return false;
  const long long jump_ns = std::atoll(asked);
  const __int128 first_ns = posixFileSystem().wallClockNs();
  const __int128 second_ns = posixFileSystem().wallClockNs();
  return jump_ns > 0 ? second_ns - first_ns >= jump_ns : second_ns < first_ns;
}

// Run by WallClockJumps below: on disk, with the wall clock jumping at
// every reading, an unfinished command file is deleted unrun once the
// stale age has passed on the monotonic clock since the first frame saw it,
// not before and not later than the first frame after; the next command
// then runs.
TEST(SteppedWallClock, AnUnfinishedFileIsDroppedAfterTheStaleAgeFromWhenFirstSeen) {
  if (std::getenv(kJumpingRun) == nullptr) GTEST_SKIP() << "run by WallClockJumps, with the clock jumping";
  ASSERT_TRUE(wallClockJumpsHere());
  constexpr std::uint64_t kStaleAfterNs = 300'000'000;
  const testing::ScratchFolder scratch("teskar-jumping-inbox");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.path() + "/automation";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  std::ofstream(folder + "/command-1.txt") << "menu-command cmd.half";
  std::ofstream(folder + "/command-2.txt") << "menu-command cmd.after\n";
  testing::RuntimeHarness h;
  ASSERT_TRUE(setAutomationServer(h.runtime().automation, kStaleAfterNs, posixFileSystem(), folder, "Untitled"));
  h.runtime().automation_enabled = true;
  installAutomationHooks(h.runtime());
  FileSystem& disk = posixFileSystem();
  std::vector<std::uint64_t> before_ns;
  std::vector<std::uint64_t> after_ns;
  while (std::filesystem::exists(folder + "/command-1.txt")) {
    ASSERT_LT(before_ns.size(), 4'000u) << "never dropped";
    before_ns.push_back(disk.monotonicClockNs());
    ASSERT_TRUE(h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested)));
    after_ns.push_back(disk.monotonicClockNs());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::size_t dropped = before_ns.size() - 1;
  ASSERT_GE(dropped, 1u);
  EXPECT_GE(after_ns[dropped] - before_ns[0], kStaleAfterNs) << "dropped before the stale age";
  EXPECT_LT(before_ns[dropped - 1], after_ns[0] + kStaleAfterNs) << "kept past the first frame after it";
  EXPECT_TRUE(menuCommandsOf(h).empty());
  ASSERT_TRUE(h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested)));
  EXPECT_EQ(menuCommandsOf(h), std::vector<std::string>{"cmd.after"});
}

// The tests above and SteppedWallClock.AQuietFolderIsListedAsOftenAsWithoutTheJumps,
// in runs of this binary whose wall clock jumps at every reading forward
// or back by 3 s or by an hour.
TEST(WallClockJumps, CommandFilesAgeAndTheFolderSettlesOnTheMonotonicClock) {
  const std::string preload = std::string("LD_PRELOAD=") + TESKAR_WALL_CLOCK_JUMPS;
  for (const long long jump_ns : {3'000'000'000LL, -3'000'000'000LL, 3'600'000'000'000LL, -3'600'000'000'000LL}) {
    const std::string jump = "WALL_CLOCK_JUMP_NS=" + std::to_string(jump_ns);
    const std::string marker = std::string(kJumpingRun) + "=1";
    EXPECT_EQ(testing::runThisTestBinary("SteppedWallClock.*", {preload.c_str(), jump.c_str(), marker.c_str(),
                                                                "ASAN_OPTIONS=verify_asan_link_order=0"}),
              0)
        << "the wall clock jumping " << jump_ns << " ns at every reading";
  }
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
