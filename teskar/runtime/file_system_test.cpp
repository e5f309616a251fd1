#include "teskar/runtime/file_system.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/disk_files.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/teskar-fs-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string readAll(FileSystem& fs, std::string_view path) {
  auto file = fs.open(path, OpenMode::read, 0);
  if (!file) return "<" + std::string(errorName(file.error())) + ">";
  std::string out;
  char chunk[7];
  for (;;) {
    auto n = fs.readAt(*file, chunk, out.size());
    if (!n || *n == 0) break;
    out.append(chunk, *n);
  }
  fs.close(*file);
  return out;
}

std::vector<std::string> listing(FileSystem& fs, std::string_view path) {
  std::vector<std::string> names;
  auto visit = [](void* context, std::string_view name, FileKind kind) {
    static_cast<std::vector<std::string>*>(context)->push_back(std::string(name) +
                                                                (kind == FileKind::directory ? "/" : ""));
    return true;
  };
  EXPECT_TRUE(fs.listDirectory(path, &names, visit).has_value());
  std::sort(names.begin(), names.end());
  return names;
}

// The inodes a listing gives, none 0, each once (none when one is 0 or
// given twice).
std::set<std::uint64_t> listedInodes(FileSystem& fs, std::string_view path) {
  struct Inodes {
    std::set<std::uint64_t> seen;
    bool unique = true;
    static bool visit(void* context, const ListedEntry& entry) {
      auto& self = *static_cast<Inodes*>(context);
      self.unique = self.unique && entry.inode != 0 && self.seen.insert(entry.inode).second;
      return true;
    }
  } inodes;
  EXPECT_TRUE(fs.listEntries(path, &inodes, &Inodes::visit).has_value());
  return inodes.unique ? inodes.seen : std::set<std::uint64_t>{};
}

// The same steps against the POSIX file system and the in-memory one, so the
// test double behaves like the real thing.
void exerciseFileSystem(FileSystem& fs, const std::string& root) {
  const std::string deep = root + "/a/b//c/";
  ASSERT_TRUE(fs.makePath(deep, kDirectoryMode).has_value());
  ASSERT_TRUE(fs.makePath(deep, kDirectoryMode).has_value()) << "an existing folder is success";
  EXPECT_EQ(fs.stat(root + "/a/b/c")->kind, FileKind::directory);

  const std::string file = root + "/a/b/c/f.txt";
  ASSERT_TRUE(writeWholeFile(fs, file, "hello world").has_value());
  ASSERT_TRUE(writeWholeFile(fs, file, "bye").has_value());
  EXPECT_EQ(readAll(fs, file), "bye");
  auto info = fs.stat(file);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->kind, FileKind::file);
  EXPECT_EQ(info->size_bytes, 3u);

  auto handle = fs.open(file, OpenMode::append, kFileMode);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(*fs.size(*handle), 3u);
  ASSERT_TRUE(appendAll(fs, *handle, "!!?").has_value());
  char last = 0;
  EXPECT_EQ(fs.readAt(*handle, {&last, 1}, 5).value(), 1u) << "an appending open reads what the file ends with";
  EXPECT_EQ(last, '?');
  ASSERT_TRUE(fs.truncate(*handle, 5).has_value());
  fs.close(*handle);
  EXPECT_EQ(readAll(fs, file), "bye!!");
  EXPECT_EQ(fs.open(file, OpenMode::create_new, kFileMode).error(), Error::PathAlreadyExists);
  EXPECT_EQ(readAll(fs, file), "bye!!");

  ASSERT_TRUE(fs.rename(file, root + "/a/g.txt").has_value());
  EXPECT_EQ(fs.stat(file).error(), Error::FileNotFound);
  EXPECT_EQ(listing(fs, root + "/a"), (std::vector<std::string>{"b/", "g.txt"}));
  // The listing gives each entry's inode, as the folder keeps it: a number
  // of its own for each, the same at each listing.
  EXPECT_EQ(listedInodes(fs, root + "/a"), listedInodes(fs, root + "/a"));
  EXPECT_EQ(listedInodes(fs, root + "/a").size(), 2u);

  EXPECT_EQ(fs.makePath(root + "/a/g.txt/x", kDirectoryMode).error(), Error::NotADirectory);
  EXPECT_EQ(fs.open(root + "/missing", OpenMode::read, 0).error(), Error::FileNotFound);
  EXPECT_EQ(fs.open(root + "/no/such/dir/f", OpenMode::append, kFileMode).error(), Error::FileNotFound);
  EXPECT_EQ(fs.open(root + "/no/such/dir/f", OpenMode::create_new, kFileMode).error(), Error::FileNotFound);
  EXPECT_EQ(fs.open(root + "/a", OpenMode::append, kFileMode).error(), Error::IsADirectory);
  EXPECT_EQ(fs.open(root + "/a", OpenMode::create_new, kFileMode).error(), Error::PathAlreadyExists);

  ASSERT_TRUE(fs.remove(root + "/a/g.txt").has_value());
  EXPECT_EQ(fs.remove(root + "/a/g.txt").error(), Error::FileNotFound);
  ASSERT_TRUE(fs.remove(root + "/a/b/c").has_value());
  EXPECT_EQ(listing(fs, root + "/a/b"), std::vector<std::string>{});
}

