#include "teskar/runtime/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/hash.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/runtime/known_folders.hpp"
#include "teskar/runtime/launch_timing.hpp"

namespace teskar {
namespace {

// A path copied into a terminated buffer for the system calls.
struct CPath {
  char bytes[kMaxPathBytes + 1];
};

Status toCPath(std::string_view path, CPath& out) {
  if (path.empty()) return fail(Error::FileNotFound);
  if (path.size() > kMaxPathBytes) return fail(Error::NameTooLong);
  if (path.find('\0') != std::string_view::npos) return fail(Error::InvalidPath);
  std::memcpy(out.bytes, path.data(), path.size());
  out.bytes[path.size()] = '\0';
  return {};
}

// Where a call acts: an open folder's descriptor (AT_FDCWD for a path) and
// the name in it, terminated.
struct CEntry {
  int folder = AT_FDCWD;
  CPath name;
};

Status toCEntry(const EntryAt& entry, CEntry& out) {
  const bool in_folder = entry.folder.value >= 0;
  out.folder = in_folder ? entry.folder.value : AT_FDCWD;
  return toCPath(in_folder ? entry.name : entry.path, out.name);
}

// The entry a path names, from the working folder.
EntryAt entryOfPath(std::string_view path) { return EntryAt{FileHandle{}, path, path}; }

FileKind kindFromMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::file;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISLNK(mode)) return FileKind::symlink;
  return FileKind::other;
}

bool isDirectory(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates one directory; an existing directory is success.
Status makeOneDirectory(const char* path, std::uint32_t mode) {
  if (::mkdir(path, static_cast<mode_t>(mode)) == 0) return {};
  const int error = errno;
  if (error == EEXIST) return isDirectory(path) ? Status{} : fail(Error::NotADirectory);
  return fail(errorFromErrno(error));
}

}  // namespace

Error errorFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT: return Error::FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return Error::AccessDenied;
    case EEXIST:
    case ENOTEMPTY: return Error::PathAlreadyExists;
    case ENOTDIR: return Error::NotADirectory;
    case EISDIR: return Error::IsADirectory;
    case ENAMETOOLONG: return Error::NameTooLong;
    case ENOSPC:
    case EDQUOT: return Error::NoSpaceLeft;
    case ENOMEM: return Error::OutOfMemory;
    case EFBIG: return Error::FileTooBig;
    default: return Error::FileSystemFailed;
  }
}

Status writeAllAt(FileSystem& fs, FileHandle file, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const std::size_t written = TRY(fs.writeAt(file, bytes, offset));
    if (written == 0 || written > bytes.size()) return fail(Error::FileSystemFailed);
    bytes.remove_prefix(written);
    offset += written;
  }
  return {};
}

Status appendAll(FileSystem& fs, FileHandle file, std::string_view bytes, std::size_t* written) {
  std::size_t total = 0;
  Status done;
  while (!bytes.empty()) {
    const Result<std::size_t> step = fs.append(file, bytes);
    if (!step || *step == 0 || *step > bytes.size()) {
      done = fail(step ? Error::FileSystemFailed : step.error());
      break;
    }
    bytes.remove_prefix(*step);
    total += *step;
  }
  if (written != nullptr) *written = total;
  return done;
}

Result<std::uint64_t> drawRandomBits() {
  std::uint64_t bits = 0;
  if (::getentropy(&bits, sizeof bits) != 0) return fail(errorFromErrno(errno));
  return bits;
}

Result<std::string_view> drawTemporaryTag(std::span<char, kTemporaryTagBytes> out) {
  const std::uint64_t bits = TRY(drawRandomBits());
  ByteWriter writer(out.data(), out.size());
  TRY(writeU64(writer, bits));
  TRY(writer.write(kTemporarySuffix));
  return writer.view();
}

namespace {

// Whether `text` is a whole decimal number of 64 bits.
bool isU64Text(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool isTemporaryFileName(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem) || !name.ends_with(kTemporarySuffix)) return false;
  const std::string_view tag = name.substr(stem.size(), name.size() - stem.size() - kTemporarySuffix.size());
  const std::size_t dot = tag.find('.');
  std::uint64_t value = 0;
  if (dot == std::string_view::npos) return isU64Text(tag, value);
  std::uint64_t index = 0;
  // The index as written: no leading zero.
  return isU64Text(tag.substr(0, dot), value) && isU64Text(tag.substr(dot + 1), index) && index >= 1 &&
         index < kSetAsideTemporaryNames && tag[dot + 1] != '0';
}

