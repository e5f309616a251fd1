/*
 * Checks the automation settings and the replacement of files in the automation directory. The
 * settings and the full-disk cases run on a memory file system, whose capacity can be limited and
 * whose open files can be counted. Modes and symbolic links are checked on the real disk, in a
 * fresh temporary folder removed at the end. Each test fills a Server with setAutomationServer
 * before it writes through it, save the one left unset to see the refusal.
 */
#include "teskar/runtime/automation_server.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "teskar/runtime/file_system.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

TEST(AutomationServer, SettingsRefuseWhatCannotWork) {
  test::MemoryFileSystem fs;
  struct Case {
    __int128 stale_ns;
    std::string directory;
    std::string title;
    std::optional<Error> error;
  };
  // The limits are tried from both sides: 107 and 108 bytes of directory, 256 and 257 of title, a
  // stale age of 1 and of 0. The path with a 0 byte is given its length, 3; without it the string
  // would end at "a" and be accepted.
  const Case cases[] = {
      {1, "auto", "", std::nullopt},
      {(__int128{1} << 95), std::string(107, 'd'), std::string(256, 't'), std::nullopt},
      {0, "auto", "", Error::InvalidDimension},
      {-1, "auto", "", Error::InvalidDimension},
      {1, "", "", Error::InvalidPath},
      {1, std::string("a\0b", 3), "", Error::InvalidPath},
      {1, std::string(108, 'd'), "", Error::NameTooLong},
      {1, "auto", std::string(257, 't'), Error::StringTooLong},
  };
  for (const Case& c : cases) {
    Server server;
    const Status status = setAutomationServer(server, c.stale_ns, fs, c.directory, c.title);
    if (!c.error) {
      ASSERT_TRUE(status) << c.directory.size();
      EXPECT_EQ(server.stale_after_ns, c.stale_ns);
      EXPECT_EQ(server.file_system, &fs);
      EXPECT_EQ(server.directory.view(), c.directory);
      EXPECT_EQ(server.fallback_title.view(), c.title);
    } else {
      EXPECT_EQ(status.error(), *c.error) << c.directory.size();
      // A new Server has a null file system, so a pointer here would mean that a refused call had
      // already begun to store its settings.
      EXPECT_EQ(server.file_system, nullptr) << "refused settings are not half applied";
    }
  }

  // The longest directory still joins with the longest name.
  AutomationPath path;
  const std::string longest_name = "screenshot-" + std::string(128, 'l') + ".png.tmp";
  const auto joined = automationPath(std::string(kAutomationDirectoryBytes, 'd'), longest_name, path);
  ASSERT_TRUE(joined);
  // 107 bytes of directory, 1 for the slash and 147 of name make 255, which leaves exactly one of
  // the 256.
  EXPECT_EQ(joined->size() + 1, kAutomationPathBytes) << "room for the terminating 0";
}

using testing::diskModeOf;
using testing::readDiskFile;