TEST(FileSystem, PosixBehaviour) {
  TempFolder temp;
  exerciseFileSystem(posixFileSystem(), temp / "root");
}

TEST(FileSystem, MemoryDoubleBehavesAlike) {
  test::MemoryFileSystem fs;
  exerciseFileSystem(fs, "/root");
}

TEST(FileSystem, PosixRejectsPathsItCannotPass) {
  auto& fs = posixFileSystem();
  EXPECT_EQ(fs.open(std::string_view("/tmp/a\0b", 8), OpenMode::read, 0).error(), Error::InvalidPath);
  EXPECT_EQ(fs.stat(std::string(kMaxPathBytes + 1, 'a')).error(), Error::NameTooLong);
  EXPECT_EQ(fs.makePath("", kDirectoryMode).error(), Error::FileNotFound);
}

TEST(FileSystem, PosixCreatesFilesWithTheGivenMode) {
  TempFolder temp;
  const mode_t old = umask(0);
  const std::string path = temp / "secret";
  ASSERT_TRUE(writeWholeFile(posixFileSystem(), path, "x", 0600).has_value());
  umask(old);
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FileSystem, PosixGuardedOpensRefuseLinksAndSpecialFiles) {
  TempFolder temp;
  auto& fs = posixFileSystem();
  const std::string file = temp / "file";
  ASSERT_TRUE(writeWholeFile(fs, file, "target").has_value());
  const std::string link = temp / "link";
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  const std::string fifo = temp / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(fs.makePath(temp / "dir", kDirectoryMode).has_value());

  // A device, and a link to one.
  const std::string device = "/dev/null";
  const std::string device_link = temp / "device";
  ASSERT_EQ(::symlink(device.c_str(), device_link.c_str()), 0);

  for (const OpenMode mode : {OpenMode::read, OpenMode::read_regular}) {
    auto opened = fs.open(file, mode, 0);
    ASSERT_TRUE(opened.has_value());
    fs.close(*opened);
  }
  EXPECT_EQ(readAll(fs, link), "target") << "reading follows a link to a regular file";
  struct Case {
    std::string path;
    OpenMode mode;
    Error error;
  };
  const Case refused[] = {
      {link, OpenMode::read_regular, Error::InvalidPath},
      {link, OpenMode::create_new, Error::PathAlreadyExists},
      // Refused without blocking on a writer or a reader.
      {fifo, OpenMode::read, Error::NotARegularFile},
      {fifo, OpenMode::read_regular, Error::NotARegularFile},
      {fifo, OpenMode::append, Error::NotARegularFile},
      {fifo, OpenMode::create_new, Error::PathAlreadyExists},
      {device, OpenMode::read, Error::NotARegularFile},
      {device, OpenMode::read_regular, Error::NotARegularFile},
      {device_link, OpenMode::read, Error::NotARegularFile},
      {temp / "dir", OpenMode::read, Error::IsADirectory},
      {temp / "dir", OpenMode::read_regular, Error::IsADirectory},
      {temp / "dir", OpenMode::append, Error::IsADirectory},
      {temp / "missing", OpenMode::read, Error::FileNotFound},
      {temp / "missing", OpenMode::read_regular, Error::FileNotFound},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(fs.open(c.path, c.mode, kPrivateFileMode).error(), c.error) << c.path;
  }
  EXPECT_EQ(readAll(fs, file), "target") << "a link's target is never written";

  // A pipe with a reader is refused the same way.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(fs.open(fifo, OpenMode::append, kFileMode).error(), Error::NotARegularFile);
  ::close(reader);
}

