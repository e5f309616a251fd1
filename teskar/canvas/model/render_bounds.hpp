#pragma once

// Affine transforms and the rectangles of frame planning: boxes of
// transformed rectangles, intersections, the transform in force along a
// list, the device bounds of a render command under an override, unions and
// the clipping of a dirty rectangle to the surface.
#include <array>
#include <cstddef>
#include <optional>

#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/model/render_command.hpp"

namespace teskar {

Affine affineOf(const float (&m)[6]);
// T applied first, then M: the product M × T.
Affine composeAffine(const Affine& m, const Affine& t);

// The inverse of `t`; none when it has none (a determinant of 0 or one that
// is not a number).
std::optional<Affine> inverseAffine(const Affine& t);

// Whether all six values of `t` are finite.
bool isFiniteAffine(const Affine& t);

// The inverse of `t` when both can be drawn: `t` and its inverse of finite
// values with a finite determinant other than 0. A transform of infinity,
// or one whose determinant overflows (a scale of 1e20), has none.
std::optional<Affine> drawableInverse(const Affine& t);

// Where `t` takes the point `p`.
Point transformedPoint(const Affine& t, Point p);

// The transform in force along a display list, as every walk over one
// follows it. A transform command concatenates its matrix with the one in
// force; one that undoes the last transform still open (its matrix is
// exactly what inverseAffine gives of it, as emitters write the undoing
// command) restores the transform in force before that one, so that what is
// drawn after a transformed node is drawn where it would be without it,
// however the two products round (a scale of 65,536 would otherwise move it
// by points). Past kOpenDepth open transforms (far deeper than any tree
// draws) the rest of the walk only concatenates.
class TransformTrail {
 public:
  static constexpr std::size_t kOpenDepth = 64;

  const Affine& current() const { return current_; }
  void apply(const float (&m)[6]);

 private:
  struct Open {
    Affine before;
    std::optional<Affine> undo;
  };
  Affine current_{};
  std::array<Open, kOpenDepth> open_{};
  std::size_t depth_ = 0;
  bool lost_ = false;
};

// The axis-aligned box around the four transformed corners of `r`
// (standardised first).
Rect transformedBox(const Affine& t, Rect r);

// Intersection of two standardised rectangles; an empty one keeps a width or
// height of 0.
Rect intersectRects(Rect a, Rect b);

// The clip in force after a push_clip of `rect` under `transform`: the box
// around the transformed rectangle (its corner radii play no part), within
// the clip in force before when there is one. An empty result stays empty
// and culls everything drawn under it.
Rect pushedRenderClip(const Affine& transform, Rect rect, std::optional<Rect> current);

std::optional<Rect> optionalOf(const OptionalRect& r);
OptionalRect optionalRectOf(std::optional<Rect> r);

namespace render {

// Union of two optional rectangles. One side absent gives the other
// unchanged; else both are standardised, an empty side gives way to the
// other and two empty sides give (0, 0, 0, 0).
std::optional<Rect> unionOptionalBounds(std::optional<Rect> a, std::optional<Rect> b);

}  // namespace render

// What a drawing command paints under `t`, as a box in surface points, on
// every painter that draws frames (the screenshot's and the surface's): the
// box of its transformed local bounds, grown where a painter reaches past
// them. The surface strokes at least one point wide, and places a shadow's
// offset and blur outside the command's transform (its Gaussian reaching
// 1.5 times the blur, and its shape itself drawn all but clear), so those
// bounds take in the wider stroke and the shadow where the surface puts it.
// A text takes in what a surface draws with the platform's text system in
// each of its ways, and every glyph's outline (textDrawnBounds).
// The reach is sized for backing scales of 1 and more.
Rect drawnCommandBox(const CanvasCommand& command, Rect local_bounds, const Affine& t);

// Benchmarks weigh what the drawn bounds of texts cost by planning a frame
// with them and again with each text's local bounds as they are: true makes
// the calling thread's plans take a text's bounds the second way until it
// is set false again. Nothing else sets it.
void useRunBoxAsTextDrawnBounds(bool on);

// The pixels a blur changes on the painter that presents the frame, and
// those it reads: the surface's blur changes its rectangle under its
// transform (within its clip), any painter's at most its bounds as drawn;
// each reads those grown by its radius in device points, and two points
// more (a kernel rounded to whole pixels around a region snapped out to
// whole pixels reaches less than two pixels further, at backing scales of 1
// and more).
struct BlurReach {
  Rect writes;
  Rect reads;
};
BlurReach blurReach(const RenderCommand& blur, CanvasFramePainter painter);

// Device bounds of a render command with its transform, or its transform ×
// the override's (the override applied first), within its clip; absent when
// empty.
std::optional<Rect> renderCommandBoundsWithOverride(const RenderCommand& command,
                                                    const RenderOverride* override);

// A dirty rectangle within the surface (0, 0, w, h); on a surface with no
// area the non-empty rectangle itself.
std::optional<Rect> clippedCanvasDirtyBounds(std::optional<Rect> dirty, float width, float height);

}  // namespace teskar
