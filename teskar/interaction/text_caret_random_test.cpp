// Seeded text inputs of every kind, width and height, holding words, long
// words, line breaks and wide characters, used as a person uses them:
// presses where the input is drawn, typing, pasting, arrows, Home and End,
// deletions, Return and Tab, given as platform input. After every input a
// focused input shows its caret (the focus end of its selection) whole
// inside its clip, on the line where the next character goes, and on the
// surface: where a clipping panel cuts the input along the way it scrolls
// its text, or a scroll view holding it cuts it, the caret stands in the
// part that is seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/interaction/caret_rule_fixture.hpp"
#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/text/text_geometry.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_drawing.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

constexpr std::uint64_t kField = 5;
constexpr Rect kView{0, 0, 400, 300};

// How the input is held.
enum class Holder : std::uint8_t {
  root,         // a root that does not clip
  cut_panel,    // a clipping panel cutting it along the way it scrolls
  scroll_view,  // a scroll view it reaches out of, below
};

struct RandomInput {
  WidgetKind kind = text_field;
  Holder holder = Holder::root;
  std::string text;
  std::vector<WidgetLayoutNode> nodes;
  Rect shown = kView;  // where the holder lets the input be seen
};

std::string randomText(std::mt19937& random) {
  static constexpr const char* kPieces[] = {"word ", "lorem ipsum ", "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm", "\n",
                                            "\xC3\x84\xC3\x96", "x", "  ", "\n\n", "q"};
  std::string text;
  for (std::uint32_t n = random() % 4 == 0 ? 0 : 1 + random() % 14; n > 0; --n) {
    text += kPieces[random() % std::size(kPieces)];
  }
  return text;
}

// Input `seed`: its kind, size, text and holder. A cut leaves enough of the
// input seen for its caret and a margin.
RandomInput randomInput(std::uint32_t seed, const WidgetRenderTheme& theme) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0, 1);
  static constexpr WidgetKind kKinds[] = {text_field, input_field, search_field, search_input, text_area};
  RandomInput in;
  in.kind = kKinds[random() % std::size(kKinds)];
  const bool narrow = random() % 3 == 0;
  const float width = narrow ? 1 + 40 * unit(random) : 40 + 260 * unit(random);
  float height = 6 + 42 * unit(random);
  if (in.kind == text_area) height = 8 + 170 * unit(random);
  if (in.kind == input_field && random() % 2 == 0) height = 39.375f + 140 * unit(random);
  in.text = randomText(random);
  const bool wraps = in.kind == text_area || (in.kind == input_field && height >= 39.375f);
  Rect frame{40 + 40 * unit(random), 40 + 40 * unit(random), width, height};
  in.holder = static_cast<Holder>(random() % 3);
  if (in.holder == Holder::root || (in.holder == Holder::cut_panel && !wraps && width < 80) ||
      (wraps && height < 60)) {
    in.holder = Holder::root;
    in.nodes = layoutTree({{0, stack, 1, kView}, {1, in.kind, kField, frame, in.text}});
    return in;
  }
  // The box the input shows its text in.
  WidgetNode node;
  node.kind = in.kind;
  node.frame = frame;
  node.text = in.text;
  const Rect box = *textInputViewportForWidget(node, theme);
  if (in.holder == Holder::cut_panel) {
    // Cut at the left or right of a single line, at the top or bottom of
    // wrapping lines, 20 points or more of the box its text shows in left
    // (40 of a wrapping one).
    Rect panel{0, 0, 400, 300};
    const bool low_end = random() % 2 == 0;
    if (!wraps) {
      const float keep = std::min(20 + (box.width - 20) * unit(random), box.width);
      panel = low_end ? Rect{box.x + box.width - keep, 0, 400, 300} : Rect{0, 0, box.x + keep, 300};
    } else {
      const float keep = std::min(40 + (box.height - 40) * unit(random), box.height);
      panel = low_end ? Rect{0, box.y + box.height - keep, 400, 300} : Rect{0, 0, 400, box.y + keep};
    }
    in.nodes = layoutTree({{0, stack, 1, kView}, {1, WidgetKind::panel, 2, panel}, {2, in.kind, kField, frame, in.text}});
    in.nodes[1].node.clips_children = 1;
    in.shown = intersectRects(panel, kView);
    return in;
  }
  // A scroll view showing the input's top 24 points or more; a button far
  // below gives it room to scroll.
  const float keep = 24 + std::max(height - 24, 0.0f) * unit(random);
  const Rect scroller{20, 20, 360, frame.y - 20 + std::min(keep, height)};
  in.nodes = layoutTree({{0, stack, 1, kView},
                         {1, scroll_view, 2, scroller},
                         {2, in.kind, kField, frame, in.text},
                         {2, button, 3, {40, 900, 100, 20}, "end"}});
  in.shown = intersectRects(scroller, kView);
  return in;
}

