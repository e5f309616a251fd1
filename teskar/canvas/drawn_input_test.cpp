// Input follows what is drawn: a text field that transforms bring into its
// clipping panel is focused by a click where it is drawn and by Tab and
// Shift-Tab, and takes what is typed, which is drawn at the next frame; a
// field that transforms take out of sight is never focused and takes
// nothing. A text input focused from the keyboard shows its caret.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <vector>

#include "teskar/canvas/drawn_view_fixture.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/interaction/widget_actions.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_drawing.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

constexpr std::uint64_t kButton = 3;
constexpr std::uint64_t kField = 5;

// A clipping panel (x 50..850, y 50..430) holding a button and a column
// (id 4) that holds the text field "hello"; each case lays the column and
// the field out and moves them as a view would.
struct FieldCase {
  const char* what;
  std::vector<WidgetLayoutNode> nodes;
  Point drawn_at;     // a point where the field is drawn (when it is)
  bool in_sight = true;
};

std::vector<WidgetLayoutNode> panelTree(Rect column_frame, Rect field_frame) {
  auto t = layoutTree({{0, stack, 1, {0, 0, 900, 450}},
                       {1, panel, 2, {50, 50, 800, 380}},
                       {2, button, kButton, {60, 60, 120, 32}, "OK"},
                       {2, column, 4, column_frame},
                       {3, text_field, kField, field_frame, "hello"}});
  t[1].node.clips_children = 1;
  return t;
}

std::vector<FieldCase> fieldCases() {
  std::vector<FieldCase> cases;
  const auto add = [&](const char* what, Rect column, Rect field, Point drawn_at, bool in_sight = true) {
    cases.push_back({what, panelTree(column, field), drawn_at, in_sight});
    return &cases.back().nodes;
  };
  // Laid out right of the panel at (1300, 300, 900, 40) and moved in by
  // its own transform: drawn at (100, 300)-(1000, 340), shown up to x 850.
  setTransform((*add("moved in by its own transform", {60, 260, 700, 120}, {1300, 300, 900, 40}, {300, 320}))[4],
               {1, 0, 0, 1, -1200, 0});
  // A pager sliding its page in: the transform is on the column.
  setTransform((*add("moved in by a pager column", {1250, 260, 1000, 120}, {1300, 300, 900, 40}, {300, 320}))[3],
               {1, 0, 0, 1, -1200, 0});
  // (x, y) -> (700 - y, x - 1200): the field is drawn at (360, 100)-(400, 400).
  setTransform((*add("moved in by a quarter-turned column", {1280, 280, 340, 80}, {1300, 300, 300, 40},
                     {380, 250}))[3],
               {0, 1, -1, 0, 700, -1200});
  // x -> 2300 - x: the field is drawn at x 100..1000.
  setTransform((*add("moved in by a mirrored column", {1250, 260, 1000, 120}, {1300, 300, 900, 40}, {300, 320}))[3],
               {-1, 0, 0, 1, 2300, 0});
  // Halved: the field is drawn at (100, 300)-(700, 340).
  setTransform((*add("moved in by a scaled column", {150, 550, 1400, 180}, {200, 600, 1200, 80}, {300, 320}))[3],
               {0.5f, 0, 0, 0.5f, 0, 0});
  // Laid out inside and moved out by [1, 0, 0, 1, 800, 0]: drawn at x
  // 900..1400, past the panel.
  setTransform((*add("moved out by its own transform", {60, 260, 700, 120}, {100, 300, 500, 40}, {1000, 320}, false))[4],
               {1, 0, 0, 1, 800, 0});
  // Turned 45 degrees about (870, 450) just past the panel's corner: the box
  // around it reaches into the panel, the field itself does not.
  turnAbout((*add("turned out past the corner", {60, 260, 700, 120}, {850, 430, 40, 40}, {848, 428}, false))[4],
            std::numbers::pi_v<float> / 4, 870, 450);
  return cases;
}

class DrawnInput : public DrawnViewTest {
 protected:
  void SetUp() override {
    DrawnViewTest::SetUp();
    resize({900, 450, 1});
  }

  static std::string fieldText() {
    const std::optional<std::size_t> at = canvasWidgetNodeIndexById(view(), kField);
    return at ? std::string(view().canvas.layout_nodes[*at].node.text) : std::string("no field");
  }

  static void type(std::string_view text) {
    ASSERT_TRUE(send(key(InputKind::text, "", {}, text)).has_value());
  }

  static void press(std::string_view name, bool shift = false) {
    ASSERT_TRUE(send(key(InputKind::key_down, name, {.shift = shift})).has_value());
    ASSERT_TRUE(send(key(InputKind::key_up, name, {.shift = shift})).has_value());
  }

