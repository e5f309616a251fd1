// Generated views used as a person uses them: clicks where nodes are drawn,
// Tab and Shift-Tab, typing, pasting (line breaks too), drag selections,
// arrow keys, the wheel and the window resized, all given as platform
// input, with frames ticking on a test clock (caret blinks, skeletons,
// spinners, scroll settling). The views push places to the edges of what is
// drawn: roots that clip to the view or do not, containers at opacity 0,
// turned clips, every kind of text input down to 1 point wide and 1 line
// high, long unbroken words, transforms up to what can be drawn and past it.
// After every frame the surface presented incrementally shows what a whole
// repaint shows, the list is what a fresh install draws, and a focused text
// input shows its caret inside the field as drawn, on the surface, on the
// line the next character goes to. What the user sees is what takes input:
// a click on a text input where it is drawn focuses it, what is typed goes
// into a focused field on the surface and never into one with nothing on
// it, and neither the keyboard nor the pointer focuses a node with nothing
// on the surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "teskar/canvas/canvas_hooks.hpp"
#include "teskar/canvas/drawn_view_fixture.hpp"
#include "teskar/canvas/model/frame_clock.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/view_info.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

constexpr std::uint64_t kFrameNs = 16'666'667;

// --- Where the painter puts a node on the surface, worked out from the tree alone ------

bool clips(const WidgetNode& node) { return node.kind == scroll_view || node.clips_children != 0; }

// Whether a transform can be drawn and undone: the identity, or finite
// values whose determinant lies above 1e-6 in magnitude (and within what a
// float holds) and whose inverse is finite.
bool drawable(const WidgetNode& node) {
  const float* m = node.transform;
  if (isIdentity(node.transform)) return true;
  const double det = double{m[0]} * m[3] - double{m[1]} * m[2];
  constexpr double kMost = std::numeric_limits<float>::max();
  if (!(std::fabs(det) > 1e-6 && std::fabs(det) <= kMost)) return false;
  const double undo[6] = {m[3] / det, m[1] / det, m[2] / det, m[0] / det,
                          (double{m[2]} * m[5] - double{m[3]} * m[4]) / det,
                          (double{m[1]} * m[4] - double{m[0]} * m[5]) / det};
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(m[i]) || !(std::fabs(undo[i]) <= kMost)) return false;
  }
  return true;
}

// The node, then its ancestors up to the first floating one (the overlay
// draws a floating node from the view's coordinates).
std::vector<std::size_t> drawnPath(WidgetLayoutTree tree, std::size_t index) {
  std::vector<std::size_t> path;
  for (std::optional<std::size_t> at = index; at; at = widgetParentIndex(tree, *at)) {
    path.push_back(*at);
    if (tree[*at].node.floating != 0) break;
  }
  return path;
}

// Whether every node on the path is drawn: not hidden, at an opacity above
// 0, with a finite frame and a transform that can be drawn.
bool drawnAll(WidgetLayoutTree tree, std::size_t index) {
  for (const std::size_t at : drawnPath(tree, index)) {
    const WidgetLayoutNode& n = tree[at];
    if (n.node.hidden != 0 || !(n.node.opacity > 0) || !isFiniteRect(n.frame) || !drawable(n.node)) return false;
  }
  return true;
}

// `p`, given in node `index`'s own coordinates, on the view (worked out
// in double: far scales leave a float a point or two off).
Point onView(WidgetLayoutTree tree, std::size_t index, Point p) {
  double x = p.x, y = p.y;
  for (const std::size_t at : drawnPath(tree, index)) {
    const float* m = tree[at].node.transform;
    const double nx = m[0] * x + m[2] * y + m[4];
    y = m[1] * x + m[3] * y + m[5];
    x = nx;
  }
  return {static_cast<float>(x), static_cast<float>(y)};
}

