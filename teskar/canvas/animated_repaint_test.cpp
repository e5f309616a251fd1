// Frames ticking over views where backdrop blurs and shadows lie near nodes
// that animate (a blinking caret, skeletons, spinners) and nodes that
// change (typing, values, scrolling, hover, focus), the nodes and their
// ancestors placed by transforms at any angle and scale, mirrored too, or
// laid out far away and moved in. After every frame the surface presented
// incrementally shows what a whole repaint shows (no channel more than one
// grey level off) and the view's list is the list a fresh install draws.
#include <gtest/gtest.h>

#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "teskar/canvas/drawn_view_fixture.hpp"
#include "teskar/interaction/scroll_views.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_actions.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/interaction/widget_targets.hpp"

namespace teskar {
namespace {

using enum WidgetKind;
using Op = CanvasWidgetTextEditOperation;

constexpr std::uint64_t kMs = 1'000'000;

// One generated view: its tree, the texts its nodes view, and the ids of
// its text inputs, sliders and scroll views.
struct AnimatedView {
  SurfaceSize size;
  std::vector<std::string> texts;
  std::vector<WidgetLayoutNode> nodes;
  std::vector<std::uint64_t> inputs, sliders, scrolls;
};

constexpr WidgetKind kLeafKinds[] = {text_field, text_area, input_field, skeleton, spinner,
                                     text,       button,    slider,      text_field};

bool isTextInput(WidgetKind k) { return k == text_field || k == input_field || k == text_area; }

class ViewMaker {
 public:
  explicit ViewMaker(std::uint32_t seed) : random_(seed) {}

  AnimatedView make() {
    static constexpr SurfaceSize kSizes[] = {{400, 300, 1}, {320, 240, 2}, {560, 200, 1}};
    v_.size = kSizes[random_() % std::size(kSizes)];
    v_.texts.reserve(64);
    v_.nodes = layoutTree({{0, stack, id_++, {0, 0, v_.size.width, v_.size.height}}});
    const std::size_t containers = 1 + random_() % 3;
    for (std::size_t c = 0; c < containers; ++c) container();
    return std::move(v_);
  }

 private:
  float unit() { return std::uniform_real_distribution<float>(0, 1)(random_); }
  bool chance(std::uint32_t percent) { return random_() % 100 < percent; }

  std::size_t add(std::size_t parent, WidgetKind kind, Rect frame, std::string_view text) {
    WidgetLayoutNode n = layoutTree({{0, kind, id_++, frame, text}})[0];
    n.depth = v_.nodes[parent].depth + 1;
    n.parent_index = {static_cast<std::uint32_t>(parent), true};
    v_.nodes.push_back(n);
    return v_.nodes.size() - 1;
  }

  // A backdrop blur now and then, of any radius.
  void maybeBlur(WidgetLayoutNode& n, std::uint32_t percent) {
    if (chance(percent)) n.node.backdrop_blur_radius = 2 + 18 * unit();
  }

  // A turn at any angle and a scale (mirrored at times) about the frame's
  // centre, a move, or none; a frame laid out `away` to the right is always
  // moved back.
  void maybeTransform(WidgetLayoutNode& n, float away) {
    const Rect f = n.frame;
    const float angle = chance(40) ? 0 : 2 * std::numbers::pi_v<float> * unit();
    float sx = 0.6f + 0.8f * unit();
    float sy = chance(50) ? sx : 0.6f + 0.8f * unit();
    if (chance(25)) sx = -sx;
    if (away == 0 && chance(40)) return;
    if (away == 0 && chance(30)) {
      placeAbout(n, 0, 1, 1, 0, 0, -60 + 120 * unit(), -60 + 120 * unit());
      return;
    }
    placeAbout(n, angle, sx, sy, f.x + f.width / 2, f.y + f.height / 2, -away, 0);
  }

  void leaf(std::size_t parent, Rect area) {
    const WidgetKind kind = kLeafKinds[random_() % std::size(kLeafKinds)];
    const float w = 40 + 160 * unit();
    const float h = kind == text_area || kind == text ? 30 + 80 * unit() : 20 + 16 * unit();
    const float away = chance(35) ? 1200.0f : 0.0f;
    const Rect frame{area.x - 30 + (area.width + 30) * unit() + away, area.y - 20 + (area.height + 20) * unit(), w, h};
    const bool long_text = chance(30);
    static constexpr const char* kWords[] = {"alpha", "Wide", "gx", "MMMM", "text", "q", "ÄÖ"};
    std::string text;
    if (kind != slider && kind != skeleton && kind != spinner) {
      const std::size_t words = long_text ? 10 + random_() % 20 : 1 + random_() % 3;
      for (std::size_t i = 0; i < words; ++i) {
        if (i > 0) text += kind != text_field && random_() % 4 == 0 ? "\n" : " ";
        text += kWords[random_() % std::size(kWords)];
      }
    }
    v_.texts.push_back(std::move(text));
    const std::size_t at = add(parent, kind, frame, v_.texts.back());
    WidgetLayoutNode& n = v_.nodes[at];
    if (kind == slider) n.node.value = unit();
    maybeBlur(n, 20);
    maybeTransform(n, away);
    if (isTextInput(kind)) v_.inputs.push_back(n.node.widget_id);
    if (kind == slider) v_.sliders.push_back(n.node.widget_id);
  }