  // After an input: the frame shows on the surface what a whole repaint
  // shows, and the list is a fresh install's.
  void expectDrawn(const std::string& step) {
    EXPECT_EQ(frame(), "") << step;
    EXPECT_EQ(againstFreshInstall(), "") << step;
  }
};

class FieldInput : public DrawnInput, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FieldInput, AFieldIsFocusedAndTypedIntoWhereverItIsDrawnAndNeverOutOfSight) {
  const FieldCase c = fieldCases().at(GetParam());
  SCOPED_TRACE(c.what);
  {
    SCOPED_TRACE("pointer");
    start(c.nodes);
    click(c.drawn_at);
    expectDrawn("click");
    EXPECT_EQ(view().canvas.focused_widget_id, c.in_sight ? kField : 0);
    const WidgetHit hit =
        hitTestWidgetLayout(canvasWidgetTree(view()), canvasWidgetViewBounds(view()), c.drawn_at, view().canvas.theme);
    EXPECT_EQ(hit.present != 0 && hit.widget_id == kField, c.in_sight) << "the hit test agrees";
    type(" WORLD");
    expectDrawn("typed");
    EXPECT_EQ(fieldText(), c.in_sight ? "hello WORLD" : "hello");
    EXPECT_EQ(listDraws("hello WORLD"), c.in_sight);
  }
  {
    SCOPED_TRACE("keys");
    start(c.nodes);
    std::string focused;
    for (bool shift : {false, false, true, true}) {
      press("tab", shift);
      expectDrawn(shift ? "shift-tab" : "tab");
      focused += std::to_string(view().canvas.focused_widget_id);
    }
    // Tab, Tab, Shift-Tab and Shift-Tab (which wraps past the first).
    EXPECT_EQ(focused, c.in_sight ? "3535" : "3333");
    type(" WORLD");
    expectDrawn("typed");
    EXPECT_EQ(fieldText(), c.in_sight ? "hello WORLD" : "hello");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldInput, ::testing::Range<std::size_t>(0, fieldCases().size()));

// The caret of a field focused from the keyboard is drawn inside the
// field, whose text is scrolled to show it, as is the caret a click puts
// at its right end; the list is still a fresh install's.
TEST_F(DrawnInput, FocusIntoAFieldLongerThanItsFrameShowsTheCaret) {
  const std::string long_text(80, 'm');
  struct Way {
    const char* what;
    float dx;  // where the field is drawn, moved by its own transform
    bool shift;
    bool click;
  };
  for (const Way& way : {Way{"tab", 0, false, false}, Way{"shift-tab", 0, true, false}, Way{"click", 0, false, true},
                         Way{"tab, moved in", -1200, false, false}}) {
    SCOPED_TRACE(way.what);
    auto nodes = layoutTree({{0, stack, 1, {0, 0, 900, 450}},
                             {1, panel, 2, {50, 50, 800, 380}},
                             {2, text_field, kField, {100 - way.dx, 100, 200, 32}, long_text}});
    nodes[1].node.clips_children = 1;
    setTransform(nodes[2], {1, 0, 0, 1, way.dx, 0});
    start(nodes);
    if (way.click) {
      click({296, 116});
    } else {
      press("tab", way.shift);
    }
    expectDrawn("focused");
    ASSERT_EQ(view().canvas.focused_widget_id, kField);
    const WidgetLayoutNode& field = view().canvas.layout_nodes[2];
    // A click puts the caret where it lands, in view already.
    if (!way.click) {
      EXPECT_GT(field.node.value, 0) << "the text is scrolled";
    }
    const RetainedDisplayList& list = view().canvas.display_list;
    bool caret = false;
    for (std::size_t i = 0; i < list.count; ++i) {
      const CanvasCommand command = displayListCommand(list, i);
      if (command.diff_id != textCaretCommandId(text_field, kField)) continue;
      caret = true;
      const float x = command.rect.x + way.dx;  // drawn under the field's transform
      EXPECT_GE(x, 100);
      EXPECT_LE(x + command.rect.width, 300);
    }
    EXPECT_TRUE(caret) << "the caret is drawn";
  }
}

// A press and release where a button and a checkbox are drawn activate
// them, and a click along a slider sets it, however transforms put them
// there; automation aims where they are drawn.
TEST_F(DrawnInput, AClickWhereAControlIsDrawnActivatesIt) {
  struct Move {
    const char* what;
    float column[6];
  };
  // The column is laid out right of the panel at (1250, 260, 200, 100).
  const Move moves[] = {{"moved in", {1, 0, 0, 1, -1200, 0}},
                        {"turned a quarter turn in", {0, 1, -1, 0, 700, -1000}},
                        {"mirrored in", {-1, 0, 0, 1, 1700, 0}}};
  for (const Move& move : moves) {
    SCOPED_TRACE(move.what);
    auto nodes = layoutTree({{0, stack, 1, {0, 0, 900, 450}},
                             {1, panel, 2, {50, 50, 800, 380}},
                             {2, column, 4, {1250, 260, 200, 100}},
                             {3, button, 7, {1260, 265, 100, 25}, "Go"},
                             {3, checkbox, 8, {1260, 295, 100, 25}, "On"},
                             {3, slider, 9, {1260, 325, 160, 30}}});
    nodes[1].node.clips_children = 1;
    nodes[3].node.command = "go";
    setTransform(nodes[2], move.column);
    start(nodes);
    for (const std::uint64_t id : {7u, 8u}) {
      const Result<Point> aim = automationWidgetAimPoint(runtime(), 0, id);
      ASSERT_TRUE(aim.has_value());
      const WidgetHit hit =
          hitTestWidgetLayout(canvasWidgetTree(view()), canvasWidgetViewBounds(view()), *aim, view().canvas.theme);
      EXPECT_EQ(hit.widget_id, id) << "automation aims where the control is drawn";
      harness().app().clear();
      click(*aim);
      expectDrawn("clicked");
    }
    const std::vector<std::string> names = events();
    EXPECT_EQ(std::count(names.begin(), names.end(), "go"), 0) << "the checkbox was clicked last";
    EXPECT_EQ(view().canvas.layout_nodes[4].node.selected, 1) << "the checkbox is checked";
    harness().app().clear();
    click(*automationWidgetAimPoint(runtime(), 0, 7));
    const std::vector<std::string> again = events();
    EXPECT_EQ(std::count(again.begin(), again.end(), "go"), 1) << "the button ran its command";
    // Three quarters along the slider's track, where it is drawn.
    const Point along = transformedPoint(widgetDrawnTransform(canvasWidgetTree(view()), 5), {1380, 340});
    click(along);
    expectDrawn("slid");
    EXPECT_NEAR(view().canvas.layout_nodes[5].node.value, 0.75f, 0.01f) << along.x << "," << along.y;
  }
}

// Under a scroll view scaled 65,536 whose content is turned, what is drawn
// after the scroll view (a floating card) is drawn where its own frame and
// the hit test put it: the transform the scroll view and its content undo
// is restored, not multiplied back by inverses that round.
TEST_F(DrawnInput, WhatIsDrawnAfterAFarScaledNodeIsDrawnWhereTheHitTestPutsIt) {
  constexpr std::uint64_t kCard = 9;
  auto nodes = layoutTree({{0, stack, 1, {0, 0, 900, 450}},
                           {1, scroll_view, 2, {0, 0, 900, 450}},
                           {2, column, 3, {10, 10, 300, 200}},
                           {3, button, 4, {20, 20, 100, 30}, "Go"},
                           {1, card, kCard, {300.25f, 200.5f, 200, 100}}});
  // The scroll view magnified 65,536 times about (867.3, 235.4), its column
  // turned about 216 degrees and moved: multiplied back by the inverses,
  // the transform after them would be off by (12, 4).
  setTransform(nodes[1], {65536, 0, 0, 65536, -56838268, -15427220});
  setTransform(nodes[2], {-0.811189115f, -0.584783852f, 0.584783852f, -0.811189115f, 332.772614f, 106.971619f});
  nodes[4].node.floating = 1;
  start(nodes);
  CanvasFrameInputs whole = planInputs({900, 450, 1});
  whole.force_full = 1;
  const Result<CanvasFrame> planned = planCanvasFrameForView(runtime(), 0, whole);
  ASSERT_TRUE(planned.has_value());
  bool found = false;
  for (const RenderCommand& rc : planned->pass.commands) {
    if (rc.command.diff_id != widgetDiffId(kCard, 1)) continue;
    found = true;
    EXPECT_EQ(affineOf(rc.transform), Affine{}) << "drawn from the view's own coordinates";
    EXPECT_EQ(rc.bounds, (Rect{300.25f, 200.5f, 200, 100}));
  }
  EXPECT_TRUE(found) << "the card is drawn";

  // Just inside each edge of the card, the hit test finds it.
  for (const Point p : {Point{300.3f, 250}, Point{500.2f, 250}, Point{400, 200.6f}, Point{400, 300.4f}}) {
    const WidgetHit hit =
        hitTestWidgetLayout(canvasWidgetTree(view()), canvasWidgetViewBounds(view()), p, view().canvas.theme);
    EXPECT_EQ(hit.widget_id, kCard) << p.x << "," << p.y;
  }
}

}  // namespace
}  // namespace teskar
