/*
 * Checks what installing a widget tree into a canvas view accepts, copies and refuses. The tests
 * build trees with layoutTree from buffers they own, install them, then read the result directly
 * out of the view's canvas state: nodes, text store, arenas, semantics and revision. Refusal tests
 * first install a good tree, so that an unchanged view can be told from an empty one. Move tests
 * install into slot 1, remove slot 0, and expect the slices to refer to the storage of the slot
 * the view ends up in. ChartAndSpans and expectChartAndSpans form a pair: one supplies known data,
 * the other looks for exactly that data.
 */
#include "teskar/interaction/widget_install.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/chart_emitters.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

class InstallTest : public CanvasViewTest {};

// The installed tree has two nodes and the refused ones three, so a partial copy would show in the
// node count or in the second node's id (2 before, 11 or 12 in the candidates).
TEST_F(InstallTest, RefusesBrokenTreesAndLeavesTheViewUnchanged) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, button, 2, {0, 0, 50, 20}}}));
  // Read after the good install, so that a later difference can only come from a refused tree.
  const std::uint64_t revision = view().canvas.widget_revision;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    // The lambdas capture nothing, which is what lets them convert to this plain function pointer.
    // Each one spoils a single property of an otherwise well-formed tree.
    void (*breakTree)(std::vector<WidgetLayoutNode>&);
    Error error;
  } cases[] = {
      {"forward parent", [](auto& n) { n[1].parent_index = {2, true}; }, Error::InvalidViewOptions},
      {"parent not one level up", [](auto& n) { n[2].parent_index = {0, true}; }, Error::InvalidViewOptions},
      {"depth 32", [](auto& n) { n[0].depth = 32; }, Error::WidgetDepthExceeded},
      {"kind past the last", [](auto& n) { n[1].node.kind = static_cast<WidgetKind>(61); }, Error::InvalidViewOptions},
      {"negative width", [](auto& n) { n[2].frame.width = -1; }, Error::InvalidViewOptions},
      {"infinite height", [](auto& n) { n[2].frame.height = std::numeric_limits<float>::infinity(); },
       Error::InvalidViewOptions},
  };
  for (const auto& c : cases) {
    // Built afresh for each case so that damage does not add up. The depths 0, 1, 2 matter to the
    // parent cases: pointing node 1 at node 2 makes a parent come after its child, and pointing
    // node 2 at node 0 skips a level.
    std::vector<WidgetLayoutNode> nodes = layoutTree(
        {{0, stack, 10, {0, 0, 10, 10}}, {1, row, 11, {0, 0, 10, 10}}, {2, button, 12, {0, 0, 10, 10}}});
    c.breakTree(nodes);
    const Status status = installCanvasWidgetTree(runtime(), 0, nodes);
    // Must stop the test on failure, since the error is read from the status next and exists only
    // when there is no value.
    ASSERT_FALSE(status.has_value()) << c.what;
    EXPECT_EQ(status.error(), c.error) << c.what;
    EXPECT_EQ(view().canvas.layout_node_count, 2u) << c.what;
    EXPECT_EQ(view().canvas.layout_nodes[1].node.widget_id, 2u) << c.what;
    EXPECT_EQ(view().canvas.widget_revision, revision) << c.what;
  }
  // NaN answers false to ordered comparisons, so a test such as "less than zero" would let it
  // through. It sits in x here, which shows that positions are checked as well as sizes.
  std::vector<WidgetLayoutNode> nan_frame = layoutTree({{0, button, 1, {nan, 0, 10, 10}}});
  EXPECT_EQ(installCanvasWidgetTree(runtime(), 0, nan_frame).error(), Error::InvalidViewOptions);

  std::vector<WidgetLayoutNode> too_much_text = layoutTree({{0, text, 1, {0, 0, 10, 10}}});
  // One byte more than the whole text store holds. The node only views this string, so it has to
  // live until the install returns.
  const std::string big(kViewTextStoreBytes + 1, 'x');
  too_much_text[0].node.text = big;
  EXPECT_EQ(installCanvasWidgetTree(runtime(), 0, too_much_text).error(), Error::WidgetTextTooLarge);
  harness().addView(1, "web", ViewKind::webview);
  EXPECT_EQ(installCanvasWidgetTree(runtime(), 1, nan_frame).error(), Error::InvalidViewOptions);
  // Slot 7 has no view and the tree has a bad frame too; ViewNotFound tells that the view is
  // looked up before the nodes are judged.
  EXPECT_EQ(installCanvasWidgetTree(runtime(), 7, nan_frame).error(), Error::ViewNotFound);
}

