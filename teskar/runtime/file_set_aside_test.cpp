#include "teskar/runtime/file_set_aside.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <semaphore>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/trace.hpp"
#include "teskar/runtime/window_state.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/copy_disk.hpp"
#include "tests/support/forked_child.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/modeless_file_system.hpp"
#include "tests/support/test_mount.hpp"

namespace teskar {
namespace {

using testing::CopyDisk;
using testing::Modeless;
using testing::ModelessDisk;

// A scratch folder, and the paths of names in it.
class Folder {
 public:
  Folder() : scratch_("teskar-aside") {}
  const std::string& path() const { return scratch_.path(); }
  std::string operator/(std::string_view name) const { return scratch_.path() + "/" + std::string(name); }

 private:
  testing::ScratchFolder scratch_;
};

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The disk as one copy of the program sees it while it sets a file aside:
// sleeps not slept but counted on a monotonic clock of its own, and what a
// test does at a known point: just before a file is renamed over a path,
// at a given sleep, or instead of making a new file; or no locks at all.
class AsideDisk final : public testing::ForwardingFileSystem {
 public:
  AsideDisk() : ForwardingFileSystem(posixFileSystem()) {}

  Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override {
    if (mode == OpenMode::create_new && failing_new_files) return fail(Error::NoSpaceLeft);
    return ForwardingFileSystem::open(path, mode, create_mode);
  }
  Result<bool> tryLock(FileHandle file) override {
    if (without_locks) return fail(Error::UnsupportedService);
    return ForwardingFileSystem::tryLock(file);
  }
  Status rename(std::string_view from, std::string_view to) override {
    if (before_rename) TRY(before_rename(from, to));
    return ForwardingFileSystem::rename(from, to);
  }
  std::uint64_t monotonicClockNs() override { return clock_ns; }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>*) override {
    clock_ns += duration_ns;
    ++sleeps;
    if (at_sleep) at_sleep(sleeps);
    return true;
  }

  std::function<Status(std::string_view from, std::string_view to)> before_rename;
  std::function<void(int sleep)> at_sleep;
  bool failing_new_files = false;
  bool without_locks = false;
  std::uint64_t clock_ns = 1'000'000'000;
  int sleeps = 0;
};

struct DiskEntry {
  ino_t inode = 0;
  unsigned mode = 0;
  nlink_t links = 0;
};

DiskEntry diskEntryOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {info.st_ino, info.st_mode & 07777u, info.st_nlink};
}

// The names in the folder of `path` that begin with its set-aside name.
std::vector<std::string> asideNamesOf(const std::string& path) {
  const std::filesystem::path file(path);
  const std::string prefix = file.filename().string() + std::string(kOpenToOthersInfix);
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A file as an older version left it, open to others (0644).
void putOlderFile(const std::string& path, std::string_view text) {
  ASSERT_TRUE(writeWholeFile(posixFileSystem(), path, text, 0644).has_value());
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
}

// An older version's file is set aside under a name of its own beside it,
// whatever stands at its usual name (nothing, a file, a link or a folder
// someone put there, left as they were); the name the file had is never
// free: until a new private file is renamed over it, it names the old one.
// A descriptor opened on the old file before reads nothing written after.
TEST(FileSystem, AnOlderFileIsSetAsideUnderAFreeNameAndItsNameIsNeverFree) {
  for (const char* planted : {"nothing", "file", "link", "folder"}) {
    SCOPED_TRACE(planted);
    const Folder temp;
    const std::string path = temp / "teskar.jsonl";
    const std::string victim = temp / "victim";
    { std::ofstream(victim) << "kept"; }
    putOlderFile(path, "earlier\n");
    const DiskEntry old = diskEntryOf(path);
    const std::string usual = path + std::string(kOpenToOthersInfix) + std::to_string(old.inode);
    if (planted == std::string("file")) { std::ofstream(usual) << "planted"; }
    if (planted == std::string("link")) {
      ASSERT_EQ(::symlink(victim.c_str(), usual.c_str()), 0);
    }
    if (planted == std::string("folder")) {
      ASSERT_EQ(::mkdir(usual.c_str(), 0700), 0);
    }
    const int before = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(before, 0);

    AsideDisk disk;
    int renames = 0;
    disk.before_rename = [&](std::string_view, std::string_view to) -> Status {
      if (to != path) return {};
      ++renames;
      const DiskEntry now = diskEntryOf(path);
      EXPECT_EQ(now.inode, old.inode) << "the name is still the old file's";
      EXPECT_EQ(now.links, 2u) << "and the old file has its name beside it";
      EXPECT_EQ(now.mode, 0644u) << "closed to others only once gone from its name";
      return {};
    };
    const Result<FileHandle> file = openClosingOlderSharing(disk, path, kPrivateFileMode);
    ASSERT_TRUE(file.has_value()) << errorName(file.error());
    ASSERT_TRUE(appendAll(disk, *file, "new\n").has_value());
    disk.close(*file);
    EXPECT_EQ(renames, 1);

    char buffer[64];
    const ssize_t read = ::read(before, buffer, sizeof buffer);
    ::close(before);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(read, 0))), "earlier\n");
    EXPECT_EQ(testing::readDiskFile(path), "new\n");
    EXPECT_EQ(testing::diskModeOf(path), 0600u);
    const std::vector<std::string> aside = asideNamesOf(path);
    const std::string usual_name = std::filesystem::path(usual).filename().string();
    std::string taken;
    for (const std::string& name : aside) {
      if (planted == std::string("nothing") || name != usual_name) taken = name;
    }
    ASSERT_EQ(aside.size(), planted == std::string("nothing") ? 1u : 2u);
    if (planted != std::string("nothing")) {
      EXPECT_TRUE(taken.starts_with(usual_name + "-")) << taken;
    }
    EXPECT_EQ(diskEntryOf(temp / taken).inode, old.inode);
    EXPECT_EQ(testing::diskModeOf(temp / taken), 0600u);
    if (planted == std::string("file")) {
      EXPECT_EQ(testing::readDiskFile(usual), "planted");
    }
    if (planted == std::string("link")) {
      EXPECT_EQ(std::filesystem::read_symlink(usual), victim);
    }
    if (planted == std::string("folder")) {
      EXPECT_TRUE(std::filesystem::is_directory(usual));
    }
    EXPECT_EQ(testing::readDiskFile(victim), "kept");
    EXPECT_FALSE(testing::diskHasTemporaryOf(path));
  }
}

