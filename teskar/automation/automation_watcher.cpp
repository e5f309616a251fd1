#include "teskar/automation/automation_watcher.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "teskar/base/clock.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"

namespace teskar {

namespace {

constexpr std::string_view kCommandPrefix = "command-";
constexpr std::string_view kCommandSuffix = ".txt";
constexpr std::size_t kShortestCommandName = 13;

struct CommandListing {
  FileSystem* fs = nullptr;
  const EntryAt* inbox = nullptr;
  void* context = nullptr;
  CommandFileVisitor visit = nullptr;
  ListingPrint* print = nullptr;
};

// Looks at an entry named as a command file; one gone meanwhile, or no
// longer a regular file, is left out.
bool lookAtListedEntry(void* context, const ListedEntry& entry) {
  const auto& listing = *static_cast<const CommandListing*>(context);
  if (entry.kind != FileKind::file) return true;
  const auto number = commandFileNumber(entry.name);
  if (!number) return true;
  if (listing.print != nullptr) listing.print->add(entry.name, entry.inode);
  if (listing.visit == nullptr) return true;
  AutomationPath buffer;
  const auto path = automationPath(listing.inbox->path, entry.name, buffer);
  if (!path) return true;
  const Result<FileStat> looked = listing.fs->statAt(EntryAt{listing.inbox->folder, entry.name, *path});
  if (!looked || looked->kind != FileKind::file) return true;
  return listing.visit(listing.context, ListedCommandFile{entry.name, *number, *looked});
}

bool visitQueueEntry(void* context, const ListedCommandFile& file) {
  if (isUsersLoneFile(file.stat)) static_cast<CommandQueueHead*>(context)->offer(file);
  return true;
}

// What the watcher's listing looks for: one of the user's own command
// files that the command step did not pass over as it is.
struct WaitingFile {
  const WatcherShare::Copy* passed = nullptr;
  bool found = false;
};

bool visitUsersFile(void* context, const ListedCommandFile& file) {
  auto& waiting = *static_cast<WaitingFile*>(context);
  if (!isUsersLoneFile(file.stat)) return true;
  const FileStat& stat = file.stat;
  if (waiting.passed != nullptr && waiting.passed->holds(stat.device, stat.inode, stat.modified_ns)) return true;
  waiting.found = true;
  return true;
}

void* watcherThread(void* watcher) {
  runWatcher(*static_cast<Watcher*>(watcher));
  return nullptr;
}

bool spawnWatcherThread(Watcher& watcher) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attributes, kWatcherStackBytes) == 0 &&
            pthread_attr_setguardsize(&attributes, kWatcherGuardBytes) == 0;
  if (ok) ok = pthread_create(&watcher.thread, &attributes, &watcherThread, &watcher) == 0;
  pthread_attr_destroy(&attributes);
  return ok;
}

}  // namespace

