#pragma once

// File reads for the stand-in's image, font and media loading: regular files
// only, opened without waiting on a pipe or a device in their place, their
// size checked against a limit before anything is allocated.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace teskar::stand_in {

// The largest image or font file the stand-in reads.
inline constexpr std::uint64_t kMaxResourceFileBytes = 256ull << 20;

struct FileBytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;

  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// The bytes of the regular file at `path`, at most `max_bytes` of them;
// none when the file is missing, not a regular file, larger than the limit,
// unreadable, or the memory cannot be had.
std::optional<FileBytes> readFileBytes(const std::string& path, std::uint64_t max_bytes);

// The first bytes of the regular file at `path`, up to `out.size()`; none
// when the file is missing, not a regular file or unreadable.
std::optional<std::size_t> readFileHead(const std::string& path, std::span<std::uint8_t> out);

}  // namespace teskar::stand_in
