#pragma once

// The file-system interface used by the log sink, the panic capture, the
// window-state file and the automation directory, with its POSIX
// implementation. Paths are byte strings, not terminated; a path is at most
// kMaxPathBytes long and holds no byte 0.
#include <atomic>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>

#include "teskar/base/result.hpp"

namespace teskar {

inline constexpr std::size_t kMaxPathBytes = 4095;
inline constexpr std::uint32_t kDirectoryMode = 0777;
inline constexpr std::uint32_t kFileMode = 0666;
// Folders and files only the user may read (the automation directory, the
// log folder and its files).
inline constexpr std::uint32_t kPrivateDirectoryMode = 0700;
inline constexpr std::uint32_t kPrivateFileMode = 0600;

// The reading and appending modes never open, or wait on, a pipe or a
// device put in a file's place: anything but a regular file (looked at
// before the open, and checked again on the open file) is refused, a folder
// with IsADirectory and anything else with NotARegularFile.
enum class OpenMode : std::uint8_t {
  // Existing regular file, reading only; a symbolic link is followed.
  read,
  // Existing regular file, reading only; never through a symbolic link
  // (InvalidPath).
  read_regular,
  // Appending to a regular file, created with `create_mode` when missing:
  // each write lands at the end the file has at that moment, so writers in
  // other processes never write over each other. The file can be read too
  // (what it ends with). A symbolic link is followed
  // only when the user made it in a folder no one else may write, and only
  // to an existing file; any other link is refused (InvalidPath). A file
  // another user owns is refused (AccessDenied) before anything is written.
  append,
  // A new file, made by this open: an entry already at the path, a link
  // included, is never opened (PathAlreadyExists). Writing only.
  create_new,
};

enum class FileKind : std::uint8_t { file, directory, symlink, other };

struct FileHandle {
  std::int32_t value = -1;
};

struct FileStat {
  std::uint64_t size_bytes = 0;
  __int128 modified_ns = 0;  // since the Unix epoch
  FileKind kind = FileKind::other;
  // Together they name the file itself, whatever its names.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The user's own regular file, with permissions for the group or others
  // (as an older version made its files, 0644).
  bool open_to_others = false;
  // The entry belongs to the user the program runs as.
  bool users_own = false;
  // The entry belongs to root.
  bool owned_by_root = false;
  // The group or others may write it (a folder: put, remove or rename
  // names in it, a sticky bit notwithstanding).
  bool writable_by_others = false;
  // How many names the entry has (0 once its last one is gone).
  std::uint64_t link_count = 0;
};

// Whether two descriptions are of one and the same file.
inline bool isSameFile(const FileStat& a, const FileStat& b) { return a.device == b.device && a.inode == b.inode; }

// What keeps an entry from being the user's lone file, the first that
// applies; `lone` when nothing does.
enum class LoneFileCheck : std::uint8_t { lone, not_a_file, not_users, writable_by_others, further_names };

// The user's lone file is the user's own regular file, with this one name
// (or none left, once gone from it since it was opened), that no one else
// may write. It is the only kind of file the program reads
// as the user's (the window state, command files) and the only kind a save
// or a set-aside takes at a temporary file's name for one of its own.
// Anything else (another user's entry, a link, a pipe, a folder, a file
// others may write, a further name of one of the user's files, which
// someone else may have made in a folder others can write) is never read
// or opened as the user's.
LoneFileCheck checkUsersLoneFile(const FileStat& stat);
inline bool isUsersLoneFile(const FileStat& stat) { return checkUsersLoneFile(stat) == LoneFileCheck::lone; }
// Why the entry was passed over, in words ("another user's file").
std::string_view loneFileCheckText(LoneFileCheck check);

// An entry of a folder the program opened (openUsersFolder): `name` in the
// open folder `folder` ("." the folder itself), whose whole path is `path`.
// On a file system that keeps no folder descriptors the folder is -1 and
// the path alone names the entry.
struct EntryAt {
  FileHandle folder;
  std::string_view name;
  std::string_view path;
};

// Something a run says once: raised by any number of callers, taken (to be
// said) by the first caller after it was raised, and by no other. Lock-free,
// as SweptFolders.
class OnceNotice {
 public:
  void raise();
  bool take();

