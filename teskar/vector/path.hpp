#pragma once

// One element of a vector path: a verb and three point slots. The points a
// verb uses: move_to and line_to the first; quad_to the control and the end;
// cubic_to two controls and the end; close none. Unused points stay 0 and
// still take part in equality.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>

#include "teskar/vector/geometry.hpp"

namespace teskar {

enum class PathVerb : std::uint8_t { move_to = 0, line_to = 1, quad_to = 2, cubic_to = 3, close = 4 };

struct PathElement {
  PathVerb verb = PathVerb::move_to;
  Point points[3];

  bool operator==(const PathElement&) const = default;
};

static_assert(sizeof(PathElement) == 28);
static_assert(std::is_trivially_copyable_v<PathElement>);

// Points each verb uses: move_to and line_to the first, quad_to two,
// cubic_to three, close none.
inline constexpr std::uint8_t kVerbPointCount[] = {1, 1, 2, 3, 0};

// The box of every point the elements use, their curves' controls
// included, so that it holds the curves too; none when they use no point.
inline std::optional<Rect> pathPointBounds(std::span<const PathElement> elements) {
  bool any = false;
  float left = 0, top = 0, right = 0, bottom = 0;
  for (const PathElement& element : elements) {
    const auto verb = static_cast<std::size_t>(element.verb);
    const std::uint8_t used = verb < std::size(kVerbPointCount) ? kVerbPointCount[verb] : 0;
    for (std::uint8_t i = 0; i < used; ++i) {
      const Point p = element.points[i];
      left = any ? std::min(left, p.x) : p.x;
      top = any ? std::min(top, p.y) : p.y;
      right = any ? std::max(right, p.x) : p.x;
      bottom = any ? std::max(bottom, p.y) : p.y;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace teskar