TEST_F(InstallTest, CopiesTextsAndMenusIntoTheViewAndInvalidatesIt) {
  {
    // These buffers belong to the inner scope. After it ends, only a copy made by the install can
    // supply the strings compared below.
    std::string label = "Save";
    std::string command = "file.save";
    // The second item is a separator with an empty label: it takes a place in the menu but no
    // bytes in the text store.
    const WidgetMenuItem items[] = {{"Cut", 1, 0}, {"", 1, 1}};
    std::vector<WidgetLayoutNode> nodes =
        layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, button, 2, {0, 0, 50, 20}, label}});
    nodes[1].node.command = command;
    nodes[1].node.context_menu = items;
    ASSERT_TRUE(installCanvasWidgetTree(runtime(), 0, nodes).has_value());
    label.assign("XXXX");  // the producer's buffers change after the copy
    command.assign("XXXXXXXXX");
  }
  const WidgetNode& button_node = view().canvas.layout_nodes[1].node;
  EXPECT_EQ(button_node.text, "Save");
  EXPECT_EQ(button_node.command, "file.save");
  ASSERT_EQ(button_node.context_menu.size(), 2u);
  EXPECT_EQ(button_node.context_menu[0].label, "Cut");
  EXPECT_EQ(button_node.context_menu[1].separator, 1);
  EXPECT_EQ(view().canvas.context_menu_item_count, 2u);
  // "Save", "file.save" and "Cut" are packed into one store, 16 bytes together, with no
  // terminators between them.
  EXPECT_EQ(view().canvas.text_store_length, 4u + 9u + 3u);
  EXPECT_TRUE(view().canvas.widget_display);
  EXPECT_GT(view().canvas.widget_revision, 0u);
  // One record for the stack and one for the button.
  EXPECT_EQ(view().canvas.semantics_count, 2u);
  // The whole view first; the refresh then adds what it drew.
  ASSERT_GE(runtime().dirty_count, 1u);
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{0, 0, 400, 300}));

  // Removing an earlier view moves this one down a slot; its slices follow.
  harness().addView(1, "second", ViewKind::gpu_surface);
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, button, 9, {0, 0, 50, 20}, "Moved"}});
  ASSERT_TRUE(installCanvasWidgetTree(runtime(), 1, nodes).has_value());
  // The view in slot 1 becomes slot 0, while the bytes it was moved from remain in slot 1.
  removeViewAt(runtime(), 0);
  view(1).canvas.text_store[0] = '!';  // the old slot's bytes no longer matter
  EXPECT_EQ(view(0).canvas.layout_nodes[0].node.text, "Moved");
  // Equal characters could still be read through a pointer into the old slot, so the address is
  // compared too. The label is the tree's only text and therefore starts the store.
  EXPECT_EQ(view(0).canvas.layout_nodes[0].node.text.data(), view(0).canvas.text_store);
  // So do the semantics collected from it.
  ASSERT_EQ(view(0).canvas.semantics_count, 1u);
  EXPECT_EQ(view(0).canvas.semantics[0].label, "Moved");
  // The semantics hold no text of their own here: their label is a slice of the same store and
  // must be rebased along with the node's.
  EXPECT_EQ(view(0).canvas.semantics[0].label.data(), view(0).canvas.text_store);
}

