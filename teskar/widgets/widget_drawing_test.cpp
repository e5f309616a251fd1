/*
 * Draws small hand-built widget trees into a command list and checks what comes out: the order of
 * widgets, the pairs of pushes and restores, diff ids, geometry, errors, and the bands kept around
 * edited text. A typical test builds a tree with layoutTree, changes fields of its nodes by tree
 * index, hands it to draw, and looks at the status before it reads the commands. Numbers that an
 * entry starts with are the node's depth, its kind, its widget id and its frame. A few tests call
 * a helper of the traversal directly and then compare its answer with what a full drawing does.
 * The tests of text bands draw in the reduced form as well, or walk the lines themselves, so that
 * the expected places come from a second source.
 */
#include "teskar/widgets/widget_drawing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/text/model/text_span.hpp"
#include "teskar/widgets/emitter_fixture.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/surface_chrome.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "teskar/widgets/text_draw_form.hpp"
#include "teskar/widgets/vector_icons.hpp"
#include "teskar/widgets/widget_semantics.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

using enum WidgetKind;
using K = CanvasCommandKind;

// The commands are read from the target held here, so a test keeps its Drawn in a local for as
// long as it uses the span.
struct Drawn {
  CommandTarget target;
  Status status;
  std::span<const CanvasCommand> commands() const { return target.commands(); }
};

// Keeps the status instead of asserting it, because some tests expect the drawing to fail. With
// the default state nothing is hovered, pressed or focused by the view, so the flags set on the
// nodes themselves decide.
std::unique_ptr<Drawn> draw(const std::vector<WidgetLayoutNode>& tree, const CanvasWidgetRenderState& state = {},
                            const WidgetRenderTheme& theme = defaultWidgetRenderTheme) {
  auto out = std::make_unique<Drawn>();
  out->status = emitWidgetTreeDisplayList(*out->target.builder, tree, theme, state);
  return out;
}

// The widgets drawn, in drawing order, each once per run of its commands.
std::vector<std::uint64_t> drawnWidgets(std::span<const CanvasCommand> commands) {
  std::vector<std::uint64_t> widgets;
  for (const CanvasCommand& c : commands) {
    // Undoes the block layout of diff ids, widget id × 16 + part: id 33 is part 1 of widget 2.
    const std::uint64_t w = c.diff_id / 16;
    // Commands without a diff id belong to no widget here and do not end a run. Only the last
    // entry is compared, so a widget that draws again after its children is listed twice, as in 1,
    // 2, 1.
    if (c.diff_id != 0 && (widgets.empty() || widgets.back() != w)) widgets.push_back(w);
  }
  return widgets;
}

// The ids come in drawing order with repeats kept, so a comparison with a list also checks how
// many commands of the kind there are.
std::vector<std::uint64_t> ids(std::span<const CanvasCommand> commands, CanvasCommandKind kind) {
  std::vector<std::uint64_t> out;
  for (const CanvasCommand& c : commands) {
    if (c.kind == kind) out.push_back(c.diff_id);
  }
  return out;
}

// The root is the node that is hidden or fully transparent, and the button below it is not. An
// empty list therefore shows that the whole subtree is left out and that not even an opacity push
// and its pop remain.
TEST(WidgetDrawingWrap, HiddenOrTransparentNodesDrawNothingOfTheirSubtree) {
  for (const bool hide : {true, false}) {
    auto tree = layoutTree({{0, stack, 1, {0, 0, 100, 100}}, {1, button, 2, {0, 0, 50, 20}, "Go"}});
    if (hide) tree[0].node.hidden = 1; else tree[0].node.opacity = 0;
    const auto drawn = draw(tree);
    ASSERT_TRUE(drawn->status);
    EXPECT_TRUE(drawn->commands().empty()) << drawn->target.text();
  }
}

TEST(WidgetDrawingWrap, OpacityAndTransformPairsWrapTheContentInOrder) {
  auto tree = layoutTree({{0, separator, 1, {0, 0, 100, 1}}});
  tree[0].node.opacity = 0.5f;
  const float m[6] = {0, 1, -1, 0, 10, 20};  // a quarter turn and a move
  std::copy(m, m + 6, tree[0].node.transform);
  const auto drawn = draw(tree);
  ASSERT_TRUE(drawn->status);
  const auto cmds = drawn->commands();
  // Opacity is the outer pair and the transform the inner one, so they are undone in the opposite
  // order. The transform has no pop command: it is taken back by a second transform command.
  ASSERT_EQ(commandKinds(cmds), (std::vector<K>{K::push_opacity, K::transform, K::fill_rect, K::transform,
                                                 K::pop_opacity}));
  EXPECT_EQ(cmds[0].opacity, 0.5f);
  // The matrix takes (x, y) to (10 − y, x + 20), so the origin lands on (10, 20). Its inverse is
  // {0, −1, 1, 0, −20, 10}, and the first coordinate of (10, 20) comes back as 0 × 10 + 1 × 20 −
  // 20 = 0. If this did not hold, siblings drawn later would be shifted.
  const float* inv = cmds[3].transform;
  // The inverse undoes the matrix: (10, 20) goes back to the origin.
  EXPECT_FLOAT_EQ(inv[0] * 10 + inv[2] * 20 + inv[4], 0);
  EXPECT_FLOAT_EQ(inv[1] * 10 + inv[3] * 20 + inv[5], 0);
}

// A finite matrix that squashes the node to nothing, or nearly so, is an error for the whole
// drawing, unlike the matrices of the next test, which only hide their node. Scaling both axes by
// 0.0005 leaves a determinant of 2.5e-7. The opacity is set to show that the check comes before
// the push: the list stays empty, with no push left open.
TEST(WidgetDrawingWrap, FlatteningTransformsFailBeforeAnythingOfTheNode) {
  for (const float scale : {0.0f, 0.0005f}) {
    auto tree = layoutTree({{0, separator, 1, {0, 0, 100, 1}}});
    tree[0].node.opacity = 0.5f;
    tree[0].node.transform[0] = scale;
    tree[0].node.transform[3] = scale;
    const auto drawn = draw(tree);
    ASSERT_FALSE(drawn->status);
    EXPECT_EQ(drawn->status.error(), Error::InvalidTransform) << scale;
    EXPECT_TRUE(drawn->commands().empty());
  }
}

// A transform that cannot be drawn at all (a value that is not finite, a
// determinant or an inverse that overflows) hides its node and what it
// holds, as hit tests and focus take it, and nothing else: the list is
// drawn, the sibling after it where it would be without it.
TEST(WidgetDrawingWrap, TransformsThatCannotBeDrawnHideOnlyTheirNode) {
  const float inf = std::numeric_limits<float>::infinity();
  // The first three hold a value that is not finite. The fourth has the determinant 1e40, beyond
  // the range of a float. The last has a finite determinant of 10, but its inverse needs the move
  // −1e20 / 1e-19 = −1e39, which overflows, so checking the matrix and its determinant alone would
  // let it through.
  const float cases[][6] = {{NAN, 0, 0, NAN, 0, 0},
                            {1, 0, 0, 1, inf, 0},
                            {1, 0, 0, 1, 0, -inf},
                            {1e20f, 0, 0, 1e20f, 0, 0},
                            {1e-19f, 0, 0, 1e20f, 1e20f, 0}};
  // The reference is the same tree without the card and its child. The sibling keeps widget id 3
  // in both trees, because commandsEqual compares whole commands and a different id could make
  // them differ.
  const auto plain = draw(layoutTree({{0, stack, 1, {0, 0, 100, 100}}, {1, separator, 3, {0, 50, 100, 1}}}));
  ASSERT_TRUE(plain->status);
  for (const auto& m : cases) {
    auto tree = layoutTree({{0, stack, 1, {0, 0, 100, 100}},
                            {1, card, 2, {0, 0, 100, 40}},
                            {2, separator, 4, {0, 10, 100, 1}},
                            {1, separator, 3, {0, 50, 100, 1}}});
    std::copy(m, m + 6, tree[1].node.transform);
    const auto drawn = draw(tree);
    ASSERT_TRUE(drawn->status) << m[0] << " " << m[4];
    const auto cmds = drawn->commands();
    // Equal sizes show that the hidden card, its child and any wrapping command added nothing; the
    // comparison of the first command then shows that the sibling was not moved.
    ASSERT_EQ(cmds.size(), plain->commands().size()) << drawn->target.text();
    EXPECT_TRUE(commandsEqual(cmds[0], plain->commands()[0])) << "the sibling, as drawn without the card";
  }
}

