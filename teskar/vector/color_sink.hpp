#pragma once

// A sweep sink that paints one colour source-over into an image of four f32
// per pixel (premultiplied, linear light), as the dock icon is drawn.
#include <algorithm>
#include <cstdint>
#include <span>

#include "teskar/vector/color.hpp"

namespace teskar {

struct ColorSink {
  std::span<float> image;  // width × height × 4 floats, rows top to bottom
  std::uint64_t image_width = 0;
  std::uint64_t image_height = 0;
  Color color;  // premultiplied, linear light

  std::uint64_t width() const { return image_width; }
  std::uint64_t height() const { return image_height; }

  void pixel(std::uint64_t x, std::uint64_t y, float coverage) {
    const float c = std::clamp(coverage, 0.0f, 1.0f);
    if (!(c > 0)) return;
    float* px = image.data() + (y * image_width + x) * 4;
    const float keep = 1 - c * color.a;
    px[0] = c * color.r + keep * px[0];
    px[1] = c * color.g + keep * px[1];
    px[2] = c * color.b + keep * px[2];
    px[3] = c * color.a + keep * px[3];
  }
};

}  // namespace teskar
