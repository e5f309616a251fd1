/*
 * Checks the repaint rectangles against hand-computed numbers and, for frame strokes, against the
 * commands the real emitters produce. Small layout trees are built row by row, flags and
 * transforms are then set on single nodes, and the bounds functions are asked about one of them.
 * The expected ring figures rest on the default theme, so a change to its focus ring or stroke
 * values changes them too.
 */
#include "teskar/widgets/repaint_bounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

#include "teskar/widgets/control_emitters.hpp"
#include "teskar/widgets/content_emitters.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/surface_chrome.hpp"
#include "tests/support/command_text.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// The default frame is the one the expected ring and stroke rectangles below are derived from. The
// text gives text-drawing emitters something to draw.
WidgetNode control(WidgetKind kind, Rect frame = {10, 10, 100, 32}) {
  WidgetNode node;
  node.kind = kind;
  node.widget_id = 4;
  node.frame = frame;
  node.text = "Label";
  return node;
}

TEST(RepaintBounds, FocusRingArea) {
  WidgetNode button_node = control(button);
  button_node.focused = 1;
  // The ring reaches 3 beyond the frame: an offset of 2 plus half of a width of 2. So 10 - 3 = 7,
  // 100 + 6 = 106 and 32 + 6 = 38.
  EXPECT_EQ(widgetFocusPaintBounds(button_node, defaultWidgetRenderTheme), (Rect{7, 7, 106, 38}));
  WidgetRenderTheme no_ring;
  no_ring.focus_ring_width = 0;
  EXPECT_FALSE(widgetFocusPaintBounds(button_node, no_ring));
  button_node.focused = 0;
  EXPECT_FALSE(widgetFocusPaintBounds(button_node, defaultWidgetRenderTheme));
  WidgetNode card_node = control(card);
  card_node.focused = 1;
  EXPECT_FALSE(widgetFocusPaintBounds(card_node, defaultWidgetRenderTheme));  // no ring of its own
}

TEST(RepaintBounds, ClippedByScrollViewsButNotAcrossFloatingNodes) {
  // The first number of a row is its depth, so the text field sits in the scroll view, the popover
  // in the panel and the button in the stack.
  auto tree = layoutTree({
      {0, scroll_view, 1, {0, 0, 100, 100}},
      {1, text_field, 2, {0, 80, 100, 40}},
      {0, panel, 3, {200, 0, 100, 100}},
      {1, popover, 4, {250, 50, 200, 200}},
      {0, stack, 5, {0, 0, 10, 10}},
      {1, button, 6, {0, 0, 10, 10}},
  });
  // The panel needs the flag to clip its children; the scroll view clips without one being set
  // here.
  tree[2].node.clips_children = 1;
  tree[3].node.floating = 1;
  tree[4].node.hidden = 1;
  // The field spans y 80 to 120 and the scroll view ends at 100, which leaves a height of 20.
  EXPECT_EQ(widgetClippedDirtyBounds(tree, 1, tree[1].frame), (Rect{0, 80, 100, 20}));
  // The popover reaches past the panel's right and bottom edges, yet stays whole because it
  // floats.
  EXPECT_EQ(widgetClippedDirtyBounds(tree, 3, tree[3].frame), tree[3].frame);
  // The button is not hidden itself; its parent is.
  EXPECT_FALSE(widgetClippedDirtyBounds(tree, 5, tree[5].frame));
  EXPECT_FALSE(widgetClippedDirtyBounds(tree, 1, {0, 200, 10, 10}));  // outside the clip
  // The negative size is turned round to (0, 0) 5 × 5. That lies outside the panel's frame, which
  // starts at x 200, and still survives, as a node does not clip its own drawing.
  EXPECT_EQ(widgetClippedDirtyBounds(tree, 2, {5, 5, -5, -5}), (Rect{0, 0, 5, 5}));  // normalised, no clip
}

