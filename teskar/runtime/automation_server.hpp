#pragma once

// The automation directory's settings, the paths of the files in it and the
// one writer through which every output file there is written.
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "teskar/base/error.hpp"
#include "teskar/base/failure_run.hpp"
#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"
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

// A command file passed over, known by what it is (device and inode), not
// by its name: another user's file put at a name where one of these stood
// is passed over as well, the user's own file put there is taken.
struct PassedOverCommandFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The user's own file is known with its stamp too: written since, it is
  // tried again.
  __int128 modified_ns = 0;
  // Whether the listing under way showed it.
  bool listed = false;
};

// How many passed-over files of each kind are remembered at once.
inline constexpr std::size_t kPassedOverCommandFiles = 32;

// The command files the command step does not take, each said once and
// forgotten once a whole listing no longer shows it:
// - another user's files (or anything else that is not the user's own
//   regular file), never opened for reading, read or removed and never in
//   the queue, whatever their number; the first kPassedOverCommandFiles are
//   said one by one, and further ones in one record, once while there are
//   more than the table holds;
// - the user's own files the program may not open, read or remove (a
//   folder others own): left out of the queue; when the table is full, a
//   further one stays the queue's head, its refusals in a row said once.
struct PassedOverCommandFiles {
  PassedOverCommandFile others[kPassedOverCommandFiles];
  std::uint32_t others_count = 0;
  // The record for the others' files the table could not hold was made,
  // and no whole listing has found room for all of them since.
  bool others_overflow_said = false;
  PassedOverCommandFile own[kPassedOverCommandFiles];
  std::uint32_t own_count = 0;
};

// A failure to take the queue's head, said once per run of the same failure
// of the same file (device, inode and stamp): again after a success, or
// when another file fails.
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
};

inline constexpr std::size_t kAutomationTextFiles = 3;

// What the automation step keeps from one frame to the next (main thread
// only); all clear at start.
struct AutomationIntake {
  UnfinishedCommandFile unfinished;
  PassedOverCommandFiles passed_over;
  // The queue head that could not be taken, for a reason other than being
  // passed over.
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
