// Command files that are not the user's own, in folders others can write:
// never read, run or removed, never in the queue's way, each said once.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "teskar/automation/automation_hooks.hpp"
#include "teskar/automation/automation_watcher.hpp"
#include "teskar/automation/inbox_fixture.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/stepping_file_system.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using testing::menuCommandsOf;

constexpr __int128 kStaleNs = 1'000'000'000;
constexpr std::uint64_t kSecondNs = 1'000'000'000;
constexpr std::string_view kFolder = "/auto";
constexpr std::string_view kMoreOthers = "more than 1024 command files of others";

std::string in(std::string_view name) { return std::string(kFolder) + "/" + std::string(name); }
std::string commandName(int number) { return "command-" + std::to_string(number) + ".txt"; }
std::string passedOverRecord(std::string_view name) { return "automation.command AccessDenied " + std::string(name); }

struct FolderKind {
  const char* what;
  std::uint32_t mode;
  bool others;  // another user owns the folder
};

constexpr FolderKind kFolderKinds[] = {
    {"a folder anyone may write (0777)", 0777, true},
    {"another user's folder with the sticky bit (1777)", 01777, true},
    {"the user's own folder with mode 1777", 01777, false},
};

// What one listing of the command step looked at: each command file's name
// and what it was when looked at.
struct LookedListing {
  std::vector<std::pair<std::string, FileStat>> seen;
  bool whole = false;
};

// The file system in memory as the command step and the watcher reach it,
// with the test acting before any of their calls (`between`), noting what
// each listing made inside a frame looked at, and any removal of another
// user's file. With `virtual_time`, the monotonic clock is the test's own:
// a sleep moves it on by the time asked (without sleeping), a listing by
// 1 us an entry; the folder's stamp then stays where it was at the start,
// so that the watcher relies on its listings once a second.
class SteppedFileSystem final : public testing::SteppingFileSystem {
 public:
  explicit SteppedFileSystem(test::MemoryFileSystem& memory) : SteppingFileSystem(memory) {}

  Result<FileStat> stat(std::string_view path) override {
    if (before_stat) before_stat(path);
    Result<FileStat> looked = SteppingFileSystem::stat(path);
    if (looked && virtual_time && path == kFolder) looked->modified_ns = pinned_ns_;
    if (looked && noting_) frame_listings.back().seen.emplace_back(std::string(nameOfPath(path)), *looked);
    return looked;
  }
  Status remove(std::string_view path) override {
    const Result<FileStat> there = inner().stat(path);
    if (there && !there->users_own) removed_others.emplace_back(path);
    return SteppingFileSystem::remove(path);
  }
  Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) override {
    step();
    const bool noted = in_frame && path == kFolder;
    if (noted) frame_listings.emplace_back();
    if (fail_next_listing) {
      fail_next_listing = false;
      return fail(Error::FileSystemFailed);
    }
    Counting counting{this, context, visit};
    noting_ = noted;
    const Status listed = inner().listDirectory(path, &counting, &Counting::visitEntry);
    noting_ = false;
    if (noted) frame_listings.back().whole = listed.has_value();
    return listed;
  }
  std::uint64_t monotonicClockNs() override {
    return virtual_time ? now_ns : ForwardingFileSystem::monotonicClockNs();
  }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) override {
    if (!virtual_time) return ForwardingFileSystem::sleepFor(duration_ns, cancel);
    now_ns += duration_ns;
    const bool go_on = !after_sleep || after_sleep(now_ns);
    return go_on && (cancel == nullptr || cancel->load(std::memory_order_acquire) == 0);
  }

  // Runs before each call of the program's, given how many came before.
  std::function<void(std::size_t call)> between;
  // Runs before each look at a path.
  std::function<void(std::string_view path)> before_stat;
  // With virtual time: runs after each sleep; false ends the watcher.
  std::function<bool(std::uint64_t now_ns)> after_sleep;
  bool virtual_time = false;
  std::uint64_t now_ns = kSecondNs;
  // Set by the test while a frame runs: the listings of the folder then
  // (the command step's comes first).
  bool in_frame = false;
  std::vector<LookedListing> frame_listings;
  bool fail_next_listing = false;
  std::vector<std::string> removed_others;

 private:
  struct Counting {
    SteppedFileSystem* self;
    void* context;
    DirectoryVisitor visit;
    static bool visitEntry(void* counting, std::string_view name, FileKind kind) {
      auto& c = *static_cast<Counting*>(counting);
      if (c.self->virtual_time) c.self->now_ns += 1'000;
      return c.visit(c.context, name, kind);
    }
  };

  void step() override {
    const std::size_t call = calls_++;
    if (between) between(call);
  }

  std::size_t calls_ = 0;
  bool noting_ = false;
  __int128 pinned_ns_ = 1'700'000'000 * static_cast<__int128>(kSecondNs);
};

// The rule, as a model fed what each listing of the command step looked at
// and how the user's file at a name fails to be taken: the user's own files
// run lowest number first, one a frame; anything else is left out of the
// queue and said once, whatever the number of such files; the user's own
// file that cannot be taken is said once while it fails the same way (not
// again once written to, nor for another file's failure or success), left
// out of the queue when the program may not open, read or remove it
// (AccessDenied) and tried again once written to, else first in the queue;
// a file is forgotten once a whole listing no longer shows it. No listing
// here holds more files than the step remembers (kKnownCommandFiles).
class InboxModel {
 public:
  struct Frame {
    std::optional<std::string> runs;  // the name of the file run
    std::vector<std::string> said;
  };