// A chart with two series and category labels, and a rich text of two spans,
// all built in buffers that the test overwrites after installing.
struct ChartAndSpans {
  float values[4] = {1, 2, 3, 4};
  float lower[4] = {0, 1, 1, 2};
  std::string series_label = "sales";
  std::string category = "Q1";
  std::string span_text = "see ";
  std::string link = "docs";
  // The nodes refer to these arrays, and the arrays to the buffers above, so both levels have to
  // be copied by an install.
  ChartSeries series[2];
  std::string_view categories[1];
  TextSpan spans[2];

  // The returned nodes view this object's members, so it must stay alive and in place until they
  // are installed.
  std::vector<WidgetLayoutNode> tree() {
    series[0] = ChartSeries{.values = values, .label = series_label};
    // Shares its values with the first series; a copy still stores them once for each series that
    // names them.
    series[1] = ChartSeries{.values = values, .second_values = lower, .kind = ChartSeriesKind::band};
    categories[0] = category;
    spans[0] = TextSpan{.text = span_text};
    // Text and link are the same four bytes at the source, yet each is copied separately.
    spans[1] = TextSpan{.text = link, .link = link};
    std::vector<WidgetLayoutNode> nodes = layoutTree(
        {{0, stack, 1, {0, 0, 400, 300}}, {1, chart, 4, {0, 0, 200, 100}}, {1, text, 5, {0, 120, 200, 20}}});
    nodes[1].node.chart_series = series;
    nodes[1].node.chart_category_labels = categories;
    nodes[1].node.chart_hover_detail = 1;
    nodes[2].node.spans = spans;
    return nodes;
  }

  // The replacement strings have the lengths of the originals, so a slice still pointing at the
  // source would read changed characters. The lower values are left as they are;
  // expectChartAndSpans checks where their copy lives instead.
  void scribble() {
    std::fill(std::begin(values), std::end(values), -1.0f);
    series_label.assign("XXXXX");
    category.assign("XX");
    span_text.assign("XXXX");
    link.assign("XXXX");
  }
};

// The chart point under the left and right ends of the plot, and the labels
// and spans, read from the view's own copies.
void expectChartAndSpans(const Runtime& runtime, std::uint32_t view_index) {
  const RuntimeView& v = runtime.views[view_index];
  const WidgetNode& chart_node = v.canvas.layout_nodes[1].node;
  // The layout keeps the computed frame beside the node, while the plot rectangle is worked out
  // from the frame inside the node, so a copy of the node is given the layout's frame.
  WidgetNode laid_out = chart_node;
  laid_out.frame = v.canvas.layout_nodes[1].frame;
  const Rect plot = chartWidgetPlotRect(laid_out, v.canvas.theme);
  // With no width both ends would be the same x, and the two hover checks below could not tell the
  // first point from the last.
  ASSERT_GT(plot.width, 0);
  EXPECT_EQ(canvasChartHoverIndexForId(runtime, view_index, 4, plot.x), 0u);
  // Four values make indices 0 to 3, so the right edge of the plot picks 3.
  EXPECT_EQ(canvasChartHoverIndexForId(runtime, view_index, 4, plot.x + plot.width), 3u);
  ASSERT_EQ(chart_node.chart_series.size(), 2u);
  EXPECT_EQ(chart_node.chart_series[0].label, "sales");
  EXPECT_EQ(chart_node.chart_series[1].second_values[3], 2);
  EXPECT_EQ(chart_node.chart_series[1].values[3], 4);
  ASSERT_EQ(chart_node.chart_category_labels.size(), 1u);
  EXPECT_EQ(chart_node.chart_category_labels[0], "Q1");
  const WidgetNode& rich = v.canvas.layout_nodes[2].node;
  ASSERT_EQ(rich.spans.size(), 2u);
  EXPECT_EQ(rich.spans[0].text, "see ");
  EXPECT_EQ(rich.spans[1].link, "docs");
  // Tells whether a slice starts within a block of the given size: the first byte counts, the one
  // just past the end does not.
  const auto inside = [&](const void* p, const void* begin, std::size_t bytes) {
    return p >= begin && p < static_cast<const char*>(begin) + bytes;
  };
  const CanvasTreeArenas& arenas = v.canvas.tree_arenas;
  // Addresses are checked because right values alone do not prove that they are read from this
  // view's own arena.
  EXPECT_TRUE(inside(chart_node.chart_series[1].second_values.data(), arenas.chart_values, sizeof arenas.chart_values));
  EXPECT_TRUE(inside(rich.spans[1].link.data(), v.canvas.text_store, sizeof v.canvas.text_store));
}

