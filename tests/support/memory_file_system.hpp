#pragma once

// An in-memory file system for tests: files and directories keyed by path
// (repeated and trailing slashes folded away), positional reads and writes,
// and failures that a test can inject per path.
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
  void close(FileHandle file) override;
  Result<FileStat> stat(std::string_view path) override;
  Status remove(std::string_view path) override;
  Status rename(std::string_view from, std::string_view to) override;
  Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) override;

  // Test helpers.
  void putFile(std::string_view path, std::string_view contents);  // makes the parents too
  bool exists(std::string_view path) const;
  bool isDirectory(std::string_view path) const;
  std::string contents(std::string_view path) const;  // empty when missing
  std::uint32_t mode(std::string_view path) const;
  std::size_t openCount() const;
  // Every later open, makePath or write at `path` fails with `error`.
  void failAt(std::string_view path, Error error);
  // Writes hand over at most this many bytes per call (0: no limit).
  void limitWriteChunk(std::size_t bytes);

 private:
  struct Node {
    bool directory = false;
    std::string data;
    std::uint32_t mode = 0;
    std::int64_t modified_ns = 0;
  };
  struct OpenFile {
    std::string path;
    OpenMode mode = OpenMode::read;
    bool open = false;
  };

  static std::string normalise(std::string_view path);
  static std::string parentOf(const std::string& path);
  bool parentIsDirectory(const std::string& path) const;
  const Error* injected(const std::string& path) const;
  OpenFile* openFile(FileHandle file);

  mutable std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::map<std::string, Error> failures_;
  std::vector<OpenFile> files_;
  std::size_t write_chunk_ = 0;
  std::int64_t clock_ns_ = 0;
};

}  // namespace teskar::test