LoneFileCheck checkUsersLoneFile(const FileStat& stat) {
  if (stat.kind != FileKind::file) return LoneFileCheck::not_a_file;
  if (!stat.users_own) return LoneFileCheck::not_users;
  if (stat.writable_by_others) return LoneFileCheck::writable_by_others;
  // No name at all: one that had this one name when opened, gone from it
  // since (a save renamed a new file over it).
  if (stat.link_count > 1) return LoneFileCheck::further_names;
  return LoneFileCheck::lone;
}

std::string_view loneFileCheckText(LoneFileCheck check) {
  switch (check) {
    case LoneFileCheck::lone: return "the user's lone file";
    case LoneFileCheck::not_a_file: return "not a regular file";
    case LoneFileCheck::not_users: return "another user's file";
    case LoneFileCheck::writable_by_others: return "others may write it";
    case LoneFileCheck::further_names: return "it has another name";
  }
  return "";
}

void OnceNotice::raise() {
  std::uint8_t nothing = 0;
  state_.compare_exchange_strong(nothing, 1, std::memory_order_relaxed);
}

bool OnceNotice::take() {
  std::uint8_t raised = 1;
  return state_.compare_exchange_strong(raised, 2, std::memory_order_relaxed);
}

std::uint64_t SweptFolders::keyOf(std::string_view folder, std::string_view stem) {
  Wyhash hash(0);
  hash.update(folder);
  // The folder's path holds no byte 0: the two texts cannot run together.
  hash.update({"", 1});
  hash.update(stem);
  // 0 marks an empty entry.
  return std::max<std::uint64_t>(hash.final(), 1);
}

bool SweptFolders::contains(std::uint64_t key) const {
  for (const auto& entry : keys_) {
    if (entry.load(std::memory_order_relaxed) == key) return true;
  }
  return false;
}

void SweptFolders::clear() {
  for (auto& entry : keys_) entry.store(0, std::memory_order_relaxed);
}

void SweptFolders::add(std::uint64_t key) {
  if (contains(key)) return;
  const std::uint32_t slot = next_.fetch_add(1, std::memory_order_relaxed) % kCapacity;
  keys_[slot].store(key, std::memory_order_relaxed);
}

namespace {

// What the listing of a folder needs to weigh each entry.
struct AbandonedScan {
  FileSystem* fs;
  std::string_view folder;
  std::string_view stem;
};

// Removes the entry `name` when it is a temporary file of a save that can
// no longer finish.
bool removeIfAbandoned(void* context, std::string_view name, FileKind kind) {
  const auto& scan = *static_cast<const AbandonedScan*>(context);
  if (kind != FileKind::file || !isTemporaryFileName(name, scan.stem)) return true;
  char buffer[kMaxPathBytes];
  const std::string_view segments[] = {scan.folder, name};
  const Result<std::string_view> path = join(buffer, segments);
  if (path) (void)removeAbandonedTemporary(*scan.fs, *path);
  return true;
}

}  // namespace

// The entry is looked at before it is opened: only the user's own regular
// file with no other name is opened (no link followed, no pipe waited on,
// no file of another user's touched), and checked again once open, before
// its lock is taken. It is removed while this holds its lock and only while
// the name is still that file's.
TemporaryFound removeAbandonedTemporary(FileSystem& fs, std::string_view path, bool unlockable_too) {
  const Result<FileStat> looked = fs.stat(path);
  if (!looked) return looked.error() == Error::FileNotFound ? TemporaryFound::gone : TemporaryFound::other;
  if (!isUsersLoneFile(*looked)) return TemporaryFound::not_own;
  const Result<FileHandle> file = fs.open(path, OpenMode::read_regular, 0);
  if (!file) return file.error() == Error::FileNotFound ? TemporaryFound::gone : TemporaryFound::other;
  TemporaryFound found = TemporaryFound::other;
  const Result<FileStat> opened = fs.statOpen(*file);
  if (opened && !isUsersLoneFile(*opened)) {
    // Put in its place between the look and the open.
    found = TemporaryFound::not_own;
  } else if (opened) {
    const Result<bool> locked = fs.tryLock(*file);
    if (locked && !*locked) {
      found = TemporaryFound::in_use;
    } else if (!locked && !unlockable_too) {
      found = TemporaryFound::unlockable;
    } else {
      const Result<FileStat> named = fs.stat(path);
      if (named && isSameFile(*opened, *named) && fs.remove(path)) found = TemporaryFound::gone;
    }
  }
  fs.close(*file);
  return found;
}

