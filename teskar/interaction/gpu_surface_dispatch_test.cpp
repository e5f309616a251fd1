/*
 * Drives dispatchGpuSurfaceInput through a fixture and checks what one input leaves behind. A
 * typical case installs a widget tree, sends pointer or key inputs, then reads three places: the
 * events the application received in order, the canvas state of the view, and the calls recorded
 * by the test platform. In the expected lists, commands and dismissals come before the widget
 * record, and the raw gpu_surface_input comes last when the dispatch reaches its end. The
 * recordings pile up across inputs, so cases clear them before the input they measure. Platform
 * failures set with failWith likewise stay in force until they are reset.
 */
#include "teskar/interaction/gpu_surface_dispatch.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {
namespace {

using enum WidgetKind;
using Names = std::vector<std::string>;

// Input timestamps are in nanoseconds, so a case written in milliseconds is multiplied by this:
// 1200 * kMs is 1.2 seconds.
constexpr std::uint64_t kMs = 1'000'000;

// Stack 1 over the whole view holding button 2 (command "save") at
// (10,10,100,30), select 3 (command "pick") at (10,50,100,30) and text
// field 4 at (10,90,200,30).
std::vector<WidgetLayoutNode> controls() {
  // Each row is depth, kind, widget id, frame and optional text, with parents before their
  // children. Here a widget's id is its index plus one, so select 3 is layout_nodes[2] and the
  // text field 4 is layout_nodes[3]; later cases index the nodes on that basis, so a new row
  // belongs at the end.
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, button, 2, {10, 10, 100, 30}},
                                                    {1, select, 3, {10, 50, 100, 30}},
                                                    {1, text_field, 4, {10, 90, 200, 30}, "hello"}});
  // The row form has no place for a command, so it is set on the finished nodes by index.
  nodes[1].node.command = "save";
  nodes[2].node.command = "pick";
  return nodes;
}

using Dispatch = GpuSurfaceInputTest;

// Every kind of focus holder is set up as focused beforehand: a sibling view, a view of another
// window, a child web view and the main web view. A press must then clear exactly those that share
// its window.
TEST_F(Dispatch, APressFocusesItsViewAloneInItsWindow) {
  RuntimeView& other = harness().addView(1, "other", ViewKind::gpu_surface);
  other.focused = true;
  harness().addView(2, "elsewhere", ViewKind::gpu_surface).focused = true;
  // The web view is put straight into the runtime's table by taking the next slot and raising the
  // count. The check below reads slot 0, so it relies on the table being empty here.
  RuntimeWebView& web = runtime().web_views[runtime().web_view_count++];
  // The slot is blanked first so that no field keeps a value from earlier use.
  web = RuntimeWebView{};
  web.window_id = 1;
  (void)web.label.assign("panel", Error::NoSpaceLeft);
  web.focused = true;
  runtime().windows[0].main_web_view_focused = true;
  // Starts unfocused, so the flag checked below can only come from the press.
  view().focused = false;

  ASSERT_TRUE(send(pointer(InputKind::down, {5, 5})).has_value());
  EXPECT_TRUE(view(0).focused);
  EXPECT_FALSE(view(1).focused);
  EXPECT_TRUE(view(2).focused);  // another window
  EXPECT_FALSE(runtime().web_views[0].focused);
  EXPECT_FALSE(runtime().windows[0].main_web_view_focused);
  // The drawn focus changed, so a new frame has to be asked for.
  EXPECT_TRUE(runtime().frame_needed);

  // The label "main" addresses a flag on the window and not an entry of the view table. Giving it
  // the focus must still take the focus from the ordinary view.
  ASSERT_TRUE(setFocusedView(runtime(), 1, "main").has_value());
  EXPECT_TRUE(runtime().windows[0].main_web_view_focused);
  EXPECT_FALSE(view(0).focused);
}

// Two ways to miss a canvas, with different outcomes: an unknown window counts as success and
// passes the raw input on, while a label that is too long is an error returned to the caller.
TEST_F(Dispatch, InputsThatAddressNoCanvasReachTheApplicationRawOrFail) {
  install(controls());
  GpuSurfaceInput unknown = pointer(InputKind::down, {20, 20});
  unknown.window_id = 9;
  ASSERT_TRUE(send(unknown).has_value());
  EXPECT_EQ(events(), (Names{"gpu_surface_input"}));
  // (20,20) lies on button 2 of the installed view, so a zero here shows that the input did not
  // fall back to that view when window 9 was not found.
  EXPECT_EQ(view().canvas.pressed_widget_id, 0u);
  // Both counters are raised while an input is handled and must be back at zero on every way out,
  // early returns and errors included. One left above zero would carry this dispatch's batching
  // over into the next.
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);
  EXPECT_EQ(runtime().accessibility_deferral_count, 0u);

  const std::string long_label(65, 'a');
  GpuSurfaceInput too_long = pointer(InputKind::move, {20, 20});
  too_long.view_label = long_label;
  const Status status = send(too_long);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), Error::ViewLabelTooLarge);
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);
  EXPECT_EQ(runtime().accessibility_deferral_count, 0u);
  // The one recorded call belongs to the earlier input for window 9: an input is noted even when
  // its window is unknown.
  EXPECT_TRUE(calls(PlatformSlot::noteGpuSurfaceInput).size() == 1u);  // the 65-byte label is not noted
}

TEST_F(Dispatch, AFailingHandlerEndsTheDispatchWithBatchAndDeferralClosed) {
  install(controls());
  // The failure is tied to one event kind, the pointer record, which is delivered after the hover,
  // press and focus phases have already changed the view.
  harness().app().failWith(Error::InvalidCommand, EventKind::canvas_widget_pointer);
  const Status status = send(pointer(InputKind::down, {20, 20}));
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), Error::InvalidCommand);
  // The raw gpu_surface_input that would follow is missing: the first failing delivery stops the
  // rest.
  EXPECT_EQ(events(), (Names{"canvas_widget_pointer"}));
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);
  EXPECT_EQ(runtime().accessibility_deferral_count, 0u);
  // Changes made before the failure may have queued refreshes. None may stay pending, since no
  // open batch is left to pick them up.
  for (bool pending : runtime().refresh_pending) EXPECT_FALSE(pending);
}

TEST_F(Dispatch, ClicksRaiseCommandsOnReleaseAndSelectsOnPress) {
  install(controls());
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  // The press on a button yields its pointer record but no command yet.
  EXPECT_EQ(events(), (Names{"canvas_widget_pointer", "gpu_surface_input"}));
  harness().app().clear();
  ASSERT_TRUE(send(pointer(InputKind::up, {20, 20})).has_value());
  // A command appears in this list under its own name, here "save", and is delivered ahead of the
  // pointer record of the same release.
  EXPECT_EQ(events(), (Names{"save", "canvas_widget_pointer", "gpu_surface_input"}));

  // Released outside the button: no command.
  harness().app().clear();
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  // (300,200) lies over stack 1 alone, so the release does not complete the click begun on button
  // 2.
  ASSERT_TRUE(send(pointer(InputKind::up, {300, 200})).has_value());
  EXPECT_EQ(harness().app().count(EventKind::command), 0u);

  // A select raises its command on the press already, not on the release.
  harness().app().clear();
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 60})).has_value());
  EXPECT_EQ(events(), (Names{"pick", "canvas_widget_pointer", "gpu_surface_input"}));
  ASSERT_TRUE(send(pointer(InputKind::up, {20, 60})).has_value());
  // The recording was not cleared after the press, so a count of one means the release added no
  // second command.
  EXPECT_EQ(harness().app().count(EventKind::command), 1u);
}

