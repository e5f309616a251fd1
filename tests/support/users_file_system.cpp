/*
 * Keeps a Unix-like file system in memory, so that a program's file calls can run and be judged
 * without touching a disk. Folder inodes map names to inode numbers; placeOf walks a path to a
 * folder, a last name and the inode under it, if there is one, and the program's calls by path
 * work from that Place. The test's acts find their place through testPlace and change entries
 * without asking mayWriteIn or mayUnlink. What the program did to guarded entries or with others'
 * bytes is recorded by changed, readFrom and listFrom for the test to read back. Helpers expect
 * mutex_ to be held, save beforeCall and listFrom, which take it themselves.
 */
#include "tests/support/users_file_system.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace teskar::testing {
namespace {

// The process's umask, as a user's usually is.
constexpr std::uint32_t kUmask = 022;
// Links followed on one resolution before it fails (as ELOOP does).
constexpr int kLinkDepth = 40;

// The names of a path, empty ones (doubled and end slashes) left out.
std::vector<std::string> namesOfPath(std::string_view path) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    // An empty stretch between slashes gives end == at and is skipped, so "/a//b/" yields just "a"
    // and "b", and "/" yields no names at all.
    if (end > at) names.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// Builds the text of a fault; for instance, "cut a guarded file" and inode 7 give "cut a guarded
// file (inode 7)".
std::string describe(std::string_view what, std::uint64_t inode) {
  return std::string(what) + " (inode " + std::to_string(inode) + ")";
}

}  // namespace

UsersFileSystem::UsersFileSystem() {
  Inode root;
  root.kind = FileKind::directory;
  root.owner = Who::root;
  // For an inode that isn't the user's, may looks at the last digit: here 5, which holds the read
  // and search bits but not the write bit.
  root.mode = 0755;
  // No folder holds a name for the root, so its count is set by hand; at 0 the creating calls
  // would take it for a removed folder and fail with FileNotFound.
  root.names = 1;
  root_ = newInode(root);
  // The root is its own parent, so ".." at the top stays there. This can be set only once newInode
  // has given out the number.
  at(root_).parent = root_;
}

// Stores the inode under the next number and stamps it with a fresh clock tick. It has no name
// yet: addName must follow to put it in a folder and raise its name count.
std::uint64_t UsersFileSystem::newInode(Inode inode) {
  inode.modified_ns = ++clock_ns_;
  inodes_[++last_inode_] = std::move(inode);
  return last_inode_;
}

// Counts a program call, then runs the test's hook with that call's number, so that a test can
// change the files between two chosen calls. Callers must not hold mutex_ here.
void UsersFileSystem::beforeCall() {
  int call = 0;
  {
    // The lock covers the counting alone. It is released before the hook runs, because the test's
    // acts that a hook would use take mutex_ themselves.
    std::lock_guard lock(mutex_);
    call = ++calls_;
  }
  // Calls made from inside the hook are still counted, but they don't run the hook again, which
  // would otherwise recurse without end.
  if (between_calls && !in_hook_) {
    in_hook_ = true;
    between_calls(call);
    in_hook_ = false;
  }
}

int UsersFileSystem::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Checks one of two permission classes: the user's bits if the user owns the inode, else the bits
// for others; group bits play no part. Every asked bit must be set. With mode 0644, asking 0200 or
// 0002 succeeds on the user's file and fails on another's.
bool UsersFileSystem::may(const Inode& inode, std::uint32_t user_bits, std::uint32_t other_bits) const {
  if (inode.owner == Who::user) return (inode.mode & user_bits) == user_bits;
  return (inode.mode & other_bits) == other_bits;
}

// In a folder with the sticky bit (01000), as /tmp usually has, a name can be removed only by the
// owner of the entry or of the folder. This adds to the write check on the folder and doesn't
// replace it.
bool UsersFileSystem::mayUnlink(const Inode& folder, const Inode& entry) const {
  if ((folder.mode & 01000) == 0) return true;
  return entry.owner == Who::user || folder.owner == Who::user;
}

// Walks all names but the last, following links and demanding a searchable directory at each step.
// The last name is looked up but not followed, so each caller decides what a link there means. A
// missing last name is no error: found is empty, and the caller may create it. For "/a/b/c" the
// result is the folder of "/a/b", the name "c" and its inode, if any.
Result<UsersFileSystem::Place> UsersFileSystem::placeOf(std::uint64_t start, std::string_view path, int depth) const {
  if (path.empty()) return fail(Error::FileNotFound);
  // A leading slash overrides start, so an absolute path or link target begins at the root even
  // when the call was made relative to a folder.
  std::uint64_t folder = path.front() == '/' ? root_ : start;
  const std::vector<std::string> names = namesOfPath(path);
  // It captures folder by reference, so it looks in whichever folder the walk has reached. "." and
  // ".." are answered here because they aren't stored among the entries.
  const auto step = [&](const std::string& name) -> std::optional<std::uint64_t> {
    const Inode& in = at(folder);
    if (name == ".") return folder;
    if (name == "..") return in.parent;
    const auto found = in.entries.find(name);
    if (found == in.entries.end()) return std::nullopt;
    return found->second;
  };
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const Inode& in = at(folder);
    if (in.kind != FileKind::directory) return fail(Error::NotADirectory);
    if (!maySearch(in)) return fail(Error::AccessDenied);
    std::optional<std::uint64_t> next = step(names[i]);
    if (!next) return fail(Error::FileNotFound);
    // depth grows with nesting, not with the number of links in a path: two links side by side in
    // one path both start from depth + 1.
    if (at(*next).kind == FileKind::symlink) next = TRY(followLink(folder, *next, depth + 1));
    if (at(*next).kind != FileKind::directory) return fail(Error::NotADirectory);
    folder = *next;
  }
  const Inode& in = at(folder);
  if (in.kind != FileKind::directory) return fail(Error::NotADirectory);
  if (!maySearch(in)) return fail(Error::AccessDenied);
  // A path of slashes alone names the folder itself, given as "." so that it counts as found;
  // removeFrom and makeFolderIn refuse that name.
  if (names.empty()) return Place{folder, ".", folder};
  return Place{folder, names.back(), step(names.back())};
}

