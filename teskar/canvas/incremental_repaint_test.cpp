// Frames painted only inside the dirty region a plan gives, on top of what
// the surface held, against whole repaints of the same frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/reference/pixel_rules.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_surface.hpp"
#include "teskar/reference/transfer_tables.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using K = CanvasCommandKind;

constexpr std::uint64_t kWidth = 160;
constexpr std::uint64_t kHeight = 120;
constexpr Rgba8 kClear{250, 250, 245, 255};

// Triangles a fill_path may take; a move picks another.
const PathElement kTriangles[][4] = {
    {{PathVerb::move_to, {{2, 2}}}, {PathVerb::line_to, {{30, 6}}}, {PathVerb::line_to, {{12, 28}}}, {PathVerb::close}},
    {{PathVerb::move_to, {{20, 4.5f}}}, {PathVerb::line_to, {{40.5f, 30}}}, {PathVerb::line_to, {{3, 22}}},
     {PathVerb::close}},
    {{PathVerb::move_to, {{0, 0}}}, {PathVerb::line_to, {{18, 1}}}, {PathVerb::line_to, {{9, 15.25f}}},
     {PathVerb::close}},
};

// Drawing commands under a transform, an optional clip and an optional
// opacity layer, emitted as push_opacity, transform, push_clip, the shapes,
// pop_clip, the inverse transform and pop_opacity.
struct Group {
  float transform[6] = {1, 0, 0, 1, 0, 0};
  std::uint64_t clip_id = 0;  // 0: no clip
  Rect clip;
  float opacity = 1;
  std::vector<CanvasCommand> shapes;
};

CanvasCommand transformCommand(const float (&m)[6]) {
  CanvasCommand c = testing::makeCommand(K::transform);
  std::copy(m, m + 6, c.transform);
  return c;
}

CanvasCommand inverseTransformCommand(const float (&m)[6]) {
  const float det = m[0] * m[3] - m[1] * m[2];
  const float inverse[6] = {m[3] / det,
                            -m[1] / det,
                            -m[2] / det,
                            m[0] / det,
                            (m[2] * m[5] - m[3] * m[4]) / det,
                            (m[1] * m[4] - m[0] * m[5]) / det};
  return transformCommand(inverse);
}

// A display list under random edits: recolours, moves, transforms, clips,
// opacity layers, insertions, removals, reorders and render overrides.
class Scene {
 public:
  explicit Scene(std::uint32_t seed) : random_(seed) {
    for (int g = 0; g < 4; ++g) {
      Group group;
      randomTransform(group.transform);
      for (int i = 0; i < 3; ++i) group.shapes.push_back(shape());
      groups_.push_back(group);
    }
  }

  std::vector<CanvasCommand> commands() const {
    std::vector<CanvasCommand> out;
    for (const Group& g : groups_) {
      if (g.opacity < 1) {
        CanvasCommand push = testing::makeCommand(K::push_opacity);
        push.opacity = g.opacity;
        out.push_back(push);
      }
      out.push_back(transformCommand(g.transform));
      if (g.clip_id != 0) {
        CanvasCommand clip = testing::makeCommand(K::push_clip, g.clip_id);
        clip.rect = g.clip;
        out.push_back(clip);
      }
      out.insert(out.end(), g.shapes.begin(), g.shapes.end());
      if (g.clip_id != 0) out.push_back(testing::makeCommand(K::pop_clip));
      out.push_back(inverseTransformCommand(g.transform));
      if (g.opacity < 1) out.push_back(testing::makeCommand(K::pop_opacity));
    }
    return out;
  }

  const std::vector<RenderOverride>& overrides() const { return overrides_; }

  // Up to three edits; none now and then. True when the list changed.
  bool edit() {
    if (chance(8)) return false;
    bool changed = false;
    const int edits = 1 + below(3);
    for (int i = 0; i < edits; ++i) changed = editOnce() || changed;
    return changed;
  }