TEST_F(Dispatch, ClickCountsFollowTimeDistanceAndButton) {
  install(controls());
  // Each press is compared with the one before it. The count grows while the gap is short, the
  // distance small and the button the same, and it stops at 3: the press at 1600 ms would be a
  // fourth and stays at 3. The offset of (2,3) at 1400 ms is still near enough. The row at 2200 ms
  // comes only 99 ms after its predecessor, so distance alone resets it. The last row returns to
  // button 0 and starts again at 1, because the press before it used button 2.
  const struct {
    std::uint64_t t_ms;
    Point p;
    std::int32_t button;
    std::uint8_t count;
  } presses[] = {
      {1000, {20, 20}, 0, 1}, {1200, {20, 20}, 0, 2}, {1400, {22, 23}, 0, 3}, {1600, {20, 20}, 0, 3},
      {2101, {20, 20}, 0, 1},  // 501 ms later
      {2200, {25, 20}, 0, 1},  // 5 points away
      {2300, {25, 20}, 2, 1},  // another button resets
      {2400, {25, 20}, 0, 1},
  };
  for (const auto& c : presses) {
    harness().app().clear();
    ASSERT_TRUE(send(pointer(InputKind::down, c.p, c.button, c.t_ms * kMs)).has_value());
    // The release repeats the point and time of its press and must report the same count, which is
    // why both records are compared with one expected value.
    ASSERT_TRUE(send(pointer(InputKind::up, c.p, c.button, c.t_ms * kMs)).has_value());
    const std::vector<std::string> json = eventJson(EventKind::canvas_widget_pointer);
    ASSERT_EQ(json.size(), 2u) << c.t_ms;
    const std::string expected = "\"clickCount\":" + std::to_string(c.count);
    EXPECT_NE(json[0].find(expected), std::string::npos) << c.t_ms << json[0];
    EXPECT_NE(json[1].find(expected), std::string::npos) << c.t_ms << json[1];
  }
}

// The drag region covers the toolbar's own surface but not the button inside it. The cases go
// through a drag that starts, a press on the inner button, a platform without window drags, and a
// real platform error.
TEST_F(Dispatch, APressOnAWindowDragRegionMovesTheWindowInstead) {
  // Toolbar 2 drags the window; button 3 sits inside it.
  std::vector<WidgetLayoutNode> nodes = layoutTree(
      {{0, stack, 1, {0, 0, 400, 300}}, {1, toolbar, 2, {0, 0, 400, 40}}, {2, button, 3, {300, 5, 80, 30}}});
  // Index 1 is toolbar 2; button 3 below it is left without the flag.
  nodes[1].node.window_drag = 1;
  install(nodes);

  // Left of button 3, which starts at x 300, so the press hits the bare toolbar.
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  ASSERT_EQ(calls(PlatformSlot::startWindowDrag).size(), 1u);
  EXPECT_EQ(calls(PlatformSlot::startWindowDrag)[0].args, (std::vector<std::string>{"1"}));
  // Once the window drag has started, the pointer phases stop early. No widget record is made and
  // no widget becomes pressed, but the raw input still goes out.
  EXPECT_EQ(events(), (Names{"gpu_surface_input"}));
  EXPECT_EQ(view().canvas.pressed_widget_id, 0u);

  harness().app().clear();
  // (310,20) is inside button 3. The call count below stays at one, so this press went to the
  // button as an ordinary press.
  ASSERT_TRUE(send(pointer(InputKind::down, {310, 20})).has_value());
  EXPECT_EQ(calls(PlatformSlot::startWindowDrag).size(), 1u);
  EXPECT_EQ(events(), (Names{"canvas_widget_pointer", "gpu_surface_input"}));

  // A slot that answers UnsupportedService and a slot that is not there at all must behave alike:
  // the press falls through to the widgets and toolbar 2 becomes the pressed one.
  for (const bool absent : {false, true}) {
    platform().failWith(PlatformSlot::startWindowDrag, Error::UnsupportedService);
    setPresent(PlatformSlot::startWindowDrag, !absent);
    harness().app().clear();
    ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value()) << absent;
    EXPECT_EQ(events(), (Names{"canvas_widget_pointer", "gpu_surface_input"})) << absent;
    EXPECT_EQ(view().canvas.pressed_widget_id, 2u);
  }

  // The last round of the loop removed the slot, so it has to be put back before its error can be
  // seen.
  setPresent(PlatformSlot::startWindowDrag, true);
  // Any error taken as "no window drags here" is swallowed, and that holds for UnsupportedService.
  // WindowNotFound is passed to the caller instead, with the refresh batch closed again.
  platform().failWith(PlatformSlot::startWindowDrag, Error::WindowNotFound);
  EXPECT_EQ(send(pointer(InputKind::down, {20, 20})).error(), Error::WindowNotFound);
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);
}

TEST_F(Dispatch, HoverPressAndCursorFollowThePointer) {
  install(controls());
  // (20,100) is inside text field 4, which asks for the text cursor; the buttons use the arrow.
  ASSERT_TRUE(send(pointer(InputKind::move, {20, 100})).has_value());
  EXPECT_EQ(view().canvas.hovered_widget_id, 4u);
  EXPECT_EQ(view().canvas.cursor, static_cast<std::uint8_t>(ViewCursor::text));
  ASSERT_EQ(calls(PlatformSlot::setViewCursor).size(), 1u);
  // The cursor is the last argument of the call, written as its enumerator's number: 2 is text.
  EXPECT_EQ(calls(PlatformSlot::setViewCursor)[0].args.back(), "2");

  // The press arrives without a move before it, so the press itself has to bring hover and cursor
  // up to date.
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  EXPECT_EQ(view().canvas.hovered_widget_id, 2u);
  EXPECT_EQ(view().canvas.pressed_widget_id, 2u);
  EXPECT_EQ(view().canvas.cursor, static_cast<std::uint8_t>(ViewCursor::arrow));
  // During a drag hover follows the pointer to field 4, while the pressed widget stays the one
  // that took the press.
  ASSERT_TRUE(send(pointer(InputKind::drag, {20, 100})).has_value());
  EXPECT_EQ(view().canvas.hovered_widget_id, 4u);
  EXPECT_EQ(view().canvas.pressed_widget_id, 2u);  // held by the press

  // Leaving the view ends the press as well as the hover, so a press abandoned this way does not
  // stay held.
  ASSERT_TRUE(send(pointer(InputKind::leave, {500, 500})).has_value());
  EXPECT_EQ(view().canvas.hovered_widget_id, 0u);
  EXPECT_EQ(view().canvas.pressed_widget_id, 0u);
  EXPECT_EQ(view().canvas.cursor, static_cast<std::uint8_t>(ViewCursor::arrow));
  EXPECT_EQ(calls(PlatformSlot::setViewCursor).size(), 4u);  // text, arrow, text, arrow
}