// Resolves a link's target through to its end. A relative target starts at the folder that holds
// the link, not at the folder where the caller's path began. Since resolve and placeOf call back
// here with a larger depth, a link that points at itself ends at the limit.
Result<std::uint64_t> UsersFileSystem::followLink(std::uint64_t folder, std::uint64_t link, int depth) const {
  // Depth starts at 1 for the first link, so a chain of 40 links still resolves and the 41st
  // fails.
  if (depth > kLinkDepth) return fail(Error::FileSystemFailed);
  const std::string& target = at(link).target;
  if (target.empty()) return fail(Error::FileNotFound);
  return resolve(folder, target, true, depth);
}

// Turns a path into an inode that must exist. With follow_last false, a link at the end is
// returned as the link itself; links earlier in the path are followed either way.
Result<std::uint64_t> UsersFileSystem::resolve(std::uint64_t start, std::string_view path, bool follow_last,
                                               int depth) const {
  const Place place = TRY(placeOf(start, path, depth));
  if (!place.found) return fail(Error::FileNotFound);
  if (follow_last && at(*place.found).kind == FileKind::symlink) return followLink(place.folder, *place.found, depth + 1);
  return *place.found;
}

// Puts a name in a folder, stamps the folder as modified and raises the inode's name count. An old
// entry of the same name would be overwritten without its count going down, so callers drop that
// name first or make sure that it is free.
void UsersFileSystem::addName(std::uint64_t folder, const std::string& name, std::uint64_t inode) {
  at(folder).entries[name] = inode;
  at(folder).modified_ns = ++clock_ns_;
  Inode& entry = at(inode);
  ++entry.names;
  // A directory's parent follows its newest name, which keeps ".." right after a rename into
  // another folder.
  if (entry.kind == FileKind::directory) entry.parent = folder;
}

// Takes a name out of a folder and lowers the inode's count, but leaves the inode in inodes_. Open
// handles thus go on reading and writing a file whose last name is gone, as on Unix.
void UsersFileSystem::dropName(std::uint64_t folder, const std::string& name) {
  auto& entries = at(folder).entries;
  const auto found = entries.find(name);
  if (found == entries.end()) return;
  --at(found->second).names;
  entries.erase(found);
  at(folder).modified_ns = ++clock_ns_;
}

// Records a change to a guarded inode. Callers call it once their checks have passed, so a refused
// call leaves no fault. The guard covers just this inode and isn't inherited by what lies inside a
// folder.
void UsersFileSystem::changed(std::uint64_t inode, std::string_view what) {
  if (!at(inode).guarded) return;
  ++guarded_changes_;
  faults_.push_back(describe(what, inode));
}

// Records bytes that were really handed out; opening a file, or a read at its end that returns 0
// bytes, leaves no trace. One read of a guarded file that is also another's adds two faults.
void UsersFileSystem::readFrom(std::uint64_t inode, std::size_t count) {
  if (count == 0) return;
  const Inode& in = at(inode);
  if (in.guarded) {
    ++guarded_reads_;
    faults_.push_back(describe("read a guarded file", inode));
  }
  // Ownership isn't enough: the user's own file counts as well once writeAs has let someone else
  // write into it.
  if (in.owner != Who::user || in.written_by_others) {
    others_bytes_read_ += static_cast<std::int64_t>(count);
    faults_.push_back(describe("read another user's bytes", inode));
  }
}

// Describes the inode itself and follows nothing. The user's file with mode 0644 gives
// writable_by_others false (no bit of 022) and open_to_others true (bits 044 of 077).
FileStat UsersFileSystem::statOf(std::uint64_t id) const {
  const Inode& in = at(id);
  FileStat stat;
  stat.size_bytes = in.data.size();
  stat.modified_ns = in.modified_ns;
  stat.kind = in.kind;
  stat.device = 1;
  stat.inode = id;
  stat.users_own = in.owner == Who::user;
  stat.owned_by_root = in.owner == Who::root;
  stat.writable_by_others = (in.mode & 022) != 0;
  // Counts names in folders only, so a directory has 1 here however many folders it holds.
  stat.link_count = in.names;
  stat.open_to_others = in.kind == FileKind::file && stat.users_own && (in.mode & 077) != 0;
  return stat;
}

// Finds an open handle, or nullptr for a negative, unknown or closed number. The pointer goes into
// handles_, so it must not be kept across newHandle, which may move the vector's elements.
UsersFileSystem::Handle* UsersFileSystem::handleOf(FileHandle file) {
  if (file.value < 0 || static_cast<std::size_t>(file.value) >= handles_.size()) return nullptr;
  Handle& handle = handles_[static_cast<std::size_t>(file.value)];
  return handle.open ? &handle : nullptr;
}

// The handle's number is its index in handles_. Slots are not reused after close, so an old number
// can't come to mean a newer file.
FileHandle UsersFileSystem::newHandle(std::uint64_t inode, bool folder, OpenMode mode) {
  handles_.push_back(Handle{true, inode, folder, mode});
  return FileHandle{static_cast<std::int32_t>(handles_.size() - 1)};
}

