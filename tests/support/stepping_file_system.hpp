#pragma once

// A file system that hands every call to another one after a step of the
// test's own (`step`), run before each call but the clocks, sleeps and
// truncations: a
// test acts there between any two calls of the code under test, counts
// them, or stops it at one. Included by tests and benchmarks only.
#include "tests/support/forwarding_file_system.hpp"

namespace teskar::testing {

class SteppingFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  Status makePath(std::string_view path, std::uint32_t mode) override {
    step();
    return inner().makePath(path, mode);
  }
  Result<FileHandle> open(std::string_view path, OpenMode mode, std::uint32_t create_mode) override {
    step();
    return inner().open(path, mode, create_mode);
  }
  Result<std::uint64_t> size(FileHandle file) override {
    step();
    return inner().size(file);
  }
  Result<std::size_t> readAt(FileHandle file, std::span<char> out, std::uint64_t offset) override {
    step();
    return inner().readAt(file, out, offset);
  }
  Result<std::size_t> writeAt(FileHandle file, std::string_view bytes, std::uint64_t offset) override {
    step();
    return inner().writeAt(file, bytes, offset);
  }
  Result<std::size_t> append(FileHandle file, std::string_view bytes) override {
    step();
    return inner().append(file, bytes);
  }
  Result<bool> tryLock(FileHandle file) override {
    step();
    return inner().tryLock(file);
  }
  void close(FileHandle file) override {
    step();
    inner().close(file);
  }
  Result<FileStat> stat(std::string_view path) override {
    step();
    return inner().stat(path);
  }
  Result<FileStat> statOpen(FileHandle file) override {
    step();
    return inner().statOpen(file);
  }
  Status makeUsersAlone(std::string_view path) override {
    step();
    return inner().makeUsersAlone(path);
  }
  Status makeOpenFileUsersAlone(FileHandle file) override {
    step();
    return inner().makeOpenFileUsersAlone(file);
  }
  Status link(std::string_view path, std::string_view new_path) override {
    step();
    return inner().link(path, new_path);
  }
  Status remove(std::string_view path) override {
    step();
    return inner().remove(path);
  }
  Status rename(std::string_view from, std::string_view to) override {
    step();
    return inner().rename(from, to);
  }
  Status listDirectory(std::string_view path, void* context, DirectoryVisitor visit) override {
    step();
    return inner().listDirectory(path, context, visit);
  }

 protected:
  // Runs before each call handed on.
  virtual void step() = 0;
};

}  // namespace teskar::testing
