// Generated views used as a person uses them: clicks where nodes are drawn,
// Tab and Shift-Tab, typing, pasting, drag selections, arrow keys and the
// wheel, all given as platform input, with frames ticking on a test clock
// (caret blinks, skeletons, spinners, scroll settling). After every frame
// the surface presented incrementally shows what a whole repaint shows, the
// list is what a fresh install draws, and a focused text input shows its
// caret inside the field as drawn. What the user sees is what takes input:
// a click on a text input where it is drawn focuses it, what is typed goes
// into a focused field on the surface and never into one out of sight, and
// the keyboard never focuses a node with nothing on the surface.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "teskar/canvas/canvas_hooks.hpp"
#include "teskar/canvas/drawn_view_fixture.hpp"
#include "teskar/canvas/model/frame_clock.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/view_info.hpp"
#include "teskar/vector/affine.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

constexpr std::uint64_t kFrameNs = 16'666'667;

// --- Where a node is on the surface, worked out from the tree alone -----------------

AffineTransform transformOf(const WidgetNode& node) {
  const float* m = node.transform;
  return {m[0], m[1], m[2], m[3], m[4], m[5]};
}

bool clips(const WidgetNode& node) { return node.kind == scroll_view || node.clips_children != 0; }

// `p`, given in node `index`'s own coordinates, on the view.
Point onView(WidgetLayoutTree tree, std::size_t index, Point p) {
  for (std::optional<std::size_t> at = index; at; at = widgetParentIndex(tree, *at)) {
    p = transformOf(tree[*at].node).map(p);
  }
  return p;
}

bool contains(Rect r, Point p) {
  const Rect s = standardizedRect(r);
  return p.x >= s.x && p.x < s.x + s.width && p.y >= s.y && p.y < s.y + s.height;
}

// Whether `p`, in node `index`'s own coordinates, is drawn on the surface:
// inside every clipping ancestor as it is drawn and inside the surface.
bool shownAt(WidgetLayoutTree tree, std::size_t index, Point p, SurfaceSize surface) {
  p = transformOf(tree[index].node).map(p);
  for (std::optional<std::size_t> at = widgetParentIndex(tree, index); at; at = widgetParentIndex(tree, *at)) {
    if (clips(tree[*at].node) && !contains(tree[*at].frame, p)) return false;
    p = transformOf(tree[*at].node).map(p);
  }
  return p.x >= 0 && p.x < surface.width && p.y >= 0 && p.y < surface.height;
}

using Polygon = std::vector<Point>;