TEST_F(InstallTest, ChartsAndSpansAreCopiedAndFollowAMovedView) {
  ChartAndSpans data;
  ASSERT_TRUE(installCanvasWidgetTree(runtime(), 0, data.tree()).has_value());
  // Has to come before the check, which would otherwise pass with slices still viewing the source.
  data.scribble();
  expectChartAndSpans(runtime(), 0);
  EXPECT_EQ(view().canvas.tree_arenas.chart_series_count, 2u);
  // Four values for the first series, then four values and four second values for the band: 4 + 4
  // + 4 = 12.
  EXPECT_EQ(view().canvas.tree_arenas.chart_value_count, 12u);
  EXPECT_EQ(view().canvas.tree_arenas.text_span_count, 2u);
  // In order of the sum: "sales", "Q1", "see ", and "docs" twice, as text and as link, 19 bytes in
  // all.
  EXPECT_EQ(view().canvas.text_store_length, 5u + 2u + 4u + 4u + 4u);

  // Moved down a slot, the copy reads from the new slot only.
  harness().addView(1, "second", ViewKind::gpu_surface);
  ChartAndSpans again;
  ASSERT_TRUE(installCanvasWidgetTree(runtime(), 1, again.tree()).has_value());
  removeViewAt(runtime(), 0);
  // After the removal slot 1 is the vacated one. Its texts, values, series and spans are all
  // overwritten, so a slice left behind at any level would give wrong answers.
  ViewCanvasState& old_slot = view(1).canvas;
  std::fill(std::begin(old_slot.text_store), std::end(old_slot.text_store), 'X');
  CanvasTreeArenas& old_arenas = old_slot.tree_arenas;
  std::fill(std::begin(old_arenas.chart_values), std::end(old_arenas.chart_values), -1.0f);
  std::fill(std::begin(old_arenas.chart_series), std::end(old_arenas.chart_series), ChartSeries{});
  std::fill(std::begin(old_arenas.text_spans), std::end(old_arenas.text_spans), TextSpan{});
  expectChartAndSpans(runtime(), 0);
}

