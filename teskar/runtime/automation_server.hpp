#pragma once

// The automation directory's settings, the paths of the files in it and the
// one writer through which every output file there is written.
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "teskar/base/error.hpp"
#include "teskar/base/failure_run.hpp"
#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/file_system_folders.hpp"

namespace teskar {

class FileSystem;

inline constexpr std::size_t kAutomationPathBytes = 256;
inline constexpr std::size_t kAutomationFileNameBytes = 64;
// The longest name joined to the directory: "screenshot-", a 128-byte view
// label and ".png.tmp".
inline constexpr std::size_t kAutomationLongestNameBytes = 11 + 128 + 8;
// The directory, "/", the longest name and a terminating 0 fit in a path
// buffer, so joining a path never truncates.
inline constexpr std::size_t kAutomationDirectoryBytes = kAutomationPathBytes - 1 - kAutomationLongestNameBytes - 1;
static_assert(kAutomationDirectoryBytes == 107);
inline constexpr std::size_t kAutomationTitleBytes = 256;

using AutomationPath = FixedString<kAutomationPathBytes>;
using AutomationFileName = FixedString<kAutomationFileNameBytes>;

// Automation settings, filled before the run loop starts and not changed
// afterwards: read by the command step and copied by the watcher thread.
struct Server {
  // Age at which an incomplete command file is deleted.
  __int128 stale_after_ns = 0;
  // Must be usable from the watcher thread and the main thread at once.
  FileSystem* file_system = nullptr;
  // Relative paths resolve against the process's working directory.
  FixedString<kAutomationDirectoryBytes> directory;
  // Given to windows without a title in the snapshots.
  FixedString<kAutomationTitleBytes> fallback_title;
};

static_assert(std::is_trivially_copyable_v<Server>);

// The queue head last found unfinished, as it was when the command step
// first saw it so (same file, size and stamp): its age counts from then, on
// the monotonic clock, whatever the wall clock or the file's stamp say.
struct UnfinishedCommandFile {
  AutomationFileName name;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size_bytes = 0;
  __int128 modified_ns = 0;
  std::uint64_t seen_since_ns = 0;
  bool known = false;
};

// A command file the command step knows by what it is (device and inode),
// not by its name: another user's file put at a name where one of these
// stood is passed over as well, the user's own file put there is taken.
struct KnownCommandFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The user's own file is known with its stamp too: written since it was
  // passed over, it is tried again.
  __int128 modified_ns = 0;
  // The failure said of it (AccessDenied for another user's).
  Error error = Error::AccessDenied;
  bool own = false;
  // Left out of the queue: another user's file, or the user's own that the
  // program may not open, read or remove. Otherwise the user's own file
  // whose taking failed another way: it stays first in the queue.
  bool passed_over = false;
  // Whether the listing under way showed it.
  bool listed = false;
};

static_assert(std::is_trivially_copyable_v<KnownCommandFile>);

// How many such files are known at once.
inline constexpr std::size_t kKnownCommandFiles = 1024;

// The command files the command step could not take, each said once while
// its failure lasts (again with another failure) and forgotten once a whole
// listing no longer shows it, in the order of their device and inode:
// - another user's files (or anything else that is not the user's own
//   regular file), never opened for reading, read or removed and never in
//   the queue, whatever their number; while more than the table holds are
//   met, those past it are said in one record, once, and those that take a
//   place it gives up meanwhile are not said again;
// - the user's own files the program may not open, read or remove (a
//   folder others own, the file's mode): left out of the queue;
// - the user's own files whose taking failed another way, first in the
//   queue until taken.
// When the table is full, the user's own file that cannot be taken stays
// first in the queue, its refusals in a row said once (TakeFailureRun),
// and is not said again when it takes a place later.
struct KnownCommandFiles {
  KnownCommandFile files[kKnownCommandFiles];
  std::uint32_t count = 0;
  // The record for the others' files the table could not hold was made,
  // and no whole listing has found a place for all of them since.
  bool overflow_said = false;
  // The user's own files passed over changed since they were last
  // published to the watcher.
  bool own_changed = false;
};

static_assert(std::is_trivially_copyable_v<KnownCommandFiles>);

// What the command step and the watcher thread share besides the stop
// flag, lock-free: the user's own command files the step passes over,
// published by the main thread whenever they change and copied by the
// watcher when it lists the folder, so that a file passed over asks for no
// frame (a sequence count around words that are each atomic); and how many
// frames the watcher asked for, so that the step lists the folder, quiet or
// not, at a frame the watcher asked for.
class WatcherShare {
 public:
  struct Key {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    __int128 modified_ns = 0;
  };
  // The watcher's copy.
  struct Copy {
    std::uint64_t sequence = 0;
    std::uint32_t count = 0;
    Key keys[kKnownCommandFiles];

    // Whether the user's own file `stat` is passed over as it is (the same
    // file and stamp).
    bool holds(std::uint64_t device, std::uint64_t inode, __int128 modified_ns) const;
  };

  // Main thread only: the user's own files passed over among `files`, in
  // the order of device and inode.
  void publish(std::span<const KnownCommandFile> files);
  // Brings the copy up to date (it stays as it is while a publication is
  // under way).
  void copyInto(Copy& copy) const;

  // The watcher asks for a frame: one of the user's files waits.
  void noteFrameAsked() { asked_.fetch_add(1, std::memory_order_release); }
  // How many it asked for so far.
  std::uint64_t framesAsked() const { return asked_.load(std::memory_order_acquire); }

