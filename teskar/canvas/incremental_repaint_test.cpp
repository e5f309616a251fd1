// Frames painted only inside the dirty region a plan gives, on top of what
// the surface held, against whole repaints of the same frames: through the
// reference renderer of screenshots and through the GPU surface's CPU
// painter, which is sent each frame as a packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/canvas/registered_faces_fixture.hpp"
#include "teskar/canvas/surface_canvas_fixture.hpp"
#include "teskar/canvas/test_images_fixture.hpp"
#include "teskar/canvas/text_cases_fixture.hpp"
#include "teskar/host/macos/surface/canvas_packet_fixture.hpp"
#include "teskar/host/macos/surface/font_registry.hpp"
#include "teskar/host/macos/surface/packet_application.hpp"
#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/reference/pixel_rules.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_surface.hpp"
#include "teskar/reference/transfer_tables.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/text/font_face.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using K = CanvasCommandKind;

constexpr Rgba8 kClear{250, 250, 245, 255};

// Triangles a fill_path or stroke_path may take; a move picks another.
const PathElement kTriangles[][4] = {
    {{PathVerb::move_to, {{2, 2}}}, {PathVerb::line_to, {{30, 6}}}, {PathVerb::line_to, {{12, 28}}}, {PathVerb::close, {}}},
    {{PathVerb::move_to, {{20, 4.5f}}}, {PathVerb::line_to, {{40.5f, 30}}}, {PathVerb::line_to, {{3, 22}}},
     {PathVerb::close, {}}},
    {{PathVerb::move_to, {{0, 0}}}, {PathVerb::line_to, {{18, 1}}}, {PathVerb::line_to, {{9, 15.25f}}},
     {PathVerb::close, {}}},
};

// Open paths a stroke_path may take: their ends show its caps.
const PathElement kOpenPaths[][3] = {
    {{PathVerb::move_to, {{3, 25}}}, {PathVerb::line_to, {{15, 3.5f}}}, {PathVerb::line_to, {{31, 24}}}},
    {{PathVerb::move_to, {{2, 4}}}, {PathVerb::quad_to, {{20, 40}, {36, 6}}}, {PathVerb::line_to, {{36, 20}}}},
};

const std::string_view kTexts[] = {"Hxg Ow", "Aa|Qj", "Wide text, 42"};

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

// What a scene is made of: every drawing kind, every kind with blurs three
// times in ten (blurs over blurs, and shapes drawn after them over what
// they read), the same with groups now and then placed beyond the
// surface's edges (their changes lie off the surface, beside changes on
// it), or only the kinds a whole-pixel clip edge could show a difference
// on.
enum class Kinds { all, blurry, blurry_beyond, fills_strokes_text };

// A display list under random edits: recolours, moves, transforms, clips,
// opacity layers, insertions, removals, reorders and render overrides.
class Scene {
 public:
  Scene(std::uint32_t seed, Kinds kinds) : random_(seed), kinds_(kinds) {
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

  // Up to three edits; none now and then, and now and then none for a run of
  // frames. True when the list changed.
  bool edit() {
    // Beside the surface's edges, animations run on beside the edits.
    if (kinds_ == Kinds::blurry_beyond && chance(70)) animateOnce();
    if (quiet_ > 0) {
      --quiet_;
      return false;
    }
    if (chance(3)) quiet_ = 2 + below(5);
    if (chance(8)) return false;
    bool changed = false;
    const int edits = 1 + below(3);
    for (int i = 0; i < edits; ++i) changed = editOnce() || changed;
    return changed;
  }

  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }
  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  Color color() { return {uniform(0, 1), uniform(0, 1), uniform(0, 1), chance(70) ? 1.0f : uniform(0.3f, 0.9f)}; }

  // Widths from hairlines under a point to thick strokes.
  float strokeWidth() {
    static constexpr float kWidths[] = {0.2f, 0.4f, 0.7f, 1, 1.5f, 2.5f, 4, 6, 10};
    return kWidths[below(9)] * (chance(50) ? 1 : uniform(0.9f, 1.1f));
  }

  void randomTransform(float (&m)[6]) {
    float tx = uniform(0, 90);
    const float ty = uniform(0, 70);
    if (kinds_ == Kinds::blurry_beyond && chance(30)) tx = chance(50) ? uniform(200, 260) : uniform(-260, -200);
    float a = 1, b = 0, c = 0, d = 1;
    if (chance(25)) {  // none: the surface may cache what the group draws
      const float identity[6] = {1, 0, 0, 1, 0, 0};
      std::copy(identity, identity + 6, m);
      return;
    }
    switch (below(6)) {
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
      case 4:  // a scale of its own along each axis
        a = uniform(0.6f, 1.6f);
        d = uniform(0.6f, 1.6f);
        break;
      default:  // translation only
        break;
    }
    const float values[6] = {a, b, c, d, c != 0 || b != 0 ? tx + 30 : tx, ty};
    std::copy(values, values + 6, m);
  }

  Rect rect() { return {uniform(-5, 60), uniform(-5, 45), uniform(2, 35), uniform(2, 30)}; }

