#include "teskar/automation/automation_watcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/file_system.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/forwarding_file_system.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

constexpr __int128 kSecondNs = 1'000'000'000;
constexpr __int128 kStartNs = 1'700'000'000 * kSecondNs;
constexpr std::string_view kFolder = "/auto";

// Counts listings; a listing can be made to fail before it sees an entry,
// as one does when the process is out of descriptors; stamps can be made
// as coarse as a file system's that keeps them to 2 s.
class ListingFileSystem : public testing::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) override {
    ++listings;
    if (failing) return fail(Error::FileSystemFailed);
    return ForwardingFileSystem::listDirectory(path, context, visit);
  }
  Result<FileStat> stat(std::string_view path) override {
    FileStat stat = TRY(ForwardingFileSystem::stat(path));
    if (coarse_ns > 0) stat.modified_ns -= stat.modified_ns % coarse_ns;
    return stat;
  }
  int listings = 0;
  bool failing = false;
  __int128 coarse_ns = 0;
};

Server serverOn(FileSystem& fs, std::string_view folder) {
  Server server;
  EXPECT_TRUE(setAutomationServer(server, kSecondNs, fs, folder, "Untitled"));
  return server;
}

// What a whole listing of the folder answers.
bool waitsByListing(const Server& server) {
  AutomationFileName name;
  return queueHeadName(server, name).has_value();
}

std::string in(std::string_view name) { return std::string(kFolder) + "/" + std::string(name); }

// Seeded runs of what happens to an automation folder (command files put,
// renamed in, taken, other files written, time passing, listings failing),
// with fine stamps and with stamps kept to 2 s: after every step the
// watcher's scan answers what a whole listing answers, and a folder left
// alone for a while is not listed again.
TEST(WatcherScan, AnswersAsAWholeListingWouldThroughRandomChanges) {
  int skipped_scans = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    test::MemoryFileSystem memory;
    ASSERT_TRUE(memory.makePath(kFolder, kPrivateDirectoryMode));
    memory.setClock(kStartNs);
    ListingFileSystem fs(memory);
    fs.coarse_ns = seed % 2 == 0 ? 2 * kSecondNs : 0;
    const Server watched = serverOn(fs, kFolder);
    const Server plain = serverOn(memory, kFolder);
    QuietInbox quiet;
    std::mt19937 random(seed);
    std::vector<std::string> names;
    __int128 now_ns = kStartNs;
    bool failed_before = false;
    for (int step = 0; step < 300; ++step) {
      const std::string number = std::to_string(random() % 50 + 1);
      switch (random() % 12) {
        case 0:
          memory.putFile(in("command-" + number + ".txt"), "wait\n");
          names.push_back("command-" + number + ".txt");
          break;
        case 1:
          memory.putFile(in("next.tmp"), "wait\n");
          (void)memory.rename(in("next.tmp"), in("command-" + number + ".txt"));
          names.push_back("command-" + number + ".txt");
          break;
        case 2:
          if (!names.empty()) {
            const std::size_t at = random() % names.size();
            (void)memory.remove(in(names[at]));
            names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
          }
          break;
        case 3:
          memory.putFile(in("snapshot.tmp"), "frame");
          (void)memory.rename(in("snapshot.tmp"), in("snapshot.txt"));
          break;
        case 4:
        case 5:
          now_ns += static_cast<__int128>(random() % 3'000) * 1'000'000;
          memory.setClock(now_ns);
          break;
        default:
          break;  // nothing happens between two scans
      }
      now_ns = memory.wallClockNs();
      fs.failing = random() % 16 == 0;
      const int listings_before = fs.listings;
      const bool waits = commandFileWaits(fs, watched, quiet);
      if (fs.failing) {
        EXPECT_FALSE(waits) << "seed " << seed << " step " << step;
        failed_before = true;
        continue;
      }
      ASSERT_EQ(waits, waitsByListing(plain)) << "seed " << seed << " step " << step
                                              << (failed_before ? " after a failed listing" : "");
      failed_before = false;
      if (fs.listings == listings_before) ++skipped_scans;
    }
  }
  EXPECT_GT(skipped_scans, 50) << "a folder left alone is looked at, not listed";
}