// A cursor the platform refuses fails no input: the click that moved it is
// answered as done, the refusals in a row are recorded once, and the
// cursor is owed until the platform takes it.
TEST_F(Dispatch, ARefusedCursorFailsNoInputAndIsRecordedOncePerRun) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, checkbox, 2, {10, 10, 100, 30}},
                      {1, text_field, 4, {10, 90, 200, 30}, "hello"}}));
  // Reads the checkbox at index 1 afresh on each call, so the state before and after the click can
  // be compared.
  const auto on = [] { return isCanvasWidgetControlOn(view().canvas.layout_nodes[1].node); };
  const auto records = [] { return runtime().dispatch_errors.total; };
  // Starts the error log empty, so that the totals below count the cursor refusals of this case
  // alone.
  runtime().dispatch_errors = {};
  platform().failWith(PlatformSlot::setViewCursor, Error::InvalidViewOptions);
  ASSERT_TRUE(send(pointer(InputKind::move, {20, 100})).has_value());
  // The wanted cursor is stored even though the platform refused it. A separate flag,
  // cursor_refused, remembers that it still has to be sent.
  EXPECT_EQ(view().canvas.cursor, static_cast<std::uint8_t>(ViewCursor::text));
  ASSERT_EQ(records(), 1u);
  EXPECT_EQ(runtime().dispatch_errors.records[0].event_name.view(), "view_cursor_update");
  // The detail of the record is the label of the view whose cursor was refused.
  EXPECT_EQ(runtime().dispatch_errors.records[0].detailText(), "canvas");
  const bool was_on = on();
  // The press moves the cursor from text to arrow and the later move takes it back to text. Both
  // are refused as well, yet the total stays at one.
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  ASSERT_TRUE(send(pointer(InputKind::up, {20, 20})).has_value());
  EXPECT_NE(on(), was_on) << "the click is done";
  ASSERT_TRUE(send(pointer(InputKind::move, {20, 100})).has_value());
  EXPECT_EQ(records(), 1u) << "one record for the run";

  // Taken again: the owed cursor goes out with the next input, even one
  // that leaves it as it is.
  platform().behavior(PlatformSlot::setViewCursor).error.reset();
  // Drops the refused attempts from the recording, so the size checked next counts new calls only.
  platform().clearCalls();
  // Still inside the text field, so the cursor does not change. The call is made only because the
  // earlier one is owed.
  ASSERT_TRUE(send(pointer(InputKind::move, {22, 100})).has_value());
  ASSERT_EQ(calls(PlatformSlot::setViewCursor).size(), 1u);
  EXPECT_EQ(calls(PlatformSlot::setViewCursor)[0].args.back(), "2");
  EXPECT_FALSE(view().canvas.cursor_refused);
  ASSERT_TRUE(send(pointer(InputKind::move, {24, 100})).has_value());
  EXPECT_EQ(calls(PlatformSlot::setViewCursor).size(), 1u) << "nothing owed, nothing sent";

  // A new run of refusals is recorded again.
  platform().failWith(PlatformSlot::setViewCursor, Error::InvalidViewOptions);
  // Over the checkbox the cursor changes from text to arrow. The success in between ended the
  // first run, so this refusal gets a record of its own.
  ASSERT_TRUE(send(pointer(InputKind::move, {20, 20})).has_value());
  EXPECT_EQ(records(), 2u);
}

TEST_F(Dispatch, DragsOfADraggableWidgetAreReported) {
  std::vector<WidgetLayoutNode> nodes = controls();
  // Index 1 is button 2. It is not draggable in controls(), as the second half of the case shows.
  nodes[1].node.draggable = 1;
  install(nodes);
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  harness().app().clear();
  GpuSurfaceInput drag = pointer(InputKind::drag, {60, 30});
  drag.delta_x = 40;
  ASSERT_TRUE(send(drag).has_value());
  EXPECT_EQ(events(), (Names{"canvas_widget_pointer", "canvas_widget_drag", "gpu_surface_input"}));
  const std::string json = eventJson(EventKind::canvas_widget_drag)[0];
  EXPECT_NE(json.find(R"("pressedId":2)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("dx":40)"), std::string::npos) << json;
  // The route goes from the root down to the pressed widget and back up: stack 1 captures, button
  // 2 is the target, stack 1 bubbles.
  EXPECT_NE(json.find(R"("route":[{"id":1,"phase":"capture"},{"id":2,"phase":"target"},{"id":1,"phase":"bubble"}])"),
            std::string::npos)
      << json;

  // A widget that is not draggable reports no drag.
  install(controls());
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  harness().app().clear();
  // The same drag input as before; only the draggable flag of the widget differs.
  ASSERT_TRUE(send(drag).has_value());
  EXPECT_EQ(harness().app().count(EventKind::canvas_widget_drag), 0u);
}

// Button 2 with an anchored popover 5 holding button 6; button 7 apart.
std::vector<WidgetLayoutNode> popoverTree() {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, button, 2, {10, 10, 100, 30}},
                                                    {2, popover, 5, {10, 40, 200, 100}},
                                                    {3, button, 6, {20, 50, 100, 30}},
                                                    {1, button, 7, {300, 250, 80, 30}}});
  // Index 2 is popover 5. The dismissal cases depend on this flag being set on the popover. Its
  // parent, button 2, acts as the trigger that gets the focus back when the popover closes.
  nodes[2].node.floating = 1;
  return nodes;
}

TEST_F(Dispatch, ReleasingACheckboxInsideItToggledItAndNowhereElse) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, checkbox, 2, {10, 10, 100, 30}},
                      {1, checkbox, 3, {10, 50, 100, 30}}}));
  // Takes a node index, not a widget id: 1 is checkbox 2 and 2 is checkbox 3.
  const auto on = [](std::size_t i) { return isCanvasWidgetControlOn(view().canvas.layout_nodes[i].node); };
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  // Press and release hit different checkboxes, so neither one has a complete click and both stay
  // off.
  ASSERT_TRUE(send(pointer(InputKind::up, {20, 60})).has_value());  // over the other one
  EXPECT_FALSE(on(1));
  EXPECT_FALSE(on(2));
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  ASSERT_TRUE(send(pointer(InputKind::up, {300, 200})).has_value());  // outside
  EXPECT_FALSE(on(1));
  click({20, 20});
  EXPECT_TRUE(on(1));
  EXPECT_FALSE(on(2));
  // Space on the focused checkbox flips it back.
  view().canvas.focused_widget_id = 2;
  // Keys go by both fields: the focused widget, and whether its focus counts as visible. A test
  // that sets the focus by hand and expects keys to act sets both.
  view().canvas.focus_visible_widget_id = 2;
  ASSERT_TRUE(send(key(InputKind::key_down, "space")).has_value());
  EXPECT_FALSE(on(1));
}

