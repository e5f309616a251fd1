/*
 * Checks the display list diff, the widget refresh with its dirty rectangles and frame requests,
 * the animations it schedules, and the refresh batches. The diff cases hand plain command vectors
 * to diffCanvasDisplayLists. The other cases write nodes straight into a fixture view and run the
 * code with a fake emitter that draws one rectangle per visible node, so an expected list follows
 * from node ids and frames alone. Results are read back from the view's stored list, the runtime's
 * flags, the log and the recorded platform calls. Steps within a case build on the state earlier
 * steps left, so flags and recorded calls are cleared where a later check depends on them.
 */
#include "teskar/interaction/widget_refresh.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/render_animation.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/widgets/model/chart_series.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// The colour is the same for each call, so two rectangles with one id differ by their frame alone
// unless a case sets the paint itself.
CanvasCommand rect(std::uint64_t id, Rect r) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::fill_rect;
  c.diff_id = id;
  c.rect = r;
  c.paint.color = Color{1, 0, 0, 1};
  return c;
}

// Text has no rectangle of its own here, which is what makes a whole change leave its bounds out.
CanvasCommand label(std::uint64_t id) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::draw_text;
  c.diff_id = id;
  c.text.text = "hi";
  c.text.size = 10;
  c.text.x = 5;
  c.text.y = 20;
  return c;
}

// A push_opacity is neither a push_clip nor a drawing command, so the diff counts it among the
// un-keyed ones and compares it by sequence.
CanvasCommand opacity(float value) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::push_opacity;
  c.opacity = value;
  return c;
}

CanvasCommand popOpacity() {
  CanvasCommand c;
  c.kind = CanvasCommandKind::pop_opacity;
  return c;
}

// The part of a change that can be compared in one go. The bounds and the presence flags are left
// out, so a case that cares about them checks them apart.
struct ChangeView {
  CanvasFrameChangeKind kind;
  std::uint64_t id;
  std::uint64_t previous;
  std::uint64_t current;
  bool operator==(const ChangeView&) const = default;
};

// Keeps the order of the changes, so a comparison with an expected vector also fixes the order in
// which the diff reports them, such as a removal ahead of an insertion.
std::vector<ChangeView> summary(const DisplayListChanges& changes) {
  std::vector<ChangeView> out;
  for (const CanvasFrameChange& c : changes) out.push_back({c.kind, c.id, c.previous, c.current});
  return out;
}

// One list shared by the diff cases, allocated on first use and kept until the process ends. Each
// diff clears it first, so results must be read before the next call.
DisplayListChanges& changeList() {
  static DisplayListChanges* changes = new DisplayListChanges();
  return *changes;
}

// ------------------------------------------------------------------ diff

