/*
 * Sizes the triangle geometry of a path without building any vertices. consumePath walks the
 * elements once to count them, derives vertices and indices from the counts, and appends a record
 * with a fingerprint to the caller's list. pathGeometryIdentity later reduces such a record to
 * what tells it apart from others.
 */
#include "teskar/canvas/model/path_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/base/hash.hpp"
#include "teskar/canvas/model/fnv_fold.hpp"
#include "teskar/canvas/model/render_fingerprints.hpp"

namespace teskar {

namespace {

constexpr std::uint64_t kFillStart = 0xc2e788ab19d8b972ull;
constexpr std::uint64_t kStrokeStart = 0x2cc53b0d2b5d736bull;
// Ties each start value to the hash of its text at compile time. The two differ so that a fill and
// a stroke of the same path get different fingerprints.
static_assert(fnv1a64("path_geometryfill") == kFillStart);
static_assert(fnv1a64("path_geometrystroke") == kStrokeStart);

constexpr std::uint64_t kCurvePieces = 12;

struct PathCounts {
  std::uint64_t moves = 0, lines = 0, quadratics = 0, cubics = 0, segments = 0, points = 0;
};

// `open` says whether there is a current point. A close adds a segment but no point, since it
// returns to an existing one, and leaves `open` set.
PathCounts countPath(std::span<const PathElement> elements) {
  PathCounts n;
  bool open = false;
  for (const PathElement& e : elements) {
    switch (e.verb) {
      case PathVerb::move_to:
        ++n.moves, ++n.points, open = true;
        break;
      case PathVerb::line_to:
        if (open) {
          ++n.lines, ++n.segments, ++n.points;
        } else {
          ++n.moves, ++n.points, open = true;
        }
        break;
      case PathVerb::quad_to:
        if (open) ++n.quadratics, n.segments += kCurvePieces, n.points += kCurvePieces;
        break;
      case PathVerb::cubic_to:
        if (open) ++n.cubics, n.segments += kCurvePieces, n.points += kCurvePieces;
        break;
      case PathVerb::close:
        if (open) ++n.lines, ++n.segments;
        break;
      default:  // an unknown verb is skipped
        break;
    }
  }
  return n;
}

// The command's index is not folded in, so a path keeps its fingerprint when it moves within the
// frame.
std::uint64_t geometryFingerprint(bool stroke, const RenderCommand& command, std::span<const PathElement> elements,
                                  float width) {
  FnvFold f{stroke ? kStrokeStart : kFillStart};
  f.optionalKey(command.key_present, command.key);
  f.h = resourceHashAffine(f.h, std::span<const float, 6>(command.transform));
  f.h = resourceHashPath(f.h, elements);
  f.f32(width);
  return f.h;
}

}  // namespace

float deviceStrokeWidth(float width, const float (&m)[6]) {
  const float scale = std::max({std::hypot(m[0], m[1]), std::hypot(m[2], m[3]), 0.0001f});
  return width * scale;
}

Status consumePath(RenderPathGeometryList& planner, bool stroke, const RenderCommand& command,
                   std::uint64_t command_index, std::span<const PathElement> elements, float width) {
  const PathCounts n = countPath(elements);
  RenderPathGeometry g;
  if (stroke) {
    g.vertices = n.segments * 4;
    g.indices = n.segments * 6;
  } else if (n.points > 2) {
    g.vertices = n.points;
    // A fan over n points has n - 2 triangles: 13 points give 33 indices.
    g.indices = (n.points - 2) * 3;
  }
  // Returns success before the push, so an empty path takes no place and cannot fail on a full
  // list.
  if (g.vertices == 0 || g.indices == 0) return {};
  g.command_index = command_index;
  g.key = command.key;
  g.key_present = command.key_present;
  g.stroke = stroke;
  g.element_count = elements.size();
  g.moves = n.moves;
  g.lines = n.lines;
  g.quadratics = n.quadratics;
  g.cubics = n.cubics;
  g.segments = n.segments;
  g.fingerprint = geometryFingerprint(stroke, command, elements, width);
  g.bounds = command.bounds;
  g.width = width;
  return planner.push(g, Error::PathGeometryListFull);
}

PathGeometryIdentity pathGeometryIdentity(const RenderPathGeometry& g) {
  // Either the key or the index is set and the other is 0; the presence flag keeps key 3 apart
  // from index 3.
  return {g.key_present ? g.key : 0, g.key_present ? 0 : g.command_index, g.fingerprint, g.key_present, g.stroke};
}

}  // namespace teskar
