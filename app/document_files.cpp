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
#include <optional>

#include "teskar/runtime/file_system.hpp"

namespace teskar::orvalis {
namespace {

// Paths handed to the system, NUL-terminated.
constexpr std::size_t kSystemPathCapacity = kTargetPathCapacity + 1;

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

// The hidden names of saves' new files.
constexpr std::string_view kSaveFileStem = ".orvf-save-";

// A hidden name no one can foresee: the 64 bits in it come from the
// system's random source.
Status drawTemporaryName(FileName& out) {
  char tag[kTemporaryTagBytes];
  out.clear();
  TRY(out.append(kSaveFileStem, Error::NameTooLong));
  return out.append(TRY(drawTemporaryTag(tag)), Error::NameTooLong);
}

Result<int> openFolder(std::string_view path) {
  SystemPath text;
  const char* folder = TRY(terminated(path, text));
  for (;;) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR) return fail(errorFromErrno(errno));
  }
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

// How a save's new file for the document `name` in `folder` is made: for a
// new document with 0666 (less the umask), as the document itself would be;
// in place of an existing one readable by the user only, then given the
// document's permission bits before anything is written. Only permission
// bits are carried over: never a set-user-id, set-group-id or sticky bit.
struct NewFileModes {
  std::uint32_t create = 0666;
  std::optional<std::uint32_t> document;
};

Result<NewFileModes> newFileModes(int folder, const char* name) {
  struct stat info;
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return NewFileModes{};
    return fail(errorFromErrno(errno));
  }
  TRY(requireRegularFile(info.st_mode));
  return NewFileModes{kPrivateFileMode, static_cast<std::uint32_t>(info.st_mode & 0777)};
}

// Whether the entry `name` in `folder` is the open file `file` itself.
Status requireSameFile(int folder, const char* name, int file) {
  struct stat named;
  struct stat opened;
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return fail(errorFromErrno(errno));
  if (::fstat(file, &opened) != 0) return fail(errorFromErrno(errno));
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return fail(Error::FileSystemFailed);
  return {};
}

// Takes the lock of the file a save has just made as `name` in `folder`,
// which it holds until the save ends: true when the file is the save's to
// write (locked, and still the entry under its name, or locks are not
// supported there); false when another save's removal of abandoned files
// took it first.
bool claimSaveFile(int folder, const char* name, int file) {
  const Result<bool> locked = tryLockDescriptor(file);
  if (!locked) return true;
  return *locked && requireSameFile(folder, name, file).has_value();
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

Result<DocumentFile> PosixDocumentFiles::createFileAt(DocumentFile folder, const char* name, std::uint32_t mode) {
  return createNewFileAt(folder, name, mode);
}

Status PosixDocumentFiles::beginSave(std::string_view target, PendingSave& save) {
  endSave(save);
  TRY(save.document_name.assign(nameOfPath(target), Error::NameTooLong));
  if (save.document_name.empty()) return fail(Error::InvalidPath);
  const std::string_view folder_path = folderOfPath(target);
  save.folder = TRY(openFolder(folder_path));
  // New files of earlier saves that can no longer finish (their process was
  // killed) are cleared from the folder, through the folder held open; those
  // of saves still running stay. The first save of the run in a folder does
  // it: the later ones cost no more in a folder of many files.
  posixFileSystem().sweptFolders().once(folder_path, kSaveFileStem,
                                        [&] { return removeAbandonedTemporariesAt(save.folder, kSaveFileStem); });
  const Status made = [&]() -> Status {
    SystemPath document;
    const NewFileModes modes = TRY(newFileModes(save.folder, TRY(terminated(save.document_name.view(), document))));
    // A name taken meanwhile is passed by, a few times at most.
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      TRY(drawTemporaryName(save.temporary_name));
      SystemPath temporary;
      const char* name = TRY(terminated(save.temporary_name.view(), temporary));
      auto file = createFileAt(save.folder, name, modes.create);
      if (file && !claimSaveFile(save.folder, name, *file)) {
        close(*file);
        file = fail(Error::PathAlreadyExists);
      }
      if (!file) {
        // The name is not the save's: never removed on its behalf.
        save.temporary_name.clear();
        if (file.error() == Error::PathAlreadyExists) continue;
        return fail(file.error());
      }
      save.file = *file;
      if (modes.document && ::fchmod(save.file, static_cast<mode_t>(*modes.document)) != 0) {
        return fail(errorFromErrno(errno));
      }
      return {};
    }
    return fail(Error::PathAlreadyExists);
  }();
  if (!made) endSave(save);
  return made;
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

Status PosixDocumentFiles::commitSave(PendingSave& save) {
  SystemPath temporary_text;
  SystemPath document_text;
  const char* temporary = TRY(terminated(save.temporary_name.view(), temporary_text));
  const char* document = TRY(terminated(save.document_name.view(), document_text));
  TRY(requireSameFile(save.folder, temporary, save.file));
  if (::renameat(save.folder, temporary, save.folder, document) != 0) return fail(errorFromErrno(errno));
  save.temporary_name.clear();
  // Makes the new name itself durable; a folder that cannot be synced still
  // holds the complete document.
  ::fsync(save.folder);
  return {};
}

void PosixDocumentFiles::endSave(PendingSave& save) {
  if (save.file != kNoDocumentFile) close(save.file);
  SystemPath temporary;
  if (save.folder != kNoDocumentFile && !save.temporary_name.empty()) {
    if (auto name = terminated(save.temporary_name.view(), temporary)) ::unlinkat(save.folder, *name, 0);
  }
  if (save.folder != kNoDocumentFile) ::close(save.folder);
  save = PendingSave{};
}

}  // namespace teskar::orvalis