TEST(WidgetDrawingOrder, SiblingsByZThenTreeOrderAndFloatingLast) {
  auto tree = layoutTree({
      {0, stack, 1, {0, 0, 100, 100}},
      {1, popover, 2, {0, 0, 10, 10}},    // default z 200
      {1, separator, 3, {0, 0, 10, 1}},   // z 5
      {1, separator, 4, {0, 0, 10, 1}},   // z 1
      {1, tooltip, 5, {0, 0, 10, 10}, "tip"},  // default z 100
      {1, separator, 6, {0, 0, 10, 1}},   // floating
      {1, separator, 7, {0, 0, 10, 1}},   // default z 0
  });
  tree[2].node.z_index = {5, true};
  tree[3].node.z_index = {1, true};
  tree[5].node.floating = 1;
  const auto drawn = draw(tree);
  ASSERT_TRUE(drawn->status);
  // The z values in this order are 0, 1, 5, 100 and 200, then the floating node. Widget 6 has no z
  // of its own and stands before 7 in the tree, so it would come first if it took part in the
  // ordinary pass. The stack draws nothing and is missing from the list.
  EXPECT_EQ(drawnWidgets(drawn->commands()), (std::vector<std::uint64_t>{7, 4, 3, 5, 2, 6}));
}

// Past a handful of siblings a sort by z alone may reorder siblings of one z.
TEST(WidgetDrawingOrder, ManySiblingsOfOneZKeepTreeOrder) {
  constexpr std::int32_t kLevels = 3;
  auto tree = layoutTree({{0, stack, 1, {0, 0, 100, 100}}});
  for (std::uint64_t id = 2; id < 66; ++id) {
    // Copies the root's layout entry and then replaces its node, depth and parent; whatever is not
    // replaced stays as in the root. Pushing an element of the same vector is allowed even when
    // the vector has to grow.
    tree.push_back(tree[0]);
    tree.back().node = WidgetNode{.widget_id = id, .frame = {0, 0, 10, 1}, .kind = separator};
    // Spreads 64 siblings over three levels in turn: id 2 gets 14 % 3 = 2, id 3 gets 0 and id 4
    // gets 1. Neighbours in the tree thus differ in z, and each level holds more than twenty nodes
    // whose order could be lost.
    tree.back().node.z_index = {static_cast<std::int32_t>(id * 7 % kLevels), true};
    tree.back().depth = 1;
    tree.back().parent_index = {0, true};
  }
  std::vector<std::uint64_t> expected;
  // Builds the stable order without sorting, by one pass over the tree for each level. The test of
  // `set` leaves out the root, which was given no z.
  for (std::int32_t z = 0; z < kLevels; ++z) {
    for (const WidgetLayoutNode& layout : tree) {
      if (layout.node.z_index.set && layout.node.z_index.value == z) expected.push_back(layout.node.widget_id);
    }
  }
  const auto drawn = draw(tree);
  ASSERT_TRUE(drawn->status);
  EXPECT_EQ(drawnWidgets(drawn->commands()), expected);
}

TEST(WidgetDrawingOrder, ToolbarButtonsGetGroupPositions) {
  struct Case {
    std::vector<bool> hidden;
    std::vector<std::uint8_t> codes;  // of the visible buttons
  };
  const Case cases[] = {
      {{false, false, false}, {1, 2, 3}},
      {{false}, {0}},
      {{false, true, false}, {1, 3}},
  };
  for (const Case& c : cases) {
    auto tree = layoutTree({{0, toolbar, 1, {0, 0, 300, 32}},
                            {1, button, 10, {0, 0, 60, 32}, "B"},
                            {1, button, 11, {60, 0, 60, 32}, "B"},
                            {1, button, 12, {120, 0, 60, 32}, "B"}});
    // The tree is built with three buttons and cut to the number the case needs; the case with one
    // button keeps only the toolbar and the first.
    tree.resize(1 + c.hidden.size());
    for (std::size_t i = 0; i < c.hidden.size(); ++i) tree[1 + i].node.hidden = c.hidden[i];
    // Position codes show in the button corners: first (r,0,0,r), last (0,r,r,0).
    const auto drawn = draw(tree);
    ASSERT_TRUE(drawn->status);
    std::vector<CornerRadii> fills;
    for (const CanvasCommand& cmd : drawn->commands()) {
      // Part 1 of a button's block is its rounded background. A hidden button gives none, so the
      // number of fills must match the number of codes, which are listed for visible buttons only.
      // With the middle one hidden the outer two become first and last, 1 and 3, with no gap for
      // the hidden one.
      if (cmd.kind == K::fill_rounded_rect && cmd.diff_id % 16 == 1) fills.push_back(cmd.radii);
    }
    ASSERT_EQ(fills.size(), c.codes.size());
    for (std::size_t i = 0; i < fills.size(); ++i) {
      const CornerRadii& r = fills[i];
      // Looks only at corners that tell the codes apart: alone is round on both sides, first is
      // square on the right, last is square on the left, and middle has no round corner at all.
      switch (c.codes[i]) {
        case 0: EXPECT_GT(r.top_left, 0); EXPECT_GT(r.top_right, 0); break;
        case 1: EXPECT_GT(r.top_left, 0); EXPECT_EQ(r.top_right, 0); EXPECT_GT(r.bottom_left, 0); break;
        case 2: EXPECT_EQ(r, CornerRadii{}); break;
        case 3: EXPECT_EQ(r.top_left, 0); EXPECT_GT(r.top_right, 0); EXPECT_GT(r.bottom_right, 0); break;
      }
    }
  }
}

TEST(WidgetDrawingOrder, RenderCopyTakesStateAndPosition) {
  auto tree = layoutTree({{0, button, 7, {1, 2, 3, 4}}});
  tree[0].node.hovered = 1;
  tree[0].node.focused = 1;
  CanvasWidgetRenderState state;
  // The state names another widget as hovered, so the node's own hover flag must give way to 0.
  // The same holds for focus: the state has the node focused but names no focus-visible widget,
  // and the node's own flag, set above, must not light the ring.
  state.hovered = {9, true};
  state.pressed = {7, true};
  state.focused = {7, true};  // focused without a visible ring
  const WidgetNode copy = widgetRenderCopy(tree, 0, state, 3);
  EXPECT_EQ(copy.hovered, 0);
  EXPECT_EQ(copy.pressed, 1);
  EXPECT_EQ(copy.focused, 0);
  EXPECT_EQ(copy.group_position, 3);
  EXPECT_EQ(copy.frame, (Rect{1, 2, 3, 4}));
  // Without state the node's own (baked) flags stay.
  EXPECT_EQ(widgetRenderCopy(tree, 0, {}, 0).focused, 1);
}