// A folder that stays quiet costs one listing; a change, even right after,
// is listed at the next scan; a file that waits is listed at every scan, so
// that its frames keep being asked for.
TEST(WatcherScan, AQuietFolderIsListedOnceUntilItChanges) {
  test::MemoryFileSystem memory;
  ASSERT_TRUE(memory.makePath(kFolder, kPrivateDirectoryMode));
  memory.putFile(in("snapshot.txt"), "frame");
  ListingFileSystem fs(memory);
  const Server server = serverOn(fs, kFolder);
  QuietInbox quiet;

  // Changed just now: listed at every scan until the change has settled.
  memory.setClock(kStartNs);
  memory.putFile(in("windows.txt"), "");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 3);
  memory.setClock(kStartNs + 2 * kSecondNs);
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 4) << "2 s exactly is not yet settled";
  memory.setClock(kStartNs + 3 * kSecondNs);
  for (int i = 0; i < 1'000; ++i) EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 5);

  // Written in place, a file changes no name: still quiet.
  memory.appendFile(in("snapshot.txt"), "more");
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 5);

  memory.putFile(in("next.tmp"), "wait\n");
  (void)memory.rename(in("next.tmp"), in("command-1.txt"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 8);

  // Taken: listed until the removal has settled, then quiet again.
  ASSERT_TRUE(memory.remove(in("command-1.txt")));
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  memory.setClock(memory.wallClockNs() + 3 * kSecondNs);
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 10);
}

// Folders that are not what the watcher looked at are listed at every scan:
// one missing, one that is a link, one replaced by another folder.
TEST(WatcherScan, OnlyTheSameSettledFolderIsTakenAsQuiet) {
  test::MemoryFileSystem memory;
  ListingFileSystem fs(memory);
  const Server server = serverOn(fs, kFolder);
  QuietInbox quiet;
  memory.setClock(kStartNs);

  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 2) << "missing";
  EXPECT_FALSE(quiet.known);

  memory.putEntry(kFolder, FileKind::symlink);
  memory.setClock(kStartNs + 5 * kSecondNs);
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_FALSE(quiet.known) << "a link's own stamp says nothing of the folder it leads to";
  ASSERT_TRUE(memory.remove(kFolder));

  ASSERT_TRUE(memory.makePath(kFolder, kPrivateDirectoryMode));
  memory.setClock(kStartNs + 10 * kSecondNs);
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_TRUE(quiet.known);
  // Another folder in its place, holding a command file, at the old stamp.
  const __int128 stamp = quiet.folder.modified_ns;
  ASSERT_TRUE(memory.remove(kFolder));
  memory.setClock(stamp - 3);
  memory.putFile(in("command-1.txt"), "wait\n");
  ASSERT_EQ(memory.modifiedNs(kFolder), stamp);
  memory.setClock(kStartNs + 10 * kSecondNs);
  EXPECT_TRUE(commandFileWaits(fs, server, quiet));
}

void setStampBack(const std::string& path, int seconds) {
  timespec times[2];
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

// On disk, with the kernel's own stamps: a folder last changed a while ago
// is taken as quiet, and a command file that comes right after, put or
// renamed in, is seen at the next scan.
TEST(WatcherScan, OnDiskACommandFileArrivingRightAfterAQuietScanIsSeen) {
  const testing::ScratchFolder scratch("teskar-watch");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.path() + "/automation";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  touch(folder + "/snapshot.txt");
  ListingFileSystem fs(posixFileSystem());
  const Server server = serverOn(fs, folder);
  struct Case {
    const char* what;
    void (*arrive)(const std::string& folder);
  };
  const Case cases[] = {
      {"put", [](const std::string& f) { touch(f + "/command-1.txt"); }},
      {"renamed in",
       [](const std::string& f) {
         touch(f + "/next.tmp");
         ASSERT_EQ(std::rename((f + "/next.tmp").c_str(), (f + "/command-1.txt").c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    (void)::unlink((folder + "/command-1.txt").c_str());
    QuietInbox quiet;
    EXPECT_FALSE(commandFileWaits(fs, server, quiet)) << c.what;
    EXPECT_FALSE(quiet.known) << c.what << ": changed just now";
    setStampBack(folder, 5);
    EXPECT_FALSE(commandFileWaits(fs, server, quiet)) << c.what;
    ASSERT_TRUE(quiet.known) << c.what;
    const int listings = fs.listings;
    EXPECT_FALSE(commandFileWaits(fs, server, quiet)) << c.what;
    EXPECT_EQ(fs.listings, listings) << c.what;
    c.arrive(folder);
    EXPECT_TRUE(commandFileWaits(fs, server, quiet)) << c.what;
    EXPECT_TRUE(commandFileWaits(fs, server, quiet)) << c.what;
  }
}

}  // namespace
}  // namespace teskar