  CanvasCommand shape() {
    static constexpr int kBlur = 9;
    static constexpr int kFillsStrokesText[] = {0, 1, 2, 3, 6, 8};
    int kind = kinds_ == Kinds::fills_strokes_text ? kFillsStrokesText[below(6)] : below(11);
    if ((kinds_ == Kinds::blurry || kinds_ == Kinds::blurry_beyond) && chance(30)) kind = kBlur;
    CanvasCommand s;
    switch (kind) {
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
        if (chance(30)) s.radii = {uniform(0, 6), uniform(0, 6), uniform(0, 6), uniform(0, 6)};
        s.stroke.width = strokeWidth();
        s.stroke.paint.color = color();
        break;
      case 3:
        s = testing::makeCommand(K::draw_line, next_id_);
        s.from = {uniform(0, 60), uniform(0, 45)};
        s.to = {uniform(0, 60), uniform(0, 45)};
        s.stroke.width = strokeWidth();
        s.stroke.paint.color = color();
        break;
      case 4:
        s = testing::fillPath(next_id_, kTriangles[below(3)]);
        s.paint.color = color();
        break;
      case 5:
        s = testing::makeCommand(K::shadow, next_id_);
        s.rect = rect();
        s.radii = {4, 4, 4, 4};
        s.offset = {uniform(-4, 4), uniform(-2, 20)};
        s.blur = chance(20) ? 0 : uniform(0.5f, 14);
        s.spread = chance(50) ? 0 : uniform(-3, 4);
        s.color = {uniform(0, 0.4f), 0, uniform(0, 0.4f), uniform(0.2f, 0.6f)};
        break;
      case 6:
        s = testing::makeCommand(K::stroke_path, next_id_);
        s.elements = chance(50) ? std::span<const PathElement>(kTriangles[below(3)])
                                : std::span<const PathElement>(kOpenPaths[below(2)]);
        s.round_cap = chance(50);
        s.stroke.width = strokeWidth();
        s.stroke.paint.color = color();
        break;
      case 7:
        s = testing::makeCommand(K::draw_image, next_id_);
        s.image = 1 + static_cast<std::uint64_t>(below(2));
        s.dst = rect();
        s.fit = static_cast<ImageFit>(below(3));
        s.sampling = chance(50) ? ImageSampling::nearest : ImageSampling::linear;
        s.opacity = chance(70) ? 1 : uniform(0.3f, 1);
        if (chance(30)) s.radii = {uniform(0, 6), uniform(0, 6), uniform(0, 6), uniform(0, 6)};
        break;
      case 8:
        s = testing::drawText(next_id_, kTexts[below(3)]);
        s.text.size = chance(30) ? uniform(24, 40) : uniform(9, 18);
        s.text.x = uniform(-5, 50);
        s.text.y = uniform(5, 60);
        s.text.color = color();
        break;
      case 9:
        s = testing::makeCommand(K::blur, next_id_);
        s.rect = rect();
        s.radius = uniform(0.5f, 6);
        break;
      default:
        s = testing::makeCommand(K::draw_line, next_id_);
        s.from = {uniform(0, 60), uniform(0, 45)};
        s.to = {s.from.x + uniform(-0.5f, 0.5f), uniform(0, 45)};  // nearly upright
        s.stroke.width = strokeWidth();
        s.stroke.paint.color = color();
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
      case K::stroke_path:
        s.elements = kOpenPaths[below(2)];
        s.stroke.width = strokeWidth();
        break;
      case K::draw_image:
        s.dst = {s.dst.x + dx, s.dst.y + dy, std::max(1.0f, s.dst.width + dy / 2), s.dst.height};
        break;
      case K::draw_text:
        s.text.x += dx;
        s.text.y += dy;
        break;
      case K::shadow:
        s.offset = {s.offset.x + dx / 4, s.offset.y + dy / 4};
        s.spread = chance(50) ? s.spread : uniform(-3, 4);
        [[fallthrough]];
      default:
        s.rect = {s.rect.x + dx, s.rect.y + dy, std::max(1.0f, s.rect.width + dy / 2), s.rect.height};
        break;
    }
  }

  void recolour(CanvasCommand& s) {
    if (s.kind == K::shadow) {
      s.color.a = uniform(0.2f, 0.6f);
    } else if (s.kind == K::blur) {
      s.radius = uniform(0.5f, 6);
    } else if (s.kind == K::draw_image) {
      s.opacity = uniform(0.3f, 1);
    } else if (s.kind == K::draw_text) {
      s.text.color = color();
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
        overrideOnce(at);
        return false;
    }
  }

  // A render override of the shape at `at` (a move or an opacity), or none
  // left.
  void overrideOnce(std::optional<std::pair<std::size_t, std::size_t>> at) {
    if (!at || chance(30)) {
      overrides_.clear();
      return;
    }
    overrides_.push_back(someOverride(*at));
  }

  // An animation's next step: a new override of some shape, in place of
  // the one it had.
  void animateOnce() {
    const auto at = someShape();
    if (!at) return;
    const RenderOverride o = someOverride(*at);
    std::erase_if(overrides_, [&](const RenderOverride& held) { return held.key == o.key; });
    if (overrides_.size() < 6) overrides_.push_back(o);
  }

  RenderOverride someOverride(std::pair<std::size_t, std::size_t> at) {
    RenderOverride o;
    o.key = groups_[at.first].shapes[at.second].diff_id;
    if (chance(50)) {
      o.has_transform = 1;
      const float t[6] = {1, 0, 0, 1, uniform(-15, 15), uniform(-15, 15)};
      std::copy(t, t + 6, o.transform);
    } else {
      o.has_opacity = 1;
      o.opacity = uniform(0, 1);
    }
    return o;
  }

  std::mt19937 random_;
  Kinds kinds_;
  int quiet_ = 0;
  std::uint64_t next_id_ = 1;
  std::vector<Group> groups_;
  std::vector<RenderOverride> overrides_;
};

// A GPU-surface view whose frame and surface are `width` × `height` points.
RuntimeView& addCanvasView(testing::RuntimeHarness& harness, float width, float height) {
  RuntimeView& view = harness.addView(1, "canvas", ViewKind::gpu_surface);
  view.frame = {0, 0, width, height};
  view.gpu_width = width;
  view.gpu_height = height;
  return view;
}

// The reference surface of screenshots a frame is painted on, kept from
// frame to frame while its size holds.
class ReferenceCanvas {
 public:
  explicit ReferenceCanvas(const std::vector<testing::TestImage>& images) : images_(testing::referenceImages(images)) {}

  // Clears the pixels the areas (points) touch and draws the frame's render
  // list within them, each command once over all of them before the next,
  // as a surface draws under the union of its dirty rectangles: the pixels
  // are cut into disjoint pieces, and every command is drawn piece by piece.
  void repaint(const CanvasFrame& frame, const SurfaceSize& size, std::span<const Rect> areas) {
    resize(size);
    std::vector<PixelRect> rects;
    for (const Rect& area : areas) {
      if (const auto r = referencePixelRect(referenceScaledRect(area, size.scale), width_, height_)) rects.push_back(*r);
    }
    const std::vector<Rect> pieces = disjointPieces(rects);
    for (const Rect& piece : pieces) {
      for (auto y = static_cast<std::uint64_t>(piece.y); y < static_cast<std::uint64_t>(piece.y + piece.height); ++y) {
        for (auto x = static_cast<std::uint64_t>(piece.x); x < static_cast<std::uint64_t>(piece.x + piece.width); ++x) {
          surface_->setPixel(x, y, kClear);
        }
      }
    }
    if (pieces.empty()) return;
    Rect box = pieces[0];
    for (const Rect& piece : pieces) box = boundingBox(box, piece);
    for (const RenderCommand& command : frame.pass.commands) {
      const RenderCommand scaled = referenceScaledCommand(command, size.scale);
      if (command.command.kind != K::blur) {
        for (const Rect& piece : pieces) ASSERT_TRUE(renderCommand(*surface_, scaled, piece));
        continue;
      }
      // A blur reads what it blurs: it runs once. A repaint that meets it
      // holds all it changes (the plan makes sure), so it is drawn within
      // the pieces' box and no further.
      const bool met = std::ranges::any_of(pieces, [&](const Rect& p) { return !isEmptyRect(intersectRects(p, scaled.bounds)); });
      if (met) {
        ASSERT_TRUE(renderCommand(*surface_, scaled, box));
      }
    }
  }