 private:
  // 0 not raised, 1 raised and not yet said, 2 said.
  std::atomic<std::uint8_t> state_{0};
};

// The folders a file system has cleared of the abandoned temporary files of
// one stem, so that each is looked through once in the file system's life
// (a run of the program) and not at every save. Lock-free: the panic capture
// saves from a signal handler. When full, the oldest entry gives way; its
// folder is then only looked through again.
class SweptFolders {
 public:
  // Runs `look_through` (answering whether it read the whole folder) unless
  // an earlier run of it for this folder and stem did; a look-through that
  // did not finish is tried again next time.
  template <class LookThrough>
  void once(std::string_view folder, std::string_view stem, LookThrough&& look_through) {
    const std::uint64_t key = keyOf(folder, stem);
    if (!contains(key) && look_through()) add(key);
  }
  // Forgets every folder, as at the start of a run.
  void clear();

 private:
  static std::uint64_t keyOf(std::string_view folder, std::string_view stem);
  bool contains(std::uint64_t key) const;
  void add(std::uint64_t key);

  static constexpr std::size_t kCapacity = 64;
  std::atomic<std::uint64_t> keys_[kCapacity] = {};
  std::atomic<std::uint32_t> next_{0};
};

// The file systems (by device) found unable to make a file the user's
// alone: they show modes they do not keep (a new 0600 file shows bits for
// others), or refuse a further name or a mode change as unsupported. Files
// there are used as they are (see openClosingOlderSharing), and the run
// says so once. Lock-free, as SweptFolders; when full, the oldest entry
// gives way, and its file system is only looked at again.
class DevicesWithoutModes {
 public:
  bool contains(std::uint64_t device) const;
  void add(std::uint64_t device);
  // True for one caller only, the first after a device was added: whoever
  // gets it says, once in the file system's life, that files are used as
  // they are.
  bool takeNotice() { return notice_.take(); }

