#pragma once

// A file system in memory with users, as the system keeps one: inodes with
// an owner and a mode, folders of names, symbolic links that are followed
// (with the kernel's link protection off, as on the target system),
// further names of a file (hard links), pipes, the sticky bit, and folder
// descriptors that keep reaching their folder whatever becomes of its path.
// The program acts as "the user" (never root), with the umask 022 and the
// permissions a process has; a test plants and changes entries as the user,
// another user or root, between any two calls of the program
// (`between_calls`). It counts what the program must never do: change an
// entry the test guards (the user's own files elsewhere, another user's),
// or read a byte of another user's (a file another user owns or has
// written into) or of a guarded file. Included by tests only.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "teskar/runtime/file_system.hpp"

namespace teskar::testing {

// Who owns an entry, or acts.
enum class Who : std::uint8_t { user, other, root };

class UsersFileSystem final : public FileSystem {
 public:
  UsersFileSystem();

  // The program's calls, as the user.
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
  // Not slept: the monotonic clock moves on by the duration asked.
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) override;
  bool opensFolders() const override { return folders_; }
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

  // Without folder descriptors (as a file system that keeps none): folders
  // made by makePath, files named by their paths.
  void keepNoFolderDescriptors() { folders_ = false; }

  // The test's own acts, as `who`, whatever the permissions (as root may).
  // Parents must be there; an entry already at the path is replaced (a
  // folder only when empty). `guarded` marks what the program must never
  // change or read.
  void putFolder(std::string_view path, Who who, std::uint32_t mode, bool guarded = false);
  void putFile(std::string_view path, std::string_view contents, Who who, std::uint32_t mode, bool guarded = false);
  void putLink(std::string_view path, std::string_view target, Who who);
  void putPipe(std::string_view path, Who who);
  // A further name of the entry at `path` (itself, not what a link leads
  // to).
  void putHardLink(std::string_view path, std::string_view new_path);
  // The entry at the path goes (a folder with all it holds).
  void take(std::string_view path);
  // Writes into the file at `path` (links followed) as `who`, at its end or
  // in place of all it held.
  void writeAs(Who who, std::string_view path, std::string_view bytes, bool whole);
  void setMode(std::string_view path, std::uint32_t mode);

  // Looks, as the test sees it (links on the way followed, the last not).
  bool exists(std::string_view path) const;
  FileKind kindOf(std::string_view path) const;
  std::string contents(std::string_view path) const;
  std::uint32_t modeOf(std::string_view path) const;
  Who ownerOf(std::string_view path) const;
  std::vector<std::string> namesIn(std::string_view folder) const;

  // Runs before each call of the program (clocks and sleeps left out),
  // with the number of calls made so far; it may act on the file system.
  std::function<void(int call)> between_calls;
  int calls() const;
  // What the program must never do, so far.
  int guardedChanges() const;
  int guardedReads() const;
  std::int64_t othersBytesRead() const;
  // Descriptions of the above, for failures.
  std::vector<std::string> faults() const;
  std::size_t openHandles() const;

 private:
  struct Inode {
    FileKind kind = FileKind::file;
    Who owner = Who::user;
    std::uint32_t mode = 0;
    std::string data;
    std::string target;
    std::map<std::string, std::uint64_t> entries;
    std::uint64_t parent = 0;
    std::uint64_t names = 0;
    __int128 modified_ns = 0;
    std::int32_t locked_by = -1;
    bool guarded = false;
    bool written_by_others = false;
  };
  struct Handle {
    bool open = false;
    std::uint64_t inode = 0;
    bool folder = false;
    OpenMode mode = OpenMode::read;
  };
  // Where a name is: its folder and the name; `found` the inode there.
  struct Place {
    std::uint64_t folder = 0;
    std::string name;
    std::optional<std::uint64_t> found;
  };

  void beforeCall();
  // A call of the program: the test's step, then `body` under the lock.
  template <class Body>
  auto called(Body&& body) {
    beforeCall();
    std::lock_guard lock(mutex_);
    return body();
  }
  std::uint64_t newInode(Inode inode);
  Inode& at(std::uint64_t id) { return inodes_.at(id); }
  const Inode& at(std::uint64_t id) const { return inodes_.at(id); }
  bool may(const Inode& inode, std::uint32_t user_bits, std::uint32_t other_bits) const;
  bool maySearch(const Inode& folder) const { return may(folder, 0100, 0001); }
  bool mayWriteIn(const Inode& folder) const { return may(folder, 0300, 0003); }
  // Whether the user may remove or rename `entry` in `folder` (sticky).
  bool mayUnlink(const Inode& folder, const Inode& entry) const;
  // Resolves all of `path` but its last name, from `start` (absolute paths
  // from "/"), links followed.
  Result<Place> placeOf(std::uint64_t start, std::string_view path, int depth = 0) const;
  // The inode at `path`, the last link followed or not.
  Result<std::uint64_t> resolve(std::uint64_t start, std::string_view path, bool follow_last, int depth = 0) const;
  Result<std::uint64_t> followLink(std::uint64_t folder, std::uint64_t link, int depth) const;
  // For the test's looks: the inode at the path, the last link not followed.
  std::optional<std::uint64_t> lookup(std::string_view path) const;
  Place testPlace(std::string_view path) const;
  void addName(std::uint64_t folder, const std::string& name, std::uint64_t inode);
  void dropName(std::uint64_t folder, const std::string& name);
  void changed(std::uint64_t inode, std::string_view what);
  void readFrom(std::uint64_t inode, std::size_t count);
  FileStat statOf(std::uint64_t id) const;
  Handle* handleOf(FileHandle file);
  FileHandle newHandle(std::uint64_t inode, bool folder, OpenMode mode);
  std::uint64_t startOf(const EntryAt& entry) const;
  std::string_view nameOf(const EntryAt& entry) const;

  // The calls, from a start folder.
  Result<FileHandle> openFrom(std::uint64_t start, std::string_view path, OpenMode mode, std::uint32_t create_mode);
  Result<FileStat> statFrom(std::uint64_t start, std::string_view path);
  Status makeUsersAloneFrom(std::uint64_t start, std::string_view path);
  Status linkFrom(std::uint64_t start, std::string_view path, std::uint64_t new_start, std::string_view new_path);
  Status removeFrom(std::uint64_t start, std::string_view path);
  Status renameFrom(std::uint64_t start, std::string_view from, std::uint64_t to_start, std::string_view to);
  Status listFrom(std::uint64_t start, std::string_view path, void* context, EntryVisitor visit);
  Status makeFolderIn(std::uint64_t folder, const std::string& name, std::uint32_t mode);
  Result<FileHandle> openAppend(const Place& place, std::uint32_t create_mode);
  bool isUsersOwnLink(const Place& place) const;

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Inode> inodes_;
  std::uint64_t root_ = 0;
  std::uint64_t last_inode_ = 0;
  std::vector<Handle> handles_;
  bool folders_ = true;
  int calls_ = 0;
  bool in_hook_ = false;
  int guarded_changes_ = 0;
  int guarded_reads_ = 0;
  std::int64_t others_bytes_read_ = 0;
  std::vector<std::string> faults_;
  __int128 clock_ns_ = 1'700'000'000'000'000'000;
  std::uint64_t monotonic_ns_ = 1'000'000'000;
};

}  // namespace teskar::testing
