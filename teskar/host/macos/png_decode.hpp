#pragma once

// The dock icon's PNG reader: 8- and 16-bit grey, RGB, palette, grey + alpha
// and RGBA images, not interlaced, up to 16,384 pixels per side, expanded to
// 8-bit RGBA. Every size is checked before anything is allocated.
#include <cstdint>
#include <memory>
#include <span>

#include "teskar/base/result.hpp"

namespace teskar {

inline constexpr std::uint32_t kIconPngMaxSide = 16384;

// Pixels of four bytes (R, G, B, A, straight alpha), rows top to bottom.
struct Rgba8Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::unique_ptr<std::uint8_t[]> pixels;

  std::span<const std::uint8_t> bytes() const { return {pixels.get(), std::size_t{width} * height * 4}; }
};

// ImageDecodeFailed for a malformed or unsupported file, ImageTooLarge for a
// size that cannot be held, OutOfMemory when a buffer cannot be had.
Result<Rgba8Image> decodeIconPng(std::span<const std::uint8_t> file);

// Allocates `count` elements, or nothing when the memory cannot be had.
template <class T>
std::unique_ptr<T[]> tryAllocate(std::size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

}  // namespace teskar