// A set-aside that cannot be done (the new file not made, or not renamed
// over the old one's name) fails and leaves the old file where and as it
// was, with no other name; the next try, once it can be done, sets it aside.
TEST(FileSystem, ASetAsideThatCannotBeDoneLeavesTheOlderFileAsItWas) {
  for (const bool rename_fails : {false, true}) {
    SCOPED_TRACE(rename_fails ? "not renamed" : "not made");
    const Folder temp;
    const std::string path = temp / "windows.zon.lock";
    putOlderFile(path, "earlier\n");
    const DiskEntry old = diskEntryOf(path);
    AsideDisk disk;
    disk.failing_new_files = !rename_fails;
    disk.before_rename = [&](std::string_view, std::string_view) -> Status {
      return rename_fails ? fail(Error::AccessDenied) : Status{};
    };
    const Result<FileHandle> refused = openClosingOlderSharing(disk, path, kPrivateFileMode);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), rename_fails ? Error::AccessDenied : Error::NoSpaceLeft);
    const DiskEntry after = diskEntryOf(path);
    EXPECT_EQ(after.inode, old.inode);
    EXPECT_EQ(after.mode, 0644u);
    EXPECT_EQ(after.links, 1u);
    EXPECT_EQ(testing::readDiskFile(path), "earlier\n");
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"windows.zon.lock"});

    disk.failing_new_files = false;
    disk.before_rename = nullptr;
    const Result<FileHandle> file = openClosingOlderSharing(disk, path, kPrivateFileMode);
    ASSERT_TRUE(file.has_value());
    disk.close(*file);
    EXPECT_NE(diskEntryOf(path).inode, old.inode);
    ASSERT_EQ(asideNamesOf(path).size(), 1u);
    EXPECT_EQ(testing::readDiskFile(temp / asideNamesOf(path)[0]), "earlier\n");
  }
}

// Another copy of the program has given the older file its name beside it
// (the first copy to do so sets it aside): this one waits for that copy's
// new file and opens it, setting nothing aside itself; when that copy has
// stopped half way, this one finishes its work after 0.2 s by the
// monotonic clock.
TEST(FileSystem, ACopyFindingAnotherSettingTheFileAsideWaitsForItsNewFile) {
  for (const bool other_finishes : {true, false}) {
    SCOPED_TRACE(other_finishes ? "the other finishes" : "the other stopped");
    const Folder temp;
    const std::string path = temp / "teskar.jsonl";
    putOlderFile(path, "earlier\n");
    const DiskEntry old = diskEntryOf(path);
    const std::string usual = path + std::string(kOpenToOthersInfix) + std::to_string(old.inode);
    ASSERT_EQ(::link(path.c_str(), usual.c_str()), 0);
    AsideDisk disk;
    ino_t theirs = 0;
    disk.at_sleep = [&](int sleep) {
      if (!other_finishes || sleep != 3) return;
      const std::string made = temp / "theirs.tmp";
      const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      ::close(fd);
      theirs = diskEntryOf(made).inode;
      ASSERT_EQ(std::rename(made.c_str(), path.c_str()), 0);
    };
    const Result<FileHandle> file = openClosingOlderSharing(disk, path, kPrivateFileMode);
    ASSERT_TRUE(file.has_value()) << errorName(file.error());
    ASSERT_TRUE(appendAll(disk, *file, "mine\n").has_value());
    disk.close(*file);
    EXPECT_EQ(testing::readDiskFile(path), "mine\n");
    EXPECT_EQ(asideNamesOf(path), std::vector<std::string>{std::filesystem::path(usual).filename().string()});
    EXPECT_EQ(testing::readDiskFile(usual), "earlier\n");
    if (other_finishes) {
      EXPECT_EQ(disk.sleeps, 3);
      EXPECT_EQ(diskEntryOf(path).inode, theirs);
    } else {
      EXPECT_GE(disk.clock_ns - 1'000'000'000, 200'000'000u);
      EXPECT_LE(disk.clock_ns - 1'000'000'000, 201'000'000u);
      EXPECT_EQ(testing::diskModeOf(usual), 0600u);
    }
    EXPECT_FALSE(testing::diskHasTemporaryOf(path));
  }
}


// On a file system without locks, whether a copy is still setting a file
// aside cannot be told from its temporary file: one found there (a copy
// killed after naming the old file aside left it) is taken as a stopped
// copy's after the wait, and the file set aside; with nothing there, the
// file is set aside at once.
TEST(FileSetAside, OnAFileSystemWithoutLocksWhatAKilledCopyLeftIsTakenAfterTheWait) {
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left ? "a killed copy's files there" : "nothing there");
    const Folder temp;
    const std::string path = temp / "teskar.jsonl";
    putOlderFile(path, "earlier\n");
    const DiskEntry old = diskEntryOf(path);
    const std::string usual = path + std::string(kOpenToOthersInfix) + std::to_string(old.inode);
    if (left) {
      const std::string temporary = path + "." + std::to_string(old.inode) + ".tmp";
      { std::ofstream(temporary) << ""; }
      ASSERT_EQ(::link(path.c_str(), usual.c_str()), 0);
    }
    AsideDisk disk;
    disk.without_locks = true;
    const Result<FileHandle> file = openClosingOlderSharing(disk, path, kPrivateFileMode);
    ASSERT_TRUE(file.has_value()) << errorName(file.error());
    ASSERT_TRUE(appendAll(disk, *file, "new\n").has_value());
    disk.close(*file);
    EXPECT_EQ(testing::readDiskFile(path), "new\n");
    EXPECT_EQ(testing::diskModeOf(path), 0600u);
    EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"teskar.jsonl", std::string(nameOfPath(usual))}));
    EXPECT_EQ(testing::readDiskFile(usual), "earlier\n");
    EXPECT_EQ(testing::diskModeOf(usual), 0600u);
    EXPECT_EQ(disk.clock_ns - 1'000'000'000, left ? 200'000'000u : 0u);
  }
}

// The log and the state file's lock of a run, as an older version left
// them: the log folder and the state folder 0755, the log and the lock 0644,
// each holding some bytes. `fresh` leaves the folders empty instead.
struct RunFiles {
  std::string logs;
  std::string log;
  std::string state;
  std::string lock;
  std::string earlier = "{\"earlier\":true}\n";
  std::string held = "older lock\n";

  // Whether the folders and files could be made.
  bool made = true;

  explicit RunFiles(const std::string& root, bool fresh = false)
      : logs(root + "/logs"), log(logs + "/teskar.jsonl"), state(root + "/State"), lock(state + "/windows.zon.lock") {
    for (const std::string& folder : {logs, state}) made = made && ::mkdir(folder.c_str(), 0755) == 0;
    if (fresh) {
      earlier.clear();
      held.clear();
      return;
    }
    // A file system without modes may refuse the mode change.
    for (const auto& [path, text] : {std::pair(log, earlier), std::pair(lock, held)}) {
      made = made && writeWholeFile(posixFileSystem(), path, text, 0644).has_value();
      (void)::chmod(path.c_str(), 0644);
    }
  }
};

// The settings of a run that saves its windows beside `files` through `fs`.
WindowStateSettings stateSettingsOf(const RunFiles& files, FileSystem& fs) {
  WindowStateSettings settings;
  settings.file_system = &fs;
  (void)settings.directory.assign(files.state, Error::NoSpaceLeft);
  (void)settings.path.assign(files.state + "/windows.zon", Error::NoSpaceLeft);
  settings.enabled = true;
  return settings;
}

