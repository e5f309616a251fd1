/*
 * Builds small widget trees with layoutTree, runs collectSemantics over them and checks the
 * records that come out. Most tests share one path: nodes are adjusted by their place in the tree,
 * collect gathers the records, and findId picks one out by widget id. Because adjustments go by
 * tree index, adding or moving a row in a fixture shifts the indexes used below it. The scroll and
 * grid tests also call the per-node helpers directly and hold their answers against the collected
 * records.
 */
#include "teskar/widgets/widget_semantics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/widgets/model/chart_series.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

using K = WidgetKind;

// The outcome of one collectSemantics call together with its records; records is empty when the
// call failed.
struct Collected {
  Result<std::size_t> result;
  std::vector<WidgetSemantics> records;
};

// Runs collectSemantics into a list of full capacity and trims that list to the count returned. A
// failure counts as zero, so records written before the error are dropped; a test that wants to
// see them has to pass its own list.
Collected collect(WidgetLayoutTree tree) {
  std::vector<WidgetSemantics> list(kWidgetSemanticsCapacity);
  Result<std::size_t> result = collectSemantics(tree, list);
  const std::size_t n = result ? *result : 0;
  list.resize(n);
  return {result, list};
}

// Returns the first record with the id, or null if there is none. The pointer leads into
// c.records, so c has to outlive it.
const WidgetSemantics* findId(const Collected& c, std::uint64_t id) {
  for (const WidgetSemantics& s : c.records) {
    if (s.widget_id == id) return &s;
  }
  return nullptr;
}

// Spells the set flags as one letter each, in the order of the table and not in the order they
// were set. Expected strings must follow F P T + - X S L D O M: an item with focus, press and
// select reads "FPL".
std::string actionWord(const WidgetActionFlags& a) {
  std::string out;
  const std::pair<std::uint8_t, char> flags[] = {{a.focus, 'F'},  {a.press, 'P'},     {a.toggle, 'T'},
                                                 {a.increment, '+'}, {a.decrement, '-'}, {a.set_text, 'X'},
                                                 {a.set_selection, 'S'}, {a.select, 'L'}, {a.drag, 'D'},
                                                 {a.drop_files, 'O'}, {a.dismiss, 'M'}};
  for (auto [on, c] : flags) {
    if (on) out += c;
  }
  return out;
}

// Accordion 12 ends at 240 and its button at 230 + 10.6 = 240.6, more than the 0.5 slack, so the
// button is concealed although the accordion is open. Accordion 14 ends at 340 and its card at
// 340.5, exactly on the slack, so the card and the button in it stay.
TEST(WidgetSemantics, VisibilityAndStructure) {
  auto t = layoutTree({
      {0, K::stack, 0},
      {1, K::button, 7},
      {1, K::card, 8},  // 2 hidden
      {2, K::button, 9},
      {1, K::accordion, 10, {0, 100, 100, 40}},  // 4 closed
      {2, K::button, 11, {0, 110, 50, 20}},
      {1, K::accordion, 12, {0, 200, 100, 40}},  // 6 open, content past the slack
      {2, K::button, 13, {0, 230, 50, 10.6f}},
      {1, K::accordion, 14, {0, 300, 100, 40}},  // 8 open by value, content within the slack
      {2, K::card, 15, {0, 310, 50, 30.5f}},
      {3, K::button, 16, {0, 320, 50, 10}},
  });
  t[2].node.hidden = 1;
  t[6].node.selected = 1;
  // 0.5 is the lowest value that counts as open; the accordion above is opened by its selected
  // flag instead.
  t[8].node.value = 0.5f;
  const Collected c = collect(t);
  ASSERT_TRUE(c.result);
  std::vector<std::uint64_t> ids;
  for (const auto& s : c.records) ids.push_back(s.widget_id);
  // The stack has no id and gives no record, and hidden card 8 takes button 9 with it. Buttons 11
  // and 13 are concealed, but their accordions keep their own records.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{7, 10, 12, 14, 15, 16}));
  EXPECT_EQ(c.records[0].role, SemanticRole::button);
  EXPECT_FALSE(c.records[0].parent.set);  // the stack has no id
  const WidgetSemantics& closed = *findId(c, 10);
  EXPECT_EQ(closed.states.expanded_present, 1);
  EXPECT_EQ(closed.states.expanded, 0);
  EXPECT_TRUE(closed.numeric_value.set);
  EXPECT_EQ(closed.numeric_value.value, 0);
  EXPECT_EQ(findId(c, 12)->states.expanded, 1);
  // A parent is given as a position in the record list, not in the tree: accordion 14 is node 8
  // but record 3.
  EXPECT_EQ(findId(c, 15)->parent.value, 3u);
  EXPECT_EQ(findId(c, 16)->parent.value, 4u);
}