// A rectangle of a node lands where the node is drawn: through its own and
// its ancestors' transforms, within each clipping ancestor as that one is
// drawn (through its own transforms too).
TEST(RepaintBounds, ClippedDirtyBoundsFollowTransforms) {
  using M = std::array<float, 6>;
  // The six numbers map x to m0·x + m2·y + m4 and y to m1·x + m3·y + m5, so the last two are the
  // shift.
  constexpr M I{1, 0, 0, 1, 0, 0};
  // Brings the field from x 1330 to 130, inside the panel's 20 to 320.
  constexpr M kBack{1, 0, 0, 1, -1200, 0};
  struct Case {
    const char* what;
    M panel, column, field;
    std::optional<Rect> expected;
  };
  // The field is laid out at (1330, 40) 100 × 30, right of the panel at
  // (20, 20) 300 × 200 that clips it.
  const Case cases[] = {
      {"untransformed, right of the panel", I, I, I, std::nullopt},
      {"moved in by its own transform", I, I, kBack, Rect{130, 40, 100, 30}},
      {"moved in by its column", I, kBack, I, Rect{130, 40, 100, 30}},
      {"moved down with the panel", {1, 0, 0, 1, 0, 500}, I, kBack, Rect{130, 540, 100, 30}},
      {"turned a half turn with the panel", {-1, 0, 0, -1, 340, 240}, I, kBack, Rect{110, 170, 100, 30}},
      {"moved in, then up out of the panel", I, {1, 0, 0, 1, 0, -100}, kBack, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tree is built anew for each case, so no transform carries over from the one before.
    auto tree = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                            {1, panel, 2, {20, 20, 300, 200}},
                            {2, column, 3, {1300, 30, 200, 100}},
                            {3, text_field, 4, {1330, 40, 100, 30}}});
    tree[1].node.clips_children = 1;
    std::ranges::copy(c.panel, tree[1].node.transform);
    std::ranges::copy(c.column, tree[2].node.transform);
    std::ranges::copy(c.field, tree[3].node.transform);
    EXPECT_EQ(widgetClippedDirtyBounds(tree, 3, tree[3].frame), c.expected);
  }
  // The quarter turn about (300, 80) takes a field at (330, 60) 160 × 32 to
  // (288, 110) 32 × 160, which the panel cuts at x 320 and y 220.
  auto turned = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                            {1, panel, 2, {20, 20, 300, 200}},
                            {2, column, 3, {325, 50, 200, 60}},
                            {3, text_field, 4, {330, 60, 160, 32}}});
  turned[1].node.clips_children = 1;
  // Here x becomes 380 - y and y becomes x - 220: the field's y 60 to 92 turns into x 288 to 320,
  // and its x 330 to 490 into y 110 to 270. Cut at 220, the height is 110.
  std::ranges::copy(M{0, 1, -1, 0, 380, -220}, turned[2].node.transform);
  EXPECT_EQ(widgetClippedDirtyBounds(turned, 3, turned[3].frame), (Rect{288, 110, 32, 110}));
}

// A line too short for an input field to clip it, in a field lower than
// the line, is drawn below its frame: its drawn extent reaches it; a field
// that clips its text does not reach past its frame.
TEST(RepaintBounds, DrawnExtentTakesInTextsPastTheFrame) {
  // A height of 8 is less than a line of text needs, so a short text has to reach out below.
  WidgetNode field = control(input_field, {30, 60, 200, 8});
  field.text = "MARK";
  const Rect lines = widgetDrawnExtent(field, defaultWidgetRenderTheme);
  EXPECT_EQ(lines.x, 30);
  EXPECT_LE(lines.y, 60);
  // The margin of 4 makes sure that the text counts clearly, and not by a rounding difference.
  EXPECT_GT(lines.y + lines.height, 60 + 8 + 4) << "the line below the frame";
  field.text = "a line far too long for a field two hundred points wide, so it is clipped";
  EXPECT_EQ(widgetDrawnExtent(field, defaultWidgetRenderTheme), field.frame);
  // The slider carries the text "Label" too, yet its extent stays at the frame.
  EXPECT_EQ(widgetDrawnExtent(control(slider), defaultWidgetRenderTheme), control(slider).frame);
}

TEST(RepaintBounds, NestedInputGroupsUnionTheirRings) {
  const auto tree = layoutTree({
      {0, input_group, 1, {0, 0, 300, 40}},
      {1, input_group, 2, {10, 5, 200, 30}},
      {2, text_field, 3, {20, 5, 100, 30}},
  });
  // The outer ring, 3 beyond 300 × 40, already contains the inner one, so the union equals it. The
  // next tree has a stack outside, and the inner ring shows by itself.
  EXPECT_EQ(inputGroupFocusWithinBounds(tree, 3, true, defaultWidgetRenderTheme), (Rect{-3, -3, 306, 46}));
  const auto inner = layoutTree({{0, stack, 1, {0, 0, 300, 40}}, {1, input_group, 2, {10, 5, 200, 30}},
                                 {2, text_field, 3, {20, 5, 100, 30}}});
  EXPECT_EQ(inputGroupFocusWithinBounds(inner, 3, true, defaultWidgetRenderTheme), (Rect{7, 2, 206, 36}));
  // No ring is due when the state is inactive, when the id is 0, or when the id is not in the
  // tree.
  EXPECT_FALSE(inputGroupFocusWithinBounds(tree, 3, false, defaultWidgetRenderTheme));
  EXPECT_FALSE(inputGroupFocusWithinBounds(tree, 0, true, defaultWidgetRenderTheme));
  EXPECT_FALSE(inputGroupFocusWithinBounds(tree, 99, true, defaultWidgetRenderTheme));
}