 private:
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }
  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

  Color color() { return {uniform(0, 1), uniform(0, 1), uniform(0, 1), chance(70) ? 1.0f : uniform(0.3f, 0.9f)}; }

  void randomTransform(float (&m)[6]) {
    const float tx = uniform(0, 90);
    const float ty = uniform(0, 70);
    float a = 1, b = 0, c = 0, d = 1;
    switch (below(5)) {
      case 0: {  // scale
        a = d = chance(50) ? 0.5f : uniform(1, 2);
        break;
      }
      case 1: {  // a quarter turn
        a = 0, b = 1, c = -1, d = 0;
        break;
      }
      case 2: {  // rotation
        const float angle = uniform(-0.8f, 0.8f);
        a = std::cos(angle), b = std::sin(angle), c = -b, d = a;
        break;
      }
      case 3:  // shear
        c = uniform(-0.4f, 0.4f);
        break;
      default:  // translation only
        break;
    }
    const float values[6] = {a, b, c, d, c != 0 || b != 0 ? tx + 30 : tx, ty};
    std::copy(values, values + 6, m);
  }

  Rect rect() { return {uniform(-5, 60), uniform(-5, 45), uniform(2, 35), uniform(2, 30)}; }

  CanvasCommand shape() {
    CanvasCommand s;
    switch (below(6)) {
      case 0:
        s = testing::fillRect(next_id_, rect(), color());
        break;
      case 1:
        s = testing::makeCommand(K::fill_rounded_rect, next_id_);
        s.rect = rect();
        s.radii = {uniform(0, 8), uniform(0, 8), uniform(0, 8), uniform(0, 8)};
        s.paint.color = color();
        break;
      case 2:
        s = testing::makeCommand(K::stroke_rect, next_id_);
        s.rect = rect();
        s.stroke.width = uniform(1, 4);
        s.stroke.paint.color = color();
        break;
      case 3:
        s = testing::makeCommand(K::draw_line, next_id_);
        s.from = {uniform(0, 60), uniform(0, 45)};
        s.to = {uniform(0, 60), uniform(0, 45)};
        s.stroke.width = uniform(1, 5);
        s.stroke.paint.color = color();
        break;
      case 4:
        s = testing::fillPath(next_id_, kTriangles[below(3)]);
        s.paint.color = color();
        break;
      default:
        s = testing::makeCommand(K::shadow, next_id_);
        s.rect = rect();
        s.radii = {4, 4, 4, 4};
        s.offset = {uniform(-3, 3), uniform(0, 4)};
        s.blur = uniform(0, 6);
        s.color = {0, 0, 0, uniform(0.2f, 0.6f)};
        break;
    }
    ++next_id_;
    return s;
  }

  Group& someGroup() { return groups_[static_cast<std::size_t>(below(static_cast<int>(groups_.size())))]; }

  // A shape of a non-empty group, or none.
  std::optional<std::pair<std::size_t, std::size_t>> someShape() {
    std::vector<std::pair<std::size_t, std::size_t>> all;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      for (std::size_t i = 0; i < groups_[g].shapes.size(); ++i) all.emplace_back(g, i);
    }
    if (all.empty()) return std::nullopt;
    return all[static_cast<std::size_t>(below(static_cast<int>(all.size())))];
  }

  void move(CanvasCommand& s) {
    const float dx = uniform(-12, 12);
    const float dy = uniform(-12, 12);
    switch (s.kind) {
      case K::draw_line:
        s.from = {s.from.x + dx, s.from.y + dy};
        s.to = {s.to.x + dy, s.to.y + dx};
        break;
      case K::fill_path:
        s.elements = kTriangles[below(3)];
        break;
      case K::shadow:
        s.offset = {s.offset.x + dx / 4, s.offset.y + dy / 4};
        [[fallthrough]];
      default:
        s.rect = {s.rect.x + dx, s.rect.y + dy, std::max(1.0f, s.rect.width + dy / 2), s.rect.height};
        break;
    }
  }

  void recolour(CanvasCommand& s) {
    if (s.kind == K::shadow) {
      s.color.a = uniform(0.2f, 0.6f);
    } else if (Paint* paint = canvasCommandPaint(s)) {
      paint->color = color();
    }
  }

  bool editOnce() {
    const auto at = someShape();
    switch (below(10)) {
      case 0:
        if (!at) return false;
        recolour(groups_[at->first].shapes[at->second]);
        return true;
      case 1:
        if (!at) return false;
        move(groups_[at->first].shapes[at->second]);
        return true;
      case 2:
        randomTransform(someGroup().transform);
        return true;
      case 3: {
        Group& g = someGroup();
        if (g.clip_id != 0 && chance(30)) {
          g.clip_id = 0;
        } else {
          if (g.clip_id == 0) g.clip_id = next_id_++;
          g.clip = {uniform(-5, 40), uniform(-5, 30), uniform(5, 60), uniform(5, 50)};
        }
        return true;
      }
      case 4: {
        const float values[] = {0, 0.5f, 1};
        someGroup().opacity = values[below(3)];
        return true;
      }
      case 5: {
        Group& g = someGroup();
        if (g.shapes.size() >= 8) return false;
        g.shapes.insert(g.shapes.begin() + below(static_cast<int>(g.shapes.size()) + 1), shape());
        return true;
      }
      case 6:
        if (!at) return false;
        groups_[at->first].shapes.erase(groups_[at->first].shapes.begin() + static_cast<std::ptrdiff_t>(at->second));
        return true;
      case 7: {  // the same command moves to another group: another transform and place
        if (!at) return false;
        const CanvasCommand s = groups_[at->first].shapes[at->second];
        groups_[at->first].shapes.erase(groups_[at->first].shapes.begin() + static_cast<std::ptrdiff_t>(at->second));
        Group& to = someGroup();
        to.shapes.insert(to.shapes.begin() + below(static_cast<int>(to.shapes.size()) + 1), s);
        return true;
      }
      case 8:
        std::swap(someGroup(), someGroup());
        return true;
      default:
        if (!at || chance(30)) {
          overrides_.clear();
        } else {
          RenderOverride o;
          o.key = groups_[at->first].shapes[at->second].diff_id;
          if (chance(50)) {
            o.has_transform = 1;
            const float t[6] = {1, 0, 0, 1, uniform(-15, 15), uniform(-15, 15)};
            std::copy(t, t + 6, o.transform);
          } else {
            o.has_opacity = 1;
            o.opacity = uniform(0, 1);
          }
          overrides_.push_back(o);
        }
        return false;
    }
  }

  std::mt19937 random_;
  std::uint64_t next_id_ = 1;
  std::vector<Group> groups_;
  std::vector<RenderOverride> overrides_;
};

