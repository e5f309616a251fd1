// A change of a node (an edit, a selection, a value, hover, focus, a
// scroll) is drawn where the node is drawn: through the transforms of the
// node and its ancestors and within its clipping ancestors as they are
// drawn. After the change's next frame the view's list is the list a fresh
// install of the same tree draws, and the surface presented incrementally
// shows what a whole repaint of the frame shows.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "teskar/canvas/drawn_view_fixture.hpp"
#include "teskar/interaction/scroll_views.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_actions.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_scroll.hpp"

namespace teskar {
namespace {

using enum WidgetKind;
using Op = CanvasWidgetTextEditOperation;

// The view "canvas" (400 × 300) and the view "fresh" of DrawnViewTest.
class DrawnChanges : public DrawnViewTest {
 protected:
  static Result<std::optional<Rect>> edit(std::uint64_t id, CanvasWidgetTextEditRequest request) {
    request.present = 1;
    return editCanvasWidgetText(runtime(), 0, id, request);
  }

  // One random change of a generated view; what it did, for the trace.
  static std::string randomChange(std::mt19937& random, const RandomView& v);
};

// --- The cases met in use ---------------------------------------------------------------

struct TypedCase {
  const char* what;
  std::vector<WidgetLayoutNode> nodes;
  std::string_view typed;
};

std::vector<TypedCase> typedCases() {
  std::vector<TypedCase> cases;
  // A text field laid out right of a clipping panel, moved into it by its
  // own transform.
  cases.push_back({"field moved in by its transform",
                   layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                               {1, panel, 2, {20, 20, 300, 200}},
                               {2, text_field, 5, {1240, 40, 200, 32}, "hello"}}),
                   " WORLD"});
  cases.back().nodes[1].node.clips_children = 1;
  setTransform(cases.back().nodes[2], {1, 0, 0, 1, -1200, 0});
  // A pager sliding its page in: the transform is on the column holding
  // the field.
  cases.push_back({"column moved in by its transform",
                   layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                               {1, panel, 2, {20, 20, 300, 200}},
                               {2, column, 3, {1230, 30, 240, 100}},
                               {3, text_field, 5, {1240, 40, 200, 32}, "hello"}}),
                   " WORLD"});
  cases.back().nodes[1].node.clips_children = 1;
  setTransform(cases.back().nodes[2], {1, 0, 0, 1, -1200, 0});
  // The column laid out right of the panel and turned a quarter turn about
  // (300, 80), which brings the field to (288, 110)-(320, 270).
  cases.push_back({"column turned a quarter turn into the panel",
                   layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                               {1, panel, 2, {20, 20, 300, 200}},
                               {2, column, 3, {325, 50, 200, 60}},
                               {3, text_field, 5, {330, 60, 160, 32}, "hello"}}),
                   " WORLD"});
  cases.back().nodes[1].node.clips_children = 1;
  setTransform(cases.back().nodes[2], {0, 1, -1, 0, 380, -220});
  // Short lines pasted into an input field at the top of its clipping
  // panel: the field shows the line its caret stands on, the last one.
  cases.push_back({"lines pasted into an input field in its panel",
                   layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                               {1, panel, 2, {20, 100, 300, 180}},
                               {2, input_field, 5, {30, 104, 200, 24}, ""}}),
                   "a\nb\nc\nd\nMARK"});
  cases.back().nodes[1].node.clips_children = 1;
  return cases;
}

TEST_F(DrawnChanges, TypedTextIsDrawnAtTheNextFrameWhereverTransformsAndClipsPutIt) {
  for (const TypedCase& c : typedCases()) {
    SCOPED_TRACE(c.what);
    start(c.nodes);
    ASSERT_FALSE(listDraws(c.typed));
    const auto end = static_cast<std::uint8_t>(CanvasWidgetCaretMovement::end);
    ASSERT_TRUE(edit(5, {.operation = static_cast<std::uint8_t>(Op::move_caret), .movement = end}).has_value());
    const Result<std::optional<Rect>> typed = edit(5, {.text = c.typed, .operation = 0});
    ASSERT_TRUE(typed.has_value()) << errorName(typed.error());
    EXPECT_TRUE(typed->has_value()) << "the typed text is drawn, so there is a rectangle to repaint";
    EXPECT_EQ(frame(), "");
    EXPECT_TRUE(listDraws(c.typed)) << "the list draws what was typed";
    EXPECT_EQ(againstFreshInstall(), "");
  }
}