// The inode where an entry's walk starts: the root for a negative folder number, else the inode
// that the handle holds. As this is an inode and not a path, a folder renamed in the meantime is
// still the one used.
std::uint64_t UsersFileSystem::startOf(const EntryAt& entry) const {
  if (entry.folder.value < 0 || static_cast<std::size_t>(entry.folder.value) >= handles_.size()) return root_;
  return handles_[static_cast<std::size_t>(entry.folder.value)].inode;
}

// Goes with startOf: with no folder handle the whole path counts, otherwise the name relative to
// the folder.
std::string_view UsersFileSystem::nameOf(const EntryAt& entry) const {
  return entry.folder.value < 0 ? entry.path : entry.name;
}

// ---------------------------------------------------------------- the program's calls

Status UsersFileSystem::makeFolderIn(std::uint64_t folder, const std::string& name, std::uint32_t mode) {
  const Inode& in = at(folder);
  if (name == "." || name == ".." || in.entries.contains(name)) return fail(Error::PathAlreadyExists);
  // A folder can be held by a handle after its last name was removed; nothing new may be made in
  // it.
  if (in.names == 0) return fail(Error::FileNotFound);
  if (!mayWriteIn(in)) return fail(Error::AccessDenied);
  changed(folder, "made a folder in a guarded folder");
  Inode made;
  made.kind = FileKind::directory;
  // The umask clears write for group and others: 0777 becomes 0755, while 0700 stays as it is.
  made.mode = mode & ~kUmask & 07777;
  addName(folder, name, newInode(made));
  return {};
}

Status UsersFileSystem::makePath(std::string_view path, std::uint32_t mode) {
  beforeCall();
  std::lock_guard lock(mutex_);
  if (path.empty()) return fail(Error::FileNotFound);
  // Each prefix ending before a slash, then the whole path, as mkdir -p.
  for (std::size_t end = 1; end <= path.size(); ++end) {
    // Stops only at the end of a name, and at a doubled slash only once. "/a/b" is tried as "/a"
    // (end 2) and "/a/b" (end 4); "a//b" as "a" and "a//b".
    if (end != path.size() && (path[end] != '/' || path[end - 1] == '/')) continue;
    const std::string_view prefix = path.substr(0, end);
    const Place place = TRY(placeOf(root_, prefix));
    if (!place.found) {
      // Each folder is made before the next prefix is walked, since placeOf needs it there. If a
      // later one fails, those already made stay.
      TRY(makeFolderIn(place.folder, place.name, mode));
      continue;
    }
    // What already stands there may be a directory or a link leading to one; a file or a link that
    // leads nowhere fails.
    const Result<std::uint64_t> there = resolve(root_, prefix, true);
    if (!there || at(*there).kind != FileKind::directory) return fail(Error::NotADirectory);
  }
  return {};
}

// Tells whether a link can only have been placed by the user: they own both it and its folder, and
// neither group nor others may write in that folder. place.found must hold a value.
bool UsersFileSystem::isUsersOwnLink(const Place& place) const {
  const Inode& link = at(*place.found);
  const Inode& folder = at(place.folder);
  return link.owner == Who::user && folder.owner == Who::user && (folder.mode & 022) == 0;
}

// Opens a file for appending, making it if the name is free. An existing file must belong to the
// user, and a link at the end is followed only if isUsersOwnLink accepts it.
Result<FileHandle> UsersFileSystem::openAppend(const Place& place, std::uint32_t create_mode) {
  if (!place.found) {
    const Inode& folder = at(place.folder);
    if (folder.names == 0) return fail(Error::FileNotFound);
    if (!mayWriteIn(folder)) return fail(Error::AccessDenied);
    changed(place.folder, "made a file in a guarded folder");
    Inode made;
    made.mode = create_mode & ~kUmask & 07777;
    const std::uint64_t id = newInode(made);
    addName(place.folder, place.name, id);
    return newHandle(id, false, OpenMode::append);
  }
  std::uint64_t id = *place.found;
  if (at(id).kind == FileKind::symlink) {
    if (!isUsersOwnLink(place)) return fail(Error::InvalidPath);
    // A link whose target is missing gives FileNotFound here; no file is made at the target.
    id = TRY(followLink(place.folder, id, 1));
  }
  const Inode& file = at(id);
  if (file.kind == FileKind::directory) return fail(Error::IsADirectory);
  if (file.kind != FileKind::file) return fail(Error::NotARegularFile);
  // The owner is checked apart from the bits: another's file with mode 0666 passes may, yet must
  // still be refused.
  if (!may(file, 0200, 0002) || file.owner != Who::user) return fail(Error::AccessDenied);
  return newHandle(id, false, OpenMode::append);
}

// The shared body of open and openAt. All checks come before newInode and newHandle, so a failed
// open leaves neither a file nor a handle behind.
Result<FileHandle> UsersFileSystem::openFrom(std::uint64_t start, std::string_view path, OpenMode mode,
                                             std::uint32_t create_mode) {
  const Place place = TRY(placeOf(start, path));
  switch (mode) {
    case OpenMode::create_new: {
      // Any entry blocks the creation, even a link that leads nowhere, because placeOf doesn't
      // follow the last name.
      if (place.found) return fail(Error::PathAlreadyExists);
      const Inode& folder = at(place.folder);
      if (folder.names == 0) return fail(Error::FileNotFound);
      if (!mayWriteIn(folder)) return fail(Error::AccessDenied);
      changed(place.folder, "made a file in a guarded folder");
      Inode made;
      made.mode = create_mode & ~kUmask & 07777;
      const std::uint64_t id = newInode(made);
      addName(place.folder, place.name, id);
      return newHandle(id, false, mode);
    }
    case OpenMode::append: return openAppend(place, create_mode);
    case OpenMode::read:
    case OpenMode::read_regular: {
      if (!place.found) return fail(Error::FileNotFound);
      std::uint64_t id = *place.found;
      if (at(id).kind == FileKind::symlink) {
        // read_regular refuses a link as the last name, while read follows it. Links in the
        // folders before it are followed in both modes.
        if (mode == OpenMode::read_regular) return fail(Error::InvalidPath);
        id = TRY(followLink(place.folder, id, 1));
      }
      const Inode& file = at(id);
      if (file.kind == FileKind::directory) return fail(Error::IsADirectory);
      if (file.kind != FileKind::file) return fail(Error::NotARegularFile);
      if (!may(file, 0400, 0004)) return fail(Error::AccessDenied);
      return newHandle(id, false, mode);
    }
  }
  return fail(Error::FileSystemFailed);
}

