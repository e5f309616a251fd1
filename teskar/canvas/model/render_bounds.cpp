/*
 * Works out where commands paint, in surface points, from their local rectangles and transforms. A
 * command's local bounds are first grown by what a painter draws past them, then turned into an
 * axis-aligned box, then cut to the clip; dirty rectangles are joined and cut to the surface in
 * the same terms. Rectangles are standardised before they are intersected, as the intersection
 * reads `x + width` as the right edge. The trail carries state from one transform command to the
 * next, so it must see them in list order; the one other state is a per-thread switch for text
 * bounds.
 */
#include "teskar/canvas/model/render_bounds.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/canvas/model/path_geometry.hpp"
#include "teskar/text/text_drawn_bounds.hpp"

namespace teskar {

Affine affineOf(const float (&m)[6]) {
  Affine a;
  std::copy(m, m + 6, a.m);
  return a;
}

// Each column of T goes through M's linear part, and M's own translation is added only to the
// last. With M a move by 100 in x and T a scale of 2 the result is {2, 0, 0, 2, 100, 0}: x = 10
// goes to 120, not 220.
Affine composeAffine(const Affine& m, const Affine& t) {
  const float* M = m.m;
  const float* T = t.m;
  return Affine{{
      M[0] * T[0] + M[2] * T[1],
      M[1] * T[0] + M[3] * T[1],
      M[0] * T[2] + M[2] * T[3],
      M[1] * T[2] + M[3] * T[3],
      M[0] * T[4] + M[2] * T[5] + M[4],
      M[1] * T[4] + M[3] * T[5] + M[5],
  }};
}

std::optional<Affine> inverseAffine(const Affine& t) {
  const float* m = t.m;
  const float det = m[0] * m[3] - m[1] * m[2];
  // A determinant that is not a number passes the comparison with 0, so the finite test has to
  // catch it. It also catches overflow: a scale of 1e20 gives 1e40, past the range of a float.
  if (!(det != 0) || !std::isfinite(det)) return std::nullopt;
  return Affine{{m[3] / det, -m[1] / det, -m[2] / det, m[0] / det, (m[2] * m[5] - m[3] * m[4]) / det,
                 (m[1] * m[4] - m[0] * m[5]) / det}};
}

bool isFiniteAffine(const Affine& t) {
  return std::all_of(t.m, t.m + 6, [](float v) { return std::isfinite(v); });
}

// The inverse is checked as well because a tiny determinant can pass and still overflow the
// division: scales of 1 and 1e-39 have the determinant 1e-39, and 1 / 1e-39 is infinite.
std::optional<Affine> drawableInverse(const Affine& t) {
  if (!isFiniteAffine(t)) return std::nullopt;
  const std::optional<Affine> inverse = inverseAffine(t);
  if (!inverse || !isFiniteAffine(*inverse)) return std::nullopt;
  return inverse;
}

void TransformTrail::apply(const float (&m)[6]) {
  if (!lost_ && depth_ > 0) {
    const Open& top = open_[depth_ - 1];
    // The match is exact, value by value, so an undoing matrix computed in another way is
    // concatenated instead. A transform without an inverse has no `undo` and is never closed by a
    // match.
    if (top.undo && std::equal(m, m + 6, top.undo->m)) {
      current_ = top.before;
      --depth_;
      return;
    }
  }
  const Affine t = affineOf(m);
  // Once a transform goes unrecorded the stack no longer mirrors the list, so matching stops for
  // good. Otherwise, with a 65th transform equal to the 64th, undoing the 65th would match the
  // 64th's entry and restore the state from before both.
  if (!lost_ && depth_ == kOpenDepth) lost_ = true;
  // Has to come before the composition below, as `before` must hold the transform without `t`.
  if (!lost_) open_[depth_++] = {current_, inverseAffine(t)};
  current_ = composeAffine(current_, t);
}

Point transformedPoint(const Affine& t, Point p) {
  const float* m = t.m;
  return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
}

// After a turn or a mirror any corner can be the leftmost or topmost, so all four are measured. A
// quarter turn {0, 1, -1, 0, 0, 0} takes (0, 0, 10, 4) to (-4, 0, 4, 10). The first corner seeds
// the extents; starting from 0 would stretch each box to the origin.
Rect transformedBox(const Affine& t, Rect r) {
  r = standardizedRect(r);
  const float xs[4] = {r.x, r.x + r.width, r.x, r.x + r.width};
  const float ys[4] = {r.y, r.y, r.y + r.height, r.y + r.height};
  float left = 0, top = 0, right = 0, bottom = 0;
  for (int i = 0; i < 4; ++i) {
    const auto [x, y] = transformedPoint(t, {xs[i], ys[i]});
    left = i == 0 ? x : std::min(left, x);
    right = i == 0 ? x : std::max(right, x);
    top = i == 0 ? y : std::min(top, y);
    bottom = i == 0 ? y : std::max(bottom, y);
  }
  return {left, top, right - left, bottom - top};
}

Rect intersectRects(Rect a, Rect b) {
  const float left = std::max(a.x, b.x);
  const float top = std::max(a.y, b.y);
  const float right = std::min(a.x + a.width, b.x + b.width);
  const float bottom = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that do not meet would give a negative size: (0, 0, 10, 10) and (20, 0, 5, 5) have
  // right − left = −10, which becomes 0.
  return {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

// For a turned rectangle the box is larger than the clip itself, so culling against it can keep
// too much but does not drop what the clip shows. Both results have sizes of 0 or more, ready to
// be passed back as `current`.
Rect pushedRenderClip(const Affine& transform, Rect rect, std::optional<Rect> current) {
  const Rect box = transformedBox(transform, rect);
  return current ? intersectRects(box, *current) : box;
}

std::optional<Rect> optionalOf(const OptionalRect& r) {
  return r.present ? std::optional<Rect>(r.rect) : std::nullopt;
}

OptionalRect optionalRectOf(std::optional<Rect> r) { return r ? OptionalRect{*r, 1} : OptionalRect{}; }

namespace render {

std::optional<Rect> unionOptionalBounds(std::optional<Rect> a, std::optional<Rect> b) {
  if (!a) return b;
  if (!b) return a;
  const Rect ra = standardizedRect(*a);
  const Rect rb = standardizedRect(*b);
  // Empty sides are left out because their position would still stretch the box: (1, 1, 0, 0) with
  // (2, 2, 3, 3) gives (2, 2, 3, 3). Two empty sides give a present, empty rectangle, not an
  // absent one.
  if (isEmptyRect(ra) && isEmptyRect(rb)) return Rect{};
  if (isEmptyRect(ra)) return rb;
  if (isEmptyRect(rb)) return ra;
  return boundingBox(ra, rb);
}

}  // namespace render

namespace {

// A painter rounds what it reaches up to whole pixels: one point more holds
// that at backing scales of 1 and more.
constexpr float kDrawnReachSlack = 1;

// Counted in half stroke widths: a stroke 4 wide grows by 2 × 0.41422 = 0.82844 on each side.
constexpr float kMitreReach = 0.41422f;  // √2 − 1, rounded up

bool roundsAnyCorner(const CornerRadii& r) {
  return r.top_left > 0 || r.top_right > 0 || r.bottom_right > 0 || r.bottom_left > 0;
}

// The surface's shadow: its shape drawn in place under the transform, the
// shadow of that shape moved by the untransformed offset and spread by the
// Gaussian's reach (3σ, σ half the blur) and the pixel its edge covers.
Rect surfaceShadowBox(const CanvasCommand& c, const Affine& t) {
  const Rect shape = transformedBox(t, c.rect);
  Rect cast = shape;
  cast.x += c.offset.x;
  cast.y += c.offset.y;
  // A blur of 2 reaches 3 + 1 = 4. A shape at (10, 10, 5, 5) with an offset of 20 down casts (6,
  // 26, 13, 13), and the union is (6, 10, 13, 29).
  return boundingBox(shape, outset(cast, 1.5f * atLeastZero(c.blur) + kDrawnReachSlack));
}

thread_local bool run_box_as_drawn_bounds = false;

}  // namespace

void useRunBoxAsTextDrawnBounds(bool on) { run_box_as_drawn_bounds = on; }

Rect drawnCommandBox(const CanvasCommand& c, Rect local, const Affine& t) {
  if (c.kind == CanvasCommandKind::draw_text && !run_box_as_drawn_bounds) local = textDrawnBounds(c.text, local);
  if (canvasCommandIsStroked(c.kind)) {
    // Painted at least one point wide, centred on the same line.
    const float given = atLeastZero(c.stroke.width);
    // The local bounds already hold the given width, so only the difference is added: a width of
    // 0.2 grows by 0.5 − 0.1 = 0.4, and widths of 1 and more by nothing.
    const float half = std::max(given, 1.0f) / 2;
    local = outset(local, half - given / 2);
    // The surface strokes rounded corners as flattened arcs with mitred
    // joins between the pieces; where two corners meet with no straight
    // side between them, the mitre of two pieces each tilted up to 45
    // degrees reaches up to (√2 − 1) half widths past the outline.
    if (c.kind == CanvasCommandKind::stroke_rect && roundsAnyCorner(c.radii)) local = outset(local, kMitreReach * half);
  }
  const Rect box = transformedBox(t, local);
  // For a shadow the two placements are joined: `box` has the offset scaled by the transform, the
  // surface's has it unscaled.
  if (c.kind != CanvasCommandKind::shadow) return box;
  return boundingBox(box, surfaceShadowBox(c, t));
}

BlurReach blurReach(const RenderCommand& blur, CanvasFramePainter painter) {
  constexpr float kBlurKernelSlack = 2;
  Rect writes = standardizedRect(blur.bounds);
  if (painter == CanvasFramePainter::surface) {
    writes = transformedBox(affineOf(blur.transform), blur.command.rect);
    // The clip limits what is written, not what is read, so it is applied before the growth below:
    // pixels just outside it still feed the kernel. Writes of (10, 10, 20, 20) with a device
    // radius of 4 read (4, 4, 32, 32).
    if (blur.clip_present) writes = intersectRects(writes, standardizedRect(blur.clip));
  }
  const float radius = deviceStrokeWidth(atLeastZero(blur.command.radius), blur.transform);
  return {writes, outset(writes, radius + kBlurKernelSlack)};
}

std::optional<Rect> renderCommandBoundsWithOverride(const RenderCommand& command, const RenderOverride* override) {
  Affine t = affineOf(command.transform);
  // With a command moved by 100 and an override scaling by 2, a local (0, 0, 10, 10) paints (100,
  // 0, 20, 20); the other order would scale the move too and give x = 200. An override of opacity
  // alone leaves the bounds as they are.
  if (override != nullptr && override->has_transform) t = composeAffine(t, affineOf(override->transform));
  Rect box = drawnCommandBox(command.command, command.local_bounds, t);
  if (command.clip_present) box = intersectRects(box, standardizedRect(command.clip));
  if (isEmptyRect(box)) return std::nullopt;
  return standardizedRect(box);
}

std::optional<Rect> clippedCanvasDirtyBounds(std::optional<Rect> dirty, float width, float height) {
  if (!dirty) return std::nullopt;
  const Rect d = standardizedRect(*dirty);
  const Rect surface = standardizedRect({0, 0, width, height});
  // Intersecting with a surface of no area would lose every dirty rectangle, so this is settled
  // first.
  if (isEmptyRect(surface)) return isEmptyRect(d) ? std::nullopt : std::optional<Rect>(d);
  const Rect clipped = intersectRects(d, surface);
  if (isEmptyRect(clipped)) return std::nullopt;
  return clipped;
}

}  // namespace teskar