  // How the user's file at each name fails to be taken (none: it is taken).
  std::map<std::string, Error> failing;

  // Whether the user's own file, as it is, is passed over.
  bool passedOverAsItIs(const FileStat& stat) const {
    const auto it = known_.find(stat.inode);
    return it != known_.end() && it->second.own && it->second.passed && it->second.modified_ns == stat.modified_ns;
  }

  Frame frame(const LookedListing& listing) {
    Frame out;
    std::set<std::uint64_t> listed;
    struct Head {
      std::uint64_t number;
      std::string name;
      FileStat stat;
    };
    std::optional<Head> lowest;
    for (const auto& [name, stat] : listing.seen) {
      const auto number = commandFileNumber(name);
      if (!number || stat.kind != FileKind::file) continue;
      listed.insert(stat.inode);
      const auto it = known_.find(stat.inode);
      if (!stat.users_own) {
        if (it != known_.end() && !it->second.own) continue;
        known_[stat.inode] = Known{};
        out.said.push_back(passedOverRecord(name));
        continue;
      }
      if (it != known_.end() && it->second.own && it->second.passed && it->second.modified_ns == stat.modified_ns) {
        continue;
      }
      if (!lowest || *number < lowest->number) lowest = Head{*number, name, stat};
    }
    if (listing.whole) std::erase_if(known_, [&](const auto& entry) { return !listed.contains(entry.first); });
    if (!lowest) return out;
    const auto failure = failing.find(lowest->name);
    if (failure == failing.end()) {
      out.runs = lowest->name;
      known_.erase(lowest->stat.inode);
      return out;
    }
    const Error error = failure->second;
    const auto it = known_.find(lowest->stat.inode);
    const bool said = it != known_.end() && it->second.own && it->second.error == error;
    known_[lowest->stat.inode] = Known{true, error == Error::AccessDenied, error, lowest->stat.modified_ns};
    if (!said) out.said.push_back("automation.command " + std::string(errorName(error)) + " " + lowest->name);
    return out;
  }

 private:
  struct Known {
    bool own = false;
    bool passed = true;
    Error error = Error::AccessDenied;
    __int128 modified_ns = 0;
  };

  std::map<std::uint64_t, Known> known_;
};

// A runtime with automation on over the stepped file system, whose folder
// is of the kind given; the user's files hold "menu-command cmd.<name>".
// One runtime serves case after case: each starts on a new file system
// with the automation step's state cleared, as at start.
class OthersInbox {
 public:
  OthersInbox() {
    h.runtime().automation_enabled = true;
    installAutomationHooks(h.runtime());
  }

  void start(const FolderKind& folder) {
    fs_.reset();
    memory_ = std::make_unique<test::MemoryFileSystem>();
    fs_ = std::make_unique<SteppedFileSystem>(*memory_);
    ASSERT_TRUE(setAutomationServer(h.runtime().automation, kStaleNs, *fs_, kFolder, "Untitled"));
    h.runtime().automation_intake = AutomationIntake{};
    h.app().clear();
    h.log().clear();
    command_at_.clear();
    ASSERT_TRUE(memory_->makePath(kFolder, kDirectoryMode));
    memory_->setFolder(kFolder, folder.mode, folder.others);
    said_total = 0;
    said_by_name.clear();
  }

  test::MemoryFileSystem& memory() { return *memory_; }
  SteppedFileSystem& fs() { return *fs_; }

  static std::string commandOf(std::string_view name) { return "cmd." + std::string(name); }
  void putOwn(std::string_view name) {
    memory_->putFile(in(name), "menu-command " + commandOf(name) + "\n");
    command_at_[std::string(name)] = commandOf(name);
  }
  // The user's file at `from` was renamed to `to`: it runs its command.
  void renamedOwn(const std::string& from, const std::string& to) { command_at_[to] = command_at_[from]; }

  // One frame, checked against the model: the file it runs and what it
  // says. False (with the failure reported) when they differ.
  bool frame(InboxModel& model, std::string_view where) {
    h.runtime().dispatch_errors = DispatchErrorRing{};
    const std::size_t errors_before = h.log().count("dispatch.error");
    const std::size_t ran_before = menuCommandsOf(h).size();
    fs_->frame_listings.clear();
    fs_->in_frame = true;
    const Status dispatched = h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested));
    fs_->in_frame = false;
    EXPECT_TRUE(dispatched) << where;
    if (fs_->frame_listings.empty()) {
      ADD_FAILURE() << where << ": the frame listed nothing";
      return false;
    }
    const InboxModel::Frame expected = model.frame(fs_->frame_listings.front());
    const std::vector<std::string> ran = menuCommandsOf(h);
    std::vector<std::string> ran_now(ran.begin() + static_cast<std::ptrdiff_t>(ran_before), ran.end());
    std::vector<std::string> runs_expected;
    if (expected.runs) {
      const auto at = command_at_.find(*expected.runs);
      runs_expected.push_back(at != command_at_.end() ? at->second : commandOf(*expected.runs));
    }
    // The ring keeps the last 16 records; the log counts them all.
    const std::vector<std::string> said = testing::recordedDispatchErrors(h.runtime());
    const std::size_t kept = std::min(expected.said.size(), said.size());
    const std::vector<std::string> tail(expected.said.end() - static_cast<std::ptrdiff_t>(kept), expected.said.end());
    const std::size_t counted = h.log().count("dispatch.error") - errors_before;
    const bool matched = dispatched && ran_now == runs_expected && said == tail && counted == expected.said.size();
    EXPECT_EQ(ran_now, runs_expected) << where;
    EXPECT_EQ(said, tail) << where;
    EXPECT_EQ(counted, expected.said.size()) << where;
    said_total += expected.said.size();
    for (const std::string& record : expected.said) said_by_name[record]++;
    return matched;
  }

  testing::RuntimeHarness h;
  std::size_t said_total = 0;
  std::map<std::string, int> said_by_name;

 private:
  std::unique_ptr<test::MemoryFileSystem> memory_;
  std::unique_ptr<SteppedFileSystem> fs_;
  std::map<std::string, std::string> command_at_;
};

