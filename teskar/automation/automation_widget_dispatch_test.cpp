/*
 * Runs the automation commands for widgets, the accessibility actions, the provenance query and
 * the screenshots against one small widget tree, and checks the inputs, node state, errors and
 * files that result. The fixture puts a recorder where raw view input would be dispatched, so a
 * command's down, up, key, text and drag inputs end up in a shared list, in order, and do not
 * reach the widgets. A test that needs their real effect installs the interaction hooks again.
 * Files are written to a file system in memory, from which the tests read them back. The
 * recordings are static and outlive a test, so the set-up clears them before a command runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "teskar/automation/automation_screenshot.hpp"
#include "teskar/automation/automation_widgets.hpp"
#include "teskar/automation/png_decode_fixture.hpp"
#include "teskar/automation/screenshot_files.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/widget_actions.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/widgets/control_geometry.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

using testing::DecodedPng;
using testing::decodePng;


constexpr std::string_view kDirectory = "/auto";

// One entry of the recording, either a raw input or a timer event. The recorder fills the leading
// fields by position, down to `cancelled_timers`, so a field added or moved there shifts the
// values after it. The strings are copies, so they stay readable once the event is gone.
struct SeenInput {
  InputKind kind;
  float x, y;
  std::int32_t button;
  float dx, dy;
  std::string key, text;
  KeyModifiers modifiers;
  std::uint64_t timestamp_ns;
  // The view's pressed id and the cancelTimer calls made when it arrived.
  std::uint64_t pressed_id = 0;
  // Counted when the input arrives, so a 0 on an up input shows that the cancellation had not yet
  // been made by then.
  std::size_t cancelled_timers = 0;
  // Set instead of the input fields for a timer event the application got.
  std::uint64_t timer_id = 0;
  // Assigned by name after the positional fields, because `timer_id` stands in between and has to
  // stay 0 for an input.
  std::uint64_t window_id = 0;
};

std::vector<SeenInput>& seen() {
  static std::vector<SeenInput> inputs;
  return inputs;
}

// Holds the item ids that the context menu hook receives, which lets its test tell that the hook
// ran at all.
std::vector<std::uint64_t>& timers() {
  static std::vector<std::uint64_t> ids;
  return ids;
}

// Widgets of a view with the raw synthetic inputs recorded in place of the
// input dispatch.
class AutomationWidgetTest : public CanvasViewTest {
 protected:
  // The order matters: the interaction hooks are installed first and the recorder then replaces
  // one of them. Installed the other way round, the real input path would take the recorder's
  // place.
  void SetUp() override {
    CanvasViewTest::SetUp();
    Runtime& r = runtime();
    // With this off, a failed accessibility action is only recorded and still answers success, so
    // a test that wants the error back has to turn it on.
    r.propagate_dispatch_errors = false;
    r.context_menu = PendingContextMenu{};
    installInteractionHooks(r);
    // Answers success without passing the input on, so a press recorded here changes no widget.
    // Node changes seen while it is in place come from the commands themselves.
    r.hooks.gpu_surface_input = [](Runtime&, const AppHandle&, const PlatformEvent& event) -> Status {
      const GpuSurfaceInput& in = event.payload.gpu_surface_input;
      SeenInput input{in.kind,
                      in.x,
                      in.y,
                      in.button,
                      in.delta_x,
                      in.delta_y,
                      std::string(in.key),
                      std::string(in.text),
                      in.modifiers,
                      in.timestamp_ns,
                      view().canvas.pressed_widget_id,
                      harness().platform().callsOf(PlatformSlot::cancelTimer).size()};
      input.window_id = in.window_id;
      seen().push_back(input);
      return {};
    };
    // Setting up the base fixture may have made platform calls; dropping them here lets the tests
    // count calls from zero.
    harness().platform().clearCalls();
    seen().clear();
    timers().clear();
    ASSERT_TRUE(setAutomationServer(r.automation, 1, fs, kDirectory, "Untitled"));
    r.automation_enabled = true;
    // A row is depth, kind, id, frame and text. The lines below and the first test reach nodes by
    // position in this list (the root is 0, the checkbox 1, the caption 14), so a row put in
    // between would move their flags to other widgets. Item 41, at y 250, lies outside its scroll
    // view, which spans y 150 to 190.
    std::vector<WidgetLayoutNode> nodes = layoutTree({
        {0, WidgetKind::column, 1, {0, 0, 400, 300}},
        {1, WidgetKind::checkbox, 42, {10, 20, 120, 24}, "Remember me"},
        {1, WidgetKind::toggle, 15, {10, 220, 60, 24}},
        {1, WidgetKind::button, 9, {10, 140, 80, 28}, "Menu"},
        {1, WidgetKind::button, 5, {200, 20, 80, 28}, "Hidden"},
        {1, WidgetKind::button, 6, {200, 60, 0, 28}, "Empty"},
        {1, WidgetKind::text, 8, {200, 100, 80, 20}, "label"},
        {1, WidgetKind::text_field, 12, {10, 180, 200, 28}, "hello"},
        {1, WidgetKind::slider, 7, {10, 100, 200, 20}},
        {1, WidgetKind::list, 30, {300, 100, 80, 40}},
        {2, WidgetKind::list_item, 31, {300, 100, 80, 20}, "near"},
        {1, WidgetKind::scroll_view, 40, {300, 150, 80, 40}},
        {2, WidgetKind::list_item, 41, {300, 250, 80, 20}, "far"},
        {1, WidgetKind::list_item, 50, {300, 20, 80, 0}, "flat"},
        {1, WidgetKind::text, 51, {200, 130, 80, 8}, "caption"},
        {1, WidgetKind::split_divider, 60, {300, 70, 80, 6}},
    });
    // Button 5 stays in the tree but is hidden, so the wheel command finds it and still refuses it
    // as not interactive.
    nodes[4].node.hidden = 1;
    nodes[3].node.context_menu = menu;
    nodes[8].node.value = 0.5f;
    // The list publishes increment by this flag; the action test expects it to come out as a page
    // down key.
    nodes[9].node.actions.increment = 1;
    nodes[9].node.focusable = 1;
    // A label that claims set_text: only its editability refuses the text.
    nodes[14].node.actions.set_text = 1;
    nodes[14].node.focusable = 1;
    install(nodes);
  }

  // No event handler: the commands' own inputs are all there is to see.
  static AppHandle app() { return AppHandle{}; }

  // Records each timer event it is given among the seen inputs.
  static AppHandle timerRecordingApp() {
    // Timer events go into the same list as the raw inputs, so the place of the hold timer between
    // down and up can be checked by index.
    AppHandle handle;
    handle.event = [](void*, Runtime&, const Event& event) -> Status {
      if (event.kind == EventKind::timer) {
        // The input fields stay zero here, `kind` included, so an entry is known as a timer by its
        // `timer_id` and not by its kind.
        SeenInput timer{};
        timer.timer_id = event.payload.timer.timer_id;
        timer.timestamp_ns = event.payload.timer.timestamp_ns;
        seen().push_back(timer);
      }
      return {};
    };
    return handle;
  }

  // Looks the id up in the view's current layout, so a call made after a command sees what the
  // command changed. An unknown id fails the test and falls back to node 0, the root column,
  // instead of reading an empty optional.
  static const WidgetNode& node(std::uint64_t id) {
    const auto index = canvasWidgetNodeIndexById(view(), id);
    EXPECT_TRUE(index.has_value()) << id;
    return view().canvas.layout_nodes[index.value_or(0)].node;
  }

  // After the label come the enabled flag and the separator flag. Index 0 is thus a separator, 1
  // can be chosen and 2 is disabled; 3 is the first index out of range.
  static inline const WidgetMenuItem menu[] = {{"", 1, 1}, {"Copy", 1, 0}, {"Paste", 0, 0}};
  test::MemoryFileSystem fs;
};

TEST_F(AutomationWidgetTest, ClickAimsAtTheCheckBoxAndTheToggleTrack) {
  const WidgetLayoutNode& box = view().canvas.layout_nodes[1];
  const WidgetLayoutNode& toggle = view().canvas.layout_nodes[2];
  const Point box_aim = centre(checkboxWidgetBoxRect(box.node, view().canvas.theme));
  const Point track_aim = centre(toggleWidgetTrackRect(toggle.node, view().canvas.theme));
  // If the box sat at the centre of the whole frame, a click aimed at the wrong one of the two
  // would pass unnoticed.
  ASSERT_NE(box_aim.x, centre(box.frame).x);

  ASSERT_TRUE(dispatchAutomationWidgetClick(runtime(), app(), {"canvas", 42}).has_value());
  ASSERT_TRUE(dispatchAutomationWidgetClick(runtime(), app(), {"canvas", 15}).has_value());
  ASSERT_EQ(seen().size(), 4u);
  const InputKind kinds[] = {InputKind::down, InputKind::up, InputKind::down, InputKind::up};
  const Point aims[] = {box_aim, box_aim, track_aim, track_aim};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen()[i].kind, kinds[i]) << i;
    EXPECT_EQ(seen()[i].button, 0) << i;
    EXPECT_EQ(seen()[i].x, aims[i].x) << i;
    EXPECT_EQ(seen()[i].y, aims[i].y) << i;
  }
  // Down and up of one click carry the same timestamp, as a single moment.
  EXPECT_EQ(seen()[0].timestamp_ns, seen()[1].timestamp_ns);
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);
}

// Counts the rebuilds of the display list around the real drawing.
std::size_t& treeEmissions() {
  static std::size_t count = 0;
  return count;
}
// The emitter that was in place before the counting one. It is null until the test stores it, and
// `countingEmitter` calls through it, so it must be set before anything is drawn.
CanvasWidgetTreeEmitter& drawingEmitter() {
  static CanvasWidgetTreeEmitter emitter = nullptr;
  return emitter;
}
Status countingEmitter(Builder& builder, WidgetLayoutTree tree, const WidgetRenderTheme& theme,
                       const CanvasWidgetRenderState& state, const WidgetTextDrawForm& form) {
  ++treeEmissions();
  return drawingEmitter()(builder, tree, theme, state, form);
}

// Through the real input path a press and a release each change the
// checkbox's look; the click folds both into one rebuild, where the same
// inputs sent one by one rebuild twice.
TEST_F(AutomationWidgetTest, ClickRefreshesTheDisplayListOnce) {
  // Puts the real input hook back over the recorder from the set-up; without this the checkbox
  // would not change and nothing would be rebuilt.
  installInteractionHooks(runtime());
  // Installing an emitter returns the one it replaces, which is kept for the forwarding and for
  // the restore.
  drawingEmitter() = setCanvasWidgetTreeEmitter(&countingEmitter);
  // A destructor does the restoring because a failed ASSERT leaves the test early, and the
  // counting emitter would otherwise stay installed for later tests.
  struct Restore {
    ~Restore() { setCanvasWidgetTreeEmitter(drawingEmitter()); }
  } restore;
  // Compared after the click: folding the two refreshes into one must not be paid for with a
  // deferred accessibility update.
  const std::uint64_t deferrals = runtime().accessibility_deferral_count;

  treeEmissions() = 0;
  ASSERT_EQ(node(42).selected, 0);
  ASSERT_TRUE(dispatchAutomationWidgetClick(runtime(), app(), {"canvas", 42}).has_value());
  EXPECT_EQ(node(42).selected, 1);
  EXPECT_EQ(treeEmissions(), 1u);
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);
  EXPECT_EQ(runtime().accessibility_deferral_count, deferrals);

  treeEmissions() = 0;
  const Point aim = automationWidgetAimPoint(runtime(), 0, 42).value();
  // The same down and up at the same point, but sent without the click's batch around them: two
  // rebuilds, and the checkbox toggles back to 0.
  for (const InputKind kind : {InputKind::down, InputKind::up}) {
    GpuSurfaceInput input = automationViewInput(view(), kind, 1);
    input.x = aim.x;
    input.y = aim.y;
    ASSERT_TRUE(dispatchAutomationInput(runtime(), app(), input).has_value());
  }
  EXPECT_EQ(node(42).selected, 0);
  EXPECT_EQ(treeEmissions(), 2u);
}

// Two canvases labelled alike: the command acts on the lower slot while its
// window is open, on the other once it is closed; an address names either.
TEST_F(AutomationWidgetTest, SameLabelInTwoWindowsTakesTheLowerOpenSlot) {
  harness().addWindow(2, "second");
  harness().addView(2, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 400, 300};
  // Button 42 of the second canvas lies elsewhere than checkbox 42 of the first, so the aim point
  // as well as the window id tells which canvas was clicked.
  ASSERT_TRUE(installCanvasWidgetTree(runtime(), 1,
                                      layoutTree({{0, WidgetKind::column, 1, {0, 0, 400, 300}},
                                                  {1, WidgetKind::button, 42, {100, 200, 40, 20}, "Other"}}))
                  .has_value());
  const Point first = automationWidgetAimPoint(runtime(), 0, 42).value();
  const Point second = automationWidgetAimPoint(runtime(), 1, 42).value();
  ASSERT_NE(first.x, second.x);

  ASSERT_TRUE(dispatchAutomationWidgetClick(runtime(), app(), {"canvas", 42}).has_value());
  ASSERT_TRUE(dispatchAutomationWidgetClick(runtime(), app(), {"@w2/canvas", 42}).has_value());
  ASSERT_TRUE(dispatchAutomationWidgetClick(runtime(), app(), {"@w1/canvas", 42}).has_value());
  // With window 1 closed the bare label moves on to window 2, while the address of window 1 fails
  // rather than falling back to the other canvas.
  runtime().windows[0].open = false;
  ASSERT_TRUE(dispatchAutomationWidgetClick(runtime(), app(), {"canvas", 42}).has_value());
  EXPECT_EQ(dispatchAutomationWidgetClick(runtime(), app(), {"@w1/canvas", 42}).error(), Error::ViewNotFound);
  ASSERT_EQ(seen().size(), 8u);
  // One pair for the down and up of a click that succeeds: bare label, `@w2`, `@w1`, then the bare
  // label with window 1 closed. The refused click adds no input, hence 8 entries.
  const std::uint64_t windows[] = {1, 1, 2, 2, 1, 1, 2, 2};
  const Point aims[] = {first, first, second, second, first, first, second, second};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(seen()[i].window_id, windows[i]) << i;
    EXPECT_EQ(seen()[i].x, aims[i].x) << i;
    EXPECT_EQ(seen()[i].y, aims[i].y) << i;
  }
}

TEST_F(AutomationWidgetTest, HoldAndKeySequences) {
  // Down, the hold timer, up, and only then the timer's cancellation.
  ASSERT_TRUE(dispatchAutomationWidgetHold(runtime(), timerRecordingApp(), {"canvas", 9}).has_value());
  ASSERT_EQ(seen().size(), 3u);
  EXPECT_EQ(seen()[0].kind, InputKind::down);
  // The timer event is delivered by the command itself, between down and up and with the timestamp
  // of the down, so no real time has to pass for a hold.
  EXPECT_EQ(seen()[1].timer_id, 0xFFFFFFFF2E70601Dull);
  EXPECT_EQ(seen()[1].timestamp_ns, seen()[0].timestamp_ns);
  EXPECT_NE(seen()[1].timestamp_ns, 0u);
  EXPECT_EQ(seen()[2].kind, InputKind::up);
  EXPECT_EQ(seen()[2].cancelled_timers, 0u);
  const auto cancels = harness().platform().callsOf(PlatformSlot::cancelTimer);
  ASSERT_EQ(cancels.size(), 1u);
  // The platform fixture notes its arguments as text, so the id appears here in decimal; it is the
  // same number as 0xFFFFFFFF2E70601D above.
  EXPECT_EQ(cancels[0].args, std::vector<std::string>{"18446744070193700893"});
  EXPECT_EQ(kAutomationHoldTimerId, 18446744070193700893ull);
  seen().clear();

  // The key focuses the view itself, then goes down once and never up.
  harness().platform().clearCalls();
  // Starts without focus, so that the focus call below has to come from the command.
  view().focused = false;
  // Of the five trailing numbers the first and the last are set; together they must arrive as
  // shift and primary, with control left off.
  AutomationWidgetKey key{"canvas", "k", "K", 1, 0, 0, 0, 1};
  ASSERT_TRUE(dispatchAutomationWidgetKeyInput(runtime(), app(), key).has_value());
  const auto focus_calls = harness().platform().callsOf(PlatformSlot::focusView);
  ASSERT_EQ(focus_calls.size(), 1u);
  EXPECT_EQ(focus_calls[0].args, (std::vector<std::string>{"1", "\"canvas\""}));
  EXPECT_TRUE(view().focused);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].kind, InputKind::key_down);
  EXPECT_EQ(seen()[0].key, "k");
  EXPECT_EQ(seen()[0].text, "K");
  EXPECT_TRUE(seen()[0].modifiers.shift);
  EXPECT_TRUE(seen()[0].modifiers.primary);
  EXPECT_FALSE(seen()[0].modifiers.control);
}

TEST_F(AutomationWidgetTest, WheelErrorsInTestingOrder) {
  struct Case {
    std::uint64_t id;
    Error error;
  };
  // An id that is not in the tree and the id 0 count as unknown; a widget that exists but is
  // hidden or has no width counts as not interactive.
  const Case cases[] = {{77, Error::WheelTargetUnknown},
                        {0, Error::WheelTargetUnknown},
                        {5, Error::WheelTargetNotInteractive},
                        // A frame without area is no interaction target,
                        // which is tested first.
                        {6, Error::WheelTargetNotInteractive}};
  for (const Case& c : cases) {
    EXPECT_EQ(dispatchAutomationWidgetWheel(runtime(), app(), {"canvas", c.id, 3}).error(), c.error) << c.id;
  }
  // A refused wheel command must be refused before any input is sent.
  EXPECT_TRUE(seen().empty());
}

TEST_F(AutomationWidgetTest, ContextMenuItemsInTestingOrder) {
  struct Case {
    std::uint64_t id;
    std::uint64_t index;
    Error error;
  };
  // The cases go from the outside in: the widget exists, it declares a menu, the index is inside
  // the menu, the item is no separator, the item is enabled. Button 9 has three items, so index 3
  // is the first one past the end.
  const Case cases[] = {{77, 0, Error::InvalidCommand},
                        {42, 0, Error::ContextMenuUndeclared},
                        {9, 3, Error::ContextMenuItemOutOfRange},
                        {9, 0, Error::ContextMenuItemSeparator},
                        {9, 2, Error::ContextMenuItemDisabled}};
  for (const Case& c : cases) {
    EXPECT_EQ(dispatchAutomationWidgetContextMenuItem(runtime(), app(), {"canvas", c.id, c.index}).error(), c.error)
        << c.id << " " << c.index;
  }
  // A valid item is shown and chosen: the pending menu is consumed by the
  // answer that carries tag index + 1.
  runtime().hooks.context_menu_action = [](Runtime& rt, const AppHandle&, const PlatformEvent& event) -> Status {
    // The hook runs while the menu is still pending. The token is the widget's id, 9, and index 1
    // arrives as item id 2.
    const ContextMenuAction& a = event.payload.context_menu_action;
    EXPECT_TRUE(rt.context_menu.present);
    EXPECT_EQ(rt.context_menu.window_id, 1u);
    EXPECT_EQ(rt.context_menu.token, 9u);
    EXPECT_EQ(rt.context_menu.kind, 0);
    EXPECT_EQ(a.token, 9u);
    EXPECT_EQ(a.item_id, 2u);
    EXPECT_EQ(a.view_label, "canvas");
    timers().push_back(a.item_id);
    return {};
  };
  ASSERT_TRUE(dispatchAutomationWidgetContextMenuItem(runtime(), app(), {"canvas", 9, 1}).has_value());
  // The expectations in the hook check nothing if it is not called, so this count is what proves
  // that it was, and once only.
  EXPECT_EQ(timers().size(), 1u);
}

// One line per raw input: kind, what it carries, and "@clock" when it has
// the command's timestamp rather than 0.
std::string describe(const SeenInput& in) {
  // `%g` drops trailing zeros, so 356 prints as "356" and 76.5 as "76.5", which keeps the expected
  // lines short and exact.
  const auto number = [](float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return std::string(text);
  };
  std::string out;
  switch (in.kind) {
    case InputKind::key_down: out = "key_down " + in.key; break;
    case InputKind::text: out = "text " + in.text; break;
    case InputKind::drag:
      out = "drag " + number(in.x) + "," + number(in.y) + " by " + number(in.dx) + "," + number(in.dy) +
            " pressed " + std::to_string(in.pressed_id);
      break;
    default: out = "input " + std::to_string(static_cast<int>(in.kind)); break;
  }
  // Only primary is named; the other modifiers share one mark, so an unexpected one shows up in
  // the comparison without being listed by name.
  if (in.modifiers.primary) out += " +primary";
  if (in.modifiers.command || in.modifiers.control || in.modifiers.option || in.modifiers.shift) out += " +other";
  if (in.timestamp_ns != 0) out += " @clock";
  return out;
}

// Comparing the lines as a whole checks the number and the order of the inputs along with their
// contents.
std::vector<std::string> described() {
  std::vector<std::string> lines;
  for (const SeenInput& in : seen()) lines.push_back(describe(in));
  return lines;
}

TEST_F(AutomationWidgetTest, WidgetActions) {
  // `error` is empty for a command that must succeed. `inputs` is compared in both outcomes, so a
  // refused command is also shown to send nothing.
  struct Case {
    std::string_view what;
    std::uint64_t id;
    WidgetAction action;
    std::string_view argument;
    std::optional<Error> error;
    std::vector<std::string> inputs;
  };
  // The cases share one tree, and state set by one is still there for the next. For the drags, the
  // divider's frame {300, 70, 80, 6} has its centre at 340,73: the default of 16,0 ends at 356,73,
  // and "-2 3.5" ends at 338,76.5. No expected line has "@clock", so these inputs must carry
  // timestamp 0.
  const Case cases[] = {
      {"a text publishes no press", 8, WidgetAction::press, "", Error::InvalidCommand, {}},
      {"nor set_text", 8, WidgetAction::set_text, "x", Error::InvalidCommand, {}},
      {"a button publishes no drag", 9, WidgetAction::drag, "1 2 3", Error::InvalidCommand, {}},
      {"id 0", 0, WidgetAction::focus, "", Error::InvalidCommand, {}},
      {"unknown id", 77, WidgetAction::focus, "", Error::InvalidCommand, {}},
      {"emptying a filled field", 12, WidgetAction::set_text, "", std::nullopt,
       {"key_down a +primary", "key_down backspace"}},
      {"replacing its text", 12, WidgetAction::set_text, "bye", std::nullopt, {"key_down a +primary", "text bye"}},
      {"a label that claims set_text", 51, WidgetAction::set_text, "", Error::InvalidCommand, {}},
      {"a range", 12, WidgetAction::set_selection, "2 4", std::nullopt, {}},
      {"half a range", 12, WidgetAction::set_selection, "2", Error::InvalidCommand, {}},
      {"a range and more", 12, WidgetAction::set_selection, "2 4 5", Error::InvalidCommand, {}},
      {"drag by default", 60, WidgetAction::drag, "", std::nullopt, {"drag 356,73 by 16,0 pressed 60"}},
      {"drag by an argument", 60, WidgetAction::drag, " -2 3.5 ", std::nullopt, {"drag 338,76.5 by -2,3.5 pressed 60"}},
      {"drag with three numbers", 60, WidgetAction::drag, "1 2 3", Error::InvalidCommand, {}},
      {"an item scrolled out of its scroll view", 41, WidgetAction::select, "", Error::InvalidCommand, {}},
      {"an item of height 0 outside any scroll view", 50, WidgetAction::select, "", std::nullopt, {}},
      {"increment a list", 30, WidgetAction::increment, "", std::nullopt, {"key_down pagedown"}},
      {"increment a slider", 7, WidgetAction::increment, "", std::nullopt, {"key_down arrowright"}},
      {"decrement a slider", 7, WidgetAction::decrement, "", std::nullopt, {"key_down arrowleft"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen().clear();
    const AutomationWidgetAction command{"canvas", c.id, c.argument, c.action};
    const Status result = dispatchAutomationWidgetAction(runtime(), app(), command);
    if (c.error) {
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value()) << errorName(result.error());
    }
    EXPECT_EQ(described(), c.inputs);
    // The drag lines show id 60 as pressed while the input is delivered; afterwards it must be 0
    // again, or later input would act on a widget nobody holds.
    EXPECT_EQ(view().canvas.pressed_widget_id, 0u);
  }
  const WidgetNode& field = node(12);
  ASSERT_TRUE(field.selection_range.set);
  // Set by the case "2 4", without any input. The refused ranges after it must have left it
  // untouched.
  EXPECT_EQ(field.selection_range.value.start, 2u);
  EXPECT_EQ(field.selection_range.value.end, 4u);
  // Selecting changes the node directly, with no input. The item without height is accepted
  // because no scroll view clips it, unlike item 41.
  EXPECT_EQ(node(50).selected, 1);
  EXPECT_EQ(node(41).selected, 0);
}

// The drag of the shared operation on its own: the pressed id put back
// after it.
TEST_F(AutomationWidgetTest, SharedDragPutsThePressedIdBack) {
  view().canvas.pressed_widget_id = 0;
  // The empty argument takes the default distance. Button 9 is refused a drag by the widget action
  // above for not publishing one; this shared operation does not ask for that.
  ASSERT_TRUE(dispatchAutomationCanvasWidgetDrag(runtime(), app(), 0, 9, "").has_value());
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].kind, InputKind::drag);
  // The button starts at x 10 and is 80 wide, so its centre is 50, and the default 16 takes the
  // drag to 66.
  EXPECT_EQ(seen()[0].x, 10 + 40 + 16);
  EXPECT_EQ(seen()[0].dx, 16);
  EXPECT_EQ(seen()[0].dy, 0);
  EXPECT_EQ(seen()[0].timestamp_ns, 0u);
  EXPECT_EQ(seen()[0].pressed_id, 9u);
  EXPECT_EQ(view().canvas.pressed_widget_id, 0u);
  // The argument is checked here as well: anything but two numbers or nothing is refused.
  EXPECT_EQ(dispatchAutomationCanvasWidgetDrag(runtime(), app(), 0, 9, "1 2 3").error(), Error::InvalidCommand);
}

TEST_F(AutomationWidgetTest, AccessibilityErrorsAreRecordedAndReturnedOnlyWhenStrict) {
  struct Case {
    std::string_view what;
    std::uint64_t window_id;
    std::uint64_t widget_id;
    std::uint32_t action;
    Error error;
  };
  // The actions are the host's numbers: 1 is press and 6 is set_selection.
  const Case cases[] = {
      {"press, which a text does not publish", 1, 8, 1, Error::InvalidCommand},
      // The event's text is no range: set_selection takes only its range.
      {"set_selection without a range", 1, 12, 6, Error::InvalidCommand},
      {"a window that is not there", 4, 8, 1, Error::WindowNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WidgetAccessibilityAction action;
    action.window_id = c.window_id;
    action.view_label = "canvas";
    action.widget_id = c.widget_id;
    // As an argument of the automation command this text would be a valid range, so the second
    // case would succeed if the text were read.
    action.text = "1 3";
    action.action = c.action;
    // The same action runs twice. Lenient, it answers success and leaves one record; strict, it
    // returns the error and leaves a record too, which makes two in total.
    runtime().propagate_dispatch_errors = false;
    const std::uint64_t before = runtime().dispatch_errors.total;
    EXPECT_TRUE(handleWidgetAccessibilityAction(runtime(), app(), action).has_value());
    ASSERT_EQ(runtime().dispatch_errors.total, before + 1);
    const DispatchErrorRecord& recorded = runtime().dispatch_errors.recent().back();
    EXPECT_EQ(recorded.event_name.view(), "widget_accessibility_action");
    EXPECT_EQ(recorded.error_name.view(), errorName(c.error));
    EXPECT_EQ(recorded.detail_length, 0);
    runtime().propagate_dispatch_errors = true;
    EXPECT_EQ(handleWidgetAccessibilityAction(runtime(), app(), action).error(), c.error);
    EXPECT_EQ(runtime().dispatch_errors.total, before + 2);
  }
  EXPECT_FALSE(node(12).selection_range.set);  // the text was never read as a range
  EXPECT_EQ(widgetActionFromAccessibilityNumber(7), WidgetAction::select);
  EXPECT_EQ(widgetActionFromAccessibilityNumber(10), WidgetAction::dismiss);
  EXPECT_EQ(widgetActionFromAccessibilityNumber(6), WidgetAction::set_selection);
}

// Host number 7 selects; set_selection applies the event's range.
TEST_F(AutomationWidgetTest, AccessibilitySelectAndSelectionRange) {
  WidgetAccessibilityAction action;
  action.window_id = 1;
  action.view_label = "canvas";
  action.widget_id = 31;
  action.action = 7;
  ASSERT_EQ(node(31).selected, 0);
  ASSERT_TRUE(handleWidgetAccessibilityAction(runtime(), app(), action).has_value());
  // Errors are not propagated at this point, so the success answered above proves little; the
  // selected flag is what shows that the action took effect.
  EXPECT_EQ(node(31).selected, 1);

  // From here on a failure comes back as an error, so the ASSERT on the next action can catch it.
  runtime().propagate_dispatch_errors = true;
  action.widget_id = 12;
  action.action = 6;
  action.has_selection = true;
  action.selection_start = 1;
  action.selection_end = 3;
  ASSERT_TRUE(handleWidgetAccessibilityAction(runtime(), app(), action).has_value());
  ASSERT_TRUE(node(12).selection_range.set);
  EXPECT_EQ(node(12).selection_range.value.start, 1u);
  EXPECT_EQ(node(12).selection_range.value.end, 3u);
}

TEST_F(AutomationWidgetTest, ProvenanceLines) {
  const std::string path = std::string(kDirectory) + "/provenance.txt";
  // The application has no handler, so nobody answers the query. That is still a success of the
  // command; the failure is only told in the file.
  ASSERT_TRUE(dispatchAutomationProvenance(runtime(), app(), {.view_label = "canvas", .widget_id = 42}).has_value());
  EXPECT_EQ(fs.contents(path), "provenance error view=canvas id=42 message=\"" + std::string(kNoProvenanceMessage) +
                                   "\"\n");
  EXPECT_EQ(fs.mode(path), 0600u);

  // The point lies inside the root column (400 by 300) but in none of its children, and the column
  // itself does not count as a hit. This time the command fails too, and the file names id 0.
  const AutomationProvenanceTarget nothing_there{.view_label = "canvas", .x = 390, .y = 290, .has_point = 1};
  EXPECT_EQ(dispatchAutomationProvenance(runtime(), app(), nothing_there).error(), Error::InvalidCommand);
  EXPECT_EQ(fs.contents(path), "provenance error view=canvas id=0 message=\"" + std::string(kNoWidgetAtPointMessage) +
                                   "\"\n");

  EXPECT_EQ(dispatchAutomationProvenance(runtime(), app(), {.view_label = "nope", .widget_id = 4}).error(),
            Error::ViewNotFound);
  // An unknown view returns its own error and still rewrites the file, now with a hint at the
  // command that lists the views.
  EXPECT_NE(fs.contents(path).find("`teskar automate list`"), std::string::npos);

  // An application that answers leaves the file as it was.
  ASSERT_TRUE(fs.remove(path).has_value());
  AppHandle answering;
  answering.event = [](void*, Runtime& rt, const Event&) -> Status {
    rt.provenance_answered = true;
    return {};
  };
  ASSERT_TRUE(dispatchAutomationProvenance(runtime(), answering, {.view_label = "canvas", .widget_id = 9}));
  EXPECT_FALSE(fs.exists(path));
}

TEST(ScreenshotFiles, NamesAndJournalRecord) {
  FixedString<kScreenshotNameBytes> name;
  // Space and slash turn into dashes, which keeps the label from naming a folder.
  EXPECT_EQ(screenshotFileName("a b/c", name).value(), "screenshot-a-b-c.png");
  // The replacement goes byte by byte: the accented letter is two bytes in UTF-8 and gives two
  // dashes. Dot and underscore are kept.
  EXPECT_EQ(screenshotFileName("x\xC3\xA9.y_z", name).value(), "screenshot-x--.y_z.png");
  // With the 11 bytes of "screenshot-" and the 4 of ".png" this makes 129 bytes, which is refused
  // rather than cut short.
  EXPECT_EQ(screenshotFileName(std::string(114, 'a'), name).error(), Error::CommandTooLarge);

  std::uint8_t payload[64 + 32];
  const std::size_t n = screenshotJournalPayload(0x0102030405060708, "ab", 2.0f, 0x1122334455667788, 73, payload);
  // Little-endian throughout: 8 bytes of the first number, a 4-byte length, the label, the scale
  // as a 4-byte float (2.0 is 0x40000000), then two numbers of 8 bytes. That is 32 bytes besides
  // the label, so "ab" gives 34.
  const std::uint8_t expected[] = {8, 7, 6, 5, 4, 3, 2, 1, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0x40,
                                   0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 73, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(n, 2u + 32);
  EXPECT_EQ(std::memcmp(payload, expected, n), 0);
}

TEST_F(AutomationWidgetTest, ScreenshotSizeScaleAndReplacement) {
  view().frame = Rect{0, 0, 100.5f, 20};
  const std::string png = std::string(kDirectory) + "/screenshot-canvas.png";
  ASSERT_TRUE(publishAutomationScreenshot(runtime(), app(), {"canvas", 1}).has_value());
  const std::string first = fs.contents(png);
  ASSERT_GT(first.size(), 24u);
  // PNG stores its numbers big-endian. The width is at byte 16, after the 8-byte signature and the
  // length and type of the first chunk, and the height follows at 20.
  const auto be32 = [](const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
  };
  // A width of 100.5 rounds up to 101 pixels. At scale 2 it gives 201 and not 202, so the scale is
  // applied before the rounding.
  EXPECT_EQ(be32(first, 16), 101u);
  EXPECT_EQ(be32(first, 20), 20u);
  EXPECT_EQ(fs.mode(png), 0600u);
  EXPECT_FALSE(fs.hasTemporaryOf(png));

  const std::size_t renames = fs.renameCount();
  ASSERT_TRUE(publishAutomationScreenshot(runtime(), app(), {"canvas", 2}).has_value());
  EXPECT_EQ(be32(fs.contents(png), 16), 201u);
  // Exactly one rename puts the new file over the old one, so a reader finds either picture whole.
  EXPECT_EQ(fs.renameCount(), renames + 1);
  EXPECT_FALSE(fs.hasTemporaryOf(png));

  for (const float scale : {0.0f, -1.0f, NAN, INFINITY}) {
    EXPECT_EQ(publishAutomationScreenshot(runtime(), app(), {"canvas", scale}).error(), Error::InvalidCommand);
  }
  // Too wide by half a pixel: this is reported as a bad surface size, unlike a bad scale, which is
  // an invalid command.
  view().frame = Rect{0, 0, 16384.5f, 20};
  EXPECT_EQ(publishAutomationScreenshot(runtime(), app(), {"canvas", 1}).error(), Error::InvalidGpuSurfacePixels);
}

// A second window's canvas of the same label is taken by its address, into
// a file of the address's name; the first window's file stays as it was.
TEST_F(AutomationWidgetTest, ScreenshotOfTheSecondWindowsCanvasByItsAddress) {
  harness().addWindow(2, "second");
  harness().addView(2, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 30, 10};
  view().frame = Rect{0, 0, 20, 10};
  const std::string first = std::string(kDirectory) + "/screenshot-canvas.png";
  // The `@` and the slash of "@w2/canvas" become a dash each, hence the double dash after
  // "screenshot".
  const std::string second = std::string(kDirectory) + "/screenshot--w2-canvas.png";
  ASSERT_TRUE(publishAutomationScreenshot(runtime(), app(), {"canvas", 1}).has_value());
  const std::string before = fs.contents(first);
  ASSERT_TRUE(publishAutomationScreenshot(runtime(), app(), {"@w2/canvas", 1}).has_value());
  EXPECT_EQ(fs.contents(first), before);
  const std::optional<DecodedPng> image = decodePng(fs.contents(second));
  ASSERT_TRUE(image.has_value());
  // The canvases differ in width, 20 and 30, so the width tells which of them was drawn.
  EXPECT_EQ(image->width, 30u);
  EXPECT_EQ(publishAutomationScreenshot(runtime(), app(), {"@w3/canvas", 1}).error(), Error::ViewNotFound);
}

// A view whose display list is one opaque red rectangle over a blue clear
// colour: every pixel of every file is checked, at scale 1 and 2.
TEST_F(AutomationWidgetTest, ScreenshotFilesInflateToTheRenderedPixels) {
  const std::string png = std::string(kDirectory) + "/screenshot-canvas.png";
  // The widget tree's own drawing, at a fractional scale, decodes as well.
  ASSERT_TRUE(publishAutomationScreenshot(runtime(), app(), {"canvas", 1.5f}).has_value());
  const std::optional<DecodedPng> tree = decodePng(fs.contents(png));
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->width, 600u);
  EXPECT_EQ(tree->height, 450u);

  view().frame = Rect{0, 0, 48, 20};
  view().clear_color[0] = 0;
  view().clear_color[1] = 0;
  view().clear_color[2] = 1;
  view().clear_color[3] = 1;
  CanvasCommand rect;
  rect.kind = CanvasCommandKind::fill_rect;
  rect.diff_id = 1;
  rect.rect = Rect{10, 5, 30, 10};
  rect.paint.color = Color{1, 0, 0, 1};
  // Replaces the display list that the widget tree produced, so the screenshot shows this one
  // rectangle and none of the widgets.
  ASSERT_TRUE(copyCanvasDisplayList(view().canvas.display_list, std::span(&rect, 1)).has_value());
  for (const std::uint32_t scale : {1u, 2u}) {
    SCOPED_TRACE(scale);
    ASSERT_TRUE(publishAutomationScreenshot(runtime(), app(), {"canvas", float(scale)}).has_value());
    const std::optional<DecodedPng> image = decodePng(fs.contents(png));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 48 * scale);
    ASSERT_EQ(image->height, 20 * scale);
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < image->height; ++y) {
      for (std::uint32_t x = 0; x < image->width; ++x) {
        // The edges are half open: at scale 1 the red covers x 10 to 39 and y 5 to 14, at scale 2
        // x 20 to 79 and y 10 to 29.
        const bool inside = x >= 10 * scale && x < 40 * scale && y >= 5 * scale && y < 15 * scale;
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end.
        const std::string expected = inside ? std::string("\xff\0\0\xff", 4) : std::string("\0\0\xff\xff", 4);
        // The count goes up for each pixel that differs, but only the first four are reported, so
        // a wholly wrong picture does not flood the output.
        if (image->rgba.compare((std::size_t{y} * image->width + x) * 4, 4, expected) != 0 && wrong++ < 4) {
          ADD_FAILURE() << "pixel " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
  }

}

}  // namespace
}  // namespace teskar
