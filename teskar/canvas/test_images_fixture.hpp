#pragma once

// Images for tests that draw frames on both painters: the reference
// renderer of screenshots and the GPU surface's CPU painter each hold them.
#include <cstdint>
#include <memory>
#include <vector>

#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/reference/pixel_rules.hpp"

namespace teskar::testing {

// Two images both painters hold: 6 × 4 stripes with a translucent corner,
// and 5 × 9 checks.
struct TestImage {
  std::uint64_t id;
  std::uint64_t width;
  std::uint64_t height;
  std::vector<std::uint8_t> rgba;
};

inline std::vector<TestImage> testImages() {
  std::vector<TestImage> images{{1, 6, 4, {}}, {2, 5, 9, {}}};
  for (TestImage& image : images) {
    for (std::uint64_t y = 0; y < image.height; ++y) {
      for (std::uint64_t x = 0; x < image.width; ++x) {
        const bool odd = image.id == 1 ? x % 2 != 0 : (x + y) % 2 != 0;
        const std::uint8_t a = (x == 0 && y == 0) ? 90 : 255;
        const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(odd ? 240 : 20), static_cast<std::uint8_t>(25 * y),
                                      static_cast<std::uint8_t>(200 - 30 * x), a};
        image.rgba.insert(image.rgba.end(), rgba, rgba + 4);
      }
    }
  }
  return images;
}

// The images as the reference renderer takes them; they borrow the pixels.
inline std::vector<ReferenceImage> referenceImages(const std::vector<TestImage>& images) {
  std::vector<ReferenceImage> out;
  for (const TestImage& image : images) out.push_back({image.id, image.width, image.height, image.rgba, {}});
  return out;
}

// The images as a surface's image table holds them.
inline std::shared_ptr<const stand_in::Image> surfaceImage(const TestImage& image) {
  auto made = std::make_shared<stand_in::Image>();
  made->width = image.width;
  made->height = image.height;
  made->rgba = image.rgba;
  return made;
}

}  // namespace teskar::testing