 private:
  static constexpr std::size_t kCapacity = 8;
  // Each device plus 1; 0 marks an empty entry.
  std::atomic<std::uint64_t> keys_[kCapacity] = {};
  std::atomic<std::uint32_t> next_{0};
  OnceNotice notice_;
};

// Called once per directory entry ("." and ".." left out); returning false
// stops the listing.
using DirectoryVisitor = bool (*)(void* context, std::string_view name, FileKind kind);

// One directory entry as the folder's listing gives it, without a look at
// the entry itself: its name, its kind and its inode (0 where the listing
// gives none).
struct ListedEntry {
  std::string_view name;
  FileKind kind = FileKind::other;
  std::uint64_t inode = 0;
};
using EntryVisitor = bool (*)(void* context, const ListedEntry& entry);

// What a file system notes for the whole run, shared by the views of its
// folders (FolderFiles).
struct FileSystemNotes {
  SweptFolders swept_folders;
  DevicesWithoutModes devices_without_modes;
  OnceNotice set_aside_names_taken;
};

// A file system keeps its notes in place, never destroyed.
static_assert(std::is_trivially_destructible_v<FileSystemNotes>);

// Implementations must be usable from several threads at once.
class FileSystem {
 public:
  FileSystem() : notes_(new (&own_notes_) FileSystemNotes()) {}
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // Creates the directory and its missing parents with `mode` (before the
  // umask); an existing directory is success.
  virtual Status makePath(std::string_view path, std::uint32_t mode) = 0;
  virtual Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) = 0;
  virtual Result<std::uint64_t> size(FileHandle file) = 0;
  // Reads at most out.size() bytes at `offset`; 0 means end of file.
  virtual Result<std::size_t> readAt(FileHandle file, std::span<char> out, std::uint64_t offset) = 0;
  // Writes some of `bytes` at `offset` and answers how many (at least 1).
  // Not for files opened to append.
  virtual Result<std::size_t> writeAt(FileHandle file, std::string_view bytes, std::uint64_t offset) = 0;
  // Writes some of `bytes` at the end of a file opened to append, wherever
  // that end is by then, and answers how many (at least 1).
  virtual Result<std::size_t> append(FileHandle file, std::string_view bytes) = 0;
  // Takes the exclusive lock of the open file without waiting: true when
  // taken, false when another open of the file (in this process or another)
  // holds it. Held until the file is closed; it binds only code that takes
  // it too.
  virtual Result<bool> tryLock(FileHandle file) = 0;
  // Cuts the file to `size_bytes` (or extends it with zero bytes).
  virtual Status truncate(FileHandle file, std::uint64_t size_bytes) = 0;
  virtual void close(FileHandle file) = 0;
  // Describes the entry itself; a symbolic link is not followed.
  virtual Result<FileStat> stat(std::string_view path) = 0;
  // Describes the open file, whatever has become of its name since.
  virtual Result<FileStat> statOpen(FileHandle file) = 0;
  // Takes the group's and others' permissions off the user's own folder or
  // regular file at `path` (never through a link), so that it is the user's
  // alone whatever mode it was made with (an older version made folders
  // 0755 and files 0644); the user's own permissions (and a folder's sticky
  // bit) stay. Anything else is left as it is: a link (InvalidPath),
  // another user's entry (AccessDenied), a pipe, device or socket
  // (NotARegularFile), nothing (FileNotFound).
  virtual Status makeUsersAlone(std::string_view path) = 0;
  // The same for the user's own regular file open as `file`, wherever its
  // names are (also when reached through a link). A file system that knows
  // no modes does nothing.
  virtual Status makeOpenFileUsersAlone(FileHandle file) {
    (void)file;
    return {};
  }
  // Gives the entry at `path` (itself, not what a link there leads to) the
  // further name `new_path`, which must be free: an entry there, a link
  // included, is never replaced (PathAlreadyExists). A file system without
  // further names answers UnsupportedService (so does the POSIX one for a
  // link the system refuses with EPERM: for the user's own file, a file
  // system without them).
  virtual Status link(std::string_view path, std::string_view new_path) {
    (void)path;
    (void)new_path;
    return fail(Error::UnsupportedService);
  }
  virtual Status remove(std::string_view path) = 0;
  virtual Status rename(std::string_view from, std::string_view to) = 0;
  virtual Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) = 0;
  // listDirectory with each entry's inode as the listing gives it: none (0)
  // unless the file system gives it.
  virtual Status listEntries(std::string_view path, void* context, EntryVisitor visit);
  // Real-time clock: signed nanoseconds since the Unix epoch, 0 when it
  // cannot be read. It can be set, forward or back, at any moment: for
  // comparing with file stamps, never for timing.
  virtual __int128 wallClockNs() = 0;
  // A clock that is never set: nanoseconds since a fixed moment, 0 when it
  // cannot be read. Waits, rests and intervals are timed on it.
  virtual std::uint64_t monotonicClockNs() = 0;
  // Sleeps `duration_ns`, cut short once `cancel` (when given) is set.
  // Answers false when the sleep was cut short or failed.
  virtual bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) = 0;

  // Folders opened one by one (openUsersFolder walks a path with the calls
  // below, and files are then named in the open folder). A file system
  // without them makes folders with makePath and names files by their
  // paths; the calls below then go to the path calls.
  virtual bool opensFolders() const { return false; }
  // The folder a walk starts from: "/" for an absolute path, else the
  // working folder.
  virtual Result<FileHandle> openStartFolder(bool absolute) {
    (void)absolute;
    return fail(Error::UnsupportedService);
  }
  // Opens the folder `name` of the open folder `folder` ("..": the one it
  // is in), never through a link: a link there is InvalidPath, anything
  // else that is not a folder NotADirectory, nothing FileNotFound.
  virtual Result<FileHandle> openFolderAt(FileHandle folder, std::string_view name) {
    (void)folder;
    (void)name;
    return fail(Error::UnsupportedService);
  }
  // Makes the folder `name` in the open folder `folder` with `mode` (before
  // the umask); PathAlreadyExists when anything stands there.
  virtual Status makeFolderAt(FileHandle folder, std::string_view name, std::uint32_t mode) {
    (void)folder;
    (void)name;
    (void)mode;
    return fail(Error::UnsupportedService);
  }
  // What the link `name` of the open folder `folder` leads to, as written
  // in it, copied into `out`; NameTooLong when it does not fit.
  virtual Result<std::string_view> readLinkAt(FileHandle folder, std::string_view name, std::span<char> out) {
    (void)folder;
    (void)name;
    (void)out;
    return fail(Error::UnsupportedService);
  }
  // The path calls above, for an entry of an open folder: whatever
  // becomes of the folder's path meanwhile, they reach that folder. Both
  // entries of a rename or a link are in the same folder.
  virtual Result<FileHandle> openAt(const EntryAt& entry, OpenMode mode, std::uint32_t create_mode) {
    return open(entry.path, mode, create_mode);
  }
  virtual Result<FileStat> statAt(const EntryAt& entry) { return stat(entry.path); }
  virtual Status makeUsersAloneAt(const EntryAt& entry) { return makeUsersAlone(entry.path); }
  virtual Status linkAt(const EntryAt& entry, const EntryAt& new_entry) { return link(entry.path, new_entry.path); }
  virtual Status removeAt(const EntryAt& entry) { return remove(entry.path); }
  virtual Status renameAt(const EntryAt& from, const EntryAt& to) { return rename(from.path, to.path); }
  virtual Status listDirectoryAt(const EntryAt& entry, void* context, DirectoryVisitor visit) {
    return listDirectory(entry.path, context, visit);
  }
  // Lists in the open folder (listDirectoryAt, inodes left out) where a
  // descriptor is given: never by the path, which may lead elsewhere now.
  virtual Status listEntriesAt(const EntryAt& entry, void* context, EntryVisitor visit);

  // Where the saves through this file system have looked for abandoned
  // temporary files.
  SweptFolders& sweptFolders() { return notes_->swept_folders; }
  // The file systems found here to keep no modes.
  DevicesWithoutModes& devicesWithoutModes() { return notes_->devices_without_modes; }
  // Raised when others held every temporary name through which an older
  // file could have been set aside, and it was used where it is
  // (openClosingOlderSharing).
  OnceNotice& setAsideNamesTaken() { return notes_->set_aside_names_taken; }

 protected:
  // A view of another file system's folders notes what that one notes
  // (and keeps no notes of its own, which a view made for each call would
  // otherwise clear at every call).
  explicit FileSystem(FileSystem& viewed) : notes_(viewed.notes_) {}
  ~FileSystem() = default;

 private:
  // Made only by a file system that is no view.
  union {
    FileSystemNotes own_notes_;
  };
  FileSystemNotes* notes_;
};

