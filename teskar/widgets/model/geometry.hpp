#pragma once

// Plain geometry shared by widget layout, canvas commands and platform calls.
#include <type_traits>

namespace teskar {

// A rectangle in points: origin at the top-left, y downwards.
struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  bool operator==(const Rect&) const = default;
};

static_assert(sizeof(Rect) == 16);

struct Point {
  float x = 0;
  float y = 0;

  bool operator==(const Point&) const = default;
};
static_assert(std::is_trivially_copyable_v<Rect>);

}  // namespace teskar
