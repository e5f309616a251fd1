/*
 * Keeps a file tree in memory, with switches that make chosen calls fail or fall short. Entries,
 * folders included, live in one sorted map from normalised path to node, and a handle is an index
 * into a table of opened files. A handle remembers the path and serial number of its entry and
 * looks it up again on use, so it goes stale once that entry is moved, removed or replaced. One
 * mutex guards the tree, clocks and counters; helpers that do not lock expect their caller to hold
 * it. Time stamps come from a counter that ticks with changes, not from real time.
 */
#include "tests/support/memory_file_system.hpp"

#include <thread>

namespace teskar::test {

MemoryFileSystem::MemoryFileSystem() {
  Node root;
  root.directory = true;
  root.kind = FileKind::directory;
  root.mode = kDirectoryMode;
  place("/", root);
  place(".", root);
}

// Puts `node` at `path` under a fresh serial number, replacing what was there, so handles on the
// earlier entry no longer match in openedNode(). Only the parent's stamp is set here; the node's
// own stamp is left to the caller.
MemoryFileSystem::Node& MemoryFileSystem::place(const std::string& path, Node node) {
  node.serial = ++last_serial_;
  Node& placed = nodes_[path];
  placed = node;
  stampParent(path);
  return placed;
}

// As on disk, a folder's stamp moves whenever a name in it comes or goes.
void MemoryFileSystem::stampParent(const std::string& path) {
  if (path == "/" || path == ".") return;
  if (auto parent = nodes_.find(parentOf(path)); parent != nodes_.end()) parent->second.modified_ns = ++clock_ns_;
}

FileStat MemoryFileSystem::statOf(const Node& node) {
  FileStat result;
  result.size_bytes = node.data.size();
  result.modified_ns = node.modified_ns;
  result.kind = node.kind;
  result.device = 1;
  // The serial serves as inode number: a rename keeps it, while a new entry placed at the same
  // path gets another.
  result.inode = node.serial;
  // One name each.
  result.users_own = !node.others;
  result.link_count = 1;
  return result;
}

// Makes the map key: runs of slashes shrink to one and trailing ones go, so "/a//b/" becomes
// "/a/b" while "/" stays. Parts such as "." and ".." are not resolved.
std::string MemoryFileSystem::normalise(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Expects a normalised path: "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".". That is
// why the constructor places both "/" and ".".
std::string MemoryFileSystem::parentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MemoryFileSystem::parentIsDirectory(const std::string& path) const {
  auto it = nodes_.find(parentOf(path));
  return it != nodes_.end() && it->second.directory;
}

// The sticky bit (01000) keeps a user from removing or renaming someone else's file in a shared
// folder. It does not bind the folder's owner, so the folder must belong to another user too.
bool MemoryFileSystem::guardedByStickyFolder(const std::string& path, const Node& node) const {
  if (!node.others) return false;
  auto parent = nodes_.find(parentOf(path));
  return parent != nodes_.end() && parent->second.others && (parent->second.mode & 01000) != 0;
}

// The error a test has set for this path, or null. An exact path wins over prefixes, and among
// prefixes the one added first wins. Prefixes compare as text: "/data/lo" also covers "/data/log".
const Error* MemoryFileSystem::injected(const std::string& path) const {
  if (auto it = failures_.find(path); it != failures_.end()) return &it->second;
  for (const auto& [prefix, error] : prefix_failures_) {
    if (path.starts_with(prefix)) return &error;
  }
  return nullptr;
}

// Null when the path is gone or now holds an entry with another serial number. Callers must handle
// null even for a handle that is still open.
MemoryFileSystem::Node* MemoryFileSystem::openedNode(const OpenFile& file) {
  auto it = nodes_.find(file.path);
  return it != nodes_.end() && it->second.serial == file.serial ? &it->second : nullptr;
}

// Null for a negative or unknown number and for a closed handle.
MemoryFileSystem::OpenFile* MemoryFileSystem::openFile(FileHandle file) {
  if (file.value < 0 || static_cast<std::size_t>(file.value) >= files_.size()) return nullptr;
  OpenFile& entry = files_[static_cast<std::size_t>(file.value)];
  return entry.open ? &entry : nullptr;
}

Status MemoryFileSystem::makePath(std::string_view raw, std::uint32_t mode) {
  std::lock_guard lock(mutex_);
  const std::string path = normalise(raw);
  if (path.empty()) return fail(Error::FileNotFound);
  if (const Error* error = injected(path)) return fail(*error);
  // Visits each leading part of the path: for "/a/b" the prefixes are "/a" and then "/a/b".
  // Starting at 1 skips the leading slash, which would give an empty name. Folders already there
  // keep their mode, and those made before a failure stay.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string prefix = path.substr(0, i);
    auto it = nodes_.find(prefix);
    if (it == nodes_.end()) {
      Node dir;
      dir.directory = true;
      dir.kind = FileKind::directory;
      dir.mode = mode;
      dir.modified_ns = ++clock_ns_;
      place(prefix, dir);
    } else if (!it->second.directory) {
      return fail(Error::NotADirectory);
    }
  }
  return {};
}

Result<FileHandle> MemoryFileSystem::open(std::string_view raw, OpenMode mode, std::uint32_t create_mode) {
  std::lock_guard lock(mutex_);
  const std::string path = normalise(raw);
  if (path.empty()) return fail(Error::FileNotFound);
  if (const Error* error = injected(path)) return fail(*error);
  auto it = nodes_.find(path);
  // Acts out another process taking the name just before an exclusive create. It must come before
  // the check for an existing entry, and it uses up one plant only when the name was free and its
  // folder exists.
  if (it == nodes_.end() && mode == OpenMode::create_new && planted_left_ > 0 && parentIsDirectory(path)) {
    --planted_left_;
    Node planted;
    planted.kind = planted_kind_;
    planted.directory = planted_kind_ == FileKind::directory;
    planted.modified_ns = ++clock_ns_;
    place(path, planted);
    return fail(Error::PathAlreadyExists);
  }
  if (it != nodes_.end() && mode == OpenMode::create_new) return fail(Error::PathAlreadyExists);
  if (it != nodes_.end() && it->second.directory) return fail(Error::IsADirectory);
  if (it != nodes_.end() && it->second.kind != FileKind::file) {
    // Links are not followed to a target: opening one in any mode but `read` gives InvalidPath,
    // and `read` gives NotARegularFile, as for other special entries.
    const bool unfollowed_link = it->second.kind == FileKind::symlink && mode != OpenMode::read;
    return fail(unfollowed_link ? Error::InvalidPath : Error::NotARegularFile);
  }
  const bool reading = mode == OpenMode::read || mode == OpenMode::read_regular;
  // Another user's file can never be opened for writing, and for reading only when it was put
  // there as readable.
  if (it != nodes_.end() && it->second.others && (!reading || it->second.unreadable)) {
    return fail(Error::AccessDenied);
  }
  if (it == nodes_.end()) {
    if (reading) return fail(Error::FileNotFound);
    if (!parentIsDirectory(path)) return fail(Error::FileNotFound);
    Node file;
    file.mode = create_mode;
    file.modified_ns = ++clock_ns_;
    place(path, file);
    it = nodes_.find(path);
    created_modes_.push_back({path, create_mode});
  }
  // Slots are added and never removed, so a closed handle's number is not given out again and
  // cannot reach a later file.
  files_.push_back({path, mode, true, it->second.serial, it->second.others});
  return FileHandle{static_cast<std::int32_t>(files_.size() - 1)};
}

Result<std::uint64_t> MemoryFileSystem::size(FileHandle file) {
  std::lock_guard lock(mutex_);
  OpenFile* entry = openFile(file);
  if (entry == nullptr) return fail(Error::FileSystemFailed);
  Node* node = openedNode(*entry);
  if (node == nullptr) return fail(Error::FileNotFound);
  return node->data.size();
}

Result<std::size_t> MemoryFileSystem::readAt(FileHandle file, std::span<char> out, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  OpenFile* entry = openFile(file);
  // A handle from `create_new` is for writing only; an `append` handle may read.
  if (entry == nullptr || entry->mode == OpenMode::create_new) return fail(Error::FileSystemFailed);
  Node* node = openedNode(*entry);
  if (node == nullptr) return fail(Error::FileNotFound);
  const std::string& data = node->data;
  // Reading at or past the end succeeds with 0 bytes.
  if (offset >= data.size()) return std::size_t{0};
  const std::size_t count = std::min<std::size_t>(out.size(), data.size() - offset);
  data.copy(out.data(), count, offset);
  if (node->others) ++others_reads_;
  return count;
}

// The furthest offset this file may reach while all files together stay within the capacity. With
// capacity 100, this file at 30 and the others at 60, 10 bytes are free and the answer is 40. When
// nothing is free it is the current size, so existing bytes can still be overwritten.
std::uint64_t MemoryFileSystem::writableEnd(const std::string& data) const {
  if (capacity_ == SIZE_MAX) return UINT64_MAX;
  std::size_t used = 0;
  for (const auto& [path, node] : nodes_) used += node.data.size();
  return used < capacity_ ? data.size() + (capacity_ - used) : data.size();
}

// Writes as much as the limits allow and answers the count, which may be short. The chunk limit
// cuts first, then the capacity: with an end of 40, writing 10 bytes at 35 stores 5, and a further
// write at 40 fails with NoSpaceLeft.
Result<std::size_t> MemoryFileSystem::writeLimited(Node& node, std::string_view bytes, std::uint64_t offset) {
  if (write_chunk_ != 0 && bytes.size() > write_chunk_) bytes = bytes.substr(0, write_chunk_);
  std::string& data = node.data;
  const std::uint64_t end = writableEnd(data);
  if (offset + bytes.size() > end) {
    if (end <= offset) return fail(Error::NoSpaceLeft);
    bytes = bytes.substr(0, static_cast<std::size_t>(end - offset));
  }
  // A write that starts past the end fills the gap with zero bytes, and these count towards the
  // capacity.
  if (data.size() < offset + bytes.size()) data.resize(offset + bytes.size(), '\0');
  data.replace(offset, bytes.size(), bytes);
  node.modified_ns = ++clock_ns_;
  return bytes.size();
}

// Finds the node a write may change. append() needs a handle opened for `append`, while writeAt()
// takes any handle not opened for reading. Injected errors are looked up again here, so one set
// after the file was opened still makes its writes fail.
Result<MemoryFileSystem::Node*> MemoryFileSystem::writtenNode(FileHandle file, bool appending) {
  OpenFile* entry = openFile(file);
  const bool refused = entry == nullptr || (appending ? entry->mode != OpenMode::append
                                                      : entry->mode == OpenMode::read ||
                                                            entry->mode == OpenMode::read_regular);
  if (refused) return fail(Error::FileSystemFailed);
  if (const Error* error = injected(entry->path)) return fail(*error);
  Node* node = openedNode(*entry);
  if (node == nullptr) return fail(Error::FileNotFound);
  return node;
}

Result<std::size_t> MemoryFileSystem::writeAt(FileHandle file, std::string_view bytes, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  Node* node = TRY(writtenNode(file, false));
  return writeLimited(*node, bytes, offset);
}

Result<std::size_t> MemoryFileSystem::append(FileHandle file, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  Node* node = TRY(writtenNode(file, true));
  return writeLimited(*node, bytes, node->data.size());
}

Result<bool> MemoryFileSystem::tryLock(FileHandle file) {
  std::lock_guard lock(mutex_);
  OpenFile* entry = openFile(file);
  if (entry == nullptr) return fail(Error::FileSystemFailed);
  Node* node = openedNode(*entry);
  // A file no longer at its path: no one else can open it to lock it.
  if (node == nullptr) return true;
  // The lock belongs to the handle, not to the process: asking again through the same handle
  // succeeds, while a second handle on the same file is refused until the first is closed.
  if (node->locked_by != -1 && node->locked_by != file.value) return false;
  node->locked_by = file.value;
  return true;
}

Status MemoryFileSystem::truncate(FileHandle file, std::uint64_t size_bytes) {
  std::lock_guard lock(mutex_);
  OpenFile* entry = openFile(file);
  if (entry == nullptr || entry->mode == OpenMode::read || entry->mode == OpenMode::read_regular)
    return fail(Error::FileSystemFailed);
  Node* node = openedNode(*entry);
  if (node == nullptr) return fail(Error::FileNotFound);
  std::string& data = node->data;
  // Only growth is held to the capacity, so a file can still be cut shorter when the space is used
  // up.
  if (size_bytes > data.size() && size_bytes > writableEnd(data)) return fail(Error::NoSpaceLeft);
  data.resize(static_cast<std::size_t>(size_bytes), '\0');
  node->modified_ns = ++clock_ns_;
  ++truncate_count_;
  return {};
}

void MemoryFileSystem::close(FileHandle file) {
  std::lock_guard lock(mutex_);
  OpenFile* entry = openFile(file);
  if (entry == nullptr) return;
  entry->open = false;
  // Closing gives up the lock the handle holds, which lets another handle's tryLock() succeed.
  for (auto& [path, node] : nodes_) {
    if (node.locked_by == file.value) node.locked_by = -1;
  }
}

Result<FileStat> MemoryFileSystem::stat(std::string_view raw) {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(normalise(raw));
  if (it == nodes_.end()) return fail(Error::FileNotFound);
  return statOf(it->second);
}

Status MemoryFileSystem::makeUsersAlone(std::string_view raw) {
  std::lock_guard lock(mutex_);
  const std::string path = normalise(raw);
  if (const Error* error = injected(path)) return fail(*error);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return fail(Error::FileNotFound);
  Node& node = it->second;
  if (node.kind == FileKind::symlink) return fail(Error::InvalidPath);
  if (!node.directory && node.kind != FileKind::file) return fail(Error::NotARegularFile);
  if (node.others) return fail(Error::AccessDenied);
  // Clears the permission bits of group and others: 0755 becomes 0700.
  node.mode &= ~std::uint32_t{077};
  return {};
}

Result<FileStat> MemoryFileSystem::statOpen(FileHandle file) {
  std::lock_guard lock(mutex_);
  OpenFile* entry = openFile(file);
  if (entry == nullptr) return fail(Error::FileSystemFailed);
  if (const Node* node = openedNode(*entry)) return statOf(*node);
  // The entry opened is no longer at its path: what is known of it.
  FileStat gone;
  gone.kind = FileKind::file;
  gone.device = 1;
  gone.inode = entry->serial;
  gone.users_own = !entry->others;
  return gone;
}

Status MemoryFileSystem::remove(std::string_view raw) { return removeEntry(raw, false); }

Status MemoryFileSystem::removeAsOwner(std::string_view raw) { return removeEntry(raw, true); }

Status MemoryFileSystem::removeEntry(std::string_view raw, bool as_owner) {
  std::lock_guard lock(mutex_);
  const std::string path = normalise(raw);
  // Looked up before the entry itself, so the set error is answered even when nothing exists at
  // the path, and for removeAsOwner() too.
  if (auto failure = remove_failures_.find(path); failure != remove_failures_.end()) return fail(failure->second);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return fail(Error::FileNotFound);
  if (!as_owner && guardedByStickyFolder(path, it->second)) return fail(Error::AccessDenied);
  if (it->second.directory) {
    const std::string children = path == "/" ? "/" : path + "/";
    // The search starts at "/a/" and not at "/a", because a sibling such as "/a-b" sorts between
    // the two. If the folder has any child, the first key found here is one.
    auto child = nodes_.upper_bound(children);
    if (child != nodes_.end() && child->first.starts_with(children)) return fail(Error::PathAlreadyExists);
  }
  nodes_.erase(it);
  stampParent(path);
  return {};
}

Status MemoryFileSystem::rename(std::string_view raw_from, std::string_view raw_to) {
  return renameEntry(raw_from, raw_to, false);
}

Status MemoryFileSystem::renameAsOwner(std::string_view from, std::string_view to) {
  return renameEntry(from, to, true);
}

Status MemoryFileSystem::renameEntry(std::string_view raw_from, std::string_view raw_to, bool as_owner) {
  std::lock_guard lock(mutex_);
  const std::string from = normalise(raw_from);
  const std::string to = normalise(raw_to);
  auto it = nodes_.find(from);
  if (it == nodes_.end()) return fail(Error::FileNotFound);
  if (it->second.directory) return fail(Error::IsADirectory);
  if (!parentIsDirectory(to)) return fail(Error::FileNotFound);
  if (!as_owner && guardedByStickyFolder(from, it->second)) return fail(Error::AccessDenied);
  // Replacing a file takes away the old one, so the target needs the same permission as the
  // source.
  if (auto target = nodes_.find(to); !as_owner && target != nodes_.end() && guardedByStickyFolder(to, target->second)) {
    return fail(Error::AccessDenied);
  }
  // As on disk: a file never replaces a directory.
  if (auto target = nodes_.find(to); target != nodes_.end() && target->second.directory) {
    return fail(Error::IsADirectory);
  }
  // The node is copied before its map entry is erased, and stored without place() so that it keeps
  // its serial and stamp. Handles still go stale: those on the moved file look under the old path,
  // and those on a replaced target find another serial.
  Node moved = it->second;
  nodes_.erase(it);
  nodes_[to] = moved;
  stampParent(from);
  stampParent(to);
  ++rename_count_;
  return {};
}

Status MemoryFileSystem::listEntries(std::string_view raw, void* context, EntryVisitor visit) {
  struct Listed {
    std::string name;
    FileKind kind;
    std::uint64_t inode;
  };
  // Entries are gathered under the lock and visited after it is released, so a visitor may call
  // this file system again. It sees the folder as it was when gathered, whatever it changes
  // meanwhile.
  std::vector<Listed> entries;
  {
    std::lock_guard lock(mutex_);
    const std::string path = normalise(raw);
    auto it = nodes_.find(path);
    if (it == nodes_.end()) return fail(Error::FileNotFound);
    if (!it->second.directory) return fail(Error::NotADirectory);
    const std::string prefix = path == "/" ? "/" : path + "/";
    for (const auto& [name, node] : nodes_) {
      if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
      const std::string rest = name.substr(prefix.size());
      // Keeps direct children only: listing "/a" takes "/a/b" as "b" and passes over "/a/b/c",
      // whose rest is "b/c".
      if (rest.find('/') != std::string::npos) continue;
      entries.push_back({rest, node.kind, node.serial});
    }
  }
  for (const Listed& entry : entries) {
    if (!visit(context, ListedEntry{entry.name, entry.kind, entry.inode})) break;
  }
  return {};
}

Status MemoryFileSystem::listDirectory(std::string_view raw, void* context, DirectoryVisitor visit) {
  return listNamesOfEntries(*this, raw, context, visit);
}

// Sets up a file without a handle, so write limits do not apply. An entry already there keeps its
// serial number, and handles open on it see the new contents.
void MemoryFileSystem::putFile(std::string_view path, std::string_view contents) {
  const std::string normal = normalise(path);
  (void)makePath(parentOf(normal), kDirectoryMode);
  // Taken only now because makePath() above locks the same mutex.
  std::lock_guard lock(mutex_);
  Node& node = nodes_.contains(normal) ? nodes_[normal] : place(normal, Node{});
  node.directory = false;
  node.kind = FileKind::file;
  node.data = std::string(contents);
  node.mode = kFileMode;
  node.modified_ns = ++clock_ns_;
}

// putFile() makes the folders and an empty node, and locks for itself, so the lock here comes
// after it. The node is then turned into the wanted kind.
void MemoryFileSystem::putEntry(std::string_view path, FileKind kind) {
  putFile(path, "");
  std::lock_guard lock(mutex_);
  Node& node = nodes_[normalise(path)];
  node.kind = kind;
  node.directory = kind == FileKind::directory;
}

// Unlike putFile(), this places a new node with a new serial, so handles open on an earlier file
// at the path go stale.
void MemoryFileSystem::putOthersFile(std::string_view path, std::string_view contents, bool readable) {
  const std::string normal = normalise(path);
  (void)makePath(parentOf(normal), kDirectoryMode);
  std::lock_guard lock(mutex_);
  Node file;
  file.data = std::string(contents);
  file.mode = readable ? 0644 : 0600;
  file.modified_ns = ++clock_ns_;
  file.others = true;
  file.unreadable = !readable;
  place(normal, file);
}

// Does nothing when the path is missing or not a folder.
void MemoryFileSystem::setFolder(std::string_view path, std::uint32_t mode, bool others) {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(normalise(path));
  if (it == nodes_.end() || !it->second.directory) return;
  it->second.mode = mode;
  it->second.others = others;
}

std::size_t MemoryFileSystem::othersReadCount() const {
  std::lock_guard lock(mutex_);
  return others_reads_;
}

// Adds bytes directly, past the chunk limit, the capacity and injected errors. Handles open on the
// file see the longer contents.
void MemoryFileSystem::appendFile(std::string_view path, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  Node& node = nodes_[normalise(path)];
  node.data.append(bytes);
  node.modified_ns = ++clock_ns_;
}

// Later changes count up from here: after setClock(100) the next stamp given is 101.
void MemoryFileSystem::setClock(__int128 now_ns) {
  std::lock_guard lock(mutex_);
  clock_ns_ = now_ns;
}

__int128 MemoryFileSystem::modifiedNs(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(normalise(path));
  return it == nodes_.end() ? 0 : it->second.modified_ns;
}

std::size_t MemoryFileSystem::sleepCount() const {
  std::lock_guard lock(mutex_);
  return sleep_count_;
}

std::uint64_t MemoryFileSystem::sleptNs() const {
  std::lock_guard lock(mutex_);
  return slept_ns_;
}

__int128 MemoryFileSystem::wallClockNs() {
  std::lock_guard lock(mutex_);
  return clock_ns_;
}

std::uint64_t MemoryFileSystem::monotonicClockNs() {
  std::lock_guard lock(mutex_);
  return monotonic_ns_;
}

void MemoryFileSystem::advanceMonotonicClock(std::uint64_t ns) {
  std::lock_guard lock(mutex_);
  monotonic_ns_ += ns;
}

// Counts the sleep and moves the monotonic clock by the full duration at once, even if the wait is
// then cancelled. The lock is let go before waiting, so other threads can go on using the file
// system. Answers true only when the time passed without a cancel.
bool MemoryFileSystem::sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) {
  {
    std::lock_guard lock(mutex_);
    ++sleep_count_;
    slept_ns_ += duration_ns;
    monotonic_ns_ += duration_ns;
  }
  // While sleeps are held, a sleep that can be cancelled lasts until it is, whatever its duration.
  // One without a cancel flag is not held, since nothing could end it.
  if (cancel != nullptr && sleeps_held_.load()) {
    while (cancel->load(std::memory_order_acquire) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(duration_ns);
  // Waits for real, in steps of 200 microseconds, so a cancel is noticed soon after it is set.
  while (std::chrono::steady_clock::now() < until) {
    if (cancel != nullptr && cancel->load(std::memory_order_acquire) != 0) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return cancel == nullptr || cancel->load(std::memory_order_acquire) == 0;
}

bool MemoryFileSystem::exists(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return nodes_.contains(normalise(path));
}

bool MemoryFileSystem::isDirectory(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(normalise(path));
  return it != nodes_.end() && it->second.directory;
}

// A missing path gives the same empty string as an empty file; exists() tells them apart.
std::string MemoryFileSystem::contents(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(normalise(path));
  return it == nodes_.end() ? std::string() : it->second.data;
}

std::vector<std::string> MemoryFileSystem::namesIn(std::string_view folder) const {
  std::lock_guard lock(mutex_);
  const std::string path = normalise(folder);
  const std::string prefix = path == "/" ? "/" : path + "/";
  std::vector<std::string> names;
  for (const auto& [name, node] : nodes_) {
    if (name.size() > prefix.size() && name.starts_with(prefix) && name.find('/', prefix.size()) == std::string::npos) {
      names.push_back(name.substr(prefix.size()));
    }
  }
  return names;
}

// Takes no lock itself because namesIn() does. For "/data/log" the stem is "log.", matched against
// the names in "/data".
bool MemoryFileSystem::hasTemporaryOf(std::string_view path) const {
  const std::string file = normalise(path);
  const std::string stem = file.substr(file.rfind('/') + 1) + ".";
  for (const std::string& name : namesIn(parentOf(file))) {
    if (isTemporaryFileName(name, stem)) return true;
  }
  return false;
}

std::uint32_t MemoryFileSystem::mode(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(normalise(path));
  return it == nodes_.end() ? 0 : it->second.mode;
}

std::size_t MemoryFileSystem::openCount() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  // Closed slots stay in the table, so its size would count every file ever opened.
  for (const OpenFile& file : files_) count += file.open ? 1 : 0;
  return count;
}

std::size_t MemoryFileSystem::renameCount() const {
  std::lock_guard lock(mutex_);
  return rename_count_;
}

// Lists files that open() created, in order; files put there by putFile() and folders are not in
// it.
std::vector<std::pair<std::string, std::uint32_t>> MemoryFileSystem::createdModes() const {
  std::lock_guard lock(mutex_);
  return created_modes_;
}

std::size_t MemoryFileSystem::truncateCount() const {
  std::lock_guard lock(mutex_);
  return truncate_count_;
}

// Makes makePath(), open(), writes and makeUsersAlone() fail for exactly this path, not for what
// lies below it. Reads through an open handle, stat() and rename() do not look at it. A second
// call replaces the error.
void MemoryFileSystem::failAt(std::string_view path, Error error) {
  std::lock_guard lock(mutex_);
  failures_[normalise(path)] = error;
}

void MemoryFileSystem::stopFailingAt(std::string_view path) {
  std::lock_guard lock(mutex_);
  failures_.erase(normalise(path));
}

// Prefixes add up, and stopFailingAt() does not lift them.
void MemoryFileSystem::failAtPrefix(std::string_view prefix, Error error) {
  std::lock_guard lock(mutex_);
  prefix_failures_.emplace_back(normalise(prefix), error);
}

void MemoryFileSystem::failRemoveAt(std::string_view path, Error error) {
  std::lock_guard lock(mutex_);
  remove_failures_[normalise(path)] = error;
}

void MemoryFileSystem::stopFailingRemoveAt(std::string_view path) {
  std::lock_guard lock(mutex_);
  remove_failures_.erase(normalise(path));
}

// With a count of 2, the first two exclusive creates of free names fail with PathAlreadyExists and
// the third succeeds. The planted entries stay, so trying the same name again fails without using
// up another.
void MemoryFileSystem::plantBeforeCreate(FileKind kind, std::size_t count) {
  std::lock_guard lock(mutex_);
  planted_kind_ = kind;
  planted_left_ = count;
}

// With 4, writing 10 bytes takes three calls, storing 4, 4 and 2; 0 means no limit.
void MemoryFileSystem::limitWriteChunk(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  write_chunk_ = bytes;
}

// Counts the contents of all files together. Setting it below what is already stored removes
// nothing but stops files from growing; SIZE_MAX means no limit.
void MemoryFileSystem::limitCapacity(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  capacity_ = bytes;
}

}  // namespace teskar::test