// The names in the folder of `path` given to it when it was set aside.
std::vector<std::string> asideOf(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& name : namesIn(std::filesystem::path(path).parent_path().string())) {
    if (name.starts_with(std::filesystem::path(path).filename().string() + std::string(kOpenToOthersInfix))) {
      out.push_back(name);
    }
  }
  return out;
}

// Record `round` of copy `copy` of the program, as a line of the log.
std::string recordOf(int copy, int round) {
  return "{\"copy\":" + std::to_string(copy) + ",\"round\":" + std::to_string(round) + "}\n";
}

constexpr std::string_view kCopyLabels[] = {"copy 0", "copy 1", "copy 2", "copy 3"};

// What copy `copy` of the program does at its start: it logs a record and
// saves its window, twice, through `fs`. Answers a bit for each reported
// done: the records in bits 0 and 2, the saves in bits 1 and 3.
int startCopy(FileSystem& fs, const RunFiles& files, int copy) {
  LogAppendState log_state;
  WindowStateSettings settings = stateSettingsOf(files, fs);
  int done = 0;
  for (int round = 0; round < 2; ++round) {
    if (appendFile(fs, files.logs, files.log, recordOf(copy, round), log_state)) done |= 1 << (2 * round);
    const WindowStateRecord window{0, kCopyLabels[copy], "", static_cast<float>(round), 0, 800, 600, 1, true, false,
                                   false, false};
    if (saveWindowState(settings, window)) done |= 1 << (2 * round + 1);
  }
  return done;
}

constexpr int kAllDone = 0b1111;

// What someone put at a set-aside name before a run (left as it is).
constexpr std::string_view kPlanted = "planted\n";

// Checks what copies of the program left after they started on `files`:
// each copy's bits of startCopy in `done`, and the copies `killed` on the
// way, whose records may be in the log or not. Every record reported done
// is in the log once, and the log holds nothing else; the older log and
// lock each have a name of their own beside them with their bytes (one,
// unless a copy was killed after naming it aside beside something planted
// at its usual name, which is left as it was; closed to others unless a
// copy was killed); no save reported done is lost; no temporary file is
// left.
void expectNothingLost(const RunFiles& files, const std::map<int, int>& done, const std::vector<int>& killed = {}) {
  std::string text = testing::readDiskFile(files.log);
  const auto take = [&](const std::string& line) {
    const std::size_t at = text.find(line);
    if (at != std::string::npos) text.erase(at, line.size());
    return at != std::string::npos;
  };
  for (const auto& [copy, bits] : done) {
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(take(recordOf(copy, round)), (bits >> (2 * round) & 1) != 0) << "copy " << copy << " round " << round;
    }
  }
  for (const int copy : killed) {
    for (int round = 0; round < 2; ++round) (void)take(recordOf(copy, round));
  }
  EXPECT_EQ(text, "") << "the log holds only the records";
  EXPECT_EQ(testing::diskModeOf(files.log), 0600u);
  for (const auto& [path, bytes] : {std::pair(files.log, files.earlier), std::pair(files.lock, files.held)}) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::vector<std::string> aside = asideOf(path);
    const bool planted =
        std::erase_if(aside, [&](const std::string& name) { return testing::readDiskFile(folder + "/" + name) == kPlanted; });
    // A copy killed after naming it aside under a name of chance (the
    // usual one taken) leaves that name too.
    ASSERT_FALSE(aside.empty()) << path;
    if (killed.empty() || !planted) {
      EXPECT_EQ(aside.size(), 1u) << path;
    }
    for (const std::string& name : aside) {
      const std::string kept = folder + "/" + name;
      EXPECT_EQ(diskEntryOf(kept).inode, diskEntryOf(folder + "/" + aside[0]).inode) << kept;
      EXPECT_EQ(testing::readDiskFile(kept), bytes) << kept;
      if (killed.empty()) {
        EXPECT_EQ(testing::diskModeOf(kept), 0600u) << kept;
      }
    }
    EXPECT_FALSE(testing::diskHasTemporaryOf(path)) << path;
  }
  const std::string saved = testing::readDiskFile(files.state + "/windows.zon");
  for (const auto& [copy, bits] : done) {
    const int last_saved = (bits & 0b1000) != 0 ? 1 : (bits & 0b10) != 0 ? 0 : -1;
    const auto found = findWindowState(saved, kCopyLabels[copy]);
    ASSERT_EQ(found.has_value(), last_saved >= 0) << "copy " << copy;
    if (found) {
      EXPECT_EQ(found->x, static_cast<float>(last_saved)) << "copy " << copy;
    }
  }
  EXPECT_FALSE(testing::diskHasTemporaryOf(files.state + "/windows.zon"));
}

// Copy `copy` of the program starting on `files` on a thread of the test,
// stopped before its `at`th call to the file system until let go (unless
// it ends before).
class StoppedCopy {
 public:
  StoppedCopy(const RunFiles& files, int copy, int at, FileSystem& inner = posixFileSystem())
      : disk_(CopyDisk::AtCall::stop, at, inner) {
    thread_ = std::thread([this, &files, copy] {
      done_ = startCopy(disk_, files, copy);
      ended_.release();
      disk_.ended();
    });
    stopped_ = disk_.waitForStop(ended_);
  }
  StoppedCopy(const StoppedCopy&) = delete;
  StoppedCopy& operator=(const StoppedCopy&) = delete;
  ~StoppedCopy() { (void)finish(); }

  bool stopped() const { return stopped_; }
  // Lets the copy go on at the first sleep of the copy on `other`, which
  // waits there until it has ended.
  void goOnAtFirstSleepOf(CopyDisk& other) {
    other.at_first_sleep = [this] { (void)finish(); };
  }
  // Lets the copy go on, when it is still stopped, and waits for its end:
  // its bits of startCopy.
  int finish() {
    if (thread_.joinable()) {
      if (stopped_) disk_.letGo();
      thread_.join();
    }
    return done_;
  }

 private:
  CopyDisk disk_;
  std::binary_semaphore ended_{0};
  bool stopped_ = false;
  int done_ = 0;
  std::thread thread_;
};

// Record `index` of a run, as the log sink gets it.
TraceRecord runRecord(const TraceField& field) {
  TraceRecord record;
  record.timestamp_ns = 1'700'000'000'000'000'000;
  record.level = TraceLevel::info;
  record.kind = TraceKind::event;
  record.name = "run.step";
  record.fields = {&field, 1};
  return record;
}

// The line the log sink writes for `record`.
std::string lineOf(const TraceRecord& record) {
  char buffer[kTraceLineBytes];
  ByteWriter writer(buffer, sizeof buffer);
  EXPECT_TRUE(formatJsonLine(record, writer).has_value());
  return std::string(writer.view());
}

// The line standard error gets once in a run whose files cannot be made the
// user's alone, for the log `log`.
std::string modesNotKeptLine(const std::string& log) {
  return "ts=1700000000000000000 level=warn kind=event name=\"" + std::string(kModesNotKeptName) + "\" message=\"" +
         std::string(kModesNotKeptMessage) + "\" path=\"" + log + "\"\n";
}

