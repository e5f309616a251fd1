#include "app/document_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "teskar/base/number_text.hpp"
#include "teskar/runtime/file_system.hpp"

namespace teskar::orvalis {
namespace {

// Paths handed to the system, NUL-terminated.
constexpr std::size_t kSystemPathCapacity = kTemporaryPathCapacity + 1;

struct SystemPath {
  char bytes[kSystemPathCapacity];
};

Result<const char*> terminated(std::string_view path, SystemPath& out) {
  if (path.size() >= sizeof(out.bytes)) return fail(Error::NameTooLong);
  if (path.find('\0') != std::string_view::npos) return fail(Error::InvalidPath);
  std::memcpy(out.bytes, path.data(), path.size());
  out.bytes[path.size()] = '\0';
  return out.bytes;
}

std::string_view folderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

Status buildTemporaryPath(std::string_view target, std::uint32_t serial, TemporaryPath& out) {
  char number[kNumberTextCapacity];
  const std::string_view folder = folderOf(target);
  out.clear();
  TRY(out.append(folder, Error::NameTooLong));
  if (folder != "/") TRY(out.append("/", Error::NameTooLong));
  TRY(out.append(".orvf-save-", Error::NameTooLong));
  TRY(out.append(formatU64(static_cast<std::uint64_t>(::getpid()), number), Error::NameTooLong));
  TRY(out.append("-", Error::NameTooLong));
  TRY(out.append(formatU64(serial, number), Error::NameTooLong));
  TRY(out.append(".tmp", Error::NameTooLong));
  return {};
}

// Folders and other files that are not documents, by their type bits.
Status requireRegularFile(mode_t mode) {
  if (S_ISDIR(mode)) return fail(Error::IsADirectory);
  if (!S_ISREG(mode)) return fail(Error::NotARegularFile);
  return {};
}

// An opened file that is a regular file, switched back to blocking reads.
Status requireReadableFile(int file) {
  struct stat info;
  if (::fstat(file, &info) != 0) return fail(errorFromErrno(errno));
  TRY(requireRegularFile(info.st_mode));
  const int flags = ::fcntl(file, F_GETFL);
  if (flags < 0 || ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errorFromErrno(errno));
  return {};
}

bool inGroup(gid_t group) {
  if (group == ::getegid()) return true;
  std::array<gid_t, 256> groups;
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

// Whether the user may write the existing file at `path`. The system's answer
// first (access lists, read-only volumes); then the permission bits of the
// user's class, which a privileged user would otherwise override: a document
// marked read-only stays read-only for everyone.
Status requireWritable(const char* path, const struct stat& info) {
  if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0) return fail(errorFromErrno(errno));
  mode_t bit = S_IWOTH;
  if (info.st_uid == ::geteuid()) {
    bit = S_IWUSR;
  } else if (inGroup(info.st_gid)) {
    bit = S_IWGRP;
  }
  if ((info.st_mode & bit) == 0) return fail(Error::AccessDenied);
  return {};
}

// Permission bits for a file that replaces `target`.
mode_t modeFor(const char* target) {
  struct stat info;
  if (::stat(target, &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  return 0666;
}

}  // namespace

PosixDocumentFiles& posixDocumentFiles() {
  static PosixDocumentFiles files;
  return files;
}

Status PosixDocumentFiles::resolveTarget(std::string_view path, TargetPath& resolved) {
  SystemPath text;
  const char* system_path = TRY(terminated(path, text));
  struct stat info;
  if (::stat(system_path, &info) != 0) {
    const int error = errno;
    if (error != ENOENT) return fail(errorFromErrno(error));
    // Nothing there yet; a link that leads nowhere is refused rather than
    // replaced by the new document.
    if (::lstat(system_path, &info) == 0) return fail(Error::FileNotFound);
    return resolved.assign(path, Error::NameTooLong);
  }
  TRY(requireRegularFile(info.st_mode));
  char real[PATH_MAX];
  if (::realpath(system_path, real) == nullptr) return fail(errorFromErrno(errno));
  TRY(requireWritable(real, info));
  return resolved.assign(real, Error::NameTooLong);
}

Result<DocumentFile> PosixDocumentFiles::createBeside(std::string_view target, TemporaryPath& temporary_path) {
  SystemPath target_text;
  const char* target_path = TRY(terminated(target, target_text));
  const mode_t mode = modeFor(target_path);
  // A name left over by another process is skipped, a few times at most.
  for (int attempt = 0; attempt < 16; ++attempt) {
    TRY(buildTemporaryPath(target, next_temporary_++, temporary_path));
    SystemPath text;
    const char* path = TRY(terminated(temporary_path.view(), text));
    const int file = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file < 0) {
      if (errno == EEXIST) continue;
      return fail(errorFromErrno(errno));
    }
    if (mode != 0666) ::fchmod(file, mode);
    return file;
  }
  return fail(Error::FileSystemFailed);
}

Result<DocumentFile> PosixDocumentFiles::openForReading(std::string_view path) {
  SystemPath text;
  const char* system_path = TRY(terminated(path, text));
  // Without blocking: opening a pipe would otherwise wait for a writer.
  const int file = ::open(system_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return fail(errorFromErrno(errno));
  const Status usable = requireReadableFile(file);
  if (!usable) {
    ::close(file);
    return fail(usable.error());
  }
  return file;
}

Result<std::size_t> PosixDocumentFiles::writeAt(DocumentFile file, std::span<const std::uint8_t> bytes,
                                                std::uint64_t offset) {
  for (;;) {
    const ssize_t written = ::pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written >= 0) return static_cast<std::size_t>(written);
    if (errno != EINTR) return fail(errorFromErrno(errno));
  }
}

Result<std::size_t> PosixDocumentFiles::readAt(DocumentFile file, std::span<std::uint8_t> bytes,
                                               std::uint64_t offset) {
  for (;;) {
    const ssize_t read = ::pread(file, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (read >= 0) return static_cast<std::size_t>(read);
    if (errno != EINTR) return fail(errorFromErrno(errno));
  }
}

Result<std::uint64_t> PosixDocumentFiles::size(DocumentFile file) {
  struct stat info;
  if (::fstat(file, &info) != 0) return fail(errorFromErrno(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

Status PosixDocumentFiles::truncate(DocumentFile file, std::uint64_t size) {
  for (;;) {
    if (::ftruncate(file, static_cast<off_t>(size)) == 0) return {};
    if (errno != EINTR) return fail(errorFromErrno(errno));
  }
}

Status PosixDocumentFiles::sync(DocumentFile file) {
  if (::fsync(file) != 0) return fail(errorFromErrno(errno));
  return {};
}

void PosixDocumentFiles::close(DocumentFile file) { ::close(file); }

Status PosixDocumentFiles::replace(std::string_view from, std::string_view to) {
  SystemPath from_text;
  SystemPath to_text;
  const char* from_path = TRY(terminated(from, from_text));
  const char* to_path = TRY(terminated(to, to_text));
  if (::rename(from_path, to_path) != 0) return fail(errorFromErrno(errno));
  // Makes the new name itself durable; a folder that cannot be synced still
  // holds the complete document.
  SystemPath folder_text;
  auto folder = terminated(folderOf(to), folder_text);
  if (folder) {
    const int directory = ::open(*folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
      ::fsync(directory);
      ::close(directory);
    }
  }
  return {};
}

void PosixDocumentFiles::remove(std::string_view path) {
  SystemPath text;
  auto system_path = terminated(path, text);
  if (system_path) ::unlink(*system_path);
}

}  // namespace teskar::orvalis
