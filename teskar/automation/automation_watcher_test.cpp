#include "teskar/automation/automation_watcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  for (std::uint32_t i = 0; i < 3 * kQuietScansPerListing; ++i) EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 7) << "settled: listed whole once a second (" << kQuietScansPerListing << " scans) only";
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 8);

  // Written in place, a file changes no name: still quiet.
  memory.appendFile(in("snapshot.txt"), "more");
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 8);

  memory.putFile(in("next.tmp"), "wait\n");
  (void)memory.rename(in("next.tmp"), in("command-1.txt"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 11);

  // Taken: listed until the removal has settled, then quiet again.
  ASSERT_TRUE(memory.remove(in("command-1.txt")));
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  memory.setClock(memory.wallClockNs() + 3 * kSecondNs);
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 13);
}

// A folder whose stamps the watcher cannot trust to move: they come from
// the file system's own clock, kept to `coarse_ns` and `lag_ns` behind the
// watcher's wall clock, and that clock is set back by `step_back_ns` at
// `step_at_ns`. Time is virtual: one scan each 5 ms, as the thread sleeps.
struct FolderClocks {
  const char* what;
  __int128 coarse_ns;
  __int128 lag_ns;
  __int128 step_back_ns;
  __int128 step_at_ns;
};

class ClockedFolder : public ListingFileSystem {
 public:
  using ListingFileSystem::ListingFileSystem;
  __int128 wallClockNs() override { return wall_ns; }
  __int128 wall_ns = 0;
};

// The virtual time of the first scan that sees a command file put at
// `put_ns` (after the scan of that moment), or -1 when none within 3 s.
__int128 firstSeen(const FolderClocks& clocks, __int128 put_ns) {
  test::MemoryFileSystem memory;
  ClockedFolder fs(memory);
  fs.coarse_ns = clocks.coarse_ns;
  const auto wall = [&](__int128 at_ns) { return kStartNs + at_ns - (at_ns >= clocks.step_at_ns ? clocks.step_back_ns : 0); };
  const auto change = [&](__int128 at_ns) { memory.setClock(wall(at_ns) - clocks.lag_ns); };
  change(0);
  EXPECT_TRUE(memory.makePath(kFolder, kPrivateDirectoryMode));
  memory.putFile(in("snapshot.txt"), "frame");  // the last publication
  const Server server = serverOn(fs, kFolder);
  QuietInbox quiet;
  bool put = false;
  for (__int128 at_ns = 0; at_ns <= put_ns + 3 * kSecondNs; at_ns += kWatcherPollNs) {
    if (!put && at_ns > put_ns) {
      change(put_ns);
      memory.putFile(in("command-1.txt"), "wait\n");
      put = true;
    }
    fs.wall_ns = wall(at_ns);
    if (commandFileWaits(fs, server, quiet) && put) return at_ns;
  }
  return -1;
}

// However the folder's stamps fail to move, a command file put at any
// moment is seen within a second: the scans that answer from the stamp
// alone end with a whole listing once a second.
TEST(WatcherScan, ACommandFileIsSeenWithinASecondWhateverTheFolderStampsSay) {
  const FolderClocks cases[] = {
      {"FAT-style 2 s stamps from a clock 1.5 s behind", 2 * kSecondNs, 1'500'000'000, 0, 0},
      {"a network file system's clock 3 s behind, 1 s stamps", kSecondNs, 3 * kSecondNs, 0, 0},
      {"1 s stamps, the clock stepped back 2.3 s", kSecondNs, 0, 2'300'000'000, 2'200'000'000},
  };
  for (const FolderClocks& clocks : cases) {
    int late = 0;
    __int128 longest_ns = 0;
    for (__int128 put_ns = 1'000'000; put_ns < 6 * kSecondNs; put_ns += 23'000'000) {
      const __int128 seen_ns = firstSeen(clocks, put_ns);
      ASSERT_GE(seen_ns, 0) << clocks.what << ": put at " << static_cast<double>(put_ns) / 1e9 << " s, never seen";
      longest_ns = std::max(longest_ns, seen_ns - put_ns);
      if (seen_ns - put_ns > 10'000'000) ++late;
    }
    EXPECT_LE(longest_ns, kSecondNs) << clocks.what;
    EXPECT_GT(late, 0) << clocks.what << ": the stamps never hid a change, so this case shows nothing";
  }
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

// On disk: the folder's stamp put back where it was after a command file
// came, as a file system with coarse or lagging stamps leaves it. The scan
// right after answers from the stamp, and a whole listing within a second
// of scans sees the file.
TEST(WatcherScan, OnDiskACommandFileBehindAnUnmovedStampIsSeenWithinASecond) {
  const testing::ScratchFolder scratch("teskar-watch");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.path() + "/automation";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  touch(folder + "/snapshot.txt");
  setStampBack(folder, 5);
  ListingFileSystem fs(posixFileSystem());
  const Server server = serverOn(fs, folder);
  QuietInbox quiet;
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  ASSERT_TRUE(quiet.known);
  struct stat settled{};
  ASSERT_EQ(::stat(folder.c_str(), &settled), 0);

  touch(folder + "/command-1.txt");
  const timespec times[2] = {settled.st_atim, settled.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  EXPECT_FALSE(commandFileWaits(fs, server, quiet)) << "the stamp alone says nothing came";
  std::uint32_t scans = 1;
  do {
    ++scans;
  } while (!commandFileWaits(fs, server, quiet) && scans < 2 * kQuietScansPerListing);
  EXPECT_LE(scans, kQuietScansPerListing) << "scans of 5 ms until the file was seen";
}

}  // namespace
}  // namespace teskar
