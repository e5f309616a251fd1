#include "teskar/host/macos/stand_in/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace teskar::stand_in {
namespace {

// Closes the descriptor on every way out.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens the regular file at `path` and answers its size; without waiting, so
// a pipe or a device in its place is opened at once and refused.
std::optional<std::uint64_t> openRegularFile(const std::string& path, FileDescriptor& file) {
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// Reads into `out` until it is full or the file ends: how many bytes came;
// none on a read error.
std::optional<std::size_t> readUpTo(const FileDescriptor& file, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t count = ::read(file.fd, out.data() + done, out.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return done;
}

}  // namespace

std::optional<std::size_t> readFileHead(const std::string& path, std::span<std::uint8_t> out) {
  FileDescriptor file;
  if (!openRegularFile(path, file)) return std::nullopt;
  return readUpTo(file, out);
}

std::optional<FileBytes> readFileBytes(const std::string& path, std::uint64_t max_bytes) {
  FileDescriptor file;
  const std::optional<std::uint64_t> opened = openRegularFile(path, file);
  if (!opened) return std::nullopt;
  const std::uint64_t size = *opened;
  if (size > max_bytes) return std::nullopt;
  FileBytes out{std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]), size};
  if (!out.data) return std::nullopt;
  // A file that ends before its size (cut meanwhile) is unreadable.
  if (readUpTo(file, {out.data.get(), static_cast<std::size_t>(size)}) != size) return std::nullopt;
  return out;
}

}  // namespace teskar::stand_in
