#include <gtest/gtest.h>

#include <string>

#include "teskar/host/macos/host_fixture.hpp"
#include "teskar/host/macos/stand_in/controls.hpp"
#include "teskar/host/macos/web_view_host.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"

namespace teskar {
namespace {

using K = TeskarAppKitEventKind;
using stand_in::Button;
using stand_in::Rect;

// The defaults describe an enabled, visible button, 80 by 24 at (10, 10) in window 1, so a test
// names just the fields it is about. Tests fill this with designated initializers, which must
// follow declaration order; moving a field here can stop them compiling.
struct ViewSpec {
  std::uint64_t window = 1;
  std::string label{};
  int kind = 7;
  std::string parent{};
  double x = 10;
  double y = 10;
  double width = 80;
  double height = 24;
  int layer = 0;
  bool visible = true;
  bool enabled = true;
  std::string role{};
  std::string accessibility_label{};
  std::string text{};
  std::string command{};
};

// An update with each field flagged only when it is set here.
struct UpdateSpec {
  std::optional<Rect> frame{};
  std::optional<int> layer{};
  std::optional<bool> visible{};
  std::optional<bool> enabled{};
  std::optional<std::string> role{};
  std::optional<std::string> accessibility_label{};
  std::optional<std::string> text{};
  std::optional<std::string> command{};
};

// Brings the host up once per test. Window 1 exists after the constructor, so tests may add views
// to it straight away, while a second window has to be asked for with window2().
struct NativeViews : testing::Test, HostFixture {
  NativeViews() {
    create();
    run(1);  // the event callback is in place from here on
  }

  // Strings travel as pointer and length, so an empty field arrives as length 0 and not as null.
  // The returned bool is the host's own answer; tests that expect a refusal read it directly.
  bool make(const ViewSpec& v) {
    return fn.createView(handle, v.window, v.label.data(), v.label.size(), v.kind, v.parent.data(), v.parent.size(),
                         v.layer, v.x, v.y, v.width, v.height, v.visible, v.enabled, v.role.data(), v.role.size(),
                         v.accessibility_label.data(), v.accessibility_label.size(), v.text.data(), v.text.size(),
                         v.command.data(), v.command.size());
  }

  // Each optional becomes a flag followed by its value. An unset string is sent as flag false with
  // null and 0, whereas a string set to "" is sent as flag true with length 0. That difference is
  // what lets a test clear a command instead of leaving it alone.
  bool update(std::uint64_t window, std::string_view label, const UpdateSpec& u) {
    // A filler when no frame is given; the has_value() flag sent ahead of it tells the host
    // whether the four numbers count.
    Rect f = u.frame.value_or(Rect{});
    auto text = [](const std::optional<std::string>& s) { return s ? s->data() : nullptr; };
    auto size = [](const std::optional<std::string>& s) { return s ? s->size() : 0; };
    return fn.updateView(handle, window, label.data(), label.size(), u.frame.has_value(), f.x, f.y, f.width, f.height,
                         u.layer.has_value(), u.layer.value_or(0), u.visible.has_value(), u.visible.value_or(false),
                         u.enabled.has_value(), u.enabled.value_or(false), u.role.has_value(), text(u.role),
                         size(u.role), u.accessibility_label.has_value(), text(u.accessibility_label),
                         size(u.accessibility_label), u.text.has_value(), text(u.text), size(u.text),
                         u.command.has_value(), text(u.command), size(u.command));
  }

  // Opens a 400 by 300 window with id 2, for the tests that need to show that labels, limits or
  // closing behave correctly across windows.
  bool window2(int show_policy = 0) {
    return fn.createWindow(handle, 2, "Two", 3, "two", 3, 0, 0, 400, 300, 0, 1, 0, show_policy);
  }

  template <typename T = stand_in::View>
  std::shared_ptr<T> view(std::uint64_t window, std::string_view label) {
    // The cast gives null both when the label is unknown and when the view is of another type. A
    // test for absence should therefore use the default T, or a wrong type would pass as a missing
    // view.
    return std::dynamic_pointer_cast<T>(host().nativeView(window, label));
  }

  std::shared_ptr<Button> button(std::string_view label) { return view<Button>(1, label); }