std::optional<std::uint64_t> commandFileNumber(std::string_view name) {
  if (name.size() < kShortestCommandName || name.size() > kAutomationFileNameBytes) return std::nullopt;
  if (!name.starts_with(kCommandPrefix) || !name.ends_with(kCommandSuffix)) return std::nullopt;
  const std::string_view digits =
      name.substr(kCommandPrefix.size(), name.size() - kCommandPrefix.size() - kCommandSuffix.size());
  if (digits.front() == '_' || digits.back() == '_') return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

EntryAt inboxAtPath(const Server& server) {
  return EntryAt{FileHandle{}, server.directory.view(), server.directory.view()};
}

Status listCommandFiles(FileSystem& fs, const EntryAt& inbox, void* context, CommandFileVisitor visit,
                        ListingPrint* print) {
  CommandListing listing{&fs, &inbox, context, visit, print};
  return fs.listEntriesAt(inbox, &listing, &lookAtListedEntry);
}

std::optional<std::string_view> queueHeadName(const Server& server, AutomationFileName& name) {
  if (server.file_system == nullptr) return std::nullopt;
  CommandQueueHead head{.name = &name};
  // A listing that breaks off keeps what it found so far.
  (void)listCommandFiles(*server.file_system, inboxAtPath(server), &head, &visitQueueEntry);
  if (!head.found) return std::nullopt;
  return name.view();
}

namespace {

// Whether the next whole listing of a quiet folder is due at `now_ns` (on
// the monotonic clock; 0 when it cannot be read): one poll later it could
// end past the interval.
bool quietListingDue(const QuietInbox& quiet, std::uint64_t now_ns) {
  if (now_ns == 0) return true;
  const std::uint64_t planned_ns = kQuietListingIntervalNs - kQuietListingSlackNs - kWatcherPollNs;
  return elapsedNs(quiet.listed_ns, now_ns) >= planned_ns - std::min(quiet.listing_ns, planned_ns);
}

bool sameStamp(const FileStat& a, const FileStat& b) { return isSameFile(a, b) && a.modified_ns == b.modified_ns; }

// Whether the folder has kept the stamp it shows now for the settling time
// (the monotonic clock at `now_ns`, 0 when it cannot be read); notes when a
// new stamp was first seen.
bool stampSettled(QuietInbox& quiet, const FileStat& folder, std::uint64_t now_ns) {
  if (now_ns == 0) {
    quiet.stamp_known = false;
    return false;
  }
  if (!quiet.stamp_known || !sameStamp(folder, quiet.stamped)) {
    quiet.stamped = folder;
    quiet.stamped_since_ns = now_ns;
    quiet.stamp_known = true;
    return false;
  }
  return elapsedNs(quiet.stamped_since_ns, now_ns) >= kSettledFolderNs;
}

// The whole listing of a quiet folder that lists the names alone: whether
// they are those the folder was found quiet with.
bool namesUnchanged(FileSystem& fs, const EntryAt& inbox, QuietInbox& quiet, std::uint64_t started_ns) {
  if (!quiet.print.known || quiet.unlooked + 1 >= kQuietLooksEvery) return false;
  ListingPrint print;
  if (!listCommandFiles(fs, inbox, nullptr, nullptr, &print) || !(print == quiet.print)) return false;
  quiet.listed_ns = started_ns;
  quiet.listing_ns = elapsedNs(started_ns, fs.monotonicClockNs());
  ++quiet.unlooked;
  return true;
}

// quietInboxHolds, inlined in the watcher's scan, which runs every poll.
[[gnu::always_inline]] inline bool inboxQuiet(FileSystem& fs, const EntryAt& inbox, QuietInbox& quiet,
                                              InboxLook& look) {
  // The look is made before the clock is read, the clock before the
  // listing: a change after the listing started comes a settling time or
  // more after the change that gave the folder the stamp it has kept, so it
  // gets another stamp.
  const Result<FileStat> folder = fs.statAt(inbox);
  look.started_ns = fs.monotonicClockNs();
  look.folder_seen = folder.has_value();
  if (folder) look.folder = *folder;
  look.settled = folder && stampSettled(quiet, *folder, look.started_ns);
  if (quiet.known && folder && sameStamp(*folder, quiet.folder) &&
      (!quietListingDue(quiet, look.started_ns) || namesUnchanged(fs, inbox, quiet, look.started_ns))) {
    return true;
  }
  quiet.known = false;
  return false;
}

}  // namespace

bool quietInboxHolds(FileSystem& fs, const EntryAt& inbox, QuietInbox& quiet, InboxLook& look) {
  return inboxQuiet(fs, inbox, quiet, look);
}

void noteInboxScanned(FileSystem& fs, QuietInbox& quiet, const InboxLook& look, bool idle, bool listed,
                      const ListingPrint& print) {
  if (!idle || !look.settled || !listed || !look.folder_seen || look.folder.kind != FileKind::directory) return;
  quiet.folder = look.folder;
  quiet.known = true;
  quiet.listed_ns = look.started_ns;
  quiet.listing_ns = elapsedNs(look.started_ns, fs.monotonicClockNs());
  quiet.print = print;
  quiet.unlooked = 0;
}

bool commandFileWaits(FileSystem& fs, const Server& server, QuietInbox& quiet, const WatcherShare::Copy* passed) {
  const EntryAt inbox = inboxAtPath(server);
  InboxLook look;
  if (inboxQuiet(fs, inbox, quiet, look)) return false;
  WaitingFile waiting{passed};
  ListingPrint print;
  const Status listed = listCommandFiles(fs, inbox, &waiting, &visitUsersFile, &print);
  if (waiting.found) return true;
  noteInboxScanned(fs, quiet, look, true, listed.has_value(), print);
  return false;
}

bool watcherPoll(FileSystem& fs, const Server& server, QuietInbox& quiet, WatcherShare* share,
                 WatcherShare::Copy& passed) {
  if (share != nullptr) share->copyInto(passed);
  if (!commandFileWaits(fs, server, quiet, share != nullptr ? &passed : nullptr)) return false;
  if (share != nullptr) share->noteFrameAsked();
  return true;
}

void startWatcher(Watcher& watcher, Runtime& runtime) {
  if (!runtime.automation_enabled) return;
  const PlatformServices& services = runtime.platform.services;
  if (services.requestFrame == nullptr) {
    logAt(runtime, TraceLevel::info, "automation.watcher_unsupported",
          "platform has no cross-thread frame request; automation commands drain on the next unrelated frame");
    return;
  }
  if (runtime.automation.file_system == nullptr) {
    logAt(runtime, TraceLevel::info, "automation.watcher_unsupported",
          "automation has no file system; the inbox cannot be watched and command files are not taken");
    return;
  }
  watcher.server = runtime.automation;
  watcher.frame_context = services.context;
  watcher.request_frame = services.requestFrame;
  watcher.share = &runtime.automation_watcher_share;
  watcher.stop.store(0, std::memory_order_release);
  if (!spawnWatcherThread(watcher)) {
    logAt(runtime, TraceLevel::info, "automation.watcher_failed",
          "automation command watcher thread did not start; commands drain on the next unrelated frame");
    return;
  }
  watcher.started = 1;
}

void stopWatcher(Watcher& watcher) {
  if (watcher.started == 0) return;
  watcher.stop.store(1, std::memory_order_release);
  // A thread started and not yet joined can always be joined.
  if (pthread_join(watcher.thread, nullptr) != 0) std::abort();
  watcher.thread = pthread_t{};
  watcher.started = 0;
}

void runWatcher(Watcher& watcher) {
  FileSystem& fs = *watcher.server.file_system;
  QuietInbox quiet;
  // On the thread's own stack (kWatcherStackBytes).
  WatcherShare::Copy passed;
  while (watcher.stop.load(std::memory_order_acquire) == 0) {
    if (watcherPoll(fs, watcher.server, quiet, watcher.share, passed)) {
      (void)watcher.request_frame(watcher.frame_context);
    }
    if (!fs.sleepFor(kWatcherPollNs, &watcher.stop)) return;
  }
}

}  // namespace teskar