TEST(DisplayListDiff, OneEmptySideIsOneWholeChange) {
  DisplayListChanges& changes = changeList();
  const std::vector<CanvasCommand> three = {rect(1, {0, 0, 10, 10}), rect(2, {20, 0, 10, 10}),
                                            rect(3, {0, 30, 5, 5})};
  ASSERT_TRUE(diffCanvasDisplayLists({}, three, changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, CanvasFrameChangeKind::whole);
  EXPECT_EQ(changes[0].id_present, 0);
  // Both flags are 0: a whole change points at no single command of either list, so its previous
  // and current positions mean nothing.
  EXPECT_EQ(changes[0].has_previous + changes[0].has_current, 0);
  ASSERT_EQ(changes[0].bounds_present, 1);
  // The union of the three: the right edge is 20 + 10 = 30 from command 2, the bottom edge 30 + 5
  // = 35 from command 3.
  EXPECT_EQ(changes[0].bounds, (Rect{0, 0, 30, 35}));

  // With text on the emptied side the bounds are left to the caller.
  const std::vector<CanvasCommand> with_text = {rect(1, {0, 0, 10, 10}), label(2), rect(3, {0, 30, 5, 5})};
  ASSERT_TRUE(diffCanvasDisplayLists(with_text, {}, changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, CanvasFrameChangeKind::whole);
  EXPECT_EQ(changes[0].bounds_present, 0);

  // The list still holds the change of the call before, so this also shows that a diff without
  // changes empties it.
  ASSERT_TRUE(diffCanvasDisplayLists({}, {}, changes));
  EXPECT_TRUE(changes.empty());
}

TEST(DisplayListDiff, KeyedMovesChangesRemovalsAndInsertions) {
  DisplayListChanges& changes = changeList();
  using K = CanvasFrameChangeKind;
  const CanvasCommand plain_a = rect(0, {0, 0, 1, 1});  // id 0: un-keyed
  const CanvasCommand plain_b = rect(0, {2, 0, 1, 1});
  const CanvasCommand plain_c = rect(0, {4, 0, 1, 1});
  const CanvasCommand seven = rect(7, {10, 10, 5, 5});
  CanvasCommand seven_red = seven;
  seven_red.paint.color = Color{0, 0, 1, 1};
  // Positions count un-keyed commands too: in the second case 7 stands at 2, then at 3. The
  // un-keyed a, b, c keep their order among themselves there, so plain_c moving from 3 to 2 is no
  // change. The side a command is missing from is given as 0, as for 9, inserted at 1.
  const struct {
    const char* what;
    std::vector<CanvasCommand> before, after;
    std::vector<ChangeView> expected;
  } cases[] = {
      {"same list", {plain_a, seven}, {plain_a, seven}, {}},
      {"7 moves from 2 to 3", {plain_a, plain_b, seven, plain_c}, {plain_a, plain_b, plain_c, seven},
       {{K::updated, 7, 2, 3}}},
      {"7 changes in place", {plain_a, seven}, {plain_a, seven_red}, {{K::updated, 7, 1, 1}}},
      {"7 removed, 9 inserted", {plain_a, seven}, {plain_a, rect(9, {0, 0, 2, 2})},
       {{K::removed, 7, 1, 0}, {K::inserted, 9, 0, 1}}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(diffCanvasDisplayLists(c.before, c.after, changes)) << c.what;
    EXPECT_EQ(summary(changes), c.expected) << c.what;
  }
}

TEST(DisplayListDiff, ChangedOpacityGroupRepaintsBothListsWhole) {
  DisplayListChanges& changes = changeList();
  const std::vector<CanvasCommand> before = {opacity(0.5f), rect(1, {0, 0, 10, 10}), popOpacity(),
                                             rect(2, {100, 100, 10, 10})};
  std::vector<CanvasCommand> after = before;
  after[0] = opacity(0.7f);
  after[3] = rect(2, {200, 0, 10, 10});
  ASSERT_TRUE(diffCanvasDisplayLists(before, after, changes));
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].kind, CanvasFrameChangeKind::whole);
  ASSERT_EQ(changes[0].bounds_present, 1);
  // The right edge 210 comes from the new place of command 2 (200 + 10), the bottom edge 110 from
  // its old one (100 + 10).
  EXPECT_EQ(changes[0].bounds, (Rect{0, 0, 210, 110}));  // every command of both lists
  // A whole change does not swallow the keyed ones: command 2 is still reported, at position 3 in
  // both lists, while the unchanged command 1 has no entry.
  EXPECT_EQ(summary(changes)[1], (ChangeView{CanvasFrameChangeKind::updated, 2, 3, 3}));
  // One more un-keyed command on one side is a change as well.
  after = before;
  after.push_back(popOpacity());
  ASSERT_TRUE(diffCanvasDisplayLists(before, after, changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, CanvasFrameChangeKind::whole);
}

// Lists from 64 commands on go through the hash indexes; they must find
// what the pairwise walk finds.
TEST(DisplayListDiff, IndexedListsAgreeWithPairwiseOnesAndFindDuplicates) {
  DisplayListChanges& changes = changeList();
  // One size on either side of kPairwiseDiffLimit (64), so both ways of looking up ids run through
  // the same checks.
  for (std::size_t size : {8u, 200u}) {
    std::vector<CanvasCommand> before;
    for (std::size_t i = 0; i < size; ++i) before.push_back(rect(100 + i, {float(i), 0, 1, 1}));
    std::vector<CanvasCommand> after = before;
    // With size 8 the ids end up as 100 101 103 102 104 106 107 99. Of these 100, 101 and 104 keep
    // their places, 105 is gone, 99 is new, and 102, 103, 106 and 107 are updated: 4 = 8 - 4.
    std::swap(after[2], after[3]);
    after.erase(after.begin() + 5);
    after.push_back(rect(99, {0, 0, 1, 1}));
    ASSERT_TRUE(diffCanvasDisplayLists(before, after, changes)) << size;
    std::size_t updated = 0, removed = 0, inserted = 0;
    for (const CanvasFrameChange& c : changes) {
      updated += c.kind == CanvasFrameChangeKind::updated;
      removed += c.kind == CanvasFrameChangeKind::removed && c.id == 105;
      inserted += c.kind == CanvasFrameChangeKind::inserted && c.id == 99;
    }
    EXPECT_EQ(updated, size - 4) << size;  // 2 and 3 swapped, everything past 5 moved up
    EXPECT_EQ(removed, 1u) << size;
    EXPECT_EQ(inserted, 1u) << size;

    // Repeats the first id at the last place but one, so the two are far apart: positions 0 and
    // 198 for size 200. The list is then passed once as `after` and once as `before`, because a
    // duplicate must be refused on either side.
    after[size - 2] = rect(after[0].diff_id, {0, 0, 1, 1});
    EXPECT_EQ(diffCanvasDisplayLists(before, after, changes).error(), Error::DuplicateObjectId) << size;
    EXPECT_EQ(diffCanvasDisplayLists(after, before, changes).error(), Error::DuplicateObjectId) << size;
  }
}

// ------------------------------------------------------------------ refresh

// Draws one keyed fill_rect per visible node, whatever its kind.
Status fakeEmitter(Builder& builder, WidgetLayoutTree tree, const WidgetRenderTheme&, const CanvasWidgetRenderState&,
                   const WidgetTextDrawForm&) {
  for (const WidgetLayoutNode& n : tree) {
    // The diff id is the widget id × 16, so widget 5 draws command 80. Commands come in tree
    // order, and two nodes sharing a widget id yield a duplicate diff id, which the failure case
    // relies on.
    if (n.node.hidden == 0) TRY(append(builder, rect(n.node.widget_id * 16, n.frame)));
  }
  return {};
}

// Swaps the fake emitter in before each case and puts the one it replaced back afterwards, since
// the installed emitter outlives a single case. The helpers are static and act on the fixture's
// current runtime and first view.
class RefreshTest : public CanvasViewTest {
 protected:
  void SetUp() override {
    CanvasViewTest::SetUp();
    previous_ = setCanvasWidgetTreeEmitter(&fakeEmitter);
    // From a count of 0 no publication starts out deferred; the batch cases raise the count
    // themselves.
    runtime().accessibility_deferral_count = 0;
    // Clears the errors set for these two calls, so a case meets a refusal only when it asks for
    // one.
    harness().platform().behavior(PlatformSlot::requestGpuSurfaceFrame).error.reset();
    harness().platform().behavior(PlatformSlot::updateWidgetAccessibility).error.reset();
  }
  void TearDown() override { setCanvasWidgetTreeEmitter(previous_); }

  // Puts nodes into the view directly, without the install's own refresh.
  static void setTree(const std::vector<WidgetLayoutNode>& nodes) {
    ViewCanvasState& canvas = view().canvas;
    // Copies without checking a limit, so a case must pass no more nodes than layout_nodes has
    // room for.
    std::copy(nodes.begin(), nodes.end(), canvas.layout_nodes);
    canvas.layout_node_count = static_cast<std::uint32_t>(nodes.size());
    // A view whose widget-display flag is clear draws nothing, so the flag is set along with the
    // nodes.
    canvas.widget_display = true;
    // Cleared so that a check after the next refresh shows what that refresh did, not an earlier
    // one.
    canvas.further_frame_requested = false;
  }
  // Writes the stored list directly; it becomes the `before` side of the next refresh's diff. A
  // failed ASSERT leaves this helper only, and the case goes on.
  static void store(const std::vector<CanvasCommand>& commands) {
    ASSERT_TRUE(copyCanvasDisplayList(view().canvas.display_list, commands));
  }
  // Clears the traces a refresh leaves in the runtime and the recorded calls. It does not touch
  // the view: the stored list and further_frame_requested stay, and a case that checks the latter
  // clears it itself.
  static void forgetDirt() {
    runtime().dirty_count = 0;
    runtime().frame_needed = false;
    runtime().change_marker = 0;
    harness().platform().clearCalls();
  }
  // The pointer leads into the view's own animation list, which a refresh may rewrite, so look the
  // key up again after each refresh. nullptr means that no animation has the key.
  static const CanvasRenderAnimation* animation(std::uint64_t key) {
    const CanvasRenderAnimations& list = view().canvas.render_animations;
    for (std::uint64_t i = 0; i < list.count; ++i) {
      if (list.items[i].key == key) return &list.items[i];
    }
    return nullptr;
  }
  // Counts the calls since the last clearCalls, those the platform refused included.
  static std::size_t frameRequests() {
    return harness().platform().callsOf(PlatformSlot::requestGpuSurfaceFrame).size();
  }

 private:
  CanvasWidgetTreeEmitter previous_ = nullptr;
};

TEST_F(RefreshTest, UnchangedListRaisesTheRevisionOnly) {
  setTree(layoutTree({{0, stack, 1, {0, 0, 100, 100}}, {1, button, 2, {10, 10, 20, 20}}}));
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).value());
  forgetDirt();
  // The first refresh asked for a frame and left this set; it must be clear for the last check to
  // show that the second asked for none.
  view().canvas.further_frame_requested = false;
  const std::uint64_t revision = view().canvas.display_list.revision;
  const Result<bool> again = refreshCanvasWidgetDisplayList(runtime(), 0);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  // The revision counts stored rebuilds, not differences: it rises by one even though the diff
  // found nothing and the refresh answers false.
  EXPECT_EQ(view().canvas.display_list.revision, revision + 1);
  EXPECT_EQ(frameRequests(), 0u);
  EXPECT_EQ(runtime().dirty_count, 0u);
  EXPECT_FALSE(runtime().frame_needed);
  EXPECT_FALSE(view().canvas.further_frame_requested);
}

