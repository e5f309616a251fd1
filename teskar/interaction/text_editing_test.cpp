/*
 * Installs small widget trees into a canvas view, runs text edits on them and compares the field's
 * text, selection and composition and the view's text store with values worked out by hand. Edits
 * enter in two ways: directly as requests to applyCanvasWidgetTextEdit, or as key records that
 * updateCanvasWidgetTextFromKeyboard first turns into such requests. The view's state lasts from
 * one edit to the next, so the tables of edit and key cases install a new tree for each row, while
 * other tests build on what the edit before left. Paste and copy are checked by what they answer
 * for given selections.
 */
#include "teskar/interaction/text_editing.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "teskar/interaction/byte_measure_fixture.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/runtime/view_registry.hpp"

namespace teskar {
namespace {

using enum WidgetKind;
using Op = CanvasWidgetTextEditOperation;
using Move = CanvasWidgetCaretMovement;

constexpr std::uint64_t kField = 5;

// `a` may be greater than `b`: the first is the selection's anchor, the second its caret end, and
// equal offsets are a bare caret.
OptionalValue<ByteRange> range(std::uint64_t a, std::uint64_t b) { return {{a, b}, true}; }
// An absent selection is not the same as one at 0: edits take it as a caret at the end of the
// text. As a composition it means that nothing is marked.
constexpr OptionalValue<ByteRange> kAbsent{};

// The `present` mark matters where the request is attached to a key record: without it the
// record's own key decides.
CanvasWidgetTextEditRequest op(Op operation, std::string_view text = {}) {
  CanvasWidgetTextEditRequest r;
  r.text = text;
  r.operation = static_cast<std::uint8_t>(operation);
  r.present = 1;
  return r;
}
CanvasWidgetTextEditRequest move(Move movement, bool extend = false) {
  CanvasWidgetTextEditRequest r = op(Op::move_caret);
  r.movement = static_cast<std::uint8_t>(movement);
  r.extend = extend;
  return r;
}
CanvasWidgetTextEditRequest selectRange(std::uint64_t start, std::uint64_t end) {
  CanvasWidgetTextEditRequest r = op(Op::set_selection);
  r.selection_start = start;
  r.selection_end = end;
  return r;
}
// The flag tells a cursor at 0 from no cursor. A given cursor counts from the start of the
// composed text: "xyz" put at 1 with cursor 1 leaves the caret at 2. Without one the caret goes
// behind the composed text.
CanvasWidgetTextEditRequest compose(std::string_view text, std::optional<std::uint64_t> cursor = std::nullopt) {
  CanvasWidgetTextEditRequest r = op(Op::set_composition, text);
  r.composition_cursor = cursor.value_or(0);
  r.has_composition_cursor = cursor.has_value();
  return r;
}

// field() needs the input at index 1 of the tree, edit() only its id 5. A test whose tree has
// another shape has to reach its nodes by index itself.
class TextEditTest : public ByteMeasuredViewTest {
 protected:
  // A text field (id 5) inside a stack, installed afresh: no state is kept
  // from an earlier tree.
  void installField(std::string_view text, OptionalValue<ByteRange> selection,
                    OptionalValue<ByteRange> composition = {}, WidgetKind kind = text_field) {
    std::vector<WidgetLayoutNode> tree =
        layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, kind, kField, {10, 10, 224, 32}}});
    tree[1].node.text = text;
    tree[1].node.selection_range = selection;
    tree[1].node.composition_range = composition;
    // Without this the install would find the last case's node under the same id and could carry
    // its selection or scroll offset into the next case.
    view().canvas.layout_node_count = 0;
    install(tree);
  }
  WidgetNode& field() { return view().canvas.layout_nodes[1].node; }
  Result<std::optional<Rect>> edit(const CanvasWidgetTextEditRequest& request) {
    return applyCanvasWidgetTextEdit(view(), kField, request);
  }
};

