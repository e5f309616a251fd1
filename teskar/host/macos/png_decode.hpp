#pragma once

// The dock icon's PNG reader: 8- and 16-bit grey, RGB, palette, grey + alpha
// and RGBA images, not interlaced, up to 16,384 pixels per side, expanded to
// 8-bit RGBA by the image decoder under the artwork's stricter rules.
// Every size is checked before anything is allocated.
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/image/png_image.hpp"

namespace teskar {

// ImageDecodeFailed for a malformed or unsupported file, ImageTooLarge for a
// size that cannot be held, OutOfMemory when a buffer cannot be had.
inline Result<Rgba8Image> decodeIconPng(std::span<const std::uint8_t> file) {
  return decodePng(file, kIconArtworkProfile);
}

}  // namespace teskar