// ---------------------------------------------------------------- the cases the issue names

enum class TheirKind : std::uint8_t { readable, unreadable, unfinished, mixed };

struct OthersCase {
  const FolderKind* folder;
  int count;
  TheirKind kind;
};

std::string caseName(const OthersCase& c) {
  static constexpr const char* kKinds[] = {"readable", "unreadable", "unfinished and growing", "of every kind"};
  return std::to_string(c.count) + " " + kKinds[static_cast<int>(c.kind)] + " in " + c.folder->what;
}

// Another user's files (1, 33 and 100; readable, unreadable, unfinished
// and growing, or all three), numbered before, between and after the
// user's own, in each kind of folder others can write, with the real
// watcher thread on a clock of the test's own and the folder's stamp never
// moving: the user's files come in three groups (1.2 s apart) and run in
// order, each group lowest number first, within a second of being put.
// Meanwhile the owner, before every 13th call of the program's, grows an
// unfinished file, removes one, puts one back, or replaces one with a new
// file at its name; and at 2 s removes the file at the lowest of their
// numbers, already said, where the user at once puts a file of their own,
// which runs next. None of the others' files is read, run or removed; each
// frame runs and says what the model of the rule says, so that each is said
// once by name (a replacement is another file).
TEST(OthersCommandFiles, NoneIsTakenAndTheUsersOwnRunInOrderWithinTheWatchersSecond) {
  std::vector<OthersCase> cases;
  for (const FolderKind& folder : kFolderKinds) {
    for (const int count : {1, 33, 100}) {
      for (const TheirKind kind : {TheirKind::readable, TheirKind::unreadable, TheirKind::unfinished, TheirKind::mixed}) {
        cases.push_back({&folder, count, kind});
      }
    }
  }
  std::uint32_t seed = 117;
  OthersInbox inbox;
  for (const OthersCase& c : cases) {
    SCOPED_TRACE(caseName(c));
    inbox.start(*c.folder);
    test::MemoryFileSystem& memory = inbox.memory();
    SteppedFileSystem& fs = inbox.fs();
    fs.virtual_time = true;
    std::mt19937 random(seed++);

    // The others' files, at 10i + 5.
    std::vector<std::string> theirs;
    std::vector<std::string> unfinished;
    std::set<std::string> there;  // theirs now in the folder
    const auto putTheirs = [&](const std::string& name, int i) {
      const TheirKind kind = c.kind == TheirKind::mixed ? static_cast<TheirKind>(i % 3) : c.kind;
      const std::string text = "menu-command cmd.theirs." + name;
      memory.putOthersFile(in(name), kind == TheirKind::unfinished ? text : text + "\n", kind != TheirKind::unreadable);
      there.insert(name);
    };
    for (int i = 0; i < c.count; ++i) {
      theirs.push_back(commandName(10 * i + 5));
      putTheirs(theirs.back(), i);
      if (c.kind == TheirKind::unfinished || (c.kind == TheirKind::mixed && i % 3 == 2)) unfinished.push_back(theirs.back());
    }
    // The user's, in three groups, before, between and after theirs.
    std::vector<std::vector<std::string>> groups(3);
    for (int g = 0; g < 3; ++g) {
      std::set<int> numbers = {1 + g, 10 * (c.count / 2) + 7 + g, 10 * c.count + 1 + g};
      for (const int n : numbers) groups[g].push_back(commandName(n));
      std::shuffle(groups[g].begin(), groups[g].end(), random);  // put in any order
    }
    const std::string lowest_theirs = theirs.front();

    // What runs when, on the watcher's clock.
    std::map<std::string, std::uint64_t> put_ns;
    std::vector<std::pair<std::string, std::uint64_t>> ran;
    InboxModel model;
    int group_put = 0;
    bool own_at_theirs = false;
    bool framed = false;  // the owner acts once frames come
    fs.between = [&](std::size_t call) {
      if (!framed || call % 13 != 0) return;
      const std::string name = theirs[random() % theirs.size()];
      switch (random() % 4) {
        case 0:
          for (const std::string& growing : unfinished) {
            if (there.contains(growing)) memory.appendFile(in(growing), "x");
          }
          break;
        case 1:
          if (there.contains(name) && name != lowest_theirs) {
            ASSERT_TRUE(memory.removeAsOwner(in(name)));
            there.erase(name);
          }
          break;
        case 2:
          if (!there.contains(name) && name != lowest_theirs) putTheirs(name, static_cast<int>(random() % 3));
          break;
        default:
          if (there.contains(name) && name != lowest_theirs) {
            ASSERT_TRUE(memory.removeAsOwner(in(name)));
            putTheirs(name, static_cast<int>(random() % 3));
          }
          break;
      }
    };
    Watcher watcher;
    watcher.server = inbox.h.runtime().automation;
    struct Frames {
      OthersInbox* inbox;
      InboxModel* model;
      std::vector<std::pair<std::string, std::uint64_t>>* ran;
      bool* framed;
      static Status request(void* context) {
        auto& f = *static_cast<Frames*>(context);
        const std::size_t before = menuCommandsOf(f.inbox->h).size();
        (void)f.inbox->frame(*f.model, "a frame");
        const std::vector<std::string> now = menuCommandsOf(f.inbox->h);
        for (std::size_t i = before; i < now.size(); ++i) f.ran->emplace_back(now[i], f.inbox->fs().now_ns);
        *f.framed = true;
        return {};
      }
    } frames{&inbox, &model, &ran, &framed};
    watcher.frame_context = &frames;
    watcher.request_frame = &Frames::request;
    const std::uint64_t start_ns = fs.now_ns;
    fs.after_sleep = [&](std::uint64_t now_ns) {
      const std::uint64_t at_ns = now_ns - start_ns;
      if (group_put < 3 && at_ns >= 100'000'000 + static_cast<std::uint64_t>(group_put) * 1'200'000'000) {
        for (const std::string& name : groups[group_put]) {
          inbox.putOwn(name);
          put_ns[name] = now_ns;
        }
        ++group_put;
      }
      if (!own_at_theirs && at_ns >= 2 * kSecondNs) {
        // Said already (the first group's frames listed it); its owner
        // takes it away and the user's own file comes at its name.
        EXPECT_EQ(inbox.said_by_name[passedOverRecord(lowest_theirs)], 1);
        EXPECT_TRUE(memory.removeAsOwner(in(lowest_theirs)));
        there.erase(lowest_theirs);
        inbox.putOwn(lowest_theirs);
        put_ns[lowest_theirs] = now_ns;
        own_at_theirs = true;
      }
      // Until every file of the user's has run, or 5 s.
      return ran.size() < 10 && at_ns < 5 * kSecondNs && !::testing::Test::HasFatalFailure();
    };
    std::thread thread([&] { runWatcher(watcher); });
    thread.join();
    if (::testing::Test::HasFatalFailure()) return;

    std::vector<std::string> expected;
    for (int g = 0; g < 3; ++g) {
      std::vector<std::string> sorted = groups[g];
      std::sort(sorted.begin(), sorted.end(),
                [](const std::string& a, const std::string& b) { return *commandFileNumber(a) < *commandFileNumber(b); });
      for (const std::string& name : sorted) expected.push_back(OthersInbox::commandOf(name));
      if (g == 1) expected.push_back(OthersInbox::commandOf(lowest_theirs));
    }
    std::vector<std::string> ran_names;
    for (const auto& [command, at_ns] : ran) {
      ran_names.push_back(command);
      const std::string name = command.substr(4);
      EXPECT_LT(at_ns - put_ns[name], kSecondNs) << name << " waited too long";
    }
    EXPECT_EQ(ran_names, expected);
    EXPECT_EQ(memory.othersReadCount(), 0u) << "another user's file was read";
    EXPECT_TRUE(fs.removed_others.empty()) << "another user's file was removed: " << fs.removed_others.front();
    for (const std::string& name : there) EXPECT_TRUE(memory.exists(in(name))) << name;
    // Said once each, however many: the first listing names every file.
    for (const std::string& name : theirs) EXPECT_GE(inbox.said_by_name[passedOverRecord(name)], 1) << name;
    EXPECT_EQ(inbox.said_by_name[passedOverRecord(kMoreOthers)], 0);
  }
}