  const std::vector<std::uint8_t>& pixels() const { return pixels_; }
  void copyFrom(const ReferenceCanvas& other) { pixels_ = other.pixels_; }

  // The faces draw_text commands name by font id from the next repaint on
  // (kept by the caller); the embedded ones otherwise.
  void useFonts(std::span<const ReferenceFont> fonts) {
    fonts_ = fonts;
    if (surface_) surface_->setFonts(fonts_);
  }

 private:
  void resize(const SurfaceSize& size) {
    if (surface_ && width_ == size.pixelWidth() && height_ == size.pixelHeight()) return;
    width_ = size.pixelWidth();
    height_ = size.pixelHeight();
    pixels_.assign(width_ * height_ * 4, 0);
    scratch_.assign(width_ * height_ * 4, 0);
    surface_.emplace(*ReferenceRenderSurface::make(width_, height_, pixels_, scratch_, images_));
    surface_->setFonts(fonts_);
  }

  // The pixels of the rectangles as disjoint rectangles: the grid of all
  // their edges, each row of cells inside some rectangle joined into runs.
  static std::vector<Rect> disjointPieces(const std::vector<PixelRect>& rects) {
    std::vector<std::uint64_t> xs;
    std::vector<std::uint64_t> ys;
    for (const PixelRect& r : rects) {
      xs.insert(xs.end(), {r.x, r.x + r.width});
      ys.insert(ys.end(), {r.y, r.y + r.height});
    }
    std::ranges::sort(xs);
    std::ranges::sort(ys);
    const auto inside = [&](std::uint64_t x, std::uint64_t y) {
      return std::ranges::any_of(
          rects, [&](const PixelRect& r) { return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height; });
    };
    std::vector<Rect> pieces;
    const auto piece = [&](std::uint64_t x0, std::uint64_t x1, std::size_t j) {
      pieces.push_back({static_cast<float>(x0), static_cast<float>(ys[j]), static_cast<float>(x1 - x0),
                        static_cast<float>(ys[j + 1] - ys[j])});
    };
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      if (ys[j] == ys[j + 1]) continue;
      std::optional<std::uint64_t> run;
      for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        if (xs[i] == xs[i + 1]) continue;
        const bool in = inside(xs[i], ys[j]);
        if (in && !run) run = xs[i];
        if (!in && run) piece(*std::exchange(run, std::nullopt), xs[i], j);
      }
      if (run) piece(*run, xs.back(), j);
    }
    return pieces;
  }

  std::vector<ReferenceImage> images_;
  std::span<const ReferenceFont> fonts_;
  std::uint64_t width_ = 0;
  std::uint64_t height_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t> scratch_;
  std::optional<ReferenceRenderSurface> surface_;
};

struct RunFigures {
  std::uint64_t frames = 0;
  std::uint64_t differing = 0;          // through the reference renderer
  std::uint64_t surface_differing = 0;  // through the surface's painter
  std::uint64_t incremental = 0;        // neither full nor unchanged
  std::uint64_t unchanged = 0;
  std::uint64_t patched = 0;  // with two or more dirty rectangles
  std::uint64_t resized = 0;  // full repaints after the first: new sizes and scales
  std::uint64_t surface_hits = 0;
  std::string first_difference;
  std::string first_surface_difference;
};

std::string whereDiffers(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint64_t width,
                         std::uint32_t seed, std::uint64_t frame) {
  const auto at = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
  return "seed " + std::to_string(seed) + " frame " + std::to_string(frame) + " pixel (" +
         std::to_string(at / 4 % width) + ", " + std::to_string(at / 4 / width) + ")";
}

// Who paints the frames of a run: both painters, from plans for any
// painter, or the surface's painter alone, from plans for it.
enum class Painters { both, surface };

// `frames` frames of one seeded scene on a fresh view, painted by the
// painters. Each presented frame is recorded as what the surface holds,
// given to it as a packet or not at random; the surface's size and scale
// change now and then.
RunFigures runScene(std::uint32_t seed, std::uint64_t frames, Painters painters, Kinds kinds = Kinds::all,
                    int patch_percent = 90) {
  const bool reference = painters == Painters::both;
  (void)ensureTransferTables();
  testing::RuntimeHarness harness;
  SurfaceSize size;
  addCanvasView(harness, size.width, size.height);
  Runtime& runtime = harness.runtime();
  Scene scene(seed, kinds);
  const std::vector<testing::TestImage> images = testing::testImages();
  ReferenceCanvas incremental(images);
  ReferenceCanvas whole(images);
  SurfaceCanvas surface_incremental(images);
  SurfaceCanvas surface_whole(images);
  RunFigures figures;
  std::vector<CanvasCommand> list = scene.commands();
  EXPECT_TRUE(copyCanvasDisplayList(runtime.views[0].canvas.display_list, list));
  for (std::uint64_t n = 0; n < frames; ++n) {
    if (n > 0 && scene.edit()) {
      list = scene.commands();
      EXPECT_TRUE(copyCanvasDisplayList(runtime.views[0].canvas.display_list, list));
    }
    if (n > 0 && scene.chance(2)) {
      static constexpr SurfaceSize kSizes[] = {{160, 120, 1}, {160, 120, 1.5f}, {160, 120, 2}, {150.5f, 110, 1},
                                               {170, 125.25f, 1.5f}};
      size = kSizes[scene.below(5)];
    }
    CanvasFrameInputs inputs = planInputs(size, reference ? CanvasFramePainter::any : CanvasFramePainter::surface);
    inputs.frame_index = n;
    inputs.extra_overrides = scene.overrides();
    const Result<CanvasFrame> frame = planCanvasFrameForView(runtime, 0, inputs);
    if (!frame) {
      ADD_FAILURE() << "seed " << seed << " frame " << n << ": " << errorName(frame.error());
      return figures;
    }
    ++figures.frames;
    figures.unchanged += frame->unchanged;
    figures.incremental += frame->unchanged == 0 && frame->full_repaint == 0 ? 1 : 0;
    figures.patched += frame->dirty_rect_count >= 2 ? 1 : 0;
    // The shortcut's frame draws nothing: the whole repaint stays as it was.
    const Rect all{0, 0, size.width, size.height};
    if (reference) incremental.repaint(*frame, size, repaintAreas(*frame));
    if (reference && frame->unchanged == 0) whole.repaint(*frame, size, {&all, 1});
    if (incremental.pixels() != whole.pixels()) {
      ++figures.differing;
      if (figures.first_difference.empty()) {
        figures.first_difference = whereDiffers(incremental.pixels(), whole.pixels(), size.pixelWidth(), seed, n);
      }
      incremental.copyFrom(whole);
    }
    if (frame->unchanged == 0) {
      surface_incremental.present(*frame, size, false, scene.chance(patch_percent));
      surface_whole.present(*frame, size, true, false);
      figures.surface_hits += surface_incremental.counters().hits;
      if (!std::ranges::equal(surface_incremental.pixels(), surface_whole.pixels())) {
        ++figures.surface_differing;
        if (figures.first_surface_difference.empty()) {
          figures.first_surface_difference = whereDiffers(surface_incremental.pixels(), surface_whole.pixels(),
                                                          surface_whole.pixelWidth(), seed, n);
        }
        surface_incremental.copyFrom(surface_whole);
      }
    }
    figures.resized += frame->full_repaint != 0 && n > 0 ? 1 : 0;
    EXPECT_TRUE(recordPresentedCanvasFrame(runtime, 0, *frame));
    if (scene.chance(70)) {
      EXPECT_TRUE(recordPresentedPacket(runtime, 0, *frame));
    }
  }
  return figures;
}