TEST_F(RefreshTest, FromEmptyDirtiesTheUnionAndToEmptyTheWholeView) {
  view().frame = Rect{50, 40, 400, 300};
  setTree(layoutTree({{0, stack, 1, {0, 0, 30, 30}}, {1, button, 2, {10, 10, 20, 20}}, {1, button, 3, {100, 5, 10, 10}}}));
  forgetDirt();
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).value());
  EXPECT_EQ(view().canvas.display_list.count, 3u);
  ASSERT_EQ(runtime().dirty_count, 1u);
  // The nodes span x from 0 to 110 (100 + 10 of widget 3) and y from 0 to 30. The view's origin
  // (50, 40) is added to the position and leaves the size alone.
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{50, 40, 110, 30}));  // in window coordinates
  EXPECT_TRUE(runtime().frame_needed);
  EXPECT_EQ(runtime().change_marker, 3);
  ASSERT_EQ(frameRequests(), 1u);
  EXPECT_EQ(harness().platform().callsOf(PlatformSlot::requestGpuSurfaceFrame)[0].args,
            (std::vector<std::string>{"1", "\"canvas\""}));
  EXPECT_TRUE(view().canvas.further_frame_requested);

  // With a text on the emptied side the diff gives no bounds, so the refresh has to fall back on
  // the view's whole frame, 400 × 300 at its window position.
  store({rect(1, {0, 0, 10, 10}), label(2), rect(3, {20, 20, 10, 10})});
  setTree({});
  forgetDirt();
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).value());
  EXPECT_EQ(view().canvas.display_list.count, 0u);
  ASSERT_EQ(runtime().dirty_count, 1u);
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{50, 40, 400, 300}));
}