  void container() {
    static constexpr WidgetKind kContainers[] = {panel, card, scroll_view, column, panel};
    const WidgetKind kind = kContainers[random_() % std::size(kContainers)];
    const SurfaceSize& s = v_.size;
    const Rect frame{-20 + (s.width - 60) * unit(), -20 + (s.height - 60) * unit(), 80 + 0.5f * s.width * unit(),
                     60 + 0.6f * s.height * unit()};
    const float away = chance(25) ? 1200.0f : 0.0f;
    const std::size_t at = add(0, kind, Rect{frame.x + away, frame.y, frame.width, frame.height}, {});
    v_.nodes[at].node.clips_children = chance(60);
    maybeBlur(v_.nodes[at], 60);
    maybeTransform(v_.nodes[at], away);
    if (kind == scroll_view) v_.scrolls.push_back(v_.nodes[at].node.widget_id);
    const Rect area = v_.nodes[at].frame;
    std::size_t holder = at;
    if (chance(30)) {
      holder = add(at, scroll_view, Rect{area.x + 8, area.y + 8, area.width * 0.7f, area.height * 0.7f}, {});
      v_.scrolls.push_back(v_.nodes[holder].node.widget_id);
      maybeBlur(v_.nodes[holder], 20);
    }
    // Leaves of the inner scroll view first, then of the container (the
    // tree is in pre-order).
    const std::size_t leaves = 1 + random_() % 4;
    for (std::size_t k = 0; k < leaves; ++k) {
      const std::size_t parent = k < (leaves + 1) / 2 ? holder : at;
      leaf(parent, v_.nodes[parent].frame);
    }
  }

  std::mt19937 random_;
  AnimatedView v_;
  std::uint64_t id_ = 1;
};

class AnimatedRepaint : public DrawnViewTest {
 protected:
  void SetUp() override {
    DrawnViewTest::SetUp();
    // No native scroll drivers: the runtime settles its scroll views.
    setPresent(PlatformSlot::setGpuSurfaceScrollDrivers, false);
  }

  // Focuses a text input of the view, so that its caret blinks.
  static std::string focusInput(std::mt19937& random, const AnimatedView& v) {
    if (v.inputs.empty()) return "no input";
    const Status focused = focusAutomationCanvasWidget(runtime(), 0, v.inputs[random() % v.inputs.size()]);
    return "focus " + (focused ? std::string{} : std::string(errorName(focused.error())));
  }

