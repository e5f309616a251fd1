#pragma once

// A fixed-capacity vector path: the software renderer's path record, also
// filled by the glyph outline reader.
#include <cstdint>
#include <type_traits>

#include "teskar/base/result.hpp"
#include "teskar/vector/path.hpp"

namespace teskar {

// Line and quadratic segments open a subpath at (0, 0) when none is open;
// close makes the subpath's start the current point. A full path fails with
// VectorPathTooComplex.
template <std::size_t N>
struct PathBuilder {
  static constexpr std::size_t kCapacity = N;

  PathElement elements[N] = {};
  std::uint32_t count = 0;
  Point start;
  Point current;
  bool subpath_open = false;

  Status moveTo(Point point) {
    TRY(append({PathVerb::move_to, {point, {}, {}}}));
    start = point;
    current = point;
    subpath_open = true;
    return {};
  }

  Status lineTo(Point point) {
    TRY(ensureSubpath());
    TRY(append({PathVerb::line_to, {point, {}, {}}}));
    current = point;
    return {};
  }

  Status quadTo(Point control, Point end) {
    TRY(ensureSubpath());
    TRY(append({PathVerb::quad_to, {control, end, {}}}));
    current = end;
    return {};
  }

  Status close() {
    if (subpath_open) {
      TRY(append({PathVerb::close, {}}));
      subpath_open = false;
    }
    current = start;
    return {};
  }

 private:
  Status append(const PathElement& element) {
    if (count >= N) return fail(Error::VectorPathTooComplex);
    elements[count++] = element;
    return {};
  }

  Status ensureSubpath() {
    if (subpath_open) return {};
    return moveTo({0, 0});
  }
};

inline constexpr std::size_t kGlyphPathCapacity = 256;
using GlyphPath = PathBuilder<kGlyphPathCapacity>;

static_assert(std::is_trivially_copyable_v<GlyphPath>);

}  // namespace teskar