TEST_F(TextEditTest, OperationsChangeTextSelectionAndComposition) {
  // Offsets are bytes: the euro sign takes 1 to 4, so an offset of 3 lies inside it. The backspace
  // from there first goes back to 1 and then removes the "a", leaving the caret at 0.
  const std::string euro = "a\xE2\x82\xAC";          // a €
  const std::string emoji = "\xF0\x9F\x98\x80" "b";  // 😀 b
  // The literal is in two pieces because "b" is a hexadecimal digit and would be read as part of
  // the escape before it. The emoji takes bytes 0 to 4.
  const struct {
    const char* what;
    std::string text;
    OptionalValue<ByteRange> selection, composition;
    CanvasWidgetTextEditRequest request;
    std::string new_text;
    OptionalValue<ByteRange> new_selection, new_composition;
  } cases[] = {
      {"backspace after a 3-byte character", euro, range(4, 4), kAbsent, op(Op::delete_backward), "a", range(1, 1), kAbsent},
      {"delete before a 4-byte character", emoji, range(0, 0), kAbsent, op(Op::delete_forward), "b", range(0, 0), kAbsent},
      {"backspace at 0 ends the composition", "abc", range(0, 0), range(1, 1), op(Op::delete_backward), "abc", range(0, 0), kAbsent},
      {"delete at the end collapses", "abc", range(3, 1), kAbsent, move(Move::end), "abc", range(3, 3), kAbsent},
      {"caret inside a character", euro, range(3, 3), kAbsent, op(Op::delete_backward), "\xE2\x82\xAC", range(0, 0), kAbsent},
      {"selection is deleted", "hello", range(4, 1), kAbsent, op(Op::delete_forward), "ho", range(1, 1), kAbsent},
      {"word back from the end", "abc def", range(7, 7), kAbsent, op(Op::delete_word_backward), "abc ", range(4, 4), kAbsent},
      {"word forward from 0", "abc def", range(0, 0), kAbsent, op(Op::delete_word_forward), " def", range(0, 0), kAbsent},
      {"insert replaces the selection", "hello", range(1, 4), kAbsent, op(Op::insert, "EY"), "hEYo", range(3, 3), kAbsent},
      {"insert at the end when absent", "ab", kAbsent, kAbsent, op(Op::insert, "c"), "abc", range(3, 3), kAbsent},
      {"insert replaces the composition", "abXY", range(4, 4), range(2, 4), op(Op::insert, "Z"), "abZ", range(3, 3), kAbsent},
      {"empty composition at the caret", "abc", range(1, 1), kAbsent, compose(""), "abc", range(1, 1), range(1, 1)},
      {"composition with a cursor", "abc", range(1, 2), kAbsent, compose("xyz", 1), "axyzc", range(2, 2), range(1, 4)},
      {"composition replaces the last one", "axyc", range(3, 3), range(1, 3), compose("q"), "aqc", range(2, 2), range(1, 2)},
      {"commit keeps the text", "axy", range(3, 3), range(1, 3), op(Op::commit_composition), "axy", range(3, 3), kAbsent},
      {"cancel removes the marked text", "axy", range(3, 3), range(1, 3), op(Op::cancel_composition), "a", range(1, 1), kAbsent},
      {"clear", "abc", range(1, 2), kAbsent, op(Op::clear), "", range(0, 0), kAbsent},
      {"left collapses to the start", "abcdefg", range(2, 6), kAbsent, move(Move::left), "abcdefg", range(2, 2), kAbsent},
      {"right collapses to the end", "abcdefg", range(6, 2), kAbsent, move(Move::right), "abcdefg", range(6, 6), kAbsent},
      {"shift-left extends", "abcdefg", range(5, 4), kAbsent, move(Move::left, true), "abcdefg", range(5, 3), kAbsent},
      {"right over a character", euro, range(1, 1), kAbsent, move(Move::right), euro, range(4, 4), kAbsent},
      {"word right", "a.b", range(1, 1), kAbsent, move(Move::word_right), "a.b", range(3, 3), kAbsent},
      {"set_selection normalises", "hello", kAbsent, kAbsent, selectRange(10, 2), "hello", range(5, 2), kAbsent},
      {"select all", "hello", range(1, 1), kAbsent, selectRange(0, ~std::uint64_t{0}), "hello", range(0, 5), kAbsent},
      {"back over stray bytes", "a\x80\x80" "b", range(3, 3), kAbsent, op(Op::delete_backward), "b", range(0, 0), kAbsent},
  };
  // A few rows traced: on "hello" a selection of 10 to 2 is cut to 5 to 2 and keeps its direction;
  // extending left from 5 to 4 moves only the caret end, to 3; a backspace at 3, after two stray
  // continuation bytes, removes them together with the "a" before them.
  for (const auto& c : cases) {
    installField(c.text, c.selection, c.composition);
    const Result<std::optional<Rect>> result = edit(c.request);
    ASSERT_TRUE(result.has_value()) << c.what;
    EXPECT_TRUE(result->has_value()) << c.what;
    EXPECT_EQ(field().text, c.new_text) << c.what;
    EXPECT_EQ(field().selection_range, c.new_selection) << c.what;
    EXPECT_EQ(field().composition_range, c.new_composition) << c.what;
  }
}