TEST(WidgetSemantics, DepthAndCapacityErrors) {
  auto deep = layoutTree({{0, K::button, 1}, {0, K::stack, 2}});
  // Hiding the top of the chain keeps its nodes out of the records, yet the depth limit still
  // applies inside it. That is why the count after the pop is 1, for the button alone.
  deep[1].node.hidden = 1;
  for (std::uint64_t d = 1; d <= 32; ++d) {
    deep.push_back(deep.back());
    deep.back().depth = d;
    // The new node is already in the vector, so size() - 2 is the node before it, and each node
    // becomes the only child of the last.
    deep.back().parent_index = {deep.size() - 2, true};
    deep.back().node.hidden = 0;
  }
  std::vector<WidgetSemantics> list(4);
  auto result = collectSemantics(deep, list);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::WidgetDepthExceeded);
  EXPECT_EQ(list[0].widget_id, 1u);  // appended before the error, kept

  deep.pop_back();
  EXPECT_EQ(collectSemantics(deep, list).value(), 1u);  // depth 31 is fine

  auto wide = layoutTree({{0, K::list, 1}, {1, K::list_item, 2}});
  for (std::uint64_t i = 3; i <= 1024; ++i) {
    wide.push_back(wide.back());
    // The copy keeps depth 1 and the list as its parent, so only the id has to change. Ids 1 to
    // 1024 make 1024 nodes with one record each.
    wide.back().node.widget_id = i;
  }
  EXPECT_EQ(collect(wide).result.value(), 1024u);
  wide.push_back(layoutTree({{0, K::button, 5000}})[0]);  // a 1025th node, beyond the tree limit
  const Collected over = collect(wide);
  ASSERT_FALSE(over.result);
  EXPECT_EQ(over.result.error(), Error::WidgetSemanticsListFull);
  std::vector<WidgetSemantics> short_list(3);
  auto full = collectSemantics(wide, short_list);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), Error::WidgetSemanticsListFull);
}

// Places are counted among the list items alone: 2, 4 and 6 get 0, 1 and 2 of 3, and the text
// between them neither gets a place nor takes one. The button has a place only because its node
// states one.
TEST(WidgetSemantics, ListPositionsAndActions) {
  auto t = layoutTree({
      {0, K::list, 1},
      {1, K::list_item, 2},
      {1, K::text, 3},
      {1, K::list_item, 4},
      {1, K::button, 5},
      {1, K::list_item, 6},
  });
  // A command adds press to a list item, which otherwise offers just focus and select.
  t[3].node.command = "open";
  t[4].node.index = {4, true};
  t[4].node.count = {9, true};
  const Collected c = collect(t);
  ASSERT_TRUE(c.result);
  struct Expect {
    std::uint64_t id;
    bool positioned;
    std::uint32_t index, count;
    std::string actions;
  };
  const Expect expected[] = {
      {2, true, 0, 3, "FL"}, {3, false, 0, 0, ""}, {4, true, 1, 3, "FPL"}, {5, true, 4, 9, "FP"}, {6, true, 2, 3, "FL"},
  };
  for (const Expect& e : expected) {
    const WidgetSemantics& s = *findId(c, e.id);
    EXPECT_EQ(s.position_in_set.set, e.positioned) << e.id;
    if (e.positioned) {
      EXPECT_EQ(s.position_in_set.value.index, e.index) << e.id;
      EXPECT_EQ(s.position_in_set.value.count, e.count) << e.id;
    }
    EXPECT_EQ(actionWord(s.actions), e.actions) << e.id;
    EXPECT_EQ(s.parent.value, 0u);
  }
}