// One run of the program on `files` through `fs`: 32 records through the
// log sink with a save of one of three windows after every eighth, then a
// panic's record (opened anew). Answers what the log must hold after it,
// and what it said on standard error in `said`; every record and save is
// expected to go through.
std::string runOn(FileSystem& fs, const RunFiles& files, int run, std::string& said) {
  FileTraceSink sink{&fs, files.logs, files.log, true};
  WindowStateSettings settings = stateSettingsOf(files, fs);
  std::string logged;
  ::testing::internal::CaptureStderr();
  for (int index = 0; index < 32; ++index) {
    const TraceField field = TraceField::ofU64("index", static_cast<std::uint64_t>(100 * run + index));
    EXPECT_TRUE(sink.sink()(runRecord(field)).has_value());
    logged += lineOf(runRecord(field));
    if (index % 8 != 7) continue;
    const WindowStateRecord window{0, kCopyLabels[index / 8 % 3], "", static_cast<float>(run), 0, 800, 600, 1,
                                   true, false, false, false};
    EXPECT_TRUE(saveWindowState(settings, window).has_value()) << index;
  }
  const std::string panic = "{\"panic\":" + std::to_string(run) + "}\n";
  EXPECT_TRUE(appendFile(fs, files.logs, files.log, panic).has_value());
  said = ::testing::internal::GetCapturedStderr();
  return logged + panic;
}

// What a run on a file system that cannot make a file the user's alone
// leaves: every record in the log after what it held, every window saved,
// and nothing but the log, the state file and its lock.
void expectEveryRecordAndSaveAndNothingElse(const RunFiles& files, const std::string& logged, int runs) {
  EXPECT_EQ(testing::readDiskFile(files.log), files.earlier + logged);
  const std::string saved = testing::readDiskFile(files.state + "/windows.zon");
  for (int copy = 0; copy < 3; ++copy) {
    const auto found = findWindowState(saved, kCopyLabels[copy]);
    ASSERT_TRUE(found) << kCopyLabels[copy];
    EXPECT_EQ(found->x, static_cast<float>(runs - 1));
  }
  EXPECT_EQ(namesIn(files.logs), std::vector<std::string>{"teskar.jsonl"});
  EXPECT_EQ(namesIn(files.state), (std::vector<std::string>{"windows.zon", "windows.zon.lock"}));
}

// On a file system that cannot make a file the user's alone (it shows bits
// for others on every file, or has no further names), the log and the
// state file's lock are used as they are, whether an older version left
// them or the run makes them: every record and save of each run goes
// through, with no wait and no file left beside them, and each run says so
// once on standard error (a file system that keeps modes has nothing to
// say about files it makes itself).
TEST(FileSetAside, FilesOnAFileSystemWithoutModesAreUsedAsTheyAreAndItIsSaidOnce) {
  for (const Modeless kind : {Modeless::fixed_modes, Modeless::fat, Modeless::no_links}) {
    for (const bool fresh : {false, true}) {
      SCOPED_TRACE(::testing::Message() << testing::nameOf(kind) << (fresh ? ", new files" : ", an older version's files"));
      const Folder root;
      const RunFiles files(root.path(), fresh);
      ASSERT_TRUE(files.made);
      const bool says = kind != Modeless::no_links || !fresh;
      std::string logged;
      for (int run = 0; run < 2; ++run) {
        ModelessDisk disk(kind);
        std::string said;
        logged += runOn(disk, files, run, said);
        EXPECT_EQ(said, says ? modesNotKeptLine(files.log) : "") << "run " << run;
        EXPECT_EQ(disk.sleeps(), 0) << "run " << run << " waited";
      }
      expectEveryRecordAndSaveAndNothingElse(files, logged, 2);
      // Where modes are kept, the log is still narrowed where it is.
      if (!fresh) {
        EXPECT_EQ(testing::diskModeOf(files.log), kind == Modeless::no_links ? 0600u : 0644u);
      }
    }
  }
}

// The same on file systems mounted as a user would have them, where this
// machine can mount them: bindfs showing every file readable by all,
// taking mode changes without keeping them or refusing them, and a FAT
// image (fusefat shows every file as the user's alone: nothing to say).
TEST(FileSetAside, MountsThatKeepNoModesGetEveryRecordAndSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  struct Mount {
    const char* name;
    bool says;
  };
  int mounted = 0;
  std::string skipped;
  for (const Mount mount : {Mount{"--chmod-ignore", true}, Mount{"--chmod-deny", true}, Mount{"fat", false}}) {
    SCOPED_TRACE(mount.name);
    const Folder scratch;
    const std::string point = scratch / "mounted";
    const std::string source = scratch / "source";
    ASSERT_EQ(::mkdir(source.c_str(), 0755), 0);
    const bool fat = mount.name == std::string("fat");
    const testing::TestMount on(fat ? testing::fatCommand(scratch / "fat.img", 16, point)
                                    : testing::bindfsCommand(source, "a+r", mount.name, point),
                                point);
    if (!on.mounted()) {
      skipped += std::string(mount.name) + ": " + on.why() + "; ";
      continue;
    }
    ++mounted;
    for (const bool fresh : {false, true}) {
      SCOPED_TRACE(fresh ? "new files" : "an older version's files");
      const std::string root = point + (fresh ? "/fresh" : "/older");
      ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
      const RunFiles files(root, fresh);
      ASSERT_TRUE(files.made);
      std::string logged;
      for (int run = 0; run < 2; ++run) {
        CopyDisk disk;
        std::string said;
        logged += runOn(disk, files, run, said);
        EXPECT_EQ(said, mount.says ? modesNotKeptLine(files.log) : "") << "run " << run;
        EXPECT_EQ(disk.sleeps(), 0) << "run " << run << " waited";
      }
      expectEveryRecordAndSaveAndNothingElse(files, logged, 2);
    }
  }
  if (mounted == 0) GTEST_SKIP() << skipped;
  if (!skipped.empty()) std::printf("(not mounted here: %s)\n", skipped.c_str());
}