TEST(WidgetDrawingChildren, SnappingMovesBothCornersToThePixelGrid) {
  auto tree = layoutTree({{0, separator, 1, {10.4f, 10.6f, 20.2f, -5}}});
  WidgetRenderTheme theme;
  theme.snap_frames = 1;
  theme.snap_scale = 2;
  tree[0].node.backdrop_blur_radius = 3;
  const auto drawn = draw(tree, {}, theme);
  ASSERT_TRUE(drawn->status);
  ASSERT_EQ(drawn->commands()[0].kind, K::blur);
  // The height is negative, so the frame runs from y 5.6 to 10.6. At scale 2 the corners are
  // rounded to half units: 10.4 goes to 10.5 and 5.6 to 5.5, the far corner (30.6, 10.6) to (30.5,
  // 10.5). The size follows from the snapped corners, 20 by 5, and comes out positive.
  EXPECT_EQ(drawn->commands()[0].rect, (Rect{10.5f, 5.5f, 20, 5}));
  // The backdrop blur comes before the node's own commands and uses part 12 of its block, which no
  // command of the separator holds.
  EXPECT_EQ(drawn->commands()[0].diff_id, widgetDiffId(1, 12));
}

TEST(WidgetDrawingChildren, ScrollViewDrawsItsBarOnlyWhenContentIsLonger) {
  for (const float child_height : {80.0f, 400.0f}) {
    const auto tree = layoutTree({{0, scroll_view, 1, {0, 0, 200, 100}}, {1, separator, 2, {0, 0, 200, child_height}}});
    const auto drawn = draw(tree);
    ASSERT_TRUE(drawn->status);
    const auto cmds = drawn->commands();
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].kind, K::push_clip);
    EXPECT_EQ(cmds[0].diff_id, widgetDiffId(1, 1));
    // The clip is closed before the bar is drawn, so the bar lies over the content and is not cut
    // by the content's clip. The single command between push and pop is the child's line.
    EXPECT_EQ(cmds[2].kind, K::pop_clip);
    // Content of 80 fits the view of 100, and the list ends with the pop: neither track nor thumb
    // is emitted.
    if (child_height <= 100) {
      EXPECT_EQ(cmds.size(), 3u);
      continue;
    }
    ASSERT_EQ(cmds.size(), 5u);
    EXPECT_EQ(cmds[3].diff_id, widgetDiffId(1, 2));
    EXPECT_EQ(cmds[4].diff_id, widgetDiffId(1, 3));
    // Track inset 3 from the edges, thickness max(0.0125 × 200, 3) = 3.
    EXPECT_EQ(cmds[3].rect, (Rect{194, 3, 3, 94}));
    // Thumb: max(min(94, 18), 100/400 × 94) = 23.5 long, at the top.
    EXPECT_EQ(cmds[4].rect, (Rect{194, 3, 3, 23.5f}));
    // Half the thickness of 3, which makes the ends of the thumb round.
    EXPECT_EQ(cmds[4].radii.top_left, 1.5f);
  }
}

TEST(WidgetDrawingChildren, TableDrawsSeparatorsUnderAllButTheLastVisibleRow) {
  auto tree = layoutTree({
      {0, table, 1, {0, 0, 300, 200}},
      {1, data_row, 2, {0, 0, 300, 30}},
      {1, data_row, 3, {0, 30, 300, 30}},
      {1, data_row, 4, {0, 60, 300, 30}},
      {1, data_row, 5, {0, 90, 300, 30}},
  });
  // Hides the last row, so that row 4 becomes the last visible one and must have no line under it.
  // Counting hidden rows would give row 4 a line that closes the table.
  tree[4].node.hidden = 1;
  const auto drawn = draw(tree);
  ASSERT_TRUE(drawn->status);
  const auto lines = ids(drawn->commands(), K::draw_line);
  // A separator takes its id from the row above it, part 2 of that row's block, not from the
  // table. Rows keep their own line ids when others are added or removed.
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{widgetDiffId(2, 2), widgetDiffId(3, 2)}));
  const CanvasCommand& first = *std::find_if(drawn->commands().begin(), drawn->commands().end(),
                                             [](const CanvasCommand& c) { return c.kind == K::draw_line; });
  // The line lies on the lower edge of the first row, at 0 + 30, and runs over the full width of
  // 300.
  EXPECT_EQ(first.from, (Point{0, 30}));
  EXPECT_EQ(first.to, (Point{300, 30}));
}

TEST(WidgetDrawingChildren, AccordionDisclosureDecidesItsChildren) {
  struct Case {
    bool open;
    bool listed;
    float child_bottom;  // relative to the accordion's bottom
    AccordionDisclosure expected;
  };
  // A closed accordion still shows its children while its id is listed as expanded, and then clips
  // them even though they fit. An open one clips only when a child reaches too far below its
  // bottom: 0.4 is tolerated, 0.6 is not, so a small rounding difference in layout does not bring
  // in a clip.
  const Case cases[] = {
      {false, false, 0, AccordionDisclosure::collapsed},
      {false, true, 0, AccordionDisclosure::clipped},
      {true, false, 0.4f, AccordionDisclosure::unclipped},
      {true, false, 0.6f, AccordionDisclosure::clipped},
  };
  for (const Case& c : cases) {
    auto tree = layoutTree({{0, accordion, 1, {0, 0, 200, 100}}, {1, separator, 2, {0, 0, 200, 100 + c.child_bottom}}});
    tree[0].node.selected = c.open;
    CanvasWidgetRenderState state;
    if (c.listed) {
      ASSERT_TRUE(state.expanded_disclosure_ids.push(1, Error::NoSpaceLeft));
    }
    // The function is asked directly first, with a render copy as the traversal uses, and then the
    // whole tree is drawn. Both must agree, or the children would be clipped or dropped
    // differently from what the answer says.
    EXPECT_EQ(accordionLayoutDisclosure(tree, 0, widgetRenderCopy(tree, 0, state, 0), state), c.expected);
    const auto drawn = draw(tree, state);
    ASSERT_TRUE(drawn->status);
    const auto cmds = drawn->commands();
    // Diff id 33 is part 1 of widget 2, the separator inside the accordion.
    const bool child_drawn = std::any_of(cmds.begin(), cmds.end(), [](auto& x) { return x.diff_id == 2 * 16 + 1; });
    const bool clipped = !ids(cmds, K::push_clip).empty();
    EXPECT_EQ(child_drawn, c.expected != AccordionDisclosure::collapsed);
    EXPECT_EQ(clipped, c.expected == AccordionDisclosure::clipped);
    EXPECT_FALSE(ids(cmds, K::draw_line).empty());  // the chrome's bottom rule in every case
  }
}