TEST_F(RefreshTest, ChangesOutsideTheViewRepaintTheWholeView) {
  view().frame = Rect{0, 0, 100, 100};
  // The node lies wholly outside the 100 × 100 view, so clipping its change to the view leaves
  // nothing. The refresh then dirties the whole view instead of dropping the change.
  setTree(layoutTree({{0, stack, 1, {500, 500, 10, 10}}}));
  forgetDirt();
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).value());
  ASSERT_EQ(runtime().dirty_count, 1u);
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{0, 0, 100, 100}));
}

TEST_F(RefreshTest, FailuresLeaveTheStoredListAndRevision) {
  store({rect(1, {0, 0, 10, 10})});
  const std::uint64_t revision = view().canvas.display_list.revision;
  // Two nodes with one id draw one diff id twice.
  setTree(layoutTree({{0, stack, 4, {0, 0, 30, 30}}, {1, button, 4, {10, 10, 20, 20}}}));
  EXPECT_EQ(refreshCanvasWidgetDisplayList(runtime(), 0).error(), Error::DuplicateObjectId);
  // A prefix of 2 cannot be kept from a stored list of 1 command. The tree still repeats an id, so
  // this error also shows that the counts are checked before the diff looks for duplicates.
  view().canvas.display_list.prefix_count = 2;
  EXPECT_EQ(refreshCanvasWidgetDisplayList(runtime(), 0).error(), Error::InvalidCommand);
  view().canvas.display_list.prefix_count = 0;
  // Leaves room for one command at most, while the two nodes draw two. Again the limit is reported
  // ahead of the duplicate id.
  view().canvas.display_list.reserved_count = kDisplayListCommandCapacity - 1;
  EXPECT_EQ(refreshCanvasWidgetDisplayList(runtime(), 0).error(), Error::CanvasCommandLimitReached);
  view().canvas.display_list.reserved_count = 0;
  // Checked after all three refusals, so none of them may have stored anything or raised the
  // revision.
  EXPECT_EQ(view().canvas.display_list.revision, revision);
  ASSERT_EQ(view().canvas.display_list.count, 1u);
  EXPECT_EQ(view().canvas.display_list.commands[0].diff_id, 1u);

  EXPECT_EQ(refreshCanvasWidgetDisplayList(runtime(), 9).error(), Error::ViewNotFound);
  // Index 1 now names a view, but one that is no canvas, which gives a different error from an
  // index without a view.
  harness().addView(1, "web", ViewKind::webview);
  EXPECT_EQ(refreshCanvasWidgetDisplayList(runtime(), 1).error(), Error::InvalidViewOptions);
}

TEST_F(RefreshTest, KeepsTheRetainedPrefixAndSuffix) {
  store({rect(1, {0, 0, 1, 1}), rect(2, {0, 0, 2, 2}), rect(3, {0, 0, 3, 3})});
  // One command is kept at either end, so only the middle one is replaced by what the tree draws:
  // ids 1, 2, 3 become 1, 80, 3.
  view().canvas.display_list.prefix_count = 1;
  view().canvas.display_list.suffix_count = 1;
  setTree(layoutTree({{0, stack, 5, {0, 0, 30, 30}}}));
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).value());
  const RetainedDisplayList& list = view().canvas.display_list;
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.commands[0].diff_id, 1u);
  EXPECT_EQ(list.commands[1].diff_id, 5u * 16);
  EXPECT_EQ(list.commands[2].diff_id, 3u);
}

