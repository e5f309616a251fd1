#pragma once

// One element of a vector path: a verb and three point slots. The points a
// verb uses: move_to and line_to the first; quad_to the control and the end;
// cubic_to two controls and the end; close none. Unused points stay 0 and
// still take part in equality.
#include <cstdint>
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

}  // namespace teskar