// A view point in node `index`'s own coordinates; none when a transform on
// the way cannot be undone.
std::optional<Point> inNode(WidgetLayoutTree tree, std::size_t index, Point p) {
  const std::vector<std::size_t> path = drawnPath(tree, index);
  double x = p.x, y = p.y;
  for (std::size_t k = path.size(); k > 0; --k) {
    const float* m = tree[path[k - 1]].node.transform;
    const double det = double{m[0]} * m[3] - double{m[1]} * m[2];
    if (!(std::fabs(det) > 0)) return std::nullopt;
    const double dx = x - m[4], dy = y - m[5];
    x = (m[3] * dx - m[2] * dy) / det;
    y = (m[0] * dy - m[1] * dx) / det;
  }
  return Point{static_cast<float>(x), static_cast<float>(y)};
}

using Polygon = std::vector<Point>;

Polygon drawnQuad(WidgetLayoutTree tree, std::size_t index) {
  const Rect f = standardizedRect(tree[index].frame);
  return {onView(tree, index, {f.x, f.y}), onView(tree, index, {f.x + f.width, f.y}),
          onView(tree, index, {f.x + f.width, f.y + f.height}), onView(tree, index, {f.x, f.y + f.height})};
}

// The painter clips what a clipping node holds to the box around the node
// as drawn, within the clips before it; the view's edge cuts everything.
Rect clipOf(WidgetLayoutTree tree, std::size_t index, SurfaceSize surface) {
  double x0 = 0, y0 = 0, x1 = surface.width, y1 = surface.height;
  const std::vector<std::size_t> path = drawnPath(tree, index);
  for (std::size_t k = 1; k < path.size(); ++k) {
    if (!clips(tree[path[k]].node)) continue;
    const Polygon q = drawnQuad(tree, path[k]);
    double bx0 = q[0].x, bx1 = q[0].x, by0 = q[0].y, by1 = q[0].y;
    for (const Point p : q) {
      bx0 = std::min<double>(bx0, p.x), bx1 = std::max<double>(bx1, p.x);
      by0 = std::min<double>(by0, p.y), by1 = std::max<double>(by1, p.y);
    }
    x0 = std::max(x0, bx0), y0 = std::max(y0, by0), x1 = std::min(x1, bx1), y1 = std::min(y1, by1);
  }
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(std::max(x1 - x0, 0.0)),
          static_cast<float>(std::max(y1 - y0, 0.0))};
}

bool contains(Rect r, Point p) {
  const Rect s = standardizedRect(r);
  return p.x >= s.x && p.x < s.x + s.width && p.y >= s.y && p.y < s.y + s.height;
}

// Whether `p`, in node `index`'s own coordinates, is drawn on the surface.
bool shownAt(WidgetLayoutTree tree, std::size_t index, Point p, SurfaceSize surface) {
  return drawnAll(tree, index) && contains(clipOf(tree, index, surface), onView(tree, index, p));
}

double signedArea(const Polygon& p) {
  double area = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point a = p[i];
    const Point b = p[(i + 1) % p.size()];
    area += double{a.x} * b.y - double{b.x} * a.y;
  }
  return area / 2;
}

// What of `subject` lies inside the convex polygon `clip` (either turn).
Polygon clipConvex(const Polygon& subject, const Polygon& clip) {
  const double turn = signedArea(clip) < 0 ? -1 : 1;
  Polygon out = subject;
  for (std::size_t e = 0; e < clip.size() && !out.empty(); ++e) {
    const Point a = clip[e];
    const Point b = clip[(e + 1) % clip.size()];
    const auto side = [&](Point p) {
      return turn * ((double{b.x} - a.x) * (double{p.y} - a.y) - (double{b.y} - a.y) * (double{p.x} - a.x));
    };
    Polygon in = std::move(out);
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
      const Point p = in[i];
      const Point q = in[(i + 1) % in.size()];
      const double sp = side(p);
      const double sq = side(q);
      if (sp >= 0) out.push_back(p);
      if ((sp >= 0) != (sq >= 0)) {
        const auto t = static_cast<float>(sp / (sp - sq));
        out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
      }
    }
  }
  return out;
}