// The user's file read, then, before the step removes it, another file put
// at its name (renamed over it, as anyone may in a folder without the
// sticky bit) or the file gone: the file read runs, and whatever now stands
// at the name is left, to be taken (the user's) or said (another's) at the
// next frame; a file gone counts as taken.
TEST(OthersCommandFiles, WhatStandsAtTheNameOnceTheFileIsReadIsNotRemoved) {
  struct Case {
    const char* what;
    enum { others, users, none } put;
  };
  const Case cases[] = {{"another user's file", Case::others}, {"a new file of the user's", Case::users},
                        {"nothing", Case::none}};
  OthersInbox inbox;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    inbox.start(kFolderKinds[0]);
    test::MemoryFileSystem& memory = inbox.memory();
    const std::string name = commandName(1);
    inbox.putOwn(name);
    int looks = 0;
    inbox.fs().before_stat = [&](std::string_view path) {
      // The listing looks first; the second look is the one before removal.
      if (path != in(name) || ++looks != 2) return;
      memory.putFile(in("next.tmp"), "menu-command " + OthersInbox::commandOf(name) + "\n");
      if (c.put == Case::others) {
        ASSERT_TRUE(memory.remove(in("next.tmp")));
        memory.putOthersFile(in("next.tmp"), "menu-command cmd.theirs\n");
      }
      if (c.put == Case::none) {
        ASSERT_TRUE(memory.remove(in("next.tmp")));
        ASSERT_TRUE(memory.remove(in(name)));
      } else {
        ASSERT_TRUE(memory.renameAsOwner(in("next.tmp"), in(name)));
      }
    };
    InboxModel model;
    ASSERT_TRUE(inbox.frame(model, "the frame that reads it"));
    inbox.fs().before_stat = nullptr;
    EXPECT_EQ(menuCommandsOf(inbox.h), std::vector<std::string>{OthersInbox::commandOf(name)});
    EXPECT_EQ(memory.exists(in(name)), c.put != Case::none);
    ASSERT_TRUE(inbox.frame(model, "the next frame"));
    const std::vector<std::string> ran = menuCommandsOf(inbox.h);
    EXPECT_EQ(ran.size(), c.put == Case::users ? 2u : 1u);
    EXPECT_EQ(inbox.said_total, c.put == Case::others ? 1u : 0u);
    EXPECT_EQ(memory.exists(in(name)), c.put == Case::others);
  }
}