// The names and kinds of a folder's entries through fs.listEntries: the
// listDirectory of a file system whose listing gives inodes.
Status listNamesOfEntries(FileSystem& fs, std::string_view path, void* context, DirectoryVisitor visit);

// Writes all of `bytes` at `offset`, in as many positional writes as needed.
Status writeAllAt(FileSystem& fs, FileHandle file, std::string_view bytes, std::uint64_t offset);

// Writes all of `bytes` at the end of a file opened to append, in as many
// writes as needed. `written` (when given) is told how many of them went in,
// also when a later write fails.
Status appendAll(FileSystem& fs, FileHandle file, std::string_view bytes, std::size_t* written = nullptr);

// Temporary files of whole-file saves are named `<stem><n>.tmp`: the stem
// names what the save replaces, n is 64 bits from the system's random
// source in decimal. Each save makes its own and holds its lock (tryLock)
// until the file is renamed or removed; it removes or renames no other. The
// first save of a run in the folder removes those of saves that can no
// longer finish: files no one holds the lock of. Later saves of the run do
// not look again, so a save's cost does not grow with the folder.
inline constexpr std::string_view kTemporarySuffix = ".tmp";
// The longest `<n>.tmp`.
inline constexpr std::size_t kTemporaryTagBytes = 32;

// How many names a save draws before it gives up: one that is taken (by
// anything: another save, a folder, a link) is passed by for the next.
inline constexpr int kTemporaryNameAttempts = 16;

