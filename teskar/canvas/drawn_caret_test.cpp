// A focused text input of any kind, width and height shows its caret inside
// the field as drawn and on the surface, on the line where the next
// character goes, and shows what is typed there: lines pasted into a single
// line, fields narrower than their insets, wrapping inputs a few lines high,
// a long word broken over lines, a field partly outside its clipping panel.
// Everything is given as platform input (presses where the field is drawn,
// keys, text, pastes), and every frame shows on the surface what a whole
// repaint shows, with the list a fresh install draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/drawn_view_fixture.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/interaction/caret_rule_fixture.hpp"
#include "teskar/text/text_geometry.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/repaint_bounds.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "teskar/widgets/widget_drawing.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

constexpr std::uint64_t kField = 5;
constexpr WidgetKind kSingleLineKinds[] = {text_field, input_field, search_field, search_input};

class DrawnCaret : public DrawnViewTest {
 protected:
  void SetUp() override {
    DrawnViewTest::SetUp();
    resize({400, 300, 1});
  }

  static WidgetLayoutTree tree() { return canvasWidgetTree(view()); }

  static std::size_t fieldIndex() { return *widgetNodeIndexById(tree(), kField); }

  // The field as its emitter reads it.
  static WidgetNode field() {
    const WidgetLayoutNode& layout = tree()[fieldIndex()];
    WidgetNode copy = layout.node;
    copy.frame = layout.frame;
    return copy;
  }

  static void press(std::string_view name, KeyModifiers modifiers = {}) {
    ASSERT_TRUE(send(key(InputKind::key_down, name, modifiers)).has_value());
    ASSERT_TRUE(send(key(InputKind::key_up, name, modifiers)).has_value());
  }

  static void type(std::string_view text) { ASSERT_TRUE(send(key(InputKind::text, "", {}, text)).has_value()); }

  static void paste(std::string_view text) {
    platform().system().clipboard["text/plain"] = std::string(text);
    press("v", {.primary = true});
  }

  // What the user sees of the focused field after the last input, shown at
  // the next frame: empty when the caret is drawn whole inside the field's
  // clip (as much of its height as the clip holds), wholly on the surface,
  // on the line where the next character goes, and the character before it
  // is seen; else what is wrong.
  std::string caretShown(const std::string& step) {
    std::string wrong;
    const std::string drawn = frame();
    if (!drawn.empty()) wrong += " " + drawn + ";";
    const std::string list = againstFreshInstall();
    if (!list.empty()) wrong += " list: " + list + ";";
    if (view().canvas.focused_widget_id != kField) return step + ": the field is not focused;" + wrong;
    const WidgetNode node = field();
    const WidgetRenderTheme& theme = view().canvas.theme;
    if (!node.selection_range.set) return step + ": no caret;" + wrong;
    const std::uint64_t at = textCharacterStart(node.text, node.selection_range.value.end);
    const Rect clip = *textInputViewportForWidget(node, theme);
    // The caret as the list draws it, in the field's coordinates.
    std::optional<Rect> caret;
    const RetainedDisplayList& commands = view().canvas.display_list;
    for (std::size_t i = 0; i < commands.count; ++i) {
      const CanvasCommand c = displayListCommand(commands, i);
      if (c.diff_id == textCaretCommandId(node.kind, kField)) caret = c.rect;
    }
    if (!caret) return step + ": the list draws no caret;" + wrong;
    TextLine line;
    wrong += caretRuleBreaks(node, theme, *caret, clip, &line);
    const TextRun run = textInputRun(node, theme);
    // The character before the caret shows beside it, in a clip with room
    // for more than the caret.
    const std::uint64_t before = at > 0 ? textCharacterStart(node.text, at - 1) : 0;
    if (at > 0 && node.text[at - 1] != '\n' && before >= line.byte_start && clip.width >= 2) {
      const float x = textLineCaretX(run, line, before);
      const bool seen = x < clip.x + clip.width && caret->x > clip.x && line.y < clip.y + clip.height &&
                        line.y + line.height > clip.y;
      if (!seen) wrong += " the character typed last is not seen;";
    }
    // On the surface: the plan of the frame draws the caret, cut by nothing
    // but the field's own clip and the surface's edges taking nothing.
    const Result<CanvasFrame> planned = planCanvasFrameForView(runtime(), 0, planInputs(surfaceSize()));
    if (!planned) return step + ": no plan;" + wrong;
    const RenderCommand* shown = nullptr;
    for (const RenderCommand& c : planned->pass.commands) {
      if (c.key_present != 0 && c.key == textCaretCommandId(node.kind, kField)) shown = &c;
    }
    const std::size_t index = fieldIndex();
    const Rect visible = intersectRects(*caret, clip);
    const Rect expected = transformedBox(widgetDrawnTransform(tree(), index), visible);
    if (shown == nullptr) {
      wrong += " the plan drops the caret " + describeRect(expected) + ";";
    } else {
      const Rect b = shown->bounds;
      const Rect surface{0, 0, surfaceSize().width, surfaceSize().height};
      const Rect on = intersectRects(b, surface);
      if (on.width < expected.width - 0.05f || on.height < expected.height - 0.05f) {
        wrong += " the caret is drawn on " + describeRect(on) + " of " + describeRect(expected) + ";";
      }
    }
    return wrong.empty() ? std::string{} : step + ":" + wrong;
  }
};