// ---------------------------------------------------------------- seeded listings

// How the user's own file at a name fails to be taken in a seeded run.
struct OwnFailure {
  bool unreadable = false;  // opening it is refused (AccessDenied)
  Error removal{};          // its removal fails so (Error{}: it does not)
};

// Seeded runs of the folder's life, 0 to 100 names: another user's files
// (readable or not, complete or unfinished) appear, grow, go, come back at
// the same name, are replaced or renamed at any moment between the
// program's calls; between frames the user's own files come (also at
// names where another's stood), are written to, go, come back, are
// renamed, and fail to be taken as their name says: unreadable, or their
// removal refused (both passed over) or failing another way (first in the
// queue), each failure changing to another or to none now and then; a
// listing now and then fails. After each frame the command step has run
// and said exactly what the model of the rule gives for what its listing
// looked at, and the watcher's scan asks for a frame exactly while one of
// the user's files is not passed over as it is; at the end every file of
// the user's that can be taken has run once; nothing of the others' is
// read or removed, and none of their commands runs.
TEST(OthersCommandFiles, SeededFilesOfBothUsersRunAndSayWhatTheRuleGives) {
  int ran_total = 0;
  int said_total = 0;
  int failed_seeds = 0;
  OthersInbox inbox;
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    inbox.start(kFolderKinds[seed % 3]);
    test::MemoryFileSystem& memory = inbox.memory();
    std::mt19937 random(123'000 + seed);
    const int names = static_cast<int>(random() % 101);
    if (names == 0) {
      InboxModel model;
      if (!inbox.frame(model, "an empty folder")) ++failed_seeds;
      continue;
    }
    std::map<std::string, bool> owner;  // name -> the user's (true) or another's
    std::map<std::string, OwnFailure> failures;
    InboxModel model;
    int next_id = 0;
    const auto pick = [&] { return commandName(static_cast<int>(random() % names) + 1); };
    const auto setFailure = [&](const std::string& name, OwnFailure failure) {
      memory.stopFailingAt(in(name));
      memory.stopFailingRemoveAt(in(name));
      if (failure.unreadable) memory.failAt(in(name), Error::AccessDenied);
      if (failure.removal != Error{}) memory.failRemoveAt(in(name), failure.removal);
      failures[name] = failure;
      model.failing.erase(name);
      if (failure.unreadable) {
        model.failing[name] = Error::AccessDenied;
      } else if (failure.removal != Error{}) {
        model.failing[name] = failure.removal;
      }
    };
    const auto someFailure = [&] {
      constexpr Error kRemovals[] = {Error::AccessDenied, Error::FileSystemFailed, Error::NoSpaceLeft};
      OwnFailure failure;
      switch (random() % 5) {
        case 0: failure.unreadable = true; break;
        case 1:
        case 2: failure.removal = kRemovals[random() % 3]; break;
        default: break;
      }
      return failure;
    };
    // Another user's acts, at any call.
    const auto theirAct = [&] {
      const std::string name = pick();
      const auto at = owner.find(name);
      const bool free = at == owner.end();
      const bool theirs = !free && !at->second;
      switch (random() % 7) {
        case 0:
        case 1:
          if (free) {
            const std::string text = "menu-command cmd.theirs." + std::to_string(next_id++);
            memory.putOthersFile(in(name), random() % 2 == 0 ? text + "\n" : text, random() % 3 != 0);
            owner[name] = false;
          }
          break;
        case 2:
          if (theirs) memory.appendFile(in(name), random() % 4 == 0 ? "\n" : "x");
          break;
        case 3:
          if (theirs) {
            ASSERT_TRUE(memory.removeAsOwner(in(name)));
            owner.erase(name);
          }
          break;
        case 4:
          if (theirs) {
            ASSERT_TRUE(memory.removeAsOwner(in(name)));
            memory.putOthersFile(in(name), "menu-command cmd.theirs.again\n", random() % 2 == 0);
          }
          break;
        case 5:
          if (theirs) {
            const std::string to = pick();
            if (owner.contains(to)) break;
            ASSERT_TRUE(memory.renameAsOwner(in(name), in(to)));
            owner.erase(name);
            owner[to] = false;
          }
          break;
        default:
          if (random() % 4 == 0) inbox.fs().fail_next_listing = true;
          break;
      }
    };
    // The user's acts, between frames.
    const auto ownAct = [&] {
      const std::string name = pick();
      const auto at = owner.find(name);
      const bool free = at == owner.end();
      const bool own = !free && at->second;
      switch (random() % 6) {
        case 0:
        case 1:
          if (free) {
            setFailure(name, someFailure());
            inbox.putOwn(name);
            owner[name] = true;
          }
          break;
        case 2:
          if (own) setFailure(name, random() % 3 == 0 ? OwnFailure{} : someFailure());
          break;
        case 3:
          if (own) memory.appendFile(in(name), "\n");
          break;
        case 4:
          if (own) {
            const OwnFailure failure = failures[name];
            setFailure(name, {});
            ASSERT_TRUE(memory.removeAsOwner(in(name)));
            if (random() % 2 == 0) {
              setFailure(name, failure);
              inbox.putOwn(name);  // back at its name: another file
            } else {
              owner.erase(name);
            }
          }
          break;
        default:
          if (own) {
            const std::string to = pick();
            if (owner.contains(to)) break;
            ASSERT_TRUE(memory.renameAsOwner(in(name), in(to)));
            inbox.renamedOwn(name, to);
            setFailure(name, {});
            setFailure(to, someFailure());
            owner.erase(name);
            owner[to] = true;
          }
          break;
      }
    };
    // The step removes the user's file it runs: the name is free again.
    const auto settle = [&] {
      for (auto it = owner.begin(); it != owner.end();) {
        if (memory.exists(in(it->first))) {
          ++it;
          continue;
        }
        setFailure(it->first, {});
        it = owner.erase(it);
      }
    };
    // The watcher's scan of the folder as the frame left it.
    const auto watcherAsks = [&] {
      WatcherShare::Copy passed;
      QuietInbox quiet;
      Runtime& runtime = inbox.h.runtime();
      return watcherPoll(inbox.fs(), runtime.automation, quiet, &runtime.automation_watcher_share, passed);
    };
    const auto ownWaits = [&] {
      for (const auto& [name, own] : owner) {
        if (!own) continue;
        const Result<FileStat> stat = memory.stat(in(name));
        if (stat && !model.passedOverAsItIs(*stat)) return true;
      }
      return false;
    };
    bool ok = true;
    const auto frameChecked = [&](const std::string& where) {
      ok = ok && inbox.frame(model, where);
      settle();
      const auto between = std::exchange(inbox.fs().between, nullptr);
      const bool failing_listing = std::exchange(inbox.fs().fail_next_listing, false);
      if (ok && watcherAsks() != ownWaits()) {
        ADD_FAILURE() << where << ": the watcher asks for a frame " << (ownWaits() ? "never" : "still");
        ok = false;
      }
      inbox.fs().fail_next_listing = failing_listing;
      inbox.fs().between = between;
    };
    inbox.fs().between = [&](std::size_t) {
      if (random() % 6 == 0) theirAct();
    };
    for (int f = 0; f < 200 && ok; ++f) {
      for (int i = static_cast<int>(random() % 4); i > 0; --i) theirAct();
      for (int i = static_cast<int>(random() % 3); i > 0; --i) ownAct();
      frameChecked("frame " + std::to_string(f));
    }
    // At the end every file of the user's can be taken, and is written to
    // (tried again when it was passed over).
    inbox.fs().between = nullptr;
    inbox.fs().fail_next_listing = false;
    for (const auto& [name, own] : owner) {
      if (!own) continue;
      setFailure(name, {});
      memory.appendFile(in(name), "\n");
    }
    for (int f = 0; f < names + 2 && ok; ++f) frameChecked("quiet frame " + std::to_string(f));
    if (!ok) {
      ++failed_seeds;
      continue;
    }
    for (const auto& [name, own] : owner) EXPECT_FALSE(own) << name << " never ran";
    for (const std::string& command : menuCommandsOf(inbox.h)) {
      EXPECT_EQ(command.find("theirs"), std::string::npos) << command;
      ++ran_total;
    }
    EXPECT_EQ(memory.othersReadCount(), 0u);
    EXPECT_TRUE(inbox.fs().removed_others.empty()) << inbox.fs().removed_others.front();
    said_total += static_cast<int>(inbox.said_total);
  }
  EXPECT_EQ(failed_seeds, 0) << failed_seeds << " of 150 seeds";
  // The runs reach what they are about.
  EXPECT_GT(ran_total, 1'000);
  EXPECT_GT(said_total, 1'000);
}

// More of another user's files than the step remembers (1,024): the first
// ones each said once by name, those past them in one record, once; when
// some go, those past take their places without being said again; a file
// that comes after that is said by name. No file is said twice.
TEST(OthersCommandFiles, PastTheTableTheRestAreSaidTogetherOnceAndNoneTwice) {
  OthersInbox inbox;
  inbox.start(kFolderKinds[0]);
  test::MemoryFileSystem& memory = inbox.memory();
  constexpr int kFiles = static_cast<int>(kKnownCommandFiles) + 6;
  for (int i = 1; i <= kFiles; ++i) memory.putOthersFile(in(commandName(i)), "wait\n", true);
  // The records said over `count` frames, and the last one said.
  const auto frames = [&](int count) {
    const std::size_t before = inbox.h.log().count("dispatch.error");
    for (int f = 0; f < count; ++f) {
      EXPECT_TRUE(inbox.h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested)));
    }
    const std::vector<std::string> ring = testing::recordedDispatchErrors(inbox.h.runtime());
    return std::pair{inbox.h.log().count("dispatch.error") - before, ring.empty() ? std::string() : ring.back()};
  };
  const auto [first, summary] = frames(5);
  EXPECT_EQ(first, kKnownCommandFiles + 1);
  EXPECT_EQ(summary, passedOverRecord(kMoreOthers));
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(memory.removeAsOwner(in(commandName(i))));
  EXPECT_EQ(frames(5).first, 0u) << "those past the table were said together";
  memory.putOthersFile(in(commandName(5000)), "wait\n", true);
  const auto [later, named] = frames(2);
  EXPECT_EQ(later, 1u);
  EXPECT_EQ(named, passedOverRecord(commandName(5000)));
}

