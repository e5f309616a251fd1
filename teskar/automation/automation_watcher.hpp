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

// The automation folder named by its path.
EntryAt inboxAtPath(const Server& server);

// Lists the automation folder `inbox` (by its path, or as the entry "." of
// a descriptor kept open for it, with its path) and hands `visit` each
// entry with a command file's name that is a regular file when looked at
// (without following a link), looked at in the same way; anything else is
// left out. A listing that breaks off answers its
// error, having handed over what it found so far. With `print`, every entry
// with a command file's name that the listing gives as a regular file is
// taken into it, before it is looked at. Allocates nothing.
Status listCommandFiles(FileSystem& fs, const EntryAt& inbox, void* context, CommandFileVisitor visit,
                        ListingPrint* print = nullptr);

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

// A quiet folder's whole listing looks at its files (for one of the user's
// own that was passed over and written to since) once in this many; the
// others list the names alone.
inline constexpr std::uint32_t kQuietLooksEvery = 10;

// What a scan saw of the folder before it listed it.
struct InboxLook {
  FileStat folder{};
  bool folder_seen = false;
  bool settled = false;
  std::uint64_t started_ns = 0;
};

// Before a scan of the watcher or of the command step: whether it has
// nothing to do without a listing that looks at files. True while `quiet`
// holds the folder with the stamp it shows, and either the next whole
// listing is not due (kQuietListingIntervalNs) or it is, and the names
// alone show the command files the folder was found quiet with (but once
// in kQuietLooksEvery). Else the scan lists the folder, looking at each
// file, and tells noteInboxScanned what it found.
bool quietInboxHolds(FileSystem& fs, const EntryAt& inbox, QuietInbox& quiet, InboxLook& look);
// After such a scan: a whole listing (`listed`) that found nothing to do
// (`idle`) in a folder whose stamp has settled leaves it quiet, with the
// listing's print.
void noteInboxScanned(FileSystem& fs, QuietInbox& quiet, const InboxLook& look, bool idle, bool listed,
                      const ListingPrint& print);

// One scan of the watcher: whether one of the user's own command files
// waits, other than those the command step passed over as they are
// (`passed`, when given); another user's files never ask for a frame. Lists
// the folder unless quietInboxHolds says it has nothing to do, then updates
// `quiet`; its answer is the one a listing gives whenever the folder's stamp
// moves with its changes, and otherwise by a listing that ends within a
// second of the start of the last one.
bool commandFileWaits(FileSystem& fs, const Server& server, QuietInbox& quiet,
                      const WatcherShare::Copy* passed = nullptr);

// One poll of the watcher thread: its copy of the files the command step
// passed over brought up to date from `share` (when given), a scan, and,
// when a file waits, the frame it asks for noted in `share`. Answers
// whether to ask for a frame.
bool watcherPoll(FileSystem& fs, const Server& server, QuietInbox& quiet, WatcherShare* share,
                 WatcherShare::Copy& passed);

// The watcher thread, one per process, owned by the entry point: while one
// of the user's own command files waits it asks the platform for a frame
// every 5 ms from its own thread. It never reads or deletes command files;
// it shares with the main thread the stop flag and the files the command
// step passed over.
struct Watcher {
  Server server;
  void* frame_context = nullptr;
  Status (*request_frame)(void* context) = nullptr;
  // What it shares with the command step (the runtime's, which outlives
  // the thread).
  WatcherShare* share = nullptr;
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
