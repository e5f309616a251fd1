/*
 * Checks measured widget sizes and scroll extents against numbers worked out by hand, so each
 * expected value is written as a sum that shows where it comes from. Small helpers build nodes
 * with most fields at their defaults, and each test then changes just the fields that its rule
 * depends on. Several tests go on changing one node or theme between checks, so the order of their
 * statements matters. Text widths are not literals: they come from the same measuring function for
 * a given font and size.
 */
#include "teskar/widgets/widget_metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "teskar/text/model/text_span.hpp"
#include "teskar/text/text_measure.hpp"

namespace teskar {
namespace {

WidgetNode sized(WidgetKind kind, float min_width, float min_height) {
  WidgetNode node;
  node.kind = kind;
  node.min_size[0] = min_width;
  node.min_size[1] = min_height;
  return node;
}

// The tests treat `children` as a view, so the array behind it has to outlive the node; hence the
// callers keep named vectors.
WidgetNode withChildren(WidgetKind kind, std::span<const WidgetNode> children, float gap = 0) {
  WidgetNode node;
  node.kind = kind;
  node.children = children;
  node.gap = gap;
  return node;
}

float baseWidth(std::string_view text, float size) {
  return measureTextWidthForFont(nullptr, defaultWidgetRenderTheme.base_font_id, text, size);
}

TEST(WidgetMetrics, IntrinsicSizesOfContainersAndControls) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  const WidgetNode cell = sized(WidgetKind::stack, 10, 20);
  const std::vector<WidgetNode> five(5, cell);
  WidgetNode floating = sized(WidgetKind::stack, 100, 100);
  floating.floating = 1;
  const std::vector<WidgetNode> with_floating = {cell, floating, cell};
  const std::vector<WidgetNode> tall = {sized(WidgetKind::stack, 10, 300)};

  // A negative minimum must not leak into the result: the expected width is 0, not -5.
  WidgetNode stack_empty = sized(WidgetKind::stack, -5, 10);
  WidgetNode square_button;
  square_button.kind = WidgetKind::button;
  square_button.size = WidgetSize::square;
  // The text is there to show that it has no influence: a square button stays 32 by 32.
  square_button.text = "Save";
  WidgetNode grid_one_row = withChildren(WidgetKind::grid, five, 2);
  WidgetNode grid_two_columns = grid_one_row;
  // Five cells in two columns make three rows, the last one half full: 22 wide and 3 * 20 + 2 * 2
  // = 64 high.
  grid_two_columns.column_count = 2;
  WidgetNode row_floating = withChildren(WidgetKind::row, with_floating, 5);
  WidgetNode grid_floating = withChildren(WidgetKind::grid, with_floating, 5);
  // The expected height of 45 is two rows of 20 and a gap of 5, though only two children are not
  // floating. The floating child's own 100 by 100 does not enlarge the cells.
  grid_floating.column_count = 2;
  WidgetNode dialog = withChildren(WidgetKind::dialog, tall);
  // Padding of 8 above and below adds the 16 to the child's 300. The width stays 420 although the
  // child is only 10 wide.
  for (float& p : dialog.padding) p = 8;
  WidgetNode virtual_list = withChildren(WidgetKind::list, five);
  virtual_list.virtualised = 1;
  WidgetNode separator = sized(WidgetKind::separator, 0, 0);
  separator.stroke_width = {3, true};