// An unset selection already stands for the end of the text, so moving there changes nothing, and
// it has to stay unset instead of becoming 3 to 3.
TEST_F(TextEditTest, EditsThatChangeNothingAnswerNoRectangleAndWriteNothing) {
  const struct {
    const char* what;
    OptionalValue<ByteRange> selection;
    CanvasWidgetTextEditRequest request;
  } cases[] = {
      {"caret to the end, selection absent", kAbsent, move(Move::end)},
      {"delete at the end, selection absent", kAbsent, op(Op::delete_forward)},
      {"commit without a composition", range(1, 2), op(Op::commit_composition)},
      {"cancel without a composition", range(2, 1), op(Op::cancel_composition)},
      {"a movement that does not exist", range(1, 1), move(static_cast<Move>(6))},
      {"an operation that does not exist", range(1, 1), op(static_cast<Op>(11))},
  };
  for (const auto& c : cases) {
    installField("abc", c.selection);
    const std::uint64_t revision = view().canvas.widget_revision;
    const Result<std::optional<Rect>> result = edit(c.request);
    // Changing nothing is a success without a rectangle, not an error, also for an operation or
    // movement number the edit does not know.
    ASSERT_TRUE(result.has_value()) << c.what;
    EXPECT_FALSE(result->has_value()) << c.what;
    EXPECT_EQ(field().selection_range, c.selection) << c.what;
    EXPECT_EQ(view().canvas.widget_revision, revision) << c.what;
  }
  // Nodes that are not editable text inputs are left alone.
  installField("abc", range(1, 1));
  field().disabled = 1;
  EXPECT_FALSE(edit(op(Op::insert, "x"))->has_value());
  EXPECT_FALSE(applyCanvasWidgetTextEdit(view(), 0, op(Op::insert, "x"))->has_value());
  EXPECT_FALSE(applyCanvasWidgetTextEdit(view(), 1, op(Op::insert, "x"))->has_value());  // the stack
  EXPECT_EQ(field().text, "abc");
}

TEST_F(TextEditTest, AnAppliedEditRaisesTheRevisionAndAnswersTheFieldsArea) {
  installField("abc", range(3, 3));
  const std::uint64_t revision = view().canvas.widget_revision;
  const Result<std::optional<Rect>> result = edit(op(Op::insert, "d"));
  ASSERT_TRUE(result.has_value() && result->has_value());
  EXPECT_EQ(**result, (Rect{10, 10, 224, 32}));
  EXPECT_EQ(view().canvas.widget_revision, revision + 1);
  // The stack holds no text, so the store is just the field's "abcd".
  EXPECT_EQ(view().canvas.text_store_length, 4u);
}

// The composition of 1 to 3 is there so that cancelling would have to remove "bc", which a
// read-only field refuses, while committing just drops the marking and is let through.
TEST_F(TextEditTest, ReadOnlyFieldKeepsItsTextButTakesSelections) {
  installField("abc", range(3, 3), range(1, 3));
  field().read_only = 1;
  for (const auto& request : {op(Op::insert, "x"), op(Op::delete_backward), op(Op::delete_word_forward), op(Op::clear),
                              compose("q"), op(Op::cancel_composition)}) {
    const Result<std::optional<Rect>> result = edit(request);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value()) << int(request.operation);
    EXPECT_EQ(field().text, "abc");
  }
  EXPECT_TRUE(edit(op(Op::commit_composition))->has_value());
  EXPECT_TRUE(edit(selectRange(0, 2))->has_value());
  EXPECT_EQ(field().selection_range, range(0, 2));
  EXPECT_TRUE(edit(move(Move::end))->has_value());
  // The backward selection, from 2 to 0, is read in byte order below, as "ab".
  EXPECT_TRUE(edit(selectRange(2, 0))->has_value());
  EXPECT_EQ(canvasWidgetEditableSelectionText(runtime(), 0, kField), "ab");
}

