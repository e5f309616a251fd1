#pragma once

// PNG files of 8-bit RGBA pixels without compression: the image data is one
// IDAT chunk holding a zlib stream of stored deflate blocks, which every PNG
// reader accepts.
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/result.hpp"

namespace teskar {
namespace png {

inline constexpr unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint32_t kMaxStoredBlock = 65535;
inline constexpr std::uint64_t kMaxDimension = 1048576;
inline constexpr std::uint64_t kMaxChunkLength = 2147483647;

// CRC-32 of ISO 3309 (reflected, register starting at all ones, complemented
// at the end), fed in pieces.
class Crc32 {
 public:
  void update(std::span<const std::uint8_t> bytes);
  std::uint32_t value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

// Adler-32 of zlib (two sums modulo 65,521, the first starting at 1).
class Adler32 {
 public:
  void update(std::span<const std::uint8_t> bytes);
  std::uint32_t value() const { return (b_ << 16) | a_; }

 private:
  std::uint32_t a_ = 1;
  std::uint32_t b_ = 0;
};

// Writes through to `out`, keeping the CRC-32 of everything written.
class CrcWriter {
 public:
  explicit CrcWriter(ByteWriter& out) : out_(out) {}
  Status write(std::span<const std::uint8_t> bytes);
  Status writeU32(std::uint32_t value);  // big-endian
  std::uint32_t crc() const { return crc_.value(); }

 private:
  ByteWriter& out_;
  Crc32 crc_;
};

// Cuts a stream of `total` bytes into stored deflate blocks of at most
// 65,535 bytes, the last one marked final, whatever pieces it is fed in.
class StoredBlockWriter {
 public:
  StoredBlockWriter(CrcWriter& out, std::uint64_t total) : out_(out), total_(total) {}
  Status write(std::span<const std::uint8_t> bytes);

 private:
  CrcWriter& out_;
  std::uint64_t total_;
  std::uint64_t written_ = 0;
};

// One chunk: length (big-endian), the 4 type bytes, the data and the CRC-32
// of type and data.
Status writeChunk(ByteWriter& out, std::string_view type, std::span<const std::uint8_t> data);

}  // namespace png

// The byte length of the PNG of a width × height image; InvalidPngDimensions
// when a side is 0 or above 1,048,576, or the image data would not fit one
// chunk (2^31 − 1 bytes).
Result<std::uint64_t> pngEncodedSize(std::uint64_t width, std::uint64_t height);

// Writes the PNG of `pixels` (R, G, B, A bytes, rows top to bottom without
// gaps). PngPixelBufferTooSmall when `pixels` is shorter than width × height
// × 4; the writer's own failure when it lacks room.
Status encodeRgba8Png(std::span<const std::uint8_t> pixels, std::uint64_t width, std::uint64_t height, ByteWriter& out);

}  // namespace teskar