Polygon drawnQuad(WidgetLayoutTree tree, std::size_t index) {
  const Rect f = standardizedRect(tree[index].frame);
  return {onView(tree, index, {f.x, f.y}), onView(tree, index, {f.x + f.width, f.y}),
          onView(tree, index, {f.x + f.width, f.y + f.height}), onView(tree, index, {f.x, f.y + f.height})};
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

// The area (points²) of node `index`'s frame left on the surface by its
// clipping ancestors as drawn and the surface's edges.
double shownArea(WidgetLayoutTree tree, std::size_t index, SurfaceSize surface) {
  Polygon shown = drawnQuad(tree, index);
  for (std::optional<std::size_t> at = widgetParentIndex(tree, index); at; at = widgetParentIndex(tree, *at)) {
    if (clips(tree[*at].node)) shown = clipConvex(shown, drawnQuad(tree, *at));
  }
  shown = clipConvex(shown, {{0, 0}, {surface.width, 0}, {surface.width, surface.height}, {0, surface.height}});
  return shown.size() < 3 ? 0 : std::abs(signedArea(shown));
}

// Above this a node is plainly on the surface; below the next, plainly not.
constexpr double kShownArea = 0.5;
constexpr double kUnseenArea = 1e-4;

// --- The caret as the list draws it -----------------------------------------------------

AffineTransform compose(const AffineTransform& outer, const AffineTransform& inner) {
  return {outer.a * inner.a + outer.c * inner.b,  outer.b * inner.a + outer.d * inner.b,
          outer.a * inner.c + outer.c * inner.d,  outer.b * inner.c + outer.d * inner.d,
          outer.a * inner.tx + outer.c * inner.ty + outer.tx, outer.b * inner.tx + outer.d * inner.ty + outer.ty};
}

// A command of the list with the transform the list sets around it.
struct DrawnCommand {
  Rect local;
  AffineTransform transform;
};

std::optional<DrawnCommand> drawnCommand(const RetainedDisplayList& list, std::uint64_t key) {
  AffineTransform current;
  for (std::size_t i = 0; i < list.count && key != 0; ++i) {
    const CanvasCommand c = displayListCommand(list, i);
    if (c.kind == CanvasCommandKind::transform) {
      const float* m = c.transform;
      current = compose(current, {m[0], m[1], m[2], m[3], m[4], m[5]});
    } else if (c.diff_id == key) {
      return DrawnCommand{c.rect, current};
    }
  }
  return std::nullopt;
}

// --- The test -----------------------------------------------------------------------

// Surfaces views are shown on, at scale 1 and 2.
constexpr SurfaceSize kSurfaces[] = {{400, 300, 1}, {320, 240, 1}, {256, 192, 1}, {200, 150, 2}, {160, 128, 2}};

constexpr const char* kTyped[] = {"WORLD", "x", " two words", "ÄÖ"};
constexpr const char* kPasted[] = {"pasted\nlines\nMARK", "X", "a much longer pasted line that runs on"};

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

  // A press and release at `p`. A text input hit there where it is drawn
  // takes the focus.
  std::string click(Point p) {
    const WidgetHit hit = hitTestWidgetLayout(tree(), canvasWidgetViewBounds(view()), p, view().canvas.theme);
    trace_ += " click " + at(p);
    if (hit.present) trace_ += " on " + std::to_string(hit.widget_id);
    for (const InputKind kind : {InputKind::down, InputKind::up}) {
      const Status sent = send(canvasPointerInput(kind, p));
      if (!sent) return "input: refused " + std::string(errorName(sent.error()));
    }
    const bool text_input = hit.present && isEditableTextKind(static_cast<WidgetKind>(hit.kind)) &&
                            tree()[hit.node_index].node.disabled == 0;
    if (text_input && view().canvas.focused_widget_id != hit.widget_id) {
      return "click: the text input " + std::to_string(hit.widget_id) + " hit where it is drawn is not focused";
    }
    return {};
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
    const std::uint64_t now = view().canvas.focused_widget_id;
    if (now == before || now == 0) return {};
    const std::optional<std::size_t> focused = indexOf(now);
    if (focused && shownArea(tree(), *focused, surfaceSize()) < kUnseenArea) {
      return "keyboard: " + std::string(name) + " focused " + std::to_string(now) + ", which has nothing on the surface";
    }
    return {};
  }

  // Text typed or pasted: taken by a focused text input on the surface,
  // never by one out of sight.
  std::string typed(const std::function<Status()>& input, std::string_view what) {
    const std::optional<std::size_t> field = focusedInput();
    const std::uint64_t id = field ? tree()[*field].node.widget_id : 0;
    const std::string before = field ? std::string(tree()[*field].node.text) : std::string{};
    const double shown = field ? shownArea(tree(), *field, surfaceSize()) : 0;
    trace_ += " " + std::string(what);
    const Status sent = input();
    if (!sent) return "input: refused " + std::string(errorName(sent.error()));
    if (!field) return {};
    const std::optional<std::size_t> after = indexOf(id);
    const bool changed = after && tree()[*after].node.text != before;
    if (shown > kShownArea && !changed) {
      return "typing: " + std::string(what) + " into the focused field " + std::to_string(id) +
             " on the surface was lost";
    }
    if (shown < kUnseenArea && changed) {
      return "typing: " + std::string(what) + " went into the focused field " + std::to_string(id) +
             ", which has nothing on the surface";
    }
    return {};
  }

  // One input a person gives; what it did goes to the trace, and what it
  // broke is answered.
  std::string randomInput(std::mt19937& random, const RandomView& v) {
    std::uniform_real_distribution<float> unit(0, 1);
    const std::uint32_t which = random() % 12;
    if (which != 11) caret_placed_ = which != 9 && which != 10;
    switch (which) {
      case 0:
      case 1:
      case 2: return click(pointOn(random, random() % 3 == 0 ? v.leaves : v.inputs));
      case 3: return press("tab", {.shift = random() % 3 == 0});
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
      default: {
        const Point p{surfaceSize().width * unit(random), surfaceSize().height * unit(random)};
        trace_ += " move " + at(p);
        const Status sent = send(canvasPointerInput(InputKind::move, p));
        return sent ? std::string{} : "input: refused " + std::string(errorName(sent.error()));
      }
    }
  }

  // The caret of a focused text input lies inside the field, drawn where
  // the field is drawn, while the field has something on the surface. A
  // single line holding line breaks draws its later lines below itself,
  // and a field that does not clip its text draws it past its frame: the
  // caret goes with the text there.
  std::string caretCheck() const {
    const std::optional<std::size_t> field = focusedInput();
    if (!field || !caret_placed_) return {};
    const WidgetLayoutNode& node = tree()[*field];
    if (view().canvas.focus_visible_widget_id != node.node.widget_id || !node.node.selection_range.set) return {};
    const ByteRange range = node.node.selection_range.value;
    if (range.start != range.end) return {};
    if (shownArea(tree(), *field, surfaceSize()) < kShownArea) return {};
    const WidgetRenderTheme& theme = view().canvas.theme;
    WidgetNode copy = node.node;
    copy.frame = node.frame;
    const TextInputLayout layout = textInputLayout(copy, theme);
    const float size = textInputFontSize(copy, theme);
    if (!widgetTextInputClipsText(copy, theme, layout, size, widgetTextInputInset(copy, theme).inset)) return {};
    const std::optional<DrawnCommand> caret =
        drawnCommand(view().canvas.display_list, textCaretCommandId(node.node.kind, node.node.widget_id));
    const std::string id = std::to_string(node.node.widget_id);
    if (!caret) return "caret: the focused field " + id + " on the surface draws no caret";
    const Point local{caret->local.x + caret->local.width / 2, caret->local.y + caret->local.height / 2};
    const Point drawn = caret->transform.map(local);
    const Point where = onView(tree(), *field, local);
    if (std::hypot(drawn.x - where.x, drawn.y - where.y) > 0.5f) {
      return "caret: the caret of the focused field " + id + " is drawn at " + at(drawn) + ", not where the field is";
    }
    const Rect f = standardizedRect(node.frame);
    const bool across = local.x >= f.x - 1 && local.x <= f.x + f.width + 1;
    const bool lines = layout == TextInputLayout::wrapping || node.node.text.find('\n') == std::string_view::npos;
    const bool down = !lines || (local.y >= f.y - 1 && local.y <= f.y + f.height + 1);
    if (!across || !down) {
      return "caret: the caret of the focused field " + id + " is drawn at " + at(drawn) + ", outside the field";
    }
    return {};
  }

  // After a frame: the surface, the list and the caret; what each found.
  std::array<std::string, 3> checks(const std::string& surface) const {
    const std::string list = againstFreshInstall();
    return {surface.empty() ? surface : "surface: " + surface,
            list.empty() ? list : "list: " + list, caretCheck()};
  }

  // What the view's tree is, for a reproduction.
  static std::string describe(const std::vector<WidgetLayoutNode>& nodes) {
    std::string out;
    for (const WidgetLayoutNode& n : nodes) {
      char line[320];
      const float* m = n.node.transform;
      std::snprintf(line, sizeof line,
                    "\n  %*s%s %llu [%.1f %.1f %.1f %.1f] t[%.3f %.3f %.3f %.3f %.1f %.1f]%s blur %.0f op %.2f \"%.20s\"",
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
  // a field's text, and its caret with it, out of the field.
  bool caret_placed_ = true;
};

// Views are cut into shards of kShardViews, each run as a test of its own;
// view k is generated from seed 116,000 + k whatever shard runs it.
// A shard is a process of its own under CTest, which pays for setting up
// the test harness once: shards of 100 views keep that a small part.
constexpr int kShards = 20;
constexpr int kShardViews = 100;
constexpr int kInputsPerView = 5;

TEST_P(InputDrivenViews, EveryFrameShowsWhatAWholeRepaintAndAFreshInstallShow) {
  int failed_views = 0;
  std::map<std::string, int> kinds;
  const bool dump = std::getenv("TESKAR_DRAWN_VIEW_DUMP") != nullptr;
  for (int k = GetParam() * kShardViews; k < (GetParam() + 1) * kShardViews; ++k) {
    const auto seed = static_cast<std::uint32_t>(116'000 + k);
    std::mt19937 random(seed ^ 0x9e3779b9u);
    const SurfaceSize surface = kSurfaces[random() % std::size(kSurfaces)];
    const RandomView v = randomView(seed, {.effects = true, .root = {0, 0, surface.width, surface.height}});
    startView(v, surface);
    // The first of each kind of fault the view shows, with the inputs
    // that led to it; the view goes on after one.
    std::map<std::string, std::string> broken;
    const auto note = [&](const std::string& fault) {
      if (fault.empty()) return;
      const std::string kind = fault.substr(0, fault.find(':'));
      if (!broken.contains(kind)) broken[kind] = fault + "\n  after:" + trace_;
    };
    for (const std::string& fault : checks(frameAfter(kFrameNs, true))) note(fault);
    for (int step = 0; step < kInputsPerView; ++step) {
      note(randomInput(random, v));
      // Frames a display's pace apart, or after a pause long enough for a
      // caret to blink.
      for (std::uint32_t n = 1 + random() % 2; n > 0; --n) {
        const std::uint64_t gap = random() % 2 == 0 ? kFrameNs * (2 + random() % 40) : kFrameNs;
        trace_ += " frame+" + std::to_string(gap / 1'000'000) + "ms";
        for (const std::string& fault : checks(frameAfter(gap))) note(fault);
      }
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