// Looks through the first `count` entries only. Entries past the count are not part of the list,
// which is also why the cases below can empty it by setting the count to zero.
bool hasAnimation(const RuntimeView& view, std::uint64_t key) {
  const CanvasRenderAnimations& list = view.canvas.render_animations;
  for (std::uint64_t i = 0; i < list.count; ++i) {
    if (list.items[i].key == key) return true;
  }
  return false;
}

TEST_F(Dispatch, ATogglesKnobSlidesWhenItFlipsAndACheckboxHasNone) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                      {1, toggle, 2, {10, 10, 100, 30}},
                      {1, checkbox, 3, {10, 50, 100, 30}}}));
  // Empties the list, so an animation found later was started by the click.
  view().canvas.render_animations.count = 0;
  click({20, 20});
  EXPECT_TRUE(isCanvasWidgetControlOn(view().canvas.layout_nodes[1].node));
  // The key of the knob's animation is the widget id times 16 plus 3: 35 for toggle 2. The
  // checkbox below is looked up under 51, the key it would have if it slid too.
  EXPECT_TRUE(hasAnimation(view(), 2 * 16 + 3));
  click({20, 60});
  EXPECT_FALSE(hasAnimation(view(), 3 * 16 + 3));

  // Space on the focused toggle flips it back with the slide.
  view().canvas.render_animations.count = 0;
  view().canvas.focused_widget_id = view().canvas.focus_visible_widget_id = 2;
  ASSERT_TRUE(send(key(InputKind::key_down, "space")).has_value());
  EXPECT_FALSE(isCanvasWidgetControlOn(view().canvas.layout_nodes[1].node));
  EXPECT_TRUE(hasAnimation(view(), 2 * 16 + 3));
}

TEST_F(Dispatch, OneInputChangingSeveralWidgetsRefreshesAndPublishesOnce) {
  // A press on checkbox 7 closes the popover that holds the focus, moves
  // hover, press and focus, and each change invalidates the view.
  std::vector<WidgetLayoutNode> nodes = popoverTree();
  // Index 4 is widget 7. As a checkbox it changes its own state on top of the shared hover, press
  // and focus.
  nodes[4].node.kind = checkbox;
  install(nodes);
  // Focus is put inside popover 5, because the press closes the surface that holds the focus.
  view().canvas.focused_widget_id = 6;
  // Parks the pointer over stack 1, away from the checkbox, so the press has to move the hover
  // too. Its own refresh is over before the revision is read.
  ASSERT_TRUE(send(pointer(InputKind::move, {0, 299})).has_value());
  const std::uint64_t revision = view().canvas.display_list.revision;
  platform().clearCalls();
  harness().app().clear();
  ASSERT_TRUE(send(pointer(InputKind::down, {310, 260})).has_value());
  EXPECT_EQ(events(), (Names{"canvas_widget_dismiss", "canvas_widget_pointer", "gpu_surface_input"}));
  // One step, although the dismissal, hover, press and focus each ask for a refresh: the requests
  // are gathered in the batch and the display list is rebuilt once, when it closes.
  EXPECT_EQ(view().canvas.display_list.revision, revision + 1);
  // An upper bound and not an exact count: the case only rules out one update per change.
  EXPECT_LE(calls(PlatformSlot::updateWidgetAccessibility).size(), 1u);
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);
  EXPECT_EQ(runtime().accessibility_deferral_count, 0u);
}

TEST_F(Dispatch, ASliderFollowsThePressAndReportsItsChangeAtTheTail) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, slider, 2, {0, 0, 200, 20}}}));
  ASSERT_TRUE(send(pointer(InputKind::down, {150, 10})).has_value());
  // The new value is already set when the pointer record is delivered, but the change event itself
  // follows that record.
  EXPECT_EQ(events(), (Names{"canvas_widget_pointer", "canvas_widget_change", "gpu_surface_input"}));
  const float pressed = view().canvas.layout_nodes[1].node.value;
  // The slider spans x 0 to 200, so a press at 150 falls in its upper half.
  EXPECT_GT(pressed, 0.5f);
  harness().app().clear();
  ASSERT_TRUE(send(pointer(InputKind::drag, {10, 10})).has_value());
  EXPECT_LT(view().canvas.layout_nodes[1].node.value, pressed);
  // The recording was cleared after the press, so this one event belongs to the drag.
  EXPECT_EQ(harness().app().count(EventKind::canvas_widget_change), 1u);
}

TEST_F(Dispatch, PointerPositionsThatAreNotNumbersMoveNoControlAndDragNothing) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Covers a broken x in three forms and a broken y beside a usable x of 150. The last one would
  // move the slider if only x were checked.
  const Point positions[] = {{kNan, 10}, {kInf, 10}, {-kInf, 10}, {150, kNan}};
  std::vector<WidgetLayoutNode> nodes =
      layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, slider, 2, {0, 0, 200, 20}}, {1, button, 3, {0, 40, 80, 30}}});
  nodes[2].node.draggable = 1;
  install(nodes);
  ASSERT_TRUE(send(pointer(InputKind::down, {50, 10})).has_value());
  const float pressed = view().canvas.layout_nodes[1].node.value;
  // 50 of 200 points is a quarter, which a float holds exactly, so comparing for equality is sound
  // here.
  ASSERT_EQ(pressed, 0.25f);
  for (const Point p : positions) {
    harness().app().clear();
    ASSERT_TRUE(send(pointer(InputKind::drag, p)).has_value());
    ASSERT_TRUE(send(pointer(InputKind::up, p)).has_value());
    EXPECT_EQ(view().canvas.layout_nodes[1].node.value, pressed) << p.x << "," << p.y;
    EXPECT_EQ(harness().app().count(EventKind::canvas_widget_change), 0u) << p.x << "," << p.y;
    // The release above ended the press, so the slider is pressed again for the next round. It is
    // the same point, so the value stays at 0.25.
    ASSERT_TRUE(send(pointer(InputKind::down, {50, 10})).has_value());
  }

  // A draggable widget pressed and dragged to such a position reports no drag.
  ASSERT_TRUE(send(pointer(InputKind::up, {50, 10})).has_value());
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 50})).has_value());
  for (const Point p : positions) {
    harness().app().clear();
    GpuSurfaceInput drag = pointer(InputKind::drag, p);
    // With a delta that is not zero, the missing drag record can only be put down to the position.
    drag.delta_x = 5;
    ASSERT_TRUE(send(drag).has_value());
    EXPECT_EQ(harness().app().count(EventKind::canvas_widget_drag), 0u) << p.x << "," << p.y;
  }
}

