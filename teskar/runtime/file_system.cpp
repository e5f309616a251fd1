#include "teskar/runtime/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

Status writeWholeFile(FileSystem& fs, std::string_view path, std::string_view bytes, std::uint32_t mode) {
  const FileHandle file = TRY(fs.open(path, OpenMode::write_truncate, mode));
  const Status written = writeAllAt(fs, file, bytes, 0);
  fs.close(file);
  return written;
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

Result<FileHandle> PosixFileSystem::open(std::string_view path, OpenMode mode, std::uint32_t create_mode) {
  CPath cpath;
  TRY(toCPath(path, cpath));
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::read: flags |= O_RDONLY; break;
    case OpenMode::write: flags |= O_WRONLY | O_CREAT; break;
    case OpenMode::write_truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  for (;;) {
    const int fd = ::open(cpath.bytes, flags, static_cast<mode_t>(create_mode));
    if (fd >= 0) return FileHandle{fd};
    if (errno != EINTR) return fail(errorFromErrno(errno));
  }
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

void PosixFileSystem::close(FileHandle file) {
  if (file.value >= 0) ::close(file.value);
}

Result<FileStat> PosixFileSystem::stat(std::string_view path) {
  CPath cpath;
  TRY(toCPath(path, cpath));
  struct stat info;
  if (::lstat(cpath.bytes, &info) != 0) return fail(errorFromErrno(errno));
  FileStat result;
  result.size_bytes = static_cast<std::uint64_t>(info.st_size);
  result.modified_ns = static_cast<__int128>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  result.kind = kindFromMode(info.st_mode);
  return result;
}

Status PosixFileSystem::remove(std::string_view path) {
  CPath cpath;
  TRY(toCPath(path, cpath));
  if (::unlink(cpath.bytes) == 0) return {};
  if (errno == EISDIR || errno == EPERM) {
    if (::rmdir(cpath.bytes) == 0) return {};
  }
  return fail(errorFromErrno(errno));
}

Status PosixFileSystem::rename(std::string_view from, std::string_view to) {
  CPath cfrom;
  CPath cto;
  TRY(toCPath(from, cfrom));
  TRY(toCPath(to, cto));
  if (::rename(cfrom.bytes, cto.bytes) != 0) return fail(errorFromErrno(errno));
  return {};
}

Status PosixFileSystem::listDirectory(std::string_view path, void* context, DirectoryVisitor visit) {
  CPath cpath;
  TRY(toCPath(path, cpath));
  DIR* dir = ::opendir(cpath.bytes);
  if (dir == nullptr) return fail(errorFromErrno(errno));
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    FileKind kind = FileKind::other;
    switch (entry->d_type) {
      case DT_REG: kind = FileKind::file; break;
      case DT_DIR: kind = FileKind::directory; break;
      case DT_LNK: kind = FileKind::symlink; break;
      case DT_UNKNOWN: {
        // Some file systems leave the type out; ask for it.
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) kind = kindFromMode(info.st_mode);
        break;
      }
      default: break;
    }
    if (!visit(context, name, kind)) break;
  }
  ::closedir(dir);
  if (error != 0) return fail(errorFromErrno(error));
  return {};
}

PosixFileSystem& posixFileSystem() {
  static PosixFileSystem instance;
  return instance;
}

}  // namespace teskar