TEST(WidgetDrawingChildren, InputGroupLightsOnlyThroughFocusVisibleInItsSubtree) {
  // The button is a second root, outside the group, so focus on it must leave the group dark
  // although it follows the group's subtree directly in the tree.
  auto tree = layoutTree({
      {0, input_group, 1, {0, 0, 200, 32}},
      {1, text_field, 2, {0, 0, 150, 32}},
      {0, button, 3, {0, 40, 50, 20}},
  });
  // Takes the tree by reference, so the last call below sees the focus flag that is set on the
  // text field after the first calls.
  const auto ringDrawn = [&](const CanvasWidgetRenderState& state) {
    const auto drawn = draw(tree, state);
    EXPECT_TRUE(drawn->status);
    for (const CanvasCommand& c : drawn->commands()) {
      // The group's ring is told apart from its ordinary border by its stroke width of 2, and from
      // rings of other widgets by the id block of widget 1.
      if (c.kind == K::stroke_rect && c.diff_id / 16 == 1 && c.stroke.width == 2) return true;
    }
    return false;
  };
  CanvasWidgetRenderState inside;
  inside.focused = inside.focus_visible = {2, true};
  CanvasWidgetRenderState outside;
  outside.focused = outside.focus_visible = {3, true};
  // Focus without a visible ring, for the same field that lights the group in the first state.
  CanvasWidgetRenderState no_ring;
  no_ring.focused = {2, true};
  EXPECT_TRUE(ringDrawn(inside));
  EXPECT_FALSE(ringDrawn(outside));
  EXPECT_FALSE(ringDrawn(no_ring));
  EXPECT_TRUE(layoutSubtreeHasFocusVisible(tree, 0, 2, true));
  EXPECT_FALSE(layoutSubtreeHasFocusVisible(tree, 0, 3, true));
  EXPECT_FALSE(layoutSubtreeHasBakedFocus(tree, 0));
  // With an empty render state the field's own flag counts, and it lights the group. The check for
  // no baked focus has to stand before this line.
  tree[1].node.focused = 1;
  EXPECT_TRUE(layoutSubtreeHasBakedFocus(tree, 0));
  EXPECT_TRUE(ringDrawn({}));
}

TEST(WidgetDrawingRoots, RootBoundsUnionSkipsEmptyFrames) {
  EXPECT_FALSE(widgetLayoutRootBounds({}).has_value());
  const auto tree = layoutTree({{0, stack, 1, {10, 10, 10, 10}}, {1, stack, 2, {0, 0, 500, 500}},
                                {0, stack, 3, {0, 0, 0, 40}}, {0, stack, 4, {30, 30, 10, -10}}});
  // The first root covers 10 to 20 on both axes. The last has a negative height and covers x 30 to
  // 40 and y 20 to 30, so the union is 30 wide and 20 high from (10, 10). The root of width 0 is
  // skipped, or it would pull the union to the origin, and the frame of 500 does not count because
  // its node is a child.
  EXPECT_EQ(widgetLayoutRootBounds(tree), (Rect{10, 10, 30, 20}));
  const auto empties = layoutTree({{0, stack, 1, {5, 5, 0, 3}}, {0, stack, 2, {7, 7, 4, 0}}});
  // Roots that are all empty give an empty rectangle, not the missing value that a tree without
  // roots gives.
  EXPECT_EQ(widgetLayoutRootBounds(empties), (Rect{}));
}

TEST(WidgetDrawingRoots, FloatingPassSkipsHiddenAndConcealedNodes) {
  auto tree = layoutTree({
      {0, panel, 1, {0, 0, 100, 100}},
      {1, separator, 2, {0, 0, 10, 1}},  // floating inside the clipping panel
      {0, stack, 3, {0, 0, 10, 10}},
      {1, separator, 4, {0, 0, 10, 1}},  // floating under a hidden stack
      {0, accordion, 5, {0, 0, 100, 30}},
      {1, separator, 6, {0, 0, 10, 1}},  // floating in a closed accordion
  });
  tree[0].node.clips_children = 1;
  // Makes the three separators floating, each below a root that treats its children differently:
  // one clips them, one is hidden and one is a closed accordion. Only the first may appear, since
  // floating takes a node out of the clip but not out of a hidden or collapsed ancestor.
  tree[1].node.floating = tree[3].node.floating = tree[5].node.floating = 1;
  tree[2].node.hidden = 1;
  const auto drawn = draw(tree);
  ASSERT_TRUE(drawn->status);
  const auto cmds = drawn->commands();
  // The panel's clip is closed before the floating separator comes last.
  ASSERT_EQ(cmds.back().diff_id, widgetDiffId(2, 1));
  const auto pop = std::find_if(cmds.begin(), cmds.end(), [](auto& c) { return c.kind == K::pop_clip; });
  // If there were no pop at all, the distance would be the size of the list and the check would
  // fail too.
  EXPECT_LT(pop - cmds.begin(), static_cast<std::ptrdiff_t>(cmds.size()) - 1);
  for (const CanvasCommand& c : cmds) {
    EXPECT_NE(c.diff_id / 16, 4u);
    EXPECT_NE(c.diff_id / 16, 6u);
  }
}

TEST(WidgetDrawingRoots, ModalScrimCoversTheRootUnion) {
  auto tree = layoutTree({{0, stack, 1, {0, 0, 800, 600}}, {0, dialog, 2, {100, 100, 300, 200}, "Title"}});
  tree[1].node.modal = 1;
  const auto drawn = draw(tree);
  ASSERT_TRUE(drawn->status);
  const auto cmds = drawn->commands();
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].kind, K::blur);
  EXPECT_EQ(cmds[0].diff_id, widgetDiffId(2, 13));
  // The blur covers the union of both roots, 800 by 600, not the dialog's own 300 by 200. The
  // stack draws nothing, so the scrim's two commands, parts 13 and 14 of the dialog's block, start
  // the list.
  EXPECT_EQ(cmds[0].rect, (Rect{0, 0, 800, 600}));
  EXPECT_EQ(cmds[1].kind, K::fill_rect);
  EXPECT_EQ(cmds[1].diff_id, widgetDiffId(2, 14));
  // The viewport is still stored after the drawing has ended, and the value here is the one this
  // tree left.
  EXPECT_EQ(*scrimViewport(), (Rect{0, 0, 800, 600}));
}

TEST(WidgetDrawingLimits, ChainsDeeperThanTheLimitFail) {
  for (const std::size_t depth : {31u, 33u}) {
    std::vector<WidgetLayoutNode> tree(depth);
    // Builds a single chain: node i has depth i and the node before it as parent. Frames and ids
    // stay at their defaults, because only the status is looked at.
    for (std::size_t i = 0; i < depth; ++i) {
      tree[i].node.kind = stack;
      tree[i].depth = i;
      if (i > 0) tree[i].parent_index = {i - 1, true};
    }
    const auto drawn = draw(tree);
    EXPECT_EQ(drawn->status.has_value(), depth <= kWidgetDepthLimit) << depth;
  }
}

