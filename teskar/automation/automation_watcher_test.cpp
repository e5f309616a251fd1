#include "teskar/automation/automation_watcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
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
  // Its monotonic clock runs this far ahead of the one it forwards to, as
  // if that much time had passed.
  std::uint64_t monotonicClockNs() override { return ForwardingFileSystem::monotonicClockNs() + ahead_ns; }
  int listings = 0;
  bool failing = false;
  __int128 coarse_ns = 0;
  std::uint64_t ahead_ns = 0;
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
        case 5: {
          const std::uint64_t passed_ns = (random() % 3'000) * 1'000'000;
          now_ns += passed_ns;
          memory.setClock(now_ns);
          memory.advanceMonotonicClock(passed_ns);
          break;
        }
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

  // Changed just now: listed at every scan until its stamp has stayed the
  // same for the settling time on the monotonic clock.
  memory.setClock(kStartNs);
  memory.putFile(in("windows.txt"), "");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 3);
  memory.advanceMonotonicClock(2 * kSecondNs);
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 4) << "2 s exactly is not yet settled";
  memory.advanceMonotonicClock(kSecondNs);
  // Settled: listed whole once, then again each time a listing would
  // otherwise end later than a second after the start of the last one; the
  // scans come every 5 ms, as the thread's do.
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_EQ(fs.listings, 5);
  std::vector<std::uint64_t> gaps_ns;
  std::uint64_t last_ns = memory.monotonicClockNs();
  for (int scan = 0; scan < 600; ++scan) {
    memory.advanceMonotonicClock(kWatcherPollNs);
    const int before = fs.listings;
    EXPECT_FALSE(commandFileWaits(fs, server, quiet));
    if (fs.listings == before) continue;
    gaps_ns.push_back(memory.monotonicClockNs() - last_ns);
    last_ns = memory.monotonicClockNs();
  }
  EXPECT_EQ(fs.listings, 8) << "3 s of scans";
  for (const std::uint64_t gap_ns : gaps_ns) {
    EXPECT_LE(gap_ns + kWatcherPollNs, kQuietListingIntervalNs - kQuietListingSlackNs);
    EXPECT_GT(gap_ns, kQuietListingIntervalNs / 2);
  }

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
  memory.advanceMonotonicClock(3 * kSecondNs);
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
  std::uint64_t monotonicClockNs() override { return monotonic_ns; }
  __int128 wall_ns = 0;
  std::uint64_t monotonic_ns = 0;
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
    fs.monotonic_ns = static_cast<std::uint64_t>(kSecondNs + at_ns);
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
    // A stamp that stayed the same for the settling time moves with the
    // next change, however coarse or behind, unless its clock is set back.
    if (clocks.step_back_ns > 0) {
      EXPECT_GT(late, 0) << clocks.what << ": the stamps never hid a change, so this case shows nothing";
    } else {
      EXPECT_EQ(late, 0) << clocks.what;
    }
  }
}