TEST_F(TextEditTest, TheStoreIsRebuiltWithEverySliceOfTheView) {
  const std::string long_text(300, 'x');
  const WidgetMenuItem items[] = {{.label = "Open"}, {.label = "Rename"}};
  std::vector<WidgetLayoutNode> tree = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                   {1, text_field, kField, {10, 10, 224, 32}, "ab"},
                                                   {1, search_field, 6, {10, 50, 224, 32}, "query"},
                                                   {1, button, 7, {10, 90, 80, 24}, "Go"}});
  tree[1].node.selection_range = range(2, 2);
  tree[2].node.placeholder = "Search files";
  tree[2].node.accessibility_label = "Find";
  tree[3].node.command = "go";
  tree[3].node.icon = "arrow.right";
  tree[3].node.context_menu = items;
  install(tree);
  const std::uint64_t before = view().canvas.text_store_length;

  // The second edit works on slices the first one rebuilt, so a slice left pointing at the old
  // layout could show up here as wrong text. 300 bytes in and one out make 299.
  ASSERT_TRUE(edit(op(Op::insert, long_text)).has_value());
  ASSERT_TRUE(edit(op(Op::delete_backward)).has_value());
  const ViewCanvasState& canvas = view().canvas;
  EXPECT_EQ(canvas.text_store_length, before + 299);
  EXPECT_EQ(field().text, "ab" + long_text.substr(1));
  const WidgetNode& search = canvas.layout_nodes[2].node;
  const WidgetNode& button_node = canvas.layout_nodes[3].node;
  EXPECT_EQ(search.text, "query");
  EXPECT_EQ(search.placeholder, "Search files");
  EXPECT_EQ(search.accessibility_label, "Find");
  EXPECT_EQ(button_node.text, "Go");
  EXPECT_EQ(button_node.command, "go");
  EXPECT_EQ(button_node.icon, "arrow.right");
  ASSERT_EQ(button_node.context_menu.size(), 2u);
  EXPECT_EQ(button_node.context_menu[0].label, "Open");
  EXPECT_EQ(button_node.context_menu[1].label, "Rename");
  // Every slice lies in the store.
  for (std::string_view slice : {search.placeholder, button_node.command, button_node.context_menu[1].label}) {
    // Equal text is not enough: a slice still pointing at this test's own literals would compare
    // equal. Its address has to lie between the store's start and its used length.
    EXPECT_GE(slice.data(), canvas.text_store);
    EXPECT_LE(slice.data() + slice.size(), canvas.text_store + canvas.text_store_length);
  }
}