class TextCaretRandom : public GpuSurfaceInputTest {
 protected:
  static WidgetLayoutTree tree() { return canvasWidgetTree(view()); }

  static std::optional<std::size_t> fieldIndex() { return widgetNodeIndexById(tree(), kField); }

  static WidgetNode field() {
    const WidgetLayoutNode& layout = tree()[*fieldIndex()];
    WidgetNode copy = layout.node;
    copy.frame = layout.frame;
    return copy;
  }

  // Where the holder lets the input be seen, on the view: a scroll view
  // stays where it is as it scrolls.
  static Rect shownOf(const RandomInput& in) { return in.shown; }

  // A point where the input's clip is drawn and seen, in view coordinates.
  static std::optional<Point> pointOnField(std::mt19937& random, const RandomInput& in) {
    std::uniform_real_distribution<float> unit(0.02f, 0.98f);
    const WidgetNode node = field();
    const Rect f = standardizedRect(node.frame);
    const Affine drawn = widgetDrawnTransform(tree(), *fieldIndex());
    for (int attempt = 0; attempt < 16; ++attempt) {
      const Point local{f.x + f.width * unit(random), f.y + f.height * unit(random)};
      const Point p = transformedPoint(drawn, local);
      const Rect s = shownOf(in);
      if (p.x > s.x && p.x < s.x + s.width && p.y > s.y && p.y < s.y + s.height) return p;
    }
    return std::nullopt;
  }

  static Status press(std::string_view name, KeyModifiers modifiers = {}) {
    TRY(send(key(InputKind::key_down, name, modifiers)));
    return send(key(InputKind::key_up, name, modifiers));
  }

  // One input a person gives; what it was, for the trace.
  static std::string randomStep(std::mt19937& random, const RandomInput& in, Status& sent) {
    switch (random() % 16) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const std::optional<Point> p = pointOnField(random, in);
        if (!p) return " no point";
        const std::uint64_t t = 1'000'000'000ull * (1 + random() % 1000);  // apart: single clicks
        sent = send(pointer(InputKind::down, *p, 0, t));
        if (sent) sent = send(pointer(InputKind::up, *p, 0, t));
        return " click (" + std::to_string(p->x) + ", " + std::to_string(p->y) + ")";
      }
      case 4:
      case 5:
      case 6: {
        const std::string text = randomText(random);
        sent = send(key(InputKind::text, "", {}, text.empty() ? std::string("z") : text));
        return " type";
      }
      case 7: {
        platform().system().clipboard["text/plain"] = "pasted\nlines\nmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm end";
        sent = press("v", {.primary = true});
        return " paste";
      }
      case 8:
      case 9:
      case 10:
      case 11: {
        static constexpr const char* kArrows[] = {"arrowleft", "arrowright", "arrowup", "arrowdown"};
        const char* arrow = kArrows[random() % std::size(kArrows)];
        const KeyModifiers modifiers{.shift = random() % 3 == 0};
        for (std::uint32_t n = 1 + random() % 4; n > 0 && sent; --n) sent = press(arrow, modifiers);
        return std::string(" ") + (modifiers.shift ? "shift-" : "") + arrow;
      }
      case 12: {
        const char* name = random() % 2 == 0 ? "home" : "end";
        sent = press(name);
        return std::string(" ") + name;
      }
      case 13: {
        const char* name = random() % 2 == 0 ? "backspace" : "delete";
        const KeyModifiers modifiers{.option = random() % 3 == 0};
        for (std::uint32_t n = 1 + random() % 3; n > 0 && sent; --n) sent = press(name, modifiers);
        return std::string(" ") + name;
      }
      case 14:
        sent = press("enter");
        return " enter";
      default:
        sent = press("tab");
        return " tab";
    }
  }

  // What is wrong with the focused input's caret after the last input.
  static std::string caretCheck(const RandomInput& in) {
    if (view().canvas.focused_widget_id != kField) return {};
    const WidgetNode node = field();
    if (!node.selection_range.set) return " no selection in the focused input";
    const WidgetRenderTheme& theme = view().canvas.theme;
    const Rect clip = *textInputViewportForWidget(node, theme);
    const TextRun run = textInputRun(node, theme);
    const std::uint64_t focus = textCharacterStart(node.text, node.selection_range.value.end);
    const Rect caret = *layoutTextCaretRect(run, run.options, focus);
    std::string wrong = caretRuleBreaks(node, theme, caret, clip);
    if (!wrong.empty()) {
      std::string esc;
      for (char ch : node.text) esc += ch == '\n' ? std::string("\\n") : std::string(1, ch);
      wrong += " [text \"" + esc + "\" focus " + std::to_string(focus) + "]";
    }
    // A collapsed selection: the list draws that caret.
    if (textCharacterStart(node.text, node.selection_range.value.start) == focus) {
      std::optional<Rect> drawn;
      const RetainedDisplayList& list = view().canvas.display_list;
      for (std::size_t i = 0; i < list.count; ++i) {
        const CanvasCommand c = displayListCommand(list, i);
        if (c.diff_id == textCaretCommandId(node.kind, kField)) drawn = c.rect;
      }
      if (!drawn) {
        wrong += " the list draws no caret;";
      } else if (std::fabs(drawn->x - caret.x) > 0.01f || std::fabs(drawn->y - caret.y) > 0.01f) {
        wrong += " the list draws the caret at " + describeRect(*drawn) + ", not " + describeRect(caret) + ";";
      }
    }
    // On the surface: the caret as the clip shows it, within what the
    // holder and the view show.
    const Rect seen = intersectRects(caret, clip);
    const Rect on_view = transformedBox(widgetDrawnTransform(tree(), *fieldIndex()), seen);
    const Rect s = shownOf(in);
    constexpr float kSlack = 0.02f;
    if (on_view.x < s.x - kSlack || on_view.y < s.y - kSlack || on_view.x + on_view.width > s.x + s.width + kSlack ||
        on_view.y + on_view.height > s.y + s.height + kSlack) {
      wrong += " the caret " + describeRect(on_view) + " is not all in the part seen " + describeRect(s) + ";";
    }
    return wrong;
  }
};