// The set-aside of an older file makes its new file under the first of a
// fixed row of names, `<stem><inode>.tmp` then `<stem><inode>.<k>.tmp` for
// k from 1, at which nothing but the user's own stands (see
// openClosingOlderSharing): this many.
inline constexpr int kSetAsideTemporaryNames = 8;

// 64 bits from the system's random source.
Result<std::uint64_t> drawRandomBits();

// A fresh `<n>.tmp`, written into `out`.
Result<std::string_view> drawTemporaryTag(std::span<char, kTemporaryTagBytes> out);

// Whether `name` is a temporary file name of `stem`: `<stem><n>.tmp`, or a
// set-aside's `<stem><n>.<k>.tmp` (k from 1 to kSetAsideTemporaryNames - 1).
bool isTemporaryFileName(std::string_view name, std::string_view stem);

// Removes from `folder` the temporary files of `stem` whose saves can no
// longer finish: the user's own regular files with no other name
// (isUsersLoneFile) that no one holds the lock of, removed while this holds
// it and while the name is still that file's. A save still running keeps
// its file; whatever else sits at such a name (another user's file, a
// folder, a link, a pipe, a further name of a file) is left alone, and is
// looked at without being opened. Failures are passed by; false when the
// folder could not be read through.
bool removeAbandonedTemporaries(FileSystem& fs, std::string_view folder, std::string_view stem);

// What removeAbandonedTemporary found at a temporary file's name.
enum class TemporaryFound : std::uint8_t {
  // Nothing is there now: the file was removed, or was gone already.
  gone,
  // A save still running holds the file's lock.
  in_use,
  // A regular file whose lock the file system cannot take: whether its save
  // still runs cannot be told. Left as it is, unless the caller asks
  // otherwise.
  unlockable,
  // No file of a save: anything but the user's own regular file with no
  // other name (isUsersLoneFile). Left as it is, never opened.
  not_own,
  // The user's file that this could not open or remove: left as it is.
  other,
};

// The rule of removeAbandonedTemporaries for the one temporary file at
// `path`; with `unlockable_too`, a file whose lock the file system cannot
// take is removed as well (its save is known to have stopped).
TemporaryFound removeAbandonedTemporary(FileSystem& fs, std::string_view path, bool unlockable_too = false);

// removeAbandonedTemporaries the first time `fs` is asked for this folder
// and stem (until a look-through succeeds); later calls do nothing.
void removeAbandonedTemporariesOnce(FileSystem& fs, std::string_view folder, std::string_view stem);

// Takes the lock of a temporary file the caller has just made: true when it
// is the caller's to write (locked, and the entry under `name` is that very
// file, or locks are not supported there); false when a removal of
// abandoned temporaries took it first, whatever was made under the name
// since, and the caller draws another name.
bool claimNewTemporary(FileSystem& fs, FileHandle file, std::string_view name);

// The folder `path` names its entry in: "." for a bare name, "/" for an
// entry at the root.
std::string_view folderOfPath(std::string_view path);
// The name after the last slash of `path` (all of it without one).
std::string_view nameOfPath(std::string_view path);
// The stem of the temporary files of `path` (its name and a dot), written
// into `buffer`; empty when it does not fit.
std::string_view temporaryStemOf(std::string_view path, std::span<char> buffer);