// Every slice kind the install packs must be packed again by an edit: the
// chart's series label and values, its category label, and the rich text's
// span texts and link sit after the field in the store, so a rebuild that
// left them behind would read the field's new bytes through them.
TEST_F(TextEditTest, EditsKeepChartLabelsAndSpansOfOtherWidgets) {
  const float values[] = {3, 5};
  const ChartSeries series[] = {{.values = values, .label = "sales"}};
  const std::string_view categories[] = {"Q1"};
  const TextSpan spans[] = {{.text = "see "}, {.text = "docs", .link = "https://x"}};
  std::vector<WidgetLayoutNode> tree = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                   {1, text_field, kField, {10, 10, 224, 32}, "ab"},
                                                   {1, chart, 6, {10, 50, 200, 100}},
                                                   {1, text, 7, {10, 160, 200, 20}}});
  tree[1].node.selection_range = range(2, 2);
  tree[2].node.chart_series = series;
  tree[2].node.chart_category_labels = categories;
  tree[3].node.spans = spans;
  install(tree);
  const std::string_view referenced[] = {"sales", "Q1", "see ", "docs", "https://x"};
  // 5 + 2 + 4 + 4 + 9 = 24 bytes that the edits must keep. The chart's float values do not count,
  // as they are not text.
  std::size_t others = 0;
  for (std::string_view r : referenced) others += r.size();

  // The caret follows the inserted bytes, so the second round inserts at 6 and the field grows
  // from 2 to 6 to 10 bytes.
  for (const std::string_view expected : {"abXYZW", "abXYZWXYZW"}) {
    ASSERT_TRUE(edit(op(Op::insert, "XYZW")).has_value());
    const ViewCanvasState& canvas = view().canvas;
    EXPECT_EQ(field().text, expected);
    const WidgetNode& chart_node = canvas.layout_nodes[2].node;
    ASSERT_EQ(chart_node.chart_series.size(), 1u);
    EXPECT_EQ(chart_node.chart_series[0].label, "sales");
    EXPECT_EQ(std::vector<float>(chart_node.chart_series[0].values.begin(), chart_node.chart_series[0].values.end()),
              (std::vector<float>{3, 5}));
    ASSERT_EQ(chart_node.chart_category_labels.size(), 1u);
    EXPECT_EQ(chart_node.chart_category_labels[0], "Q1");
    const WidgetNode& text_node = canvas.layout_nodes[3].node;
    ASSERT_EQ(text_node.spans.size(), 2u);
    EXPECT_EQ(text_node.spans[0].text, "see ");
    EXPECT_EQ(text_node.spans[1].text, "docs");
    EXPECT_EQ(text_node.spans[1].link, "https://x");
    // The store counts every byte still referenced, so a paste has exactly
    // the room that is left.
    ASSERT_EQ(canvas.text_store_length, expected.size() + others);
    const std::string_view slices[] = {chart_node.chart_series[0].label, chart_node.chart_category_labels[0],
                                       text_node.spans[0].text, text_node.spans[1].link};
    for (std::string_view slice : slices) {
      EXPECT_GE(slice.data(), canvas.text_store);
      EXPECT_LE(slice.data() + slice.size(), canvas.text_store + canvas.text_store_length);
    }
    // A text as long as the whole store is bound to be cut here. After the first round 6 + 24
    // bytes are used, which leaves 65,506, and after the second 65,502; the bare caret gives
    // nothing back.
    const std::string huge(kViewTextStoreBytes, 'p');
    EXPECT_EQ(clampCanvasWidgetPasteText(field(), canvas.text_store_length, huge).text.size(),
              kViewTextStoreBytes - expected.size() - others);
  }
  // The chart's semantic value still reads its series.
  const WidgetSemantics* chart_semantics = nullptr;
  for (std::size_t i = 0; i < view().canvas.semantics_count; ++i) {
    if (view().canvas.semantics[i].widget_id == 6) chart_semantics = &view().canvas.semantics[i];
  }
  ASSERT_NE(chart_semantics, nullptr);
  EXPECT_EQ(chart_semantics->numeric_value.value, 5.0f);
}