// A pipe or a device in a file's place is refused without being opened
// (opening one can act on it: it lets a writer waiting on a pipe go on, and
// some devices act when opened). The system's own record of opens of an
// entry (inotify) shows none, whichever mode asked.
TEST(FileSystem, PosixSpecialEntriesAreRefusedUnopened) {
  TempFolder temp;
  auto& fs = posixFileSystem();
  std::vector<std::string> entries = {temp / "fifo"};
  ASSERT_EQ(::mkfifo(entries[0].c_str(), 0600), 0);
  // A device of its own, so that no other process's opens are seen (root
  // only; a folder that allows no devices still refuses it unopened).
  if (::mknod((temp / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) entries.push_back(temp / "null");
  const std::string link = temp / "link";
  ASSERT_EQ(::symlink(entries[0].c_str(), link.c_str()), 0);

  const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  for (const std::string& entry : entries) ASSERT_GE(::inotify_add_watch(watcher, entry.c_str(), IN_OPEN), 0);
  struct Case {
    std::string path;
    OpenMode mode;
    Error error;
  };
  // The link is the user's own, in their own folder: appending follows it
  // and takes the same look first.
  std::vector<Case> cases = {{link, OpenMode::read, Error::NotARegularFile},
                             {link, OpenMode::read_regular, Error::InvalidPath},
                             {link, OpenMode::append, Error::NotARegularFile}};
  for (const std::string& entry : entries) {
    for (const OpenMode mode : {OpenMode::read, OpenMode::read_regular, OpenMode::append}) {
      cases.push_back({entry, mode, Error::NotARegularFile});
    }
  }
  for (const Case& c : cases) {
    EXPECT_EQ(fs.open(c.path, c.mode, kPrivateFileMode).error(), c.error) << c.path << " " << int(c.mode);
  }
  alignas(inotify_event) char events[4096];
  EXPECT_LT(::read(watcher, events, sizeof events), 0) << "an entry was opened";
  EXPECT_EQ(errno, EAGAIN);
  ::close(watcher);
}

// Writes through one open file land at the file's end as it is at that
// moment, after what another open of it wrote meanwhile; the lock of an
// open file keeps every other open from taking it until it is closed.
void exerciseAppendAndLock(FileSystem& fs, const std::string& root) {
  ASSERT_TRUE(fs.makePath(root, kDirectoryMode).has_value());
  const std::string log = root + "/log";
  const FileHandle first = fs.open(log, OpenMode::append, kFileMode).value();
  const FileHandle second = fs.open(log, OpenMode::append, kFileMode).value();
  EXPECT_EQ(fs.append(first, "one\n").value(), 4u);
  EXPECT_EQ(fs.append(second, "two\n").value(), 4u);
  EXPECT_EQ(fs.append(first, "three\n").value(), 6u);
  EXPECT_EQ(readAll(fs, log), "one\ntwo\nthree\n");

  EXPECT_TRUE(fs.tryLock(first).value());
  EXPECT_TRUE(fs.tryLock(first).value()) << "taken again by its holder";
  EXPECT_FALSE(fs.tryLock(second).value());
  const FileHandle reader = fs.open(log, OpenMode::read_regular, 0).value();
  EXPECT_FALSE(fs.tryLock(reader).value()) << "a file opened to read is locked the same way";
  fs.close(first);
  EXPECT_TRUE(fs.tryLock(reader).value()) << "closing the holder frees the lock";
  EXPECT_FALSE(fs.tryLock(second).value());
  fs.close(reader);
  fs.close(second);
}

TEST(FileSystem, AppendAndLockOnDiskAndInMemory) {
  TempFolder temp;
  exerciseAppendAndLock(posixFileSystem(), temp / "root");
  test::MemoryFileSystem memory;
  exerciseAppendAndLock(memory, "/root");
}

// Appending (the log) follows a link only when the user made it on purpose:
// the link and its folder are the user's and no one else may write there.
TEST(FileSystem, PosixAppendFollowsOnlyTheUsersOwnLinkInTheirOwnFolder) {
  TempFolder temp;
  auto& fs = posixFileSystem();
  const std::string target = temp / "target.jsonl";
  ASSERT_TRUE(writeWholeFile(fs, target, "kept\n").has_value());
  const std::string folder = temp / "logs";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string log = folder + "/teskar.jsonl";
  ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);

  const auto append = [&](std::string_view line) -> Status {
    const FileHandle file = TRY(fs.open(log, OpenMode::append, kFileMode));
    const Status written = appendAll(fs, file, line);
    fs.close(file);
    return written;
  };
  ASSERT_TRUE(append("mine\n").has_value()) << "the user's own link in their own folder";
  EXPECT_EQ(readAll(fs, target), "kept\nmine\n");

  for (const mode_t shared : {0770, 0707, 01777}) {
    ASSERT_EQ(::chmod(folder.c_str(), shared), 0);
    EXPECT_EQ(append("other\n").error(), Error::InvalidPath) << std::oct << shared;
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_EQ(readAll(fs, target), "kept\nmine\n");

  // A link that leads nowhere makes no file; one to a pipe is refused.
  ASSERT_EQ(::unlink(log.c_str()), 0);
  ASSERT_EQ(::symlink((temp / "none").c_str(), log.c_str()), 0);
  EXPECT_EQ(append("x").error(), Error::FileNotFound);
  EXPECT_FALSE(std::filesystem::exists(temp / "none"));
  ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::unlink(log.c_str()), 0);
  ASSERT_EQ(::symlink((temp / "pipe").c_str(), log.c_str()), 0);
  EXPECT_EQ(append("x").error(), Error::NotARegularFile);

  // A link that another user put there is never followed, even in a folder
  // of the user's (here made by root for an unprivileged owner).
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
  ASSERT_EQ(::unlink(log.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
  ASSERT_EQ(::lchown(log.c_str(), 65534, 65534), 0);
  EXPECT_EQ(append("planted\n").error(), Error::InvalidPath);
  EXPECT_EQ(readAll(fs, target), "kept\nmine\n");
}

// In a folder anyone may write, another user's file at the path is never
// appended to, whether it was there before or is reached through the user's
// own link; the user's own file there is.
TEST(FileSystem, PosixAppendsOnlyToTheUsersOwnFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempFolder temp;
  auto& fs = posixFileSystem();
  const std::string shared = temp / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string planted = shared + "/teskar.jsonl";
  ASSERT_TRUE(writeWholeFile(fs, planted, "theirs\n", 0666).has_value());
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  const std::string own = temp / "own";
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(planted.c_str(), (own + "/teskar.jsonl").c_str()), 0);
  for (const std::string& path : {planted, own + "/teskar.jsonl"}) {
    EXPECT_EQ(fs.open(path, OpenMode::append, kPrivateFileMode).error(), Error::AccessDenied) << path;
  }
  EXPECT_EQ(testing::readDiskFile(planted), "theirs\n");

  ASSERT_EQ(::chown(planted.c_str(), 0, 0), 0);
  const Result<FileHandle> mine = fs.open(planted, OpenMode::append, kPrivateFileMode);
  ASSERT_TRUE(mine.has_value());
  fs.close(*mine);
}

// Making an entry the user's alone takes the group's and others' permissions off the
// user's own folder or file and leaves the user's own (and a folder's
// sticky bit); a link (and what it leads to), a pipe, a missing entry and
// another user's entry are left as they are.
TEST(FileSystem, PosixMakingTheUsersAloneTakesOffOnlyOthersPermissionsOfTheUsersOwnEntries) {
  TempFolder temp;
  auto& fs = posixFileSystem();
  const std::string target = temp / "target";
  ASSERT_TRUE(writeWholeFile(fs, target, "kept").has_value());
  struct Case {
    const char* name;
    const char* kind;  // "folder", "file", "link" (to target), "pipe" or "none"
    mode_t mode;
    std::optional<Error> error;
    mode_t after;
  };
  const Case cases[] = {
      {"old folder", "folder", 0755, std::nullopt, 0700},
      {"shared folder", "folder", 01777, std::nullopt, 01700},
      {"private folder", "folder", 0700, std::nullopt, 0700},
      {"old file", "file", 0644, std::nullopt, 0600},
      {"open file", "file", 0666, std::nullopt, 0600},
      {"private file", "file", 0600, std::nullopt, 0600},
      {"read-only file", "file", 0444, std::nullopt, 0400},
      {"link", "link", 0644, Error::InvalidPath, 0644},
      {"pipe", "pipe", 0644, Error::NotARegularFile, 0644},
      {"nothing", "none", 0, Error::FileNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp / c.name;
    const std::string_view kind = c.kind;
    int made_entry = 0;
    if (kind == "folder") made_entry = ::mkdir(path.c_str(), 0700);
    if (kind == "file") made_entry = writeWholeFile(fs, path, "x") ? 0 : -1;
    if (kind == "pipe") made_entry = ::mkfifo(path.c_str(), 0600);
    if (kind == "link") made_entry = ::symlink(target.c_str(), path.c_str());
    const std::string changed = kind == "link" ? target : path;
    if (kind != "none" && made_entry == 0) made_entry = ::chmod(changed.c_str(), c.mode);
    ASSERT_EQ(made_entry, 0);
    const Status made = fs.makeUsersAlone(path);
    EXPECT_EQ(made.has_value() ? std::nullopt : std::optional(made.error()), c.error);
    EXPECT_EQ(testing::diskModeOf(changed), c.after) << std::oct << testing::diskModeOf(changed);
  }
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const std::string theirs = temp / "theirs";
  ASSERT_TRUE(writeWholeFile(fs, theirs, "x", 0644).has_value());
  ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(fs.makeUsersAlone(theirs).error(), Error::AccessDenied);
  EXPECT_EQ(testing::diskModeOf(theirs), 0644u);
}

// A folder and a file an older version made for everyone to read (0755,
// 0644) become the user's alone (0700, 0600), the user's own bits kept; an
// entry no one else may use stays as it is. A link is not followed (what it
// leads to keeps its mode), and a pipe, another user's file and a missing
// entry are left alone.
TEST(FileSystem, PosixMakesOnlyTheUsersOwnFolderOrFileTheirsAlone) {
  TempFolder temp;
  auto& fs = posixFileSystem();
  const std::string folder = temp / "logs";
  const std::string file = temp / "teskar.jsonl";
  const std::string read_only = temp / "read-only";
  const std::string link = temp / "link";
  const std::string pipe = temp / "pipe";
  const std::string theirs = temp / "theirs";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {file, read_only, theirs}) ASSERT_TRUE(writeWholeFile(fs, path, "x").has_value());
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  struct Case {
    std::string path;
    mode_t before;
    std::optional<Error> error;
    unsigned after;
  };
  const Case cases[] = {
      {folder, 0755, std::nullopt, 0700},
      {file, 0664, std::nullopt, 0600},
      {read_only, 0400, std::nullopt, 0400},
      {pipe, 0666, Error::NotARegularFile, 0666},
      {theirs, 0644, root ? std::optional(Error::AccessDenied) : std::nullopt, root ? 0644u : 0600u},
      {temp / "missing", 0, Error::FileNotFound, 0},
  };
  for (const Case& c : cases) {
    if (c.before != 0) {
      ASSERT_EQ(::chmod(c.path.c_str(), c.before), 0);
    }
  }
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const Status through_link = fs.makeUsersAlone(link);
  ASSERT_FALSE(through_link.has_value());
  EXPECT_EQ(through_link.error(), Error::InvalidPath);
  EXPECT_EQ(testing::diskModeOf(file), 0644u) << "not through a link";
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Status made = fs.makeUsersAlone(c.path);
    EXPECT_EQ(made.has_value() ? std::nullopt : std::optional(made.error()), c.error);
    EXPECT_EQ(testing::diskModeOf(c.path), c.after);
  }
  EXPECT_TRUE(fs.makeUsersAlone(folder).has_value()) << "again, nothing to do";
}

// The whole-file writer never opens an existing entry: anything at a
// temporary name it draws is passed by, and what sits at a temporary name of
// the file (a link, a folder, a pipe) stays as it was; a link at the final
// name is replaced by the file.
TEST(FileSystem, PosixWholeFileWriterFollowsNoLink) {
  TempFolder temp;
  auto& fs = posixFileSystem();
  const std::string target = temp / "target";
  ASSERT_TRUE(writeWholeFile(fs, target, "keep").has_value());
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  const std::string state = temp / "windows.zon";
  const std::string planted_link = state + ".1234.tmp";
  const std::string planted_folder = state + ".5678.tmp";
  const std::string planted_pipe = state + ".9012.tmp";
  ASSERT_EQ(::symlink(target.c_str(), planted_link.c_str()), 0);
  ASSERT_EQ(::mkdir(planted_folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(planted_pipe.c_str(), 0600), 0);

  for (int save = 0; save < 3; ++save) {
    ASSERT_TRUE(writeWholeFile(fs, state, "state " + std::to_string(save), 0600).has_value());
  }
  EXPECT_EQ(readAll(fs, state), "state 2");
  EXPECT_EQ(testing::diskModeOf(state), 0600u);
  EXPECT_TRUE(std::filesystem::is_symlink(planted_link));
  EXPECT_TRUE(std::filesystem::is_directory(planted_folder));
  EXPECT_TRUE(std::filesystem::is_fifo(planted_pipe));
  EXPECT_EQ(readAll(fs, target), "keep");
  EXPECT_EQ(testing::diskModeOf(target), 0644u);
  EXPECT_EQ(listing(fs, temp / ""), (std::vector<std::string>{"target", "windows.zon", "windows.zon.1234.tmp",
                                                              "windows.zon.5678.tmp/", "windows.zon.9012.tmp"}));

  const std::string link = temp / "snapshot.txt";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(writeWholeFile(fs, link, "new").has_value());
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readAll(fs, link), "new");
  EXPECT_EQ(readAll(fs, target), "keep");

  // A rename that cannot happen (a folder at the final name) leaves the
  // folder and no temporary file.
  ASSERT_TRUE(fs.makePath(temp / "folder", kDirectoryMode).has_value());
  EXPECT_FALSE(writeWholeFile(fs, temp / "folder", "x").has_value());
  EXPECT_TRUE(std::filesystem::is_directory(temp / "folder"));
  EXPECT_EQ(listing(fs, temp / "folder"), std::vector<std::string>{});
  EXPECT_EQ(listing(fs, temp / "").size(), 7u) << "no temporary file of folder beside it";
}

// On a disk that fills at any byte, the file is its old content or all of
// the new one, and no temporary file is left.
TEST(FileSystem, WholeFileWriterOnAFullDiskKeepsTheOldFile) {
  const std::string old_text = "old content\n";
  const std::string new_text(300, 'n');
  for (std::size_t room = 0; room <= new_text.size() + 1; ++room) {
    test::MemoryFileSystem fs;
    fs.putFile("/s/windows.zon", old_text);
    fs.limitWriteChunk(64);
    fs.limitCapacity(old_text.size() + room);
    const Status written = writeWholeFile(fs, "/s/windows.zon", new_text);
    EXPECT_EQ(fs.contents("/s/windows.zon"), written ? new_text : old_text) << room;
    EXPECT_EQ(written.has_value(), room >= new_text.size()) << room;
    if (!written) {
      EXPECT_EQ(written.error(), Error::NoSpaceLeft) << room;
    }
    EXPECT_EQ(fs.namesIn("/s"), std::vector<std::string>{"windows.zon"}) << room;
    EXPECT_EQ(fs.openCount(), 0u);
  }
}

// Another writer, a folder or a link taking the names a save draws makes it
// draw again; what took them stays.
TEST(FileSystem, WholeFileWriterPassesByWhatHoldsItsTemporaryNames) {
  for (const FileKind kind : {FileKind::file, FileKind::directory, FileKind::symlink}) {
    test::MemoryFileSystem fs;
    fs.putFile("/s/a.txt", "old");
    fs.plantBeforeCreate(kind, 5);
    ASSERT_TRUE(writeWholeFile(fs, "/s/a.txt", "fresh", kPrivateFileMode).has_value());
    EXPECT_EQ(fs.contents("/s/a.txt"), "fresh");
    EXPECT_EQ(fs.mode("/s/a.txt"), kPrivateFileMode);
    const std::vector<std::string> names = fs.namesIn("/s");
    ASSERT_EQ(names.size(), 6u);
    for (const std::string& name : names) {
      if (name == "a.txt") continue;
      EXPECT_TRUE(isTemporaryFileName(name, "a.txt.")) << name;
      EXPECT_EQ(fs.stat("/s/" + name)->kind, kind) << name;
    }
    ASSERT_EQ(fs.createdModes().size(), 1u);
    EXPECT_EQ(fs.createdModes()[0].second, kPrivateFileMode);
    EXPECT_EQ(fs.openCount(), 0u);
  }

  // Names taken time after time: the save gives up and the file stays.
  test::MemoryFileSystem fs;
  fs.putFile("/s/b.txt", "old");
  fs.plantBeforeCreate(FileKind::directory, 100);
  EXPECT_EQ(writeWholeFile(fs, "/s/b.txt", "x").error(), Error::PathAlreadyExists);
  EXPECT_EQ(fs.contents("/s/b.txt"), "old");

  // A temporary file that cannot be made stops the write.
  fs.putFile("/s/c.txt", "old");
  fs.failAtPrefix("/s/c.txt.", Error::AccessDenied);
  EXPECT_EQ(writeWholeFile(fs, "/s/c.txt", "x").error(), Error::AccessDenied);
  EXPECT_EQ(fs.contents("/s/c.txt"), "old");

  EXPECT_EQ(writeWholeFile(fs, "/s/" + std::string(kMaxPathBytes - 6, 'n'), "x").error(), Error::NameTooLong);
}

TEST(FileSystem, TemporaryFileNames) {
  char buffer[kTemporaryTagBytes];
  const std::string tag(drawTemporaryTag(buffer).value());
  EXPECT_TRUE(isTemporaryFileName("windows.zon." + tag, "windows.zon.")) << tag;
  EXPECT_NE(tag, std::string(drawTemporaryTag(buffer).value()));
  const std::pair<std::string_view, bool> names[] = {
      {"windows.zon.0.tmp", true},
      {"windows.zon.18446744073709551615.tmp", true},
      {"windows.zon.18446744073709551616.tmp", false},
      {"windows.zon.tmp", false},
      {"windows.zon..tmp", false},
      {"windows.zon.12a.tmp", false},
      {"windows.zon.-1.tmp", false},
      {"windows.zon.+1.tmp", false},
      {"windows.zon.12.tmp.x", false},
      {"windows.zonx.12.tmp", false},
      {"other.12.tmp", false},
  };
  for (const auto& [name, temporary] : names) {
    EXPECT_EQ(isTemporaryFileName(name, "windows.zon."), temporary) << name;
  }
  // A set-aside's row: the number, then an index from 1 to the last of the
  // row, written as such.
  const std::string last = std::to_string(kSetAsideTemporaryNames - 1);
  const std::string past = std::to_string(kSetAsideTemporaryNames);
  const std::pair<std::string, bool> row[] = {
      {"windows.zon.lock.12.1.tmp", true},   {"windows.zon.lock.12." + last + ".tmp", true},
      {"windows.zon.lock.12." + past + ".tmp", false}, {"windows.zon.lock.12.0.tmp", false},
      {"windows.zon.lock.12.01.tmp", false}, {"windows.zon.lock..1.tmp", false},
      {"windows.zon.lock.12.1.2.tmp", false}, {"windows.zon.lock.12.x.tmp", false},
      {"windows.zon.lock.12.-1.tmp", false},
  };
  for (const auto& [name, temporary] : row) {
    EXPECT_EQ(isTemporaryFileName(name, "windows.zon.lock."), temporary) << name;
  }
}

// Both sweeps of abandoned temporaries, by path and through an open
// folder, remove only the user's own regular files with no other name; at
// a temporary name they pass by a further name of one of the user's files,
// a link, a pipe, a folder and another user's file, looking at them without
// opening them.
TEST(FileSystem, PosixSweepsPassByWhatIsNotTheUsersLoneFile) {
  struct Entry {
    const char* name;
    const char* what;
    bool removed;
  };
  const Entry entries[] = {
      {".save-1.tmp", "abandoned", true},      {".save-2.3.tmp", "abandoned", true},
      {".save-4.tmp", "further name", false},  {".save-5.tmp", "link", false},
      {".save-6.tmp", "pipe", false},          {".save-7.tmp", "folder", false},
      {".save-8.tmp", "another user's", false},
  };
  // Opens other than of new files, by path.
  class OpenWatch final : public testing::ForwardingFileSystem {
   public:
    OpenWatch() : ForwardingFileSystem(posixFileSystem()) {}
    Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override {
      opened.emplace_back(nameOfPath(path));
      return inner().open(path, mode, create_mode);
    }
    std::vector<std::string> opened;
  };
  for (const bool through_folder : {false, true}) {
    SCOPED_TRACE(through_folder ? "through an open folder" : "by path");
    TempFolder temp;
    const std::string kept = temp / "kept";
    std::ofstream(kept) << "kept";
    for (const Entry& entry : entries) {
      const std::string path = temp / entry.name;
      const std::string what = entry.what;
      bool made = true;
      if (what == "abandoned" || what == "another user's") made = static_cast<bool>(std::ofstream(path) << "left");
      if (what == "further name") made = ::link(kept.c_str(), path.c_str()) == 0;
      if (what == "link") made = ::symlink(kept.c_str(), path.c_str()) == 0;
      if (what == "pipe") made = ::mkfifo(path.c_str(), 0600) == 0;
      if (what == "folder") made = ::mkdir(path.c_str(), 0700) == 0;
      // Another owner only where the test may give one.
      if (what == "another user's" && ::geteuid() == 0) made = ::chown(path.c_str(), 65534, 65534) == 0;
      ASSERT_TRUE(made) << entry.name;
    }
    OpenWatch watch;
    if (through_folder) {
      const int folder = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(folder, 0);
      EXPECT_TRUE(removeAbandonedTemporariesAt(folder, ".save-"));
      ::close(folder);
    } else {
      EXPECT_TRUE(removeAbandonedTemporaries(watch, temp.path(), ".save-"));
      std::vector<std::string> opened = {".save-1.tmp", ".save-2.3.tmp"};
      if (::geteuid() != 0) opened.push_back(".save-8.tmp");
      std::sort(watch.opened.begin(), watch.opened.end());
      EXPECT_EQ(watch.opened, opened);
    }
    for (const Entry& entry : entries) {
      const bool owned_by_another = std::string(entry.what) == "another user's" && ::geteuid() == 0;
      const bool removed = entry.removed || (std::string(entry.what) == "another user's" && !owned_by_another);
      EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(temp / entry.name)), !removed) << entry.name;
    }
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 2u);
    EXPECT_EQ(testing::readDiskFile(kept), "kept");
  }
}