// Ranges are byte offsets that come out ordered, within the text and on character boundaries.
TEST(WidgetSemantics, TextRangesValuesAndStates) {
  auto t = layoutTree({
      {0, K::text_field, 1, {}, "hello"},
      {0, K::text_area, 2, {}, "a\xC3\xA9\xE2\x82\xAC"},  // a, a two-byte and a three-byte character
      {0, K::checkbox, 3},
      {0, K::slider, 4},
      {0, K::select, 5, {}, "Large"},
      {0, K::button, 6},
  });
  // "hello" has 5 bytes, so 10 is cut to 5, and the reversed ends are swapped to give 2 to 5.
  t[0].node.selection_range = {{10, 2}, true};
  t[0].node.placeholder = "Name";
  // The characters start at bytes 0, 1 and 3. Offsets inside a character move back to its start,
  // so 2 becomes 1, and both 4 and 5 become 3.
  t[1].node.selection_range = {{5, 2}, true};
  t[1].node.composition_range = {{4, 4}, true};
  t[1].node.read_only = 1;
  t[2].node.disabled = 1;
  t[2].node.selected = 1;
  t[3].node.value = 1.7f;
  t[4].node.accessibility_label = "Size";
  t[5].node.selection_range = {{0, 1}, true};  // not a text kind
  const Collected c = collect(t);
  ASSERT_TRUE(c.result);

  const WidgetSemantics& field = *findId(c, 1);
  EXPECT_EQ(field.selection.value.start, 2u);
  EXPECT_EQ(field.selection.value.end, 5u);
  EXPECT_EQ(field.value, "hello");
  EXPECT_EQ(field.placeholder, "Name");
  EXPECT_EQ(field.role, SemanticRole::textbox);
  EXPECT_EQ(actionWord(field.actions), "FXS");

  const WidgetSemantics& area = *findId(c, 2);
  EXPECT_EQ(area.selection.value.start, 1u);  // 2 is inside the two-byte character
  EXPECT_EQ(area.selection.value.end, 3u);    // 5 is inside the three-byte one
  EXPECT_EQ(area.composition.value.start, 3u);
  EXPECT_EQ(actionWord(area.actions), "FS");  // read-only: no set_text
  EXPECT_EQ(area.states.read_only, 1);

  const WidgetSemantics& box = *findId(c, 3);
  EXPECT_EQ(actionWord(box.actions), "");
  // Disabling takes away focusability, but the checkbox still reports its selected state as 1.0.
  EXPECT_EQ(box.focusable, 0);
  EXPECT_EQ(box.numeric_value.value, 1.0f);
  EXPECT_EQ(box.states.disabled, 1);

  // The slider's 1.7 is held to the upper end of the range, 1.0.
  EXPECT_EQ(findId(c, 4)->numeric_value.value, 1.0f);
  const WidgetSemantics& select = *findId(c, 5);
  // The accessibility label is used ahead of the node's own text, "Large".
  EXPECT_EQ(select.label, "Size");
  EXPECT_EQ(select.value, "");
  EXPECT_EQ(select.states.expanded_present, 1);
  EXPECT_EQ(select.states.expanded, 0);
  EXPECT_FALSE(findId(c, 6)->selection.set);
  EXPECT_FALSE(findId(c, 6)->numeric_value.set);
}

TEST(WidgetSemantics, ChartValueIsTheLastValueOfItsFirstSeries) {
  const float first[] = {1, 2, 3.5f};
  const float second[] = {9};
  const ChartSeries series[] = {{.values = first}, {.values = second}};
  // An empty first series leaves the chart without a value; the 9 in the second is not used in its
  // place.
  const ChartSeries empty_first[] = {{}, {.values = second}};
  auto t = layoutTree({{0, K::chart, 1}, {0, K::chart, 2}, {0, K::chart, 3}});
  t[0].node.chart_series = series;
  t[1].node.chart_series = empty_first;
  const Collected c = collect(t);
  ASSERT_TRUE(c.result);
  EXPECT_EQ(findId(c, 1)->numeric_value.value, 3.5f);
  EXPECT_EQ(findId(c, 1)->role, SemanticRole::chart);
  EXPECT_FALSE(findId(c, 2)->numeric_value.set);
  EXPECT_FALSE(findId(c, 3)->numeric_value.set);
}