// 1,000 frames of one seed's random edits of every kind, painted by both
// painters, each frame only inside its dirty region, against whole repaints.
class RandomEdits : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RandomEdits, RepaintAsWholeFramesDoOnBothPainters) {
  const RunFigures run = runScene(GetParam(), 1000, Painters::both);
  EXPECT_EQ(run.frames, 1000u);
  EXPECT_EQ(run.differing, 0u) << "first at " << run.first_difference;
  EXPECT_EQ(run.surface_differing, 0u) << "first at " << run.first_surface_difference;
  // The run exercises the incremental paths, not only full repaints.
  EXPECT_GT(run.incremental, 500u);
  EXPECT_GT(run.unchanged, 15u);
  EXPECT_GT(run.patched, 25u);
  EXPECT_GT(run.resized, 5u);
  EXPECT_GT(run.surface_hits, 50u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEdits, ::testing::Values(1u, 2u, 3u, 4u));

// Scenes thick with blurs, painted by both painters from plans for any
// painter, and by the surface's painter alone from plans for it: around a
// blur the surface's plans take in only what it changes and what is drawn
// after it over what it reads.
class BlurryEdits : public ::testing::TestWithParam<std::tuple<std::uint32_t, Painters>> {};

TEST_P(BlurryEdits, RepaintAsWholeFramesDo) {
  const auto [seed, painters] = GetParam();
  const RunFigures run = runScene(seed, 1000, painters, Kinds::blurry);
  EXPECT_EQ(run.differing, 0u) << "first at " << run.first_difference;
  EXPECT_EQ(run.surface_differing, 0u) << "first at " << run.first_surface_difference;
  EXPECT_GT(run.incremental, 500u);
  EXPECT_GT(run.patched, 25u);
}

// The same with groups now and then placed beyond the surface's edges:
// where a patch's rectangles lie on and off the surface, the repaint is
// the rectangles left on it, never the box between them, whose blurs no
// rectangle took in.
class BlurryEditsBeyondTheSurface : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BlurryEditsBeyondTheSurface, RepaintAsWholeFramesDo) {
  const RunFigures run = runScene(GetParam(), 1000, Painters::surface, Kinds::blurry_beyond);
  EXPECT_EQ(run.surface_differing, 0u) << "first at " << run.first_surface_difference;
  EXPECT_GT(run.incremental, 500u);
  EXPECT_GT(run.patched, 25u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BlurryEditsBeyondTheSurface, ::testing::Range(41u, 57u));

INSTANTIATE_TEST_SUITE_P(Seeds, BlurryEdits,
                         ::testing::Combine(::testing::Values(31u, 32u, 33u),
                                            ::testing::Values(Painters::both, Painters::surface)),
                         [](const auto& info) {
                           return "Seed" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == Painters::both ? "BothPainters" : "Surface");
                         });

// Fills, strokes and text only, every incremental frame sent to the surface
// as a "load" limited to its dirty region: where a command's edge and a
// fractional clip edge share a pixel, the two passes draw it alike.
class LoadedEdits : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(LoadedEdits, RepaintAsWholeFramesDo) {
  const RunFigures run = runScene(GetParam(), 1000, Painters::both, Kinds::fills_strokes_text, 0);
  EXPECT_EQ(run.surface_differing, 0u) << "first at " << run.first_surface_difference;
  EXPECT_EQ(run.differing, 0u) << "first at " << run.first_difference;
}

INSTANTIATE_TEST_SUITE_P(Seeds, LoadedEdits, ::testing::Values(11u, 12u, 13u, 14u));

// A 1 × 1 fill recoloured 20 points left of a radius-40 blur of (100, 80,
// 200, 140) on a 400 × 300 view, nothing drawn after the blur. Planned for
// the surface as a patch, the repaint holds no more than the box around
// the blur's rectangle and the fill, where planned for any painter it
// holds the blur's bounds as drawn, which the screenshot's blur changes.
// With a patch or a load (whose change list bounds every command), the
// surface then shows what a whole repaint shows.
// A 4 × 4 fill recoloured at (10, 20) of a 160 × 120 surface while an
// animation moves a fill 100 points beyond its right edge, with a radius-6
// blur of (70, 0, 40, 40) between them. The patch holds two rectangles, one
// left on the surface: only that one is repainted, not the box reaching to
// the surface's edge, which would run the blur (taken in by neither) over
// its own last output.
TEST(BlurRepaint, WithOneRectangleOfAPatchLeftOnTheSurfaceOnlyThatOneIsRepainted) {
  CanvasCommand blur = testing::makeCommand(K::blur, 9);
  blur.rect = {70, 0, 40, 40};
  blur.radius = 6;
  const auto list = [&](Color dot) {
    return std::vector<CanvasCommand>{testing::fillRect(1, {0, 0, 160, 120}, {0.9f, 0.9f, 0.8f, 1}),
                                      testing::fillRect(2, {80, 10, 10, 60}, {0.8f, 0.1f, 0.1f, 1}), blur,
                                      testing::fillRect(3, {10, 20, 4, 4}, dot),
                                      testing::fillRect(4, {260, 20, 4, 4}, {0, 0, 1, 1})};
  };
  const std::vector<testing::TestImage> images = testing::testImages();
  const SurfaceSize size{160, 120, 1};
  testing::RuntimeHarness harness;
  addCanvasView(harness, size.width, size.height);
  Runtime& runtime = harness.runtime();
  CanvasFrameInputs inputs = planInputs(size, CanvasFramePainter::surface);
  SurfaceCanvas incremental(images);
  SurfaceCanvas whole(images);
  RenderOverride moved;
  moved.key = 4;
  moved.has_transform = 1;
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(::testing::Message() << "frame " << n);
    ASSERT_TRUE(copyCanvasDisplayList(runtime.views[0].canvas.display_list, list({0, n % 2 * 1.0f, 0, 1})));
    const float t[6] = {1, 0, 0, 1, 3.0f * static_cast<float>(n), 0};
    std::copy(t, t + 6, moved.transform);
    inputs.extra_overrides = {&moved, 1};
    inputs.frame_index = static_cast<std::uint64_t>(n);
    const Result<CanvasFrame> frame = planCanvasFrameForView(runtime, 0, inputs);
    ASSERT_TRUE(frame);
    if (n > 0) {
      ASSERT_FALSE(frame->full_repaint);
      EXPECT_EQ(repaintAreas(*frame), std::vector<Rect>{(Rect{10, 20, 4, 4})});
    }
    incremental.present(*frame, size, n == 0, true);
    whole.present(*frame, size, true, false);
    EXPECT_TRUE(std::ranges::equal(incremental.pixels(), whole.pixels()));
    ASSERT_TRUE(recordPresentedCanvasFrame(runtime, 0, *frame));
    ASSERT_TRUE(recordPresentedPacket(runtime, 0, *frame));
  }
}

