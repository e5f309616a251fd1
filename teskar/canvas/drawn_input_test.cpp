// Input follows what is drawn: a text field that transforms bring into its
// clipping panel is focused by a click where it is drawn and by Tab and
// Shift-Tab, and takes what is typed, which is drawn at the next frame; a
// field that transforms take out of sight is never focused and takes
// nothing. A text input focused from the keyboard shows its caret.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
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

// A panel (x 50..850, y 50..430) holding a button and a column (id 4) that
// holds the text field "hello", in a view 900 x 450; each case lays the
// column and the field out and moves them as a view would. The panel clips
// its children, or (cases at the view's edges) nothing clips: the view's
// own edge cuts every node all the same.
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
  // Nothing clips: only the view's edge.
  const auto open = [&](const char* what, Rect column, Rect field, Point drawn_at, bool in_sight) {
    std::vector<WidgetLayoutNode>* t = add(what, column, field, drawn_at, in_sight);
    (*t)[1].node.clips_children = 0;
    return t;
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
  // Past each edge of the view, with nothing clipping: by layout, by its
  // own transform, by its column's.
  open("laid out past the right edge", {60, 260, 700, 120}, {950, 300, 200, 40}, {960, 320}, false);
  open("laid out past the bottom edge", {60, 260, 700, 120}, {100, 460, 200, 40}, {200, 470}, false);
  setTransform((*open("moved past the left edge by its own transform", {60, 260, 700, 120}, {100, 300, 200, 40},
                      {-100, 320}, false))[4],
               {1, 0, 0, 1, -400, 0});
  setTransform((*open("moved past the top edge by its column", {60, 260, 700, 120}, {100, 300, 200, 40},
                      {200, -180}, false))[3],
               {1, 0, 0, 1, 0, -500});
  setTransform((*open("a pager column sliding its page past the right edge", {60, 260, 700, 120},
                      {100, 300, 200, 40}, {1100, 320}, false))[3],
               {1, 0, 0, 1, 900, 0});
  setTransform((*open("laid out past the right edge, moved back in by its column", {1000, 260, 700, 120},
                      {1100, 300, 200, 40}, {300, 320}, true))[3],
               {1, 0, 0, 1, -900, 0});
  {
    // In a panel at opacity 0: the field is laid out and hit-tested where
    // nothing of it is drawn.
    std::vector<WidgetLayoutNode>* t = add("in a panel at opacity 0", {60, 260, 700, 120}, {100, 300, 500, 40},
                                           {300, 320}, false);
    (*t)[3].node.kind = panel;
    (*t)[3].node.opacity = 0;
  }
  // The clipping panel turned 20 degrees about its middle: the painter
  // clips the field to the box around the panel as drawn, so the field,
  // laid out above the panel, is drawn at about (622, 52)-(823, 158),
  // outside the turned panel itself.
  turnAbout((*add("beyond a turned clipping panel's corner, inside the box it clips to", {60, 260, 700, 120},
                  {560, 0, 200, 40}, {722.6f, 105.1f}))[1],
            std::numbers::pi_v<float> / 9, 450, 240);
  // Transforms at the extremes: a field moved by infinity or scaled past
  // what a determinant holds is drawn nowhere; one scaled 65,536 times
  // about a point on the surface covers it.
  const float inf = std::numeric_limits<float>::infinity();
  setTransform((*add("moved by infinity", {60, 260, 700, 120}, {100, 300, 500, 40}, {300, 320}, false))[4],
               {1, 0, 0, 1, inf, 0});
  setTransform((*add("scaled by 1e20", {60, 260, 700, 120}, {100, 300, 500, 40}, {300, 320}, false))[4],
               {1e20f, 0, 0, 1e20f, 0, 0});
  placeAbout((*add("scaled 65,536 times", {60, 260, 700, 120}, {100, 300, 500, 40}, {400, 200}))[4], 0, 65536,
             65536, 300, 320);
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

  static void press(std::string_view name, bool shift = false, bool primary = false) {
    ASSERT_TRUE(send(key(InputKind::key_down, name, {.primary = primary, .shift = shift})).has_value());
    ASSERT_TRUE(send(key(InputKind::key_up, name, {.primary = primary, .shift = shift})).has_value());
  }

  // The tree installed afresh in the canvas, as an application changes it;
  // what refused it, or empty.
  static std::string installed(const std::vector<WidgetLayoutNode>& nodes) {
    const Status status = installCanvasWidgetTree(runtime(), 0, nodes);
    return status ? std::string{} : std::string(errorName(status.error()));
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

// A focused field that loses its place (the window narrowed so that it lies
// past the edge, its column going to opacity 0, a transform taking it out
// of sight) takes nothing typed or pasted, and Tab does not focus it again;
// back in sight, a click focuses it and typing lands in it again.
TEST_F(DrawnInput, AFocusedFieldThatLosesItsPlaceTakesNothingTyped) {
  const auto tree = [](float column_opacity, float column_dx) {
    auto t = panelTree({60, 260, 790, 120}, {600, 300, 200, 40});
    t[1].node.clips_children = 0;
    t[3].node.opacity = column_opacity;
    setTransform(t[3], {1, 0, 0, 1, column_dx, 0});
    return t;
  };
  // Each way loses the place by a narrower window, or by the column's
  // opacity and move; the other way back gives it again.
  struct Way {
    const char* what;
    float narrowed;  // the window's width, or 0
    float back;
    float opacity;
    float dx;
  };
  const Way ways[] = {
      {"the window narrowed to 150", 150, 900, 1, 0},
      {"the window narrowed to just short of it", 600, 601, 1, 0},
      {"its column at opacity 0", 0, 0, 0, 0},
      {"its column moved out of sight", 0, 0, 1, 400},
  };
  const auto lose = [&](const Way& way) {
    return way.narrowed > 0 ? resizeByPlatform({way.narrowed, 450, 1}) : installed(tree(way.opacity, way.dx));
  };
  const auto regain = [&](const Way& way) {
    return way.narrowed > 0 ? resizeByPlatform({way.back, 450, 1}) : installed(tree(1, 0));
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    resize({900, 450, 1});
    start(tree(1, 0));
    click({650, 320});
    ASSERT_EQ(view().canvas.focused_widget_id, kField);
    type("A");
    EXPECT_EQ(fieldText(), "helloA");
    ASSERT_EQ(lose(way), "");
    expectDrawn("lost its place");
    type(" TYPED");
    platform().system().clipboard["text/plain"] = "PASTED";
    press("v", false, true);
    expectDrawn("typed and pasted");
    EXPECT_EQ(fieldText(), "helloA") << "nothing typed or pasted lands";
    for (int tab = 0; tab < 3; ++tab) {
      press("tab");
      EXPECT_NE(view().canvas.focused_widget_id, kField) << "Tab " << tab;
    }
    ASSERT_EQ(regain(way), "");
    expectDrawn("back in sight");
    // At its left edge: in the narrow window that is all of it there is.
    click({600.5f, 320});
    EXPECT_EQ(view().canvas.focused_widget_id, kField);
    type("B");
    expectDrawn("typed again");
    EXPECT_EQ(fieldText(), "BhelloA");
  }
}

}  // namespace
}  // namespace teskar