TEST_F(InstallTest, ArenaOverflowIsRefusedAndLeavesTheViewUnchanged) {
  // Each container is one element over its arena. The series, spans and labels are default-made
  // and carry no values or text, so only their number can be the reason for the refusal.
  std::vector<float> values(kViewChartValueCapacity + 1, 1.0f);
  std::vector<ChartSeries> series(kViewChartSeriesCapacity + 1);
  std::vector<TextSpan> spans(kViewTextSpanCapacity + 1);
  std::vector<std::string_view> labels(kViewChartCategoryLabelCapacity + 1);
  // Fills the store exactly. The chart node's own text "t" is the one byte that takes the total
  // past the end.
  const std::string long_label(kViewTextStoreBytes, 'x');
  const ChartSeries too_many_values[] = {{.values = values}};
  const ChartSeries long_series_label[] = {{.label = long_label}};
  // The first span is short and the second is the one that cannot fit, so the refusal arises
  // partway through a node's spans.
  const TextSpan long_span[] = {{.text = "ab"}, {.text = long_label}};
  const struct {
    const char* what;
    // All cases share one signature, and each lambda uses just the argument it needs. The labels
    // have no column in the table and are passed by the loop.
    void (*fill)(WidgetNode&, std::span<const ChartSeries>, std::span<const TextSpan>, std::span<const std::string_view>);
    std::span<const ChartSeries> series;
    std::span<const TextSpan> spans;
    Error error;
  } cases[] = {
      {"65 series", [](WidgetNode& n, auto s, auto, auto) { n.chart_series = s; }, series, {}, Error::WidgetNodeLimitReached},
      {"16,385 values", [](WidgetNode& n, auto s, auto, auto) { n.chart_series = s; }, too_many_values, {},
       Error::WidgetNodeLimitReached},
      {"1025 spans", [](WidgetNode& n, auto, auto t, auto) { n.spans = t; }, {}, spans, Error::WidgetNodeLimitReached},
      {"513 labels", [](WidgetNode& n, auto, auto, auto l) { n.chart_category_labels = l; }, {}, {},
       Error::WidgetNodeLimitReached},
      {"series label past the store", [](WidgetNode& n, auto s, auto, auto) { n.chart_series = s; }, long_series_label,
       {}, Error::WidgetTextTooLarge},
      {"span text past the store", [](WidgetNode& n, auto, auto t, auto) { n.spans = t; }, {}, long_span,
       Error::WidgetTextTooLarge},
  };
  ChartAndSpans data;
  // This richer tree is what every refused one must leave behind, its arenas included.
  install(data.tree());
  for (const auto& c : cases) {
    std::vector<WidgetLayoutNode> nodes =
        layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, chart, 9, {0, 0, 10, 10}, "t"}});
    c.fill(nodes[1].node, c.series, c.spans, labels);
    const Status status = installCanvasWidgetTree(runtime(), 0, nodes);
    ASSERT_FALSE(status.has_value()) << c.what;
    EXPECT_EQ(status.error(), c.error) << c.what;
    // Run after each case, so that a refused tree that had overwritten part of an arena is caught
    // at the case that did it.
    expectChartAndSpans(runtime(), 0);
  }
}

TEST_F(InstallTest, SixteenAnchoredSurfacesAtMost) {
  // A stack with `surfaces` buttons, each holding an anchored popover.
  const auto tree = [](std::size_t surfaces) {
    std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}}});
    for (std::size_t i = 0; i < surfaces; ++i) {
      // Gives each pair two ids of its own: 10 and 11, then 12 and 13, clear of the stack's id 1.
      const std::uint64_t id = 10 + 2 * i;
      const float y = static_cast<float>(i) * 10;
      nodes.push_back({.node = {.widget_id = id, .kind = button}, .depth = 1, .parent_index = {0, true},
                       .frame = {0, y, 50, 10}});
      // The parent is the button just added, whose index is read before the popover goes in. For
      // the first pair the vector holds two nodes, so the parent is 1; for the second it holds
      // four, so it is 3.
      nodes.push_back({.node = {.widget_id = id + 1, .floating = 1, .kind = popover}, .depth = 2,
                       .parent_index = {nodes.size() - 1, true}, .frame = {60, y, 100, 40}});
    }
    return nodes;
  };
  // Exactly the capacity must still be accepted; one surface more is refused below.
  install(tree(kViewAnchoredSurfaceCapacity));
  EXPECT_EQ(view().canvas.layout_node_count, 1 + 2 * kViewAnchoredSurfaceCapacity);
  const std::uint64_t revision = view().canvas.widget_revision;
  EXPECT_EQ(installCanvasWidgetTree(runtime(), 0, tree(kViewAnchoredSurfaceCapacity + 1)).error(),
            Error::WidgetNodeLimitReached);
  EXPECT_EQ(view().canvas.layout_node_count, 1 + 2 * kViewAnchoredSurfaceCapacity);
  EXPECT_EQ(view().canvas.widget_revision, revision);
}

