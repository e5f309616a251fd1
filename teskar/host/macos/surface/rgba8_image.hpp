#pragma once

// The one maker of RGBA8 images for the host's image store and the surface
// views: 8 bits per component, rows of width × 4 bytes without padding,
// R, G, B, A in memory with straight (not premultiplied) alpha, device RGB;
// the size in points equals the size in pixels.
#include <cstdint>
#include <memory>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar {

// The largest width or height of an image.
inline constexpr std::uint64_t kMaxRGBA8ImageSide = 8192;

// An image of `width` × `height` pixels made from a private copy of
// `length` bytes at `rgba8`. None when a side is 0 or above 8,192, the bytes
// are missing, or `length` is not exactly width × 4 × height.
std::shared_ptr<const stand_in::Image> TeskarCreateRGBA8Image(std::uint64_t width, std::uint64_t height,
                                                              const std::uint8_t* rgba8, std::uint64_t length);

}  // namespace teskar
