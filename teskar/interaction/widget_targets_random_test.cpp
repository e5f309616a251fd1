// Where a node is on the surface agrees with the hit test, on seeded random
// trees with transforms at any angle, mirrored and scaled, up to transforms
// that cannot be drawn, on nodes and ancestors, nested clips, floating nodes
// and nodes at opacity 0, in a view that cuts what lies past its edges: a
// node the hit test finds at some point is on the surface, and a node with
// no point inside every clip as the painter clips (the box around each
// clipping ancestor as drawn) and inside the view, worked out here apart in
// view coordinates, is not. Trees without transforms give the answers they
// always had, narrowed to what lies inside all clips and the view at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "teskar/interaction/widget_targets.hpp"
#include "teskar/widgets/drawn_place.hpp"
#include "teskar/widgets/widget_targets.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

constexpr float kWidth = 600;
constexpr float kHeight = 400;

// --- The trees --------------------------------------------------------------------------

void setTransform(WidgetLayoutNode& n, float a, float b, float c, float d, float tx, float ty) {
  const float m[6] = {a, b, c, d, tx, ty};
  std::copy(m, m + 6, n.node.transform);
}

// m about the frame's centre, then moved by (dx, dy).
void aboutCentre(WidgetLayoutNode& n, float a, float b, float c, float d, float dx = 0, float dy = 0) {
  const float cx = n.frame.x + n.frame.width / 2;
  const float cy = n.frame.y + n.frame.height / 2;
  setTransform(n, a, b, c, d, cx - (a * cx + c * cy) + dx, cy - (b * cx + d * cy) + dy);
}

void randomTransform(std::mt19937& random, WidgetLayoutNode& n, float away) {
  std::uniform_real_distribution<float> unit(0, 1);
  const float angle = 2 * std::numbers::pi_v<float> * unit(random);
  const float cs = std::cos(angle), sn = std::sin(angle);
  const float k = 0.3f + 2.2f * unit(random);
  switch (random() % 10) {
    case 0: aboutCentre(n, cs, sn, -sn, cs, -away, 0); break;                          // turned
    case 1: aboutCentre(n, -1, 0, 0, 1, -away, 0); break;                              // mirrored
    case 2: aboutCentre(n, 1, 0, 0, -1, -away, 0); break;
    case 3: aboutCentre(n, k, 0, 0, k, -away, 0); break;                               // scaled
    case 4: aboutCentre(n, k * cs, k * sn, -sn, cs + 0.3f, -away, 0); break;           // sheared
    case 5: aboutCentre(n, 0, 1, -1, 0, -away, 0); break;                              // a quarter turn
    case 6: aboutCentre(n, cs, sn, -sn, cs, 800 - away, 0); break;                     // moved out
    case 7: aboutCentre(n, k, 0, k, 0, -away, 0); break;                               // flattened
    case 8:  // past what can be drawn: moved by infinity, or scaled so far the determinant overflows
      if (random() % 2 == 0) {
        setTransform(n, 1, 0, 0, 1, std::numeric_limits<float>::infinity(), 0);
      } else {
        aboutCentre(n, 1e20f, 0, 0, 1e20f, -away, 0);
      }
      break;
    default: aboutCentre(n, 1, 0, 0, 1, -away - 60 + 120 * unit(random), -60 + 120 * unit(random)); break;
  }
}