TEST_F(InstallTest, MovedTextInputsHaveTheirScrollOffsetsClampedAgain) {
  harness().addView(1, "second", ViewKind::gpu_surface);
  ASSERT_TRUE(installCanvasWidgetTree(runtime(), 1,
                                      layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                  {1, text_field, 2, {0, 0, 200, 30}, "ab"},
                                                  {1, text_area, 3, {0, 40, 200, 80}, "short"}}))
                  .has_value());
  // Offsets left past what the short texts can scroll.
  view(1).canvas.layout_nodes[1].node.value = 500;
  // For text inputs the node's value is the scroll offset. Writing it directly puts it out of
  // range without going through an install.
  view(1).canvas.layout_nodes[2].node.value = 500;
  removeViewAt(runtime(), 0);
  // Both texts fit inside their frames, so zero is the only offset the clamp can leave.
  EXPECT_EQ(view(0).canvas.layout_nodes[1].node.value, 0);
  EXPECT_EQ(view(0).canvas.layout_nodes[2].node.value, 0);
  EXPECT_EQ(view(0).canvas.layout_nodes[1].node.text, "ab");
}

TEST_F(InstallTest, EditedTextSurvivesWhileTheProducerSuppliesTheSameText) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, text_field, 2, {0, 0, 200, 30}, "ab"}}));
  // The user typed "c": the view's copy now differs from what was supplied.
  WidgetNode& field = view().canvas.layout_nodes[1].node;
  // Appends behind the used part of the store: "ab" takes bytes 0 and 1, so "abc" goes to 2
  // through 4.
  std::memcpy(view().canvas.text_store + view().canvas.text_store_length, "abc", 3);
  field.text = std::string_view(view().canvas.text_store + view().canvas.text_store_length, 3);
  // Raised only after the slice is made, because the slice starts at the old length.
  view().canvas.text_store_length += 3;
  // A collapsed range at byte 3, the caret behind the typed "c".
  field.selection_range = {{3, 3}, true};

  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, text_field, 2, {0, 0, 200, 30}, "ab"}}));
  const WidgetNode& kept = view().canvas.layout_nodes[1].node;
  // The producer's "ab" is measured against what it supplied last time, not against the edited
  // "abc".
  EXPECT_EQ(kept.text, "abc");
  ASSERT_TRUE(kept.selection_range.set);
  EXPECT_EQ(kept.selection_range.value.end, 3u);

  // Supplying the same text again still keeps the edit.
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, text_field, 2, {0, 0, 200, 30}, "ab"}}));
  // Had the previous install recorded "abc" as the supplied text, this "ab" would look new and the
  // edit would be lost.
  EXPECT_EQ(view().canvas.layout_nodes[1].node.text, "abc");

  // A new text from the producer wins, with the tree's own (empty) state.
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, text_field, 2, {0, 0, 200, 30}, "xy"}}));
  EXPECT_EQ(view().canvas.layout_nodes[1].node.text, "xy");
  EXPECT_FALSE(view().canvas.layout_nodes[1].node.selection_range.set);
}

TEST_F(InstallTest, TextSelectionStaysOnTheSameText) {
  install(layoutTree({{0, text, 5, {0, 0, 200, 30}, "hello"}}));
  // Selects "ell". Both texts are five bytes long, so the range would also fit "world"; it is
  // dropped below because the text changed, not because it is out of bounds.
  view().canvas.layout_nodes[0].node.selection_range = {{1, 4}, true};
  install(layoutTree({{0, text, 5, {0, 0, 200, 30}, "hello"}}));
  EXPECT_TRUE(view().canvas.layout_nodes[0].node.selection_range.set);
  install(layoutTree({{0, text, 5, {0, 0, 200, 30}, "world"}}));
  EXPECT_FALSE(view().canvas.layout_nodes[0].node.selection_range.set);
}

}  // namespace
}  // namespace teskar