// An older version's log and state lock, each with a second name of the
// user's own (a backup made with ln or cp -al, beside it or in another
// folder): set aside like any other, with no wait; the new files are the
// user's alone; every record and save of the run goes through; the backup
// keeps its bytes.
TEST(FileSetAside, AnOlderFileWithABackupLinkIsSetAsideAndTheBackupKeepsItsBytes) {
  for (const bool beside : {true, false}) {
    SCOPED_TRACE(beside ? "backups beside" : "backups in another folder");
    const Folder root;
    const RunFiles files(root.path());
    ASSERT_TRUE(files.made);
    const std::string backups = beside ? root.path() : root / "backup";
    if (!beside) {
      ASSERT_EQ(::mkdir(backups.c_str(), 0700), 0);
    }
    const std::string log_backup = beside ? files.log + ".bak" : backups + "/teskar.jsonl";
    const std::string lock_backup = beside ? files.lock + ".bak" : backups + "/windows.zon.lock";
    ASSERT_EQ(::link(files.log.c_str(), log_backup.c_str()), 0);
    ASSERT_EQ(::link(files.lock.c_str(), lock_backup.c_str()), 0);

    CopyDisk disk;
    std::string said;
    const std::string logged = runOn(disk, files, 0, said);
    EXPECT_EQ(said, "");
    EXPECT_EQ(disk.sleeps(), 0);
    EXPECT_EQ(testing::readDiskFile(files.log), logged);
    const std::string saved = testing::readDiskFile(files.state + "/windows.zon");
    for (int copy = 0; copy < 3; ++copy) EXPECT_TRUE(findWindowState(saved, kCopyLabels[copy])) << copy;
    for (const auto& [path, backup, bytes] : {std::tuple(files.log, log_backup, files.earlier),
                                              std::tuple(files.lock, lock_backup, files.held)}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(testing::diskModeOf(path), 0600u);
      EXPECT_EQ(testing::readDiskFile(backup), bytes);
      const std::vector<std::string> aside = asideOf(path);
      ASSERT_EQ(aside.size(), 1u);
      const std::string kept = std::filesystem::path(path).parent_path().string() + "/" + aside[0];
      EXPECT_EQ(diskEntryOf(kept).inode, diskEntryOf(backup).inode) << "the file set aside is the backup's";
      EXPECT_FALSE(testing::diskHasTemporaryOf(path));
    }
  }
}

// Two copies of the program start on an older version's log and lock. The
// first is stopped just before each of its calls to the file system in
// turn (inside each set-aside too: after making the new file, after
// naming the old one aside, just before the rename), while the second
// runs its whole start and waits for it past the wait (0.2 s by the
// second's clock) where it must; then the first goes on. In the other
// order the first goes on as soon as the second waits, and the second
// ends after it. Whatever the point: the older files keep a name with
// their bytes, the stopped copy loses nothing, no record or save reported
// done is lost, and nothing is written into a set-aside file.
TEST(FileSetAside, ACopyStoppedAtAnyCallLosesNothingToAnotherCopysWholeStart) {
  for (const bool first_goes_on_at_the_wait : {false, true}) {
    SCOPED_TRACE(first_goes_on_at_the_wait ? "the first goes on while the second waits"
                                           : "the first goes on after the second's start");
    int points = 0;
    int waits_run_out = 0;
    for (int at = 1;; ++at) {
      SCOPED_TRACE(::testing::Message() << "stopped before call " << at);
      const Folder root;
      const RunFiles files(root.path());
      ASSERT_TRUE(files.made);
      StoppedCopy first(files, 0, at);
      if (!first.stopped()) break;
      ++points;
      CopyDisk second;
      if (first_goes_on_at_the_wait) first.goOnAtFirstSleepOf(second);
      int done[2] = {0, 0};
      done[1] = startCopy(second, files, 1);
      if (second.sleptNs() >= 200'000'000) ++waits_run_out;
      done[0] = first.finish();
      EXPECT_EQ(done[0], kAllDone) << "the stopped copy lost a record or save";
      expectNothingLost(files, {{0, done[0]}, {1, done[1]}});
      if (HasFailure()) break;
    }
    std::printf("(stopped at %d calls; the second waited past the wait at %d)\n", points, waits_run_out);
    EXPECT_GT(points, 60);
    if (!first_goes_on_at_the_wait) {
      EXPECT_GT(waits_run_out, 10) << "points where the second waited past the wait";
    }
  }
}

// A copy of the program killed before each of its calls to the file system
// in turn, on an older version's log and lock: the next run removes what
// the killed one left (its temporary files), loses nothing of its own and
// of what the older files held, and writes nothing into a set-aside file.
TEST(FileSetAside, ACopyKilledAtAnyCallLeavesTheNextRunNoTemporaryAndLosesNothing) {
  int points = 0;
  for (int at = 1;; ++at) {
    SCOPED_TRACE(::testing::Message() << "killed before call " << at);
    const Folder root;
    const RunFiles files(root.path());
    ASSERT_TRUE(files.made);
    testing::ForkedChild killed([&] {
      CopyDisk disk(CopyDisk::AtCall::kill, at);
      return startCopy(disk, files, 0) == kAllDone ? 0 : 1;
    });
    const int code = killed.wait();
    if (code == 0) break;
    ASSERT_EQ(code, -1) << "the copy failed before it was killed";
    ++points;
    CopyDisk next;
    const int done = startCopy(next, files, 1);
    EXPECT_EQ(done, kAllDone);
    expectNothingLost(files, {{1, done}}, {0});
    if (HasFailure()) break;
  }
  std::printf("(killed at %d calls)\n", points);
  EXPECT_GT(points, 60);
}