// A node clipped away before and after its change answers no rectangle:
// nothing of it is on the surface. Its list still draws the change, which
// shows when a transform brings it in without a rebuild.
TEST_F(DrawnChanges, AChangeOfANodeOutOfSightAnswersNothingAndTheListStillTakesIt) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, panel, 2, {20, 20, 300, 200}},
                                                    {2, text_field, 5, {1240, 40, 200, 32}, "hello"}});
  nodes[1].node.clips_children = 1;
  start(nodes);
  const Result<std::optional<Rect>> typed = edit(5, {.text = "AWAY", .operation = 0});
  ASSERT_TRUE(typed.has_value());
  EXPECT_FALSE(typed->has_value());
  EXPECT_EQ(frame(), "");
  EXPECT_TRUE(listDraws("AWAY"));
  EXPECT_EQ(againstFreshInstall(), "");
}

// An outer scroll view (id 2, 400 × 200) holding a label (id 3) at its top
// and an inner scroll view (id 4) below its viewport, which holds a long
// text (id 5); the root's empty strip below it takes presses that hit no
// widget. The tests run without native scroll drivers: the runtime settles
// its scroll views.
std::vector<WidgetLayoutNode> outOfSightNodes() {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, scroll_view, 2, {0, 0, 400, 200}},
                                                    {2, text, 3, {10, 10, 300, 24}, "select these words"},
                                                    {2, scroll_view, 4, {10, 420, 300, 120}},
                                                    {3, text, 5, {10, 420, 280, 600}, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj"},
                                                    {2, text, 6, {10, 700, 100, 24}, "end"}});
  nodes[1].node.non_elastic = 1;
  nodes[3].node.non_elastic = 1;
  return nodes;
}

GpuSurfaceInput wheelAt(Point p, float delta_y) {
  GpuSurfaceInput wheel = canvasPointerInput(InputKind::wheel, p);
  wheel.delta_y = delta_y;
  return wheel;
}

// A static label's selection cleared by a press elsewhere while the label is
// scrolled out of sight: nothing of it is on the surface, and the list still
// takes the cleared selection; scrolled back, the surface shows what a whole
// repaint shows.
TEST_F(DrawnChanges, AStaticSelectionClearedOutOfSightIsTakenByTheList) {
  setPresent(PlatformSlot::setGpuSurfaceScrollDrivers, false);
  start(outOfSightNodes());
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  ASSERT_TRUE(send(pointer(InputKind::drag, {120, 20})).has_value());
  ASSERT_TRUE(send(pointer(InputKind::up, {120, 20})).has_value());
  ASSERT_EQ(view().canvas.text_selection_owner_id, 3u);
  EXPECT_EQ(tick(16'000'000, 1), "");
  ASSERT_TRUE(send(wheelAt({200, 100}, 150)).has_value());
  view().canvas.scroll_states[1].velocity = 0;  // no glide after the wheel
  EXPECT_EQ(tick(16'000'000, 1), "");
  ASSERT_FALSE(canvasWidgetDirtyBounds(view(), 2, view().canvas.layout_nodes[2].frame).has_value())
      << "the label is out of sight";

  // A press where no widget is, the pointer already there: nothing else
  // the press changes is drawn.
  ASSERT_TRUE(send(pointer(InputKind::move, {200, 260})).has_value());
  EXPECT_EQ(tick(16'000'000, 1), "");
  click({200, 260});
  EXPECT_EQ(view().canvas.text_selection_owner_id, 0u);
  EXPECT_EQ(againstFreshInstall(), "");
  EXPECT_EQ(tick(16'000'000, 1), "");
  ASSERT_TRUE(send(wheelAt({200, 100}, -150)).has_value());
  view().canvas.scroll_states[1].velocity = 0;
  for (int n = 0; n < 3; ++n) EXPECT_EQ(tick(16'000'000, 1), "");
  EXPECT_TRUE(canvasWidgetDirtyBounds(view(), 2, view().canvas.layout_nodes[2].frame).has_value())
      << "the label is in sight";
  EXPECT_EQ(againstFreshInstall(), "");
}