TEST_F(RefreshTest, FrameRequestErrors) {
  harness().log().clear();
  setTree(layoutTree({{0, stack, 1, {0, 0, 30, 30}}}));
  harness().platform().failWith(PlatformSlot::requestGpuSurfaceFrame, Error::UnsupportedService);
  EXPECT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).value());
  EXPECT_FALSE(view().canvas.further_frame_requested);

  EXPECT_EQ(harness().log().count("canvas.frame_request_failed"), 0u) << "nothing to say";

  // Any other refusal misses only the request: the list is stored, the
  // frame-needed flag set for the next frame, and the refusal logged.
  harness().platform().failWith(PlatformSlot::requestGpuSurfaceFrame, Error::ViewNotFound);
  // A new widget id changes the diff id from 16 to 32. An unchanged list would make no frame
  // request, and the refusal would never come up.
  setTree(layoutTree({{0, stack, 2, {0, 0, 30, 30}}}));
  // Cleared so that the check below shows this refresh setting it.
  runtime().frame_needed = false;
  EXPECT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).value());
  EXPECT_EQ(view().canvas.display_list.commands[0].diff_id, 2u * 16);
  EXPECT_TRUE(runtime().frame_needed);
  EXPECT_FALSE(view().canvas.further_frame_requested);
  const auto missed = harness().log().named("canvas.frame_request_failed");
  ASSERT_EQ(missed.size(), 1u);
  EXPECT_EQ(missed[0]->level, TraceLevel::warn);
  EXPECT_EQ(missed[0]->message, "ViewNotFound");
  EXPECT_EQ(missed[0]->text("label"), "canvas");

  // Without the operation the flag is set all the same.
  harness().platform().setPresent(PlatformSlot::requestGpuSurfaceFrame, false);
  harness().refreshPlatform();
  setTree(layoutTree({{0, stack, 3, {0, 0, 30, 30}}}));
  EXPECT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).value());
  EXPECT_TRUE(view().canvas.further_frame_requested);
  harness().platform().setPresent(PlatformSlot::requestGpuSurfaceFrame, true);
  harness().refreshPlatform();
}

// Each view keeps its own run of refused frame requests: asked again and
// again, each is said once; the view the platform takes again says its next
// refusal, while the other's run goes on. A view that took the slot during
// the refused call starts a run of its own.
TEST_F(RefreshTest, RefusedFrameRequestsAreSaidOncePerViewAndRun) {
  harness().log().clear();
  harness().addView(1, "second", ViewKind::gpu_surface);
  std::string taken;  // the label whose requests the platform takes
  // A hook to run inside the platform call, for changing the runtime while a request is under way.
  std::function<void()> during;
  harness().platform().behavior(PlatformSlot::requestGpuSurfaceFrame).refuse =
      [&](const testing::RecordedCall& call) -> std::optional<Error> {
    // The exchange empties the hook before running it, so it runs for one call, and the function
    // called is the copy taken out, not the variable being reset.
    if (during) std::exchange(during, nullptr)();
    if (call.args[1] == "\"" + taken + "\"") return std::nullopt;
    return Error::ViewNotFound;
  };
  // Joins the labels in log order. The log is not cleared between the steps, so each expected
  // string repeats all that was said before it.
  const auto said = [] {
    std::string out;
    for (const auto* record : harness().log().named("canvas.frame_request_failed")) {
      out += std::string(record->text("label")) + " ";
    }
    return out;
  };
  // In the first step both views are refused several times and each is said once. Granting canvas
  // in the second ends its run alone, so in the third canvas is said again while second stays
  // silent. The last two steps do the same with the views' parts exchanged.
  const struct {
    std::string taken;
    std::vector<std::uint32_t> asking;
    std::string said;
  } steps[] = {
      {"", {0, 0, 1, 0, 1}, "canvas second "},
      {"canvas", {0, 1, 0}, "canvas second "},
      {"", {0, 1, 0, 1}, "canvas second canvas "},
      {"second", {1}, "canvas second canvas "},
      {"", {1, 1, 0}, "canvas second canvas second "},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.said);
    taken = step.taken;
    for (const std::uint32_t index : step.asking) {
      view(index).canvas.further_frame_requested = false;
      requestCanvasWidgetFrame(runtime(), index);
      EXPECT_EQ(view(index).canvas.further_frame_requested, view(index).label.view() == taken);
    }
    EXPECT_EQ(said(), step.said);
  }

  // Refused in a run already said, while another view takes the slot.
  during = [] {
    // Lowering the count drops the last view, and addView then fills the same slot. When the
    // platform call returns, index 1 names another view than the one that asked.
    --runtime().view_count;
    harness().addView(1, "second", ViewKind::gpu_surface);
  };
  requestCanvasWidgetFrame(runtime(), 1);
  EXPECT_EQ(said(), "canvas second canvas second ");
  EXPECT_FALSE(view(1).canvas.frame_request_refused) << "the new view was not refused";
  // This is the new view's first refusal, so it is logged although the label is the same as the
  // old view's.
  requestCanvasWidgetFrame(runtime(), 1);
  EXPECT_EQ(said(), "canvas second canvas second second ");
  // The function captures locals of this case by reference, so it must not stay installed after
  // the case ends.
  harness().platform().behavior(PlatformSlot::requestGpuSurfaceFrame).refuse = nullptr;
}

TEST_F(RefreshTest, ProfileRecordsTheEmitPhase) {
  setFrameProfiling(runtime().frame_profile, true);
  EXPECT_EQ(refreshCanvasWidgetDisplayList(runtime(), 0).has_value(), true);
  // Index 7 names no view, so the refresh ends before it draws and the emit count stays at 1.
  EXPECT_EQ(refreshCanvasWidgetDisplayList(runtime(), 7).error(), Error::ViewNotFound);  // before step 2
  EXPECT_EQ(frameProfileStats(runtime().frame_profile, FrameProfilePhase::emit).n, 1u);
  setFrameProfiling(runtime().frame_profile, false);
}