// Seeded starts on an older version's files, with or without backups of
// them, with or without a file put at their set-aside names: a copy killed at a random call first (or none), then two copies, one
// stopped at a random call while the other runs its whole start, going on
// after it or as soon as it waits, then a later run. Every copy not killed
// loses nothing but what it reports, the stopped one and the later run
// nothing at all, and the older files keep their bytes under a name of
// their own.
TEST(FileSetAside, SeededKillsAndStopsKeepTheOlderFilesAndEveryRecordDone) {
  for (unsigned seed = 0; seed < 120; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(110'000 + seed);
    const Folder root;
    const RunFiles files(root.path());
    ASSERT_TRUE(files.made);
    if (random() % 2 == 0) {
      ASSERT_EQ(::link(files.log.c_str(), (root / "log-backup").c_str()), 0);
    }
    if (random() % 2 == 0) {
      ASSERT_EQ(::link(files.lock.c_str(), (root / "lock-backup").c_str()), 0);
    }
    if (random() % 3 == 0) {
      for (const std::string& path : {files.log, files.lock}) {
        std::ofstream(path + std::string(kOpenToOthersInfix) + std::to_string(diskEntryOf(path).inode)) << kPlanted;
      }
    }
    std::vector<int> killed;
    if (random() % 3 != 0) {
      const int at = 1 + static_cast<int>(random() % 120);
      testing::ForkedChild copy([&] {
        CopyDisk disk(CopyDisk::AtCall::kill, at);
        return startCopy(disk, files, 0) == kAllDone ? 0 : 1;
      });
      const int code = copy.wait();
      ASSERT_TRUE(code == 0 || code == -1) << code;
      killed.push_back(0);
    }
    StoppedCopy first(files, 1, 1 + static_cast<int>(random() % 120));
    CopyDisk second;
    if (first.stopped() && random() % 2 == 0) first.goOnAtFirstSleepOf(second);
    int done[3] = {0, 0, 0};
    done[2] = startCopy(second, files, 2);
    done[1] = first.finish();
    CopyDisk later;
    const int later_done = startCopy(later, files, 3);
    EXPECT_EQ(done[1], kAllDone) << "the stopped copy lost a record or save";
    EXPECT_EQ(later_done, kAllDone) << "the later run lost a record or save";
    expectNothingLost(files, {{1, done[1]}, {2, done[2]}, {3, later_done}}, killed);
    if (HasFailure()) break;
  }
}


// What someone else puts at a temporary name of the set-aside, in a folder
// others may write.
enum class Planted : std::uint8_t { their_file, link, pipe, folder, further_name };
constexpr Planted kPlantedKinds[] = {Planted::their_file, Planted::link, Planted::pipe, Planted::folder,
                                     Planted::further_name};

const char* nameOf(Planted kind) {
  switch (kind) {
    case Planted::their_file: return "another user's file";
    case Planted::link: return "a link to a file of the user's";
    case Planted::pipe: return "a pipe";
    case Planted::folder: return "a folder";
    case Planted::further_name: return "a further name of a file of the user's";
  }
  return "?";
}

// Whether the entry put there is another user's (a further name is of the
// user's own file, whoever made it).
bool isTheirs(Planted kind) { return kind != Planted::further_name; }

// The set-aside's temporary name number `index` of the file at `path`.
std::string temporaryNameAt(const std::string& path, int index) {
  const std::string inode = std::to_string(diskEntryOf(path).inode);
  return path + "." + inode + (index == 0 ? "" : "." + std::to_string(index)) + ".tmp";
}

// Puts `kind` at `path`; a link or a further name leads to the user's file
// `victim`.
bool plantOnDisk(Planted kind, const std::string& path, const std::string& victim) {
  switch (kind) {
    case Planted::their_file: {
      std::ofstream out(path);
      out << kPlanted;
      return out.good();
    }
    case Planted::link: return ::symlink(victim.c_str(), path.c_str()) == 0;
    case Planted::pipe: return ::mkfifo(path.c_str(), 0644) == 0;
    case Planted::folder: return ::mkdir(path.c_str(), 0755) == 0;
    case Planted::further_name: return ::link(victim.c_str(), path.c_str()) == 0;
  }
  return false;
}

// Takes away what was put at `path`.
void unplantOnDisk(const std::string& path) {
  if (::unlink(path.c_str()) != 0) (void)::rmdir(path.c_str());
}

// Everything that tells an entry apart: kind and mode, owner, names, file
// itself, and its bytes or where it leads.
struct EntrySnapshot {
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  nlink_t links = 0;
  std::string content;
  bool operator==(const EntrySnapshot&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EntrySnapshot& entry) {
  return out << "{inode " << entry.inode << ", mode " << std::oct << entry.mode << std::dec << ", owner "
             << entry.owner << ", links " << entry.links << ", \"" << entry.content << "\"}";
}

EntrySnapshot snapshotOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  EntrySnapshot entry{info.st_ino, info.st_mode, info.st_uid, info.st_nlink, {}};
  if (S_ISREG(info.st_mode)) entry.content = testing::readDiskFile(path);
  if (S_ISLNK(info.st_mode)) entry.content = std::filesystem::read_symlink(path).string();
  return entry;
}

// The disk with what others put there: entries planted as another user's
// answer with another owner (as they do on disk when another user put
// them there). Every call that would open, remove, rename, name anew or
// change the mode of a planted entry is noted (and still made, so that its
// harm shows too). Sleeps are not slept but counted on a clock of its own.
class OthersDisk final : public testing::ForwardingFileSystem {
 public:
  OthersDisk() : ForwardingFileSystem(posixFileSystem()) {}

  void plant(const std::string& path, bool theirs) {
    const std::lock_guard lock(mutex_);
    planted_.insert(path);
    if (theirs) theirs_.insert(diskEntryOf(path).inode);
  }
  void unplant(const std::string& path) {
    const std::lock_guard lock(mutex_);
    planted_.erase(path);
    theirs_.erase(diskEntryOf(path).inode);
  }
  std::vector<std::string> touched() const {
    const std::lock_guard lock(mutex_);
    return touched_;
  }

  // Making a new file never opens what stands at its name.
  Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override {
    if (mode != OpenMode::create_new) note("open", path);
    return inner().open(path, mode, create_mode);
  }
  Result<FileStat> stat(std::string_view path) override { return shown(inner().stat(path)); }
  Result<FileStat> statOpen(FileHandle file) override { return shown(inner().statOpen(file)); }
  Status makeUsersAlone(std::string_view path) override {
    note("makeUsersAlone", path);
    return inner().makeUsersAlone(path);
  }
  Status link(std::string_view path, std::string_view new_path) override {
    note("link", path);
    note("link to", new_path);
    return inner().link(path, new_path);
  }
  Status remove(std::string_view path) override {
    note("remove", path);
    return inner().remove(path);
  }
  Status rename(std::string_view from, std::string_view to) override {
    note("rename", from);
    note("rename to", to);
    return inner().rename(from, to);
  }
  std::uint64_t monotonicClockNs() override { return clock_ns_; }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>*) override {
    const std::lock_guard lock(mutex_);
    clock_ns_ += duration_ns;
    ++sleeps_;
    return true;
  }
  int sleeps() const {
    const std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  Result<FileStat> shown(Result<FileStat> found) const {
    const std::lock_guard lock(mutex_);
    if (found && theirs_.contains(found->inode)) {
      found->users_own = false;
      found->open_to_others = false;
    }
    return found;
  }
  void note(const char* what, std::string_view path) {
    const std::lock_guard lock(mutex_);
    if (planted_.contains(std::string(path))) touched_.push_back(std::string(what) + " " + std::string(path));
  }

  mutable std::mutex mutex_;
  std::set<std::string> planted_;
  std::set<ino_t> theirs_;
  std::vector<std::string> touched_;
  std::uint64_t clock_ns_ = 1'000'000'000;
  int sleeps_ = 0;
};

// What was put at the temporary names, by path, as it was.
using PlantedSet = std::map<std::string, EntrySnapshot>;

// Puts `kind` at the temporary name number `index` of `path`, noted in
// `disk` and `planted`.
void plantAt(OthersDisk& disk, PlantedSet& planted, const std::string& path, int index, Planted kind,
             const std::string& victim) {
  const std::string name = temporaryNameAt(path, index);
  ASSERT_TRUE(plantOnDisk(kind, name, victim)) << name;
  disk.plant(name, isTheirs(kind));
  planted[name] = {};
}

// Notes how every planted entry is now, once all are put (a further name
// changes how many names the others of its file have).
void notePlanted(PlantedSet& planted) {
  for (auto& [name, entry] : planted) entry = snapshotOf(name);
}

// Every planted entry is as it was, the user's file they lead to too, and
// none of them was touched.
void expectPlantedUntouched(const OthersDisk& disk, const PlantedSet& planted, const std::string& victim) {
  EXPECT_EQ(disk.touched(), std::vector<std::string>{});
  for (const auto& [name, entry] : planted) EXPECT_EQ(snapshotOf(name), entry) << name;
  EXPECT_EQ(testing::readDiskFile(victim), "kept\n");
}

// The names in the folder of `path` that are neither its own, nor given to
// it when it was set aside, nor planted.
std::vector<std::string> strayNamesBeside(const std::string& path, const PlantedSet& planted) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const std::string name = std::filesystem::path(path).filename().string();
  std::vector<std::string> stray;
  for (const std::string& found : namesIn(folder)) {
    if (found == name || found.starts_with(name + std::string(kOpenToOthersInfix)) || found == "windows.zon" ||
        found == "victim" || planted.contains(folder + "/" + found)) {
      continue;
    }
    stray.push_back(found);
  }
  return stray;
}

