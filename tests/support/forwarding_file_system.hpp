/*
 * Passes arguments and results through unchanged and keeps no state beyond the reference to the
 * inner file system. Calls go straight to the inner object and never come back through this one.
 * An override therefore changes only calls made on the wrapper: overriding `stat` leaves
 * `statOpen` as it was, and calls the inner object makes on itself do not reach the override.
 */
#pragma once

// A file system that hands every call to another one: a test derives from
// it and changes only the calls it is about (fails some, counts some).
// Included by tests only.
#include "teskar/runtime/file_system.hpp"

namespace teskar::testing {

class ForwardingFileSystem : public FileSystem {
 public:
  // `inner` is borrowed, so it must outlive this object.
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}
  virtual ~ForwardingFileSystem() = default;

  Status makePath(std::string_view path, std::uint32_t mode) override { return inner_.makePath(path, mode); }
  Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override {
    return inner_.open(path, mode, create_mode);
  }
  Result<std::uint64_t> size(FileHandle file) override { return inner_.size(file); }
  Result<std::size_t> readAt(FileHandle file, std::span<char> out, std::uint64_t offset) override {
    return inner_.readAt(file, out, offset);
  }
  Result<std::size_t> writeAt(FileHandle file, std::string_view bytes, std::uint64_t offset) override {
    return inner_.writeAt(file, bytes, offset);
  }
  Result<std::size_t> append(FileHandle file, std::string_view bytes) override { return inner_.append(file, bytes); }
  Result<bool> tryLock(FileHandle file) override { return inner_.tryLock(file); }
  Status truncate(FileHandle file, std::uint64_t size_bytes) override { return inner_.truncate(file, size_bytes); }
  void close(FileHandle file) override { inner_.close(file); }
  Result<FileStat> stat(std::string_view path) override { return inner_.stat(path); }
  Result<FileStat> statOpen(FileHandle file) override { return inner_.statOpen(file); }
  Status makeUsersAlone(std::string_view path) override { return inner_.makeUsersAlone(path); }
  Status makeOpenFileUsersAlone(FileHandle file) override { return inner_.makeOpenFileUsersAlone(file); }
  Status link(std::string_view path, std::string_view new_path) override { return inner_.link(path, new_path); }
  Status remove(std::string_view path) override { return inner_.remove(path); }
  Status rename(std::string_view from, std::string_view to) override { return inner_.rename(from, to); }
  // The inner file system calls `visit` itself, so an override that wants to hide or change names
  // has to pass a visitor of its own.
  Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) override {
    return inner_.listDirectory(path, context, visit);
  }
  __int128 wallClockNs() override { return inner_.wallClockNs(); }
  std::uint64_t monotonicClockNs() override { return inner_.monotonicClockNs(); }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>* cancel) override {
    return inner_.sleepFor(duration_ns, cancel);
  }

 protected:
  // For overrides that act on some calls and hand on the rest, or that need the real result before
  // changing it.
  FileSystem& inner() { return inner_; }

 private:
  FileSystem& inner_;
};

}  // namespace teskar::testing