// The reference surface a frame is painted on, kept from frame to frame.
class Canvas {
 public:
  Canvas() : pixels_(kWidth * kHeight * 4), scratch_(kWidth * kHeight * 4) {
    surface_.emplace(*ReferenceRenderSurface::make(kWidth, kHeight, pixels_, scratch_, {}));
  }

  // Clears `area` and draws the frame's render list within it.
  void repaint(const CanvasFrame& frame, const PixelRect& area) {
    for (std::uint64_t y = area.y; y < area.y + area.height; ++y) {
      for (std::uint64_t x = area.x; x < area.x + area.width; ++x) surface_->setPixel(x, y, kClear);
    }
    const Rect clip{static_cast<float>(area.x), static_cast<float>(area.y), static_cast<float>(area.width),
                    static_cast<float>(area.height)};
    for (const RenderCommand& command : frame.pass.commands) ASSERT_TRUE(renderCommand(*surface_, command, clip));
  }

  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  void copyFrom(const Canvas& other) { pixels_ = other.pixels_; }

 private:
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t> scratch_;
  std::optional<ReferenceRenderSurface> surface_;
};

// What the plan says to repaint, in whole pixels: the surface for a full
// repaint, else its dirty rectangles when it has them, else its dirty bounds.
std::vector<PixelRect> repaintAreas(const CanvasFrame& frame) {
  std::vector<Rect> rects;
  if (frame.full_repaint != 0) {
    rects.push_back({0, 0, kWidth, kHeight});
  } else if (frame.dirty_rect_count >= 2) {
    rects.assign(frame.dirty_rects, frame.dirty_rects + frame.dirty_rect_count);
  } else if (frame.dirty_bounds.present != 0) {
    rects.push_back(frame.dirty_bounds.rect);
  }
  std::vector<PixelRect> areas;
  for (const Rect& r : rects) {
    if (const auto area = referencePixelRect(r, kWidth, kHeight)) areas.push_back(*area);
  }
  return areas;
}

