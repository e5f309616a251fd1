/*
 * Publishes widget nodes to a canvas view and checks both directions: the properties its elements
 * show to clients, and the action records that client calls send back. Nodes are built in memory
 * owned by the test and go through the host's function table. Recorded events are then reduced to
 * plain values that compare and print easily. A new publish replaces the elements, so a reference
 * to one is good only until the next publish.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/gpu_surface_fixture.hpp"
#include "teskar/host/macos/utf16_offsets.hpp"
#include "teskar/host/macos/widget_accessibility_element.hpp"

namespace teskar {
namespace {

using stand_in::AccessibilityObject;
using stand_in::AccessibilityValue;
using stand_in::Range;

// "é€😀": 2, 3 and 4 bytes; 1, 1 and 2 UTF-16 units.
constexpr std::string_view kMixed = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";

// A node with its strings kept alive by the test.
struct Node {
  WidgetAccessibilityNode node{};
  std::string label;
  std::string value;
  std::string placeholder;

  // The defaults make an enabled button of 50 by 20, so a test sets only what it is about.
  explicit Node(std::uint64_t id, std::int32_t code = 4) {
    node.widget_id = id;
    node.element_code = code;
    node.state_bits = 0x1;
    node.width = 50;
    node.height = 20;
  }
  // Strings left out are reset to empty, not kept from an earlier call.
  Node& text(std::string l, std::string v = {}, std::string p = {}) {
    label = std::move(l);
    value = std::move(v);
    placeholder = std::move(p);
    return *this;
  }
  Node& selection(std::uint64_t start, std::uint64_t end) {
    node.has_selection = 1;
    node.selection_start = start;
    node.selection_end = end;
    return *this;
  }
  // The pointers are set here and not in text(), because copying a Node into a vector moves its
  // strings to new addresses. The record borrows from this Node, which must outlive its use.
  WidgetAccessibilityNode record() const {
    WidgetAccessibilityNode n = node;
    n.label = label.data();
    n.label_len = label.size();
    n.value_text = value.data();
    n.value_text_len = value.size();
    n.placeholder = placeholder.data();
    n.placeholder_len = placeholder.size();
    return n;
  }
};

struct Action {
  std::uint64_t target;
  int action;
  std::string text;
  bool has_selection;
  std::uint64_t start;
  std::uint64_t end;
  // Comparing all fields also proves that an action without text or selection leaves those fields
  // empty.
  friend bool operator==(const Action&, const Action&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Action& a) {
    return out << "{" << a.target << ", " << a.action << ", \"" << a.text << "\", " << a.has_selection << ", "
               << a.start << ", " << a.end << "}";
  }
};

struct GpuSurfaceAccessibility : GpuSurfaceFixture {
  void SetUp() override {
    view = startWithCanvas();
    ASSERT_TRUE(view);
  }

  void publish(const std::vector<Node>& nodes) {
    std::vector<WidgetAccessibilityNode> records;
    for (const Node& n : nodes) records.push_back(n.record());
    // The records point into the nodes argument, which lives until the call returns; the view
    // copies what it needs. The 6 is the length of "canvas".
    ASSERT_TRUE(fn.updateWidgetAccessibility(handle, 1, "canvas", 6, records.data(), records.size()));
  }
  TeskarWidgetAccessibilityElement& element(std::size_t i) { return *view->accessibilityChildren().at(i); }
  // Republishes a single node, which ends the life of elements returned earlier unless a test
  // holds them by shared pointer.
  TeskarWidgetAccessibilityElement& only(const Node& node) {
    publish({node});
    return element(0);
  }

  std::vector<Action> actions() const {
    std::vector<Action> out;
    for (const RecordedEvent& e : events(TeskarAppKitEventKind::widget_accessibility_action)) {
      out.push_back({e.record.target_id, e.record.action, e.action_text, e.record.has_selection != 0,
                     e.record.selection_start, e.record.selection_end});
    }
    return out;
  }
  // Counts from the start of the test and only for this view.
  std::size_t layoutChanges() {
    return world.accessibilityNotifications().count(view.get(), stand_in::kAccessibilityLayoutChangedNotification);
  }

  std::shared_ptr<TeskarMetalSurfaceView> view;
};

AccessibilityValue text(std::string s) { return {.kind = AccessibilityValue::Kind::string, .text = std::move(s)}; }
AccessibilityValue number(double n) { return {.kind = AccessibilityValue::Kind::number, .number = n}; }

TEST(Utf16Offsets, ConvertBetweenBytesAndUnitsKeepingDistancesPastTheEnd) {
  EXPECT_EQ(utf16Length(kMixed), 4u);
  struct Case {
    std::uint64_t units;
    std::uint64_t bytes;
  };
  // Units to bytes: inside the surrogate pair gives the character's end.
  for (const Case& c : {Case{0, 0}, {1, 2}, {2, 5}, {3, 9}, {4, 9}, {6, 11}}) {
    // Past the end, units and bytes advance one for one: 6 units are 2 more than the text has, so
    // the result is 9 + 2 = 11 bytes.
    EXPECT_EQ(utf8OffsetOfUtf16(kMixed, c.units), c.bytes) << c.units;
  }
  // Bytes to units: inside a character gives its start.
  for (const Case& c : {Case{0, 0}, {0, 1}, {1, 2}, {1, 4}, {2, 5}, {2, 8}, {4, 9}, {7, 12}}) {
    // The same rule in the other direction: 12 bytes are 3 past the end, which gives 4 + 3 = 7
    // units.
    EXPECT_EQ(utf16OffsetOfUtf8(kMixed, c.bytes), c.units) << c.bytes;
  }
  EXPECT_EQ(utf8OffsetOfUtf16("ab", UINT64_MAX), UINT64_MAX) << "saturates";
}

TEST_F(GpuSurfaceAccessibility, RolesFollowTheElementCode) {
  struct Case {
    std::int32_t code;
    std::string_view role;
  };
  // Codes -3, 0, 1 and 21 lie outside the role table and fall back to a group, while 6, 7 and 11
  // have group entries in it.
  const Case cases[] = {
      {0, stand_in::kAccessibilityGroupRole},      {1, stand_in::kAccessibilityGroupRole},
      {6, stand_in::kAccessibilityGroupRole},      {7, stand_in::kAccessibilityGroupRole},
      {11, stand_in::kAccessibilityGroupRole},     {21, stand_in::kAccessibilityGroupRole},
      {-3, stand_in::kAccessibilityGroupRole},     {2, stand_in::kAccessibilityStaticTextRole},
      {5, stand_in::kAccessibilityTextFieldRole},  {15, stand_in::kAccessibilityButtonRole},
      {16, stand_in::kAccessibilityCheckBoxRole},  {17, stand_in::kAccessibilityCheckBoxRole},
      {19, stand_in::kAccessibilityProgressIndicatorRole}, {20, stand_in::kAccessibilityRadioButtonRole},
  };
  std::vector<Node> nodes;
  // All nodes share id 1, which works because the view makes one element per node and doesn't look
  // for duplicates.
  for (const Case& c : cases) nodes.emplace_back(1, c.code);
  publish(nodes);
  ASSERT_EQ(view->accessibilityChildren().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(element(i).accessibilityRole(), cases[i].role) << "code " << cases[i].code;
  }
}

TEST_F(GpuSurfaceAccessibility, UpdatesReplaceTheElementsAndAlwaysPostLayoutChanged) {
  publish({Node(1), Node(2)});
  // Held as a shared pointer so that the old element stays alive. Otherwise a new one could get
  // the same address and the comparison below would prove nothing.
  const auto first = view->accessibilityChildren().front();
  EXPECT_EQ(first->accessibilityParent(), view.get());
  EXPECT_EQ(layoutChanges(), 1u);
  publish({Node(1)});
  EXPECT_NE(view->accessibilityChildren().front(), first) << "elements are never reused";
  publish({});
  EXPECT_TRUE(view->accessibilityChildren().empty());
  // A null array with a count of 5 must not be read.
  view->updateWidgetAccessibilityWithNodes(nullptr, 5);
  EXPECT_TRUE(view->accessibilityChildren().empty());
  // One for each of the four updates, including the two that leave the view without elements.
  EXPECT_EQ(layoutChanges(), 4u);
  EXPECT_TRUE(actions().empty());
}

TEST_F(GpuSurfaceAccessibility, PropertiesOfANode) {
  Node plain(42, 5);
  plain.text("", "abc", "Search");
  plain.node.x = 10;
  plain.node.y = 30;
  TeskarWidgetAccessibilityElement& e = only(plain);
  EXPECT_EQ(e.accessibilityIdentifier(), "teskar-widget-42");
  EXPECT_EQ(e.accessibilityLabel(), "abc") << "falls back to the value text";
  EXPECT_EQ(e.accessibilityValue(), text("abc"));
  EXPECT_EQ(e.accessibilityPlaceholderValue(), "Search");
  EXPECT_EQ(e.accessibilityNumberOfCharacters(), 3);
  EXPECT_EQ(e.accessibilityVisibleCharacterRange(), (Range{0, 3}));
  // The y value is 50 because the view is 100 high: 100 - 30 - 20.
  EXPECT_EQ(e.accessibilityFrameInParentSpace(), (stand_in::Rect{10, 50, 50, 20})) << "bottom-left origin";

  Node bad(1);
  bad.text("\xff\xfe", "ok");
  EXPECT_EQ(only(bad).accessibilityLabel(), "ok") << "invalid UTF-8 reads as empty";

  Node slider(3, 18);
  slider.text("Volume");
  slider.node.has_number = 1;
  slider.node.number = 0.5;
  TeskarWidgetAccessibilityElement& n = only(slider);
  // Numbers are published as text with three decimals, so 0.5 is not a number value here.
  EXPECT_EQ(n.accessibilityValue(), text("0.500"));
  slider.node.has_range = slider.node.has_range_minimum = slider.node.has_range_maximum = 1;
  slider.node.range_value = 7;
  slider.node.range_minimum = 5;
  slider.node.range_maximum = 2;
  TeskarWidgetAccessibilityElement& r = only(slider);
  EXPECT_EQ(r.accessibilityValue(), number(7)) << "the range value replaces the number";
  EXPECT_EQ(r.accessibilityMinValue(), number(0));
  // Bounds 5 and 2 would give -3, which is raised to 0.
  EXPECT_EQ(r.accessibilityMaxValue(), number(0)) << "maximum below minimum";

  Node row(4, 12);
  row.node.has_row_index = row.node.has_column_index = row.node.has_row_count = 1;
  row.node.row_index = 6;
  row.node.column_index = 2;
  row.node.row_count = 9;
  TeskarWidgetAccessibilityElement& w = only(row);
  EXPECT_EQ(w.accessibilityRowIndexRange(), (Range{6, 1}));
  EXPECT_EQ(w.accessibilityColumnIndexRange(), (Range{2, 1}));
  // Code 12 is a row, so its row index also becomes its plain index.
  EXPECT_EQ(w.accessibilityIndex(), 6);
  EXPECT_EQ(w.accessibilityRowCount(), 9);
}

TEST_F(GpuSurfaceAccessibility, ValueDescriptionsFromSetPositionAndState) {
  struct Case {
    const char* name;
    bool in_set;
    bool has_number;
    std::uint32_t state;
    std::string want;
  };
  // With index 2 in a set of 10 the position is 3. A number removes it, and when it is present the
  // read-only note has to give way.
  const Case cases[] = {
      {"index 2 of 10", true, false, 0x1, "3 of 10"},
      {"with a number there is none", true, true, 0x1, ""},
      {"read-only and invalid", false, false, 0x1 | 0x80 | 0x100, "Read only, Invalid"},
      {"the set position wins", true, false, 0x1 | 0x80, "3 of 10"},
      {"invalid alone", false, false, 0x100, "Invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node(9, 11);
    node.node.has_index_in_set = node.node.has_set_size = c.in_set;
    node.node.index_in_set = c.in_set ? 2 : 0;
    node.node.set_size = c.in_set ? 10 : 0;
    node.node.has_number = c.has_number;
    node.node.state_bits = c.state;
    TeskarWidgetAccessibilityElement& e = only(node);
    EXPECT_EQ(e.accessibilityValueDescription(), c.want);
    // An element outside a set still has index 0, since nothing assigns one.
    EXPECT_EQ(e.accessibilityIndex(), c.in_set ? 2 : 0);
  }
}

TEST_F(GpuSurfaceAccessibility, StateBits) {
  Node node(5);
  // Enabled, focused, selected, collapsed and required together.
  node.node.state_bits = 0x1 | 0x2 | 0x4 | 0x20 | 0x40;
  TeskarWidgetAccessibilityElement& e = only(node);
  EXPECT_TRUE(e.isAccessibilityEnabled());
  EXPECT_TRUE(e.isAccessibilityFocused());
  EXPECT_TRUE(e.isAccessibilitySelected());
  EXPECT_FALSE(e.isAccessibilityExpanded()) << "collapsed";
  EXPECT_TRUE(e.isAccessibilityRequired());
  // Expanded alone, without the enabled bit, shows that a disabled element still reports its other
  // states.
  node.node.state_bits = 0x10;
  EXPECT_TRUE(only(node).isAccessibilityExpanded());
  EXPECT_FALSE(only(node).isAccessibilityEnabled());
}

TEST_F(GpuSurfaceAccessibility, SelectionsAreClampedOrderedAndTurnedIntoUnits) {
  struct Case {
    std::string value;
    std::uint64_t start;  // bytes
    std::uint64_t end;
    Range want;  // units
    std::string selected;
  };
  // In turn: ends in the wrong order, an end past the text, the euro sign alone (bytes 2 to 5,
  // unit 1), and the whole mixed text backwards, where 9 bytes make 4 units.
  const Case cases[] = {
      {"hello", 5, 2, {2, 3}, "llo"},
      {"hello", 3, 99, {3, 2}, "lo"},
      {std::string(kMixed), 2, 5, {1, 1}, "\xe2\x82\xac"},
      {std::string(kMixed), 9, 0, {0, 4}, std::string(kMixed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + " " + std::to_string(c.start) + ".." + std::to_string(c.end));
    Node node(3, 5);
    node.text("Field", c.value).selection(c.start, c.end);
    TeskarWidgetAccessibilityElement& e = only(node);
    EXPECT_EQ(e.accessibilitySelectedTextRange(), c.want);
    EXPECT_EQ(e.accessibilitySelectedTextRanges(), std::vector<Range>{c.want});
    EXPECT_EQ(e.accessibilitySelectedText(), c.selected);
  }
}

TEST_F(GpuSurfaceAccessibility, PressPrefersToggleThenPressThenSelect) {
  struct Case {
    std::uint32_t bits;
    std::uint32_t state;
    int want;  // −1: nothing
  };
  // The wanted number is the position of the chosen bit: 0x4 is action 2, 0x2 is action 1 and 0x80
  // is action 7. Bit 0x1 is focus, which is no press action, and the last case has a toggle on a
  // disabled element.
  const Case cases[] = {
      {0x2 | 0x4, 0x1, 2}, {0x2, 0x1, 1}, {0x80, 0x1, 7}, {0x1, 0x1, -1}, {0x4, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // The cases share one recorder, so the actions of the case before would otherwise be counted
    // again.
    recorder.clear();
    Node node(8);
    node.node.action_bits = c.bits;
    node.node.state_bits = c.state;
    TeskarWidgetAccessibilityElement& e = only(node);
    EXPECT_EQ(e.accessibilityPerformPress(), c.want >= 0);
    EXPECT_EQ(e.isAccessibilitySelectorAllowed(stand_in::AccessibilitySelector::perform_press), c.want >= 0);
    const auto names = e.accessibilityActionNames();
    // Two press bits still give a single press name.
    EXPECT_EQ(std::ranges::count(names, stand_in::kAccessibilityPressAction), c.want >= 0 ? 1 : 0);
    if (c.want >= 0) {
      EXPECT_EQ(actions(), (std::vector<Action>{{8, c.want, "", false, 0, 0}}));
    } else {
      EXPECT_TRUE(actions().empty());
    }
  }
}

TEST_F(GpuSurfaceAccessibility, IncrementDecrementAndCancelNeedTheirBits) {
  Node node(6);
  // Bits 3 and 10, increment and dismiss. Decrement is left out to check that it is refused in the
  // names, the selector and the call.
  node.node.action_bits = 0x8 | 0x400;
  TeskarWidgetAccessibilityElement& e = only(node);
  EXPECT_EQ(e.accessibilityActionNames(),
            (std::vector<std::string_view>{stand_in::kAccessibilityIncrementAction, stand_in::kAccessibilityCancelAction}));
  EXPECT_TRUE(e.accessibilityPerformIncrement());
  EXPECT_FALSE(e.accessibilityPerformDecrement());
  EXPECT_FALSE(e.isAccessibilitySelectorAllowed(stand_in::AccessibilitySelector::perform_decrement));
  EXPECT_TRUE(e.accessibilityPerformCancel());
  EXPECT_TRUE(e.isAccessibilitySelectorAllowed(stand_in::AccessibilitySelector::other));
  // The refused decrement leaves no record between the two.
  EXPECT_EQ(actions(), (std::vector<Action>{{6, 3, "", false, 0, 0}, {6, 10, "", false, 0, 0}}));
}

TEST_F(GpuSurfaceAccessibility, FocusIsReportedOnlyWhenAClientGivesIt) {
  Node node(4, 5);
  node.node.state_bits = 0x1 | 0x2;
  node.node.action_bits = 0x1;
  TeskarWidgetAccessibilityElement& e = only(node);
  EXPECT_TRUE(e.isAccessibilityFocused());
  EXPECT_TRUE(actions().empty()) << "publishing a focused element does not echo it";
  // Taking the focus away emits nothing, so the single record expected below comes from the call
  // after it.
  e.setAccessibilityFocused(false);
  e.setAccessibilityFocused(true);
  EXPECT_EQ(actions(), (std::vector<Action>{{4, 0, "", false, 0, 0}}));
  recorder.clear();
  // Without the focus bit the element may still be given the focus, but it doesn't tell the
  // runtime.
  node.node.action_bits = 0;
  only(node).setAccessibilityFocused(true);
  EXPECT_TRUE(actions().empty()) << "not focus-capable";
}

TEST_F(GpuSurfaceAccessibility, SetTextAndSetSelection) {
  Node node(11, 5);
  node.text("Name", std::string(kMixed));
  // Bit 5 allows setting the text and bit 6 setting the selection; the records below carry 5 and 6
  // as their action.
  node.node.action_bits = 0x20 | 0x40;
  TeskarWidgetAccessibilityElement& e = only(node);
  EXPECT_TRUE(e.accessibilityIsAttributeSettable(stand_in::kAccessibilityValueAttribute));
  EXPECT_TRUE(e.accessibilityIsAttributeSettable(stand_in::kAccessibilitySelectedTextRangesAttribute));
  e.accessibilitySetValue(AccessibilityObject::ofString("new"), stand_in::kAccessibilityValueAttribute);
  e.accessibilitySetValue(AccessibilityObject::ofNumber(2.5), stand_in::kAccessibilityValueAttribute);
  e.accessibilitySetValue(AccessibilityObject::ofRange({2, 2}), stand_in::kAccessibilitySelectedTextRangeAttribute);
  e.accessibilitySetValue(AccessibilityObject::ofList({AccessibilityObject::ofRange({1, 0})}),
                          stand_in::kAccessibilitySelectedTextRangesAttribute);
  // Past the end: the distance past the text's end is kept, saturating.
  e.accessibilitySetValue(AccessibilityObject::ofRange({INT64_MAX - 1, INT64_MAX}),
                          stand_in::kAccessibilitySelectedTextRangeAttribute);
  // None of these emits.
  e.accessibilitySetValue(AccessibilityObject::ofRange({stand_in::kNotFound, 0}),
                          stand_in::kAccessibilitySelectedTextRangeAttribute);
  // The first item of the list is no range, so nothing is sent.
  e.accessibilitySetValue(AccessibilityObject::ofList({AccessibilityObject::ofString("x")}),
                          stand_in::kAccessibilitySelectedTextRangesAttribute);
  // Text that looks like a range is not parsed as one.
  e.accessibilitySetValue(AccessibilityObject::ofString("{1, 2}"), stand_in::kAccessibilitySelectedTextRangeAttribute);
  // Range {2, 2} is bytes 5 to 9, and the empty range at unit 1 is a caret at byte 2. In the last
  // record the start lies INT64_MAX - 5 units past the text, and adding its 9 bytes gives
  // INT64_MAX + 4. The end would exceed 64 bits and stops at UINT64_MAX.
  EXPECT_EQ(actions(), (std::vector<Action>{{11, 5, "new", false, 0, 0},
                                            {11, 5, "2.5", false, 0, 0},
                                            {11, 6, "", true, 5, 9},
                                            {11, 6, "", true, 2, 2},
                                            {11, 6, "", true, std::uint64_t{INT64_MAX} + 4, UINT64_MAX}}));

  recorder.clear();
  // Only the set-text bit is left, so the selection calls must fail although the element is
  // enabled.
  node.node.action_bits = 0x20;
  node.node.state_bits = 0x1;
  TeskarWidgetAccessibilityElement& limited = only(node);
  EXPECT_FALSE(limited.accessibilityIsAttributeSettable(stand_in::kAccessibilitySelectedTextRangeAttribute));
  EXPECT_FALSE(limited.emitSetSelectionAccessibilityValue(AccessibilityObject::ofRange({0, 1})));
  node.node.state_bits = 0;
  EXPECT_FALSE(only(node).emitSetTextAccessibilityValue(AccessibilityObject::ofString("x"))) << "disabled";
  EXPECT_TRUE(actions().empty());
}

TEST_F(GpuSurfaceAccessibility, NoActionWithoutWidgetIdLabelOrHost) {
  Node node(0);
  node.node.action_bits = 0x2;
  EXPECT_FALSE(only(node).accessibilityPerformPress()) << "widget id 0";
  node.node.widget_id = 3;
  TeskarWidgetAccessibilityElement& e = only(node);
  // The label is emptied after the element was made, which shows that it is checked when the
  // action is sent, not when the node is published.
  view->configureWithHost(hostFromHandle(handle)->weak_from_this(), 1, "");
  EXPECT_FALSE(e.accessibilityPerformPress()) << "empty label";
  EXPECT_TRUE(actions().empty());
}

TEST_F(GpuSurfaceAccessibility, ActionsRequestAFrame) {
  present(400, 200, {1, 2, 3, 255});
  completeGpu();
  // Lets frames that are already due run out before the recorder is cleared, so that the one
  // counted below comes from the press.
  world.runFor(100'000'000);
  recorder.clear();
  Node node(2);
  node.node.action_bits = 0x2;
  only(node).accessibilityPerformPress();
  // 20 ms is longer than one frame interval of about 16.67 ms and shorter than two.
  world.runFor(20'000'000);
  EXPECT_EQ(frames().size(), 1u);
}

// The text-input client finds the focused text field among the elements.
TEST_F(GpuSurfaceAccessibility, FocusedTextElementIsTheFirstFocusedTextField) {
  Node button(1, 4);
  // The button is enabled and focused too, so it is passed over for its role alone.
  button.node.state_bits = 0x3;
  // A text field that is only enabled comes before the focused ones, so position in the list isn't
  // enough either.
  Node unfocused(2, 5);
  Node first(3, 5);
  first.text("", "0123456789");
  first.node.state_bits = 0x3;
  Node second(4, 5);
  second.node.state_bits = 0x3;
  publish({button, unfocused, first, second});
  ASSERT_NE(view->focusedTextAccessibilityElement(), nullptr);
  EXPECT_EQ(view->focusedTextAccessibilityElement()->widgetId(), 3u);
  EXPECT_EQ(view->focusedTextField()->character_count, 10);
  // Paste depends on a focused text field: it is offered here and refused once only the button is
  // left.
  EXPECT_TRUE(view->validateMenuItem("paste:"));
  publish({button});
  EXPECT_EQ(view->focusedTextAccessibilityElement(), nullptr);
  EXPECT_FALSE(view->validateMenuItem("paste:"));
}

}  // namespace
}  // namespace teskar
