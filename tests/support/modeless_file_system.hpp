#pragma once

// A file system that cannot make a file the user's alone, as it answers:
// the disk seen through FAT, a share mounted with a fixed file mode, or one
// without further names. Included by tests and benchmarks only.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "teskar/runtime/file_system.hpp"
#include "tests/support/forwarding_file_system.hpp"

namespace teskar::testing {

// How a file system that cannot make a file the user's alone answers.
enum class Modeless : std::uint8_t {
  // Every file shows bits for others whatever it was made with, and a mode
  // change is taken and not kept (a share mounted with file_mode=0644,
  // bindfs --perms=a+r --chmod-ignore).
  fixed_modes,
  // Every file shows bits for others, a mode change is refused and there
  // are no further names (FAT or exFAT mounted with umask=022).
  fat,
  // Modes are kept, but there are no further names.
  no_links,
};

inline const char* nameOf(Modeless kind) {
  switch (kind) {
    case Modeless::fixed_modes: return "fixed modes";
    case Modeless::fat: return "FAT";
    case Modeless::no_links: return "no links";
  }
  return "?";
}

// The disk through a file system that answers as `kind` says; sleeps not
// slept but counted.
class ModelessDisk final : public ForwardingFileSystem {
 public:
  explicit ModelessDisk(Modeless kind) : ForwardingFileSystem(posixFileSystem()), kind_(kind) {}

  Result<FileStat> stat(std::string_view path) override { return shown(inner().stat(path)); }
  Result<FileStat> statOpen(FileHandle file) override { return shown(inner().statOpen(file)); }
  Status makeUsersAlone(std::string_view path) override {
    if (kind_ == Modeless::no_links) return inner().makeUsersAlone(path);
    return kind_ == Modeless::fat ? fail(Error::AccessDenied) : Status{};
  }
  Status makeOpenFileUsersAlone(FileHandle file) override {
    if (kind_ == Modeless::no_links) return inner().makeOpenFileUsersAlone(file);
    return kind_ == Modeless::fat ? fail(Error::AccessDenied) : Status{};
  }
  Status link(std::string_view path, std::string_view new_path) override {
    if (kind_ == Modeless::fixed_modes) return inner().link(path, new_path);
    return fail(Error::UnsupportedService);
  }
  std::uint64_t monotonicClockNs() override { return clock_ns_; }
  bool sleepFor(std::uint64_t duration_ns, const std::atomic<std::uint8_t>*) override {
    clock_ns_ += duration_ns;
    ++sleeps_;
    return true;
  }
  int sleeps() const { return sleeps_; }

 private:
  Result<FileStat> shown(Result<FileStat> found) const {
    if (found && kind_ != Modeless::no_links && found->kind == FileKind::file) found->open_to_others = true;
    return found;
  }

  Modeless kind_;
  std::uint64_t clock_ns_ = 1'000'000'000;
  int sleeps_ = 0;
};

}  // namespace teskar::testing