Result<FileHandle> UsersFileSystem::open(std::string_view path, OpenMode mode, std::uint32_t create_mode) {
  return called([&] { return openFrom(root_, path, mode, create_mode); });
}

Result<FileHandle> UsersFileSystem::openAt(const EntryAt& entry, OpenMode mode, std::uint32_t create_mode) {
  return called([&] { return openFrom(startOf(entry), nameOf(entry), mode, create_mode); });
}

Result<std::uint64_t> UsersFileSystem::size(FileHandle file) {
  beforeCall();
  std::lock_guard lock(mutex_);
  const Handle* handle = handleOf(file);
  if (handle == nullptr) return fail(Error::FileSystemFailed);
  if (at(handle->inode).kind == FileKind::directory) return fail(Error::IsADirectory);
  return at(handle->inode).data.size();
}

// Copies from an offset without keeping a position in the handle. An append handle may read too, a
// create_new one may not.
Result<std::size_t> UsersFileSystem::readAt(FileHandle file, std::span<char> out, std::uint64_t offset) {
  beforeCall();
  std::lock_guard lock(mutex_);
  const Handle* handle = handleOf(file);
  if (handle == nullptr || handle->folder || handle->mode == OpenMode::create_new) return fail(Error::FileSystemFailed);
  const std::string& data = at(handle->inode).data;
  if (offset >= data.size()) return std::size_t{0};
  // Cut to what is left: with 10 bytes of data, offset 8 and room for 4, count is 2. The test
  // above ensures that the subtraction can't wrap.
  const std::size_t count = std::min<std::size_t>(out.size(), data.size() - offset);
  std::memcpy(out.data(), data.data() + offset, count);
  readFrom(handle->inode, count);
  return count;
}

Result<std::size_t> UsersFileSystem::writeAt(FileHandle file, std::string_view bytes, std::uint64_t offset) {
  beforeCall();
  std::lock_guard lock(mutex_);
  const Handle* handle = handleOf(file);
  if (handle == nullptr || handle->folder || handle->mode == OpenMode::read || handle->mode == OpenMode::read_regular) {
    return fail(Error::FileSystemFailed);
  }
  changed(handle->inode, "wrote into a guarded file");
  Inode& in = at(handle->inode);
  // The data must grow first, because std::string::replace throws for a position past the end.
  // With 3 bytes of data, writing 2 at offset 5 grows it to 7 and leaves zeros at 3 and 4.
  if (in.data.size() < offset + bytes.size()) in.data.resize(offset + bytes.size(), '\0');
  in.data.replace(offset, bytes.size(), bytes);
  in.modified_ns = ++clock_ns_;
  return bytes.size();
}

Result<std::size_t> UsersFileSystem::append(FileHandle file, std::string_view bytes) {
  beforeCall();
  std::lock_guard lock(mutex_);
  const Handle* handle = handleOf(file);
  if (handle == nullptr || handle->mode != OpenMode::append) return fail(Error::FileSystemFailed);
  changed(handle->inode, "appended to a guarded file");
  Inode& in = at(handle->inode);
  in.data.append(bytes);
  in.modified_ns = ++clock_ns_;
  return bytes.size();
}

// Takes the inode's lock for this handle, or returns false at once if another handle has it.
// Asking again with the handle that holds it succeeds. Two handles on one file compete even when
// opened by different names, as the lock lies on the inode.
Result<bool> UsersFileSystem::tryLock(FileHandle file) {
  beforeCall();
  std::lock_guard lock(mutex_);
  const Handle* handle = handleOf(file);
  if (handle == nullptr) return fail(Error::FileSystemFailed);
  Inode& in = at(handle->inode);
  if (in.locked_by != -1 && in.locked_by != file.value) return false;
  in.locked_by = file.value;
  return true;
}

Status UsersFileSystem::truncate(FileHandle file, std::uint64_t size_bytes) {
  beforeCall();
  std::lock_guard lock(mutex_);
  const Handle* handle = handleOf(file);
  if (handle == nullptr || handle->folder || handle->mode == OpenMode::read || handle->mode == OpenMode::read_regular) {
    return fail(Error::FileSystemFailed);
  }
  changed(handle->inode, "cut a guarded file");
  Inode& in = at(handle->inode);
  // Cuts or grows the data to the given size; added bytes are zeros.
  in.data.resize(static_cast<std::size_t>(size_bytes), '\0');
  in.modified_ns = ++clock_ns_;
  return {};
}

// Frees the handle and any lock it holds. It doesn't go through beforeCall, so it is neither
// counted nor gives the hook a turn. Closing twice does nothing, as handleOf no longer finds the
// handle.
void UsersFileSystem::close(FileHandle file) {
  std::lock_guard lock(mutex_);
  Handle* handle = handleOf(file);
  if (handle == nullptr) return;
  handle->open = false;
  Inode& in = at(handle->inode);
  if (in.locked_by == file.value) in.locked_by = -1;
}