// Replaces the whole file at `path` in one step, so that a reader sees the
// old bytes or all of the new ones and never a mix. First removes the
// abandoned temporary files of `path` (removeAbandonedTemporariesOnce, the
// stem being the file's name and a dot). The bytes go to a temporary file of this
// save's own in the same folder, created with `mode` (before the umask) and
// never through a link: a name where anything already is gets passed by for
// another. That file is then renamed over `path`; an entry at `path` that is
// a link is replaced itself. On any failure the temporary file is removed
// and `path` is as it was. NameTooLong when the temporary name does not fit.
Status writeWholeFile(FileSystem& fs, std::string_view path, std::string_view bytes,
                      std::uint32_t mode = kFileMode);

class PosixFileSystem final : public FileSystem {
 public:
  Status makePath(std::string_view path, std::uint32_t mode) override;
  Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override;
  Result<std::uint64_t> size(FileHandle file) override;
  Result<std::size_t> readAt(FileHandle file, std::span<char> out, std::uint64_t offset) override;
  Result<std::size_t> writeAt(FileHandle file, std::string_view bytes, std::uint64_t offset) override;
  Result<std::size_t> append(FileHandle file, std::string_view bytes) override;
  Result<bool> tryLock(FileHandle file) override;
  Status truncate(FileHandle file, std::uint64_t size_bytes) override;
  void close(FileHandle file) override;
  Result<FileStat> stat(std::string_view path) override;
  Result<FileStat> statOpen(FileHandle file) override;
  Status makeUsersAlone(std::string_view path) override;
  Status makeOpenFileUsersAlone(FileHandle file) override;
  Status link(std::string_view path, std::string_view new_path) override;
  Status remove(std::string_view path) override;
  Status rename(std::string_view from, std::string_view to) override;
  Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) override;
  Status listEntries(std::string_view path, void* context, EntryVisitor visit) override;
  __int128 wallClockNs() override;
  std::uint64_t monotonicClockNs() override;
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) override;

  // Folders are opened without being read (O_PATH where the system has it),
  // so a folder the user may pass through but not list is walked too.
  bool opensFolders() const override { return true; }
  Result<FileHandle> openStartFolder(bool absolute) override;
  Result<FileHandle> openFolderAt(FileHandle folder, std::string_view name) override;
  Status makeFolderAt(FileHandle folder, std::string_view name, std::uint32_t mode) override;
  Result<std::string_view> readLinkAt(FileHandle folder, std::string_view name, std::span<char> out) override;
  Result<FileHandle> openAt(const EntryAt& entry, OpenMode mode, std::uint32_t create_mode) override;
  Result<FileStat> statAt(const EntryAt& entry) override;
  Status makeUsersAloneAt(const EntryAt& entry) override;
  Status linkAt(const EntryAt& entry, const EntryAt& new_entry) override;
  Status removeAt(const EntryAt& entry) override;
  Status renameAt(const EntryAt& from, const EntryAt& to) override;
  Status listDirectoryAt(const EntryAt& entry, void* context, DirectoryVisitor visit) override;
  Status listEntriesAt(const EntryAt& entry, void* context, EntryVisitor visit) override;
};

// The process's one POSIX file system (it holds only the folders its saves
// have looked through).
PosixFileSystem& posixFileSystem();

// Creates the new file `name` (terminated) relative to the open folder
// `folder_fd` (AT_FDCWD: the working folder) for writing, with `mode` before
// the umask: exclusively, so that an entry already there, a link included,
// is never opened (PathAlreadyExists). How the whole-file writer and the
// document saves make their new files. Answers the descriptor.
Result<int> createNewFileAt(int folder_fd, const char* name, std::uint32_t mode);

// tryLock on a descriptor.
Result<bool> tryLockDescriptor(int fd);

// removeAbandonedTemporaries in the open folder `folder_fd`: every look-up,
// open and removal goes through the descriptor, so whatever becomes of the
// folder's path meanwhile, nothing outside that folder is touched.
bool removeAbandonedTemporariesAt(int folder_fd, std::string_view stem);

// The error for an errno value of a failed file-system call.
Error errorFromErrno(int error_number);

}  // namespace teskar