TEST_F(Dispatch, TheWheelScrollsTheInnerContainerToItsEndThenTheOuter) {
  // Scroll view 1 (100 high) over 300 points of content holding scroll view
  // 3 (100 high) over 200 points holding button 5.
  install(layoutTree({{0, scroll_view, 1, {0, 0, 400, 100}},
                      {1, stack, 2, {0, 0, 400, 300}},
                      {2, scroll_view, 3, {0, 0, 400, 100}},
                      {3, stack, 4, {0, 0, 400, 200}},
                      {4, button, 5, {0, 0, 100, 30}}}));
  // A scroll view keeps its offset in `value`, in points. The pair is the outer one (index 0) and
  // then the inner one (index 2).
  const auto offsets = [] {
    return std::pair{view().canvas.layout_nodes[0].node.value, view().canvas.layout_nodes[2].node.value};
  };
  GpuSurfaceInput wheel = pointer(InputKind::wheel, {10, 10});
  // The reach of a scroll view is its content height less its own: 300 - 100 = 200 for the outer
  // one, 200 - 100 = 100 for the inner one.
  wheel.delta_y = 60;
  ASSERT_TRUE(send(wheel).has_value());
  EXPECT_EQ(offsets(), (std::pair{0.0f, 60.0f}));
  ASSERT_TRUE(send(wheel).has_value());
  // 60 + 60 would be 120 and is held at 100. The 20 points left over are dropped, not handed to
  // the outer view, which stays at 0.
  EXPECT_EQ(offsets(), (std::pair{0.0f, 100.0f}));
  ASSERT_TRUE(send(wheel).has_value());
  // The inner view is at its end and cannot move at all, so the whole 60 goes to the outer one.
  EXPECT_EQ(offsets(), (std::pair{60.0f, 100.0f}));
  wheel.delta_y = -30;  // back up: the inner one moves first again
  ASSERT_TRUE(send(wheel).has_value());
  // 100 - 30 = 70: the inner view has room to go back, so it takes the wheel again.
  EXPECT_EQ(offsets().second, 70.0f);
}

// ------------------------------------------------------------ keyboard

TEST_F(Dispatch, ActivationKeysRaiseTheFocusedWidgetsCommand) {
  install(controls());
  // Key names match without regard to case but only as a whole, so "enterx" does nothing. Shift
  // does not stop an activation, control does. ArrowDown works for a select only, and only while
  // it is closed.
  const struct {
    std::uint64_t focused;
    std::string_view key;
    KeyModifiers modifiers;
    bool expanded;
    Names events;
  } cases[] = {
      {2, "Enter", {}, false, {"save", "canvas_widget_keyboard", "gpu_surface_input"}},
      {2, "space", {.shift = true}, false, {"save", "canvas_widget_keyboard", "gpu_surface_input"}},
      {2, "enter", {.control = true}, false, {"canvas_widget_keyboard", "gpu_surface_input"}},
      {2, "arrowdown", {}, false, {"canvas_widget_keyboard", "gpu_surface_input"}},
      {3, "ArrowDown", {}, false, {"pick", "canvas_widget_keyboard", "gpu_surface_input"}},
      {3, "arrowdown", {}, true, {"canvas_widget_keyboard", "gpu_surface_input"}},
      {3, "enterx", {}, false, {"canvas_widget_keyboard", "gpu_surface_input"}},
  };
  for (const auto& c : cases) {
    // Sets the open state of select 3 for each row. The second member marks the value as present.
    view().canvas.layout_nodes[2].node.expanded = {c.expanded, true};
    view().canvas.focused_widget_id = c.focused;
    view().canvas.focus_visible_widget_id = c.focused;
    harness().app().clear();
    ASSERT_TRUE(send(key(InputKind::key_down, c.key, c.modifiers)).has_value()) << c.key;
    EXPECT_EQ(events(), c.events) << c.key;
  }
  // Left over from the last row, "enterx" on select 3: a key that activates nothing is still
  // reported with the widget that has the focus.
  const std::string json = eventJson(EventKind::canvas_widget_keyboard)[0];
  EXPECT_NE(json.find(R"("phase":"key_down","focusId":3)"), std::string::npos) << json;

  harness().app().clear();
  // The release of Enter is reported but raises no command, so one keystroke activates once.
  ASSERT_TRUE(send(key(InputKind::key_up, "enter")).has_value());
  EXPECT_EQ(events(), (Names{"canvas_widget_keyboard", "gpu_surface_input"}));
  EXPECT_NE(eventJson(EventKind::canvas_widget_keyboard)[0].find(R"("phase":"key_up")"), std::string::npos);
}

TEST_F(Dispatch, KeysWithoutAFocusedWidgetGiveABareRecordAndTextNone) {
  install(controls());
  // An id of zero means that no widget has the focus; the record writes it as null.
  view().canvas.focused_widget_id = 0;
  ASSERT_TRUE(send(key(InputKind::key_down, "a", {}, "a")).has_value());
  EXPECT_EQ(events(), (Names{"canvas_widget_keyboard", "gpu_surface_input"}));
  EXPECT_NE(eventJson(EventKind::canvas_widget_keyboard)[0].find(R"("focusId":null,"key":"a","text":"a","edit":null)"),
            std::string::npos);

  harness().app().clear();
  // A text record needs a widget to edit. Without one, a text input leaves just the raw event,
  // unlike a key press, which keeps its bare record.
  ASSERT_TRUE(send(key(InputKind::text, "", {}, "a")).has_value());
  EXPECT_EQ(events(), (Names{"gpu_surface_input"}));

  // A list item focused by the pointer takes no key record.
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, list, 1, {0, 0, 400, 300}}, {1, list_item, 2, {0, 0, 400, 30}}});
  // The command is there to be missed: if Space reached the item, "open" would show up in the
  // events.
  nodes[1].node.command = "open";
  install(nodes);
  view().canvas.focused_widget_id = 2;
  // Zero here with a focused id of 2 is the state a pointer press leaves behind.
  view().canvas.focus_visible_widget_id = 0;
  harness().app().clear();
  ASSERT_TRUE(send(key(InputKind::key_down, "space")).has_value());
  EXPECT_EQ(events(), (Names{"canvas_widget_keyboard", "gpu_surface_input"}));
  EXPECT_NE(eventJson(EventKind::canvas_widget_keyboard)[0].find(R"("focusId":null)"), std::string::npos);
}