TEST(RepaintBounds, FrameStrokeWidthIsTheWidthTheEmitterDraws) {
  struct Case {
    WidgetKind kind;
    std::uint8_t variant;
    bool focused;
    float width;
  };
  // Button variant 4 has no border while 0 and 2 do. The focused checkbox expects the ring width
  // of 2 in place of its resting 1.
  const Case cases[] = {
      {button, 4, false, 0}, {button, 0, false, 1}, {button, 2, false, 1}, {checkbox, 0, true, 2},
      {checkbox, 0, false, 1}, {card, 0, false, 1}, {text_field, 0, false, 1}, {menu_item, 0, false, 0},
      {menu, 0, false, 1}, {select, 0, false, 1}, {stack, 0, false, 0},
  };
  using Emit = Status (*)(Builder&, const WidgetNode&, const WidgetRenderTheme&);
  // Cards and menus are mapped by hand to their surface emitters; the other kinds go through the
  // control lookup. A null result skips the drawing half of the check for that kind.
  const auto emitterOf = [](WidgetKind kind) -> Emit {
    if (kind == card) return &emitCardWidgetChrome;
    if (kind == menu) return &emitMenuSurfaceWidgetChrome;
    return controlEmitterForKind(kind);
  };
  for (const Case& c : cases) {
    WidgetNode node = control(c.kind);
    node.variant = c.variant;
    node.focused = c.focused;
    EXPECT_EQ(widgetFrameStrokeWidth(node, defaultWidgetRenderTheme), c.width) << widgetKindName(c.kind);
    const Emit emit = emitterOf(c.kind);
    if (emit == nullptr) continue;
    CommandTarget target;
    ASSERT_TRUE(emit(*target.builder, node, defaultWidgetRenderTheme));
    // It stays 0 if no stroke_rect is emitted, which is what a kind with width 0 has to show.
    // Other command kinds, such as lines, are left out of the comparison.
    float drawn = 0;  // the widest stroke the emitter draws
    for (const CanvasCommand& cmd : target.commands()) {
      if (cmd.kind == CanvasCommandKind::stroke_rect) drawn = std::max(drawn, cmd.stroke.width);
    }
    EXPECT_EQ(drawn, c.width) << widgetKindName(c.kind) << " variant " << int(c.variant) << "\n" << target.text();
  }
  WidgetNode card_node = control(card);
  EXPECT_EQ(widgetFrameStrokeBounds(card_node, defaultWidgetRenderTheme), (Rect{9.5f, 9.5f, 101, 33}));
  EXPECT_FALSE(widgetFrameStrokeBounds(control(stack), defaultWidgetRenderTheme));
}

TEST(RepaintBounds, ChartHoverDetailNeedsAHoveredDetailChart) {
  auto tree = layoutTree({{0, chart, 9, {0, 0, 300, 200}}});
  const CanvasChartHoverState hover{{9, true}, 150, true};
  // Each call from here on breaks one condition: the detail flag, the pointer position, the chart
  // id and finally visibility.
  EXPECT_FALSE(chartHoverDetailDirtyBounds(tree, hover, defaultWidgetRenderTheme));  // detail flag off
  tree[0].node.chart_hover_detail = 1;
  EXPECT_FALSE(chartHoverDetailDirtyBounds(tree, {{9, true}, 150, false}, defaultWidgetRenderTheme));
  EXPECT_FALSE(chartHoverDetailDirtyBounds(tree, {{8, true}, 150, true}, defaultWidgetRenderTheme));
  tree[0].node.hidden = 1;
  EXPECT_FALSE(chartHoverDetailDirtyBounds(tree, hover, defaultWidgetRenderTheme));
}

}  // namespace
}  // namespace teskar