// A root that does not clip, holding `field` at (60, 100).
std::vector<WidgetLayoutNode> fieldTree(WidgetKind kind, Rect frame, std::string_view text) {
  return layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, kind, kField, frame, text}});
}

// A click after the text, a paste of three lines and " TYPED": the text
// keeps its line breaks, and the field shows the line its caret stands on,
// where TYPED is, with the caret inside it; every single-line kind.
TEST_F(DrawnCaret, LinesPastedIntoASingleLineShowTheLineTypedInto) {
  for (const WidgetKind kind : kSingleLineKinds) {
    SCOPED_TRACE(std::string(widgetKindName(kind)));
    start(fieldTree(kind, {60, 100, 200, 32}, "hello"));
    click({250, 116});
    EXPECT_EQ(caretShown("click"), "");
    paste("one\ntwo\nthree");
    EXPECT_EQ(caretShown("paste"), "");
    type(" TYPED");
    EXPECT_EQ(caretShown("typed"), "");
    EXPECT_EQ(field().text, "helloone\ntwo\nthree TYPED");
    // Left past the line's start, the caret stands at the end of the line
    // before, which the field then shows.
    for (int i = 0; i < 12; ++i) press("arrowleft");
    EXPECT_EQ(caretShown("left"), "");
    EXPECT_EQ(field().selection_range.value.end, std::string("helloone\ntwo").size());
    type("!");
    EXPECT_EQ(caretShown("typed on the line before"), "");
  }
}

// Fields 1, 8, 24, 40 and 64 wide of every single-line kind, holding
// nothing, five characters or two hundred, focused by a click and by Tab:
// typing shows the caret inside the field, and what is typed beside it.
TEST_F(DrawnCaret, NarrowFieldsShowTheCaretAndWhatIsTyped) {
  const std::string long_text(200, 'w');
  for (const WidgetKind kind : kSingleLineKinds) {
    for (const float width : {1.0f, 8.0f, 24.0f, 40.0f, 64.0f}) {
      for (const std::string_view text : {std::string_view{}, std::string_view{"hello"}, std::string_view{long_text}}) {
        for (const bool by_click : {true, false}) {
          SCOPED_TRACE(std::string(widgetKindName(kind)) + " " + std::to_string(width) + " wide holding " +
                       std::to_string(text.size()) + (by_click ? ", clicked" : ", tabbed"));
          start(fieldTree(kind, {60, 100, width, 32}, text));
          if (by_click) {
            click({60 + width / 2, 116});
          } else {
            press("tab");
          }
          EXPECT_EQ(caretShown("focused"), "");
          type("xyz");
          EXPECT_EQ(caretShown("typed"), "");
        }
      }
    }
  }
}

// Text areas and tall input fields whose clips hold one, two and five
// lines, holding nothing, five characters or two hundred in words: a click
// in the middle, typing, Return (a text area) and typing at the end show
// the caret inside the field on its line, the field scrolling its lines.
TEST_F(DrawnCaret, WrappingInputsScrollTheirLinesToTheCaret) {
  std::string words;
  while (words.size() < 200) words += "lorem ipsum ";
  words.resize(200);
  struct Input {
    WidgetKind kind;
    float height;
  };
  // A text area's clip is its height less 8 above and below; an input
  // field wraps from 2.25 line heights (39.375) on.
  const Input inputs[] = {{text_area, 33.5f}, {text_area, 51}, {text_area, 103.5f},    {text_area, 17.5f},
                          {input_field, 39.375f}, {input_field, 51}, {input_field, 103.5f}};
  for (const Input& input : inputs) {
    for (const std::string_view text : {std::string_view{}, std::string_view{"hello"}, std::string_view{words}}) {
      SCOPED_TRACE(std::string(widgetKindName(input.kind)) + " " + std::to_string(input.height) + " high holding " +
                   std::to_string(text.size()));
      start(fieldTree(input.kind, {60, 14, 120, input.height}, text));
      click({120, 14 + input.height / 2});
      EXPECT_EQ(caretShown("clicked"), "");
      type("xyz ");
      EXPECT_EQ(caretShown("typed"), "");
      if (input.kind == text_area) {
        press("enter");
        EXPECT_EQ(caretShown("return"), "");
      }
      press("end");
      type(" TYPED");
      EXPECT_EQ(caretShown("typed at the end"), "");
    }
  }
}