TEST_F(Dispatch, TypedTextGivesAKeyRecordThenATextRecord) {
  install(controls());
  view().canvas.focused_widget_id = 4;
  // One key press that carries text makes two records. The first describes the key and has no
  // edit, the second holds the edit that inserts the text.
  ASSERT_TRUE(send(key(InputKind::key_down, "a", {.shift = true}, "A")).has_value());
  const std::vector<std::string> json = eventJson(EventKind::canvas_widget_keyboard);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_NE(json[0].find(R"("phase":"key_down","focusId":4,"key":"a","text":"A","edit":null)"), std::string::npos)
      << json[0];
  EXPECT_NE(json[1].find(R"("phase":"text","focusId":4,"key":"a","text":"A","edit":{"op":0,"text":"A"})"),
            std::string::npos)
      << json[1];

  // Composition inputs: set, commit (empty text whatever the input holds),
  // cancel; text with a command modifier inserts nothing.
  const struct {
    InputKind kind;
    KeyModifiers modifiers;
    // The fragment the record must contain. An empty one means that no keyboard record may be made
    // at all.
    std::string_view edit;
  } cases[] = {
      {InputKind::composition_update, {}, R"("edit":{"op":8,"text":"ka"})"},
      {InputKind::composition_commit, {}, R"("edit":{"op":9,"text":""})"},
      {InputKind::composition_cancel, {}, R"("edit":{"op":10,"text":""})"},
      {InputKind::text, {.primary = true}, ""},
  };
  for (const auto& c : cases) {
    harness().app().clear();
    ASSERT_TRUE(send(key(c.kind, "", c.modifiers, "ka")).has_value());
    const std::vector<std::string> records = eventJson(EventKind::canvas_widget_keyboard);
    if (c.edit.empty()) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(c.edit), std::string::npos) << records[0];
  }
}

TEST_F(Dispatch, EscapeClosingAPopoverEndsTheKeyHandling) {
  install(popoverTree());
  view().canvas.focused_widget_id = 6;
  view().canvas.focus_visible_widget_id = 6;
  ASSERT_TRUE(send(key(InputKind::key_down, "Escape")).has_value());
  // No canvas_widget_keyboard event: the key was used up by the dismissal, so button 6 never sees
  // it.
  EXPECT_EQ(events(), (Names{"canvas_widget_dismiss", "gpu_surface_input"}));
  EXPECT_NE(harness().app().events()[0].json.find(R"("widgetId":5)"), std::string::npos);
  // The popover is hidden in place and not removed, so it is still found at index 2.
  EXPECT_EQ(view().canvas.layout_nodes[2].node.hidden, 1u);
  EXPECT_EQ(view().canvas.focused_widget_id, 2u);  // back to the trigger
}

TEST_F(Dispatch, APressOutsideTheFocusedSurfaceClosesItBeforeThePointerEvent) {
  install(popoverTree());
  view().canvas.focused_widget_id = 6;
  // (310,260) is on button 7, outside popover 5, which holds the focus.
  ASSERT_TRUE(send(pointer(InputKind::down, {310, 260})).has_value());
  EXPECT_EQ(events(), (Names{"canvas_widget_dismiss", "canvas_widget_pointer", "gpu_surface_input"}));
  // Focus from the press is applied after the dismissal, so it wins over any return of the focus
  // to the trigger.
  EXPECT_EQ(view().canvas.focused_widget_id, 7u);  // the press focused its button
  // Focus given by the pointer is not marked as visible, in contrast to focus moved by keys.
  EXPECT_EQ(view().canvas.focus_visible_widget_id, 0u);
}

TEST_F(Dispatch, TabMovesFocusAndTheKeyRecordSaysSo) {
  install(controls());
  view().canvas.focused_widget_id = 2;
  view().canvas.focus_visible_widget_id = 2;
  ASSERT_TRUE(send(key(InputKind::key_down, "tab")).has_value());
  EXPECT_EQ(view().canvas.focused_widget_id, 3u);
  const std::vector<std::string> json = eventJson(EventKind::canvas_widget_keyboard);
  ASSERT_EQ(json.size(), 1u);
  // The record is built after the move, so it names select 3, where the focus went, and not button
  // 2, where Tab was pressed.
  EXPECT_NE(json[0].find(R"("focusId":3)"), std::string::npos) << json[0];
  EXPECT_NE(json[0].find(R"("focusMoved":true)"), std::string::npos) << json[0];
  // A moved focus on a select keeps ArrowDown from opening it in the same
  // input: Tab raised no command.
  EXPECT_EQ(harness().app().count(EventKind::command), 0u);
}

// ------------------------------------------------------------ clipboard and text

// Focuses text field 4 of controls() holding "hello" with "ell" selected.
void focusField(RuntimeView& view, std::uint8_t read_only = 0) {
  // Index 3 is the text field of controls(); with another tree this would write to the wrong node.
  WidgetNode& field = view.canvas.layout_nodes[3].node;
  // Byte offsets with the end left out: 1 to 4 of "hello" covers "ell".
  field.selection_range = {{1, 4}, true};
  field.read_only = read_only;
  view.canvas.focused_widget_id = view.canvas.focus_visible_widget_id = 4;
}

std::string clipboardText(testing::RecordingPlatform& platform) {
  auto& clipboard = platform.system().clipboard;
  const auto it = clipboard.find("text/plain");
  return it == clipboard.end() ? std::string("<none>") : it->second;
}

TEST_F(Dispatch, CopyShortcutsNeedACommandModifierAndNoOptionOrShift) {
  install(controls());
  focusField(view());
  // Any one of primary, command or control is enough, but option or shift beside it turns the
  // shortcut off. The key matches in either case and only as a whole: "C" copies, "cc" does not.
  const struct {
    std::string_view key;
    KeyModifiers modifiers;
    bool copies;
  } cases[] = {
      {"c", {.primary = true}, true},
      {"c", {.command = true}, true},
      {"c", {.control = true}, true},
      {"C", {.primary = true}, true},
      {"c", {.primary = true, .option = true}, false},
      {"c", {.primary = true, .shift = true}, false},
      {"c", {}, false},
      {"cc", {.primary = true}, false},
  };
  for (const auto& c : cases) {
    // Emptied for each row, otherwise the text from an earlier copy would hide a row that copied
    // nothing.
    platform().system().clipboard.clear();
    ASSERT_TRUE(send(key(InputKind::key_down, c.key, c.modifiers)).has_value());
    EXPECT_EQ(clipboardText(platform()), c.copies ? "ell" : "<none>") << c.key << " " << c.modifiers.primary;
  }
  EXPECT_EQ(view().canvas.layout_nodes[3].node.text, "hello");
}

TEST_F(Dispatch, CutRemovesTheSelectionOnlyOnceItIsOnTheClipboard) {
  install(controls());
  focusField(view());
  // Both clipboard slots are made to fail, so the text has no way onto the clipboard by either of
  // them.
  platform().failWith(PlatformSlot::writeClipboardData, Error::UnsupportedService);
  platform().failWith(PlatformSlot::writeClipboard, Error::UnsupportedService);
  ASSERT_TRUE(send(key(InputKind::key_down, "x", {.primary = true})).has_value());
  // The input itself succeeds, but the selection stays in the field, since removing it now would
  // lose the text.
  EXPECT_EQ(view().canvas.layout_nodes[3].node.text, "hello");

  platform().behavior(PlatformSlot::writeClipboardData).error.reset();
  platform().behavior(PlatformSlot::writeClipboard).error.reset();
  ASSERT_TRUE(send(key(InputKind::key_down, "x", {.primary = true})).has_value());
  // Taking bytes 1 to 4 out of "hello" leaves "ho" with the caret at 1, which is where the paste
  // below inserts "ell" again.
  EXPECT_EQ(view().canvas.layout_nodes[3].node.text, "ho");
  EXPECT_EQ(clipboardText(platform()), "ell");

  // Paste puts it back at the caret.
  ASSERT_TRUE(send(key(InputKind::key_down, "v", {.primary = true})).has_value());
  EXPECT_EQ(view().canvas.layout_nodes[3].node.text, "hello");
}