TEST(BlurRepaint, AChangeBesideABlurRepaintsTheBlursRectangleOnTheSurface) {
  CanvasCommand blur = testing::makeCommand(K::blur, 9);
  blur.rect = {100, 80, 200, 140};
  blur.radius = 40;
  const auto list = [&](Color dot) {
    return std::vector<CanvasCommand>{testing::fillRect(1, {0, 0, 400, 300}, {0.9f, 0.9f, 0.8f, 1}),
                                      testing::fillRect(2, {150, 60, 60, 200}, {0.8f, 0.1f, 0.1f, 1}),
                                      testing::fillRect(3, {79, 150, 1, 1}, dot), blur};
  };
  const Rect box = boundingBox(blur.rect, Rect{79, 150, 1, 1});
  const std::vector<testing::TestImage> images = testing::testImages();
  for (const bool packets : {false, true}) {
    for (const float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(::testing::Message() << "packets " << packets << " scale " << scale);
      testing::RuntimeHarness harness;
      addCanvasView(harness, 400, 300);
      Runtime& runtime = harness.runtime();
      const SurfaceSize size{400, 300, scale};
      CanvasFrameInputs inputs = planInputs(size, CanvasFramePainter::surface);
      SurfaceCanvas incremental(images);
      SurfaceCanvas whole(images);

      ASSERT_TRUE(copyCanvasDisplayList(runtime.views[0].canvas.display_list, list({0, 0, 1, 1})));
      const Result<CanvasFrame> first = planCanvasFrameForView(runtime, 0, inputs);
      ASSERT_TRUE(first);
      incremental.present(*first, size, false, packets);
      ASSERT_TRUE(recordPresentedCanvasFrame(runtime, 0, *first));
      if (packets) {
        ASSERT_TRUE(recordPresentedPacket(runtime, 0, *first));
      }

      ASSERT_TRUE(copyCanvasDisplayList(runtime.views[0].canvas.display_list, list({0, 1, 0, 1})));
      const Result<CanvasFrame> frame = planCanvasFrameForView(runtime, 0, inputs);
      ASSERT_TRUE(frame);
      ASSERT_FALSE(frame->full_repaint);
      ASSERT_TRUE(frame->dirty_bounds.present);
      EXPECT_EQ(boundingBox(frame->dirty_bounds.rect, blur.rect), frame->dirty_bounds.rect);
      if (packets) {
        for (const Rect& area : repaintAreas(*frame)) EXPECT_EQ(boundingBox(box, area), box);
        EXPECT_EQ(frame->dirty_bounds.rect, box);
        inputs.painter = CanvasFramePainter::any;
        const Result<CanvasFrame> any = planCanvasFrameForView(runtime, 0, inputs);
        ASSERT_TRUE(any);
        EXPECT_EQ(any->dirty_bounds.rect, (Rect{60, 40, 280, 220}));
      }
      incremental.present(*frame, size, false, packets);
      whole.present(*frame, size, true, false);
      EXPECT_TRUE(std::ranges::equal(incremental.pixels(), whole.pixels()));
    }
  }
}

// A 1 × 1 fill beside a radius-12 blur of (40, 30, 50, 40) on a 120 × 90
// view, between what the blur changes and what it reads (8 points left of
// its rectangle for the surface's painter, 7 left of its bounds for any
// painter), or within what it changes, inserted, recoloured,
// moved past the blur or removed. Only a change drawn ahead of the blur, or
// one within what it changes, takes the blur in; a change drawn after it
// beside it is repainted alone. Presented as a patch, every frame shows
// what a whole present shows, on the surface (at scale 2) and, planned for
// any painter, on the screenshot's renderer too (at scale 1.5).
TEST(BlurRepaint, OnlyAChangeAheadOfABlurOrWithinWhatItChangesTakesItIn) {
  using P = CanvasFramePainter;
  CanvasCommand blur = testing::makeCommand(K::blur, 9);
  blur.rect = {40, 30, 50, 40};
  blur.radius = 12;
  const CanvasCommand ground = testing::fillRect(1, {0, 0, 120, 90}, {0.9f, 0.9f, 0.8f, 1});
  const CanvasCommand bar = testing::fillRect(2, {55, 20, 20, 60}, {0.8f, 0.1f, 0.1f, 1});
  enum Place { none, ahead, after };
  struct Case {
    const char* name;
    Place before;  // where the dot is drawn in the frame the surface holds
    Place now;
    bool within;  // within what the blur changes
    bool taken;
  };
  const Case cases[] = {
      {"recoloured after it", after, after, false, false},
      {"recoloured ahead of it", ahead, ahead, false, true},
      {"recoloured after it, within what it changes", after, after, true, true},
      {"moved from ahead of it to after it", ahead, after, false, true},
      {"moved from after it to ahead of it", after, ahead, false, true},
      {"removed from ahead of it", ahead, none, false, true},
      {"removed from after it", after, none, false, false},
      {"inserted ahead of it", none, ahead, false, true},
      {"inserted after it", none, after, false, false},
  };
  const std::vector<testing::TestImage> images = testing::testImages();
  testing::RuntimeHarness harness;
  addCanvasView(harness, 120, 90);
  Runtime& runtime = harness.runtime();
  for (const P painter : {P::surface, P::any}) {
    const Rect dot_rect = painter == P::surface ? Rect{31, 50, 1, 1} : Rect{20, 50, 1, 1};
    const float scale = painter == P::surface ? 2.0f : 1.5f;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (painter == P::any ? ", any painter" : ""));
      const Rect at = c.within ? Rect{80, 50, 1, 1} : dot_rect;
      const auto list = [&](Place place, Color color) {
        std::vector<CanvasCommand> out = {ground, bar};
        const CanvasCommand dot = testing::fillRect(3, at, color);
        if (place == ahead) out.push_back(dot);
        out.push_back(blur);
        if (place == after) out.push_back(dot);
        return out;
      };
      const SurfaceSize size{120, 90, scale};
      const CanvasFrameInputs inputs = planInputs(size, painter);
      SurfaceCanvas incremental(images);
      SurfaceCanvas whole(images);
      ReferenceCanvas reference_incremental(images);
      ReferenceCanvas reference_whole(images);
      const Rect all{0, 0, size.width, size.height};

      runtime.views[0].canvas.retained_frame = false;  // the surface holds nothing yet
      ASSERT_TRUE(copyCanvasDisplayList(runtime.views[0].canvas.display_list, list(c.before, {0, 0, 1, 1})));
      const Result<CanvasFrame> first = planCanvasFrameForView(runtime, 0, inputs);
      ASSERT_TRUE(first);
      ASSERT_TRUE(first->full_repaint);
      incremental.present(*first, size, true, false);
      if (painter == P::any) reference_incremental.repaint(*first, size, {&all, 1});
      ASSERT_TRUE(recordPresentedCanvasFrame(runtime, 0, *first));
      ASSERT_TRUE(recordPresentedPacket(runtime, 0, *first));

      ASSERT_TRUE(copyCanvasDisplayList(runtime.views[0].canvas.display_list, list(c.now, {0, 1, 0, 1})));
      const Result<CanvasFrame> frame = planCanvasFrameForView(runtime, 0, inputs);
      ASSERT_TRUE(frame);
      ASSERT_FALSE(frame->full_repaint);
      ASSERT_TRUE(frame->dirty_bounds.present);
      const Rect dirty = frame->dirty_bounds.rect;
      if (c.taken) {
        EXPECT_EQ(boundingBox(dirty, blur.rect), dirty);
      } else {
        EXPECT_EQ(dirty, at);
      }
      incremental.present(*frame, size, false, true);
      whole.present(*frame, size, true, false);
      EXPECT_TRUE(std::ranges::equal(incremental.pixels(), whole.pixels()));
      if (painter == P::any) {
        reference_incremental.repaint(*frame, size, repaintAreas(*frame));
        reference_whole.repaint(*frame, size, {&all, 1});
        EXPECT_TRUE(reference_incremental.pixels() == reference_whole.pixels());
      }
    }
  }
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
    if (packets) {
      ASSERT_TRUE(recordPresentedPacket(runtime(), 0, *first));
    }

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