// The first save of a run in the folder removes the temporary files of
// saves that can no longer finish (no one holds their lock) and keeps those
// of saves still running, other files' temporaries and whatever is not a
// file.
TEST(FileSystem, WholeFileWriterRemovesOnlyAbandonedTemporaries) {
  test::MemoryFileSystem fs;
  fs.putFile("/s/windows.zon", "old");
  const std::vector<std::string> abandoned = {"windows.zon.1.tmp", "windows.zon.77.tmp"};
  for (const std::string& name : abandoned) fs.putFile("/s/" + name, "half a save");
  fs.putFile("/s/windows.zon.5.tmp", "a save still running");
  const FileHandle running = fs.open("/s/windows.zon.5.tmp", OpenMode::read_regular, 0).value();
  ASSERT_TRUE(fs.tryLock(running).value());
  fs.putEntry("/s/windows.zon.6.tmp", FileKind::directory);
  fs.putEntry("/s/windows.zon.7.tmp", FileKind::symlink);
  fs.putEntry("/s/windows.zon.8.tmp", FileKind::other);
  for (const char* other : {"/s/windows.zon.tmp", "/s/windows.zon.x.tmp", "/s/panic.json.3.tmp", "/s/notes"}) {
    fs.putFile(other, "not a temporary file of windows.zon");
  }

  ASSERT_TRUE(writeWholeFile(fs, "/s/windows.zon", "new").has_value());
  EXPECT_EQ(fs.contents("/s/windows.zon"), "new");
  EXPECT_EQ(fs.namesIn("/s"), (std::vector<std::string>{"notes", "panic.json.3.tmp", "windows.zon",
                                                        "windows.zon.5.tmp", "windows.zon.6.tmp",
                                                        "windows.zon.7.tmp", "windows.zon.8.tmp",
                                                        "windows.zon.tmp", "windows.zon.x.tmp"}));
  EXPECT_EQ(fs.contents("/s/windows.zon.5.tmp"), "a save still running");

  // Once its save is gone, the first save of the next run clears it too.
  fs.close(running);
  fs.sweptFolders().clear();
  ASSERT_TRUE(writeWholeFile(fs, "/s/windows.zon", "newer").has_value());
  EXPECT_FALSE(fs.exists("/s/windows.zon.5.tmp"));
  EXPECT_EQ(fs.openCount(), 0u);
}

