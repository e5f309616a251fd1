#pragma once

// A fixed-capacity vector path: the software renderer's path record, also
// filled by the glyph outline reader.
#include <cstdint>
#include <type_traits>

#include "teskar/base/result.hpp"

namespace teskar {

enum class PathVerb : std::uint8_t { move = 0, line = 1, quadratic = 2, cubic = 3, close = 4 };

struct PathPoint {
  float x = 0;
  float y = 0;

  bool operator==(const PathPoint&) const = default;
};

struct VectorPathElement {
  PathPoint points[3];
  PathVerb verb = PathVerb::move;

  bool operator==(const VectorPathElement&) const = default;
};

// Line and quadratic segments open a subpath at (0, 0) when none is open;
// close makes the subpath's start the current point. A full path fails with
// VectorPathTooComplex.
template <std::size_t N>
struct PathBuilder {
  static constexpr std::size_t kCapacity = N;

  VectorPathElement elements[N] = {};
  std::uint32_t count = 0;
  PathPoint start;
  PathPoint current;
  bool subpath_open = false;

  Status moveTo(PathPoint point) {
    TRY(append({{point, {}, {}}, PathVerb::move}));
    start = point;
    current = point;
    subpath_open = true;
    return {};
  }

  Status lineTo(PathPoint point) {
    TRY(ensureSubpath());
    TRY(append({{point, {}, {}}, PathVerb::line}));
    current = point;
    return {};
  }

  Status quadTo(PathPoint control, PathPoint end) {
    TRY(ensureSubpath());
    TRY(append({{control, end, {}}, PathVerb::quadratic}));
    current = end;
    return {};
  }

  Status close() {
    if (subpath_open) {
      TRY(append({{}, PathVerb::close}));
      subpath_open = false;
    }
    current = start;
    return {};
  }

 private:
  Status append(const VectorPathElement& element) {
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