TEST_F(RefreshTest, DrawsTheHoveredChartsDetailAboveTheTree) {
  // Static, as is the series below, so that both outlive the nodes copied into the view.
  static const float values[] = {1, 2, 3};
  static const ChartSeries series[] = {{values, {}, "a"}};
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, chart, 9, {0, 0, 300, 200}}});
  nodes[0].node.chart_hover_detail = 1;
  nodes[0].node.chart_series = series;
  setTree(nodes);
  view().canvas.hovered_widget_id = 9;
  view().canvas.pointer_present = true;
  // Halfway across the 300 wide chart, which is the second of its three values. The detail must
  // therefore contain the text "2".
  view().canvas.pointer_x = 150;
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).value());
  const RetainedDisplayList& list = view().canvas.display_list;
  ASSERT_GT(list.count, 1u);
  EXPECT_EQ(list.commands[0].diff_id, 9u * 16);  // the tree first
  bool value_text = false;
  // Starts at 1 to skip the rectangle of the fake emitter, and accepts the text at any later
  // position, so the order of the detail's own commands may change.
  for (std::size_t i = 1; i < list.count; ++i) value_text |= displayListCommand(list, i).text.text == "2";
  EXPECT_TRUE(value_text);
  // The hovered id is still 9: without a pointer the detail goes all the same, and the tree's
  // single rectangle remains.
  view().canvas.pointer_present = false;
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).value());
  EXPECT_EQ(view().canvas.display_list.count, 1u);
}

// The milestone is process-wide, so the case runs in a fresh process.
TEST_F(RefreshTest, FirstRefreshPrintsTheLaunchMilestoneOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is anchored at both ends, so a second line printed by the second refresh would
  // fail the match.
  EXPECT_EXIT(
      {
        setenv("TESKAR_WINDOW_TIMING", "1", 1);
        (void)refreshCanvasWidgetDisplayList(runtime(), 0);
        (void)refreshCanvasWidgetDisplayList(runtime(), 0);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^teskar: launch first_display_list_emitted wall_ns=[0-9]+\n$");
}

// ------------------------------------------------------------------ animations

TEST_F(RefreshTest, CaretBlinksInAFocusedCollapsedTextFieldOnly) {
  std::vector<WidgetLayoutNode> nodes = layoutTree(
      {{0, stack, 1, {0, 0, 300, 200}}, {1, text_field, 2, {10, 10, 100, 24}, "héllo"}, {1, button, 3, {10, 50, 60, 24}}});
  // "é" takes bytes 1 and 2: 3 and 2 (which falls back to 1) stay apart.
  nodes[1].node.selection_range = {{3, 2}, true};
  setTree(nodes);
  // The caret needs all three: the view focused, the text field as its focused widget, and the
  // focus visible there.
  view().focused = true;
  view().canvas.focused_widget_id = 2;
  view().canvas.focus_visible_widget_id = 2;
  view().gpu_frame.last_frame_timestamp_ns = 7'000'000'000;
  view().gpu_frame.motion_started = true;
  // The input is 2 s later than the last frame, but counts for 1 s at most. The first fade thus
  // starts at 7 s + 1 s + 0.5 s = 8.5 s, not at 9.5 s.
  view().canvas.last_input_ns = 9'000'000'000;
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0));
  // Animation keys are the widget id × 16 plus a number for the part, so the caret of widget 2 has
  // 38. The selection 3 to 1 is not collapsed, so there is none yet.
  EXPECT_EQ(animation(2 * 16 + 6), nullptr);

  nodes[1].node.selection_range = {{2, 1}, true};  // both ends at 1: collapsed
  setTree(nodes);
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0));
  const CanvasRenderAnimation* caret = animation(2 * 16 + 6);
  ASSERT_NE(caret, nullptr);
  // The caret holds from the input, on the view's motion clock: an input
  // 2 s after the last frame lies the longest frame wait (1 s) past it there.
  EXPECT_EQ(caret->start_ns, 7'000'000'000u + kLongestFrameWaitNs + 500'000'000u);
  EXPECT_EQ(caret->duration_ms, 500u);
  EXPECT_EQ(caret->opacity_from.value, 1.0f);
  EXPECT_EQ(caret->opacity_to.value, 0.0f);
  EXPECT_EQ(caret->easing, MotionEasing::smoothstep);
  // The 500 ms fade runs back the same way, so a full blink takes 1 s.
  EXPECT_EQ(caret->repeat, RenderAnimationRepeat::ping_pong);
  EXPECT_EQ(view().canvas.caret_animation_key, 2u * 16 + 6);

  view().canvas.focused_widget_id = 3;
  view().canvas.focus_visible_widget_id = 3;
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0));
  EXPECT_EQ(animation(2 * 16 + 6), nullptr);
  // 0 stands for no caret. Once the focus is on the button, both the animation and the key
  // remembered for it must be gone.
  EXPECT_EQ(view().canvas.caret_animation_key, 0u);
}