TEST(AutomationServer, FilesAreWrittenPrivatelyAndNeverThroughALink) {
  // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a string of its
  // own that can be changed.
  std::string pattern = std::filesystem::temp_directory_path().string() + "/teskar-auto-XXXXXX";
  const std::string root = mkdtemp(pattern.data());
  // Neither "a" nor "b" exists yet, so the first replacement has to make both, and the mode of
  // each is checked.
  const std::string directory = root + "/a/b";
  Server server;
  ASSERT_TRUE(setAutomationServer(server, 1, posixFileSystem(), directory, ""));

  ASSERT_TRUE(replaceAutomationFile(server, "snapshot.txt", "one\n"));
  EXPECT_EQ(readDiskFile(directory + "/snapshot.txt"), "one\n");
  EXPECT_EQ(diskModeOf(root + "/a"), 0700u);
  EXPECT_EQ(diskModeOf(directory), 0700u);
  EXPECT_EQ(diskModeOf(directory + "/snapshot.txt"), 0600u);
  // The new text is shorter than the old, so bytes left over from "one\n" would show if the file
  // were overwritten in place.
  ASSERT_TRUE(replaceAutomationFile(server, "snapshot.txt", "2"));
  EXPECT_EQ(readDiskFile(directory + "/snapshot.txt"), "2");

  // A link put at a file's name is replaced itself, one at a temporary name
  // of the file is left alone; their target stays as it was.
  const std::string target = root + "/target";
  { std::ofstream(target) << "keep"; }
  const std::string planted = directory + "/bridge-response.txt.42.tmp";
  ASSERT_EQ(::symlink(target.c_str(), (directory + "/provenance.txt").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
  ASSERT_TRUE(replaceAutomationFile(server, "provenance.txt", "p"));
  ASSERT_TRUE(replaceAutomationFile(server, "bridge-response.txt", "{}"));
  EXPECT_EQ(readDiskFile(directory + "/provenance.txt"), "p");
  EXPECT_EQ(diskModeOf(directory + "/provenance.txt"), 0600u);
  EXPECT_EQ(readDiskFile(directory + "/bridge-response.txt"), "{}");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  // The planted link is itself named like a temporary file of bridge-response.txt, so it goes
  // first; the next check then sees only what the writer left.
  ASSERT_EQ(::unlink(planted.c_str()), 0);
  EXPECT_FALSE(testing::diskHasTemporaryOf(directory + "/bridge-response.txt"));
  EXPECT_EQ(readDiskFile(target), "keep");

  std::filesystem::remove_all(root);

  Server unset;
  EXPECT_EQ(replaceAutomationFile(unset, "snapshot.txt", "x").error(), Error::UnsupportedService);
}

// On a nearly full disk a screenshot's write fails part-way. Its temporary
// file must not keep the space it took: the next publication still fits.
TEST(AutomationServer, AFailedReplacementLeavesNoTemporaryFile) {
  test::MemoryFileSystem fs;
  Server server;
  ASSERT_TRUE(setAutomationServer(server, 1, fs, "auto", ""));
  ASSERT_TRUE(replaceAutomationFile(server, "screenshot-canvas.png", "old png"));
  // The published "old png" takes 7 bytes, which leaves 64 free: too few for the 32 KiB
  // screenshot, enough for the 8 bytes of "frame 1\n" as long as the failed write gives its space
  // back.
  fs.limitCapacity(7 + 64);

  const Status shot = replaceAutomationFile(server, "screenshot-canvas.png", std::string(32 * 1024, 'p'));
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error(), Error::NoSpaceLeft);
  EXPECT_FALSE(fs.hasTemporaryOf("auto/screenshot-canvas.png"));
  EXPECT_EQ(fs.contents("auto/screenshot-canvas.png"), "old png") << "the published file is untouched";
  // The failed write has to close its file as well as remove it.
  EXPECT_EQ(fs.openCount(), 0u);

  ASSERT_TRUE(replaceAutomationFile(server, "snapshot.txt", "frame 1\n"));
  EXPECT_EQ(fs.contents("auto/snapshot.txt"), "frame 1\n");
  EXPECT_FALSE(fs.hasTemporaryOf("auto/snapshot.txt"));

  // A temporary path that does not fit the path buffer is refused before
  // anything is written.
  Server deep;
  ASSERT_TRUE(setAutomationServer(deep, 1, fs, std::string(kAutomationDirectoryBytes, 'd'), ""));
  // 107 + 1 + 143 bytes make a path of 251, and ".tmp" brings it to 255, the longest accepted; one
  // more letter in the label makes 256.
  EXPECT_TRUE(replaceAutomationFile(deep, "screenshot-" + std::string(128, 'l') + ".png", "x"));
  EXPECT_EQ(replaceAutomationFile(deep, "screenshot-" + std::string(129, 'l') + ".png", "x").error(),
            Error::NoSpaceLeft);
}

}  // namespace
}  // namespace teskar
