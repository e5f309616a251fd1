#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"

namespace teskar::orvalis {

// A document's own path, symbolic links resolved.
inline constexpr std::size_t kTargetPathCapacity = 1024;
using TargetPath = FixedString<kTargetPathCapacity>;
// One name inside a folder (no slash).
inline constexpr std::size_t kFileNameCapacity = 255;
using FileName = FixedString<kFileNameCapacity>;

// An open file of the file layer.
using DocumentFile = int;
inline constexpr DocumentFile kNoDocumentFile = -1;

// A save under way. The document's folder is held open from the save's
// start, and the new file is made in it and at last renamed over the
// document in it, relative to that open folder: whatever happens to the
// folder's path meanwhile (renamed, replaced by a link to another folder),
// the save lands in the folder it began in or not at all.
struct PendingSave {
  DocumentFile folder = kNoDocumentFile;
  // The new file, being written under `temporary_name`.
  DocumentFile file = kNoDocumentFile;
  FileName temporary_name;
  FileName document_name;
};

// The file operations the document commands use. Errors of the operating
// system come back under the runtime file layer's names (FileNotFound,
// AccessDenied, ...).
class DocumentFiles {
 public:
  virtual ~DocumentFiles() = default;

  // The file a save of `path` replaces: `path` itself, or the document a
  // symbolic link there leads to. Refuses a folder (IsADirectory), anything
  // else that is not a regular file (NotARegularFile), a link that leads
  // nowhere (FileNotFound) and a document the user may not write
  // (AccessDenied). A path where nothing exists yet is taken as it is.
  virtual Status resolveTarget(std::string_view path, TargetPath& resolved) = 0;
  // Opens the folder of `target` and makes in it a new, empty file to write
  // under a hidden name that cannot be foreseen (drawn from the system's
  // random source), exclusively and never through a link, and holds its
  // lock until the save ends. New files of earlier saves that can no longer
  // finish (no one holds their lock) are removed from the folder first, by
  // the first save of the run in that folder. Replacing an
  // existing document, the file is created readable by the user only and
  // given the document's permission bits (0777 only: never a set-user-id,
  // set-group-id or sticky bit) before anything is written; a new document's
  // file is created with 0666 reduced by the umask. On failure nothing stays
  // open or made.
  virtual Status beginSave(std::string_view target, PendingSave& save) = 0;
  // Opens an existing regular file read-only without waiting on it; a folder
  // is refused (IsADirectory), a pipe, socket or device (NotARegularFile).
  virtual Result<DocumentFile> openForReading(std::string_view path) = 0;
  // One positional write or read; may transfer fewer bytes than asked.
  virtual Result<std::size_t> writeAt(DocumentFile file, std::span<const std::uint8_t> bytes,
                                      std::uint64_t offset) = 0;
  virtual Result<std::size_t> readAt(DocumentFile file, std::span<std::uint8_t> bytes, std::uint64_t offset) = 0;
  virtual Result<std::uint64_t> size(DocumentFile file) = 0;
  // Cuts the file (or extends it with zeros) to `size` bytes.
  virtual Status truncate(DocumentFile file, std::uint64_t size) = 0;
  // Flushes the file's contents to the storage device.
  virtual Status sync(DocumentFile file) = 0;
  virtual void close(DocumentFile file) = 0;
  // Renames the new file over the document within the save's folder, in one
  // step, and makes the rename durable. Fails, changing nothing, when the
  // entry under the temporary name is no longer the save's file.
  virtual Status commitSave(PendingSave& save) = 0;
  // Closes the save's file and folder, removing the new file first unless
  // the save was committed.
  virtual void endSave(PendingSave& save) = 0;
};

// The operating system's files.
class PosixDocumentFiles : public DocumentFiles {
 public:
  Status resolveTarget(std::string_view path, TargetPath& resolved) override;
  Status beginSave(std::string_view target, PendingSave& save) override;
  Result<DocumentFile> openForReading(std::string_view path) override;
  Result<std::size_t> writeAt(DocumentFile file, std::span<const std::uint8_t> bytes, std::uint64_t offset) override;
  Result<std::size_t> readAt(DocumentFile file, std::span<std::uint8_t> bytes, std::uint64_t offset) override;
  Result<std::uint64_t> size(DocumentFile file) override;
  Status truncate(DocumentFile file, std::uint64_t size) override;
  Status sync(DocumentFile file) override;
  void close(DocumentFile file) override;
  Status commitSave(PendingSave& save) override;
  void endSave(PendingSave& save) override;

 protected:
  // Makes the new file `name` in `folder` with `mode` (createNewFileAt): the
  // one place a save creates a file.
  virtual Result<DocumentFile> createFileAt(DocumentFile folder, const char* name, std::uint32_t mode);
};

// The process's one instance (main thread only).
PosixDocumentFiles& posixDocumentFiles();

}  // namespace teskar::orvalis
