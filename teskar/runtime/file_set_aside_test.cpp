#include "teskar/runtime/file_set_aside.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/disk_files.hpp"
#include "tests/support/forwarding_file_system.hpp"

namespace teskar {
namespace {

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
// at a given sleep, or instead of making a new file.
class AsideDisk final : public testing::ForwardingFileSystem {
 public:
  AsideDisk() : ForwardingFileSystem(posixFileSystem()) {}

  Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override {
    if (mode == OpenMode::create_new && failing_new_files) return fail(Error::NoSpaceLeft);
    return ForwardingFileSystem::open(path, mode, create_mode);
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

}  // namespace
}  // namespace teskar
