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

#include "teskar/canvas/drawn_changes_fixture.hpp"
#include "teskar/interaction/scroll_views.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_actions.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_scroll.hpp"

namespace teskar {
namespace {

using enum WidgetKind;
using Op = CanvasWidgetTextEditOperation;

// The drawn-changes fixture with the edits and random changes of these tests.
class DrawnChanges : public DrawnChangesTest {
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
  // An input field laid out above its clipping panel: short lines pasted
  // into it (too narrow for the field to clip them) are drawn down into
  // the panel.
  cases.push_back({"lines pasted into an input field above its panel",
                   layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                               {1, panel, 2, {20, 100, 300, 180}},
                               {2, input_field, 5, {30, 60, 200, 24}, ""}}),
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