// The folder is looked through once per run and per file saved in it: what
// a killed save leaves after that waits for the next run, and the saves in
// between read no name of the folder.
TEST(FileSystem, AbandonedTemporariesAreLookedForOncePerRunAndFile) {
  test::MemoryFileSystem fs;
  fs.putFile("/s/a.txt.1.tmp", "left by a killed save");
  fs.putFile("/s/b.txt.1.tmp", "left by a killed save");
  ASSERT_TRUE(writeWholeFile(fs, "/s/a.txt", "first").has_value());
  EXPECT_FALSE(fs.exists("/s/a.txt.1.tmp"));
  fs.putFile("/s/a.txt.2.tmp", "left by a save killed since");
  for (int save = 0; save < 3; ++save) ASSERT_TRUE(writeWholeFile(fs, "/s/a.txt", "later").has_value());
  EXPECT_TRUE(fs.exists("/s/a.txt.2.tmp"));
  // Another file of the folder has temporaries of its own, looked for at its
  // own first save.
  ASSERT_TRUE(writeWholeFile(fs, "/s/b.txt", "first").has_value());
  EXPECT_FALSE(fs.exists("/s/b.txt.1.tmp"));
  EXPECT_TRUE(fs.exists("/s/a.txt.2.tmp"));

  fs.sweptFolders().clear();
  ASSERT_TRUE(writeWholeFile(fs, "/s/a.txt", "next run").has_value());
  EXPECT_EQ(fs.namesIn("/s"), (std::vector<std::string>{"a.txt", "b.txt"}));

  // A folder that could not be read through is tried again by the next save.
  test::MemoryFileSystem missing;
  EXPECT_FALSE(writeWholeFile(missing, "/t/a.txt", "x").has_value());
  missing.putFile("/t/a.txt.3.tmp", "left by a killed save");
  ASSERT_TRUE(writeWholeFile(missing, "/t/a.txt", "x").has_value());
  EXPECT_EQ(missing.namesIn("/t"), std::vector<std::string>{"a.txt"});
}