// A link at the end of the path is described itself, not its target, as lstat does.
Result<FileStat> UsersFileSystem::statFrom(std::uint64_t start, std::string_view path) {
  const Place place = TRY(placeOf(start, path));
  if (!place.found) return fail(Error::FileNotFound);
  return statOf(*place.found);
}

Result<FileStat> UsersFileSystem::stat(std::string_view path) {
  return called([&] { return statFrom(root_, path); });
}

Result<FileStat> UsersFileSystem::statAt(const EntryAt& entry) {
  return called([&] { return statFrom(startOf(entry), nameOf(entry)); });
}

Result<FileStat> UsersFileSystem::statOpen(FileHandle file) {
  beforeCall();
  std::lock_guard lock(mutex_);
  const Handle* handle = handleOf(file);
  if (handle == nullptr) return fail(Error::FileSystemFailed);
  return statOf(handle->inode);
}

// Takes all rights from group and others and leaves the rest: 0755 becomes 0700. A link at the end
// is refused rather than followed, so the mode of its target can't be changed by way of it.
Status UsersFileSystem::makeUsersAloneFrom(std::uint64_t start, std::string_view path) {
  const Place place = TRY(placeOf(start, path));
  if (!place.found) return fail(Error::FileNotFound);
  Inode& in = at(*place.found);
  if (in.kind == FileKind::symlink) return fail(Error::InvalidPath);
  if (in.kind != FileKind::file && in.kind != FileKind::directory) return fail(Error::NotARegularFile);
  if (in.owner != Who::user) return fail(Error::AccessDenied);
  // An entry that is already closed to others returns before changed, so asking again on a guarded
  // entry records no fault.
  if ((in.mode & 077) == 0) return {};
  changed(*place.found, "changed a guarded entry's mode");
  in.mode &= ~std::uint32_t{077};
  return {};
}

Status UsersFileSystem::makeUsersAlone(std::string_view path) {
  return called([&] { return makeUsersAloneFrom(root_, path); });
}

Status UsersFileSystem::makeUsersAloneAt(const EntryAt& entry) {
  return called([&] { return makeUsersAloneFrom(startOf(entry), nameOf(entry)); });
}

// Does the same as makeUsersAloneFrom through an open handle, so the file meant is the one opened,
// whatever stands at its path by now. Only regular files are accepted.
Status UsersFileSystem::makeOpenFileUsersAlone(FileHandle file) {
  beforeCall();
  std::lock_guard lock(mutex_);
  const Handle* handle = handleOf(file);
  if (handle == nullptr) return fail(Error::FileSystemFailed);
  Inode& in = at(handle->inode);
  if (in.kind != FileKind::file) return fail(Error::NotARegularFile);
  if (in.owner != Who::user) return fail(Error::AccessDenied);
  if ((in.mode & 077) == 0) return {};
  changed(handle->inode, "changed a guarded file's mode");
  in.mode &= ~std::uint32_t{077};
  return {};
}

// Gives an inode a second name. If path ends in a link, the link itself gets the new name, not its
// target. An existing new name is an error and is never replaced, which lets a caller claim a name
// in one step.
Status UsersFileSystem::linkFrom(std::uint64_t start, std::string_view path, std::uint64_t new_start,
                                 std::string_view new_path) {
  const Place from = TRY(placeOf(start, path));
  if (!from.found) return fail(Error::FileNotFound);
  if (at(*from.found).kind == FileKind::directory) return fail(Error::UnsupportedService);
  const Place to = TRY(placeOf(new_start, new_path));
  if (to.found) return fail(Error::PathAlreadyExists);
  if (at(to.folder).names == 0) return fail(Error::FileNotFound);
  if (!mayWriteIn(at(to.folder))) return fail(Error::AccessDenied);
  changed(to.folder, "named a file in a guarded folder");
  addName(to.folder, to.name, *from.found);
  return {};
}

Status UsersFileSystem::link(std::string_view path, std::string_view new_path) {
  return called([&] { return linkFrom(root_, path, root_, new_path); });
}

Status UsersFileSystem::linkAt(const EntryAt& entry, const EntryAt& new_entry) {
  return called([&] { return linkFrom(startOf(entry), nameOf(entry), startOf(new_entry), nameOf(new_entry)); });
}

Status UsersFileSystem::removeFrom(std::uint64_t start, std::string_view path) {
  const Place place = TRY(placeOf(start, path));
  if (!place.found) return fail(Error::FileNotFound);
  const Inode& folder = at(place.folder);
  const Inode& entry = at(*place.found);
  if (place.name == "." || place.name == "..") return fail(Error::FileSystemFailed);
  if (!mayWriteIn(folder) || !mayUnlink(folder, entry)) return fail(Error::AccessDenied);
  // A folder that still holds entries can't go, and this is reported as PathAlreadyExists.
  if (entry.kind == FileKind::directory && !entry.entries.empty()) return fail(Error::PathAlreadyExists);
  changed(place.folder, "removed a name from a guarded folder");
  dropName(place.folder, place.name);
  return {};
}

Status UsersFileSystem::remove(std::string_view path) {
  return called([&] { return removeFrom(root_, path); });
}

Status UsersFileSystem::removeAt(const EntryAt& entry) {
  return called([&] { return removeFrom(startOf(entry), nameOf(entry)); });
}