// The line standard error gets once in a run that found every temporary
// name of an older file taken, for the log `log`.
std::string namesTakenLine(const std::string& log) {
  return "ts=1700000000000000000 level=warn kind=event name=\"" + std::string(kSetAsideNamesTakenName) +
         "\" message=\"" + std::string(kSetAsideNamesTakenMessage) + "\" path=\"" + log + "\"\n";
}

// After one run on an older version's files with something put at the
// first `taken` temporary names of each: every record and save of it went
// through with no wait; each file is set aside through the first free name
// with its bytes, or, every name taken, used where it is and closed to
// others (said once); nothing is left beside them but what was put there.
void expectRunPastPlanted(const RunFiles& files, const std::string& logged, const std::string& said, int taken) {
  const bool every = taken == kSetAsideTemporaryNames;
  EXPECT_EQ(said, every ? namesTakenLine(files.log) : "");
  EXPECT_EQ(testing::readDiskFile(files.log), every ? files.earlier + logged : logged);
  const std::string saved = testing::readDiskFile(files.state + "/windows.zon");
  for (int copy = 0; copy < 3; ++copy) EXPECT_TRUE(findWindowState(saved, kCopyLabels[copy])) << copy;
  for (const auto& [path, bytes] : {std::pair(files.log, files.earlier), std::pair(files.lock, files.held)}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(testing::diskModeOf(path), 0600u);
    const std::vector<std::string> aside = asideOf(path);
    ASSERT_EQ(aside.size(), every ? 0u : 1u);
    if (!every) {
      const std::string kept = std::filesystem::path(path).parent_path().string() + "/" + aside[0];
      EXPECT_EQ(testing::readDiskFile(kept), bytes);
      EXPECT_EQ(testing::diskModeOf(kept), 0600u);
    } else if (path == files.lock) {
      EXPECT_EQ(testing::readDiskFile(path), bytes);
    }
  }
}

// Whatever someone else put at the set-aside's temporary names (another
// user's file, a link to a file of the user's, a pipe, a folder, a further
// name of a file of the user's), at the first name of the row, the first
// two, and so on to every name: an older version's log and state lock are
// set aside through the first name free, or, every name taken, used where
// they are, closed to others, and said once. Every record and save of the
// run goes through with no wait; what was put there keeps its bytes, owner
// and names, and none of it is opened, removed or renamed.
TEST(FileSetAside, WhatOthersPutAtTheTemporaryNamesIsPassedByUntouched) {
  for (const Planted kind : kPlantedKinds) {
    for (int taken = 1; taken <= kSetAsideTemporaryNames; ++taken) {
      SCOPED_TRACE(::testing::Message() << nameOf(kind) << " at the first " << taken << " names");
      const Folder root;
      const RunFiles files(root.path());
      ASSERT_TRUE(files.made);
      const std::string victim = root / "victim";
      { std::ofstream(victim) << "kept\n"; }
      OthersDisk disk;
      PlantedSet planted;
      for (const std::string& path : {files.log, files.lock}) {
        for (int index = 0; index < taken; ++index) plantAt(disk, planted, path, index, kind, victim);
      }
      notePlanted(planted);
      std::string said;
      const std::string logged = runOn(disk, files, 0, said);
      EXPECT_EQ(disk.sleeps(), 0);
      expectRunPastPlanted(files, logged, said, taken);
      expectPlantedUntouched(disk, planted, victim);
      EXPECT_EQ(strayNamesBeside(files.log, planted), std::vector<std::string>{});
      EXPECT_EQ(strayNamesBeside(files.lock, planted), std::vector<std::string>{});
      if (HasFailure()) return;
    }
  }
}