TEST_F(RefreshTest, SpinnersAndSkeletonsAnimateUpToSixtyFourKeys) {
  view().canvas.theme.spoke_mode = 1;  // segmented, 12 segments
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 300, 200}}});
  // Six spinners of 12 segments would need 72 keys against a limit of 64. After five, 4 keys are
  // left, and the sixth spinner gets none rather than a part of its segments.
  for (std::uint64_t id = 10; id < 16; ++id) {
    // layoutTree builds a tree of one node here, so the node's depth and parent are set by hand to
    // hang it below the stack at index 0.
    nodes.push_back(layoutTree({{0, spinner, id, {float(id) * 10, 0, 8, 8}}})[0]);
    nodes.back().depth = 1;
    nodes.back().parent_index = {0, true};
  }
  setTree(nodes);
  view().gpu_frame.last_frame_timestamp_ns = 5'000'000'000;
  view().canvas.last_input_ns = 0;
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0));
  EXPECT_EQ(view().canvas.widget_animation_keys.size(), 60u);  // 5 × 12; the sixth does not fit
  EXPECT_EQ(animation(15 * 16 + 1), nullptr);
  const CanvasRenderAnimation* first = animation(10 * 16 + 1);
  const CanvasRenderAnimation* last = animation(10 * 16 + 12);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(first->start_ns, 4'000'000'000u);  // one period before the base
  // Each segment starts a twelfth of the 1 s period after the one before. The division comes first
  // and gives 83,333,333 ns, so the last starts 916,666,663 ns after the first. With the start one
  // period back, all twelve have begun at the base of 5 s.
  EXPECT_EQ(last->start_ns, 4'000'000'000ull + 11 * (1'000'000'000ull / 12));
  EXPECT_EQ(last->opacity_to.value, 0.15f);
  EXPECT_EQ(last->repeat, RenderAnimationRepeat::loop);

  // A later refresh keeps the starts; hiding spinners drops their keys.
  view().gpu_frame.last_frame_timestamp_ns = 8'000'000'000;
  // Starts at 2 because nodes[0] is the stack and nodes[1] is spinner 10, the one left visible
  // with its 12 keys.
  for (std::size_t i = 2; i < nodes.size(); ++i) nodes[i].node.hidden = 1;
  setTree(nodes);
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0));
  EXPECT_EQ(view().canvas.widget_animation_keys.size(), 12u);
  // The base is now 8 s, yet the start stays at 4 s. A new start on each refresh would make a
  // running spinner jump.
  EXPECT_EQ(animation(10 * 16 + 1)->start_ns, 4'000'000'000u);
  EXPECT_EQ(animation(11 * 16 + 1), nullptr);

  // A plain spinner turns about its centre; a skeleton shimmers.
  view().canvas.theme.spoke_mode = 0;
  nodes = layoutTree({{0, stack, 1, {0, 0, 300, 200}}, {1, spinner, 20, {10, 20, 30, 40}}, {1, skeleton, 21, {0, 0, 5, 5}}});
  setTree(nodes);
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0));
  EXPECT_EQ(animation(10 * 16 + 1), nullptr);
  const CanvasRenderAnimation* spin = animation(20 * 16 + 2);
  ASSERT_NE(spin, nullptr);
  // The middle of the node's frame: 10 + 30 / 2 = 25 and 20 + 40 / 2 = 40.
  EXPECT_EQ(spin->pivot, (Point{25, 40}));
  EXPECT_EQ(spin->rotation_to_degrees.value, 360.0f);
  ASSERT_NE(animation(21 * 16 + 1), nullptr);
  EXPECT_EQ(animation(21 * 16 + 1)->opacity_to.value, 0.5f);

  // A third motion duration of 0 schedules none and keeps what ran.
  view().canvas.theme.timing_values[2] = 0;
  EXPECT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0));
  EXPECT_NE(animation(20 * 16 + 2), nullptr);
  view().canvas.theme = WidgetRenderTheme{};
}

TEST_F(RefreshTest, ToggleSlides) {
  view().gpu_frame.last_frame_timestamp_ns = 1000;
  // A travel of 0 between equal ends has nothing to slide, so no animation is scheduled.
  scheduleCanvasWidgetToggleAnimation(runtime(), 0, {4, 0, Rect{0, 0, 10, 10}, 1, 1});
  EXPECT_EQ(animation(4 * 16 + 3), nullptr);
  scheduleCanvasWidgetToggleAnimation(runtime(), 0, {4, 12, Rect{0, 0, 10, 10}, 0, 1});
  const CanvasRenderAnimation* slide = animation(4 * 16 + 3);
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(slide->start_ns, 1000u);
  EXPECT_EQ(slide->duration_ms, 120u);
  // The slide ends at an offset of 0, where the knob is drawn, and so has to start 12 back from
  // there.
  EXPECT_EQ(slide->transform_from.values[4], -12.0f);
  EXPECT_EQ(slide->transform_to.values[4], 0.0f);
  EXPECT_EQ(slide->repeat, RenderAnimationRepeat::once);
  view().canvas.theme.timing_values[0] = 0;
  scheduleCanvasWidgetToggleAnimation(runtime(), 0, {4, 12, Rect{}, 1, 1});
  // With the first motion duration at 0 the call leaves no slide at all, not even the one
  // scheduled before it. This differs from the spinners, where a third duration of 0 keeps what
  // ran.
  EXPECT_EQ(animation(4 * 16 + 3), nullptr);
  view().canvas.theme = WidgetRenderTheme{};
}