bool removeAbandonedTemporaries(FileSystem& fs, std::string_view folder, std::string_view stem) {
  AbandonedScan scan{&fs, folder, stem};
  return fs.listDirectory(folder, &scan, removeIfAbandoned).has_value();
}

void removeAbandonedTemporariesOnce(FileSystem& fs, std::string_view folder, std::string_view stem) {
  fs.sweptFolders().once(folder, stem, [&] { return removeAbandonedTemporaries(fs, folder, stem); });
}

// Between making the file and locking it, a removal of abandoned temporaries
// may have locked it (the lock is then refused here) or locked and removed
// it (the name is then gone, or names whatever was made there since): either
// way the file is not the caller's.
bool claimNewTemporary(FileSystem& fs, FileHandle file, std::string_view name) {
  const Result<bool> locked = fs.tryLock(file);
  if (!locked) return true;
  if (!*locked) return false;
  const Result<FileStat> opened = fs.statOpen(file);
  const Result<FileStat> named = fs.stat(name);
  return opened && named && named->kind == FileKind::file && isSameFile(*opened, *named);
}

namespace {

// A temporary file of the save's own, locked, named `<path>.<tag>` in
// `name`.
Result<FileHandle> createOwnTemporary(FileSystem& fs, std::string_view path, std::uint32_t mode,
                                      std::span<char, kMaxPathBytes> name, std::string_view& temporary) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    char tag_buffer[kTemporaryTagBytes];
    const std::string_view tag = TRY(drawTemporaryTag(tag_buffer));
    ByteWriter writer(name.data(), name.size());
    if (!writer.write(path) || !writer.writeByte('.') || !writer.write(tag)) return fail(Error::NameTooLong);
    temporary = writer.view();
    Result<FileHandle> file = fs.open(temporary, OpenMode::create_new, mode);
    if (!file) {
      if (file.error() == Error::PathAlreadyExists) continue;
      return file;
    }
    if (claimNewTemporary(fs, *file, temporary)) return file;
    fs.close(*file);
  }
  return fail(Error::PathAlreadyExists);
}

}  // namespace

std::string_view temporaryStemOf(std::string_view path, std::span<char> buffer) {
  const std::string_view name = nameOfPath(path);
  if (name.size() + 1 > buffer.size()) return {};
  std::memcpy(buffer.data(), name.data(), name.size());
  buffer[name.size()] = '.';
  return {buffer.data(), name.size() + 1};
}

std::string_view folderOfPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::string_view nameOfPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Status writeWholeFile(FileSystem& fs, std::string_view path, std::string_view bytes, std::uint32_t mode) {
  char stem_buffer[kMaxPathBytes];
  const std::string_view stem = temporaryStemOf(path, stem_buffer);
  if (!stem.empty()) removeAbandonedTemporariesOnce(fs, folderOfPath(path), stem);

  char name[kMaxPathBytes];
  std::string_view temporary;
  const FileHandle file = TRY(createOwnTemporary(fs, path, mode, name, temporary));
  Status done = writeAllAt(fs, file, bytes, 0);
  // The rename happens while the file is still open and locked.
  if (done) done = fs.rename(temporary, path);
  // A temporary file left behind would keep the space it took (on a full
  // disk, the space the next write needs).
  if (!done) (void)fs.remove(temporary);
  fs.close(file);
  return done;
}

Result<int> createNewFileAt(int folder_fd, const char* name, std::uint32_t mode) {
  // O_EXCL alone refuses a link at the name; O_NOFOLLOW says so to readers,
  // and a system that answers a link with ELOOP gets the same error as for
  // any entry there.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  for (;;) {
    const int fd = ::openat(folder_fd, name, kFlags, static_cast<mode_t>(mode));
    if (fd >= 0) return fd;
    if (errno != EINTR) return fail(errno == ELOOP ? Error::PathAlreadyExists : errorFromErrno(errno));
  }
}

Status PosixFileSystem::makePath(std::string_view path, std::uint32_t mode) {
  CPath cpath;
  TRY(toCPath(path, cpath));
  // Each prefix ending before a slash, then the whole path.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/' || path[i - 1] == '/') continue;
    cpath.bytes[i] = '\0';
    const Status made = makeOneDirectory(cpath.bytes, mode);
    cpath.bytes[i] = '/';
    TRY(made);
  }
  return makeOneDirectory(cpath.bytes, mode);
}