// The wall clock, which here stamps the folder too, is set forward or back
// by 3 s or by an hour while the folder is quiet, between two publications
// into it: the folder is listed whole no more often than with no step.
TEST(WatcherScan, AQuietFolderIsListedNoMoreOftenWithTheWallClockStepped) {
  const auto listings = [](__int128 step_ns) {
    test::MemoryFileSystem memory;
    ClockedFolder fs(memory);
    memory.setClock(kStartNs);
    EXPECT_TRUE(memory.makePath(kFolder, kPrivateDirectoryMode));
    memory.putFile(in("snapshot.txt"), "frame");
    const Server server = serverOn(fs, kFolder);
    QuietInbox quiet;
    constexpr __int128 kStepAtNs = 7 * kSecondNs;
    for (int scan = 0; scan < 4'000; ++scan) {  // 20 s
      const __int128 at_ns = scan * static_cast<__int128>(kWatcherPollNs);
      fs.wall_ns = kStartNs + at_ns + (at_ns >= kStepAtNs ? step_ns : 0);
      fs.monotonic_ns = static_cast<std::uint64_t>(kSecondNs + at_ns);
      memory.setClock(fs.wall_ns);
      if (scan % 1'000 == 500) {  // a publication, before and after the step
        memory.putFile(in("snapshot.tmp"), "frame");
        EXPECT_TRUE(memory.rename(in("snapshot.tmp"), in("snapshot.txt")));
      }
      EXPECT_FALSE(commandFileWaits(fs, server, quiet));
    }
    return fs.listings;
  };
  const int plain = listings(0);
  // Listed at every scan only while a stamp settles (2 s after the start
  // and after each of the 4 publications), then once a second.
  EXPECT_LE(plain, 5 * 401 + 20);
  for (const __int128 step_ns : {3 * kSecondNs, -3 * kSecondNs, 3'600 * kSecondNs, -3'600 * kSecondNs}) {
    EXPECT_LE(listings(step_ns), plain) << "stepped " << static_cast<double>(step_ns) / 1e9 << " s";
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
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  memory.advanceMonotonicClock(5 * kSecondNs);
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  EXPECT_FALSE(quiet.known) << "a link's own stamp says nothing of the folder it leads to";
  ASSERT_TRUE(memory.remove(kFolder));

  ASSERT_TRUE(memory.makePath(kFolder, kPrivateDirectoryMode));
  EXPECT_FALSE(commandFileWaits(fs, server, quiet));
  memory.advanceMonotonicClock(5 * kSecondNs);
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

void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

// On disk, with the kernel's own stamps: a folder whose stamp has stayed the
// same for the settling time is taken as quiet, and a command file that
// comes right after, put or renamed in, is seen at the next scan.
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
    fs.ahead_ns += 3 * kSecondNs;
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

// The disk under the watcher, with the automation folder's stamp kept where
// it was 5 s before the watcher first looked, whatever comes (as stamps
// kept to 1 or 2 s, or from a clock behind, leave it), and the watcher's
// time on a clock of the test's own: a sleep moves it on by the duration
// asked (and sleeps no more), a listing by 1 µs an entry, as the disk
// would take. Whatever the machine's speed or load, the thread sees the
// same times. After each sleep, `between` runs (the files put then).
class UnmovedStamp final : public testing::ForwardingFileSystem {
 public:
  UnmovedStamp(std::string folder) : ForwardingFileSystem(posixFileSystem()), folder_(std::move(folder)) {}

  Result<FileStat> stat(std::string_view path) override {
    FileStat stat = TRY(ForwardingFileSystem::stat(path));
    if (path == folder_) stat.modified_ns = pinned_ns_;
    return stat;
  }
  Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) override {
    Noting noting{this, context, visit};
    listing_.clear();
    const Status listed = ForwardingFileSystem::listDirectory(path, &noting, &Noting::note);
    seen_ = listing_;
    return listed;
  }
  std::uint64_t monotonicClockNs() override { return now_ns_; }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) override {
    now_ns_ += duration_ns;
    return between(now_ns_) && cancel->load(std::memory_order_acquire) == 0;
  }
  // The command files the last listing saw.
  const std::vector<std::string>& seen() const { return seen_; }
  std::uint64_t now() const { return now_ns_; }

  // Answers whether the watcher goes on.
  std::function<bool(std::uint64_t now_ns)> between;

 private:
  struct Noting {
    UnmovedStamp* self;
    void* context;
    DirectoryVisitor visit;
    static bool note(void* noting, std::string_view name, FileKind kind) {
      auto& n = *static_cast<Noting*>(noting);
      n.self->now_ns_ += 1'000;
      if (kind == FileKind::file && commandFileNumber(name)) n.self->listing_.emplace_back(name);
      return n.visit(n.context, name, kind);
    }
  };

  std::string folder_;
  __int128 pinned_ns_ = posixFileSystem().wallClockNs() - 5 * kSecondNs;
  std::uint64_t now_ns_ = kSecondNs;
  std::vector<std::string> listing_;
  std::vector<std::string> seen_;
};

// Takes, on each frame the watcher asks for, the command files the listing
// before saw, as the command step would take them one frame after the
// other, and notes when each was taken (the watcher's clock).
struct Taker {
  UnmovedStamp* fs = nullptr;
  std::string folder;
  std::map<std::string, std::uint64_t> taken;

  static Status take(void* context) {
    auto& taker = *static_cast<Taker*>(context);
    for (const std::string& name : taker.fs->seen()) {
      if (::unlink((taker.folder + "/" + name).c_str()) != 0) continue;
      taker.taken.emplace(name, taker.fs->now());
    }
    return {};
  }
};