namespace teskar {
namespace {

// A tree refused by the display list's limits (its text, or ids the list
// cannot tell apart) leaves every byte of the view as it was: tree, texts,
// semantics, display list, theme, focus, hover and scroll states; nothing is
// invalidated.
TEST_F(InstallTest, ATreeTheListCannotHoldChangesNothing) {
  std::vector<WidgetLayoutNode> shown = layoutTree({{0, scroll_view, 1, {0, 0, 400, 300}},
                                                    {1, text_field, 2, {0, 0, 200, 28}, "hello"},
                                                    {1, button, 3, {0, 40, 80, 28}, "Go"}});
  shown[1].node.selection_range = {{1, 4}, true};
  install(shown);
  // Set by hand to values other than the defaults, so that a reset during a refused install would
  // show.
  view().canvas.focused_widget_id = 2;
  view().canvas.focus_visible_widget_id = 2;
  view().canvas.hovered_widget_id = 3;
  view().canvas.theme.body_text_size = 15;
  // Brings the stored display list in line with the state just set.
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).has_value());
  // Cleared after the refresh, which may itself dirty rectangles and ask for a frame.
  runtime().dirty_count = 0;
  runtime().frame_needed = false;
  // A view as wide as the line below: all of the line can be seen.
  view().frame.width = 1e30f;

  const std::string wide(40000, 'x');
  // Five labels of 8,000 bytes add up to the 40,000 of the single wide line, so the same limit is
  // reached once by one text and once by a sum.
  const std::string part(8000, 'y');
  // Labels that overflow their frames visibly, each as wide as the view.
  std::vector<WidgetLayoutNode> labels = layoutTree({{0, stack, 1, {0, 0, 1e30f, 300}},
                                                     {1, text, 4, {0, 0, 1e30f, 20}, part},
                                                     {1, text, 5, {0, 20, 1e30f, 20}, part},
                                                     {1, text, 6, {0, 40, 1e30f, 20}, part},
                                                     {1, text, 7, {0, 60, 1e30f, 20}, part},
                                                     {1, text, 8, {0, 80, 1e30f, 20}, part}});
  for (WidgetLayoutNode& label : labels) label.node.text_overflow = 1;
  // buildChangeList lets texts be left out only while the view's stored list already leaves some
  // out. The small tree shown first does not, so too much visible text is refused here instead of
  // cut.
  const struct {
    const char* what;
    std::vector<WidgetLayoutNode> nodes;
    Error error;
  } cases[] = {
      {"a line the list cannot hold, seen whole", layoutTree({{0, text_area, 2, {0, 0, 1e30f, 300}, wide}}),
       Error::CanvasTextTooLarge},
      {"labels seen whole adding up past the list's text", labels, Error::CanvasTextTooLarge},
      {"one id on two buttons", layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                            {1, button, 9, {0, 0, 50, 20}, "a"},
                                            {1, button, 9, {0, 30, 50, 20}, "b"}}),
       Error::DuplicateObjectId},
  };
  // Kept on the heap because a view holds its stores and arenas inside itself and is large for a
  // stack.
  auto before = std::make_unique<std::byte[]>(sizeof(RuntimeView));
  // Taken once, after the last setup step; each case is compared with this same snapshot, so
  // changes cannot build up unseen.
  std::memcpy(before.get(), &view(), sizeof(RuntimeView));
  for (const auto& c : cases) {
    const Status status = installCanvasWidgetTree(runtime(), 0, c.nodes);
    ASSERT_FALSE(status.has_value()) << c.what;
    EXPECT_EQ(status.error(), c.error) << c.what;
    // Comparing raw bytes also covers fields that no check names. The dirty count and the frame
    // flag belong to the runtime, not the view, and are checked separately.
    EXPECT_EQ(std::memcmp(before.get(), &view(), sizeof(RuntimeView)), 0) << c.what;
    EXPECT_EQ(runtime().dirty_count, 0u) << c.what;
    EXPECT_FALSE(runtime().frame_needed) << c.what;
  }
}

}  // namespace
}  // namespace teskar