namespace {

// Every kind of entry but a regular file is refused before it is opened
// (refuseSpecialEntry); in case one is put in the file's place between that
// look and the open, O_NONBLOCK keeps a FIFO or a device from blocking the
// open, O_NOCTTY keeps a terminal from becoming the process's, and the
// descriptor is refused below unless it is a regular file.
int openFlags(OpenMode mode) {
  constexpr int kGuarded = O_NONBLOCK | O_NOCTTY;
  switch (mode) {
    case OpenMode::read: return O_RDONLY | kGuarded;
    case OpenMode::read_regular: return O_RDONLY | O_NOFOLLOW | kGuarded;
    case OpenMode::append: return O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | kGuarded;
    case OpenMode::create_new: return O_WRONLY;  // opened by createNewFileAt instead
  }
  return O_RDONLY;
}

// The error for an entry of `mode` that is no regular file.
Error notRegularError(mode_t mode) { return S_ISDIR(mode) ? Error::IsADirectory : Error::NotARegularFile; }

// Looks at what stands at the path without opening it (opening a device can
// act on it), and refuses a folder, a pipe, a device or a socket. Nothing
// there, a regular file and a link that is not followed here pass: the open
// itself decides about those.
Status refuseSpecialEntry(const CEntry& entry, bool follow_link) {
  struct stat info;
  const int looked = ::fstatat(entry.folder, entry.name.bytes, &info, follow_link ? 0 : AT_SYMLINK_NOFOLLOW);
  if (looked != 0 || S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return {};
  return fail(notRegularError(info.st_mode));
}

// Only a regular file is read or appended to, and only the user's own file
// is appended to: in a folder others may write, a file another user put at
// the path would otherwise receive what is appended (and that user could
// read it, cut it or hold its lock).
Status requireRegular(int fd, OpenMode mode) {
  if (mode == OpenMode::create_new) return {};
  struct stat info;
  if (::fstat(fd, &info) != 0) return fail(errorFromErrno(errno));
  if (!S_ISREG(info.st_mode)) return fail(notRegularError(info.st_mode));
  if (mode == OpenMode::append && info.st_uid != ::geteuid()) return fail(Error::AccessDenied);
  return {};
}

// A link the user made on purpose: the link is theirs, and so is its
// folder, which no one else may write (so no one else can have put the link
// there or changed it since).
bool isUsersOwnLink(CEntry& entry) {
  char* const name = entry.name.bytes;
  struct stat link;
  if (::fstatat(entry.folder, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
      link.st_uid != ::geteuid()) {
    return false;
  }
  char* slash = std::strrchr(name, '/');
  struct stat folder;
  int listed = 0;
  if (slash == nullptr) {
    listed = ::fstatat(entry.folder, ".", &folder, 0);
  } else if (slash == name) {
    listed = ::stat("/", &folder);
  } else {
    *slash = '\0';
    listed = ::fstatat(entry.folder, name, &folder, 0);
    *slash = '/';
  }
  return listed == 0 && S_ISDIR(folder.st_mode) && folder.st_uid == ::geteuid() &&
         (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int openOnce(const CEntry& entry, int flags, std::uint32_t create_mode) {
  for (;;) {
    const int fd = ::openat(entry.folder, entry.name.bytes, flags, static_cast<mode_t>(create_mode));
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

Result<int> openDescriptor(CEntry& entry, OpenMode mode, std::uint32_t create_mode) {
  if (mode == OpenMode::create_new) return createNewFileAt(entry.folder, entry.name.bytes, create_mode);
  TRY(refuseSpecialEntry(entry, mode == OpenMode::read));
  int fd = openOnce(entry, O_CLOEXEC | openFlags(mode), create_mode);
  int error = fd < 0 ? errno : 0;
  if (error == ELOOP && mode == OpenMode::append && isUsersOwnLink(entry)) {
    // Through the user's own link, to a file that already exists.
    TRY(refuseSpecialEntry(entry, true));
    fd = openOnce(entry, O_CLOEXEC | O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY, 0);
    error = fd < 0 ? errno : 0;
  }
  if (fd < 0) return fail(error == ELOOP ? Error::InvalidPath : errorFromErrno(error));
  return fd;
}

}  // namespace

Result<FileHandle> PosixFileSystem::open(std::string_view path, OpenMode mode, std::uint32_t create_mode) {
  return openAt(entryOfPath(path), mode, create_mode);
}

Result<FileHandle> PosixFileSystem::openAt(const EntryAt& at, OpenMode mode, std::uint32_t create_mode) {
  CEntry entry;
  TRY(toCEntry(at, entry));
  const int fd = TRY(openDescriptor(entry, mode, create_mode));
  const Status checked = requireRegular(fd, mode);
  if (checked) return FileHandle{fd};
  ::close(fd);
  return fail(checked.error());
}

Result<std::uint64_t> PosixFileSystem::size(FileHandle file) {
  struct stat info;
  if (::fstat(file.value, &info) != 0) return fail(errorFromErrno(errno));
  if (S_ISDIR(info.st_mode)) return fail(Error::IsADirectory);
  return static_cast<std::uint64_t>(info.st_size);
}

Result<std::size_t> PosixFileSystem::readAt(FileHandle file, std::span<char> out, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(file.value, out.data(), out.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(errorFromErrno(errno));
  }
}

Result<std::size_t> PosixFileSystem::writeAt(FileHandle file, std::string_view bytes, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pwrite(file.value, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) return fail(Error::FileSystemFailed);
    if (errno != EINTR) return fail(errorFromErrno(errno));
  }
}

Result<std::size_t> PosixFileSystem::append(FileHandle file, std::string_view bytes) {
  for (;;) {
    const ssize_t n = ::write(file.value, bytes.data(), bytes.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) return fail(Error::FileSystemFailed);
    if (errno != EINTR) return fail(errorFromErrno(errno));
  }
}

Result<bool> tryLockDescriptor(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return fail(errorFromErrno(errno));
  }
}

Result<bool> PosixFileSystem::tryLock(FileHandle file) { return tryLockDescriptor(file.value); }

Status PosixFileSystem::truncate(FileHandle file, std::uint64_t size_bytes) {
  for (;;) {
    if (::ftruncate(file.value, static_cast<off_t>(size_bytes)) == 0) return {};
    if (errno != EINTR) return fail(errorFromErrno(errno));
  }
}

void PosixFileSystem::close(FileHandle file) {
  if (file.value >= 0) ::close(file.value);
}

namespace {

// What the system says of a file, written into `out` field by field.
void describeFile(const struct stat& info, FileStat& out) {
  out.size_bytes = static_cast<std::uint64_t>(info.st_size);
  out.modified_ns = static_cast<__int128>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  out.kind = kindFromMode(info.st_mode);
  out.device = static_cast<std::uint64_t>(info.st_dev);
  out.inode = static_cast<std::uint64_t>(info.st_ino);
  out.users_own = info.st_uid == ::geteuid();
  out.owned_by_root = info.st_uid == 0;
  out.writable_by_others = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  out.link_count = static_cast<std::uint64_t>(info.st_nlink);
  out.open_to_others = S_ISREG(info.st_mode) && out.users_own && (info.st_mode & 077) != 0;
}

FileStat fileStatOf(const struct stat& info) {
  FileStat result;
  describeFile(info, result);
  return result;
}

// The same, made in the answer itself (no copy on a stat's way back).
Result<FileStat> lookedFile(const struct stat& info) {
  Result<FileStat> looked{std::in_place};
  describeFile(info, *looked);
  return looked;
}

}  // namespace

Result<FileStat> PosixFileSystem::stat(std::string_view path) { return statAt(entryOfPath(path)); }

Result<FileStat> PosixFileSystem::statAt(const EntryAt& at) {
  CEntry entry;
  TRY(toCEntry(at, entry));
  struct stat info;
  if (::fstatat(entry.folder, entry.name.bytes, &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(errorFromErrno(errno));
  return lookedFile(info);
}

Result<FileStat> PosixFileSystem::statOpen(FileHandle file) {
  struct stat info;
  if (::fstat(file.value, &info) != 0) return fail(errorFromErrno(errno));
  return lookedFile(info);
}

// Only a folder or a regular file is opened (a device is never touched),
// never through a link, and its mode is changed only when the open entry
// is still the one looked at and the user's.
Status PosixFileSystem::makeUsersAlone(std::string_view path) { return makeUsersAloneAt(entryOfPath(path)); }

Status PosixFileSystem::makeUsersAloneAt(const EntryAt& at) {
  CEntry entry;
  TRY(toCEntry(at, entry));
  struct stat looked;
  if (::fstatat(entry.folder, entry.name.bytes, &looked, AT_SYMLINK_NOFOLLOW) != 0) return fail(errorFromErrno(errno));
  if (S_ISLNK(looked.st_mode)) return fail(Error::InvalidPath);
  if (!S_ISREG(looked.st_mode) && !S_ISDIR(looked.st_mode)) return fail(Error::NotARegularFile);
  if (looked.st_uid != ::geteuid()) return fail(Error::AccessDenied);
  if ((looked.st_mode & 077) == 0) return {};
  const int fd = openOnce(entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return fail(errno == ELOOP ? Error::InvalidPath : errorFromErrno(errno));
  struct stat opened;
  Status done;
  if (::fstat(fd, &opened) != 0) {
    done = fail(errorFromErrno(errno));
  } else if (!isSameFile(fileStatOf(opened), fileStatOf(looked)) || opened.st_uid != ::geteuid()) {
    done = fail(Error::AccessDenied);
  } else if (::fchmod(fd, opened.st_mode & 07777 & ~mode_t{077}) != 0) {
    done = fail(errorFromErrno(errno));
  }
  ::close(fd);
  return done;
}

Status PosixFileSystem::makeOpenFileUsersAlone(FileHandle file) {
  struct stat opened;
  if (::fstat(file.value, &opened) != 0) return fail(errorFromErrno(errno));
  if (!S_ISREG(opened.st_mode)) return fail(notRegularError(opened.st_mode));
  if (opened.st_uid != ::geteuid()) return fail(Error::AccessDenied);
  if ((opened.st_mode & 077) == 0) return {};
  if (::fchmod(file.value, opened.st_mode & 07777 & ~mode_t{077}) != 0) return fail(errorFromErrno(errno));
  return {};
}

// linkat without AT_SYMLINK_FOLLOW names the entry itself, a link included.
// A file system without further names (FAT, a share without them) refuses
// with EPERM, or says it does not know the call.
Status PosixFileSystem::link(std::string_view path, std::string_view new_path) {
  return linkAt(entryOfPath(path), entryOfPath(new_path));
}

Status PosixFileSystem::linkAt(const EntryAt& at, const EntryAt& new_at) {
  CEntry entry;
  CEntry new_entry;
  TRY(toCEntry(at, entry));
  TRY(toCEntry(new_at, new_entry));
  if (::linkat(entry.folder, entry.name.bytes, new_entry.folder, new_entry.name.bytes, 0) == 0) return {};
  const int error = errno;
  if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) return fail(Error::UnsupportedService);
  return fail(errorFromErrno(error));
}

Status PosixFileSystem::remove(std::string_view path) { return removeAt(entryOfPath(path)); }

Status PosixFileSystem::removeAt(const EntryAt& at) {
  CEntry entry;
  TRY(toCEntry(at, entry));
  if (::unlinkat(entry.folder, entry.name.bytes, 0) == 0) return {};
  if (errno == EISDIR || errno == EPERM) {
    if (::unlinkat(entry.folder, entry.name.bytes, AT_REMOVEDIR) == 0) return {};
  }
  return fail(errorFromErrno(errno));
}

Status PosixFileSystem::rename(std::string_view from, std::string_view to) {
  return renameAt(entryOfPath(from), entryOfPath(to));
}

Status PosixFileSystem::renameAt(const EntryAt& from, const EntryAt& to) {
  CEntry cfrom;
  CEntry cto;
  TRY(toCEntry(from, cfrom));
  TRY(toCEntry(to, cto));
  if (::renameat(cfrom.folder, cfrom.name.bytes, cto.folder, cto.name.bytes) != 0) return fail(errorFromErrno(errno));
  return {};
}

namespace {

inline constexpr std::size_t kListingBufferBytes = 2048;

FileKind kindFromDirentType(int directory_fd, const char* name, unsigned char type) {
  switch (type) {
    case DT_REG: return FileKind::file;
    case DT_DIR: return FileKind::directory;
    case DT_LNK: return FileKind::symlink;
    case DT_UNKNOWN: {
      // Some file systems leave the type out; ask for it.
      struct stat info;
      if (::fstatat(directory_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) return kindFromMode(info.st_mode);
      return FileKind::other;
    }
    default: return FileKind::other;
  }
}

// Visits the entries of one getdents64 batch; false once the visitor asked
// to stop.
bool visitBatch(int directory_fd, const char* bytes, std::size_t count, void* context, EntryVisitor visit) {
  // Record layout: inode (8), offset (8), record length (2), type (1), name.
  constexpr std::size_t kLengthAt = 16;
  constexpr std::size_t kTypeAt = 18;
  constexpr std::size_t kNameAt = 19;
  std::size_t at = 0;
  while (at + kNameAt < count) {
    std::uint16_t length = 0;
    std::memcpy(&length, bytes + at + kLengthAt, sizeof length);
    if (length <= kNameAt || at + length > count) return false;
    std::uint64_t inode = 0;
    std::memcpy(&inode, bytes + at, sizeof inode);
    const char* name = bytes + at + kNameAt;
    const std::size_t room = length - kNameAt;
    const unsigned char type = static_cast<unsigned char>(bytes[at + kTypeAt]);
    at += length;
    // "." and ".." (every listing has them) are passed by before the
    // name's length is taken.
    if (name[0] == '.' &&
        (room < 2 || name[1] == '\0' || (name[1] == '.' && (room < 3 || name[2] == '\0')))) {
      continue;
    }
    const std::string_view text(name, ::strnlen(name, room));
    if (!visit(context, ListedEntry{text, kindFromDirentType(directory_fd, name, type), inode})) return false;
  }
  return true;
}

// Reads the open folder `directory_fd` through a fixed buffer: no
// allocation, so listing is fit for the automation watcher thread.
Status listOpenDirectory(int directory_fd, void* context, EntryVisitor visit) {
  alignas(8) char buffer[kListingBufferBytes];
  for (;;) {
    const ssize_t n = ::getdents64(directory_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errorFromErrno(errno));
    if (n == 0) return {};
    if (!visitBatch(directory_fd, buffer, static_cast<std::size_t>(n), context, visit)) return {};
  }
}

// A listing's entries handed to a visitor of names and kinds.
struct NamesOnly {
  void* context;
  DirectoryVisitor visit;

  static bool visitEntry(void* names, const ListedEntry& entry) {
    const auto& self = *static_cast<const NamesOnly*>(names);
    return self.visit(self.context, entry.name, entry.kind);
  }
};

Status listOpenDirectory(int directory_fd, void* context, DirectoryVisitor visit) {
  NamesOnly names{context, visit};
  return listOpenDirectory(directory_fd, &names, &NamesOnly::visitEntry);
}

// And a visitor of entries handed names and kinds, the inode left out.
struct EntriesOfNames {
  void* context;
  EntryVisitor visit;

  static bool visitName(void* entries, std::string_view name, FileKind kind) {
    const auto& self = *static_cast<const EntriesOfNames*>(entries);
    return self.visit(self.context, ListedEntry{name, kind, 0});
  }
};

int openDirectoryAt(int folder_fd, const char* path) {
  for (;;) {
    const int fd = ::openat(folder_fd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

Status FileSystem::listEntries(std::string_view path, void* context, EntryVisitor visit) {
  EntriesOfNames entries{context, visit};
  return listDirectory(path, &entries, &EntriesOfNames::visitName);
}

Status FileSystem::listEntriesAt(const EntryAt& entry, void* context, EntryVisitor visit) {
  if (entry.folder.value < 0) return listEntries(entry.path, context, visit);
  EntriesOfNames entries{context, visit};
  return listDirectoryAt(entry, &entries, &EntriesOfNames::visitName);
}

Status listNamesOfEntries(FileSystem& fs, std::string_view path, void* context, DirectoryVisitor visit) {
  NamesOnly names{context, visit};
  return fs.listEntries(path, &names, &NamesOnly::visitEntry);
}

Status PosixFileSystem::listDirectory(std::string_view path, void* context, DirectoryVisitor visit) {
  return listDirectoryAt(entryOfPath(path), context, visit);
}

Status PosixFileSystem::listEntries(std::string_view path, void* context, EntryVisitor visit) {
  return listEntriesAt(entryOfPath(path), context, visit);
}

Status PosixFileSystem::listDirectoryAt(const EntryAt& at, void* context, DirectoryVisitor visit) {
  NamesOnly names{context, visit};
  return listEntriesAt(at, &names, &NamesOnly::visitEntry);
}

Status PosixFileSystem::listEntriesAt(const EntryAt& at, void* context, EntryVisitor visit) {
  CEntry entry;
  TRY(toCEntry(at, entry));
  const int fd = openDirectoryAt(entry.folder, entry.name.bytes);
  if (fd < 0) return fail(errorFromErrno(errno));
  const Status listed = listOpenDirectory(fd, context, visit);
  ::close(fd);
  return listed;
}

namespace {

// Removes the entry `name` of the open folder `folder_fd` when it is a
// temporary file of a save that can no longer finish, as removeIfAbandoned
// does by path.
struct AbandonedScanAt {
  int folder_fd;
  std::string_view stem;
};

bool removeIfAbandonedAt(void* context, std::string_view name, FileKind kind) {
  const auto& scan = *static_cast<const AbandonedScanAt*>(context);
  if (kind != FileKind::file || !isTemporaryFileName(name, scan.stem)) return true;
  char terminated[kMaxPathBytes + 1];
  if (name.size() > kMaxPathBytes) return true;
  std::memcpy(terminated, name.data(), name.size());
  terminated[name.size()] = '\0';
  struct stat looked;
  if (::fstatat(scan.folder_fd, terminated, &looked, AT_SYMLINK_NOFOLLOW) != 0 ||
      !isUsersLoneFile(fileStatOf(looked))) {
    return true;
  }
  int fd = -1;
  do {
    fd = ::openat(scan.folder_fd, terminated, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return true;
  struct stat opened;
  struct stat named;
  if (::fstat(fd, &opened) == 0 && isUsersLoneFile(fileStatOf(opened))) {
    const Result<bool> locked = tryLockDescriptor(fd);
    if (locked && *locked && ::fstatat(scan.folder_fd, terminated, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        isSameFile(fileStatOf(opened), fileStatOf(named))) {
      (void)::unlinkat(scan.folder_fd, terminated, 0);
    }
  }
  ::close(fd);
  return true;
}

}  // namespace

bool removeAbandonedTemporariesAt(int folder_fd, std::string_view stem) {
  // A descriptor of its own: the listing moves through the folder, and the
  // caller's descriptor keeps its place.
  const int fd = openDirectoryAt(folder_fd, ".");
  if (fd < 0) return false;
  AbandonedScanAt scan{folder_fd, stem};
  const Status listed = listOpenDirectory(fd, &scan, removeIfAbandonedAt);
  ::close(fd);
  return listed.has_value();
}

__int128 PosixFileSystem::wallClockNs() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return static_cast<__int128>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::uint64_t PosixFileSystem::monotonicClockNs() { return monotonicNanoseconds(); }

// Sleeps in slices of at most 5 ms so that a cancel is seen quickly, and a
// sleep of 5 ms (the automation watcher's) wakes the thread once.
bool PosixFileSystem::sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) {
  constexpr std::uint64_t kSliceNs = 5'000'000;
  std::uint64_t left_ns = duration_ns;
  while (left_ns > 0) {
    if (cancel != nullptr && cancel->load(std::memory_order_acquire) != 0) return false;
    const std::uint64_t slice_ns = std::min(left_ns, kSliceNs);
    timespec wanted{0, static_cast<long>(slice_ns)};
    timespec rest{};
    while (::nanosleep(&wanted, &rest) != 0) {
      if (errno != EINTR) return false;
      wanted = rest;
    }
    left_ns -= slice_ns;
  }
  return cancel == nullptr || cancel->load(std::memory_order_acquire) == 0;
}

namespace {

// Folders a walk passes through are opened without being read: a folder the
// user may pass through but not list is walked too.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

Result<FileHandle> openFolderDescriptor(int folder, const char* name, int flags) {
  for (;;) {
    const int fd = ::openat(folder, name, flags);
    if (fd >= 0) return FileHandle{fd};
    if (errno != EINTR) return fail(errorFromErrno(errno));
  }
}

}  // namespace

Result<FileHandle> PosixFileSystem::openStartFolder(bool absolute) {
  return openFolderDescriptor(AT_FDCWD, absolute ? "/" : ".", kFolderFlags);
}

Result<FileHandle> PosixFileSystem::openFolderAt(FileHandle folder, std::string_view name) {
  CPath cname;
  TRY(toCPath(name, cname));
  const Result<FileHandle> opened = openFolderDescriptor(folder.value, cname.bytes, kFolderFlags | O_NOFOLLOW);
  if (opened || opened.error() != Error::NotADirectory) return opened;
  // A link (refused by O_NOFOLLOW, or opened as itself and then not a
  // folder), or something else.
  struct stat looked;
  if (::fstatat(folder.value, cname.bytes, &looked, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(looked.st_mode)) {
    return fail(Error::InvalidPath);
  }
  return opened;
}

Status PosixFileSystem::makeFolderAt(FileHandle folder, std::string_view name, std::uint32_t mode) {
  CPath cname;
  TRY(toCPath(name, cname));
  if (::mkdirat(folder.value, cname.bytes, static_cast<mode_t>(mode)) == 0) return {};
  return fail(errorFromErrno(errno));
}

Result<std::string_view> PosixFileSystem::readLinkAt(FileHandle folder, std::string_view name, std::span<char> out) {
  CPath cname;
  TRY(toCPath(name, cname));
  const ssize_t n = ::readlinkat(folder.value, cname.bytes, out.data(), out.size());
  if (n < 0) return fail(errorFromErrno(errno));
  if (static_cast<std::size_t>(n) >= out.size()) return fail(Error::NameTooLong);
  return std::string_view(out.data(), static_cast<std::size_t>(n));
}

PosixFileSystem& posixFileSystem() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace teskar
