#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/fixed_string.hpp"
#include "teskar/base/result.hpp"

namespace teskar::orvalis {

// Longest path of a temporary file written beside a document: the document's
// folder (under 1,024 bytes) and a short file name.
inline constexpr std::size_t kTemporaryPathCapacity = 1088;
using TemporaryPath = FixedString<kTemporaryPathCapacity>;
// A document's own path, symbolic links resolved.
inline constexpr std::size_t kTargetPathCapacity = 1024;
using TargetPath = FixedString<kTargetPathCapacity>;

// An open file of the file layer.
using DocumentFile = int;
inline constexpr DocumentFile kNoDocumentFile = -1;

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
  // Creates a new, empty file for reading and writing in the folder of
  // `target` and stores its path in `temporary_path`. It gets the permission
  // bits of `target` when that exists, else 0666 reduced by the umask.
  virtual Result<DocumentFile> createBeside(std::string_view target, TemporaryPath& temporary_path) = 0;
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
  // Atomically replaces `to` with `from` (same folder).
  virtual Status replace(std::string_view from, std::string_view to) = 0;
  virtual void remove(std::string_view path) = 0;
};

// The operating system's files.
class PosixDocumentFiles : public DocumentFiles {
 public:
  Status resolveTarget(std::string_view path, TargetPath& resolved) override;
  Result<DocumentFile> createBeside(std::string_view target, TemporaryPath& temporary_path) override;
  Result<DocumentFile> openForReading(std::string_view path) override;
  Result<std::size_t> writeAt(DocumentFile file, std::span<const std::uint8_t> bytes, std::uint64_t offset) override;
  Result<std::size_t> readAt(DocumentFile file, std::span<std::uint8_t> bytes, std::uint64_t offset) override;
  Result<std::uint64_t> size(DocumentFile file) override;
  Status truncate(DocumentFile file, std::uint64_t size) override;
  Status sync(DocumentFile file) override;
  void close(DocumentFile file) override;
  Status replace(std::string_view from, std::string_view to) override;
  void remove(std::string_view path) override;

 private:
  std::uint32_t next_temporary_ = 0;
};

// The process's one instance (main thread only).
PosixDocumentFiles& posixDocumentFiles();

}  // namespace teskar::orvalis