// A text area 141 wide holding a word too long for a line: at the soft
// breaks the caret stands at the start of the next line, where a click
// there puts it and where the next character goes; ArrowDown and ArrowUp
// move it across the breaks line by line, ArrowLeft and ArrowRight over
// them; scrolled, a press on the top padding keeps it inside the area.
TEST_F(DrawnCaret, ALongWordBrokenInATextAreaTakesClicksAndArrowsAtItsBreaks) {
  const std::string text = "mmmmmmmmmmmmmmmmmmlorem ipsum dolorWW";
  start(fieldTree(text_area, {20, 14, 141, 60}, text));
  const WidgetNode area = field();
  const TextRun run = textInputRun(area, view().canvas.theme);
  std::vector<TextLine> lines(64);
  const TextRunPlan plan = *layoutTextRunPlan(run, run.options, lines);
  ASSERT_GE(plan.lines.size(), 3u);
  const std::uint64_t second = plan.lines[1].byte_start;
  ASSERT_EQ(second, plan.lines[0].byte_start + plan.lines[0].byte_length) << "the first line is a broken word";
  // A click at the start of the second line.
  click({plan.lines[1].x + 0.5f, plan.lines[1].y + plan.lines[1].height / 2});
  EXPECT_EQ(caretShown("clicked at the break"), "");
  EXPECT_EQ(field().selection_range.value.end, second);
  const auto caretLine = [&] {
    const WidgetNode now = field();
    const TextRun laid = textInputRun(now, view().canvas.theme);
    const Rect caret = *layoutTextCaretRect(laid, laid.options, now.selection_range.value.end);
    return static_cast<int>(std::lround((caret.y - (laid.y - laid.size)) / laid.options.line_height));
  };
  EXPECT_EQ(caretLine(), 1);
  press("arrowdown");
  EXPECT_EQ(caretShown("down"), "");
  EXPECT_EQ(caretLine(), 2);
  press("arrowup");
  press("arrowup");
  EXPECT_EQ(caretShown("up twice"), "");
  EXPECT_EQ(caretLine(), 0);
  press("arrowdown");
  EXPECT_EQ(caretLine(), 1);
  // Over the break sideways: left ends the first line, right starts the
  // second again.
  click({plan.lines[1].x + 0.5f, plan.lines[1].y + plan.lines[1].height / 2});
  press("arrowleft");
  EXPECT_EQ(caretShown("left over the break"), "");
  EXPECT_EQ(caretLine(), 0);
  EXPECT_EQ(field().selection_range.value.end, second - 1);
  press("arrowright");
  EXPECT_EQ(caretShown("right over the break"), "");
  EXPECT_EQ(caretLine(), 1);
  type("X");
  EXPECT_EQ(caretShown("typed at the break"), "");
  // Scrolled 25.5 by the wheel, a press on the top padding puts the caret
  // on the line the clip shows there, inside the area.
  start(fieldTree(text_area, {20, 14, 141, 60}, text));
  GpuSurfaceInput wheel = canvasPointerInput(InputKind::wheel, {90, 44});
  wheel.delta_y = 25.5f;
  ASSERT_TRUE(send(wheel).has_value());
  EXPECT_FLOAT_EQ(field().value, 25.5f);
  click({90, 16});
  EXPECT_EQ(caretShown("pressed on the top padding"), "");
}

// The wheel scrolls a focused text area's caret out of its clip; a key that
// leaves the caret where it stands (an arrow at the end, Home on the first
// line, Tab with nowhere else to go) shows it again, where it stands.
TEST_F(DrawnCaret, AKeyLeavingTheCaretWhereItStandsShowsItAgain) {
  std::string words;
  while (words.size() < 200) words += "lorem ipsum ";
  words.resize(200);
  struct Case {
    std::string_view key;
    float wheel;         // by the wheel after the caret is put
    std::uint64_t put;   // where the caret is put: the text's start or end
  };
  const Case cases[] = {{"arrowright", -400, words.size()}, {"arrowdown", -400, words.size()},
                        {"end", -400, words.size()},        {"arrowleft", 400, 0},
                        {"arrowup", 400, 0},                {"tab", -400, words.size()},
                        {"tab", 400, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " after the wheel by " + std::to_string(c.wheel));
    start(fieldTree(text_area, {60, 14, 120, 51}, words));
    click({120, 40});
    press(c.put == 0 ? "arrowup" : "arrowdown");
    press(c.put == 0 ? "home" : "end");
    for (int i = 0; i < 20; ++i) press(c.put == 0 ? "arrowup" : "arrowdown");
    ASSERT_EQ(field().selection_range.value.end, c.put);
    EXPECT_EQ(caretShown("put"), "");
    GpuSurfaceInput wheel = canvasPointerInput(InputKind::wheel, {120, 40});
    wheel.delta_y = c.wheel;
    ASSERT_TRUE(send(wheel).has_value());
    EXPECT_NE(caretShown("scrolled away"), "") << "the wheel leaves the caret where it was";
    press(c.key);
    EXPECT_EQ(field().selection_range.value.end, c.put);
    EXPECT_EQ(caretShown(std::string(c.key)), "");
  }
}