// An inner scroll view settling a fling below its outer view's viewport:
// every frame the list takes its offset, though nothing of it is on the
// surface; scrolled into view, the surface shows what a whole repaint
// shows.
TEST_F(DrawnChanges, AScrollViewSettlingOutOfSightIsTakenByTheList) {
  setPresent(PlatformSlot::setGpuSurfaceScrollDrivers, false);
  start(outOfSightNodes());
  view().canvas.scroll_states[3].velocity = 900;  // a fling it was given
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const float offset = view().canvas.layout_nodes[3].node.value;
    EXPECT_EQ(tick(16'000'000, 1), "");
    EXPECT_GT(view().canvas.layout_nodes[3].node.value, offset) << "it settles";
    EXPECT_EQ(againstFreshInstall(), "");
  }
  view().canvas.scroll_states[3].velocity = 0;
  ASSERT_TRUE(send(wheelAt({200, 100}, 360)).has_value());
  view().canvas.scroll_states[1].velocity = 0;  // no glide after the wheel
  for (int n = 0; n < 3; ++n) EXPECT_EQ(tick(16'000'000, 1), "");
  EXPECT_TRUE(canvasWidgetDirtyBounds(view(), 3, view().canvas.layout_nodes[3].frame).has_value())
      << "the inner scroll view is in sight";
  EXPECT_EQ(againstFreshInstall(), "");
}

// --- Seeded random views --------------------------------------------------------------------

std::string DrawnChanges::randomChange(std::mt19937& random, const RandomView& v) {
  std::uniform_real_distribution<float> unit(0, 1);
  RuntimeView& canvas = runtime().views[0];
  const auto text_edit = [&](std::uint64_t id, CanvasWidgetTextEditRequest request) -> std::string {
    if (id == 0) return "no input";
    request.present = 1;
    const Result<std::optional<Rect>> edited = editCanvasWidgetText(runtime(), 0, id, request);
    return edited ? std::string{} : std::string(errorName(edited.error()));
  };
  const auto op = [](Op o) { return static_cast<std::uint8_t>(o); };
  static constexpr const char* kPastes[] = {"pasted\nlines\nMARK", "X", "a much longer pasted line that runs on",
                                            "\n\n\nlow"};
  const std::uint64_t input = pick(random, v.inputs);
  const std::optional<std::size_t> input_index = canvasWidgetNodeIndexById(canvas, input);
  const std::uint64_t length = input_index ? canvas.canvas.layout_nodes[*input_index].node.text.size() : 0;
  switch (random() % 9) {
    case 0: return "type " + text_edit(input, {.text = "WORLD", .operation = op(Op::insert)});
    case 1: return "paste " + text_edit(input, {.text = kPastes[random() % std::size(kPastes)], .operation = op(Op::insert)});
    case 2: return "delete " + text_edit(input, {.operation = op(random() % 2 ? Op::delete_backward : Op::delete_word_backward)});
    case 3: {
      const std::uint64_t a = length == 0 ? 0 : random() % (length + 1);
      const std::uint64_t b = length == 0 ? 0 : random() % (length + 1);
      return "select " + text_edit(input, {.operation = op(Op::set_selection), .selection_start = a, .selection_end = b});
    }
    case 4: {
      const std::uint64_t id = pick(random, v.sliders);
      const std::optional<std::size_t> at = canvasWidgetNodeIndexById(canvas, id);
      if (!at) return "no slider";
      const Result<CanvasWidgetControlChange> change = setCanvasWidgetValue(canvas, *at, unit(random));
      if (!change) return "value " + std::string(errorName(change.error()));
      if (change->changed == 0) return "value unchanged";
      const Status shown = invalidateForCanvasWidgetDirty(runtime(), 0, change->dirty);
      return "value " + (shown ? std::string{} : std::string(errorName(shown.error())));
    }
    case 5: {
      const std::uint64_t id = pick(random, v.scrolls);
      const std::optional<std::size_t> at = canvasWidgetNodeIndexById(canvas, id);
      if (!at) return "no scroll view";
      const Result<CanvasWidgetControlChange> change =
          applyCanvasWidgetScroll(canvas, *at, -80 + 200 * unit(random), false, false);
      if (!change) return "scroll " + std::string(errorName(change.error()));
      if (change->changed == 0) return "scroll unchanged";
      const Status shown = repaintAfterCanvasScroll(runtime(), 0, change->dirty);
      return "scroll " + (shown ? std::string{} : std::string(errorName(shown.error())));
    }
    case 6: {
      const Status moved = send(
          canvasPointerInput(InputKind::move, {400 * unit(random), 300 * unit(random)}));
      return "hover " + (moved ? std::string{} : std::string(errorName(moved.error())));
    }
    case 7: {
      const Status focused = focusAutomationCanvasWidget(runtime(), 0, pick(random, v.leaves));
      return "focus " + (focused ? std::string{} : std::string(errorName(focused.error())));
    }
    default: {
      const auto end = static_cast<std::uint8_t>(CanvasWidgetCaretMovement::end);
      return "caret to the end " + text_edit(input, {.operation = op(Op::move_caret), .movement = end});
    }
  }
}