// --- Texts ----------------------------------------------------------------------------

enum class TextEdit { recolour, retype, move };
constexpr const char* kTextEditNames[] = {"recoloured", "retyped", "moved"};

// One text over a filled rectangle on a 200 × 150 view, presented
// whole, then edited and presented as a patch limited to the plan's dirty
// region on one surface and whole on another.
class TextPatchRun {
 public:
  explicit TextPatchRun(canvas_packet::TextForm form)
      : view_(addCanvasView(harness_, 200, 150)), patched_({}, form), whole_({}, form) {}

  // Where the two surfaces differ after the edit, or nothing. `turned`
  // draws the text under a rotation (drawn directly, not through the
  // raster cache).
  std::string difference(const TextRun& run, TextEdit edit, float scale, bool turned) {
    const SurfaceSize size{200, 150, scale};
    const float turn[6] = {0.9553365f, 0.2955202f, -0.2955202f, 0.9553365f, 16, 4};
    const float place[6] = {1, 0, 0, 1, 10.25f, 20.5f};
    const float(&m)[6] = turned ? turn : place;
    CanvasCommand text = testing::makeCommand(K::draw_text, 3);
    text.text = run;
    const std::string retyped = "Wm" + std::string(run.text) + " Ag";
    const auto listWith = [&](const CanvasCommand& t) {
      return std::vector<CanvasCommand>{testing::fillRect(2, {30, 60, 50, 20}, {0.7f, 0.8f, 0.9f, 1}),
                                        transformCommand(m), t, inverseTransformCommand(m)};
    };
    Runtime& runtime = harness_.runtime();
    CanvasFrameInputs inputs;
    inputs.width = size.width;
    inputs.height = size.height;
    inputs.scale = scale;
    inputs.force_full = 1;
    if (!copyCanvasDisplayList(runtime.views[0].canvas.display_list, listWith(text))) return "no first list";
    const Result<CanvasFrame> first = planCanvasFrameForView(runtime, 0, inputs);
    if (!first) return "no first plan";
    patched_.present(*first, size, true, false);
    whole_.present(*first, size, true, false);
    if (!recordPresentedCanvasFrame(runtime, 0, *first) || !recordPresentedPacket(runtime, 0, *first)) {
      return "not recorded";
    }
    switch (edit) {
      case TextEdit::recolour:
        text.text.color = {0.8f, 0.1f, 0.05f, 1};
        break;
      case TextEdit::retype:
        text.text.text = retyped;
        break;
      case TextEdit::move:
        text.text.x += 7.3f;
        text.text.y += 3.6f;
        break;
    }
    if (!copyCanvasDisplayList(runtime.views[0].canvas.display_list, listWith(text))) return "no second list";
    inputs.force_full = 0;
    inputs.frame_index = 1;
    const Result<CanvasFrame> second = planCanvasFrameForView(runtime, 0, inputs);
    if (!second) return "no second plan";
    if (second->full_repaint != 0 || repaintAreas(*second).empty()) return "not a patch";
    patched_.present(*second, size, false, true);
    whole_.present(*second, size, true, false);
    if (std::ranges::equal(patched_.pixels(), whole_.pixels())) return {};
    return whereDiffers(patched_.pixels(), whole_.pixels(), whole_.pixelWidth(), 0, 1);
  }

 private:
  testing::RuntimeHarness harness_;
  RuntimeView& view_;
  SurfaceCanvas patched_;
  SurfaceCanvas whole_;
};

// How many presents of patches differ from whole presents, and the first.
struct PatchTally {
  std::uint64_t differing = 0;
  std::uint64_t presented = 0;
  std::string first;

  void note(const testing::TextCase& c, TextEdit edit, float scale, canvas_packet::TextForm form,
            const std::string& difference) {
    ++presented;
    if (difference.empty()) return;
    ++differing;
    if (!first.empty()) return;
    first = c.name + " " + kTextEditNames[static_cast<int>(edit)] + " at scale " + std::to_string(scale) +
            (form == canvas_packet::TextForm::lines ? " in lines" : "") + ": " + difference;
  }
};

constexpr canvas_packet::TextForm kTextForms[] = {canvas_packet::TextForm::box, canvas_packet::TextForm::lines};

// A text edited and presented as a patch in every way a surface draws it:
// as a box, and as lines when the run has layout options.
struct TextPatchRuns {
  TextPatchRun boxes{canvas_packet::TextForm::box};
  TextPatchRun lines{canvas_packet::TextForm::lines};