  // Counts over the whole recording, not since the last call, so the expected numbers within a
  // test are running totals.
  std::size_t commands() const { return recorder.count(K::native_command); }
};

// The slots are counted across windows. 32 views fill them, closing v31 and v30 leaves 30, and the
// first "dup" makes 31. The refused duplicate does not change that, and "dup" in window 2 fills
// the last slot again.
TEST_F(NativeViews, CreateChecksLimitLabelsAndFrames) {
  ASSERT_TRUE(window2());
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(make({.label = "v" + std::to_string(i)})) << i;
  EXPECT_FALSE(make({.window = 2, .label = "extra"}));  // 33rd, even in another window
  EXPECT_EQ(host().nativeViewCount(), 32u);
  ASSERT_TRUE(fn.closeView(handle, 1, "v31", 3));
  ASSERT_TRUE(fn.closeView(handle, 1, "v30", 3));

  ASSERT_TRUE(make({.label = "dup", .text = "First"}));
  // The second "dup" asks for another kind and text, so a replacement would show up in the title
  // or fail the button cast.
  EXPECT_FALSE(make({.label = "dup", .kind = 10, .text = "Second"}));
  EXPECT_EQ(button("dup")->title(), "First");
  EXPECT_EQ(host().nativeViewCount(), 31u);
  EXPECT_TRUE(make({.window = 2, .label = "dup"}));  // same label, another window

  // Frees one slot, going from 32 to 31. Without it each case below would be refused for the limit
  // alone and would prove nothing about its own fault.
  ASSERT_TRUE(fn.closeView(handle, 1, "v29", 3));
  struct Case {
    const char* name;
    ViewSpec spec;
  } refused[] = {
      {"negative y", {.label = "n", .y = -1}},
      {"negative x", {.label = "n", .x = -0.5}},
      {"negative width", {.label = "n", .width = -1}},
      {"empty label", {.label = ""}},
      {"unknown kind", {.label = "n", .kind = 19}},
      {"kind 0", {.label = "n", .kind = 0}},
      {"missing parent", {.label = "n", .parent = "nowhere"}},
      {"missing window", {.window = 9, .label = "n"}},
  };
  for (const Case& c : refused) EXPECT_FALSE(make(c.spec)) << c.name;
  // The refused cases for window 1 share the label "n", so one lookup shows that none of them left
  // a view behind.
  EXPECT_EQ(view(1, "n"), nullptr);
}

TEST_F(NativeViews, KindsBuildTheirControls) {
  using namespace stand_in;
  struct Case {
    int kind;
    const char* class_name;
    std::string_view role;
  } cases[] = {
      {1, "view", kRoleToolbar},           {3, "view", kRoleGroup},
      {5, "view", kRoleSplitter},          {7, "button", kRoleButton},
      {8, "text_field", kRoleTextField},   {9, "search_field", kRoleTextField},
      {10, "text_field", kRoleStaticText}, {12, "gpu_surface", kRoleGroup},
      {13, "button", kRoleCheckBox},       {15, "progress_indicator", kRoleProgressIndicator},
      {16, "segmented_control", kRoleRadioGroup}, {14, "button", kRoleButton},
      {17, "button", kRoleButton},         {18, "button", kRoleButton},
  };
  for (const Case& c : cases) {
    std::string label = "k" + std::to_string(c.kind);
    // Only a role is given, no text, so the checks below can also see where the role ends up as a
    // fallback caption.
    ASSERT_TRUE(make({.label = label, .kind = c.kind, .layer = 3, .role = "Title"})) << c.kind;
    auto v = view(1, label);
    EXPECT_STREQ(v->kindName(), c.class_name) << c.kind;
    EXPECT_EQ(v->accessibilityRole(), c.role) << c.kind;
    EXPECT_EQ(v->identifier(), label);
    EXPECT_EQ(v->zPosition(), 3);
  }
  EXPECT_EQ(view(1, "k1")->layerBackgroundColorName(), kColorControlBackground);
  EXPECT_EQ(view(1, "k3")->layerBackgroundColorName(), kColorWindowBackground);
  // An editable field shows its caption as the placeholder and leaves the value empty for the
  // user, while kind 10 is a static text and shows the caption as its value.
  auto field = view<TextField>(1, "k8");
  EXPECT_TRUE(field->isEditable());
  EXPECT_EQ(field->stringValue(), "");
  EXPECT_EQ(field->placeholder(), "Title");
  EXPECT_EQ(view<TextField>(1, "k10")->stringValue(), "Title");
  EXPECT_EQ(view<TextField>(1, "k10")->lineBreakMode(), kLineBreakByTruncatingTail);
  EXPECT_EQ(view<Button>(1, "k13")->buttonType(), kButtonTypeSwitch);
  EXPECT_TRUE(view<ProgressIndicator>(1, "k15")->isAnimating());
  EXPECT_EQ(view<Button>(1, "k14")->buttonType(), kButtonTypePushOnPushOff);
  EXPECT_EQ(view<Button>(1, "k17")->bezelStyle(), kBezelStyleTexturedRounded);
  auto row = view<Button>(1, "k18");
  EXPECT_EQ(row->bezelStyle(), kBezelStyleRegularSquare);
  EXPECT_FALSE(row->isBordered());
  EXPECT_EQ(row->alignment(), kTextAlignmentLeft);

  // A label without text or role shows its label; no GPU device, no surface.
  ASSERT_TRUE(make({.label = "plain", .kind = 7}));
  EXPECT_EQ(button("plain")->title(), "plain");
  // Turned off only now, because kind 12 in the table above needs the device to succeed.
  world.setHasGpuDevice(false);
  EXPECT_FALSE(make({.label = "canvas", .kind = 12}));
  EXPECT_EQ(view(1, "canvas"), nullptr);
}

// The bottom-left y is parent height minus y minus height. For "bar" that is 860 - 0 - 40 = 820,
// and for "ok" inside the 40 high bar it is 40 - 8 - 20 = 12. After setViewFrame it is 40 - 0 - 40
// = 0. The parent's own height counts, not the window's.
TEST_F(NativeViews, FramesAreTopLeftBasedInTheParent) {
  // The content view of window 1 is 860 high and not flipped.
  ASSERT_TRUE(make({.label = "bar", .kind = 1, .x = 0, .y = 0, .width = 1360, .height = 40}));
  ASSERT_TRUE(make({.label = "ok", .parent = "bar", .x = 5, .y = 8, .width = 60, .height = 20}));
  EXPECT_EQ(view(1, "bar")->frame(), (Rect{0, 820, 1360, 40}));
  EXPECT_EQ(view(1, "ok")->frame(), (Rect{5, 12, 60, 20}));
  EXPECT_TRUE(fn.setViewFrame(handle, 1, "ok", 2, 10, 0, 30, 40));
  EXPECT_EQ(view(1, "ok")->frame(), (Rect{10, 0, 30, 40}));
}

TEST_F(NativeViews, NegativeFrameFailsTheWholeUpdate) {
  ASSERT_TRUE(make({.label = "b", .layer = 1, .text = "Keep", .command = "c"}));
  // Apart from the frame's y of -1, the fields ask for ordinary changes. If the host applied
  // fields as it went, at least one of the checks below would see a new value.
  UpdateSpec u{.frame = Rect{0, -1, 10, 10}, .layer = 9, .visible = false, .text = "New", .command = ""};
  EXPECT_FALSE(update(1, "b", u));
  auto b = button("b");
  // The frame from creation: 860 - 10 - 24 = 826.
  EXPECT_EQ(b->frame(), (Rect{10, 826, 80, 24}));
  EXPECT_EQ(b->zPosition(), 1);
  EXPECT_FALSE(b->isHidden());
  EXPECT_EQ(b->title(), "Keep");
  EXPECT_EQ(host().nativeViewCommand(1, "b"), "c");
  EXPECT_FALSE(update(1, "missing", {.visible = false}));

  // A view taken out of its superview fails a frame update before anything else.
  b->removeFromSuperview();
  // The frame is acceptable this time; what is lacking is a parent whose height it could be
  // converted against. The text sent along must stay unapplied too.
  EXPECT_FALSE(update(1, "b", {.frame = Rect{0, 0, 1, 1}, .text = "New"}));
  EXPECT_EQ(b->title(), "Keep");
}

// Title and accessibility label follow different rules. A text, once set, holds the title against
// later roles, but the accessibility label takes whichever of role or text was updated last. So
// after "OK" and then "Back" the title is "OK" and the label is "Back".
TEST_F(NativeViews, RoleIsTheTitleUntilATextIsSet) {
  ASSERT_TRUE(make({.label = "b", .role = "Save"}));
  EXPECT_EQ(button("b")->title(), "Save");
  EXPECT_EQ(button("b")->accessibilityLabel(), "Save");
  ASSERT_TRUE(update(1, "b", {.role = "Cancel"}));
  EXPECT_EQ(button("b")->title(), "Cancel");
  EXPECT_EQ(button("b")->accessibilityLabel(), "Cancel");
  ASSERT_TRUE(update(1, "b", {.text = "OK"}));
  EXPECT_EQ(button("b")->title(), "OK");
  EXPECT_EQ(button("b")->accessibilityLabel(), "OK");
  ASSERT_TRUE(update(1, "b", {.role = "Back"}));
  EXPECT_EQ(button("b")->title(), "OK");
  EXPECT_EQ(button("b")->accessibilityLabel(), "Back");

  // An explicit accessibility label wins, even an empty one.
  ASSERT_TRUE(make({.label = "c", .role = "Save", .accessibility_label = "Store"}));
  EXPECT_EQ(button("c")->accessibilityLabel(), "Store");
  // The role and the empty label come in one update. The title follows the role to "Go", while the
  // label stays empty and does not fall back to "Go".
  ASSERT_TRUE(update(1, "c", {.role = "Go", .accessibility_label = ""}));
  EXPECT_EQ(button("c")->accessibilityLabel(), "");
  EXPECT_EQ(button("c")->title(), "Go");

  // Enabled reaches controls only; an update without it keeps the state.
  ASSERT_TRUE(make({.label = "off", .enabled = false}));
  EXPECT_FALSE(button("off")->isEnabled());
  ASSERT_TRUE(update(1, "off", {.text = "Still off"}));
  EXPECT_FALSE(button("off")->isEnabled());
  // A progress indicator has neither an enabled state nor a caption to set; creating and updating
  // it with those fields must still succeed.
  ASSERT_TRUE(make({.label = "spin", .kind = 15, .enabled = false}));
  EXPECT_TRUE(update(1, "spin", {.enabled = true, .text = "x"}));
}

// Each view is created with one text and updated to another, so the checks cover the update path.
// The plain group has no caption of its own, so its text can be seen only in the accessibility
// label.
TEST_F(NativeViews, TextGoesWhereEachControlShowsIt) {
  ASSERT_TRUE(make({.label = "field", .kind = 8, .text = "Name"}));
  ASSERT_TRUE(make({.label = "search", .kind = 9, .text = "Find"}));
  ASSERT_TRUE(make({.label = "caption", .kind = 10, .text = "Hello"}));
  ASSERT_TRUE(make({.label = "box", .kind = 13, .text = "Wrap"}));
  ASSERT_TRUE(make({.label = "pane", .kind = 3, .text = "Ignored"}));
  for (const char* label : {"field", "search", "caption", "box", "pane"}) {
    ASSERT_TRUE(update(1, label, {.text = "Changed"})) << label;
  }
  EXPECT_EQ(view<stand_in::TextField>(1, "field")->placeholder(), "Changed");
  // The text must not end up in the value, where it would look like something the user had typed.
  EXPECT_EQ(view<stand_in::TextField>(1, "field")->stringValue(), "");
  EXPECT_EQ(view<stand_in::SearchField>(1, "search")->placeholder(), "Changed");
  EXPECT_EQ(view<stand_in::TextField>(1, "caption")->stringValue(), "Changed");
  EXPECT_EQ(button("box")->title(), "Changed");
  EXPECT_EQ(view(1, "pane")->accessibilityLabel(), "Changed");
}

TEST_F(NativeViews, SegmentsComeFromTheText) {
  // Text is split at "|", pieces are trimmed and blank ones dropped, so "A| |B" gives A and B. A
  // text with separators but no usable piece gives the single "Segment". An empty text falls back
  // to the role, and if that is empty too, to One and Two.
  struct Case {
    std::string text;
    std::string role;
    std::vector<std::string> segments;
  } cases[] = {
      {"A| |B", "", {"A", "B"}},
      {"|", "", {"Segment"}},
      {"", "", {"One", "Two"}},
      {"", "Left|Right", {"Left", "Right"}},
      {" x \n| y\t|z", "", {"x", "y", "z"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string label = "s" + std::to_string(n++);
    ASSERT_TRUE(make({.label = label, .kind = 16, .role = c.role, .text = c.text}));
    auto control = view<stand_in::SegmentedControl>(1, label);
    EXPECT_EQ(control->labels(), c.segments) << c.text;
    EXPECT_EQ(control->selectedSegment(), 0) << c.text;
  }
  // A rebuild keeps a selection that still exists.
  auto control = view<stand_in::SegmentedControl>(1, "s4");
  control->userClicksSegment(2);  // no command: no action, but selected
  ASSERT_EQ(control->selectedSegment(), 2);
  // Going from three segments to four keeps index 2 valid. With the single segment "only", index 2
  // no longer exists and the selection returns to 0.
  ASSERT_TRUE(update(1, "s4", {.text = "p|q|r|s"}));
  EXPECT_EQ(control->selectedSegment(), 2);
  ASSERT_TRUE(update(1, "s4", {.text = "only"}));
  EXPECT_EQ(control->selectedSegment(), 0);
}

// The label contains a colon on purpose: the event must carry "x:y" unsplit beside the command.
// userClicks() returns whether an action was sent, so a view without a command answers false.
TEST_F(NativeViews, ClickEmitsOneCommandWithTheWholeLabel) {
  ASSERT_TRUE(make({.label = "x:y", .command = "save"}));
  ASSERT_TRUE(make({.label = "quiet"}));
  EXPECT_TRUE(button("x:y")->userClicks());
  EXPECT_FALSE(button("quiet")->userClicks());
  ASSERT_EQ(commands(), 1u);
  const RecordedEvent& e = recorder.events().back();
  EXPECT_EQ(e.kind(), K::native_command);
  EXPECT_EQ(e.record.window_id, 1u);
  EXPECT_EQ(e.command, "save");
  EXPECT_EQ(e.view_label, "x:y");

  // An empty command detaches the action and is reported as no command at all, not as an empty
  // string.
  ASSERT_TRUE(update(1, "x:y", {.command = ""}));
  EXPECT_FALSE(button("x:y")->userClicks());
  EXPECT_EQ(commands(), 1u);
  EXPECT_EQ(host().nativeViewCommand(1, "x:y"), std::nullopt);

  // A command given later attaches the action; a disabled control is quiet.
  ASSERT_TRUE(update(1, "quiet", {.command = "go"}));
  EXPECT_TRUE(button("quiet")->userClicks());
  ASSERT_TRUE(update(1, "quiet", {.enabled = false}));
  EXPECT_FALSE(button("quiet")->userClicks());
  EXPECT_EQ(commands(), 2u);

  // A closed control that is still clicked (someone kept it) emits nothing.
  auto kept = button("quiet");
  // Enabled again before closing, so that the silence checked below comes from the close and not
  // from the disabled state.
  ASSERT_TRUE(update(1, "quiet", {.enabled = true}));
  ASSERT_TRUE(fn.closeView(handle, 1, "quiet", 5));
  kept->sendAction();
  EXPECT_EQ(commands(), 2u);
}

// The handler closes the view while its own click is still being delivered. The pointer returned
// by button() lives until the end of that statement and keeps the control alive, so this checks
// that the host copes with its entry vanishing mid-action.
TEST_F(NativeViews, ActionMayCloseItsOwnView) {
  ASSERT_TRUE(make({.label = "once", .command = "close"}));
  recorder.on_event = [this](const RecordedEvent& e) {
    if (e.kind() == K::native_command) fn.closeView(handle, 1, "once", 4);
  };
  EXPECT_TRUE(button("once")->userClicks());
  EXPECT_EQ(commands(), 1u);
  EXPECT_EQ(view(1, "once"), nullptr);
}

// "deep" sits two levels below "side", so the close must follow parents all the way down. The
// other "side" in window 2 shows that the match includes the window.
TEST_F(NativeViews, CloseTakesTheSubtreeOnly) {
  ASSERT_TRUE(window2());
  ASSERT_TRUE(make({.label = "side", .kind = 3, .width = 200, .height = 400}));
  ASSERT_TRUE(make({.label = "stack", .kind = 6, .parent = "side"}));
  ASSERT_TRUE(make({.label = "deep", .parent = "stack", .command = "d"}));
  ASSERT_TRUE(make({.label = "sibling"}));
  ASSERT_TRUE(make({.window = 2, .label = "side", .kind = 3}));
  EXPECT_TRUE(fn.closeView(handle, 1, "side", 4));
  EXPECT_EQ(view(1, "side"), nullptr);
  EXPECT_EQ(view(1, "stack"), nullptr);
  EXPECT_EQ(view(1, "deep"), nullptr);
  EXPECT_EQ(host().nativeViewCommand(1, "deep"), std::nullopt);
  EXPECT_NE(view(1, "sibling"), nullptr);
  EXPECT_NE(view(2, "side"), nullptr);
  // The label is gone after the first close, so a second one reports false.
  EXPECT_FALSE(fn.closeView(handle, 1, "side", 4));

  // A closing window closes its own native views.
  fn.closeWindow(handle, 2);
  EXPECT_EQ(view(2, "side"), nullptr);
  // Five views were made, the subtree took three and window 2 took one, which leaves "sibling".
  EXPECT_EQ(host().nativeViewCount(), 1u);
}

TEST_F(NativeViews, FocusAndCursor) {
  // The label "main" stands for the window's main web view, which has to exist before it can take
  // focus.
  host().ensureMainWebView(1);
  auto main_window = host().windowForId(1);
  EXPECT_TRUE(fn.focusView(handle, 1, "main", 4));
  EXPECT_EQ(main_window->firstResponder(), host().webViewForWindowId(1).get());

  ASSERT_TRUE(make({.label = "field", .kind = 8}));
  ASSERT_TRUE(make({.label = "hidden", .kind = 8, .visible = false}));
  EXPECT_TRUE(fn.focusView(handle, 1, "field", 5));
  EXPECT_EQ(main_window->firstResponder(), view(1, "field").get());
  // A hidden view, an unknown label and an unknown window are refused, and the last check of this
  // group shows that the refusals left the focus where it was.
  EXPECT_FALSE(fn.focusView(handle, 1, "hidden", 6));
  EXPECT_FALSE(fn.focusView(handle, 1, "nothing", 7));
  EXPECT_FALSE(fn.focusView(handle, 7, "main", 4));
  EXPECT_EQ(main_window->firstResponder(), view(1, "field").get());

  std::string_view url = "quor://app/side.html";
  // A child web view is focused through the same call and label lookup as a native view.
  ASSERT_TRUE(fn.createWebview(handle, 1, "side", 4, url.data(), url.size(), 0, 0, 100, 100, 0, 0, 0));
  EXPECT_TRUE(fn.focusView(handle, 1, "side", 4));
  EXPECT_EQ(main_window->firstResponder(), static_cast<stand_in::View*>(host().childWebView(1, "side").get()));

  ASSERT_TRUE(make({.label = "button"}));
  ASSERT_TRUE(make({.label = "canvas", .kind = 12}));
  // The cursor can be set on a GPU surface but not on an ordinary control, which answers false.
  EXPECT_FALSE(fn.setViewCursor(handle, 1, "button", 6, 1));
  auto surface = view<TeskarMetalSurfaceView>(1, "canvas");
  struct Case {
    int cursor;
    std::string_view shown;
  } cases[] = {{1, stand_in::kCursorPointingHand},
               {2, stand_in::kCursorIBeam},
               {3, stand_in::kCursorResizeLeftRight},
               {7, stand_in::kCursorArrow},
               {0, stand_in::kCursorArrow}};
  // Cursor numbers without a shape of their own, here 7 and 0, still succeed and show the arrow.
  // Running them after the other shapes proves that the arrow is actually set again.
  for (const Case& c : cases) {
    EXPECT_TRUE(fn.setViewCursor(handle, 1, "canvas", 6, c.cursor));
    EXPECT_EQ(surface->cursor(), c.shown) << c.cursor;
  }
  EXPECT_TRUE(surface->isConfigured());
  EXPECT_EQ(surface->label(), "canvas");
}

// Subviews are ordered by layer, with the main web view between -1 and 5, which leaves it index 1
// of 3. Only what lies above it covers it: "front" gives the rectangle at y = 860 - 0 - 50 = 810,
// while "back" lies below and gives none.
TEST_F(NativeViews, NativeViewsStackWithWebViewsAndCoverThem) {
  host().ensureMainWebView(1);
  ASSERT_TRUE(make({.label = "front", .kind = 1, .x = 0, .y = 0, .width = 100, .height = 50, .layer = 5}));
  ASSERT_TRUE(make({.label = "back", .kind = 1, .x = 0, .y = 0, .width = 10, .height = 10, .layer = -1}));
  auto content = host().windowForId(1)->contentView();
  const auto& subviews = content->subviews();
  ASSERT_EQ(subviews.size(), 3u);
  EXPECT_EQ(subviews[0].get(), view(1, "back").get());
  EXPECT_EQ(subviews[2].get(), view(1, "front").get());
  auto main = host().webViewForWindowId(1);
  EXPECT_EQ(main->coveredMouseRects(), (std::vector<Rect>{{0, 810, 100, 50}}));
  // Hiding the view must refresh the covered list, or the web view would keep giving up the mouse
  // in an area where nothing is shown.
  ASSERT_TRUE(fn.setViewVisible(handle, 1, "front", 5, 0));
  EXPECT_TRUE(main->coveredMouseRects().empty());
}

}  // namespace
}  // namespace teskar