// ---------------------------------------------------------------- another user, for real

// One end of a pipe each way between the test and its copy, by bytes.
class Line {
 public:
  Line() {
    if (::pipe(to_test_) != 0 || ::pipe(to_copy_) != 0) ok_ = false;
  }
  ~Line() {
    for (int fd : {to_test_[0], to_test_[1], to_copy_[0], to_copy_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  bool ok() const { return ok_; }
  // In the copy, once forked; in the test, once the copy is forked.
  void copySide() { closeBoth(to_test_[0], to_copy_[1]); }
  void testSide() { closeBoth(to_test_[1], to_copy_[0]); }
  // Sends a byte and waits for the answer (the copy); 0 when none comes.
  char ask(char byte) {
    if (!writeAll(to_test_[1], std::string(1, byte))) return 0;
    char answer = 0;
    return readByte(to_copy_[0], answer) ? answer : 0;
  }
  void tell(std::string_view text) { (void)writeAll(to_test_[1], text); }
  // The next byte from the copy (the test); false once it has gone.
  bool next(char& byte) { return readByte(to_test_[0], byte); }
  void answer(char byte) { (void)writeAll(to_copy_[1], std::string(1, byte)); }

 private:
  static void closeBoth(int& a, int& b) {
    ::close(a);
    ::close(b);
    a = b = -1;
  }
  static bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  static bool readByte(int fd, char& byte) {
    ssize_t n = 0;
    do {
      n = ::read(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
  }

  int to_test_[2] = {-1, -1};
  int to_copy_[2] = {-1, -1};
  bool ok_ = true;
};

// What the copy asks of the test; anything else it sends is its report.
constexpr char kOwnerActs = '\x01';
constexpr char kTheirNameTaken = '\x02';

// The disk as the program in the copy reaches it: before every 5th call it
// asks the test (the owner of the others' files) to act, and waits.
class AskingFileSystem final : public testing::SteppingFileSystem {
 public:
  explicit AskingFileSystem(Line& line) : SteppingFileSystem(posixFileSystem()), line_(line) {}

  // Runs once, at the next call, after the owner has taken away their
  // file at the lowest of their numbers.
  std::function<void()> at_their_name;

 private:
  void step() override {
    if (at_their_name) {
      if (line_.ask(kTheirNameTaken) != 'k') return;
      auto put = std::move(at_their_name);
      at_their_name = nullptr;
      put();
    } else if (calls_++ % 5 == 0) {
      (void)line_.ask(kOwnerActs);
    }
  }

  Line& line_;
  std::size_t calls_ = 0;
};

struct DiskFolderKind {
  const char* what;
  mode_t mode;
  bool users;  // the folder is the user's (nobody's), not the test's
};

// On the disk, with users switched for real (the test runs as root, which
// owns "the others'" files; a forked copy becomes `nobody` and runs the
// program): 1, 33 and 100 of root's command files, readable, unreadable
// and unfinished, numbered before, between and after the user's three, in
// a 0777 folder, a 1777 folder and the user's own folder with mode 1777.
// Before every 5th call of the program's the owner grows the unfinished
// files, removes one of theirs, or replaces one by a new file renamed over
// it; after the first frame the owner removes the file at the lowest of
// their numbers and the user puts their own there. The user's files run in
// order, that one next; at every frame the watcher's scan says a file
// waits exactly while one of the user's is there; none of root's files is
// run or removed; each is said at most once for each file that stood at
// its name, by name whatever their number. Skipped without root.
TEST(OthersCommandFilesOnDisk, AnotherUsersFilesAreNeverTakenWhateverTheirOwnerDoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user \"nobody\" here";
  const DiskFolderKind kinds[] = {
      {"a folder anyone may write (0777)", 0777, false},
      {"another user's folder with the sticky bit (1777)", 01777, false},
      {"the user's own folder with mode 1777", 01777, true},
  };
  for (const DiskFolderKind& kind : kinds) {
    for (const int count : {1, 33, 100}) {
      SCOPED_TRACE(std::to_string(count) + " of root's files in " + kind.what);
      const testing::ScratchFolder scratch("teskar-others-inbox");
      ASSERT_FALSE(scratch.path().empty());
      ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
      const std::string folder = scratch.path() + "/automation";
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(folder.c_str(), kind.mode), 0);
      if (kind.users) {
        ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      }
      const auto path = [&](const std::string& name) { return folder + "/" + name; };
      const auto write = [&](const std::string& name, const std::string& text, mode_t mode, bool users) {
        const std::string temporary = path("next.tmp");
        std::ofstream(temporary) << text;
        ASSERT_EQ(::chmod(temporary.c_str(), mode), 0);
        if (users) {
          ASSERT_EQ(::chown(temporary.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        ASSERT_EQ(::rename(temporary.c_str(), path(name).c_str()), 0);
      };
      std::vector<std::string> theirs;
      std::vector<std::string> unfinished;
      for (int i = 0; i < count; ++i) {
        theirs.push_back(commandName(10 * i + 5));
        const std::string text = "menu-command cmd.theirs." + theirs.back();
        write(theirs.back(), i % 3 == 2 ? text : text + "\n", i % 3 == 1 ? 0600 : 0644, false);
        if (i % 3 == 2) unfinished.push_back(theirs.back());
      }
      const std::vector<std::string> own = {commandName(1), commandName(10 * (count / 2) + 7),
                                            commandName(10 * count + 1)};
      for (const std::string& name : own) write(name, "menu-command cmd." + name + "\n", 0600, true);
      const std::string lowest_theirs = theirs.front();

      Line line;
      ASSERT_TRUE(line.ok());
      testing::ForkedChild copy([&] {
        line.copySide();
        if (!testing::becomeAnotherUser()) return 90;
        AskingFileSystem fs(line);
        testing::RuntimeHarness h;
        if (!setAutomationServer(h.runtime().automation, kStaleNs, fs, folder, "Untitled")) return 91;
        h.runtime().automation_enabled = true;
        installAutomationHooks(h.runtime());
        std::vector<std::string> waiting = own;
        int report = 0;
        for (int frame = 0; frame < 40; ++frame) {
          std::erase_if(waiting, [&](const std::string& name) { return ::access(path(name).c_str(), F_OK) != 0; });
          QuietInbox quiet;
          if (commandFileWaits(posixFileSystem(), h.runtime().automation, quiet) != !waiting.empty()) report = 3;
          if (frame == 1) {
            fs.at_their_name = [&] {
              std::ofstream(path(lowest_theirs)) << "menu-command cmd." << lowest_theirs << "\n";
              waiting.push_back(lowest_theirs);
            };
          }
          if (!h.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested))) return 92;
        }
        for (const std::string& command : menuCommandsOf(h)) line.tell("ran " + command + "\n");
        for (const DispatchErrorRecord& record : h.runtime().dispatch_errors.recent()) {
          line.tell("said " + testing::describeDispatchError(record) + "\n");
        }
        line.tell("errors " + std::to_string(h.log().count("dispatch.error")) + "\n");
        return report;
      });
      ASSERT_TRUE(copy.started());
      line.testSide();

      // The owner's side: answers each ask with what the owner does.
      std::mt19937 random(static_cast<std::uint32_t>(count) + kind.mode);
      std::set<std::string> there(theirs.begin(), theirs.end());
      std::map<std::string, int> files_at;  // how many files stood at each name
      for (const std::string& name : theirs) files_at[name] = 1;
      int changes = 0;
      std::string report;
      char byte = 0;
      while (line.next(byte)) {
        if (byte == kTheirNameTaken) {
          ASSERT_EQ(::unlink(path(lowest_theirs).c_str()), 0);
          there.erase(lowest_theirs);
          line.answer('k');
          continue;
        }
        if (byte != kOwnerActs) {
          report.push_back(byte);
          continue;
        }
        const std::string name = theirs[random() % theirs.size()];
        const bool acts_on = there.contains(name) && name != lowest_theirs;
        switch (random() % 3) {
          case 0:
            for (const std::string& growing : unfinished) {
              if (there.contains(growing)) std::ofstream(path(growing), std::ios::app) << "x";
            }
            break;
          case 1:
            if (acts_on) {
              ASSERT_EQ(::unlink(path(name).c_str()), 0);
              there.erase(name);
              ++changes;
            }
            break;
          default:
            if (acts_on) {
              write(name, "menu-command cmd.theirs.again\n", 0644, false);
              ++files_at[name];
              ++changes;
            }
            break;
        }
        line.answer('k');
      }
      EXPECT_EQ(copy.wait(), 0) << report;

      std::vector<std::string> ran;
      std::map<std::string, int> said;
      std::size_t said_count = 0;
      std::size_t errors = 0;
      std::istringstream lines(report);
      for (std::string text; std::getline(lines, text);) {
        if (text.starts_with("ran ")) ran.push_back(text.substr(4));
        if (text.starts_with("said ")) {
          ++said[text.substr(5)];
          ++said_count;
        }
        if (text.starts_with("errors ")) errors = std::stoul(text.substr(7));
      }
      EXPECT_EQ(ran, (std::vector<std::string>{"cmd." + own[0], "cmd." + lowest_theirs, "cmd." + own[1],
                                               "cmd." + own[2]}));
      for (const std::string& name : own) EXPECT_NE(::access(path(name).c_str(), F_OK), 0) << name << " left";
      for (const std::string& name : there) {
        struct stat info {};
        EXPECT_EQ(::lstat(path(name).c_str(), &info), 0) << name << " removed";
        EXPECT_EQ(info.st_uid, 0u) << name;
      }
      // What the ring kept (the last 16) names root's files, each at most
      // once for each file that stood there.
      for (const auto& [record, times] : said) {
        const std::string name = record.substr(std::string_view("automation.command AccessDenied ").size());
        EXPECT_TRUE(record.starts_with("automation.command AccessDenied ")) << record;
        EXPECT_TRUE(files_at.contains(name)) << record;
        EXPECT_LE(times, files_at[name]) << record;
      }
      if (count == 1) {
        EXPECT_EQ(said, (std::map<std::string, int>{{passedOverRecord(lowest_theirs), 1}}));
      }
      // Each of root's files once, and each file put at one of their names.
      EXPECT_GE(errors, static_cast<std::size_t>(count));
      EXPECT_LE(errors, static_cast<std::size_t>(count + changes));
      EXPECT_LE(said_count, errors);
    }
  }
}

}  // namespace
}  // namespace teskar