// The area (points²) of `local` (a rectangle in node `index`'s own
// coordinates) on the surface: inside the clips the painter draws the node
// within and the view, every node on its path drawn.
double shownAreaOf(WidgetLayoutTree tree, std::size_t index, Rect local, SurfaceSize surface) {
  if (!drawnAll(tree, index)) return 0;
  const Rect c = clipOf(tree, index, surface);
  if (!(c.width > 0 && c.height > 0)) return 0;
  const Rect r = standardizedRect(local);
  const Polygon quad = {onView(tree, index, {r.x, r.y}), onView(tree, index, {r.x + r.width, r.y}),
                        onView(tree, index, {r.x + r.width, r.y + r.height}),
                        onView(tree, index, {r.x, r.y + r.height})};
  const Polygon shown =
      clipConvex(quad, {{c.x, c.y}, {c.x + c.width, c.y}, {c.x + c.width, c.y + c.height}, {c.x, c.y + c.height}});
  const double area = shown.size() < 3 ? 0 : std::abs(signedArea(shown));
  return std::isfinite(area) ? area : 0;
}

// The area of node `index`'s frame on the surface.
double shownArea(WidgetLayoutTree tree, std::size_t index, SurfaceSize surface) {
  return shownAreaOf(tree, index, tree[index].frame, surface);
}

// The node a press at view point `p` lands on, worked out from the tree:
// the last node in tree order (the views are drawn in tree order: children
// over their parents, later siblings over earlier ones) that takes the
// pointer and is drawn at `p`.
std::optional<std::size_t> drawnTargetAt(WidgetLayoutTree tree, Point p, SurfaceSize surface) {
  static constexpr WidgetKind kTargets[] = {panel,      scroll_view, card,         text,         button,
                                            text_field, input_field, search_field, search_input, text_area,
                                            checkbox,   toggle,      slider};
  for (std::size_t i = tree.size(); i > 0; --i) {
    const WidgetNode& node = tree[i - 1].node;
    if (node.widget_id == 0 || node.disabled != 0) continue;
    if (std::find(std::begin(kTargets), std::end(kTargets), node.kind) == std::end(kTargets)) continue;
    const std::optional<Point> local = inNode(tree, i - 1, p);
    if (!local || !contains(tree[i - 1].frame, *local) || !drawnAll(tree, i - 1)) continue;
    if (contains(clipOf(tree, i - 1, surface), p)) return i - 1;
  }
  return std::nullopt;
}

// Above this a node is plainly on the surface; below the next, plainly not.
constexpr double kShownArea = 0.5;
constexpr double kUnseenArea = 1e-4;

// --- The caret as the list draws it -----------------------------------------------------

// A command of the list with the transform the list sets around it, as a
// walk over the list follows transforms.
struct DrawnCommand {
  Rect local;
  Affine transform;
};

std::optional<DrawnCommand> drawnCommand(const RetainedDisplayList& list, std::uint64_t key) {
  TransformTrail trail;
  for (std::size_t i = 0; i < list.count && key != 0; ++i) {
    const CanvasCommand c = displayListCommand(list, i);
    if (c.kind == CanvasCommandKind::transform) {
      trail.apply(c.transform);
    } else if (c.diff_id == key) {
      return DrawnCommand{c.rect, trail.current()};
    }
  }
  return std::nullopt;
}

// The line the next character typed at `caret` goes to, as the field lays
// its text out: the last line starting at or before it, or the line after
// a line break between that line's end and the caret. Its top and height in
// the field's own coordinates.
struct CaretLine {
  float top = 0;
  float height = 0;
};

std::optional<CaretLine> lineOfCaret(const WidgetNode& copy, const WidgetRenderTheme& theme, std::uint64_t caret) {
  const TextRun run = textInputRun(copy, theme);
  TextLineIterator lines = TextLineIterator::start(run, run.options);
  std::optional<TextLine> at;
  bool broken = false;
  for (std::size_t n = 0; n < 100'000; ++n) {
    const std::optional<TextLine> line = lines.next();
    if (!line) break;
    if (line->byte_start > caret) {
      if (broken) at = line;
      break;
    }
    at = line;
    const std::uint64_t end = line->byte_start + line->byte_length;
    broken = end < caret && copy.text.substr(end, caret - end).find('\n') != std::string_view::npos;
  }
  if (!at) return std::nullopt;
  return CaretLine{at->baseline - run.size, lines.line_height};
}