// A field reaching out of its clipping panel, on either side, or a text
// area reaching below it: typing scrolls the text so that the caret and
// what is typed stay in the part the panel shows.
TEST_F(DrawnCaret, APartlyClippedFieldKeepsTheCaretInThePartShown) {
  struct Case {
    const char* what;
    WidgetKind kind;
    Rect frame;
    std::string_view text;
    Point press;
  };
  // The panel shows x 20..400, y 20..280.
  const Case cases[] = {
      {"a field past the panel's right", text_field, {300, 100, 300, 32}, "hello", {350, 116}},
      {"a long field past the panel's right", text_field, {300, 100, 300, 32}, "a few words to start", {390, 116}},
      {"a search field past the panel's left", search_field, {-150, 100, 300, 32}, "hi", {100, 116}},
      {"a field past both sides", input_field, {-100, 140, 600, 32}, "", {200, 156}},
      {"a text area past the panel's bottom", text_area, {40, 200, 200, 200}, "", {100, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                             {1, panel, 2, {20, 20, 380, 260}},
                             {2, c.kind, kField, c.frame, c.text}});
    nodes[1].node.clips_children = 1;
    start(nodes);
    click(c.press);
    EXPECT_EQ(caretShown("clicked"), "");
    for (int i = 0; i < 6; ++i) {
      type(c.kind == text_area ? " typed words\nand lines" : " TYPED");
      EXPECT_EQ(caretShown("typed " + std::to_string(i)), "");
    }
    press("home");
    EXPECT_EQ(caretShown("home"), "");
  }
}

// A field reaching below the scroll view holding it, or lying below the
// view's bottom inside it, and a text area longer than the scroll view:
// focused and typed into, the scroll view scrolls as far as shows the
// caret, and the field's own scroll follows.
TEST_F(DrawnCaret, ScrollViewsHoldingAFieldScrollToItsCaret) {
  struct Case {
    const char* what;
    WidgetKind kind;
    Rect frame;
    float scrolled;  // by the wheel first
    Point press;     // with `by_tab`, Tab instead
    bool by_tab;
    std::string_view typed;
  };
  // The scroll view shows y 20..220; its content reaches y 620.
  const Case cases[] = {
      {"a field reaching below the scroll view", text_field, {40, 200, 200, 32}, 0, {100, 210}, false, " TYPED"},
      {"a search field scrolled up past its top", search_field, {40, 50, 200, 32}, 40, {100, 35}, false, " TYPED"},
      {"a text area longer than the scroll view", text_area, {40, 120, 200, 300}, 0, {100, 140}, false,
       " typed words\nand lines\n"},
      {"a field reaching below it, by Tab", input_field, {40, 204, 200, 32}, 0, {}, true, " TYPED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, scroll_view, 2, {20, 20, 360, 200}},
                      {2, c.kind, kField, c.frame, "some words"},
                      {2, button, 3, {40, 600, 100, 20}, "end"}}));
    if (c.scrolled != 0) {
      GpuSurfaceInput wheel = canvasPointerInput(InputKind::wheel, {300, 100});
      wheel.delta_y = c.scrolled;
      ASSERT_TRUE(send(wheel).has_value());
    }
    const float offset = view().canvas.layout_nodes[1].node.value;
    if (c.by_tab) {
      // The scroll view takes focus first.
      for (int i = 0; i < 3 && view().canvas.focused_widget_id != kField; ++i) press("tab");
    } else {
      click(c.press);
    }
    EXPECT_EQ(caretShown("focused"), "");
    for (int i = 0; i < 6; ++i) {
      type(c.typed);
      EXPECT_EQ(caretShown("typed " + std::to_string(i)), "");
    }
    EXPECT_NE(view().canvas.layout_nodes[1].node.value, offset) << "the scroll view scrolled";
  }
}

}  // namespace
}  // namespace teskar
