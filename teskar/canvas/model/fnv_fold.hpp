#pragma once

// The running FNV-1a 64 fold of canvas fingerprints: the base rules, plus
// rectangles, corner radii, colours and gradients as their f32 members in
// order.
#include <cstdint>

#include "teskar/base/hash.hpp"
#include "teskar/canvas/model/canvas_command.hpp"

namespace teskar {

struct FnvFold : Fnv1a64Fold {
  void rect(Rect r) {
    f32(r.x);
    f32(r.y);
    f32(r.width);
    f32(r.height);
  }
  void radii(const CornerRadii& r) {
    f32(r.top_left);
    f32(r.top_right);
    f32(r.bottom_right);
    f32(r.bottom_left);
  }
  void color(const Color& c) {
    f32(c.r);
    f32(c.g);
    f32(c.b);
    f32(c.a);
  }
  // The sixteen numbers of a shadow command: rectangle, radii, offset, blur,
  // spread and colour.
  void shadow(const CanvasCommand& s) {
    rect(s.rect);
    radii(s.radii);
    f32(s.offset.x);
    f32(s.offset.y);
    f32(s.blur);
    f32(s.spread);
    color(s.color);
  }
  // A blur command's rectangle and radius.
  void blur(const CanvasCommand& b) {
    rect(b.rect);
    f32(b.radius);
  }
  // The line's ends, the stop count, then each stop's offset and colour.
  void gradient(const LinearGradient& g) {
    f32(g.start.x);
    f32(g.start.y);
    f32(g.end.x);
    f32(g.end.y);
    u64(g.stops.size());
    for (const GradientStop& stop : g.stops) {
      f32(stop.offset);
      color(stop.color);
    }
  }
};

}  // namespace teskar