// Every kind in the states that use the most parts: within each widget every
// id is distinct and lies in its block, so the refresh's duplicate check
// passes on every list.
TEST(WidgetDrawingDiffIds, EveryKindKeepsItsIdsDistinctAndInItsBlock) {
  constexpr std::string_view kLongText =
      "Text with some words that wraps over several lines of a text area when it is long enough to do so";
  const std::string_view icons_to_try[] = {"", "alert", "settings", "search", "chevron-down"};
  for (std::size_t k = 0; k < kWidgetKindCount; ++k) {
    const WidgetKind kind = static_cast<WidgetKind>(k);
    // Numbers the five names above first and the vector icons after them: variant 7 is the entry
    // at index 2 of vectorIconEntries().
    for (std::size_t variant = 0; variant < std::size(icons_to_try) + vectorIconEntries().size(); ++variant) {
      const std::string_view icon_name = variant < std::size(icons_to_try)
                                             ? icons_to_try[variant]
                                             : vectorIconEntries()[variant - std::size(icons_to_try)].name;
      // The vector icons are tried only on the kinds listed here; for the rest the loop ends after
      // the five names.
      if (variant >= std::size(icons_to_try) && kind != list_item && kind != menu_item && kind != badge &&
          kind != icon && kind != button && kind != icon_button) {
        continue;
      }
      // The children bring in the commands the traversal adds itself: two data rows for a
      // separator between them, and a text that runs from y 70 to 370, far below the frame's end
      // at 130, for a scroll bar.
      auto tree = layoutTree({{0, kind, 5, {10, 10, 240, 120}, kLongText},
                              {1, data_row, 6, {10, 10, 240, 30}},
                              {1, data_row, 7, {10, 40, 240, 30}},
                              {1, text, 8, {10, 70, 240, 300}, "child"}});
      WidgetNode& n = tree[0].node;
      n.icon = icon_name;
      n.placeholder = "Search";
      // Clip, blur, modal scrim, selection and the other flags are switched on together, so that
      // the commands added by the traversal meet as many of the emitter's parts as possible in one
      // block of 16.
      n.clips_children = 1;
      n.virtualised = 1;
      n.backdrop_blur_radius = 6;
      n.modal = 1;
      n.selected = 1;
      n.text_overflow = 1;
      n.composition_range = {{0, kLongText.size()}, true};  // four lines in a text area
      n.selection_range = {{5, 9}, true};
      n.chart_hover_detail = 1;
      n.value = 0.5f;
      CanvasWidgetRenderState state;
      state.focused = state.focus_visible = state.pressed = state.hovered = {5, true};
      for (const std::uint8_t spoke : {std::uint8_t{0}, std::uint8_t{1}}) {
        WidgetRenderTheme theme;
        theme.spoke_mode = spoke;
        const auto drawn = draw(tree, state, theme);
        ASSERT_TRUE(drawn->status) << widgetKindName(kind) << " " << icon_name;
        const auto cmds = drawn->commands();
        auto index = std::make_unique<DiffIdIndex>();
        // Building the index fails when an id occurs twice in the list, so this one call checks
        // that ids are distinct across the whole tree, hashed ones included.
        EXPECT_TRUE(buildDiffIdIndex(cmds, *index)) << widgetKindName(kind) << " icon " << icon_name << "\n"
                                                    << drawn->target.text();
        for (const CanvasCommand& c : cmds) {
          if (c.diff_id == 0 || !canvasCommandHasDiffId(c.kind)) continue;
          const std::uint64_t widget = c.diff_id / 16;
          // The tree has the widget ids 5 to 8, so these are the only blocks an id may lie in.
          const bool in_a_block = widget >= 5 && widget <= 8;
          // Charts and static text selections hash their ids.
          const bool hashed = kind == chart || ((kind == text || isEditableTextKind(kind)) &&
                                                (c.kind == K::fill_rounded_rect || c.kind == K::draw_text));
          // A hashed id may fall outside the four blocks, so only its being distinct is checked,
          // by the index above.
          if (!hashed) {
            EXPECT_TRUE(in_a_block) << widgetKindName(kind) << " " << commandText(c);
          }
        }
      }
    }
  }
}


// --- Hostile numbers -------------------------------------------------------

bool finite(float v) { return std::isfinite(v); }
bool finite(Point p) { return finite(p.x) && finite(p.y); }
bool finite(Rect r) { return finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height); }
bool finite(const CornerRadii& r) {
  return finite(r.top_left) && finite(r.top_right) && finite(r.bottom_right) && finite(r.bottom_left);
}
bool finite(const Color& c) { return finite(c.r) && finite(c.g) && finite(c.b) && finite(c.a); }
// The colour is checked for paints of any kind, but the gradient's points and stops only when the
// paint is a linear gradient, since another kind does not use them.
bool finite(const Paint& p) {
  if (!finite(p.color)) return false;
  if (p.kind != PaintKind::linear_gradient) return true;
  if (!finite(p.gradient.start) || !finite(p.gradient.end)) return false;
  return std::ranges::all_of(p.gradient.stops, [](const GradientStop& s) { return finite(s.offset) && finite(s.color); });
}

// The numbers a command of its kind carries are all finite.
bool finiteCommand(const CanvasCommand& c) {
  // Looks only at the fields a command of the kind uses; a value left in a field that its kind
  // ignores does not count as a failure.
  switch (c.kind) {
    case K::push_clip: return finite(c.rect) && finite(c.radii);
    case K::pop_clip:
    case K::pop_opacity: return true;
    case K::push_opacity: return finite(c.opacity);
    case K::transform: return std::ranges::all_of(c.transform, [](float v) { return finite(v); });
    case K::fill_rect: return finite(c.rect) && finite(c.paint);
    case K::stroke_rect: return finite(c.rect) && finite(c.radii) && finite(c.stroke.paint) && finite(c.stroke.width);
    case K::fill_rounded_rect: return finite(c.rect) && finite(c.radii) && finite(c.paint);
    case K::draw_line: return finite(c.from) && finite(c.to) && finite(c.stroke.paint) && finite(c.stroke.width);
    // Both path kinds check the fill paint and the stroke, and then the points of each element, so
    // one bad point anywhere in the path is enough to fail.
    case K::fill_path:
    case K::stroke_path:
      return finite(c.paint) && finite(c.stroke.paint) && finite(c.stroke.width) &&
             std::ranges::all_of(c.elements, [](const PathElement& e) {
               return std::ranges::all_of(e.points, [](Point p) { return finite(p); });
             });
    case K::draw_image: return finite(c.src) && finite(c.dst) && finite(c.radii) && finite(c.opacity);
    case K::draw_text:
      return finite(c.text.x) && finite(c.text.y) && finite(c.text.size) && finite(c.text.color) &&
             finite(c.text.options.max_width) && finite(c.text.options.line_height);
    case K::shadow:
      return finite(c.rect) && finite(c.radii) && finite(c.offset) && finite(c.blur) && finite(c.spread) &&
             finite(c.color);
    case K::blur: return finite(c.rect) && finite(c.radius);
  }
  // Reached only by a kind without a case above. Answering false makes the test fail for a new
  // command kind until its fields are listed here.
  return false;
}