// Moves a name, replacing what stands at the target if the kinds agree. The whole change happens
// under one lock, so no other call sees a state between the steps. Neither end's last link is
// followed: a link is moved or replaced itself.
Status UsersFileSystem::renameFrom(std::uint64_t start, std::string_view from, std::uint64_t to_start,
                                   std::string_view to) {
  const Place source = TRY(placeOf(start, from));
  if (!source.found) return fail(Error::FileNotFound);
  const Place target = TRY(placeOf(to_start, to));
  const Inode& moved = at(*source.found);
  if (!mayWriteIn(at(source.folder)) || !mayWriteIn(at(target.folder))) return fail(Error::AccessDenied);
  if (!mayUnlink(at(source.folder), moved)) return fail(Error::AccessDenied);
  if (at(target.folder).names == 0) return fail(Error::FileNotFound);
  if (target.found) {
    // Two names of the same inode: nothing is done and both names stay, as POSIX has it for
    // rename.
    if (*target.found == *source.found) return {};
    const Inode& replaced = at(*target.found);
    if (!mayUnlink(at(target.folder), replaced)) return fail(Error::AccessDenied);
    if (replaced.kind == FileKind::directory && moved.kind != FileKind::directory) return fail(Error::IsADirectory);
    if (replaced.kind != FileKind::directory && moved.kind == FileKind::directory) return fail(Error::NotADirectory);
    if (replaced.kind == FileKind::directory && !replaced.entries.empty()) return fail(Error::PathAlreadyExists);
  }
  changed(source.folder, "renamed from a guarded folder");
  changed(target.folder, "renamed into a guarded folder");
  const std::uint64_t id = *source.found;
  // The replaced entry is dropped first so that its name count goes down. The new name is then
  // added before the old one goes, so the moved inode's count runs 1, 2, 1 and never reaches 0.
  if (target.found) dropName(target.folder, target.name);
  addName(target.folder, target.name, id);
  dropName(source.folder, source.name);
  return {};
}

Status UsersFileSystem::rename(std::string_view from, std::string_view to) {
  return called([&] { return renameFrom(root_, from, root_, to); });
}

Status UsersFileSystem::renameAt(const EntryAt& from, const EntryAt& to) {
  return called([&] { return renameFrom(startOf(from), nameOf(from), startOf(to), nameOf(to)); });
}

// Lists a folder in two parts: it copies the entries under the lock, then hands them out without
// it. A visitor may therefore call the file system itself, and changes it makes don't disturb the
// listing. Callers must not hold mutex_.
Status UsersFileSystem::listFrom(std::uint64_t start, std::string_view path, void* context, EntryVisitor visit) {
  std::vector<std::tuple<std::string, FileKind, std::uint64_t>> entries;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = TRY(resolve(start, path, true));
    const Inode& folder = at(id);
    if (folder.kind != FileKind::directory) return fail(Error::NotADirectory);
    // Asks for both read and search rights, so a folder with mode 0711 that belongs to another can
    // be walked through but not listed.
    if (!may(folder, 0500, 0005)) return fail(Error::AccessDenied);
    if (folder.guarded) {
      ++guarded_reads_;
      faults_.push_back(describe("listed a guarded folder", id));
    }
    for (const auto& [name, inode] : folder.entries) entries.emplace_back(name, at(inode).kind, inode);
  }
  for (const auto& [name, kind, inode] : entries) {
    // A visitor that returns false ends the listing early; that still counts as success.
    if (!visit(context, ListedEntry{name, kind, inode})) break;
  }
  return {};
}

namespace {

// A visitor of names and kinds handed each listed entry.
struct NamesOfEntries {
  void* context;
  DirectoryVisitor visit;

  // Fits a DirectoryVisitor to the EntryVisitor form by dropping the inode number. The void
  // pointer must be a NamesOfEntries; it lives on the caller's stack, which is enough because the
  // listing ends before the caller returns.
  static bool visitEntry(void* names, const ListedEntry& entry) {
    const auto& self = *static_cast<const NamesOfEntries*>(names);
    return self.visit(self.context, entry.name, entry.kind);
  }
};

}  // namespace

Status UsersFileSystem::listDirectory(std::string_view path, void* context, DirectoryVisitor visit) {
  NamesOfEntries names{context, visit};
  return listEntries(path, &names, &NamesOfEntries::visitEntry);
}

Status UsersFileSystem::listEntries(std::string_view path, void* context, EntryVisitor visit) {
  beforeCall();
  return listFrom(root_, path, context, visit);
}

Status UsersFileSystem::listDirectoryAt(const EntryAt& entry, void* context, DirectoryVisitor visit) {
  NamesOfEntries names{context, visit};
  return listEntriesAt(entry, &names, &NamesOfEntries::visitEntry);
}

Status UsersFileSystem::listEntriesAt(const EntryAt& entry, void* context, EntryVisitor visit) {
  beforeCall();
  // The start is read under its own short lock, as startOf looks into handles_, and the lock is
  // released before listFrom takes it again.
  std::uint64_t start = 0;
  {
    std::lock_guard lock(mutex_);
    start = startOf(entry);
  }
  return listFrom(start, nameOf(entry), context, visit);
}

// Gives the same counter that stamps modified_ns. It moves on by 1 with each stamped change and
// not with time, so later changes always have larger stamps and runs repeat exactly.
__int128 UsersFileSystem::wallClockNs() {
  std::lock_guard lock(mutex_);
  return clock_ns_;
}

std::uint64_t UsersFileSystem::monotonicClockNs() {
  std::lock_guard lock(mutex_);
  return monotonic_ns_;
}

// Doesn't wait: it moves the monotonic clock on by the full duration, even when cancelled, and
// leaves the wall clock alone. Returns false if cancel is set.
bool UsersFileSystem::sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) {
  std::lock_guard lock(mutex_);
  monotonic_ns_ += duration_ns;
  return cancel == nullptr || cancel->load() == 0;
}