TEST(WidgetSemantics, ScrollViewsGainScrollingOnlyWhenContentOverflows) {
  auto t = layoutTree({
      {0, K::scroll_view, 1, {0, 0, 100, 100}},
      {1, K::stack, 0, {0, -50, 100, 300}},
      {0, K::scroll_view, 2, {0, 200, 100, 100}},
      {1, K::stack, 0, {0, 210, 100, 80}},
      {1, K::accordion, 3, {0, 250, 100, 40}},
      {2, K::stack, 0, {0, 290, 100, 500}},  // inside an accordion: not counted
  });
  // The child's frame stands at -50, in step with this offset. Its 300 of content in a viewport of
  // 100 leaves 200 to scroll, so the fraction is 50 / 200 = 0.25.
  t[0].node.value = 50;
  const WidgetLayoutTree tree = t;
  const WidgetScrollSemantics long_one = widgetScrollSemantics(tree, 0);
  EXPECT_EQ(long_one.content, 300);
  EXPECT_EQ(long_one.viewport, 100);
  EXPECT_EQ(long_one.offset, 50);
  EXPECT_EQ(long_one.fraction.value, 0.25f);
  EXPECT_EQ(long_one.scrollable, 1);
  const WidgetScrollSemantics fits = widgetScrollSemantics(tree, 2);
  EXPECT_EQ(fits.present, 1);
  // The counted children end at 290, only 90 below the top of the view, but content is never
  // reported smaller than the viewport.
  EXPECT_EQ(fits.content, 100);
  EXPECT_FALSE(fits.fraction.set);
  EXPECT_EQ(fits.scrollable, 0);

  const Collected c = collect(tree);
  const WidgetSemantics& scrolled = *findId(c, 1);
  EXPECT_EQ(actionWord(scrolled.actions), "F+-");
  // The record carries the scrolled fraction as its value, not the raw offset of 50.
  EXPECT_EQ(scrolled.numeric_value.value, 0.25f);
  EXPECT_EQ(scrolled.scroll.content, 300);
  const WidgetSemantics& still = *findId(c, 2);
  EXPECT_EQ(actionWord(still.actions), "F");  // a scroll view focuses by kind
  EXPECT_FALSE(still.numeric_value.set);

  // A virtualised list measures with the built-in theme and is at least its viewport.
  auto v = layoutTree({{0, K::list, 9, {0, 0, 100, 100}}});
  // A reference into v, so each change below is seen by the next call; v must not grow while it is
  // in use.
  WidgetNode& list = v[0].node;
  list.virtualised = 1;
  list.virtual_item_count = 50;
  list.virtual_item_extent = 20;
  list.padding[0] = 10;
  // 50 items of 20 make 1000. The viewport is the height of 100 less the padding of 10, and two
  // items, only 40, are raised to that 90.
  EXPECT_EQ(widgetScrollSemantics(v, 0).content, 1000);
  EXPECT_EQ(widgetScrollSemantics(v, 0).viewport, 90);
  list.virtual_item_count = 2;
  EXPECT_EQ(widgetScrollSemantics(v, 0).content, 90);
  list.padding[1] = 100;  // no width left
  EXPECT_EQ(widgetScrollSemantics(v, 0).present, 0);
}

// A 3 × 2 table, a role grid of 5 cells in 2 columns, and a grid without the role.
std::vector<WidgetLayoutNode> gridFixture() {
  auto t = layoutTree({
      {0, K::table, 1},
      {1, K::data_row, 10}, {2, K::data_cell, 100}, {2, K::data_cell, 101},
      {1, K::data_row, 11}, {2, K::data_cell, 110}, {2, K::data_cell, 111},
      {1, K::data_row, 12}, {2, K::data_cell, 120}, {2, K::data_cell, 121},
      {0, K::grid, 2},  // 10
      {1, K::button, 200}, {1, K::button, 201}, {1, K::button, 202}, {1, K::button, 203}, {1, K::button, 204},
      {0, K::grid, 3},  // 16
      {1, K::button, 300},
      {0, K::data_grid, 4},  // 18
      {1, K::data_row, 400},
      {2, K::data_cell, 401},
  });
  t[10].node.role_override = static_cast<std::uint8_t>(SemanticRole::grid);
  // Five cells in two columns round up to 3 rows. Button 203 is the fourth cell, ordinal 3, and
  // lands in row 1, column 1.
  t[10].node.column_count = 2;
  // A stated index replaces the counted ordinal 4: 7 / 2 gives row 3 and the remainder gives
  // column 1, while the row count stays 3.
  t[15].node.index = {7, true};
  // The stated count of 40 is reported instead of the single row present, and the row's stated
  // index 12 is passed on to its cell.
  t[18].node.count = {40, true};
  t[19].node.index = {12, true};
  return t;
}

