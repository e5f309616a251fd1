#pragma once

// The automation inbox scan (command file names, the queue head) and the
// watcher thread that asks for frames while one of the user's own command
// files waits.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/file_system.hpp"

namespace teskar {

struct Runtime;

// The number of a command file's name: "command-", digits and '_' (neither
// first nor last), ".txt", 13 to 64 bytes, the digits read with every '_'
// skipped; none for any other name or a number beyond 64 bits.
std::optional<std::uint64_t> commandFileNumber(std::string_view name);

// A command file as a listing showed it, and as it was when looked at
// right after (never through a link): a regular file.
struct ListedCommandFile {
  std::string_view name;
  std::uint64_t number = 0;
  FileStat stat;
};

// The lowest-numbered of the command files offered, its name copied into
// `name` (among equal numbers the one offered first), with its stat.
struct CommandQueueHead {
  AutomationFileName* name = nullptr;
  FileStat stat{};
  std::uint64_t number = 0;
  bool found = false;

  void offer(const ListedCommandFile& file) {
    if (found && file.number >= number) return;
    if (!name->assign(file.name, Error::NameTooLong)) return;
    stat = file.stat;
    number = file.number;
    found = true;
  }
};

// Called for each command file of a listing; returning false ends it.
using CommandFileVisitor = bool (*)(void* context, const ListedCommandFile& file);

// Lists the automation folder and hands `visit` each entry with a command
// file's name that is a regular file when looked at (without following a
// link); anything else is left out. A listing that breaks off answers its
// error, having handed over what it found so far. Allocates nothing.
Status listCommandFiles(FileSystem& fs, const Server& server, void* context, CommandFileVisitor visit);

// The lowest-numbered of the user's own command files now in the directory
// (isUsersLoneFile: a file another user owns, others may write or that has
// another name never runs), copied into `name` (among equal numbers the one
// listed first); none when the directory cannot be listed or holds none.
// Allocates nothing.
std::optional<std::string_view> queueHeadName(const Server& server, AutomationFileName& name);

inline constexpr std::uint64_t kWatcherPollNs = 5'000'000;
// How long the folder's stamp must have stayed the same, on the monotonic
// clock, for a scan's "no command file" to hold until the stamp moves again:
// longer than the coarsest stamp a file system gives a change (2 s), so that
// a change after the scan can never carry the stamp the scan saw. Counted
// from when the watcher first saw the stamp, it does not depend on the wall
// clock or on the clock that stamped the folder.
inline constexpr std::uint64_t kSettledFolderNs = 2'000'000'000 + 1;
// A quiet folder is still listed whole: stamps from another clock, or a
// clock set back, can leave the folder's stamp where it was across a
// change. Timed on the monotonic clock from the start of one whole listing,
// so that the listing's own time counts: the next one starts early enough
// to end within the interval (less the slack) of the start of the last,
// taking as long as the last took. The slack covers the thread's sleep
// running late and the way from the frame request to the command's taking.
inline constexpr std::uint64_t kQuietListingIntervalNs = 1'000'000'000;
inline constexpr std::uint64_t kQuietListingSlackNs = 100'000'000;
inline constexpr std::size_t kWatcherStackBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kWatcherGuardBytes = 16 * 1024;

// What the watcher knows of a folder that held no command file: its stamp
// when a whole listing found none, the stamp having settled
// (kSettledFolderNs). Until the folder's stamp moves, a scan needs no
// listing, but for the whole listing each kQuietListingIntervalNs asks.
struct QuietInbox {
  FileStat folder{};
  bool known = false;
  // The folder as last looked at, and since when (the monotonic clock) it
  // has shown that stamp.
  FileStat stamped{};
  std::uint64_t stamped_since_ns = 0;
  bool stamp_known = false;
  // When the last whole listing started (the monotonic clock) and how long
  // it took.
  std::uint64_t listed_ns = 0;
  std::uint64_t listing_ns = 0;
};

// One scan of the watcher: whether one of the user's own command files
// waits (another user's files never ask for a frame). Lists the folder
// unless `quiet` shows it unchanged since a listing that found none and that
// listing is recent enough (kQuietListingIntervalNs), then updates `quiet`;
// its answer is the one a listing gives whenever the folder's stamp moves
// with its changes, and otherwise by a listing that ends within a second of
// the start of the last one.
bool commandFileWaits(FileSystem& fs, const Server& server, QuietInbox& quiet);

// The watcher thread, one per process, owned by the entry point: while one
// of the user's own command files waits it asks the platform for a frame
// every 5 ms from its own thread. It never reads or deletes command files and shares only the
// stop flag with the main thread.
struct Watcher {
  Server server;
  void* frame_context = nullptr;
  Status (*request_frame)(void* context) = nullptr;
  pthread_t thread{};
  std::uint8_t started = 0;
  std::atomic<std::uint8_t> stop{0};
};

// Called once before the run loop. Starts no thread while automation is off;
// without the platform's requestFrame, or when the thread cannot start, logs
// why and starts none. Start-up goes on in every case.
void startWatcher(Watcher& watcher, Runtime& runtime);
// Called after the run loop: stops and joins a started thread.
void stopWatcher(Watcher& watcher);
// The thread's body: scan, ask for a frame when a file waits, sleep 5 ms;
// ends once stop is set or a sleep is cut short.
void runWatcher(Watcher& watcher);

}  // namespace teskar