// A folder on the disk (not in memory) for the test, removed after it; ""
// when none could be made.
std::string diskFolder(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// The watcher thread on a real file system, the folder's stamp never
// moving: 100 command files put at random moments over 8 s (renamed in,
// as a driver puts them) are each taken within a second of being put, on
// the disk, on a file system in memory and beside 50,000 other files. The
// seconds are the watcher's monotonic clock, which here only its sleeps
// and its listings move.
TEST(WatcherScan, CommandFilesBehindAnUnmovedStampAreTakenWithinASecond) {
  struct Case {
    const char* what;
    bool in_memory;
    int other_files;
  };
  const Case cases[] = {{"on disk", false, 0}, {"on a tmpfs", true, 0}, {"beside 50,000 files", false, 50'000}};
  constexpr int kFiles = 100;
  constexpr std::uint64_t kPuttingNs = 8 * kSecondNs;
  std::uint32_t seed = 106;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string root;
    if (c.in_memory) {
      std::string pattern = "/dev/shm/teskar-watch-XXXXXX";
      if (::access("/dev/shm", W_OK) != 0 || ::mkdtemp(pattern.data()) == nullptr) {
        std::printf("(%s: no file system in memory here, skipped)\n", c.what);
        continue;
      }
      root = pattern;
    } else {
      root = diskFolder("teskar-watch-disk");
    }
    ASSERT_FALSE(root.empty());
    const std::string folder = root + "/automation";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (int i = 0; i < c.other_files; ++i) touch(folder + "/other-" + std::to_string(i) + ".dat");
    touch(folder + "/snapshot.txt");

    UnmovedStamp fs(folder);
    Taker taker{&fs, folder, {}};
    std::mt19937 random(seed++);
    std::vector<std::uint64_t> at;
    for (int i = 0; i < kFiles; ++i) at.push_back(fs.now() + kPuttingNs * (random() % 10'000) / 10'000);
    std::sort(at.begin(), at.end());
    std::map<std::string, std::uint64_t> put;
    fs.between = [&](std::uint64_t now_ns) {
      while (put.size() < kFiles && at[put.size()] <= now_ns) {
        const std::string name = "command-" + std::to_string(put.size() + 1) + ".txt";
        const std::string next = folder + "/next.tmp";
        touch(next);
        if (std::rename(next.c_str(), (folder + "/" + name).c_str()) != 0) return false;
        put.emplace(name, now_ns);
      }
      // Until all are taken, or 5 s after the last was put.
      return taker.taken.size() < kFiles && now_ns < at.back() + 5 * kSecondNs;
    };
    Watcher watcher;
    watcher.server = serverOn(fs, folder);
    watcher.frame_context = &taker;
    watcher.request_frame = &Taker::take;
    std::thread thread([&] { runWatcher(watcher); });
    thread.join();

    ASSERT_EQ(put.size(), static_cast<std::size_t>(kFiles));
    std::uint64_t worst_ns = 0;
    for (const auto& [name, when_ns] : put) {
      const auto found = taker.taken.find(name);
      ASSERT_NE(found, taker.taken.end()) << name << " was never taken";
      worst_ns = std::max(worst_ns, found->second - when_ns);
    }
    std::printf("(%s: the longest a command file waited was %.3f s)\n", c.what, static_cast<double>(worst_ns) / 1e9);
    EXPECT_LT(worst_ns, kSecondNs);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
}


// Run by WallClockJumps (automation_inbox_test.cpp) with the wall clock
// jumping at every reading: a quiet folder on disk is listed exactly as
// often as one in memory, whose clocks are the test's own. The watcher's
// time is virtual in both: one scan each 5 ms, for 3 s.
TEST(SteppedWallClock, AQuietFolderIsListedAsOftenAsWithoutTheJumps) {
  if (std::getenv("TESKAR_WALL_CLOCK_JUMPING") == nullptr) GTEST_SKIP() << "run by WallClockJumps";
  const testing::ScratchFolder scratch("teskar-jumping-watch");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.path() + "/automation";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  touch(folder + "/snapshot.txt");
  test::MemoryFileSystem memory;
  ASSERT_TRUE(memory.makePath(kFolder, kPrivateDirectoryMode));
  memory.putFile(in("snapshot.txt"), "frame");
  const auto listings = [](FileSystem& under, std::string_view path) {
    ClockedFolder fs(under);
    const Server server = serverOn(fs, path);
    QuietInbox quiet;
    for (int scan = 0; scan < 600; ++scan) {
      fs.monotonic_ns = static_cast<std::uint64_t>(kSecondNs) + static_cast<std::uint64_t>(scan) * kWatcherPollNs;
      EXPECT_FALSE(commandFileWaits(fs, server, quiet));
    }
    return fs.listings;
  };
  const int on_disk = listings(posixFileSystem(), folder);
  EXPECT_EQ(on_disk, listings(memory, kFolder));
  EXPECT_LT(on_disk, 600 * 3 / 4) << "settled after 2 s";
}

}  // namespace
}  // namespace teskar