TEST_F(Dispatch, AReadOnlyInputIsCopiedFromButNeverChanged) {
  install(controls());
  focusField(view(), 1);
  // Different from the selection, so finding "ell" afterwards proves that the cut shortcut did
  // copy.
  platform().system().clipboard["text/plain"] = "zz";
  ASSERT_TRUE(send(key(InputKind::key_down, "x", {.primary = true})).has_value());
  EXPECT_EQ(clipboardText(platform()), "ell");
  ASSERT_TRUE(send(key(InputKind::key_down, "v", {.primary = true})).has_value());
  // Typing is tried by both routes, as text carried by a key press and as a text input of its own.
  ASSERT_TRUE(send(key(InputKind::key_down, "a", {}, "a")).has_value());
  ASSERT_TRUE(send(key(InputKind::text, "", {}, "b")).has_value());
  EXPECT_EQ(view().canvas.layout_nodes[3].node.text, "hello");
}

// The x of a point over byte `offset` of text input node `index`.
float xOverOffset(const RuntimeView& view, std::size_t index, std::uint64_t offset) {
  // Finds the point by asking the real geometry instead of assuming glyph widths, which depend on
  // the theme. It walks along the middle line of the field in quarter-point steps and returns the
  // first x that maps to the wanted offset.
  const WidgetLayoutNode& layout = view.canvas.layout_nodes[index];
  const float y = layout.frame.y + layout.frame.height / 2;
  for (float x = layout.frame.x; x < layout.frame.x + layout.frame.width; x += 0.25f) {
    if (textOffsetForWidgetPoint(layout.node, {x, y}, view.canvas.theme) == offset) return x;
  }
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded and the caller goes on with 0.
  ADD_FAILURE() << "no point over offset " << offset;
  return 0;
}

TEST_F(Dispatch, DoubleAndTripleClicksSelectAWordAndTheWholeField) {
  std::vector<WidgetLayoutNode> nodes = controls();
  // Eleven bytes. The underscore counts as part of the word, so the first word runs from 0 to 7.
  nodes[3].node.text = "foo_bar baz";
  install(nodes);
  const float x = xOverOffset(view(), 3, 2);
  // Refers to the live node, so the checks after each click read the current selection.
  const WidgetNode& field = view().canvas.layout_nodes[3].node;
  // The two clicks are 100 ms apart at one point, which makes a click count of 2; the click at
  // 1200 ms makes it 3.
  for (std::uint64_t t : {1000, 1100}) click({x, 105}, t * kMs);
  EXPECT_EQ(field.selection_range.value.start, 0u);
  EXPECT_EQ(field.selection_range.value.end, 7u);
  click({x, 105}, 1200 * kMs);
  EXPECT_EQ(field.selection_range.value.start, 0u);
  EXPECT_EQ(field.selection_range.value.end, 11u);
}

TEST_F(Dispatch, ThePressOnASearchFieldsClearButtonEmptiesIt) {
  std::vector<WidgetLayoutNode> nodes = controls();
  nodes[3].node.kind = search_field;
  install(nodes);
  // The button's place comes from the geometry helper, so the case holds whatever the theme's
  // sizes are. The rectangle is optional and has to be checked before its centre is used.
  const std::optional<Rect> button = textInputClearButtonRect(view().canvas.layout_nodes[3].node, view().canvas.theme);
  ASSERT_TRUE(button.has_value());
  // The press alone empties the field; no release is sent.
  ASSERT_TRUE(send(pointer(InputKind::down, {button->x + button->width / 2, button->y + button->height / 2})).has_value());
  EXPECT_EQ(view().canvas.layout_nodes[3].node.text, "");
}

// ------------------------------------------------------------ secondary press

// Card 2 declares 40 menu items; text field 3 sits beside it.
std::vector<WidgetLayoutNode> menuTree(std::vector<WidgetMenuItem>& items) {
  // 40 items are more than one menu request carries, which lets the case below check where the
  // list is cut.
  items.assign(40, WidgetMenuItem{.label = "item"});
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, card, 2, {0, 0, 100, 100}},
                                                    {2, button, 4, {10, 10, 50, 20}},
                                                    {1, text_field, 3, {200, 0, 100, 30}, "abc"}});
  nodes[1].node.context_menu = items;
  nodes[1].node.pointer_target = 1;
  return nodes;
}

TEST_F(Dispatch, ASecondaryPressShowsTheDeepestDeclaredMenu) {
  std::vector<WidgetMenuItem> items;
  install(menuTree(items));
  // Button 4 lies under the pointer but declares no menu, so the search goes up to card 2, whose
  // id becomes the token.
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 15}, 1)).has_value());
  ASSERT_EQ(calls(PlatformSlot::showContextMenu).size(), 1u);
  const std::string request = calls(PlatformSlot::showContextMenu)[0].args[0];
  EXPECT_NE(request.find(R"("token":2)"), std::string::npos) << request;
  // Items are numbered from 1 and the request stops at 32. The comma in the pattern keeps a longer
  // number from matching.
  EXPECT_NE(request.find(R"("id":32,)"), std::string::npos);
  EXPECT_EQ(request.find(R"("id":33,)"), std::string::npos);
  EXPECT_NE(request.find(R"("x":20,"y":15)"), std::string::npos);
  EXPECT_EQ(events(), (Names{"gpu_surface_input"}));
  // The runtime remembers the menu that is showing, with the id of the widget it belongs to.
  EXPECT_TRUE(runtime().context_menu.present);
  EXPECT_EQ(runtime().context_menu.token, 2u);
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);

  // Drags and releases of the secondary button reach the application raw.
  harness().app().clear();
  ASSERT_TRUE(send(pointer(InputKind::drag, {20, 15}, 1)).has_value());
  ASSERT_TRUE(send(pointer(InputKind::up, {20, 15}, 1)).has_value());
  EXPECT_EQ(events(), (Names{"gpu_surface_input", "gpu_surface_input"}));
}

TEST_F(Dispatch, WithoutPlatformMenusTheApplicationIsAskedOrToldOfThePress) {
  std::vector<WidgetMenuItem> items;
  install(menuTree(items));
  // The slot is first absent and then present but unsupported. Either way the application gets a
  // request naming card 2, so it can show a menu of its own.
  for (const bool absent : {true, false}) {
    setPresent(PlatformSlot::showContextMenu, !absent);
    if (!absent) platform().failWith(PlatformSlot::showContextMenu, Error::UnsupportedService);
    harness().app().clear();
    ASSERT_TRUE(send(pointer(InputKind::down, {20, 15}, 1)).has_value());
    EXPECT_EQ(events(), (Names{"canvas_widget_context_menu_request", "gpu_surface_input"}));
    EXPECT_NE(harness().app().events()[0].json.find(R"("widgetId":2)"), std::string::npos);
    EXPECT_FALSE(runtime().context_menu.present);
  }

  harness().app().clear();
  // No widget with a menu lies at this point, so the application is told of the press and not
  // asked for a menu.
  ASSERT_TRUE(send(pointer(InputKind::down, {350, 250}, 1)).has_value());
  EXPECT_EQ(events(), (Names{"canvas_widget_context_press", "gpu_surface_input"}));
  EXPECT_NE(harness().app().events()[0].json.find(R"("hoverId":null)"), std::string::npos);
}