// The start folder is the root whatever the argument says. The handle is marked as a folder, which
// openFolderAt, makeFolderAt and readLinkAt demand and the calls that read or write data refuse.
Result<FileHandle> UsersFileSystem::openStartFolder(bool) {
  return called([&] { return newHandle(root_, true, OpenMode::read); });
}

Result<FileHandle> UsersFileSystem::openFolderAt(FileHandle folder, std::string_view name) {
  beforeCall();
  std::lock_guard lock(mutex_);
  const Handle* handle = handleOf(folder);
  if (handle == nullptr || !handle->folder) return fail(Error::FileSystemFailed);
  const Place place = TRY(placeOf(handle->inode, name));
  if (!place.found) return fail(Error::FileNotFound);
  const Inode& in = at(*place.found);
  // A link is refused even if it leads to a folder, so a caller that goes down one name at a time
  // notices each link and can read it with readLinkAt.
  if (in.kind == FileKind::symlink) return fail(Error::InvalidPath);
  if (in.kind != FileKind::directory) return fail(Error::NotADirectory);
  return newHandle(*place.found, true, OpenMode::read);
}

Status UsersFileSystem::makeFolderAt(FileHandle folder, std::string_view name, std::uint32_t mode) {
  beforeCall();
  std::lock_guard lock(mutex_);
  const Handle* handle = handleOf(folder);
  if (handle == nullptr || !handle->folder) return fail(Error::FileSystemFailed);
  const Place place = TRY(placeOf(handle->inode, name));
  if (place.found) return fail(Error::PathAlreadyExists);
  return makeFolderIn(place.folder, place.name, mode);
}

// Copies a link's target into out and returns a view of it, which is valid only as long as the
// caller's buffer.
Result<std::string_view> UsersFileSystem::readLinkAt(FileHandle folder, std::string_view name, std::span<char> out) {
  beforeCall();
  std::lock_guard lock(mutex_);
  const Handle* handle = handleOf(folder);
  if (handle == nullptr || !handle->folder) return fail(Error::FileSystemFailed);
  const Place place = TRY(placeOf(handle->inode, name));
  if (!place.found) return fail(Error::FileNotFound);
  const Inode& in = at(*place.found);
  if (in.kind != FileKind::symlink) return fail(Error::FileSystemFailed);
  // The target must be shorter than the buffer: 10 characters need room for 11, though no ending
  // zero is written.
  if (in.target.size() >= out.size()) return fail(Error::NameTooLong);
  std::memcpy(out.data(), in.target.data(), in.target.size());
  return std::string_view(out.data(), in.target.size());
}

// ---------------------------------------------------------------- the test's acts

UsersFileSystem::Place UsersFileSystem::testPlace(std::string_view path) const {
  // The test walks as root: no permission stops it.
  Place place{root_, ".", root_};
  // Does placeOf's work for the test's paths, but starts at the root even without a leading slash
  // and gives "." and ".." no special meaning. The last name isn't followed if it is a link.
  // Callers hold mutex_ and must check for folder 0 before they add or drop a name.
  std::uint64_t folder = root_;
  const std::vector<std::string> names = namesOfPath(path);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Inode& in = at(folder);
    const auto found = in.entries.find(names[i]);
    const std::optional<std::uint64_t> there =
        found == in.entries.end() ? std::nullopt : std::optional<std::uint64_t>(found->second);
    if (i + 1 == names.size()) return Place{folder, names[i], there};
    // No folder to put anything in (folder 0: none).
    if (!there) return Place{0, names[i], std::nullopt};
    std::uint64_t next = *there;
    // Follows one link per turn, since resolve is told not to follow the last one, and gives up
    // after kLinkDepth turns so that a loop of links ends.
    for (int depth = 0; at(next).kind == FileKind::symlink && depth < kLinkDepth; ++depth) {
      const Result<std::uint64_t> target = resolve(folder, at(next).target, false);
      if (!target) return Place{0, names[i], std::nullopt};
      next = *target;
    }
    folder = next;
  }
  return place;
}

std::optional<std::uint64_t> UsersFileSystem::lookup(std::string_view path) const { return testPlace(path).found; }

namespace {

// The test's own entries replace what stands at their path.
template <class Drop>
void clearPlace(const std::optional<std::uint64_t>& found, Drop&& drop) {
  if (found) drop();
}

}  // namespace

void UsersFileSystem::putFolder(std::string_view path, Who who, std::uint32_t mode, bool guarded) {
  std::lock_guard lock(mutex_);
  const Place place = testPlace(path);
  if (place.folder == 0) return;
  // The old entry's name is dropped before the new one is added, which keeps its name count right.
  // Handles open on the old entry stay with it and don't see the new one.
  clearPlace(place.found, [&] { dropName(place.folder, place.name); });
  Inode made;
  made.kind = FileKind::directory;
  made.owner = who;
  // The mode is taken as given, without the umask, and changed isn't called: the test's own acts
  // are not the program's faults.
  made.mode = mode;
  made.guarded = guarded;
  addName(place.folder, place.name, newInode(made));
}

void UsersFileSystem::putFile(std::string_view path, std::string_view contents, Who who, std::uint32_t mode,
                              bool guarded) {
  std::lock_guard lock(mutex_);
  const Place place = testPlace(path);
  if (place.folder == 0) return;
  clearPlace(place.found, [&] { dropName(place.folder, place.name); });
  Inode made;
  made.owner = who;
  made.mode = mode;
  made.data = std::string(contents);
  made.guarded = guarded;
  // Contents put there by anyone but the user count as others' bytes when the program reads them.
  made.written_by_others = who != Who::user;
  addName(place.folder, place.name, newInode(made));
}