// NaN, infinite and huge frames, scroll and control values, and a 60 KB
// text in every widget kind: the traversal returns (no crash, no endless
// walk), and either refuses the tree or every command it emitted carries
// finite numbers.
TEST(WidgetDrawingHostileValues, EveryKindEmitsFiniteCommandsOrRefuses) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::string long_text;
  // One piece in thirteen ends a line, and the others contain a character of two bytes in UTF-8.
  // Thirteen pieces make 12 × 13 + 5 = 161 bytes, and the text ends at 60,009 bytes.
  for (std::size_t i = 0; long_text.size() < 60'000; ++i) long_text += i % 13 == 12 ? "line\n" : "words and \xC3\xA9 ";
  struct Case {
    const char* name;
    Rect frame;
    float value;
  };
  const Case cases[] = {
      {"NaN origin", {nan, nan, 200, 40}, 0},
      {"NaN size", {0, 0, nan, nan}, 0},
      {"infinite origin", {inf, -inf, 200, 40}, 0},
      {"infinite size", {0, 0, inf, inf}, 0},
      {"huge wide frame", {0, 0, 1e30f, 40}, 0},
      {"huge frame", {0, 0, 1e30f, 1e30f}, 0},
      {"huge negative frame", {-1e30f, -1e30f, -1e30f, -1e30f}, 0},
      {"NaN value", {0, 0, 200, 120}, nan},
      {"infinite value", {0, 0, 200, 120}, inf},
      {"negative infinite value", {0, 0, 200, 120}, -inf},
      {"huge value", {0, 0, 200, 120}, 1e30f},
      {"huge value in a huge frame", {0, 0, 1e30f, 1e30f}, -1e30f},
  };
  for (std::size_t k = 0; k < kWidgetKindCount; ++k) {
    const WidgetKind kind = static_cast<WidgetKind>(k);
    for (const Case& c : cases) {
      for (const std::string_view shown : {std::string_view("Label"), std::string_view(long_text)}) {
        // The child gets the same frame and text as the node under test, so a text widget meets
        // the numbers below a parent of any kind too.
        auto tree = layoutTree({{0, kind, 5, c.frame, shown}, {1, text, 6, c.frame, shown}});
        WidgetNode& n = tree[0].node;
        n.value = c.value;
        n.numeric_value = {c.value, true};
        n.placeholder = "Search";
        // With "Label" this is 3 to 3, a bare caret. With the long text the end is 60,007, which
        // falls between the two bytes of the last accented letter, so offsets inside a character
        // are tried as well.
        n.selection_range = {{3, shown.size() - 2}, true};
        n.composition_range = {{1, shown.size()}, true};
        n.clips_children = 1;
        tree[1].node.selection_range = {{0, shown.size()}, true};
        CanvasWidgetRenderState state;
        state.focused = state.focus_visible = state.hovered = {5, true};
        const auto drawn = draw(tree, state);
        // Any error is accepted as a refusal. The commands are checked only when the drawing
        // reports success, as only then is the list meant to be used.
        if (!drawn->status) continue;  // a refusal
        for (const CanvasCommand& command : drawn->commands()) {
          EXPECT_TRUE(finiteCommand(command)) << widgetKindName(kind) << ", " << c.name << ", " << shown.size()
                                              << " bytes: " << commandText(command);
        }
      }
    }
  }
}

// A tree drawn with every run in pieces into a list holding commands
// before it notes, for each command, the node that drew it: each text (a
// text area's lines and its selected glyphs drawn again, a rich label's
// fragments, a turned button's label, a floating tooltip's text, anonymous
// widgets' too) its own node, a card's clip around its children the card,
// and the commands before and after the tree none.
TEST(WidgetDrawingDrawnBy, EachCommandIsNotedWithTheNodeThatDrewIt) {
  const std::string lines = "one two\nthree four\nfive six\nseven";
  const std::string rich = "a rich label in two spans";
  // The spans are views into `rich`, the same bytes the node's text points at. The search below
  // finds a node by address, so spans over a copy of the text would not be found.
  const TextSpan spans[] = {{.text = std::string_view(rich).substr(0, 7)},
                            {.text = std::string_view(rich).substr(7), .weight = TextSpanWeight::bold}};
  // Two of the nodes have widget id 0, so their commands cannot be traced back by diff id. Nodes
  // are told apart by their index in the tree instead.
  auto tree = layoutTree({{0, column, 1, {0, 0, 800, 600}},
                          {1, card, 2, {10, 10, 500, 400}},
                          {2, text_area, 3, {20, 20, 300, 200}, lines},
                          {2, text, 0, {20, 240, 300, 40}, rich},
                          {1, button, 0, {600, 10, 100, 30}, "turned"},
                          {1, tooltip, 6, {600, 300, 120, 30}, "floating tip"}});
  tree[1].node.clips_children = 1;
  // Bytes 2 to 12 reach from the first line into the second, which starts at byte 8, so selected
  // glyphs are drawn on two lines.
  tree[2].node.selection_range = {{2, 12}, true};
  tree[3].node.spans = spans;
  // Takes (x, y) to (700 − y, x − 590). The button's frame, x 600 to 700 and y 10 to 40, lands on
  // x 660 to 690 and y 10 to 110, which is inside the surface, so the reduced form still draws its
  // label.
  const float quarter[6] = {0, 1, -1, 0, 700, -590};
  std::copy(quarter, quarter + 6, tree[4].node.transform);
  tree[5].node.floating = 1;
  const CanvasCommand before = [] {
    CanvasCommand c;
    c.kind = K::draw_text;
    c.text.text = "before the tree";
    return c;
  }();
  CommandTarget target;
  // Takes place 0 of the list, so the commands of the tree start at place 1, and the loop over
  // them below does too.
  ASSERT_TRUE(append(*target.builder, before).has_value());
  // Left from an earlier list: every entry is written.
  std::vector<std::uint32_t> drawn_by(kDisplayListCommandCapacity, 77);
  const WidgetTextDrawForm form{.reduced = true, .every_run = true, .surface = {0, 0, 800, 600}, .drawn_by = drawn_by};
  ASSERT_TRUE(emitWidgetTreeDisplayList(*target.builder, tree, defaultWidgetRenderTheme, {}, form).has_value());
  const std::span<const CanvasCommand> list = target.commands();
  EXPECT_EQ(drawn_by[0], 0u) << "a command before the tree";
  std::vector<std::size_t> texts_of(tree.size());
  for (std::size_t i = 1; i < list.size(); ++i) {
    const CanvasCommand& c = list[i];
    if (c.kind == K::push_clip && c.diff_id == widgetDiffId(2, 9)) {
      // Nodes are counted from one, with 0 for none: the card is at index 1 of the tree and is
      // noted as 2.
      EXPECT_EQ(drawn_by[i], 2u) << "the card's clip";
    }
    if (c.kind != K::draw_text || c.text.text.empty()) continue;
    // Finds the node whose text contains the piece by comparing addresses, not characters. A piece
    // is a view into its node's text, and equal words in two nodes would otherwise be mixed up.
    const auto node = std::find_if(tree.begin(), tree.end(), [&](const WidgetLayoutNode& n) {
      return !n.node.text.empty() && c.text.text.data() >= n.node.text.data() &&
             c.text.text.data() + c.text.text.size() <= n.node.text.data() + n.node.text.size();
    });
    ASSERT_NE(node, tree.end()) << "text " << i << " lies in a node's text";
    const auto index = static_cast<std::size_t>(node - tree.begin());
    EXPECT_EQ(drawn_by[i], index + 1) << "text " << i << " \"" << c.text.text << "\"";
    ++texts_of[index];
  }
  // The area has four lines, so more than four texts means that the selected glyphs were drawn
  // again and that those pieces were noted with the same node.
  EXPECT_GT(texts_of[2], 4u) << "the area's lines and its selected glyphs";
  EXPECT_EQ(texts_of[3], 2u) << "the rich label's fragments";
  EXPECT_EQ(texts_of[4], 1u);
  EXPECT_EQ(texts_of[5], 1u);
  EXPECT_TRUE(std::all_of(drawn_by.begin() + static_cast<std::ptrdiff_t>(list.size()), drawn_by.end(),
                          [](std::uint32_t by) { return by == 0; }))
      << "the places after the list";
}