  struct Case {
    const char* name;
    // The `sized(...)` temporaries bound to this reference live as long as `cases` because Case is
    // an aggregate initialised with braces. A constructor would end that and leave the references
    // dangling.
    const WidgetNode& node;
    WidgetSizeF expected;
  };
  const Case cases[] = {
      {"stack without children", stack_empty, {0, 10}},
      {"square button", square_button, {32, 32}},
      {"grid, one row", grid_one_row, {5 * 10 + 4 * 2, 20}},
      {"grid, two columns", grid_two_columns, {2 * 10 + 2, 3 * 20 + 2 * 2}},
      {"row skips floating", row_floating, {10 + 5 + 10, 20}},
      {"grid counts floating in its column clamp", grid_floating, {2 * 10 + 5, 2 * 20 + 5}},
      {"dialog without title", dialog, {420, 300 + 16}},
      {"virtualised list", virtual_list, {0, 0}},
      {"separator", separator, {160, 3}},
      {"icon", sized(WidgetKind::icon, 0, 0), {18, 18}},
      {"split divider", sized(WidgetKind::split_divider, 0, 0), {9, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(intrinsicWidgetSize(c.node, theme), c.expected) << c.name;
}

TEST(WidgetMetrics, ChildrenBeyondDepth31AreNotMeasured) {
  const std::vector<WidgetNode> children = {sized(WidgetKind::stack, 50, 60)};
  WidgetNode column = withChildren(WidgetKind::column, children);
  // A minimum smaller than the child tells the two outcomes apart: 50 by 60 when the child is
  // measured, 4 by 6 when only the column's own minimum is left.
  column.min_size[0] = 4;
  column.min_size[1] = 6;
  EXPECT_EQ(intrinsicWidgetSizeDepth(column, defaultWidgetRenderTheme, 31), (WidgetSizeF{50, 60}));
  EXPECT_EQ(intrinsicWidgetSizeDepth(column, defaultWidgetRenderTheme, 32), (WidgetSizeF{4, 6}));
}

TEST(WidgetMetrics, ToggleTrackWidensOnlyWhenSnapping) {
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  theme.label_text_size = 24;
  WidgetNode toggle;
  toggle.kind = WidgetKind::toggle;
  toggle.text = "Wi-Fi";
  const float label = baseWidth(toggle.text, 24);
  const float gap = 8;
  const float height = 1.25f * 24;  // above the 24-point track height
  EXPECT_EQ(intrinsicWidgetSize(toggle, theme), (WidgetSizeF{label + gap + 44, height}));
  theme.snap_frames = 1;
  theme.snap_scale = 2;
  // With a height of 30 this is 1.75 * 30 * 2 = 105, already whole, so the track is 52.5 points
  // instead of 44.
  const float track = std::ceil(1.75f * height * 2) / 2;
  // The total is rounded up once more to half points, since the label width need not fall on that
  // grid.
  EXPECT_EQ(intrinsicWidgetSize(toggle, theme), (WidgetSizeF{std::ceil((label + gap + track) * 2) / 2, height}));
  theme.snap_scale = NAN;  // not a usable scale: no snapping
  EXPECT_EQ(intrinsicWidgetSize(toggle, theme).width, label + gap + 44);
}

TEST(WidgetMetrics, TextAndLabelledControls) {
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  theme.density = WidgetDensity::compact;
  WidgetNode button;
  button.kind = WidgetKind::button;
  button.text = "Save changes";
  // Compact density scales the control's padding, minimum width and height by 0.875: 8.75 a side,
  // 38.5 and 32 * 0.875 = 28.
  const float p = 10 * 0.875f;
  const float label = measureTextWidthForFont(nullptr, 3, button.text, 14);  // medium face
  EXPECT_EQ(intrinsicWidgetSize(button, theme), (WidgetSizeF{std::max(44 * 0.875f, label + 2 * p), 28}));
  button.icon = "check";
  // With an icon and no text the button becomes a square of its height, below the 38.5 minimum
  // that applied with a label.
  button.text = "";
  EXPECT_EQ(intrinsicWidgetSize(button, theme), (WidgetSizeF{28, 28}));

  WidgetNode title;
  title.kind = WidgetKind::text;
  title.size = WidgetSize::title;
  title.text = "Hello";
  // The theme is still compact here, yet title text keeps its 28 points and a line height of 1.25
  // * 28 = 35.
  EXPECT_EQ(intrinsicWidgetSize(title, theme), (WidgetSizeF{baseWidth("Hello", 28), 35}));

  // Spans: pieces between newlines are summed; the height follows the largest scale.
  const TextSpan spans[] = {{.text = "ab\ncd"}, {.text = "ef", .scale = 2}, {.text = "g", .scale = -1}};
  WidgetNode rich;
  rich.kind = WidgetKind::text;
  rich.spans = spans;
  // The span with scale 2 is measured at 28 points, and the one with scale -1 at the plain 14, so
  // a negative scale counts as 1.
  const float width = baseWidth("ab", 14) + baseWidth("cd", 14) + baseWidth("ef", 28) + baseWidth("g", 14);
  // The sum may be rounded differently when the pieces are added in another order, so the width is
  // compared with a tolerance of a few units in the last place.
  EXPECT_FLOAT_EQ(intrinsicWidgetSize(rich, theme).width, width);
  EXPECT_EQ(intrinsicWidgetSize(rich, theme).height, 1.25f * 14 * 2);
  rich.kind = WidgetKind::badge;  // spans count only for text and data cells
  rich.text = "";
  EXPECT_EQ(intrinsicWidgetSize(rich, theme).width, 24 * 0.875f);
}

TEST(WidgetMetrics, VirtualisedContentExtent) {
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  WidgetNode list;
  list.kind = WidgetKind::list;
  list.virtualised = 1;
  EXPECT_EQ(virtualWidgetScrollContentExtentWithTokens(list, theme, 100), 0);
  list.count = {7, true};  // no children: the explicit count, but nothing to measure an item by
  EXPECT_EQ(virtualWidgetScrollContentExtentWithTokens(list, theme, 100), 0);
  list.virtual_item_extent = 10;
  list.gap = 2;
  // Seven items of 10 and the six gaps between them give 82; no gap follows the last item.
  EXPECT_EQ(virtualWidgetScrollContentExtentWithTokens(list, theme, 100), 7 * 10 + 6 * 2);
  EXPECT_EQ(virtualWidgetScrollContentExtentWithTokens(list, theme, 0), 0);

  // The item count grows to cover the children shown; items measure from the first child.
  std::vector<WidgetNode> rows(3, sized(WidgetKind::stack, 0, 0));
  rows[0].frame.height = 24;
  rows[1].frame.height = 99;
  list.children = rows;
  list.virtual_item_extent = 0;
  list.virtual_item_count = 10;
  // Three children starting at index 9 reach item 12, which is more than the stated 10, so 12
  // items and 11 gaps are expected. The first child's 24 is the item height; the second child's 99
  // is ignored.
  list.virtual_first_index = 9;
  EXPECT_EQ(virtualWidgetScrollContentExtentWithTokens(list, theme, 100), 12 * 24 + 11 * 2);
  // The list sees this change without being assigned again, because `children` views `rows`. The
  // maximum caps the item at 20, which gives 262.
  rows[0].max_size[1] = 20;
  EXPECT_EQ(virtualWidgetScrollContentExtentWithTokens(list, theme, 100), 12 * 20 + 11 * 2);
  list.virtual_content_extent = 5000;
  EXPECT_EQ(virtualWidgetScrollContentExtentWithTokens(list, theme, 100), 5000);

  // A grid counts rows and measures the tallest cell of its first row.
  WidgetNode grid;
  grid.kind = WidgetKind::grid;
  grid.virtualised = 1;
  grid.column_count = 2;
  rows[0].max_size[1] = 0;
  grid.children = rows;
  // Three children in two columns are two rows. The first row holds heights 24 and 99, so each row
  // counts as 99, and the gap is 0.
  EXPECT_EQ(virtualWidgetScrollContentExtentWithTokens(grid, theme, 100), 2 * 99);
}

}  // namespace
}  // namespace teskar
