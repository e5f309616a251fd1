#pragma once

// An in-memory file system for tests: files, directories, symbolic links and
// other entries keyed by path (repeated and trailing slashes folded away),
// positional reads and writes, a settable clock and failures that a test can
// inject per path. Every change stamps the entry with the clock, which then
// advances by 1 ns. The monotonic clock is a clock of its own: it moves
// only by the sleeps asked of the file system and when a test moves it.
// Entries are the user's own unless a test gives them to another user.
#include <chrono>
#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "teskar/runtime/file_system.hpp"

namespace teskar::test {

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();

  Status makePath(std::string_view path, std::uint32_t mode) override;
  Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override;
  Result<std::uint64_t> size(FileHandle file) override;
  Result<std::size_t> readAt(FileHandle file, std::span<char> out, std::uint64_t offset) override;
  Result<std::size_t> writeAt(FileHandle file, std::string_view bytes, std::uint64_t offset) override;
  Result<std::size_t> append(FileHandle file, std::string_view bytes) override;
  // One lock per entry, held by the open file that took it until it is
  // closed (the lock goes with the entry when it is renamed).
  Result<bool> tryLock(FileHandle file) override;
  Status truncate(FileHandle file, std::uint64_t size_bytes) override;
  void close(FileHandle file) override;
  // Each entry is a file of its own (inode) from its making until it is
  // removed or replaced, renames included; device 1. The user's own unless
  // made by putOthersFile or given by setFolder.
  Result<FileStat> stat(std::string_view path) override;
  Result<FileStat> statOpen(FileHandle file) override;
  Status makeUsersAlone(std::string_view path) override;
  Status remove(std::string_view path) override;
  Status rename(std::string_view from, std::string_view to) override;
  Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) override;
  // Each entry with its inode, as a folder's listing gives it.
  Status listEntries(std::string_view path, void* context, EntryVisitor visit) override;
  __int128 wallClockNs() override;
  std::uint64_t monotonicClockNs() override;
  // Sleeps for real (the watcher's pace is measured in tests), counts, and
  // moves the monotonic clock on by the duration asked. While sleeps are
  // held, a sleep that can be cancelled lasts until it is.
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) override;
  void holdSleepsUntilCancelled(bool held) { sleeps_held_.store(held); }

  // Test helpers.
  void putFile(std::string_view path, std::string_view contents);  // makes the parents too
  // An entry of another kind (a symbolic link or a special file): listed
  // with its kind; opening it to read or append fails (InvalidPath for a
  // link that is not followed, NotARegularFile otherwise), and create_new
  // fails as for any entry.
  void putEntry(std::string_view path, FileKind kind);
  void appendFile(std::string_view path, std::string_view bytes);
  // A new regular file at `path` (in place of whatever was there) that
  // another user owns, readable by this user or not (opening it to read
  // then fails with AccessDenied); opening it to append fails with
  // AccessDenied. In a folder another user owns with the sticky bit (01000)
  // it cannot be removed or renamed (AccessDenied); elsewhere it can, as in
  // a folder anyone may write or one of the user's own.
  void putOthersFile(std::string_view path, std::string_view contents, bool readable = true);
  // The folder at `path` gets `mode`, and becomes another user's or the
  // user's own.
  void setFolder(std::string_view path, std::uint32_t mode, bool others);
  // Removes or renames an entry as its owner may, wherever it is (another
  // user's own removal or rename, in a test).
  Status removeAsOwner(std::string_view path);
  Status renameAsOwner(std::string_view from, std::string_view to);
  // Reads that handed over bytes of another user's file so far.
  std::size_t othersReadCount() const;
  void setClock(__int128 now_ns);
  void advanceMonotonicClock(std::uint64_t ns);
  __int128 modifiedNs(std::string_view path) const;
  std::size_t sleepCount() const;
  // Sum of the durations asked of sleepFor.
  std::uint64_t sleptNs() const;
  bool exists(std::string_view path) const;
  bool isDirectory(std::string_view path) const;
  std::string contents(std::string_view path) const;  // empty when missing
  // The names of the entries directly in `folder`, sorted.
  std::vector<std::string> namesIn(std::string_view folder) const;
  // Whether the folder of `path` holds a temporary file of a whole-file
  // save of it (isTemporaryFileName).
  bool hasTemporaryOf(std::string_view path) const;
  std::uint32_t mode(std::string_view path) const;
  std::size_t openCount() const;
  // Renames that moved an entry so far.
  std::size_t renameCount() const;
  // Every file made by an open, with the mode it was made with, in order.
  std::vector<std::pair<std::string, std::uint32_t>> createdModes() const;
  // Truncations so far.
  std::size_t truncateCount() const;
  // Every later open, makePath or write at `path` fails with `error`.
  void failAt(std::string_view path, Error error);
  // Ends the failures failAt set at `path`.
  void stopFailingAt(std::string_view path);
  // The same for every path that starts with `prefix` (a file's temporary
  // files: its path and a dot).
  void failAtPrefix(std::string_view prefix, Error error);
  // Every later remove of `path` fails with `error` (the entry stays).
  void failRemoveAt(std::string_view path, Error error);
  // Ends the failures failRemoveAt set at `path`.
  void stopFailingRemoveAt(std::string_view path);
  // The next `count` opens that make a new file (create_new) each find an
  // entry of `kind` put at their path just before, as by another process,
  // and fail with PathAlreadyExists; the entries stay.
  void plantBeforeCreate(FileKind kind, std::size_t count);
  // Writes hand over at most this many bytes per call (0: no limit).
  void limitWriteChunk(std::size_t bytes);
  // The files together hold at most this many bytes: a write that would go
  // past it writes what still fits, and one that fits nothing fails with
  // NoSpaceLeft, as on a full disk.
  void limitCapacity(std::size_t bytes);

 private:
  struct Node {
    bool directory = false;
    FileKind kind = FileKind::file;
    std::string data;
    std::uint32_t mode = 0;
    __int128 modified_ns = 0;
    // The open file holding the entry's lock, or -1.
    std::int32_t locked_by = -1;
    // Its inode; 0 until numbered.
    std::uint64_t serial = 0;
    // Another user owns it; this user may not read it.
    bool others = false;
    bool unreadable = false;
  };
  struct OpenFile {
    std::string path;
    OpenMode mode = OpenMode::read;
    bool open = false;
    // The entry opened, and whether another user owned it.
    std::uint64_t serial = 0;
    bool others = false;
  };

  static std::string normalise(std::string_view path);
  // Puts `node` at `path` as a new entry, numbered.
  Node& place(const std::string& path, Node node);
  static FileStat statOf(const Node& node);
  static std::string parentOf(const std::string& path);
  void stampParent(const std::string& path);
  bool parentIsDirectory(const std::string& path) const;
  // Whether the user may not remove or rename the entry `node` at `path`:
  // another user's, in a sticky folder of another user's.
  bool guardedByStickyFolder(const std::string& path, const Node& node) const;
  Status removeEntry(std::string_view path, bool as_owner);
  Status renameEntry(std::string_view from, std::string_view to, bool as_owner);
  const Error* injected(const std::string& path) const;
  OpenFile* openFile(FileHandle file);
  // The entry the open file opened, while it is still at its path.
  Node* openedNode(const OpenFile& file);
  // The end a write into `data` may reach under the capacity.
  std::uint64_t writableEnd(const std::string& data) const;
  // The entry an open file writes to (at offsets, or `appending`), once its
  // mode and the injected failures let it.
  Result<Node*> writtenNode(FileHandle file, bool appending);
  // Writes into the file's data at `offset` within the limits.
  Result<std::size_t> writeLimited(Node& node, std::string_view bytes, std::uint64_t offset);

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::map<std::string, Error> failures_;
  std::vector<std::pair<std::string, Error>> prefix_failures_;
  std::map<std::string, Error> remove_failures_;
  std::vector<OpenFile> files_;
  std::size_t write_chunk_ = 0;
  FileKind planted_kind_ = FileKind::file;
  std::size_t planted_left_ = 0;
  std::size_t capacity_ = SIZE_MAX;
  __int128 clock_ns_ = 0;
  std::size_t sleep_count_ = 0;
  std::atomic<bool> sleeps_held_ = false;
  std::size_t rename_count_ = 0;
  std::size_t truncate_count_ = 0;
  std::size_t others_reads_ = 0;
  std::vector<std::pair<std::string, std::uint32_t>> created_modes_;
  std::uint64_t slept_ns_ = 0;
  std::uint64_t monotonic_ns_ = 1'000'000'000;
  std::uint64_t last_serial_ = 0;
};

}  // namespace teskar::test
