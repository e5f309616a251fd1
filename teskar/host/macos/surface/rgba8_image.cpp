/*
 * Checks the sides first, then the byte count, and allocates only when both pass.
 */
#include "teskar/host/macos/surface/rgba8_image.hpp"

namespace teskar {

std::shared_ptr<const stand_in::Image> TeskarCreateRGBA8Image(std::uint64_t width, std::uint64_t height,
                                                              const std::uint8_t* rgba8, std::uint64_t length) {
  // Must come before the product below: a width of 2^62 would wrap width * 4 to 0 and match a
  // length of 0.
  if (width == 0 || height == 0 || width > kMaxRGBA8ImageSide || height > kMaxRGBA8ImageSide) return nullptr;
  // Both sides are at most 2^13, so the product cannot overflow.
  if (!rgba8 || length != width * 4 * height) return nullptr;
  auto image = std::make_shared<stand_in::Image>();
  image->width = width;
  image->height = height;
  image->source = "rgba";
  image->rgba.assign(rgba8, rgba8 + length);
  return image;
}

}  // namespace teskar