// Inputs 121,000 to 121,999, each taking 24 inputs after a press or Tab
// focused it.
TEST_F(TextCaretRandom, EveryFocusedInputShowsItsCaretInsideItsClipOnTheNextCharactersLine) {
  constexpr std::uint32_t kInputs = 1000;
  constexpr int kSteps = 24;
  int failed = 0;
  int checks = 0;
  std::map<int, int> by_holder;
  std::map<std::string, int> by_kind;
  for (std::uint32_t k = 0; k < kInputs; ++k) {
    const std::uint32_t seed = 121'000 + k;
    const RandomInput in = randomInput(seed, view().canvas.theme);
    install(in.nodes);
    view().canvas.focused_widget_id = 0;
    view().canvas.focus_visible_widget_id = 0;
    std::mt19937 random(seed ^ 0x5bd1e995u);
    std::string trace = std::string(widgetKindName(in.kind)) + " " + describeRect(field().frame) + " held by " +
                        std::to_string(static_cast<int>(in.holder)) + ":";
    Status sent;
    if (random() % 2 == 0) {
      trace += " tab";
      for (int i = 0; i < 3 && view().canvas.focused_widget_id != kField && sent; ++i) sent = press("tab");
    } else {
      const std::optional<Point> p = pointOnField(random, in);
      if (p) {
        trace += " click";
        sent = send(pointer(InputKind::down, *p));
        if (sent) sent = send(pointer(InputKind::up, *p));
      }
    }
    std::string wrong;
    for (int step = 0; step <= kSteps && wrong.empty(); ++step) {
      if (step > 0) trace += randomStep(random, in, sent);
      if (!sent) {
        wrong = " refused: " + std::string(errorName(sent.error()));
        break;
      }
      wrong = caretCheck(in);
      if (view().canvas.focused_widget_id == kField) ++checks;
    }
    if (wrong.empty()) continue;
    ++failed;
    ++by_holder[static_cast<int>(in.holder)];
    for (const auto& [needle, kind] : {std::pair{"sideways", "out of the clip sideways"},
                                       std::pair{"top or bottom", "out of the clip"}, std::pair{"stands at y", "on another line"},
                                       std::pair{"list draws", "drawn elsewhere"}, std::pair{"part seen", "out of sight"},
                                       std::pair{"refused", "refused"}}) {
      if (wrong.find(needle) != std::string::npos) ++by_kind[kind];
    }
    if (failed <= 8) ADD_FAILURE() << "input " << k << " (seed " << seed << "): " << trace << "\n  " << wrong;
  }
  std::string summary;
  for (const auto& [holder, count] : by_holder) summary += " holder " + std::to_string(holder) + ": " + std::to_string(count);
  for (const auto& [kind, count] : by_kind) summary += "; " + kind + ": " + std::to_string(count);
  EXPECT_EQ(failed, 0) << "of " << kInputs << " inputs;" << summary;
  EXPECT_GT(checks, 15000) << "the inputs were focused and checked";
}

}  // namespace
}  // namespace teskar