TEST(WidgetSemantics, GridAndTablePositions) {
  const auto t = gridFixture();
  const Collected c = collect(t);
  ASSERT_TRUE(c.result);
  struct Expect {
    std::uint64_t id;
    int row, column, rows, columns;  // -1: absent
  };
  const Expect expected[] = {
      {1, -1, -1, 3, 2},  {10, 0, -1, 3, 2}, {12, 2, -1, 3, 2}, {100, 0, 0, 3, 2}, {121, 2, 1, 3, 2},
      {2, -1, -1, 3, 2},  {200, 0, 0, 3, 2}, {203, 1, 1, 3, 2}, {204, 3, 1, 3, 2}, {3, -1, -1, -1, -1},
      {300, -1, -1, -1, -1}, {4, -1, -1, 40, 1}, {400, 12, -1, 40, 1}, {401, 12, 0, 40, 1},
  };
  // Turns an absent value into -1, so that it can't be mistaken for a real row or column 0.
  const auto field = [](const OptionalValue<std::uint64_t>& v) { return v.set ? static_cast<int>(v.value) : -1; };
  for (const Expect& e : expected) {
    const WidgetSemantics& s = *findId(c, e.id);
    EXPECT_EQ(field(s.row_index), e.row) << e.id;
    EXPECT_EQ(field(s.column_index), e.column) << e.id;
    EXPECT_EQ(field(s.row_count), e.rows) << e.id;
    EXPECT_EQ(field(s.column_count), e.columns) << e.id;
  }
  EXPECT_EQ(dataGridRowCount(t, 0), 3u);
  EXPECT_EQ(dataRowColumnCount(t, 1), 2u);
  // Node 4 is the second data row directly under the table, hence ordinal 1.
  EXPECT_EQ(directChildOrdinalByKind(t, 0, 4, WidgetKind::data_row), 1u);
  EXPECT_FALSE(directChildOrdinalByKind(t, 0, 5, WidgetKind::data_cell));  // not a direct child
}

// Compares the positions gathered while collecting with those widgetGridChildSemantics works out
// afresh for a single node. Each fixture node must be visible and have its own id, since the
// record is looked up by that id.
TEST(WidgetSemantics, OnePassCountsMatchRescans) {
  const auto nodes = gridFixture();
  const WidgetLayoutTree tree = nodes;
  const Collected c = collect(tree);
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const WidgetSemantics& s = *findId(c, tree[i].node.widget_id);
    const WidgetGridPosition rescanned = widgetGridChildSemantics(tree, i);
    EXPECT_EQ(s.row_index.set, rescanned.row_index.set) << i;
    EXPECT_EQ(s.row_index.value, rescanned.row_index.value) << i;
    EXPECT_EQ(s.column_index.value, rescanned.column_index.value) << i;
    EXPECT_EQ(s.row_count.value, rescanned.row_count.value) << i;
    EXPECT_EQ(s.column_count.value, rescanned.column_count.value) << i;
  }
}

TEST(WidgetSemantics, RolesAndActionWords) {
  struct Case {
    WidgetKind kind;
    std::uint8_t override_role;
    std::string_view name;
  };
  // An override of 0 leaves the role to the kind, and 3 replaces it. 30 is not taken, so the text
  // keeps its own role, and a kind outside the known ones gets "none".
  const Case cases[] = {
      {WidgetKind::stack, 0, "group"},        {WidgetKind::data_grid, 0, "grid"},
      {WidgetKind::popover, 0, "dialog"},     {WidgetKind::status_bar, 0, "text"},
      {WidgetKind::avatar, 0, "image"},       {WidgetKind::selectable_button, 0, "button"},
      {WidgetKind::toggle, 0, "switch"},      {WidgetKind::spinner, 0, "progressbar"},
      {WidgetKind::skeleton, 0, "none"},      {WidgetKind::split_divider, 0, "separator"},
      {WidgetKind::text, 3, "link"},          {WidgetKind::text, 30, "text"},
      {static_cast<WidgetKind>(63), 0, "none"},
  };
  for (const Case& c : cases) {
    WidgetNode node;
    node.kind = c.kind;
    node.role_override = c.override_role;
    EXPECT_EQ(semanticRoleName(widgetSemanticRole(node)), c.name) << static_cast<int>(c.kind);
    EXPECT_EQ(semanticRoleByName(c.name), widgetSemanticRole(node));
  }

  WidgetActionFlags flags;
  flags.set_text = 1;
  flags.dismiss = 1;
  std::string supported;
  // The place in the string is the action code. With only set_text and dismiss on, codes 5, 7, 8,
  // 9 and 13 are supported, so several codes share a flag.
  for (std::uint8_t a = 0; a < 16; ++a) supported += canvasWidgetAccessibilityActionSupported(flags, a) ? '1' : '0';
  EXPECT_EQ(supported, "0000010111000100");
}

}  // namespace
}  // namespace teskar
