#include "teskar/runtime/file_system.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace teskar
