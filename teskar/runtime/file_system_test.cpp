#include "teskar/runtime/file_system.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/disk_files.hpp"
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

  auto handle = fs.open(file, OpenMode::write, kFileMode);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(*fs.size(*handle), 3u);
  ASSERT_TRUE(writeAllAt(fs, *handle, "!!", 3).has_value());
  fs.close(*handle);
  EXPECT_EQ(readAll(fs, file), "bye!!");

  ASSERT_TRUE(fs.rename(file, root + "/a/g.txt").has_value());
  EXPECT_EQ(fs.stat(file).error(), Error::FileNotFound);
  EXPECT_EQ(listing(fs, root + "/a"), (std::vector<std::string>{"b/", "g.txt"}));

  EXPECT_EQ(fs.makePath(root + "/a/g.txt/x", kDirectoryMode).error(), Error::NotADirectory);
  EXPECT_EQ(fs.open(root + "/missing", OpenMode::read, 0).error(), Error::FileNotFound);
  EXPECT_EQ(fs.open(root + "/no/such/dir/f", OpenMode::write, kFileMode).error(), Error::FileNotFound);
  EXPECT_EQ(fs.open(root + "/a", OpenMode::write, kFileMode).error(), Error::IsADirectory);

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

  auto opened = fs.open(file, OpenMode::read_regular, 0);
  ASSERT_TRUE(opened.has_value());
  fs.close(*opened);
  struct Case {
    std::string path;
    OpenMode mode;
    Error error;
  };
  const Case refused[] = {
      {link, OpenMode::read_regular, Error::InvalidPath},
      {link, OpenMode::replace_private, Error::InvalidPath},
      // Refused without blocking on a writer or a reader.
      {fifo, OpenMode::read_regular, Error::InvalidPath},
      {fifo, OpenMode::replace_private, Error::FileSystemFailed},
      {temp / "dir", OpenMode::read_regular, Error::IsADirectory},
      {temp / "missing", OpenMode::read_regular, Error::FileNotFound},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(fs.open(c.path, c.mode, kPrivateFileMode).error(), c.error) << c.path;
  }
  EXPECT_EQ(readAll(fs, file), "target") << "a link's target is never written";

  // Created private; an existing file's wider bits are narrowed.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  for (const std::string& path : {file, temp / "new"}) {
    auto replaced = fs.open(path, OpenMode::replace_private, kPrivateFileMode);
    ASSERT_TRUE(replaced.has_value()) << path;
    ASSERT_TRUE(writeAllAt(fs, *replaced, "fresh", 0).has_value());
    fs.close(*replaced);
    EXPECT_EQ(readAll(fs, path), "fresh");
    EXPECT_EQ(testing::diskModeOf(path), 0600u) << path;
  }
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