// The bands of the texts being edited hold the lines the reduced form draws
// around a caret (one line either side, rank 0) and a selection (its lines
// and one either side, rank 1), and no line further, in a text area and a
// label; the focused node's come first; a hidden node gives none.
TEST(WidgetDrawingEditedBands, HoldTheLinesDrawnAroundCaretsAndSelections) {
  std::string lines;
  for (int k = 0; k < 200; ++k) {
    lines += "line " + std::string(k < 10 ? "00" : k < 100 ? "0" : "") + std::to_string(k) + "\n";
  }
  const auto lineStart = [](std::uint64_t k) { return k * 9; };
  // The surface shows about 114 of the 200 lines, so that texts are drawn
  // in pieces, one a line.
  const Rect surface{0, 0, 800, 2000};
  // Drawn as laid out, or under a transform of the node (1) or its parent
  // (0): the bands go through it as the drawn lines do.
  const struct {
    const char* what;
    WidgetKind kind;
    std::uint64_t anchor_line;
    std::uint64_t caret_line;
    float transform[6] = {1, 0, 0, 1, 0, 0};
    std::size_t transformed = 1;
  } cases[] = {
      {"text area, caret", text_area, 57, 57},
      {"text area, selection upwards", text_area, 80, 60},
      {"text area, first line", text_area, 0, 0},
      {"label, caret", text, 100, 100},
      {"label, selection downwards", text, 10, 30},
      {"text area scaled 0.5, caret", text_area, 150, 150, {0.5f, 0, 0, 0.5f, 0, 0}},
      {"text area scaled 0.9, selection", text_area, 90, 120, {0.9f, 0, 0, 0.9f, 0, 0}},
      {"text area moved down 150, caret", text_area, 100, 100, {1, 0, 0, 1, 0, 150}},
      {"text area moved up 1,000, caret", text_area, 150, 150, {1, 0, 0, 1, 0, -1000}},
      {"text area in a parent scaled 0.5 and moved, caret", text_area, 180, 180, {0.5f, 0, 0, 0.5f, 30, 40}, 0},
      {"label turned upside down, selection", text, 50, 70, {1, 0, 0, -1, 0, 1800}},
      {"text area turned a quarter turn, caret", text_area, 20, 20, {0, 1, -1, 0, 800, 0}},
      {"label in a parent turned three quarters, selection", text, 12, 25, {0, -1, 1, 0, 0, 2000}, 0},
      {"text area turned 30 degrees, selection", text_area, 40, 44, {0.866f, 0.5f, -0.5f, 0.866f, 300, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // About 114 lines in 2000 units make some 17.5 a line, so 200 lines need about 3,510 and fit
    // the text area's 3,600 without scrolling. The label's frame is only 20 high, and its lines
    // run on below it.
    auto tree =
        layoutTree({{0, column, 1, surface}, {1, c.kind, 2, {0, 0, 800, c.kind == text ? 20.0f : 3600}, lines}});
    // The first offset is the anchor and the second the caret, so a selection made upwards has the
    // larger offset first.
    tree[1].node.selection_range = {{lineStart(c.anchor_line), lineStart(c.caret_line)}, true};
    std::copy(c.transform, c.transform + 6, tree[c.transformed].node.transform);
    CommandTarget target;
    const WidgetTextDrawForm form{.reduced = true, .every_run = true, .surface = surface};
    ASSERT_TRUE(emitWidgetTreeDisplayList(*target.builder, tree, defaultWidgetRenderTheme, {}, form).has_value());
    // Where each line k starts in the view: the first piece drawing it,
    // through the transforms before it.
    const auto startOf = [&](std::uint64_t k) -> std::optional<Point> {
      const std::string_view line = std::string_view(lines).substr(lineStart(k), 8);
      // Gathers each transform command up to the text. A node's restoring inverse cancels its
      // matrix, so at the text only the transforms it is drawn under are left.
      Affine transform{};
      for (const CanvasCommand& d : target.commands()) {
        if (d.kind == CanvasCommandKind::transform) transform = composeAffine(transform, affineOf(d.transform));
        // Matches a whole piece with a whole line, without its line break. This works because the
        // surface cuts off part of the text, and the text is then drawn in one piece a line.
        if (d.kind == CanvasCommandKind::draw_text && d.text.text == line) {
          // The command's y is the baseline; taking off the text size gives the top of the line,
          // which is the point the bands are compared with.
          return textStartInView(transform, d.text.x, d.text.y - d.text.size);
        }
      }
      return std::nullopt;
    };
    std::vector<TextKeepBand> bands(4);
    // The answer is the number of bands written, and the vector is cut to it so that its size can
    // be checked. The bottom of 2000 is the height of the surface.
    bands.resize(editedTextBands(tree, defaultWidgetRenderTheme, {}, std::nullopt, 2000, bands));
    const bool selected = c.anchor_line != c.caret_line;
    ASSERT_EQ(bands.size(), selected ? 2u : 1u);
    const auto holds = [&](const TextKeepBand& band, std::uint64_t k, float more) {
      const std::optional<Point> start = startOf(k);
      // A line that was not drawn makes the answer false. Without this check, a test that a band
      // does not hold a line would pass just because the line is missing.
      EXPECT_TRUE(start.has_value()) << "line " << k << " is drawn";
      return start && textKeepBandHolds(band, start->x, start->y, more);
    };
    // The band holds lines `first` to `last` and none either side of them.
    const auto expectHolds = [&](const TextKeepBand& band, std::uint64_t first, std::uint64_t last, float more) {
      for (std::uint64_t k = first; k <= last; ++k) EXPECT_TRUE(holds(band, k, more)) << k;
      if (first >= 1) {
        EXPECT_FALSE(holds(band, first - 1, more));
      }
      EXPECT_FALSE(holds(band, last + 1, more));
    };
    EXPECT_EQ(bands[0].rank, 0u);
    expectHolds(bands[0], c.caret_line, c.caret_line, 0);
    if (c.caret_line > 0) {
      expectHolds(bands[0], c.caret_line - 1, c.caret_line + 1, bands[0].line_height);
    }
    if (selected) {
      EXPECT_EQ(bands[1].rank, 1u);
      expectHolds(bands[1], std::min(c.anchor_line, c.caret_line), std::max(c.anchor_line, c.caret_line), 0);
    }
  }
  // Two areas: the focused one's band first; hidden, the other gives none.
  auto tree = layoutTree({{0, column, 1, surface},
                          {1, text_area, 2, {0, 0, 400, 1000}, lines},
                          {1, text_area, 3, {400, 0, 400, 1000}, lines}});
  tree[1].node.selection_range = {{lineStart(5), lineStart(5)}, true};
  tree[2].node.selection_range = {{lineStart(40), lineStart(40)}, true};
  std::vector<TextKeepBand> bands(4);
  // The focused node is given by its index in the tree, 2, which is the area with widget id 3. It
  // comes later in tree order, so finding its band first shows that focus decides the order.
  ASSERT_EQ(editedTextBands(tree, defaultWidgetRenderTheme, {}, std::size_t{2}, 4000, bands), 2u);
  EXPECT_GT(bands[0].box.x, 400.0f) << "the focused area's caret";
  EXPECT_GT(bands[0].box.y, bands[1].box.y) << "the focused area's caret lies lower";
  tree[1].node.hidden = 1;
  ASSERT_EQ(editedTextBands(tree, defaultWidgetRenderTheme, {}, std::size_t{2}, 4000, bands), 1u);
  EXPECT_GT(bands[0].box.y, 500.0f);
}

// A text drawn in rich spans gives bands as a plain text does: its caret's
// and selection's lines, placed where their fragments are drawn.
TEST(WidgetDrawingEditedBands, RichTextGivesTheBandsOfItsFragments) {
  const std::string words = "one two three four five six seven eight nine ten eleven twelve";
  const TextSpan spans[] = {{.text = std::string_view(words).substr(0, 14)},
                            {.text = std::string_view(words).substr(14), .weight = TextSpanWeight::bold}};
  // Narrow enough that the words wrap onto several lines.
  auto tree = layoutTree({{0, column, 1, {0, 0, 800, 600}}, {1, text, 2, {10, 300, 90, 200}, words}});
  tree[1].node.spans = spans;
  // The selection runs from "two" to "nine", so the caret stands at "nine". The first lies in the
  // plain span and the second in the bold one, which starts at byte 14 with "four".
  const std::uint64_t nine = words.find("nine");
  const std::uint64_t two = words.find("two");
  tree[1].node.selection_range = {{two, nine}, true};
  const auto drawn = draw(tree);
  ASSERT_TRUE(drawn->status.has_value());
  // Where the fragment drawing `word` starts.
  const auto startOf = [&](std::string_view word) -> std::optional<Point> {
    for (const CanvasCommand& d : drawn->commands()) {
      // A fragment may hold several words, so the point found is the start of the fragment that
      // contains the word, not of the word itself.
      if (d.kind == K::draw_text && d.text.text.find(word) != std::string_view::npos) {
        return Point{d.text.x, d.text.y - d.text.size};
      }
    }
    return std::nullopt;
  };
  // The lambda below takes the value without asking whether it is there, so each word it is used
  // with has to be found first.
  for (const char* word : {"one", "two", "nine", "twelve"}) ASSERT_TRUE(startOf(word)) << word;
  // If the words shared a line, a band holding one would hold the other, and the checks that a
  // band does not hold a word would mean nothing.
  ASSERT_LT(startOf("two")->y, startOf("nine")->y) << "the selection runs over lines";
  ASSERT_LT(startOf("nine")->y, startOf("twelve")->y) << "a line follows the caret's";
  std::vector<TextKeepBand> bands(4);
  ASSERT_EQ(editedTextBands(tree, defaultWidgetRenderTheme, {}, std::nullopt, 600, bands), 2u);
  const auto holds = [&](const TextKeepBand& band, std::string_view word, Point moved = {}) {
    const Point p = *startOf(word);
    return textKeepBandHolds(band, p.x + moved.x, p.y + moved.y);
  };
  EXPECT_EQ(bands[0].rank, 0u);
  EXPECT_TRUE(holds(bands[0], "nine"));
  EXPECT_FALSE(holds(bands[0], "two"));
  EXPECT_FALSE(holds(bands[0], "twelve"));
  EXPECT_EQ(bands[1].rank, 1u);
  EXPECT_TRUE(holds(bands[1], "two"));
  EXPECT_TRUE(holds(bands[1], "nine"));
  EXPECT_FALSE(holds(bands[1], "twelve"));
  // Moved down by its parent, the bands hold the moved fragments.
  const float moved[6] = {1, 0, 0, 1, 0, 250};
  // The commands in `drawn` were made before this move, so their points are still the old ones.
  // The checks add 250 themselves, and the unmoved point of "nine" must now lie outside its band.
  std::copy(moved, moved + 6, tree[0].node.transform);
  std::vector<TextKeepBand> shifted(4);
  ASSERT_EQ(editedTextBands(tree, defaultWidgetRenderTheme, {}, std::nullopt, 600, shifted), 2u);
  EXPECT_TRUE(holds(shifted[0], "nine", {0, 250}));
  EXPECT_FALSE(holds(shifted[0], "nine"));
  EXPECT_TRUE(holds(shifted[1], "two", {0, 250}));
}

// A text area's bands are found from the states its line count kept: on
// seeded random carets and selections in a long text, scrolled at random,
// they equal the bands of a walk over every line from the first.
TEST(WidgetDrawingEditedBands, FoundFromKeptStatesEqualAWalkFromTheFirstLine) {
  // The seed is fixed, so a round that fails gives the same text, selection and scroll position
  // when it is run again.
  std::mt19937 random(102);
  std::string lines;
  for (int k = 0; lines.size() < 60000; ++k) {
    // The lines have 20 to 109 letters after their number, and every third ends in a space instead
    // of a break and runs on into the next. The area thus has lines of many widths, some ended by
    // a break and some by wrapping.
    lines += "line " + std::to_string(k) + std::string(20 + k % 90, 'w') + (k % 3 == 0 ? " " : "\n");
  }
  const float bottom = 2160;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto tree = layoutTree({{0, column, 1, {0, 0, 3840, 2160}}, {1, text_area, 2, {0, 0, 1200, 2160}, lines}});
    // One more than the size, so that the place after the last byte can be drawn too. About half
    // of the rounds then use the same offset for both ends and test a bare caret.
    const std::uint64_t a = random() % (lines.size() + 1);
    const std::uint64_t b = random() % 2 == 0 ? a : random() % (lines.size() + 1);
    tree[1].node.selection_range = {{a, b}, true};
    tree[1].node.value = static_cast<float>(random() % 40000);
    std::vector<TextKeepBand> bands(4);
    bands.resize(editedTextBands(tree, defaultWidgetRenderTheme, {}, std::nullopt, bottom, bands));
    ASSERT_EQ(bands.size(), a == b ? 1u : 2u);
    // The walk from the first line: each offset on the last line starting
    // at or before it, a line starting below the bottom standing for every
    // offset after it.
    WidgetNode node = tree[1].node;
    node.frame = tree[1].frame;
    const TextRun run = textInputRun(node, defaultWidgetRenderTheme);
    TextLineIterator walk = TextLineIterator::start(run, run.options);
    // Each end's line's start box; the selection's from its first end's
    // line to its last end's.
    Rect box_of[2] = {{run.x, run.y - run.size, 0, 0}, {run.x, run.y - run.size, 0, 0}};
    Rect selected = box_of[0];
    const std::uint64_t ends[2] = {std::min(a, b), std::max(a, b)};
    while (const std::optional<TextLine> line = walk.next()) {
      // The line starts after the last end, so neither end can lie on it or on a later one.
      if (line->byte_start > ends[1]) break;
      const float top = line->baseline - run.size;
      const Rect box{line->x, top, line->width, 0};
      for (int i = 0; i < 2; ++i) {
        // Each later line that starts at or before an end replaces the box, so the last one stays.
        // With lines starting at 0, 80, 160, 240 and 320 and ends at 100 and 300, the boxes are
        // those of 80 and 240. An offset equal to a line's start belongs to that line.
        if (line->byte_start <= ends[i]) box_of[i] = box;
      }
      // Up to the first end's line the box is replaced, and after it the lines are joined. In the
      // example above it becomes the box of 80, then grows by 160 and 240.
      selected = line->byte_start <= ends[0] ? box : boundingBox(selected, box);
      // Stands after the boxes are updated, so the first line below the bottom is still taken in
      // before the walk stops.
      if (top > bottom) break;
    }
    // The caret is at `b`, the second offset, while the boxes are sorted by offset. When the
    // selection was made upwards, or is a bare caret, its box is therefore the first.
    EXPECT_EQ(bands[0].box, b <= a ? box_of[0] : box_of[1]);
    EXPECT_FLOAT_EQ(bands[0].line_height, walk.line_height);
    if (a != b) {
      EXPECT_EQ(bands[1].box, selected);
    }
  }
}

}  // namespace
}  // namespace teskar