// --- The test -----------------------------------------------------------------------

// Surfaces views are shown on, at scale 1 and 2.
constexpr SurfaceSize kSurfaces[] = {{400, 300, 1}, {320, 240, 1}, {256, 192, 1}, {200, 150, 2}, {160, 128, 2}};

constexpr const char* kTyped[] = {"WORLD", "x", " two words", "ÄÖ", "anunbrokenwordlongerthanmostfields"};
constexpr const char* kPasted[] = {"pasted\nlines\nMARK", "X", "a much longer pasted line that runs on", "\n\n",
                                   "end of a line\n"};

class InputDrivenViews : public DrawnViewTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    DrawnViewTest::SetUp();
    installCanvasHooks(runtime());
    installInteractionHooks(runtime());
    // Scroll views settle by the runtime's own steps, not native drivers.
    setPresent(PlatformSlot::setGpuSurfaceScrollDrivers, false);
  }

  // A fresh runtime state, the canvas on `surface` showing `v`'s tree.
  void startView(const RandomView& v, SurfaceSize surface) {
    SetUp();
    resize(surface);
    showTree(v.nodes);
    trace_.clear();
    caret_placed_ = true;
  }

  static WidgetLayoutTree tree() { return canvasWidgetTree(view()); }

  static std::optional<std::size_t> indexOf(std::uint64_t id) { return widgetNodeIndexById(tree(), id); }

  Status send(GpuSurfaceInput input) {
    input.timestamp_ns = clockNs() + 1'000'000;
    return dispatchPlatformEvent(runtime(), harness().app().handle(), PlatformEvent::gpuSurfaceInput(input));
  }

  // The next frame `gap_ns` after the last, ticked as the host ticks it on
  // a display refreshing every kFrameNs and presented on both surfaces
  // (`first`: whole on both); what differs by more than one grey level, or
  // empty.
  std::string frameAfter(std::uint64_t gap_ns, bool first = false) { return tick(gap_ns, 1, kFrameNs, first); }

  // The focused text input, when the view has focus and one has it.
  static std::optional<std::size_t> focusedInput() {
    if (!view().focused || view().canvas.focused_widget_id == 0) return std::nullopt;
    const std::optional<std::size_t> at = indexOf(view().canvas.focused_widget_id);
    if (!at || !isEditableTextKind(tree()[*at].node.kind)) return std::nullopt;
    return at;
  }

  // A point where node `index` is drawn on the surface, in view
  // coordinates, found among a few tried; none when none was.
  std::optional<Point> drawnPointOf(std::mt19937& random, std::size_t index) const {
    std::uniform_real_distribution<float> unit(0.05f, 0.95f);
    const WidgetLayoutTree t = tree();
    const Rect f = standardizedRect(t[index].frame);
    for (int attempt = 0; attempt < 8; ++attempt) {
      const Point local{f.x + f.width * unit(random), f.y + f.height * unit(random)};
      if (shownAt(t, index, local, surfaceSize())) return onView(t, index, local);
    }
    return std::nullopt;
  }

  // A point on a node of `ids` where it is drawn, else anywhere on the
  // surface.
  Point pointOn(std::mt19937& random, const std::vector<std::uint64_t>& ids) const {
    for (int attempt = 0; attempt < 4 && !ids.empty(); ++attempt) {
      if (const std::optional<std::size_t> at = indexOf(pick(random, ids))) {
        if (const std::optional<Point> p = drawnPointOf(random, *at)) return *p;
      }
    }
    std::uniform_real_distribution<float> unit(0, 1);
    return {surfaceSize().width * unit(random), surfaceSize().height * unit(random)};
  }

  static std::string at(Point p) {
    char text[48];
    std::snprintf(text, sizeof text, "(%.1f, %.1f)", p.x, p.y);
    return text;
  }

  // Whether the node focused now, if another than `before`, has something
  // on the surface; what `what` did wrong, or empty.
  std::string focusedOnSurface(std::uint64_t before, const std::string& what) const {
    const std::uint64_t now = view().canvas.focused_widget_id;
    if (now == before || now == 0) return {};
    const std::optional<std::size_t> focused = indexOf(now);
    if (focused && shownArea(tree(), *focused, surfaceSize()) < kUnseenArea) {
      return what + " focused " + std::to_string(now) + ", which has nothing on the surface";
    }
    return {};
  }

  // A press and release at `p`. A text input drawn there, over everything
  // else that takes the pointer, takes the focus; nothing with nothing on
  // the surface does.
  std::string click(Point p) {
    const std::uint64_t before = view().canvas.focused_widget_id;
    const std::optional<std::size_t> target = drawnTargetAt(tree(), p, surfaceSize());
    const std::uint64_t target_id = target ? tree()[*target].node.widget_id : 0;
    trace_ += " click " + at(p);
    if (target) trace_ += " on " + std::to_string(target_id);
    for (const InputKind kind : {InputKind::down, InputKind::up}) {
      const Status sent = send(canvasPointerInput(kind, p));
      if (!sent) return "input: refused " + std::string(errorName(sent.error()));
    }
    if (target && isEditableTextKind(tree()[*target].node.kind) && view().canvas.focused_widget_id != target_id) {
      return "click: the text input " + std::to_string(target_id) + " drawn where it was clicked is not focused";
    }
    return focusedOnSurface(before, "pointer: a click at " + at(p));
  }

  // A key pressed and released; a node the key focuses has something on
  // the surface.
  std::string press(std::string_view name, KeyModifiers modifiers = {}) {
    const std::uint64_t before = view().canvas.focused_widget_id;
    trace_ += std::string(" key ") + (modifiers.shift ? "shift-" : "") + (modifiers.primary ? "primary-" : "") +
              std::string(name);
    for (const InputKind kind : {InputKind::key_down, InputKind::key_up}) {
      const Status sent = send(key(kind, name, modifiers));
      if (!sent) return "input: refused " + std::string(errorName(sent.error()));
    }
    return focusedOnSurface(before, "keyboard: " + std::string(name));
  }

  // Text typed or pasted: taken by a focused text input on the surface
  // (its text or, when what is typed replaces the same text, its selection
  // changes), never by one with nothing on it.
  std::string typed(const std::function<Status()>& input, std::string_view what) {
    const std::optional<std::size_t> field = focusedInput();
    const std::uint64_t id = field ? tree()[*field].node.widget_id : 0;
    const std::string before = field ? std::string(tree()[*field].node.text) : std::string{};
    const OptionalValue<ByteRange> selection = field ? tree()[*field].node.selection_range : OptionalValue<ByteRange>{};
    const double shown = field ? shownArea(tree(), *field, surfaceSize()) : 0;
    trace_ += " " + std::string(what);
    const Status sent = input();
    if (!sent) return "input: refused " + std::string(errorName(sent.error()));
    if (!field) return {};
    const std::optional<std::size_t> after = indexOf(id);
    if (!after) return {};
    const WidgetNode& now = tree()[*after].node;
    const bool changed = now.text != before || !(now.selection_range == selection);
    if (shown > kShownArea && !changed) {
      return "typing lost: " + std::string(what) + " into the focused field " + std::to_string(id) +
             " on the surface was lost";
    }
    if (shown < kUnseenArea && changed) {
      return "typing unseen: " + std::string(what) + " went into the focused field " + std::to_string(id) +
             ", which has nothing on the surface";
    }
    return {};
  }

  // The window resized, to a surface of the list or any size from 1 x 1 up.
  std::string resizeWindow(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0, 1);
    SurfaceSize size = kSurfaces[random() % std::size(kSurfaces)];
    if (random() % 2 == 0) size = {std::floor(1 + 480 * unit(random)), std::floor(1 + 360 * unit(random)), size.scale};
    trace_ += " window " + std::to_string(static_cast<int>(size.width)) + "x" +
              std::to_string(static_cast<int>(size.height));
    // Where the caret was may now lie past the edge, until an input places
    // it again.
    caret_placed_ = false;
    const std::string refused = resizeByPlatform(size);
    return refused.empty() ? refused : "input: " + refused;
  }

  // One input a person gives; what it did goes to the trace, and what it
  // broke is answered.
  std::string randomInput(std::mt19937& random, const RandomView& v) {
    std::uniform_real_distribution<float> unit(0, 1);
    const std::uint32_t which = random() % 14;
    if (which != 11) caret_placed_ = which != 9 && which != 10 && which != 12;
    switch (which) {
      case 0:
      case 1:
      case 2: return click(pointOn(random, random() % 3 == 0 ? v.leaves : v.inputs));
      case 3:
      case 13: return press("tab", {.shift = random() % 3 == 0});
      case 4:
      case 5: {
        const char* text = kTyped[random() % std::size(kTyped)];
        return typed(
            [&] {
              GpuSurfaceInput in = canvasPointerInput(InputKind::text, {0, 0});
              in.text = text;
              return send(in);
            },
            std::string("type \"") + text + "\"");
      }
      case 6: {
        const char* text = kPasted[random() % std::size(kPasted)];
        platform().system().clipboard["text/plain"] = text;
        return typed([&] { return send(key(InputKind::key_down, "v", {.primary = true})); }, "paste");
      }
      case 7: {
        // A drag across a text input or a label.
        std::vector<std::uint64_t> texts = v.inputs;
        for (const std::uint64_t id : v.leaves) {
          const std::optional<std::size_t> i = indexOf(id);
          if (i && tree()[*i].node.kind == text) texts.push_back(id);
        }
        const Point from = pointOn(random, texts);
        const Point to{from.x - 80 + 160 * unit(random), from.y - 20 + 40 * unit(random)};
        trace_ += " drag " + at(from) + " to " + at(to);
        const int steps = 1 + static_cast<int>(random() % 3);
        Status sent = send(canvasPointerInput(InputKind::down, from));
        for (int s = 1; s <= steps && sent; ++s) {
          const float t = static_cast<float>(s) / static_cast<float>(steps);
          sent = send(canvasPointerInput(InputKind::drag, {from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)}));
        }
        if (sent) sent = send(canvasPointerInput(InputKind::up, to));
        return sent ? std::string{} : "input: refused " + std::string(errorName(sent.error()));
      }
      case 8: {
        static constexpr const char* kArrows[] = {"arrowleft", "arrowright", "arrowup", "arrowdown"};
        const char* arrow = kArrows[random() % std::size(kArrows)];
        const KeyModifiers modifiers{.shift = random() % 3 == 0};
        std::string broke;
        for (std::uint32_t n = 1 + random() % 3; n > 0 && broke.empty(); --n) broke = press(arrow, modifiers);
        return broke;
      }
      case 9:
      case 10: {
        // The wheel over a scroll view or a text area, a few turns.
        std::vector<std::uint64_t> scrolled = v.scrolls;
        for (const std::uint64_t id : v.inputs) {
          const std::optional<std::size_t> i = indexOf(id);
          if (i && tree()[*i].node.kind == text_area) scrolled.push_back(id);
        }
        const Point p = pointOn(random, scrolled);
        const float dy = -150 + 300 * unit(random);
        trace_ += " wheel " + at(p) + " by " + std::to_string(static_cast<int>(dy));
        Status sent;
        for (std::uint32_t n = 1 + random() % 3; n > 0 && sent; --n) {
          GpuSurfaceInput in = canvasPointerInput(InputKind::wheel, p);
          in.delta_y = dy;
          sent = send(in);
        }
        return sent ? std::string{} : "input: refused " + std::string(errorName(sent.error()));
      }
      case 12: return resizeWindow(random);
      default: {
        const Point p{surfaceSize().width * unit(random), surfaceSize().height * unit(random)};
        trace_ += " move " + at(p);
        const Status sent = send(canvasPointerInput(InputKind::move, p));
        return sent ? std::string{} : "input: refused " + std::string(errorName(sent.error()));
      }
    }
  }

  // The caret of a focused text input, of every kind, width and height,
  // while the field has something on the surface: drawn where the field is
  // drawn, inside the field, on the surface, on the line the next
  // character goes to.
  std::string caretCheck() const {
    const std::optional<std::size_t> field = focusedInput();
    if (!field || !caret_placed_) return {};
    const WidgetLayoutNode& node = tree()[*field];
    if (view().canvas.focus_visible_widget_id != node.node.widget_id || !node.node.selection_range.set) return {};
    const ByteRange range = node.node.selection_range.value;
    if (range.start != range.end) return {};
    if (shownArea(tree(), *field, surfaceSize()) < kShownArea) return {};
    const WidgetRenderTheme& theme = view().canvas.theme;
    const std::optional<DrawnCommand> caret =
        drawnCommand(view().canvas.display_list, textCaretCommandId(node.node.kind, node.node.widget_id));
    const std::string id = std::to_string(node.node.widget_id);
    if (!caret) return "caret missing: the focused field " + id + " on the surface draws no caret";
    const Point local{caret->local.x + caret->local.width / 2, caret->local.y + caret->local.height / 2};
    const Point drawn = transformedPoint(caret->transform, local);
    const Point where = onView(tree(), *field, local);
    // Half a point, and what a float's rounding leaves of the largest value
    // the list's transforms reach on the way (scales of 65,536 move
    // translations by millions).
    const float* m = caret->transform.m;
    const float reach = std::max({std::fabs(m[4]), std::fabs(m[5]), std::fabs(drawn.x), std::fabs(drawn.y),
                                  (std::fabs(m[0]) + std::fabs(m[2])) * std::fabs(local.x),
                                  (std::fabs(m[1]) + std::fabs(m[3])) * std::fabs(local.y)});
    if (std::hypot(drawn.x - where.x, drawn.y - where.y) > 0.5f + 1e-6f * reach) {
      return "caret astray: the caret of the focused field " + id + " is drawn at " + at(drawn) +
             ", not where the field is";
    }
    const Rect f = standardizedRect(node.frame);
    const bool across = local.x >= f.x - 1 && local.x <= f.x + f.width + 1;
    const bool down = local.y >= f.y - 1 && local.y <= f.y + f.height + 1;
    if (!across || !down) {
      return "caret outside: the caret of the focused field " + id + " is drawn at " + at(drawn) +
             ", outside the field";
    }
    // Where any of the box the field shows its text in is on the surface
    // along the way the field scrolls (across for a single line, down for
    // wrapping lines), at the caret, the field can scroll its text to show
    // the caret there.
    WidgetNode copy = node.node;
    copy.frame = node.frame;
    const TextInputLayout layout = textInputLayout(copy, theme);
    const float size = textInputFontSize(copy, theme);
    const Rect box =
        widgetTextInputClipRect(copy, theme, size, widgetTextInputInset(copy, theme).inset, layout);
    const Rect band = layout == TextInputLayout::wrapping
                          ? Rect{caret->local.x, box.y, caret->local.width, box.height}
                          : Rect{box.x, caret->local.y, box.width, caret->local.height};
    if (shownAreaOf(tree(), *field, band, surfaceSize()) > kShownArea &&
        !(shownAreaOf(tree(), *field, caret->local, surfaceSize()) > 0)) {
      return "caret unseen: the caret of the focused field " + id + " is drawn at " + at(drawn) +
             ", where the field is not on the surface";
    }
    const std::optional<CaretLine> line = lineOfCaret(copy, theme, range.end);
    if (line && !(local.y >= line->top - 1 && local.y <= line->top + line->height + 1)) {
      return "caret line: the caret of the focused field " + id + " is drawn at " + at(drawn) +
             ", not on the line the next character goes to";
    }
    return {};
  }

  // After a frame: the surface, the list and the caret; what each found.
  std::array<std::string, 3> checks(const std::string& surface) const {
    const std::string list = againstFreshInstall();
    return {surface.empty() ? surface : "surface: " + surface, list.empty() ? list : "list: " + list, caretCheck()};
  }

  // What the view's tree is, for a reproduction.
  static std::string describe(const std::vector<WidgetLayoutNode>& nodes) {
    std::string out;
    for (const WidgetLayoutNode& n : nodes) {
      char line[320];
      const float* m = n.node.transform;
      std::snprintf(line, sizeof line,
                    "\n  %*s%s %llu [%.1f %.1f %.1f %.1f] t[%.3g %.3g %.3g %.3g %.3g %.3g]%s blur %.0f op %.2f "
                    "\"%.20s\"",
                    static_cast<int>(2 * n.depth), "", std::string(widgetKindName(n.node.kind)).c_str(),
                    static_cast<unsigned long long>(n.node.widget_id), n.frame.x, n.frame.y, n.frame.width,
                    n.frame.height, m[0], m[1], m[2], m[3], m[4], m[5], n.node.clips_children ? " clips" : "",
                    n.node.backdrop_blur_radius, n.node.opacity, std::string(n.node.text).c_str());
      out += line;
    }
    return out;
  }

  std::string trace_;
  // Whether the caret is where the last input put it: the wheel may scroll
  // a field's text, and its caret with it, out of the field, and a resized
  // window may cut the field where the caret is.
  bool caret_placed_ = true;
};