// A new temporary file is the save's only while its name still leads to the
// very file the save made: one removed by another save's clean-up, with
// another file made under its name since, is not.
TEST(FileSystem, ANewTemporaryIsClaimedOnlyWhileItsNameIsTheFileMade) {
  TempFolder temp;
  test::MemoryFileSystem memory;
  ASSERT_TRUE(memory.makePath("/s", kDirectoryMode).has_value());
  const std::pair<FileSystem*, std::string> places[] = {{&posixFileSystem(), temp / "f.1.tmp"},
                                                        {&memory, "/s/f.1.tmp"}};
  for (const auto& [fs, name] : places) {
    const FileHandle made = fs->open(name, OpenMode::create_new, kFileMode).value();
    EXPECT_TRUE(claimNewTemporary(*fs, made, name));
    fs->close(made);

    ASSERT_TRUE(fs->remove(name).has_value());
    const FileHandle lost = fs->open(name, OpenMode::create_new, kFileMode).value();
    ASSERT_TRUE(fs->remove(name).has_value());
    const FileHandle other = fs->open(name, OpenMode::create_new, kFileMode).value();
    EXPECT_FALSE(claimNewTemporary(*fs, lost, name));
    EXPECT_TRUE(claimNewTemporary(*fs, other, name));
    fs->close(lost);
    fs->close(other);
    ASSERT_TRUE(fs->remove(name).has_value());
  }
}