void UsersFileSystem::putLink(std::string_view path, std::string_view target, Who who) {
  std::lock_guard lock(mutex_);
  const Place place = testPlace(path);
  if (place.folder == 0) return;
  clearPlace(place.found, [&] { dropName(place.folder, place.name); });
  Inode made;
  made.kind = FileKind::symlink;
  made.owner = who;
  made.mode = 0777;
  made.target = std::string(target);
  addName(place.folder, place.name, newInode(made));
}

void UsersFileSystem::putPipe(std::string_view path, Who who) {
  std::lock_guard lock(mutex_);
  const Place place = testPlace(path);
  if (place.folder == 0) return;
  clearPlace(place.found, [&] { dropName(place.folder, place.name); });
  Inode made;
  made.kind = FileKind::other;
  made.owner = who;
  made.mode = 0666;
  addName(place.folder, place.name, newInode(made));
}

void UsersFileSystem::putHardLink(std::string_view path, std::string_view new_path) {
  std::lock_guard lock(mutex_);
  // The inode is looked up before the new path is cleared. Even if both paths are the same, the
  // inode outlives the drop and gets its name back.
  const std::optional<std::uint64_t> entry = testPlace(path).found;
  if (!entry) return;
  const Place place = testPlace(new_path);
  if (place.folder == 0) return;
  clearPlace(place.found, [&] { dropName(place.folder, place.name); });
  addName(place.folder, place.name, *entry);
}

// Removes a name whatever its mode, owner or contents; even a full folder goes, along with
// everything reached through it.
void UsersFileSystem::take(std::string_view path) {
  std::lock_guard lock(mutex_);
  const Place place = testPlace(path);
  if (place.folder != 0 && place.found) dropName(place.folder, place.name);
}

// Changes a file in place, following links to it, so that open handles see the new bytes; whole
// replaces the contents, otherwise the bytes are added at the end. Does nothing if no regular file
// is found.
void UsersFileSystem::writeAs(Who who, std::string_view path, std::string_view bytes, bool whole) {
  std::lock_guard lock(mutex_);
  std::optional<std::uint64_t> id = testPlace(path).found;
  for (int depth = 0; id && at(*id).kind == FileKind::symlink && depth < kLinkDepth; ++depth) {
    const Result<std::uint64_t> target = resolve(testPlace(path).folder, at(*id).target, false);
    id = target ? std::optional<std::uint64_t>(*target) : std::nullopt;
  }
  if (!id || at(*id).kind != FileKind::file) return;
  Inode& in = at(*id);
  in.data = whole ? std::string(bytes) : in.data + std::string(bytes);
  in.modified_ns = ++clock_ns_;
  // The mark is set but not cleared by a later write of the user's, since others' bytes may still
  // be among the contents.
  if (who != Who::user) in.written_by_others = true;
}

void UsersFileSystem::setMode(std::string_view path, std::uint32_t mode) {
  std::lock_guard lock(mutex_);
  if (const auto id = testPlace(path).found) at(*id).mode = mode;
}

bool UsersFileSystem::exists(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return lookup(path).has_value();
}

FileKind UsersFileSystem::kindOf(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const auto id = lookup(path);
  // A missing entry gives the same answer as a pipe; exists tells the two apart.
  return id ? at(*id).kind : FileKind::other;
}

// Reads a file for the test, through a link if there is one, without going through readFrom, so it
// adds nothing to the counts. A missing file and an empty one both give an empty string.
std::string UsersFileSystem::contents(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::optional<std::uint64_t> id = lookup(path);
  if (id && at(*id).kind == FileKind::symlink) {
    const Result<std::uint64_t> target = resolve(testPlace(path).folder, at(*id).target, true);
    id = target ? std::optional<std::uint64_t>(*target) : std::nullopt;
  }
  return id ? at(*id).data : std::string();
}

std::uint32_t UsersFileSystem::modeOf(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const auto id = lookup(path);
  return id ? at(*id).mode : 0;
}

Who UsersFileSystem::ownerOf(std::string_view path) const {
  std::lock_guard lock(mutex_);
  const auto id = lookup(path);
  // Root stands for a missing entry as well, just as modeOf gives 0 for one.
  return id ? at(*id).owner : Who::root;
}

std::vector<std::string> UsersFileSystem::namesIn(std::string_view folder) const {
  std::lock_guard lock(mutex_);
  std::optional<std::uint64_t> id = lookup(folder);
  if (id && at(*id).kind == FileKind::symlink) {
    const Result<std::uint64_t> target = resolve(testPlace(folder).folder, at(*id).target, true);
    id = target ? std::optional<std::uint64_t>(*target) : std::nullopt;
  }
  std::vector<std::string> names;
  if (!id || at(*id).kind != FileKind::directory) return names;
  for (const auto& [name, inode] : at(*id).entries) names.push_back(name);
  return names;
}

int UsersFileSystem::guardedChanges() const {
  std::lock_guard lock(mutex_);
  return guarded_changes_;
}

int UsersFileSystem::guardedReads() const {
  std::lock_guard lock(mutex_);
  return guarded_reads_;
}

std::int64_t UsersFileSystem::othersBytesRead() const {
  std::lock_guard lock(mutex_);
  return others_bytes_read_;
}

std::vector<std::string> UsersFileSystem::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

std::size_t UsersFileSystem::openHandles() const {
  std::lock_guard lock(mutex_);
  // Closed handles keep their slots, so the open flags are counted rather than the size of the
  // vector. A test can use this to see that the program closed all it opened.
  return static_cast<std::size_t>(std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.open; }));
}

}  // namespace teskar::testing