struct RunFigures {
  std::uint64_t frames = 0;
  std::uint64_t differing = 0;
  std::uint64_t incremental = 0;  // neither full nor unchanged
  std::uint64_t unchanged = 0;
  std::uint64_t patched = 0;  // with two or more dirty rectangles
  std::string first_difference;
};

// `frames` frames of one seeded scene on a fresh view; with `packets`, each
// presented frame is also given to the surface as a packet.
RunFigures runScene(std::uint32_t seed, std::uint64_t frames, bool packets) {
  (void)ensureTransferTables();
  testing::RuntimeHarness harness;
  RuntimeView& view = harness.addView(1, "canvas", ViewKind::gpu_surface);
  view.frame = {0, 0, kWidth, kHeight};
  view.gpu_width = kWidth;
  view.gpu_height = kHeight;
  Runtime& runtime = harness.runtime();
  Scene scene(seed);
  Canvas incremental;
  Canvas whole;
  RunFigures figures;
  std::vector<CanvasCommand> list = scene.commands();
  EXPECT_TRUE(copyCanvasDisplayList(runtime.views[0].canvas.display_list, list));
  for (std::uint64_t n = 0; n < frames; ++n) {
    if (n > 0 && scene.edit()) {
      list = scene.commands();
      EXPECT_TRUE(copyCanvasDisplayList(runtime.views[0].canvas.display_list, list));
    }
    CanvasFrameInputs inputs;
    inputs.frame_index = n;
    inputs.width = kWidth;
    inputs.height = kHeight;
    inputs.scale = 1;
    inputs.extra_overrides = scene.overrides();
    const Result<CanvasFrame> frame = planCanvasFrameForView(runtime, 0, inputs);
    if (!frame) {
      ADD_FAILURE() << "seed " << seed << " frame " << n << ": " << errorName(frame.error());
      return figures;
    }
    for (const PixelRect& area : repaintAreas(*frame)) incremental.repaint(*frame, area);
    // The shortcut's frame draws nothing: the whole repaint stays as it was.
    if (frame->unchanged == 0) whole.repaint(*frame, {0, 0, kWidth, kHeight});
    ++figures.frames;
    figures.unchanged += frame->unchanged;
    figures.incremental += frame->unchanged == 0 && frame->full_repaint == 0 ? 1 : 0;
    figures.patched += frame->dirty_rect_count >= 2 ? 1 : 0;
    if (incremental.pixels() != whole.pixels()) {
      ++figures.differing;
      if (figures.first_difference.empty()) {
        const auto& a = incremental.pixels();
        const auto& b = whole.pixels();
        const std::size_t at = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
        figures.first_difference = "seed " + std::to_string(seed) + " frame " + std::to_string(n) + " pixel (" +
                                   std::to_string(at / 4 % kWidth) + ", " + std::to_string(at / 4 / kWidth) + ")";
      }
      incremental.copyFrom(whole);
    }
    EXPECT_TRUE(recordPresentedCanvasFrame(runtime, 0, *frame));
    if (packets) EXPECT_TRUE(recordPresentedPacket(runtime, 0, *frame));
  }
  return figures;
}