// ------------------------------------------------------------------ batches

class BatchTest : public RefreshTest {
 protected:
  // Raises the batch depth and the deferral count together. An end or a cancel lowers both, so
  // each openBatch needs one of them to follow.
  static void openBatch() {
    ++runtime().refresh_batch_depth;
    ++runtime().accessibility_deferral_count;
  }
  static void setSemantics(std::uint64_t id) {
    view().canvas.semantics_count = 1;
    view().canvas.semantics[0] = WidgetSemantics{};
    view().canvas.semantics[0].widget_id = id;
  }
  static std::size_t publications() {
    return harness().platform().callsOf(PlatformSlot::updateWidgetAccessibility).size();
  }
};

TEST_F(BatchTest, ThreeChangesRefreshOnceAtTheEndAndACancelRefreshesNone) {
  setTree(layoutTree({{0, stack, 1, {0, 0, 100, 100}}}));
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0));
  const std::uint64_t revision = view().canvas.display_list.revision;
  openBatch();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(invalidateForCanvasWidgetDirty(runtime(), 0, Rect{0, 0, 5, 5}));
  EXPECT_EQ(view().canvas.display_list.revision, revision);
  openBatch();  // nested: the inner end rebuilds nothing
  ASSERT_TRUE(endCanvasWidgetDisplayListRefreshBatch(runtime()));
  EXPECT_EQ(view().canvas.display_list.revision, revision);
  ASSERT_TRUE(endCanvasWidgetDisplayListRefreshBatch(runtime()));
  // Three changes and two ends lead to a single rebuild. The tree did not change, so the revision
  // is what shows that the rebuild took place.
  EXPECT_EQ(view().canvas.display_list.revision, revision + 1);
  EXPECT_EQ(runtime().accessibility_deferral_count, 0u);
  EXPECT_FALSE(runtime().refresh_pending[0]);
  // Must leave both counts at 0: if this end lowered them, the depth and deferral checks at the
  // end of the case would fail.
  ASSERT_TRUE(endCanvasWidgetDisplayListRefreshBatch(runtime()));  // no batch open: nothing

  openBatch();
  ASSERT_TRUE(invalidateForCanvasWidgetDirty(runtime(), 0, Rect{0, 0, 5, 5}));
  // The change inside the batch is forgotten with its marks: no rebuild follows, and the revision
  // stays where the last end left it.
  cancelCanvasWidgetDisplayListRefreshBatch(runtime());
  EXPECT_EQ(view().canvas.display_list.revision, revision + 1);
  EXPECT_FALSE(runtime().refresh_pending[0]);
  EXPECT_FALSE(runtime().accessibility_pending[0]);
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);
  EXPECT_EQ(runtime().accessibility_deferral_count, 0u);
}

TEST_F(BatchTest, DeferredPublicationWaitsForAGrantedFrame) {
  for (const bool granted : {false, true}) {
    SCOPED_TRACE(granted ? "frame granted" : "frame request unsupported");
    if (granted) {
      harness().platform().behavior(PlatformSlot::requestGpuSurfaceFrame).error.reset();
    } else {
      harness().platform().failWith(PlatformSlot::requestGpuSurfaceFrame, Error::UnsupportedService);
    }
    // The two rounds use different widget ids, so the list differs from the stored one each time
    // and the rebuild has a reason to ask for a frame.
    setTree(layoutTree({{0, stack, granted ? 7u : 6u, {0, 0, 100, 100}}}));
    setSemantics(granted ? 7 : 6);
    harness().platform().clearCalls();
    openBatch();
    ASSERT_TRUE(invalidateForCanvasWidgetDirty(runtime(), 0, Rect{0, 0, 5, 5}));
    EXPECT_EQ(publications(), 0u);
    ASSERT_TRUE(endCanvasWidgetDisplayListRefreshBatch(runtime()));
    EXPECT_EQ(frameRequests(), 1u);
    EXPECT_EQ(view().canvas.further_frame_requested, granted);
    // Without a frame to wait for, the end of the batch publishes at once. With one granted, the
    // publication is left for that frame and the view is marked as owing it.
    EXPECT_EQ(publications(), granted ? 0u : 1u);
    EXPECT_EQ(view().canvas.accessibility_deferred, granted);
  }
  // The frame tick's deferred pass, or an automation flush, publishes it.
  ASSERT_TRUE(flushDeferredCanvasWidgetAccessibility(runtime()));
  // The recorded calls were last cleared at the start of the granted round, which published
  // nothing, so the one call counted here is the flush's.
  EXPECT_EQ(publications(), 1u);
  EXPECT_FALSE(view().canvas.accessibility_deferred);
}

}  // namespace
}  // namespace teskar