std::vector<WidgetLayoutNode> randomTree(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0, 1);
  const bool plain = seed % 4 == 0;  // a tree without transforms
  std::vector<WidgetLayoutNode> t = layoutTree({{0, stack, 1, {0, 0, kWidth, kHeight}}});
  const auto add = [&](std::size_t parent, std::size_t depth) {
    static constexpr WidgetKind kKinds[] = {panel, scroll_view, column, card, button, text_field};
    const Rect p = t[parent].frame;
    Rect f{p.x - 40 + (p.width + 40) * unit(random), p.y - 30 + (p.height + 30) * unit(random),
           20 + 0.8f * p.width * unit(random), 16 + 0.8f * p.height * unit(random)};
    const float away = !plain && random() % 5 == 0 ? 1200.0f : 0.0f;
    f.x += away;
    WidgetLayoutNode n = layoutTree({{0, kKinds[random() % std::size(kKinds)], t.size() + 1, f}})[0];
    n.depth = depth;
    n.parent_index = {parent, true};
    n.node.clips_children = random() % 2;
    n.node.floating = random() % 20 == 0;
    if (random() % 15 == 0) n.node.opacity = 0;
    if (!plain && (away != 0 || random() % 3 == 0)) randomTransform(random, n, away);
    t.push_back(n);
    return t.size() - 1;
  };
  const auto grow = [&](auto& self, std::size_t parent, std::size_t depth) -> void {
    const std::size_t children = depth >= 5 ? 0 : random() % 4 + (depth == 1 ? 2 : 0);
    for (std::size_t k = 0; k < children && t.size() < 40; ++k) self(self, add(parent, depth), depth + 1);
  };
  grow(grow, 0, 1);
  return t;
}

// --- Worked out apart, in view coordinates, in double ------------------------------------

struct V {
  double x, y;
};
using Polygon = std::vector<V>;

struct Map {
  double m[6] = {1, 0, 0, 1, 0, 0};
  V operator()(V p) const { return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]}; }
  Map then(const float (&t)[6]) const {  // this after t (t applied first)
    Map r;
    r.m[0] = m[0] * t[0] + m[2] * t[1];
    r.m[1] = m[1] * t[0] + m[3] * t[1];
    r.m[2] = m[0] * t[2] + m[2] * t[3];
    r.m[3] = m[1] * t[2] + m[3] * t[3];
    r.m[4] = m[0] * t[4] + m[2] * t[5] + m[4];
    r.m[5] = m[1] * t[4] + m[3] * t[5] + m[5];
    return r;
  }
};

double signedArea(const Polygon& p) {
  double a = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const V& u = p[i];
    const V& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return a / 2;
}

Polygon quad(const Map& m, Rect r) {
  r = standardizedRect(r);
  Polygon q = {m({r.x, r.y}), m({r.x + r.width, r.y}), m({r.x + r.width, r.y + r.height}), m({r.x, r.y + r.height})};
  if (signedArea(q) < 0) std::reverse(q.begin(), q.end());
  return q;
}

// The part of `subject` on the left of every edge of the convex `clip`
// (both turning the same way).
Polygon clipBy(Polygon subject, const Polygon& clip) {
  for (std::size_t e = 0; e < clip.size() && !subject.empty(); ++e) {
    const V a = clip[e];
    const V b = clip[(e + 1) % clip.size()];
    const auto side = [&](V p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
    Polygon out;
    for (std::size_t i = 0; i < subject.size(); ++i) {
      const V u = subject[(i + subject.size() - 1) % subject.size()];
      const V v = subject[i];
      const double su = side(u), sv = side(v);
      if ((su >= 0) != (sv >= 0)) {
        const double t = su / (su - sv);
        out.push_back({u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)});
      }
      if (sv >= 0) out.push_back(v);
    }
    subject = out;
  }
  return subject;
}

struct Apart {
  bool drawn = true;  // every node on the way drawn: opacity above 0, a transform that can be drawn and undone
  Map to_view;        // the node's frame to the view
  double area = 0;    // of the frame inside every clip and the view at once
  // Of the frame inside every clip, the view's bounds left out; and inside
  // the clips' own turned shapes rather than the boxes around them.
  double area_unbounded = 0;
  double area_exact = 0;
};