TEST(IncrementalRepaint, RandomEditsUnderTransformsRepaintAsWholeFramesDo) {
  RunFigures total;
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    const RunFigures run = runScene(seed, 1000, seed % 2 == 0);
    total.frames += run.frames;
    total.differing += run.differing;
    total.incremental += run.incremental;
    total.unchanged += run.unchanged;
    total.patched += run.patched;
    if (total.first_difference.empty()) total.first_difference = run.first_difference;
  }
  EXPECT_EQ(total.frames, 4000u);
  EXPECT_EQ(total.differing, 0u) << "first at " << total.first_difference;
  // The runs exercise the incremental paths, not only full repaints.
  EXPECT_GT(total.incremental, 2000u);
  EXPECT_GT(total.unchanged, 50u);
  EXPECT_GT(total.patched, 100u);
}

// The drawn bounds of the render commands that differ between two frames
// (by key: changed, added or gone), on either side.
std::optional<Rect> changedDrawnBounds(const std::vector<RenderCommand>& before, std::span<const RenderCommand> after) {
  std::optional<Rect> changed;
  const auto same = [](const RenderCommand& a, const RenderCommand& b) {
    return a.key == b.key && a.bounds == b.bounds && a.opacity == b.opacity && commandsEqual(a.command, b.command);
  };
  for (const RenderCommand& a : after) {
    const auto old = std::find_if(before.begin(), before.end(), [&](const RenderCommand& b) { return b.key == a.key; });
    if (old != before.end() && same(*old, a)) continue;
    changed = render::unionOptionalBounds(changed, a.bounds);
    if (old != before.end()) changed = render::unionOptionalBounds(changed, old->bounds);
  }
  for (const RenderCommand& b : before) {
    const bool kept = std::any_of(after.begin(), after.end(), [&](const RenderCommand& a) { return a.key == b.key; });
    if (!kept) changed = render::unionOptionalBounds(changed, b.bounds);
  }
  return changed;
}

// A button moved by its node's transform, hovered: the frame after repaints
// where the button's changed pieces are drawn.
class TransformedWidgetRepaint : public GpuSurfaceInputTest {};

TEST_F(TransformedWidgetRepaint, HoveringRepaintsWhereTheButtonIsDrawn) {
  std::vector<WidgetLayoutNode> tree = layoutTree({{0, WidgetKind::stack, 1, {0, 0, 400, 300}},
                                                   {1, WidgetKind::button, 9, {10, 20, 80, 28}, "Menu"}});
  const float moved[6] = {1, 0, 0, 1, 300, 200};
  std::copy(moved, moved + 6, tree[1].node.transform);
  for (const bool packets : {false, true}) {
    view().canvas.hovered_widget_id = 0;
    install(tree);
    view().gpu_width = 400;
    view().gpu_height = 300;
    CanvasFrameInputs inputs;
    inputs.width = 400;
    inputs.height = 300;
    inputs.scale = 1;
    const auto first = planCanvasFrameForView(runtime(), 0, inputs);
    ASSERT_TRUE(first);
    const std::vector<RenderCommand> before(first->pass.commands.begin(), first->pass.commands.end());
    ASSERT_TRUE(recordPresentedCanvasFrame(runtime(), 0, *first));
    if (packets) ASSERT_TRUE(recordPresentedPacket(runtime(), 0, *first));

    ASSERT_TRUE(send(pointer(InputKind::move, {320, 230})));
    ASSERT_EQ(view().canvas.hovered_widget_id, 9u);
    const auto hovered = planCanvasFrameForView(runtime(), 0, inputs);
    ASSERT_TRUE(hovered);
    ASSERT_FALSE(hovered->full_repaint);
    const std::optional<Rect> changed = changedDrawnBounds(before, hovered->pass.commands);
    ASSERT_TRUE(changed);
    ASSERT_GE(changed->x, 300);  // the button is drawn at (310, 220)
    ASSERT_TRUE(hovered->dirty_bounds.present);
    const Rect dirty = hovered->dirty_bounds.rect;
    EXPECT_EQ(boundingBox(dirty, *changed), dirty) << "packets " << packets;
    EXPECT_GE(dirty.x, 300) << "packets " << packets;  // nothing near the untransformed frame
  }
}

}  // namespace
}  // namespace teskar
