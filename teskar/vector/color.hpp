#pragma once

// A colour as four f32 components from 0 to 1, alpha not premultiplied.
namespace teskar {

struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  bool operator==(const Color&) const = default;
};

static_assert(sizeof(Color) == 16);

}  // namespace teskar