// The same against another user of the machine, where the test can become
// one: in folders anyone may write (1777, sticky), that user puts a file of
// theirs (whose lock they hold through the run), a link to a file of the
// user's, a pipe and a folder at the temporary names of an older version's
// log and state lock, beside a further name of a file of the user's; at the
// first five names of the row, then at every name.
TEST(FileSetAside, AnotherUsersEntriesAtTheTemporaryNamesStopNoRecordOrSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  for (const bool every : {false, true}) {
    SCOPED_TRACE(every ? "at every name" : "at the first five names");
    const Folder root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    const RunFiles files(root.path());
    ASSERT_TRUE(files.made);
    for (const std::string& folder : {files.logs, files.state}) {
      ASSERT_EQ(::chown(folder.c_str(), 1, 1), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    }
    const std::string victim = root / "victim";
    { std::ofstream(victim) << "kept\n"; }
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    const int taken = every ? kSetAsideTemporaryNames : 5;
    // Each file's row, kind by kind from a different start.
    std::vector<std::pair<std::string, Planted>> plan;
    for (const auto& [path, start] : {std::pair(files.log, 0), std::pair(files.lock, 2)}) {
      for (int index = 0; index < taken; ++index) {
        plan.emplace_back(temporaryNameAt(path, index), kPlantedKinds[(start + index) % 5]);
      }
    }
    OthersDisk disk;
    for (const auto& [name, kind] : plan) {
      if (kind == Planted::further_name) {
        ASSERT_TRUE(plantOnDisk(kind, name, victim)) << name;
      }
    }
    testing::Bell ready;
    testing::StartGate run_over;
    testing::ForkedChild other([&] {
      if (!testing::becomeAnotherUser()) return 77;
      int held = -1;
      for (const auto& [name, kind] : plan) {
        if (kind == Planted::further_name) continue;
        if (!plantOnDisk(kind, name, victim)) return 1;
        if (kind == Planted::their_file && held < 0) held = ::open(name.c_str(), O_RDONLY);
        if (kind == Planted::their_file && held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0) return 2;
      }
      ready.ring();
      run_over.pass();
      return 0;
    });
    ready.letGoOfRinging();
    if (!ready.waitForRing()) {
      const int code = other.wait();
      if (code == 77) GTEST_SKIP() << "cannot become another user";
      FAIL() << "the other user could not put their entries: " << code;
    }
    PlantedSet planted;
    for (const auto& [name, kind] : plan) {
      disk.plant(name, false);
      planted[name] = snapshotOf(name);
      EXPECT_EQ(planted[name].owner == 0, !isTheirs(kind)) << name;
    }
    std::string said;
    const std::string logged = runOn(disk, files, 0, said);
    run_over.open();
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(disk.sleeps(), 0);
    expectRunPastPlanted(files, logged, said, taken);
    expectPlantedUntouched(disk, planted, victim);
    EXPECT_EQ(strayNamesBeside(files.log, planted), std::vector<std::string>{});
    EXPECT_EQ(strayNamesBeside(files.lock, planted), std::vector<std::string>{});
  }
}

// Two copies walk the same row of temporary names while another user's
// file at its first name comes and goes: the first copy, stopped before
// each of its calls in turn after it passed that file by, and the second,
// finding the name free once the file is taken away, running its whole
// start; then the first goes on. Only one of them sets each file aside:
// the older files keep a name with their bytes, and no record or save
// reported done is lost.
TEST(FileSetAside, CopiesAgreeOnTheSetAsideWhileAnotherUsersEntryComesAndGoes) {
  int points = 0;
  for (int at = 1;; ++at) {
    SCOPED_TRACE(::testing::Message() << "stopped before call " << at);
    const Folder root;
    const RunFiles files(root.path());
    ASSERT_TRUE(files.made);
    const std::string victim = root / "victim";
    { std::ofstream(victim) << "kept\n"; }
    OthersDisk disk;
    PlantedSet planted;
    for (const std::string& path : {files.log, files.lock}) plantAt(disk, planted, path, 0, Planted::their_file, victim);
    StoppedCopy first(files, 0, at, disk);
    if (!first.stopped()) break;
    ++points;
    for (const auto& [name, entry] : planted) {
      disk.unplant(name);
      unplantOnDisk(name);
    }
    CopyDisk second(CopyDisk::AtCall::nothing, 0, disk);
    int done[2] = {0, 0};
    done[1] = startCopy(second, files, 1);
    done[0] = first.finish();
    EXPECT_EQ(done[0], kAllDone) << "the stopped copy lost a record or save";
    expectNothingLost(files, {{0, done[0]}, {1, done[1]}});
    EXPECT_EQ(disk.touched(), std::vector<std::string>{});
    if (HasFailure()) break;
  }
  std::printf("(stopped at %d calls)\n", points);
  EXPECT_GT(points, 60);
}

// The records of a run in the log `log` and in the files it was set aside
// as, each from after the bytes it held before (`earlier`); empty when a
// set-aside file does not begin with them.
std::string recordsAround(const std::string& log, const std::string& earlier, bool& kept_earlier) {
  std::string text = testing::readDiskFile(log);
  kept_earlier = true;
  for (const std::string& name : asideOf(log)) {
    const std::string kept = testing::readDiskFile(std::filesystem::path(log).parent_path().string() + "/" + name);
    kept_earlier = kept_earlier && kept.starts_with(earlier);
    text += kept.substr(std::min(kept.size(), earlier.size()));
  }
  return text;
}

// Seeded sets of what others put at the temporary names of an older
// version's log and state lock (nothing, or one kind or another at each
// name, now and then at every name), then two copies of the program: the
// first stopped at a random call while the other user takes some of it
// away and puts more at names still free, and the second runs its whole
// start; the first goes on after it or as soon as it waits; then a later
// run. The stopped copy and the later run lose nothing, no record or save
// reported done is lost, a record is written once, the older files keep
// their bytes, the log is the user's alone, nothing is left beside the
// files, and what others put there and left is as it was, untouched.
TEST(FileSetAside, SeededEntriesOfOthersAtTheTemporaryNamesCostNoRecordOrSave) {
  for (unsigned seed = 0; seed < 150; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(110'200 + seed);
    const Folder root;
    const RunFiles files(root.path());
    ASSERT_TRUE(files.made);
    const std::string victim = root / "victim";
    { std::ofstream(victim) << "kept\n"; }
    OthersDisk disk;
    PlantedSet planted;
    const auto randomKind = [&] { return kPlantedKinds[random() % 5]; };
    for (const std::string& path : {files.log, files.lock}) {
      const bool every = random() % 4 == 0;
      for (int index = 0; index < kSetAsideTemporaryNames; ++index) {
        if (every || random() % 2 == 0) plantAt(disk, planted, path, index, randomKind(), victim);
      }
    }
    notePlanted(planted);
    StoppedCopy first(files, 1, 1 + static_cast<int>(random() % 150), disk);
    if (first.stopped()) {
      for (auto it = planted.begin(); it != planted.end();) {
        if (random() % 3 != 0) {
          ++it;
          continue;
        }
        disk.unplant(it->first);
        unplantOnDisk(it->first);
        it = planted.erase(it);
      }
      for (const std::string& path : {files.log, files.lock}) {
        for (int index = 0; index < kSetAsideTemporaryNames; ++index) {
          const std::string name = temporaryNameAt(path, index);
          struct stat there {};
          if (random() % 6 != 0 || ::lstat(name.c_str(), &there) == 0) continue;
          plantAt(disk, planted, path, index, randomKind(), victim);
        }
      }
      notePlanted(planted);
    }
    CopyDisk second(CopyDisk::AtCall::nothing, 0, disk);
    if (first.stopped() && random() % 2 == 0) first.goOnAtFirstSleepOf(second);
    int done[3] = {0, 0, 0};
    done[2] = startCopy(second, files, 2);
    done[1] = first.finish();
    CopyDisk later(CopyDisk::AtCall::nothing, 0, disk);
    const int later_done = startCopy(later, files, 3);
    EXPECT_EQ(done[1], kAllDone) << "the stopped copy lost a record or save";
    EXPECT_EQ(later_done, kAllDone) << "the later run lost a record or save";

    bool kept_earlier = false;
    std::string text = recordsAround(files.log, files.earlier, kept_earlier);
    EXPECT_TRUE(kept_earlier) << "a file set aside lost what it held";
    if (asideOf(files.log).empty()) {
      EXPECT_TRUE(text.starts_with(files.earlier)) << "the log used where it is lost what it held";
      text.erase(0, std::min(text.size(), files.earlier.size()));
    }
    const std::map<int, int> reported{{1, done[1]}, {2, done[2]}, {3, later_done}};
    for (const auto& [copy, bits] : reported) {
      for (int round = 0; round < 2; ++round) {
        const std::size_t at = text.find(recordOf(copy, round));
        EXPECT_EQ(at != std::string::npos, (bits >> (2 * round) & 1) != 0) << "copy " << copy << " round " << round;
        if (at != std::string::npos) text.erase(at, recordOf(copy, round).size());
      }
    }
    EXPECT_EQ(text, "") << "only the records, each once";
    EXPECT_EQ(testing::diskModeOf(files.log), 0600u);
    const std::string saved = testing::readDiskFile(files.state + "/windows.zon");
    for (const auto& [copy, bits] : reported) {
      const auto found = findWindowState(saved, kCopyLabels[copy]);
      ASSERT_EQ(found.has_value(), (bits & 0b1010) != 0) << "copy " << copy;
      if (found) {
        EXPECT_EQ(found->x, (bits & 0b1000) != 0 ? 1.0f : 0.0f) << "copy " << copy;
      }
    }
    for (const std::string& name : asideOf(files.lock)) {
      EXPECT_EQ(testing::readDiskFile(files.state + "/" + name), files.held) << name;
    }
    if (asideOf(files.lock).empty()) {
      EXPECT_EQ(testing::readDiskFile(files.lock), files.held);
    }
    expectPlantedUntouched(disk, planted, victim);
    EXPECT_EQ(strayNamesBeside(files.log, planted), std::vector<std::string>{});
    EXPECT_EQ(strayNamesBeside(files.lock, planted), std::vector<std::string>{});
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace teskar