TEST_F(TextEditTest, AnEditPastTheViewsTextLimitChangesNothing) {
  // 65,536 bytes in all: 65,500 in a text, 36 in the field.
  const std::string big(kViewTextStoreBytes - 36, 'b');
  const std::string field_text(36, 'f');
  std::vector<WidgetLayoutNode> tree = layoutTree(
      {{0, text, 1, {0, 0, 400, 20}, big}, {0, text_field, kField, {10, 10, 224, 32}, field_text}});
  tree[0].node.hidden = 1;  // stored, but not drawn into the display list's smaller text arena
  tree[1].node.selection_range = range(36, 36);
  install(tree);
  // Copied out, because a rebuild would write into the same buffer and a view of it would then
  // compare equal to itself.
  const std::string store_before(view().canvas.text_store, view().canvas.text_store_length);
  const WidgetNode& node = view().canvas.layout_nodes[1].node;
  // The field alone would be 37 bytes long, far below the limit; it is the view's sum of 65,537
  // that is refused.
  const Result<std::optional<Rect>> result = applyCanvasWidgetTextEdit(view(), kField, op(Op::insert, "x"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error::WidgetTextTooLarge);
  EXPECT_EQ(node.text, field_text);
  EXPECT_EQ(node.selection_range, range(36, 36));
  EXPECT_EQ(std::string(view().canvas.text_store, view().canvas.text_store_length), store_before);
  // Replacing a byte keeps the total and is applied.
  ASSERT_TRUE(applyCanvasWidgetTextEdit(view(), kField, selectRange(0, 1)).has_value());
  ASSERT_TRUE(applyCanvasWidgetTextEdit(view(), kField, op(Op::insert, "x")).has_value());
  EXPECT_EQ(node.text[0], 'x');
}

TEST_F(TextEditTest, TheCaretIsScrolledIntoViewAfterAnEdit) {
  // A text input keeps its scroll offset in `value`. After the insert the text is 707 points wide,
  // so the clip of 200 cannot show both ends, and the end with the caret has to win.
  installField(std::string(100, 'a'), range(100, 100));
  ASSERT_TRUE(edit(op(Op::insert, "a")).has_value());
  // 101 bytes of 7 points in a 200-point clip: the largest offset.
  EXPECT_EQ(field().value, 508);
  // The caret at 0 has to pull the text back to its beginning, so the offset follows the caret in
  // both directions.
  ASSERT_TRUE(edit(move(Move::start)).has_value());
  EXPECT_EQ(field().value, 0);
}

TEST_F(TextEditTest, CaretIntoViewLeavesDisabledTextAreasAloneAndFollowsASelectionsFocus) {
  // Eight digits and seven newlines make 15 bytes, so 15 is the end of the last line and 13 the
  // end of the line before it. The area is 60 points high, too low to show all eight lines at
  // once.
  std::vector<WidgetLayoutNode> tree = layoutTree({{0, text_area, kField, {0, 0, 200, 60}, "1\n2\n3\n4\n5\n6\n7\n8"}});
  tree[0].node.disabled = 1;
  tree[0].node.selection_range = range(15, 15);
  install(tree);
  WidgetNode& area = view().canvas.layout_nodes[0].node;
  // Put back to 0 by hand, so that what is measured is the direct call below and not a scroll done
  // by the install.
  area.value = 0;
  scrollCanvasTextInputCaretIntoView(view(), 0);
  EXPECT_EQ(area.value, 0);
  // A selection whose focus end is on the last line scrolls that line into
  // view, as a caret there does.
  tree[0].node.disabled = 0;
  // Both entries have their caret end at 15, so the anchor at 13 must not change what is scrolled
  // to.
  for (const OptionalValue<ByteRange> selection : {range(13, 15), range(15, 15)}) {
    tree[0].node.selection_range = selection;
    install(tree);
    WidgetNode& shown = view().canvas.layout_nodes[0].node;
    shown.value = 0;
    scrollCanvasTextInputCaretIntoView(view(), 0);
    EXPECT_GT(shown.value, 0);
  }
}

// A record that reaches the field as it stands: window 1, the view "canvas" and the focus on id 5.
// Modifiers and text keep their defaults, and a case adds just what it is about.
CanvasWidgetKeyboardInput key(std::string_view name, CanvasWidgetKeyboardPhase phase = CanvasWidgetKeyboardPhase::key_down) {
  CanvasWidgetKeyboardInput k;
  k.window_id = 1;
  k.view_label = "canvas";
  k.key = name;
  k.phase = phase;
  k.focus_target.widget_id = kField;
  k.focus_target.present = 1;
  return k;
}

TEST_F(TextEditTest, KeysMapToEdits) {
  const auto with = [](CanvasWidgetKeyboardInput k, auto change) {
    change(k);
    return k;
  };
  const auto option = [](auto& k) { k.option = 1; };
  const auto command = [](auto& k) { k.primary_or_command = 1; };
  const auto shift = [](auto& k) { k.shift = 1; };
  const auto typed = [](auto& k) {
    k.phase = CanvasWidgetKeyboardPhase::text;
    k.text = "Q";
  };
  const struct {
    const char* what;
    WidgetKind kind;
    OptionalValue<ByteRange> composition;
    CanvasWidgetKeyboardInput record;
    std::string new_text;
    OptionalValue<ByteRange> new_selection;
  } cases[] = {
      {"escape clears a search field", search_field, kAbsent, key("Escape"), "", range(0, 0)},
      {"esc clears a search input", search_input, kAbsent, key("esc"), "", range(0, 0)},
      {"escape while composing", search_field, range(1, 3), key("escape"), "a d", range(1, 1)},
      {"escape in a text field", text_field, kAbsent, key("escape"), "abc d", range(2, 2)},
      {"shift-escape edits nothing", search_field, kAbsent, with(key("escape"), shift), "abc d", range(2, 2)},
      {"enter in a text area", text_area, kAbsent, key("Enter"), "ab\nc d", range(3, 3)},
      {"return in a text field", text_field, kAbsent, key("return"), "abc d", range(2, 2)},
      {"arrow up in a field", text_field, kAbsent, key("ArrowUp"), "abc d", range(0, 0)},
      {"shift arrow down in a field", input_field, kAbsent, with(key("arrowdown"), shift), "abc d", range(2, 5)},
      {"arrow up on a text area's first line", text_area, kAbsent, key("arrowup"), "abc d", range(0, 0)},
      {"shift arrow down on its last line", text_area, kAbsent, with(key("arrowdown"), shift), "abc d", range(2, 5)},
      {"backspace", text_field, kAbsent, key("Backspace"), "ac d", range(1, 1)},
      {"option backspace", text_field, kAbsent, with(key("backspace"), option), "c d", range(0, 0)},
      {"option delete", text_field, kAbsent, with(key("delete"), option), "ab d", range(2, 2)},
      {"command-a", text_field, kAbsent, with(key("A"), command), "abc d", range(0, 5)},
      {"command arrow right", text_field, kAbsent, with(key("arrowright"), command), "abc d", range(5, 5)},
      {"option arrow right", text_field, kAbsent, with(key("arrowright"), option), "abc d", range(3, 3)},
      {"option-command arrow", text_field, kAbsent, with(with(key("arrowright"), option), command), "abc d", range(2, 2)},
      {"home", text_field, kAbsent, key("home"), "abc d", range(0, 0)},
      {"end extends with shift", text_field, kAbsent, with(key("end"), shift), "abc d", range(2, 5)},
      {"an unknown key", text_field, kAbsent, key("f5"), "abc d", range(2, 2)},
      {"typed text", text_field, kAbsent, with(key(""), typed), "abQc d", range(3, 3)},
      {"typed text under command", text_field, kAbsent, with(with(key(""), typed), command), "abc d", range(2, 2)},
      {"key up", text_field, kAbsent, key("backspace", CanvasWidgetKeyboardPhase::key_up), "abc d", range(2, 2)},
      {"an attached request wins", text_field, kAbsent,
       with(key("backspace"), [](auto& k) { k.edit = op(Op::insert, "Z"); }), "abZc d", range(3, 3)},
  };
  // Each row starts from "abc d" with the caret at 2. Escape with "bc" marked gives "a d" and the
  // caret at 1, where the same key without a composition empties the search field. Option+Delete
  // takes "c", the rest of the word, and gives "ab d". Option and command held together match no
  // row, so the arrow leaves the caret at 2.
  for (const auto& c : cases) {
    installField("abc d", range(2, 2), c.composition, c.kind);
    ASSERT_TRUE(updateCanvasWidgetTextFromKeyboard(runtime(), c.record).has_value()) << c.what;
    EXPECT_EQ(field().text, c.new_text) << c.what;
    EXPECT_EQ(field().selection_range, c.new_selection) << c.what;
    // The composition needs no part in this: the one row that has one changes the text as well.
    // Only a row that edits may leave something dirty, which needs the install to have left the
    // count at 0.
    const bool changed = field().text != "abc d" || field().selection_range != range(2, 2);
    EXPECT_EQ(runtime().dirty_count > 0, changed) << c.what;
  }
}

// Each refused record is answered as success and leaves the text alone. One thing is wrong at a
// time, which is why the record is built anew for the second attempt.
TEST_F(TextEditTest, KeysReachOnlyTheFocusedEnabledInputOfAGpuView) {
  installField("abc", range(3, 3));
  CanvasWidgetKeyboardInput k = key("backspace");
  k.view_label = "other";
  ASSERT_TRUE(updateCanvasWidgetTextFromKeyboard(runtime(), k).has_value());
  k = key("backspace");
  k.focus_target.present = 0;
  ASSERT_TRUE(updateCanvasWidgetTextFromKeyboard(runtime(), k).has_value());
  field().disabled = 1;
  ASSERT_TRUE(updateCanvasWidgetTextFromKeyboard(runtime(), key("backspace")).has_value());
  EXPECT_EQ(field().text, "abc");
}

TEST_F(TextEditTest, PasteIsCutToTheRoomLeftInTheStore) {
  // The node is never installed: the cut works from the node and the count of used bytes handed
  // in.
  WidgetNode node;
  node.kind = text_field;
  node.text = "abcdefgh";
  node.selection_range = range(1, 7);
  const std::string twenty(20, 'p');
  // 6 bytes are free (65,536 less 65,530) and replacing the selection of 1 to 7 gives back 6 more,
  // so 12 of the 20 fit.
  PasteText paste = clampCanvasWidgetPasteText(node, 65530, twenty);
  EXPECT_EQ(paste.text.size(), 12u);
  EXPECT_TRUE(paste.truncated);

  node.selection_range = kAbsent;
  const struct {
    std::string text;
    std::uint64_t used;
    std::size_t expected;
    bool truncated;
  } cases[] = {
      {"abc", 0, 3, false},
      {"abc", kViewTextStoreBytes - 2, 2, true},
      {"abc", kViewTextStoreBytes, 0, true},
      {"abc", kViewTextStoreBytes + 5, 0, true},
      {"a\xC3\xA9", kViewTextStoreBytes - 2, 1, true},           // é would be split
      {"\xE2\x82\xAC" "x", kViewTextStoreBytes - 3, 3, true},  // € fits whole
  };
  // Room does not go below 0: 5 bytes over the limit leave room for none, where an unsigned
  // difference would wrap to a huge number. With room for 2, "a" and the 2-byte letter after it
  // are cut to 1.
  for (const auto& c : cases) {
    paste = clampCanvasWidgetPasteText(node, c.used, c.text);
    EXPECT_EQ(paste.text.size(), c.expected) << c.text << " " << c.used;
    EXPECT_EQ(paste.truncated, c.truncated) << c.text << " " << c.used;
  }
  // A composition is what a paste replaces, before the selection.
  node.composition_range = range(0, 4);
  // The store is full, so just the replaced bytes give room: 4 for the composition, though the
  // selection would give 8.
  node.selection_range = range(0, 8);
  EXPECT_EQ(clampCanvasWidgetPasteText(node, kViewTextStoreBytes, twenty).text.size(), 4u);
}

TEST_F(TextEditTest, CopyTakesTheFocusedInputElseTheSelectedText) {
  std::vector<WidgetLayoutNode> tree = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                   {1, text_field, kField, {10, 10, 224, 32}, "field"},
                                                   {1, text, 6, {10, 50, 224, 20}, "static words"}});
  tree[1].node.selection_range = range(1, 3);
  tree[2].node.selection_range = range(7, 12);
  install(tree);
  ViewCanvasState& canvas = view().canvas;
  // No input has the focus yet, so the copy comes from the static text: bytes 7 to 12 of "static
  // words".
  canvas.text_selection_owner_id = 6;
  EXPECT_EQ(canvasWidgetCopyText(view()), "words");
  canvas.focused_widget_id = kField;
  EXPECT_EQ(canvasWidgetCopyText(view()), "ie");
  // A caret without a range is nothing to copy, even in the focused input, so the static text's
  // selection is taken again.
  canvas.layout_nodes[1].node.selection_range = range(2, 2);
  EXPECT_EQ(canvasWidgetCopyText(view()), "words");
  EXPECT_EQ(canvasWidgetSelectionSliceById(view(), 6, true), std::nullopt);
  EXPECT_EQ(canvasWidgetEditableSelectionText(runtime(), 0, 6), std::nullopt);
  EXPECT_EQ(editableSelectionText(runtime(), 0, kField), std::nullopt);
  canvas.layout_nodes[1].node.selection_range = range(5, 0);
  EXPECT_EQ(editableSelectionText(runtime(), 0, kField), "field");
  // The selection is still 5 to 0, so the disabled mark alone makes the answer empty.
  canvas.layout_nodes[1].node.disabled = 1;
  EXPECT_EQ(canvasWidgetEditableSelectionText(runtime(), 0, kField), std::nullopt);
  EXPECT_EQ(canvasWidgetEditableSelectionText(runtime(), 0, 0), std::nullopt);
}

}  // namespace
}  // namespace teskar