// Views are cut into shards of kShardViews, each run as a test of its own;
// view k is generated from seed 121,000 + k whatever shard runs it.
// A shard is a process of its own under CTest, which pays for setting up
// the test harness once: shards of 100 views keep that a small part.
constexpr int kShards = 20;
constexpr int kShardViews = 100;
constexpr int kInputsPerView = 20;

TEST_P(InputDrivenViews, EveryFrameShowsWhatAWholeRepaintAndAFreshInstallShow) {
  int failed_views = 0;
  std::map<std::string, int> kinds;
  const bool dump = std::getenv("TESKAR_DRAWN_VIEW_DUMP") != nullptr;
  for (int k = GetParam() * kShardViews; k < (GetParam() + 1) * kShardViews; ++k) {
    const auto seed = static_cast<std::uint32_t>(121'000 + k);
    std::mt19937 random(seed ^ 0x9e3779b9u);
    const SurfaceSize surface = kSurfaces[random() % std::size(kSurfaces)];
    const RandomView v =
        randomView(seed, {.effects = true, .root = {0, 0, surface.width, surface.height}, .places = true});
    startView(v, surface);
    // The first of each kind of fault the view shows, with the inputs
    // that led to it; the view goes on after one.
    std::map<std::string, std::string> broken;
    const auto note = [&](const std::string& fault) {
      if (fault.empty()) return;
      const std::string kind = fault.substr(0, fault.find(':'));
      if (!broken.contains(kind)) broken[kind] = fault + "\n  after:" + trace_;
    };
    if (tree().size() != v.nodes.size()) note("list: the view's tree was refused whole");
    for (const std::string& fault : checks(frameAfter(kFrameNs, true))) note(fault);
    for (int step = 0; step < kInputsPerView; ++step) {
      note(randomInput(random, v));
      // A frame a display's pace later, or after a pause long enough for a
      // caret to blink.
      const std::uint64_t gap = random() % 3 == 0 ? kFrameNs * (2 + random() % 40) : kFrameNs;
      trace_ += " frame+" + std::to_string(gap / 1'000'000) + "ms";
      for (const std::string& fault : checks(frameAfter(gap))) note(fault);
    }
    if (broken.empty()) continue;
    ++failed_views;
    std::string faults;
    for (const auto& [kind, fault] : broken) {
      ++kinds[kind];
      faults += "\n " + fault;
    }
    ADD_FAILURE() << "view " << k << " (seed " << seed << ", surface " << surface.width << "x" << surface.height << "@"
                  << surface.scale << "):" << faults << (dump ? describe(v.nodes) : "");
  }
  std::string summary;
  for (const auto& [kind, count] : kinds) summary += " " + kind + " " + std::to_string(count);
  EXPECT_EQ(failed_views, 0) << "of " << kShardViews << " views; views by kind of fault:" << summary;
}

INSTANTIATE_TEST_SUITE_P(Shards, InputDrivenViews, ::testing::Range(0, kShards));

}  // namespace
}  // namespace teskar