// An edit answers where its node was and is drawn from what the lists
// drawn for it saw of the node; drawing the node itself before and after
// the edit gives the same rectangle. Seeded views, runs of edits of one
// input and of others, focused or not.
TEST_F(DrawnChanges, AnEditAnswersWhatDrawingItsNodeBeforeAndAfterGives) {
  static constexpr const char* kTexts[] = {"WORLD", "pasted\nlines\nMARK", "a much longer line that runs on", "\n\nlow"};
  int edits = 0;
  for (std::uint32_t k = 0; k < 150; ++k) {
    const RandomView v = randomView(116'500 + k);
    if (v.inputs.empty()) continue;
    std::mt19937 random(k);
    start(v.nodes);
    // Focusing a field out of sight may be refused; the edits go on.
    if (random() % 2 == 0) (void)focusAutomationCanvasWidget(runtime(), 0, pick(random, v.inputs));
    std::uint64_t id = pick(random, v.inputs);
    for (int step = 0; step < 8; ++step) {
      if (random() % 4 == 0) id = pick(random, v.inputs);
      const std::size_t at = *canvasWidgetNodeIndexById(view(), id);
      const Rect before = canvasWidgetDrawnExtent(view(), at);
      const std::string text_before(view().canvas.layout_nodes[at].node.text);
      CanvasWidgetTextEditRequest request{.text = kTexts[random() % 4], .operation = 0};
      if (random() % 3 == 0) request = {.operation = static_cast<std::uint8_t>(Op::delete_word_backward)};
      const Result<std::optional<Rect>> answered = edit(id, request);
      ASSERT_TRUE(answered.has_value());
      // An edit that changed nothing (nothing left to delete) answers none.
      if (view().canvas.layout_nodes[at].node.text == text_before) continue;
      const Rect after = canvasWidgetDrawnExtent(view(), at);
      const std::optional<Rect> drawn = canvasWidgetDirtyBounds(view(), at, *commands::unionOptionalBounds(before, after));
      EXPECT_EQ(*answered, drawn) << "view " << k << " edit " << step;
      ++edits;
    }
  }
  EXPECT_GT(edits, 600);
}

// Views are cut into shards of kShardViews, each run as a test of its own;
// view k is generated from seed 111,000 + k whatever shard runs it.
constexpr int kShards = 40;
constexpr int kShardViews = 50;
constexpr int kChangesPerView = 6;

class RandomDrawnChanges : public DrawnChanges, public ::testing::WithParamInterface<int> {};

TEST_P(RandomDrawnChanges, EveryChangeIsDrawnAsAFreshInstallDrawsIt) {
  int failed_views = 0;
  std::size_t typed_drawn = 0;
  for (int k = GetParam() * kShardViews; k < (GetParam() + 1) * kShardViews; ++k) {
    const auto seed = static_cast<std::uint32_t>(111'000 + k);
    const RandomView v = randomView(seed);
    std::mt19937 random(seed ^ 0x5bd1e995u);
    start(v.nodes);
    bool failed = false;
    for (int step = 0; step < kChangesPerView && !failed; ++step) {
      const std::string change = randomChange(random, v);
      const std::string surface = frame();
      const std::string list = againstFreshInstall();
      if (surface.empty() && list.empty()) {
        typed_drawn += change.starts_with("type ") && change.size() == 5 && listDraws("WORLD");
        continue;
      }
      failed = true;
      ADD_FAILURE() << "view " << k << " change " << step << " (" << change << "): " << surface << " " << list;
    }
    failed_views += failed;
  }
  EXPECT_EQ(failed_views, 0) << "of " << kShardViews << " views";
  EXPECT_GT(typed_drawn, 0u) << "typed text was drawn";
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomDrawnChanges, ::testing::Range(0, kShards));

}  // namespace
}  // namespace teskar