  void present(const testing::TextCase& c, TextEdit edit, float scale, PatchTally& tally) {
    for (const canvas_packet::TextForm form : kTextForms) {
      if (form == canvas_packet::TextForm::lines && c.run.has_options == 0) continue;
      TextPatchRun& run = form == canvas_packet::TextForm::box ? boxes : lines;
      tally.note(c, edit, scale, form, run.difference(c.run, edit, scale, scale == 2.0f));
    }
  }
};

// Labels and text blocks in every alignment and wrap, shortened and cut,
// recoloured, retyped and moved at scales 1 to 3: presented as patches in
// every way a surface draws a text, they show what whole presents show.
TEST(TextPatches, ShowWhatWholePresentsShowInEveryWayASurfaceDrawsText) {
  PatchTally tally;
  TextPatchRuns runs;
  for (const testing::TextCase& c : testing::textCases()) {
    for (const float scale : {1.0f, 1.5f, 2.0f, 3.0f}) {
      for (const TextEdit edit : {TextEdit::recolour, TextEdit::retype, TextEdit::move}) {
        runs.present(c, edit, scale, tally);
      }
    }
  }
  EXPECT_EQ(tally.differing, 0u) << "of " << tally.presented << ", first " << tally.first;
  EXPECT_GT(tally.presented, 400u);
}

// The same in faces an application registers under ids of its own
// (registered_faces_fixture.hpp), with lines and blocks at sizes 6 and 72:
// each text edited once, the edits and scales taken in turn, presented in
// every way a surface draws it.
TEST(TextPatches, ShowWhatWholePresentsShowInRegisteredFaces) {
  const std::vector<testing::RegisteredFace> faces = testing::registeredFaces(71);
  ASSERT_TRUE(testing::registerFaces(faces));
  static constexpr float kScales[] = {1, 1.5f, 2, 3};
  static constexpr TextEdit kEdits[] = {TextEdit::recolour, TextEdit::retype, TextEdit::move};
  PatchTally tally;
  TextPatchRuns runs;
  std::uint64_t turn = 0;
  for (const testing::RegisteredFace& face : faces) {
    for (const testing::TextCase& c : testing::textCasesInFace(face)) {
      const TextEdit edit = kEdits[turn % std::size(kEdits)];
      const float scale = kScales[turn / std::size(kEdits) % std::size(kScales)];
      ++turn;
      runs.present(c, edit, scale, tally);
    }
  }
  EXPECT_EQ(tally.differing, 0u) << "of " << tally.presented << ", first " << tally.first;
  EXPECT_GT(tally.presented, 200u);
}

// --- Fonts registered anew -----------------------------------------------------------

// Whether every pixel the surface paints for a text lies within its planned
// bounds (grown by a pixel): the text alone on a fresh surface, not cut at
// its bounds there.
bool inkWithinBounds(const RenderCommand& text, const SurfaceSize& size) {
  RenderCommand uncut = text;
  uncut.bounds = {0, 0, size.width, size.height};
  uncut.clip_present = 0;
  CanvasFrame frame;
  frame.pass.commands = {&uncut, 1};
  frame.full_repaint = 1;
  frame.width = size.width;
  frame.height = size.height;
  frame.scale = size.scale;
  SurfaceCanvas surface({});
  surface.present(frame, size, true, false);
  const std::span<const std::uint8_t> pixels = surface.pixels();
  const Rect b = text.bounds;
  const auto x0 = static_cast<std::int64_t>(std::floor(b.x * size.scale)) - 1;
  const auto y0 = static_cast<std::int64_t>(std::floor(b.y * size.scale)) - 1;
  const auto x1 = static_cast<std::int64_t>(std::ceil((b.x + b.width) * size.scale)) + 1;
  const auto y1 = static_cast<std::int64_t>(std::ceil((b.y + b.height) * size.scale)) + 1;
  const auto width = static_cast<std::int64_t>(size.pixelWidth());
  for (std::int64_t y = 0; y < static_cast<std::int64_t>(size.pixelHeight()); ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
      const std::uint8_t* p = pixels.data() + (y * width + x) * 4;
      if (p[0] != kClear.r || p[1] != kClear.g || p[2] != kClear.b || p[3] != kClear.a) return false;
    }
  }
  return true;
}

const RenderCommand* renderCommandOf(const CanvasFrame& frame, std::uint64_t key) {
  for (const RenderCommand& rc : frame.pass.commands) {
    if (rc.key == key) return &rc;
  }
  return nullptr;
}

// What a painter shows of the frames of one view: presented as the plan
// says (a patch of what it holds), and each frame whole on a fresh canvas.
struct PaintedTwice {
  virtual ~PaintedTwice() = default;
  virtual void first(const CanvasFrame& frame, const SurfaceSize& size) = 0;
  // Empty when the frame presented as planned shows what a fresh canvas shows.
  virtual std::string next(const CanvasFrame& frame, const SurfaceSize& size) = 0;
};

// How many pixels differ between two canvases, and the first of them.
std::string differing(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint64_t width) {
  if (std::ranges::equal(a, b)) return {};
  std::uint64_t count = 0;
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4) {
    if (std::equal(a.begin() + static_cast<std::ptrdiff_t>(i), a.begin() + static_cast<std::ptrdiff_t>(i + 4),
                   b.begin() + static_cast<std::ptrdiff_t>(i))) {
      continue;
    }
    ++count;
    if (!first) first = i / 4;
  }
  return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first.value_or(0) % width) + ", " +
         std::to_string(first.value_or(0) / width) + ")";
}

struct SurfacePaintedTwice final : PaintedTwice {
  SurfaceCanvas patched{{}};
  void first(const CanvasFrame& frame, const SurfaceSize& size) override { patched.present(frame, size, true, false); }
  std::string next(const CanvasFrame& frame, const SurfaceSize& size) override {
    patched.present(frame, size, false, true);
    SurfaceCanvas fresh({});
    fresh.present(frame, size, true, false);
    return differing(patched.pixels(), fresh.pixels(), fresh.pixelWidth());
  }
};

// The screenshot's renderer, drawing the font id in the face registered
// for it (`fonts`, changed by the caller as it registers).
struct ReferencePaintedTwice final : PaintedTwice {
  explicit ReferencePaintedTwice(std::span<const ReferenceFont> fonts) : fonts(fonts) { held.useFonts(fonts); }
  void first(const CanvasFrame& frame, const SurfaceSize& size) override {
    const Rect all{0, 0, size.width, size.height};
    held.repaint(frame, size, {&all, 1});
  }
  std::string next(const CanvasFrame& frame, const SurfaceSize& size) override {
    held.repaint(frame, size, repaintAreas(frame));
    ReferencePaintedTwice fresh(fonts);
    fresh.first(frame, size);
    return differing(held.pixels(), fresh.held.pixels(), size.pixelWidth());
  }
  std::span<const ReferenceFont> fonts;
  ReferenceCanvas held{{}};
};