  // One random change; what it did, for the trace.
  static std::string change(std::mt19937& random, const AnimatedView& v) {
    std::uniform_real_distribution<float> unit(0, 1);
    const std::uint64_t focused = view().canvas.focused_widget_id;
    const auto edit = [&](CanvasWidgetTextEditRequest request) -> std::string {
      if (focused == 0) return "nothing focused";
      request.present = 1;
      const Result<std::optional<Rect>> edited = editCanvasWidgetText(runtime(), 0, focused, request);
      return edited ? std::string{} : std::string(errorName(edited.error()));
    };
    const auto op = [](Op o) { return static_cast<std::uint8_t>(o); };
    const SurfaceSize& s = v.size;
    const auto anywhere = [&] { return Point{s.width * unit(random), s.height * unit(random)}; };
    switch (random() % 11) {
      case 0: return "type " + edit({.text = "WORLD", .operation = op(Op::insert)});
      case 1: return "paste " + edit({.text = "pasted\nlines\nMARK", .operation = op(Op::insert)});
      case 2: return "delete " + edit({.operation = op(Op::delete_word_backward)});
      case 3: {
        const auto end = static_cast<std::uint8_t>(CanvasWidgetCaretMovement::end);
        return "caret to the end " + edit({.operation = op(Op::move_caret), .movement = end});
      }
      case 4: {
        if (v.sliders.empty()) return "no slider";
        const std::optional<std::size_t> at = canvasWidgetNodeIndexById(view(), v.sliders[random() % v.sliders.size()]);
        if (!at) return "no slider";
        const Result<CanvasWidgetControlChange> moved = setCanvasWidgetValue(view(), *at, unit(random));
        if (!moved) return "value " + std::string(errorName(moved.error()));
        if (moved->changed == 0) return "value unchanged";
        const Status shown = invalidateForCanvasWidgetDirty(runtime(), 0, moved->dirty);
        return "value " + (shown ? std::string{} : std::string(errorName(shown.error())));
      }
      case 5: {
        if (v.scrolls.empty()) return "no scroll view";
        const std::optional<std::size_t> at = canvasWidgetNodeIndexById(view(), v.scrolls[random() % v.scrolls.size()]);
        if (!at) return "no scroll view";
        // A fling: settling moves it on in the frames that follow.
        const Result<CanvasWidgetControlChange> scrolled =
            applyCanvasWidgetScroll(view(), *at, -80 + 200 * unit(random), random() % 2 == 0, false);
        if (!scrolled) return "scroll " + std::string(errorName(scrolled.error()));
        if (scrolled->changed == 0) return "scroll unchanged";
        const Status shown = repaintAfterCanvasScroll(runtime(), 0, scrolled->dirty);
        return "scroll " + (shown ? std::string{} : std::string(errorName(shown.error())));
      }
      case 6: {
        const Status moved = send(canvasPointerInput(InputKind::move, anywhere()));
        return "hover " + (moved ? std::string{} : std::string(errorName(moved.error())));
      }
      case 7: return focusInput(random, v);
      case 8: {
        // A drag from one point to another: it selects what text lies
        // under it, and a press elsewhere clears another label's selection.
        const Point from = anywhere();
        const Point to = anywhere();
        Status dragged = send(canvasPointerInput(InputKind::down, from));
        if (dragged) dragged = send(canvasPointerInput(InputKind::drag, to));
        if (dragged) dragged = send(canvasPointerInput(InputKind::up, to));
        return "drag " + (dragged ? std::string{} : std::string(errorName(dragged.error())));
      }
      case 9: {
        const Point at = anywhere();
        Status pressed = send(canvasPointerInput(InputKind::down, at));
        if (pressed) pressed = send(canvasPointerInput(InputKind::up, at));
        return "press " + (pressed ? std::string{} : std::string(errorName(pressed.error())));
      }
      default: return "nothing";
    }
  }
};

// Frames come at a display's pace, now and then late or after a pause
// long enough for the caret to blink.
std::uint64_t randomInterval(std::mt19937& random) {
  static constexpr std::uint64_t kIntervals[] = {16 * kMs, 16 * kMs, 16 * kMs, 33 * kMs, 250 * kMs, 700 * kMs};
  return kIntervals[random() % std::size(kIntervals)];
}

// Views are cut into shards of kShardViews, each a test of its own; view k
// is generated from seed 116,000 + k whatever shard runs it.
constexpr int kShards = 8;
constexpr int kShardViews = 25;
constexpr int kStepsPerView = 5;

class RandomAnimatedViews : public AnimatedRepaint, public ::testing::WithParamInterface<int> {};

TEST_P(RandomAnimatedViews, EveryFrameShowsWhatAWholeRepaintShows) {
  int failed_views = 0;
  std::size_t ticks = 0;
  for (int k = GetParam() * kShardViews; k < (GetParam() + 1) * kShardViews; ++k) {
    const auto seed = static_cast<std::uint32_t>(116'000 + k);
    const AnimatedView v = ViewMaker(seed).make();
    std::mt19937 random(seed ^ 0x9e3779b9u);
    resize(v.size);
    start(v.nodes);
    std::string done = focusInput(random, v);
    bool failed = false;
    for (int step = 0; step <= kStepsPerView && !failed; ++step) {
      if (step > 0) done = change(random, v);
      const int frames = 1 + static_cast<int>(random() % 2);
      for (int n = 0; n < frames && !failed; ++n) {
        ++ticks;
        const std::string surface = tick(randomInterval(random), 1);
        const std::string list = againstFreshInstall();
        if (surface.empty() && list.empty()) continue;
        failed = true;
        ADD_FAILURE() << "view " << k << " step " << step << " (" << done << ") frame " << n << ": " << surface
                      << " " << list;
      }
    }
    failed_views += failed;
  }
  EXPECT_EQ(failed_views, 0) << "of " << kShardViews << " views, " << ticks << " frames";
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomAnimatedViews, ::testing::Range(0, kShards));

}  // namespace
}  // namespace teskar