 private:
  static constexpr std::size_t kWords = 4;
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<std::uint32_t> count_{0};
  std::atomic<std::uint64_t> words_[kKnownCommandFiles * kWords] = {};
  std::atomic<std::uint64_t> asked_{0};
};

// A failure to take the queue's head that the known files had no place
// for, said once per run of the same failure of the same file (device,
// inode and stamp): again after its success, or when another such file
// fails.
struct TakeFailureRun {
  FailureRun run;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  __int128 modified_ns = 0;

  bool starts(Error failed, std::uint64_t file_device, std::uint64_t file_inode, __int128 file_modified_ns) {
    if (device != file_device || inode != file_inode || modified_ns != file_modified_ns) run.ends();
    device = file_device;
    inode = file_inode;
    modified_ns = file_modified_ns;
    return run.starts(failed);
  }
  void ends() { run.ends(); }
  // The file was taken: its run ends.
  void endsFor(std::uint64_t file_device, std::uint64_t file_inode) {
    if (device == file_device && inode == file_inode) run.ends();
  }
  // Whether the run under way said this failure of this file.
  bool said(Error failed, std::uint64_t file_device, std::uint64_t file_inode) const {
    return run.failing && run.error == failed && device == file_device && inode == file_inode;
  }
};

inline constexpr std::size_t kAutomationTextFiles = 3;

// A listing's command files (regular files by their names) in a few words,
// whatever their order: their names, the inodes the listing gives and how
// many. Known only when the listing gave every inode.
struct ListingPrint {
  std::uint64_t count = 0;
  std::uint64_t sum = 0;
  std::uint64_t mix = 0;
  bool known = true;

  void add(std::string_view name, std::uint64_t inode);
  friend bool operator==(const ListingPrint&, const ListingPrint&) = default;
};

// What a scan knows of a folder in which a whole listing found nothing to
// do: its stamp then, the stamp having settled (kSettledFolderNs). Until the
// folder's stamp moves, a scan needs no listing, but for the whole listing
// each kQuietListingIntervalNs asks; that one looks at no file when the
// folder lists the same command files as when it was found quiet, but
// every kQuietLooksEvery such listings.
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
  // The command files the listing that found the folder quiet showed, and
  // the whole listings since that looked at none.
  ListingPrint print{};
  std::uint32_t unlooked = 0;
};

static_assert(std::is_trivially_copyable_v<QuietInbox>);

// What the automation step keeps from one frame to the next (main thread
// only); all clear at start.
struct AutomationIntake {
  UnfinishedCommandFile unfinished;
  KnownCommandFiles known_files;
  // The folder found with nothing to do, as the watcher keeps it, and the
  // watcher's frames asked for when the step last listed it.
  QuietInbox quiet;
  std::uint64_t frames_asked = 0;
  // The queue head that could not be taken while the known files had no
  // place for it.
  TakeFailureRun take;
  // Each output text file (snapshot, accessibility, windows).
  FailureRun publish[kAutomationTextFiles];
  // The automation directory refused (a link where others can write,
  // another user's folder).
  FailureRun folder;
};

static_assert(std::is_trivially_copyable_v<AutomationIntake>);

// Fills the settings. Refuses a stale age that is not positive
// (InvalidDimension), an empty directory or one holding a 0 byte
// (InvalidPath), a directory longer than 107 bytes (NameTooLong) and a title
// longer than 256 bytes (StringTooLong); the settings are untouched then.
Status setAutomationServer(Server& server, __int128 stale_after_ns, FileSystem& file_system,
                           std::string_view directory, std::string_view fallback_title);

// directory + "/" + file name; NoSpaceLeft when it does not fit 256 bytes.
Result<std::string_view> automationPath(std::string_view directory, std::string_view file_name,
                                        AutomationPath& path);

// Opens the automation directory as the user's own (openUsersFolder, with
// missing folders made 0700 when `making` says so): a link another user put
// at its path, or at a folder above it in a folder others may write, is not
// followed, and another user's folder is not used (`refusal` says why).
// UnsupportedService without a file system.
Result<UsersFolder> openAutomationFolder(const Server& server, FolderMaking making,
                                         FolderRefusal* refusal = nullptr);

// The automation directory as openAutomationFolder (nothing made), kept in
// `kept` from one call to the next for as long as its path still leads to
// it (keepUsersFolder): a folder put in its place, a link included, is
// walked to by the same rule, and one that is refused is not used.
Status keepAutomationFolder(const Server& server, KeptFolder& kept, FolderRefusal* refusal = nullptr);

// Replaces the whole file `name` in the automation directory in one step
// (writeWholeFile), so that a reader sees the old or the new bytes and never
// a mix: they go to a new file `name` + ".tmp" that is renamed over `name`.
// Neither name is ever opened through a link. On any failure `name` stays as
// it was and no temporary file is left. The directory is opened as the
// user's own (openAutomationFolder; a refused one fails, nothing written
// anywhere), and every folder created on its path gets mode 0700, the file
// mode 0600. NoSpaceLeft when the
// temporary path does not fit 256 bytes; UnsupportedService without a file
// system.
Status replaceAutomationFile(const Server& server, std::string_view name, std::string_view bytes);

// Removes the file `name` of the automation directory (opened as the
// user's own, nothing made), so that an earlier answer of a command cannot
// pass for the one that failed; a file already gone (or no directory) is
// success. UnsupportedService without a file system.
Status removeAutomationFile(const Server& server, std::string_view name);

}  // namespace teskar