// Two labels in a font id registered anew between two frames (one line,
// and wrapped in a box of the surface's own), a label in another font away
// from them, and a fill under the labels' left part. The id is registered
// as the monospaced face, then the regular again, a wider face, a narrower
// one and the regular, first with nothing else changed (the list the
// surface holds) and then with the fill recoloured (a list compared with
// it). Each label in that font is repainted whole, where it is drawn now
// and where the previous frame drew it (a narrower face leaves the wider
// one's ink past its own bounds), the other label not; presented as a patch
// on the surface, and repainted within the plan's areas by the screenshot's
// renderer drawing the same face, every frame shows what a fresh view
// shows, at scales 1 and 2. A frame with nothing registered since is the
// unchanged shortcut. The faces draw the labels within the bounds the
// planner gives them, which the test makes sure of on the surface.
TEST(FontRegisteredAnew, ItsTextsAreRepaintedWhereTheyAreAndWereDrawnAsAFreshViewShowsThem) {
  constexpr std::uint64_t kFont = 4242;  // an id no other test registers
  const std::span<const std::uint8_t> embedded = geistRegular().data;
  const std::span<const std::uint8_t> mono = geistMono().data;
  const std::vector<std::uint8_t> regular(embedded.begin(), embedded.end());
  const std::vector<std::uint8_t> monospaced(mono.begin(), mono.end());
  const std::vector<std::uint8_t> wide = testing::regularWithAdvancesScaled(1.35);
  const std::vector<std::uint8_t> narrow = testing::regularWithAdvancesScaled(0.8);
  struct Step {
    const std::vector<std::uint8_t>* face;
    const char* name;
    bool recoloured;  // the fill, in a list of another revision
  };
  const Step steps[] = {{&regular, "regular", false}, {&monospaced, "monospaced", true},
                        {&regular, "regular", false}, {&wide, "wider", false},
                        {&narrow, "narrower", false}, {&regular, "regular", false},
                        {&wide, "wider", true},       {&narrow, "narrower", true},
                        {&regular, "regular", true}};
  CanvasCommand line = testing::drawText(3, "WWWWWWWWWW");
  line.text.font_id = kFont;
  line.text.size = 40;
  line.text.x = 1;
  line.text.y = 44;
  CanvasCommand box = testing::drawText(4, "WOMW MOW WMW MMW");
  box.text.font_id = kFont;
  box.text.size = 18;
  box.text.x = 10;
  box.text.y = 90;
  box.text.has_options = 1;
  box.text.options.max_width = 120;
  box.text.options.wrap = TextWrap::word;
  CanvasCommand other = testing::drawText(5, "Held");
  other.text.x = 560;
  other.text.y = 24;
  const auto list = [&](Color under) {
    return std::vector<CanvasCommand>{testing::fillRect(1, {0, 0, 600, 160}, {0.9f, 0.9f, 0.8f, 1}),
                                      testing::fillRect(2, {4, 10, 30, 130}, under), line, box, other};
  };
  testing::RuntimeHarness harness;
  addCanvasView(harness, 600, 160);
  Runtime& runtime = harness.runtime();
  Face face;
  const ReferenceFont font{kFont, &face};
  const auto registerStep = [&](const Step& step) {
    face = *parseFace(*step.face);
    return registerFontDescriptor(kFont, *step.face);
  };
  for (const CanvasFramePainter painter : {CanvasFramePainter::surface, CanvasFramePainter::any}) {
    for (const float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(::testing::Message() << (painter == CanvasFramePainter::any ? "the screenshot's renderer"
                                                                                : "the surface")
                                        << " at scale " << scale);
      const SurfaceSize size{600, 160, scale};
      const CanvasFrameInputs inputs = planInputs(size, painter);
      std::unique_ptr<PaintedTwice> painted;
      if (painter == CanvasFramePainter::surface) {
        painted = std::make_unique<SurfacePaintedTwice>();
      } else {
        painted = std::make_unique<ReferencePaintedTwice>(std::span(&font, 1));
      }
      runtime.views[0].canvas.retained_frame = false;
      ASSERT_TRUE(registerStep(steps[0]));
      Color under{0.2f, 0.4f, 0.9f, 1};
      ASSERT_TRUE(copyCanvasDisplayList(runtime.views[0].canvas.display_list, list(under)));
      const Result<CanvasFrame> first = planCanvasFrameForView(runtime, 0, inputs);
      ASSERT_TRUE(first);
      painted->first(*first, size);
      ASSERT_TRUE(recordPresentedCanvasFrame(runtime, 0, *first));
      ASSERT_TRUE(recordPresentedPacket(runtime, 0, *first));
      for (std::size_t k = 1; k < std::size(steps); ++k) {
        const Step& step = steps[k];
        SCOPED_TRACE(::testing::Message() << "from " << steps[k - 1].name << " to " << step.name
                                          << (step.recoloured ? ", the fill recoloured" : ", nothing else changed"));
        ASSERT_TRUE(registerStep(step));
        if (step.recoloured) {
          under = {under.g, under.b, under.r, 1};
          ASSERT_TRUE(copyCanvasDisplayList(runtime.views[0].canvas.display_list, list(under)));
        }
        const Result<CanvasFrame> frame = planCanvasFrameForView(runtime, 0, inputs);
        ASSERT_TRUE(frame);
        ASSERT_FALSE(frame->full_repaint);
        ASSERT_FALSE(frame->unchanged);
        const std::vector<Rect> areas = repaintAreas(*frame);
        for (const std::uint64_t key : {3u, 4u}) {
          const RenderCommand* text = renderCommandOf(*frame, key);
          ASSERT_NE(text, nullptr);
          if (painter == CanvasFramePainter::surface) {
            EXPECT_TRUE(inkWithinBounds(*text, size)) << "label " << key;
          }
          const Rect seen = intersectRects(text->bounds, {0, 0, size.width, size.height});
          EXPECT_TRUE(std::ranges::any_of(areas, [&](const Rect& a) { return boundingBox(a, seen) == a; }))
              << "label " << key << " is not repainted whole";
        }
        const RenderCommand* held = renderCommandOf(*frame, 5);
        ASSERT_NE(held, nullptr);
        EXPECT_TRUE(std::ranges::none_of(areas, [&](const Rect& a) { return overlapsWithArea(a, held->bounds); }));
        EXPECT_EQ(painted->next(*frame, size), "");
        ASSERT_TRUE(recordPresentedCanvasFrame(runtime, 0, *frame));
        ASSERT_TRUE(recordPresentedPacket(runtime, 0, *frame));
      }
      const Result<CanvasFrame> after = planCanvasFrameForView(runtime, 0, inputs);
      ASSERT_TRUE(after);
      EXPECT_TRUE(after->unchanged);
    }
  }
}

}  // namespace
}  // namespace teskar
