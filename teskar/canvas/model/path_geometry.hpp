#pragma once

// Path geometry plans: the vertex and index counts a triangulating renderer
// needs for each fill_path and stroke_path of a frame, with a fingerprint
// that identifies the geometry across frames.
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"

namespace teskar {

using RenderPathGeometryList = BoundedList<RenderPathGeometry, kResourcePlanCapacity>;

// Counts the path's verbs (a line_to without a current point acts as a
// move_to; curves without one and unknown verbs are skipped; each curve is
// 12 pieces) and appends its geometry: a stroke 4 vertices and 6 indices
// per segment, a fill with more than 2 points a fan. A path with no vertex
// or index is skipped. PathGeometryListFull when the list is full.
Status consumePath(RenderPathGeometryList& planner, bool stroke, const RenderCommand& command,
                   std::uint64_t command_index, std::span<const PathElement> elements, float width);

// The stroke width in device units: width × the longer column vector of the
// transform, that scale at least 0.0001.
float deviceStrokeWidth(float width, const float (&transform)[6]);

PathGeometryIdentity pathGeometryIdentity(const RenderPathGeometry& geometry);

}  // namespace teskar
