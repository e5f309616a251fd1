/*
 * Drives the input handlers of a GPU surface view directly with made-up events and compares the
 * records that reach the host. The fixture builds a 200 × 100 view, takes focus away from it and
 * clears the recorder, so a test sees just the input it causes. Time moves only when a test runs
 * the virtual clock, which makes merging and flushing exact to the nanosecond. Handlers for
 * buttons and keys emit during the call, while motion and wheel records need the clock to run,
 * even for a zero delay. Later tests cover text composition, edit menu actions and character
 * geometry through the same view.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/gpu_surface_fixture.hpp"
#include "teskar/host/macos/stand_in/menu.hpp"

namespace teskar {
namespace {

constexpr std::uint64_t kMs = 1'000'000;
// One frame at 60 Hz in whole nanoseconds: 1,000,000,000 / 60, rounded down.
constexpr std::uint64_t kInterval60 = 16'666'666;
using stand_in::InputEvent;
using stand_in::KeyEvent;

// One kind-13 record, reduced to what the tests compare.
struct Input {
  // Numbers as they appear in the tests: 0 press, 1 release, 2 move, 3 drag, 4 wheel, 5 key down,
  // 6 key up, 7 text, 8 composition update, 9 commit, 10 cancel, 11 leave.
  int kind;
  int button;
  std::uint32_t modifiers;
  // Owned copies, so an Input stays valid after the recorded events it was built from are gone.
  std::string key;
  std::string text;
  friend bool operator==(const Input&, const Input&) = default;
  // Lets a failed comparison print the records in readable form.
  friend std::ostream& operator<<(std::ostream& out, const Input& in) {
    return out << "{" << in.kind << ", " << in.button << ", " << in.modifiers << ", \"" << in.key << "\", \""
               << in.text << "\"}";
  }
};

struct GpuSurfaceInput : GpuSurfaceFixture {
  void SetUp() override {
    view = startWithCanvas();
    ASSERT_TRUE(view);
    // Focus is removed so that a test can see a press bring it back.
    view->window()->makeFirstResponder(nullptr);
    recorder.clear();
  }

  // A mouse or wheel event at a point of the view (bottom-left origin).
  InputEvent at(double x, double y, std::uint64_t flags = 0) const {
    // Window point (0, 0) expressed in the view is minus the view's own corner. For a view whose
    // corner is at window (0, 300) it is (0, -300), so y = 80 becomes window y = 380.
    const stand_in::Rect origin = view->convertPointFromWindow({0, 0, 0, 0});
    return InputEvent{.window_x = x - origin.x, .window_y = y - origin.y, .modifier_flags = flags};
  }
  static InputEvent wheel(double dx, double dy) {
    return InputEvent{.scrolling_delta_x = dx, .scrolling_delta_y = dy};
  }
  static KeyEvent key(std::string chars, std::uint64_t flags = 0, std::string typed = {}) {
    KeyEvent e;
    // Has to come before the next line, which moves chars away.
    e.characters = typed.empty() ? chars : typed;
    e.characters_ignoring_modifiers = std::move(chars);
    e.modifier_flags = flags;
    return e;
  }

  std::vector<RecordedEvent> records() const { return events(TeskarAppKitEventKind::gpu_surface_input); }
  std::vector<Input> inputs() const {
    std::vector<Input> out;
    for (const RecordedEvent& e : records()) {
      out.push_back({e.record.input_kind, e.record.button, e.record.modifiers, e.key_text, e.input_text});
    }
    return out;
  }

  // A focused text field node at (x, y) from the view's top-left corner.
  void focusTextField(std::string_view value, double x = 20, double y = 10, double width = 200) {
    // The node borrows the text by pointer and length, so value must last at least through the
    // update call.
    WidgetAccessibilityNode node{};
    node.widget_id = 7;
    node.element_code = 5;
    node.value_text = value.data();
    node.value_text_len = value.size();
    node.x = x;
    node.y = y;
    node.width = width;
    node.height = 24;
    node.state_bits = 0x1 | 0x2;
    view->updateWidgetAccessibilityWithNodes(&node, 1);
  }

  std::shared_ptr<TeskarMetalSurfaceView> view;
};

TEST_F(GpuSurfaceInput, RecordCarriesTopLeftPositionModifiersLabelAndWallClock) {
  // y = 80 from the bottom of a view 100 high is 20 from the top. The modifiers add up to 0x3 for
  // Command and 0x10 for Shift. The clock does not move in between, so the timestamp equals the
  // current wall time exactly.
  view->mouseDown(at(30, 80, stand_in::kModifierFlagCommand | stand_in::kModifierFlagShift));
  auto seen = records();
  ASSERT_EQ(seen.size(), 1u);
  const TeskarAppKitEvent& r = seen[0].record;
  EXPECT_EQ(r.window_id, 1u);
  EXPECT_EQ(seen[0].view_label, "canvas");
  EXPECT_DOUBLE_EQ(r.x, 30);
  EXPECT_DOUBLE_EQ(r.y, 20);
  EXPECT_EQ(r.modifiers, 0x13u);
  EXPECT_EQ(r.timestamp_ns, world.wallNs());
  EXPECT_EQ(view->window()->firstResponder(), view.get());
}

TEST_F(GpuSurfaceInput, MoveThenPressLeaveAtOnceInOrder) {
  view->mouseMoved(at(1, 1));  // after a quiet period: at once
  world.runFor(kMs / 2);
  view->mouseMoved(at(2, 2));  // pending: would wait for the interval
  world.runFor(kMs / 2);
  view->mouseDown(at(2, 2));  // flushes it first
  // A full interval passes so that the timer of the flushed move comes due; it must not add a
  // fourth record.
  world.runFor(kInterval60);
  EXPECT_EQ(inputs(), std::vector<Input>({{2, 0, 0, "", ""}, {2, 0, 0, "", ""}, {0, 0, 0, "", ""}}));
  const auto seen = records();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].at_ns, seen[2].at_ns);
  // The press leaves 1 ms after the first move, the two half-millisecond steps, without waiting
  // for the interval.
  EXPECT_EQ(seen[0].at_ns + kMs, seen[2].at_ns);
}

TEST_F(GpuSurfaceInput, MotionInsideAnIntervalMergesToTheLastValues) {
  view->mouseMoved(at(1, 1));
  world.runFor(0);
  const std::uint64_t last = records().back().at_ns;
  recorder.clear();
  std::uint64_t third_ns = 0;
  // The moves come 2, 4 and 6 ms after the first record. They leave together one interval after
  // it, with the x and the timestamp of the last.
  for (double x : {10.0, 20.0, 30.0}) {
    world.runFor(2 * kMs);
    third_ns = world.wallNs();
    view->mouseMoved(at(x, 50));
  }
  world.runFor(kInterval60);
  auto seen = records();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].record.input_kind, 2);
  EXPECT_EQ(seen[0].at_ns, last + kInterval60);
  EXPECT_DOUBLE_EQ(seen[0].record.x, 30);
  EXPECT_EQ(seen[0].record.timestamp_ns, third_ns);

  recorder.clear();
  view->mouseMoved(at(40, 50));
  view->mouseDragged(at(41, 50));
  world.runFor(kInterval60);
  EXPECT_EQ(inputs(), std::vector<Input>({{3, 0, 0, "", ""}})) << "a move then a drag";
}

TEST_F(GpuSurfaceInput, ButtonsOfControlClickRightAndOtherDrags) {
  const std::uint64_t control = stand_in::kModifierFlagControl;
  // Press and release report button 1, also when Control is up by the release, while the drag
  // between them reports 0 with the Control bit 0x4.
  view->mouseDown(at(5, 5, control));
  view->mouseDragged(at(6, 5, control));
  world.runFor(kInterval60);
  view->mouseUp(at(6, 5));
  view->mouseUp(at(6, 5));  // the next release is the primary button again
  EXPECT_EQ(inputs(), std::vector<Input>({{0, 1, 0x4, "", ""}, {3, 0, 0x4, "", ""}, {1, 1, 0, "", ""},
                                          {1, 0, 0, "", ""}}));
  recorder.clear();
  world.runFor(kInterval60);
  InputEvent third = at(5, 5);
  third.button_number = 3;
  view->rightMouseDown(at(5, 5));
  view->rightMouseDragged(at(7, 5));
  world.runFor(kInterval60);
  view->rightMouseUp(at(7, 5));
  view->otherMouseDown(third);
  // The clock is not run after this drag; the release flushes it, which puts the drag record
  // between press and release.
  view->otherMouseDragged(third);
  view->otherMouseUp(third);
  view->mouseExited(at(500, 5));
  EXPECT_EQ(inputs(), std::vector<Input>({{0, 1, 0, "", ""}, {3, 1, 0, "", ""}, {1, 1, 0, "", ""}, {0, 3, 0, "", ""},
                                          {3, 3, 0, "", ""}, {1, 3, 0, "", ""}, {11, 0, 0, "", ""}}));
  EXPECT_DOUBLE_EQ(records().back().record.x, 500) << "positions outside the view are not clamped";
}

TEST_F(GpuSurfaceInput, EveryInputRequestsAFrame) {
  // 400 × 200 pixels at the default scale of 2 cover the 200 × 100 view. The 100 ms wait lets
  // frame events of the present itself run out, so the one counted later belongs to the key.
  present(400, 200, {1, 2, 3, 255});
  completeGpu();
  world.runFor(100 * kMs);
  recorder.clear();
  view->keyDown(key("x", stand_in::kModifierFlagCommand));
  world.runFor(kInterval60);
  EXPECT_EQ(frames().size(), 1u);
}

TEST_F(GpuSurfaceInput, ViewWithoutLabelOrHostEmitsNothing) {
  // An empty label closes the input. Events caused by the change itself are run and cleared before
  // the input starts.
  view->configureWithHost(hostFromHandle(handle)->weak_from_this(), 1, "");
  world.runFor(0);
  recorder.clear();
  view->mouseDown(at(1, 1));
  view->mouseMoved(at(2, 2));
  view->scrollWheel(wheel(1, 1));
  view->keyDown(key("a"));
  view->insertText("b");
  // Two intervals are enough for any merged motion or wheel record to come due, so an empty result
  // also rules out delayed ones.
  world.runFor(kInterval60 * 2);
  EXPECT_TRUE(records().empty());
}

TEST_F(GpuSurfaceInput, WheelDeltasAreNegatedSummedAndDroppedWhenTheyCancel) {
  view->scrollWheel(wheel(0, 0));
  world.runFor(kInterval60);
  EXPECT_TRUE(records().empty()) << "both deltas 0";

  // Sent at once, this scroll sets the time that the following ones are spaced from.
  view->scrollWheel(wheel(1, 2));
  world.runFor(0);
  recorder.clear();
  view->scrollWheel(wheel(3, 4));
  view->scrollWheel(wheel(-3, -4));
  world.runFor(kInterval60);
  EXPECT_TRUE(records().empty()) << "cancelled";

  view->scrollWheel(wheel(2, -5));  // not delayed by the cancelled ones
  // The press is emitted during the call and the wheel record when the clock runs, so the wheel
  // comes second although it was queued first.
  view->mouseDown(at(1, 1));        // a press does not flush the wheel
  world.runFor(0);
  auto seen = records();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].record.input_kind, 4);
  EXPECT_EQ(seen[1].record.delta_x, -2);
  EXPECT_EQ(seen[1].record.delta_y, 5);
}

TEST_F(GpuSurfaceInput, KeyDownsWithoutAFocusedTextField) {
  // A shortcut yields one key record and no text.
  view->keyDown(key("c", stand_in::kModifierFlagCommand));
  EXPECT_EQ(inputs(), std::vector<Input>({{5, 0, 0x3, "c", ""}}));
  recorder.clear();
  view->keyDown(key("a"));
  view->keyUp(key("a"));
  EXPECT_EQ(inputs(), std::vector<Input>({{5, 0, 0, "a", ""}, {7, 0, 0, "", "a"}, {6, 0, 0, "a", ""}}));
  recorder.clear();
  // The key record names the key without Shift, "1", and carries the Shift bit 0x10; the text
  // record holds the typed "!" and no modifiers. A press with no characters still yields a key
  // record with an empty key.
  view->keyDown(key("!", stand_in::kModifierFlagShift));
  view->keyDown(key(""));
  view->keyDown(key("\x7f"));  // delete: an editing command nobody takes
  EXPECT_EQ(inputs(), std::vector<Input>({{5, 0, 0x10, "1", ""}, {7, 0, 0, "", "!"}, {5, 0, 0, "", ""},
                                          {5, 0, 0, "backspace", ""}}));
}

TEST_F(GpuSurfaceInput, KeyDownsInAFocusedTextField) {
  focusTextField("hello");
  const std::uint64_t option = stand_in::kModifierFlagOption;
  // Each press yields exactly one record here. Plain "q" becomes text with no key record, whereas
  // editing keys and shortcuts arrive as key records.
  view->keyDown(key("\r"));
  view->keyDown(key("\x7f"));
  view->keyDown(key("\xef\x9c\x82", stand_in::kModifierFlagShift));  // U+F702, left arrow
  view->keyDown(key("\xef\x9c\x82", option));                         // word-wise: the raw key
  view->keyDown(key("a", stand_in::kModifierFlagCommand));
  view->keyDown(key("q"));
  EXPECT_EQ(inputs(), std::vector<Input>({{5, 0, 0, "enter", ""},
                                          {5, 0, 0, "backspace", ""},
                                          {5, 0, 0x10, "arrowleft", ""},
                                          {5, 0, 0x8, "arrowleft", ""},
                                          {5, 0, 0x3, "a", ""},
                                          {7, 0, 0, "", "q"}}));
}

TEST_F(GpuSurfaceInput, CompositionUpdateCommitAndCancel) {
  struct Step {
    std::string_view marked;  // empty with insert: an unmarkText
    TextRange selection;
    std::string_view insert;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Input> want;
    std::vector<std::int64_t> cursors;  // of the kind-8 records, −1 for none
  };
  const std::string_view none;
  // Inserting text that differs from the marked text cancels the composition and then sends the
  // text; inserting the same text commits it. Cursors are byte offsets: the two characters of the
  // later cases take 2 and 3 bytes, so a cursor after the first is 2 and one at the end is 5.
  const Case cases[] = {
      {"dead key then a different letter",
       {{"\xc2\xb4", {1, 0}, none}, {none, {}, "e"}},
       {{8, 0, 0, "", "\xc2\xb4"}, {10, 0, 0, "", ""}, {7, 0, 0, "", "e"}},
       {2, -1, -1}},
      {"commit of exactly the marked text", {{"ka", {2, 0}, none}, {none, {}, "ka"}}, {{8, 0, 0, "", "ka"}, {9, 0, 0, "", ""}}, {2, -1}},
      {"empty marked text cancels only while composing",
       {{"", {0, 0}, none}, {"x", {0, 0}, none}, {"", {0, 0}, none}, {"", {0, 0}, none}},
       {{8, 0, 0, "", "x"}, {10, 0, 0, "", ""}},
       {0, -1}},
      {"location not found puts the cursor at the end",
       {{"\xc3\xa9\xe2\x82\xac", {kNotFound, 0}, none}},
       {{8, 0, 0, "", "\xc3\xa9\xe2\x82\xac"}},
       {5}},
      {"cursor counted in units, sent as bytes", {{"\xc3\xa9\xe2\x82\xac", {1, 0}, none}}, {{8, 0, 0, "", "\xc3\xa9\xe2\x82\xac"}}, {2}},
      {"insert of empty text does nothing", {{"k", {1, 0}, none}, {none, {}, ""}}, {{8, 0, 0, "", "k"}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases end while still composing. This closes such a composition before the recorder is
    // cleared, so its record does not count towards the next case.
    view->unmarkText();
    recorder.clear();
    for (const Step& step : c.steps) {
      // A default string_view has a null data pointer and the literal "" does not. That tells a
      // step with empty marked text from an insert of empty text.
      if (!step.marked.empty() || step.insert.data() == nullptr) {
        view->setMarkedText(step.marked, step.selection);
      } else {
        view->insertText(step.insert);
      }
    }
    EXPECT_EQ(inputs(), c.want);
    std::vector<std::int64_t> cursors;
    for (const RecordedEvent& e : records()) {
      cursors.push_back(e.record.has_composition_cursor ? static_cast<std::int64_t>(e.record.composition_cursor) : -1);
    }
    EXPECT_EQ(cursors, c.cursors);
  }
}

TEST_F(GpuSurfaceInput, CompositionStateAfterCommitAndEmptyInsert) {
  view->setMarkedText("abc", {1, 1});
  EXPECT_TRUE(view->hasMarkedText());
  EXPECT_EQ(view->markedRange(), (TextRange{0, 3}));
  EXPECT_EQ(view->selectedRange(), (TextRange{1, 1}));
  view->insertText("");
  EXPECT_EQ(view->markedRange(), (TextRange{0, 3})) << "an empty insert leaves the composition";
  // A real insert ends the composition and leaves the cursor behind the two new characters, at {2,
  // 0}.
  view->insertText("xy");
  EXPECT_FALSE(view->hasMarkedText());
  EXPECT_EQ(view->markedRange(), (TextRange{kNotFound, 0}));
  EXPECT_EQ(view->selectedRange(), (TextRange{2, 0}));
}

TEST_F(GpuSurfaceInput, EditMenuActionsAndValidation) {
  EXPECT_FALSE(view->validateMenuItem("cut:"));
  EXPECT_TRUE(view->validateMenuItem("copy:"));
  EXPECT_TRUE(view->validateMenuItem("undo:"));
  // Without a focused text field just the copy action produces a record. It looks like the
  // matching shortcut: key "c" with the Command bits 0x3.
  view->performEditAction("cut:");
  view->performEditAction("paste:");
  view->performEditAction("selectAll:");
  view->performEditAction("copy:");
  EXPECT_EQ(inputs(), std::vector<Input>({{5, 0, 0x3, "c", ""}}));
  recorder.clear();
  focusTextField("abc");
  EXPECT_TRUE(view->validateMenuItem("cut:"));
  for (const char* action : {"cut:", "paste:", "selectAll:"}) view->performEditAction(action);
  EXPECT_EQ(inputs(), std::vector<Input>({{5, 0, 0x3, "x", ""}, {5, 0, 0x3, "v", ""}, {5, 0, 0x3, "a", ""}}));
}

TEST_F(GpuSurfaceInput, EditMenuOfTheMenuBarReachesTheFocusedCanvas) {
  // The window is made key and the canvas focused so that menu choices are validated and performed
  // by the canvas.
  view->window()->makeKeyAndOrderFront();
  world.runFor(0);
  view->window()->makeFirstResponder(view.get());
  recorder.clear();
  stand_in::MenuSystem& menus = world.menus();
  EXPECT_FALSE(menus.userChoosesMenuItem({"Edit", "Cut"})) << "disabled without a focused text field";
  EXPECT_TRUE(menus.userChoosesMenuItem({"Edit", "Copy"}));
  focusTextField("abc");
  EXPECT_TRUE(menus.userChoosesMenuItem({"Edit", "Paste"}));
  EXPECT_EQ(inputs(), std::vector<Input>({{5, 0, 0x3, "c", ""}, {5, 0, 0x3, "v", ""}}));
  recorder.clear();
  view->window()->makeFirstResponder(nullptr);
  EXPECT_TRUE(menus.userChoosesMenuItem({"Edit", "Cut"})) << "no responder: the item keeps its own state";
  EXPECT_TRUE(inputs().empty());
}

TEST_F(GpuSurfaceInput, GeometrySpreadsCharactersOverTheField) {
  focusTextField("0123456789", 20, 10, 200);
  const stand_in::Rect content = view->window()->contentRect();
  // A null target converts to window coordinates; adding the content rectangle's origin then gives
  // screen positions.
  const stand_in::Rect origin = view->convertRectToView({0, 0, 0, 0}, nullptr);
  TextRange actual;
  const stand_in::Rect r = view->firstRectForCharacterRange({0, 0}, &actual);
  // The text starts 12 inside the field, and the remaining 200 - 24 = 176 is shared by ten
  // characters, 17.6 each. An empty range still gets the width of one character.
  EXPECT_DOUBLE_EQ(r.x, content.x + origin.x + 20 + 12);
  EXPECT_NEAR(r.width, 17.6, 1e-9);
  EXPECT_DOUBLE_EQ(r.height, 24);
  EXPECT_EQ(actual, (TextRange{0, 0}));
  view->firstRectForCharacterRange({8, 50}, &actual);
  EXPECT_EQ(actual, (TextRange{8, 2})) << "clamped to the characters";

  const double screen_y = content.y + origin.y + 50;
  // Points left of the field give index 0 and points right of it the character count, 10. A point
  // 88 into the text gives 88 / 17.6 = 5.
  EXPECT_EQ(view->characterIndexForPoint(content.x + origin.x + 5, screen_y), 0);
  EXPECT_EQ(view->characterIndexForPoint(content.x + origin.x + 400, screen_y), 10);
  EXPECT_EQ(view->characterIndexForPoint(content.x + origin.x + 32 + 88, screen_y), 5);

  // With no text field the range comes back unchanged, the rectangle is a bar 1 wide and as high
  // as the view, and any index asked for here is 0.
  view->updateWidgetAccessibilityWithNodes(nullptr, 0);
  const stand_in::Rect bar = view->firstRectForCharacterRange({3, 1}, &actual);
  EXPECT_EQ(actual, (TextRange{3, 1}));
  EXPECT_DOUBLE_EQ(bar.width, 1);
  EXPECT_DOUBLE_EQ(bar.height, 100);
  EXPECT_EQ(view->characterIndexForPoint(content.x + 30, screen_y), 0);
}

// The wall clock stepped back right after an emission must not hold merged
// motion or wheel records back by more than one interval.
TEST_F(GpuSurfaceInput, ClockSteppedBackDelaysMergedInputByAtMostAnInterval) {
  // Both records leave at once and set the times that the later input is spaced from.
  view->mouseMoved(at(1, 1));
  view->scrollWheel(wheel(0, 1));
  world.runFor(0);
  ASSERT_EQ(records().size(), 2u);
  recorder.clear();
  // One hour back. Spacing is measured on the monotonic clock, so the step must not lengthen the
  // wait; the wall clock is used for record timestamps.
  world.stepWallClock(-3600 * std::int64_t{1'000'000'000});
  view->mouseMoved(at(2, 2));
  view->scrollWheel(wheel(0, 1));
  world.runFor(kInterval60);
  EXPECT_EQ(inputs(), std::vector<Input>({{2, 0, 0, "", ""}, {4, 0, 0, "", ""}}));
}

}  // namespace
}  // namespace teskar