bool finite(double v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

// Whether a transform can be drawn and undone: six finite values, a finite
// determinant above 1e-6 in magnitude and a finite inverse.
bool drawable(const float (&m)[6]) {
  if (isIdentity(m)) return true;
  const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
  if (!finite(det) || std::fabs(det) <= 1e-6) return false;
  for (const float v : m) {
    if (!std::isfinite(v)) return false;
  }
  const double undo[6] = {m[3] / det,
                          -m[1] / det,
                          -m[2] / det,
                          m[0] / det,
                          (double(m[2]) * m[5] - double(m[3]) * m[4]) / det,
                          (double(m[1]) * m[4] - double(m[0]) * m[5]) / det};
  return std::all_of(std::begin(undo), std::end(undo), finite);
}

// The box around a polygon, as a polygon.
Polygon box(const Polygon& p) {
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const V& v : p) {
    x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
  }
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Apart workedOutApart(const std::vector<WidgetLayoutNode>& t, std::size_t n) {
  std::vector<std::size_t> chain;  // the node, then its ancestors up to the first floating one
  for (std::size_t at = n;;) {
    chain.push_back(at);
    if (t[at].node.floating != 0 || !t[at].parent_index.set) break;
    at = static_cast<std::size_t>(t[at].parent_index.value);
  }
  Apart apart;
  Map to_view;
  for (std::size_t k = chain.size(); k > 0; --k) {
    const WidgetNode& node = t[chain[k - 1]].node;
    if (!drawable(node.transform) || !(node.opacity > 0)) apart.drawn = false;
    to_view = to_view.then(node.transform);
  }
  apart.to_view = to_view;
  if (!apart.drawn) return apart;
  Polygon region = quad(to_view, t[n].frame);
  Polygon exact = region;
  for (std::size_t k = 1; k < chain.size(); ++k) {
    const WidgetLayoutNode& a = t[chain[k]];
    if (!widgetClipsChildren(a.node)) continue;
    Map clip_view;
    for (std::size_t j = chain.size(); j > k; --j) clip_view = clip_view.then(t[chain[j - 1]].node.transform);
    region = clipBy(region, box(quad(clip_view, a.frame)));
    exact = clipBy(exact, quad(clip_view, a.frame));
  }
  const auto area = [](const Polygon& p) { return p.size() < 3 ? 0 : std::fabs(signedArea(p)); };
  apart.area_unbounded = area(region);
  apart.area_exact = area(exact);
  region = clipBy(region, {{0, 0}, {kWidth, 0}, {kWidth, kHeight}, {0, kHeight}});
  apart.area = area(region);
  return apart;
}

// The rule as it was for trees without transforms: the frame has area and
// meets each clipping ancestor, one at a time (and is drawn).
bool metEachClip(const std::vector<WidgetLayoutNode>& t, std::size_t n) {
  const Rect own = standardizedRect(t[n].frame);
  if (!hasArea(own)) return false;
  for (std::size_t at = n; t[at].node.floating == 0 && t[at].parent_index.set;) {
    at = static_cast<std::size_t>(t[at].parent_index.value);
    const Rect c = standardizedRect(t[at].frame);
    const bool meets = std::min(own.x + own.width, c.x + c.width) - std::max(own.x, c.x) > 0 &&
                       std::min(own.y + own.height, c.y + c.height) - std::max(own.y, c.y) > 0;
    if (widgetClipsChildren(t[at].node) && !meets) return false;
  }
  return workedOutApart(t, n).drawn;
}

bool untransformedPath(const std::vector<WidgetLayoutNode>& t, std::size_t n) {
  for (std::size_t at = n;; at = static_cast<std::size_t>(t[at].parent_index.value)) {
    if (!isIdentity(t[at].node.transform)) return false;
    if (t[at].node.floating != 0 || !t[at].parent_index.set) return true;
  }
}

// The tree with every node disabled: disabled nodes are not hit and let
// the pointer through, and still clip. One node at a time is let take it.
class AloneTree {
 public:
  explicit AloneTree(std::vector<WidgetLayoutNode> t) : t_(std::move(t)) {
    for (WidgetLayoutNode& n : t_) n.node.disabled = 1;
  }
  // Whether the hit test finds node n at p when it alone takes the pointer.
  bool hits(std::size_t n, Point p) {
    WidgetNode& node = t_[n].node;
    node.disabled = 0;
    node.pointer_target = 1;
    const WidgetHit hit = hitTestWidgetLayout(t_, {0, 0, kWidth, kHeight}, p, theme_);
    node.disabled = 1;
    return hit.present != 0 && hit.node_index == n;
  }

 private:
  std::vector<WidgetLayoutNode> t_;
  WidgetRenderTheme theme_;
};

constexpr int kTrees = 2000;

TEST(DrawnPlaceRandom, WhatTheHitTestFindsIsOnTheSurfaceAndWhatNoClipHoldsIsNot) {
  std::size_t hit_nodes = 0, empty_nodes = 0, narrowed = 0, borderline = 0;
  // Nodes the view's edge alone takes off the surface, nodes on it only
  // through the box a turned clip is drawn within, and nodes not drawn.
  std::size_t past_edge = 0, boxed = 0, not_drawn = 0;
  for (int k = 0; k < kTrees; ++k) {
    const auto seed = static_cast<std::uint32_t>(116'000 + k);
    const std::vector<WidgetLayoutNode> t = randomTree(seed);
    AloneTree alone(t);
    std::mt19937 random(seed ^ 0x9e3779b9u);
    std::uniform_real_distribution<float> unit(0, 1);
    for (std::size_t n = 1; n < t.size(); ++n) {
      const bool on_surface = widgetFrameOnSurface(t, {0, 0, kWidth, kHeight}, n);
      const Apart apart = workedOutApart(t, n);
      // Points where the node is drawn (inside its frame), and anywhere.
      bool hit = false;
      const Rect f = standardizedRect(t[n].frame);
      for (int i = 0; i < 16 && !hit; ++i) {
        const V local{f.x + f.width * (0.05 + 0.9 * (i % 4) / 3.0), f.y + f.height * (0.05 + 0.9 * (i / 4) / 3.0)};
        const V p = apart.to_view(local);
        hit = alone.hits(n, {static_cast<float>(p.x), static_cast<float>(p.y)});
      }
      for (int i = 0; i < 8 && !hit; ++i) hit = alone.hits(n, {kWidth * unit(random), kHeight * unit(random)});
      if (hit) {
        ++hit_nodes;
        EXPECT_TRUE(on_surface) << "tree " << k << " node " << n << ": hit, so on the surface";
      }
      not_drawn += !apart.drawn;
      past_edge += apart.drawn && apart.area == 0 && apart.area_unbounded > 1;
      boxed += apart.drawn && apart.area > 1 && apart.area_exact == 0;
      if (!apart.drawn || apart.area == 0) {
        ++empty_nodes;
        EXPECT_FALSE(on_surface) << "tree " << k << " node " << n << ": no point inside every clip";
      } else if (apart.area > 0.05) {
        EXPECT_TRUE(on_surface) << "tree " << k << " node " << n << ": " << apart.area << " square points inside";
      } else {
        ++borderline;
      }
      if (untransformedPath(t, n)) {
        const bool before = metEachClip(t, n);
        EXPECT_EQ(on_surface, before && apart.area > 0) << "tree " << k << " node " << n;
        narrowed += before && !on_surface;
      }
    }
  }
  // The generator reaches every side of the rule.
  EXPECT_GT(hit_nodes, 15'000u);
  EXPECT_GT(empty_nodes, 15'000u);
  EXPECT_GT(narrowed, 50u);
  EXPECT_GT(past_edge, 1'000u);
  EXPECT_GT(boxed, 100u);
  EXPECT_GT(not_drawn, 5'000u);
  EXPECT_LT(borderline, 50u);
  std::printf("hit %zu empty %zu narrowed %zu past the edge %zu boxed %zu not drawn %zu borderline %zu\n", hit_nodes,
              empty_nodes, narrowed, past_edge, boxed, not_drawn, borderline);
}

}  // namespace
}  // namespace teskar