// Clearing through an open folder touches that folder only, whatever its
// path leads to by then.
TEST(FileSystem, PosixClearingThroughAnOpenFolderStaysInIt) {
  TempFolder temp;
  ASSERT_EQ(::mkdir((temp / "docs").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((temp / "elsewhere").c_str(), 0700), 0);
  const int folder = ::open((temp / "docs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const char* name : {"docs/.save-1.tmp", "elsewhere/.save-1.tmp", "docs/.save-2.tmp"}) {
    std::ofstream(temp / name) << "left by a killed save";
  }
  const int held = ::open((temp / "docs/.save-2.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(tryLockDescriptor(held).value(), true);
  ASSERT_EQ(::rename((temp / "docs").c_str(), (temp / "moved").c_str()), 0);
  ASSERT_EQ(::symlink((temp / "elsewhere").c_str(), (temp / "docs").c_str()), 0);

  EXPECT_TRUE(removeAbandonedTemporariesAt(folder, ".save-"));
  EXPECT_FALSE(std::filesystem::exists(temp / "moved/.save-1.tmp"));
  EXPECT_TRUE(std::filesystem::exists(temp / "moved/.save-2.tmp")) << "a save still running keeps its file";
  EXPECT_TRUE(std::filesystem::exists(temp / "elsewhere/.save-1.tmp"));
  ::close(held);
  ::close(folder);
}

TEST(FileSystem, PosixListingSpansManyBufferFills) {
  TempFolder temp;
  auto& fs = posixFileSystem();
  std::vector<std::string> expected;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "entry-" + std::to_string(1000 + i) + std::string(40, 'x');
    ASSERT_TRUE(writeWholeFile(fs, temp / name, "").has_value());
    expected.push_back(name);
  }
  ASSERT_TRUE(fs.makePath(temp / "sub", kDirectoryMode).has_value());
  expected.push_back("sub/");
  ASSERT_EQ(::symlink("nowhere", (temp / "zlink").c_str()), 0);
  expected.push_back("zlink");
  std::sort(expected.begin(), expected.end());

  EXPECT_EQ(listing(fs, temp / ""), expected);
  std::vector<FileKind> kinds;
  auto visit = [](void* context, std::string_view name, FileKind kind) {
    if (name == "zlink") static_cast<std::vector<FileKind>*>(context)->push_back(kind);
    return true;
  };
  ASSERT_TRUE(fs.listDirectory(temp / "", &kinds, visit).has_value());
  EXPECT_EQ(kinds, std::vector<FileKind>{FileKind::symlink});
  EXPECT_EQ(fs.listDirectory(temp / "entry-1000" + std::string(40, 'x'), nullptr, visit).error(),
            Error::NotADirectory);
}

TEST(FileSystem, PosixClockAndCancellableSleep) {
  auto& fs = posixFileSystem();
  EXPECT_GT(fs.wallClockNs(), 0);
  const std::uint64_t before_ns = fs.monotonicClockNs();
  EXPECT_GT(before_ns, 0u);
  EXPECT_TRUE(fs.sleepFor(1'000'000, nullptr));
  EXPECT_GE(fs.monotonicClockNs() - before_ns, 1'000'000u);
  std::atomic<std::uint8_t> cancel{0};
  EXPECT_TRUE(fs.sleepFor(1000, &cancel));
  EXPECT_TRUE(fs.sleepFor(1000, nullptr));
  cancel.store(1);
  EXPECT_FALSE(fs.sleepFor(60'000'000'000, &cancel)) << "a set flag ends the sleep at once";

  // Set while sleeping: the sleep ends long before its minute is up.
  cancel.store(0);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel.store(1, std::memory_order_release);
  });
  EXPECT_FALSE(fs.sleepFor(60'000'000'000, &cancel));
  stopper.join();
}

}  // namespace
}  // namespace teskar