TEST_F(Dispatch, APlatformMenuFailureIsWarnedAbout) {
  std::vector<WidgetMenuItem> items;
  install(menuTree(items));
  // An error other than UnsupportedService means the platform has menus but this one failed. It is
  // written to the warning output, and the application is still asked as a fallback.
  platform().failWith(PlatformSlot::showContextMenu, Error::NoSpaceLeft);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 15}, 1)).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning(quor_context_menu): context menu presentation failed: NoSpaceLeft\n");
  EXPECT_EQ(events(), (Names{"canvas_widget_context_menu_request", "gpu_surface_input"}));
  EXPECT_FALSE(runtime().context_menu.present);
}

TEST_F(Dispatch, TheEditMenuOffersWhatTheInputAllows) {
  std::vector<WidgetMenuItem> items;
  // Joins the first character after each "enabled": into a string, one digit per item in menu
  // order. The pattern is 10 characters long, hence the offset.
  const auto enabledFlags = [](const std::string& request) {
    std::string flags;
    for (std::size_t at = request.find("\"enabled\":"); at != std::string::npos;
         at = request.find("\"enabled\":", at + 1)) {
      flags += request[at + 10];
    }
    return flags;
  };
  // Cut and Copy need a selection that is not empty, Cut and Paste a field that can be changed,
  // Select All some text; the separator counts as enabled. A range of 1 to 9 runs past the three
  // bytes of "abc" but still selects something, so it enables the same items as 1 to 3.
  const struct {
    std::string_view text;
    OptionalValue<ByteRange> selection;
    std::uint8_t read_only;
    std::string flags;  // Cut, Copy, Paste, separator, Select All
  } cases[] = {
      {"abc", {{0, 0}, true}, 0, "00111"},
      {"abc", {{1, 3}, true}, 0, "11111"},
      {"abc", {{1, 9}, true}, 0, "11111"},
      {"", {}, 0, "00110"},
      {"abc", {{0, 2}, true}, 1, "01011"},  // read-only: no Cut, no Paste
  };
  for (const auto& c : cases) {
    std::vector<WidgetLayoutNode> nodes = menuTree(items);
    nodes[3].node.text = c.text;
    nodes[3].node.selection_range = c.selection;
    nodes[3].node.read_only = c.read_only;
    install(nodes);
    // The platform's recording has to be emptied for each row, since exactly one menu call is
    // expected below.
    platform().clearCalls();
    harness().app().clear();
    ASSERT_TRUE(send(pointer(InputKind::down, {210, 10}, 1)).has_value());
    ASSERT_EQ(calls(PlatformSlot::showContextMenu).size(), 1u);
    const std::string request = calls(PlatformSlot::showContextMenu)[0].args[0];
    EXPECT_EQ(enabledFlags(request), c.flags) << request;
    EXPECT_EQ(events(), (Names{"gpu_surface_input"}));
    // A menu of kind 1 is the edit menu, and its token is the id of the text field.
    EXPECT_EQ(runtime().context_menu.kind, 1u);
    EXPECT_EQ(runtime().context_menu.token, 3u);
  }
}

// An application that closes a view when it is given its first event of a
// kind, then records the kinds it is given.
struct ClosingApp {
  EventKind trigger;
  std::string_view label;
  bool closed = false;
  std::vector<EventKind> seen{};

  static Status onEvent(void* context, Runtime& runtime, const Event& event) {
    auto* app = static_cast<ClosingApp*>(context);
    app->seen.push_back(event.kind);
    // Events are recorded before this check, so `seen` includes the trigger and everything after
    // it.
    if (app->closed || event.kind != app->trigger) return {};
    // Set before the call, so that an event raised while the view closes cannot close it a second
    // time.
    app->closed = true;
    return closeView(runtime, 1, app->label);
  }

  AppHandle handle() {
    AppHandle h;
    // The handle keeps a plain pointer to this object, which therefore has to outlive every
    // dispatch that uses the handle.
    h.context = this;
    h.event = &onEvent;
    return h;
  }
};

TEST_F(Dispatch, AHandlerClosingViewsMidDispatchLeavesNothingStale) {
  // The canvas itself closed by the click's command: the rest of the
  // dispatch finds no view and still ends cleanly with the raw input.
  install(controls());
  // The press goes to the fixture's application; only the release is dispatched to the closing
  // one, so its record starts at the command.
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  ClosingApp closing{EventKind::command, "canvas"};
  ASSERT_TRUE(dispatchGpuSurfaceInput(runtime(), closing.handle(), pointer(InputKind::up, {20, 20})).has_value());
  EXPECT_TRUE(closing.closed);
  // The pointer record is still delivered after the view is gone, because records do not point
  // into the view tables.
  EXPECT_EQ(closing.seen, (std::vector<EventKind>{EventKind::command, EventKind::canvas_widget_pointer,
                                                  EventKind::gpu_surface_input}));
  EXPECT_EQ(runtime().view_count, 0u);
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);
  EXPECT_EQ(runtime().accessibility_deferral_count, 0u);

  // A view before the canvas closed by the click: the canvas moves down a
  // slot, and what the release changes lands on it there.
  runtime().view_count = 0;
  // The order matters: "first" takes slot 0 and the canvas slot 1, so closing "first" moves the
  // canvas.
  harness().addView(1, "first", ViewKind::button);
  harness().addView(1, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 400, 300};
  ASSERT_TRUE(installCanvasWidgetTree(runtime(), 1, controls()).has_value());
  ASSERT_TRUE(send(pointer(InputKind::down, {20, 20})).has_value());
  ASSERT_EQ(view(1).canvas.pressed_widget_id, 2u);
  ClosingApp moving{EventKind::command, "first"};
  ASSERT_TRUE(dispatchGpuSurfaceInput(runtime(), moving.handle(), pointer(InputKind::up, {20, 20})).has_value());
  ASSERT_EQ(runtime().view_count, 1u);
  EXPECT_EQ(view(0).label.view(), "canvas");
  // The release clears the press on the canvas in its new slot. A view index kept from before the
  // command would be 1, past the end of a table with one view, so each phase has to look the view
  // up again.
  EXPECT_EQ(view(0).canvas.pressed_widget_id, 0u);
  EXPECT_EQ(view(0).canvas.hovered_widget_id, 2u);
  EXPECT_EQ(moving.seen.back(), EventKind::gpu_surface_input);
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);
}

}  // namespace
}  // namespace teskar
