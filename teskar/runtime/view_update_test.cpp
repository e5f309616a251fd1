/*
 * Exercises updateView and absoluteViewFrame against a test platform that records its calls. Most
 * cases build a small tree with make, clear the calls that took, run an update, and then compare
 * both the calls and the stored records. The two sides are checked separately because a refused
 * update must show in neither the wrong call nor the wrong record.
 */
#include <limits>

#include "teskar/runtime/registry_test_fixture.hpp"

namespace teskar::testing {
namespace {

class ViewUpdates : public RegistryTest {
 protected:
  // Window 1 has content and window 2 has none, which selects the two paths of a main web view
  // update. The allowed origin lets the url cases get past validation.
  ViewUpdates() {
    addWindow(1, "main");
    addWindow(2, "bare", false);
    allowOrigin("https://example.com");
  }

  static ViewUpdate frameUpdate(Rect frame) {
    ViewUpdate update;
    update.has_frame = true;
    update.frame = frame;
    return update;
  }
};

// The web views hang below a native view inside the moved one, so the relayout has to pass through
// "bar" to find them.
TEST_F(ViewUpdates, MovingAParentReplacesTheWebViewsBelowIt) {
  make(view(1, "side", ViewKind::sidebar, {100, 50, 300, 300}));
  make(view(1, "bar", ViewKind::toolbar, {5, 5, 200, 40}, "side"));
  make(webView(1, "doc", {10, 10, 200, 100}, "bar"));
  make(webView(1, "inner", {1, 2, 50, 50}, "doc"));
  // Offsets add up along the chain: 100 + 5 + 10 = 115 and 50 + 5 + 10 = 65. "inner" then adds its
  // 1 and 2 to that.
  EXPECT_EQ(webViewRecord(1, "doc").applied_frame, (Rect{115, 65, 200, 100}));
  EXPECT_EQ(webViewRecord(1, "inner").applied_frame, (Rect{116, 67, 50, 50}));
  platform().clearCalls();

  auto moved = updateView(rt(), 1, "side", frameUpdate({200, 80, 300, 300}));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->frame, (Rect{200, 80, 300, 300}));
  // The native view moves with its parent on the platform; the web views are
  // placed again, outer first.
  EXPECT_EQ(callsWithLabels({PlatformSlot::updateView, PlatformSlot::setWebViewFrame}),
            (std::vector<std::string>{"updateView side", "setWebViewFrame doc", "setWebViewFrame inner"}));
  const auto frames = platform().callsOf(PlatformSlot::setWebViewFrame);
  // "side" moved by 100 and 30, and so does each web view: 115, 65 becomes 215, 95.
  EXPECT_EQ(frames[0].args[2], frameJson({215, 95, 200, 100}));
  EXPECT_EQ(frames[1].args[2], frameJson({216, 97, 50, 50}));
  // The requested frame stays relative to "bar"; only the applied one follows the move.
  EXPECT_EQ(webViewRecord(1, "doc").requested_frame, (Rect{10, 10, 200, 100}));
  EXPECT_EQ(webViewRecord(1, "inner").applied_frame, (Rect{216, 97, 50, 50}));
  EXPECT_EQ(absoluteViewFrame(rt(), 1, "bar").value(), (Rect{205, 85, 200, 40}));
}

TEST_F(ViewUpdates, OnlyGivenMembersChange) {
  ViewOptions options = view(1, "save", ViewKind::button, {1, 2, 3, 4});
  options.text = "Save";
  options.layer = 3;
  make(options);
  platform().clearCalls();
  ViewUpdate update;
  update.has_text = true;
  update.text = "Store";
  auto updated = updateView(rt(), 1, "save", update);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->text, "Store");
  EXPECT_EQ(updated->frame, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(updated->layer, 3);
  EXPECT_EQ(platform().calls().size(), 1u);
  // The platform is handed just the member that was given, not the whole record.
  EXPECT_EQ(platform().calls()[0].args[2], "{\"text\":\"Store\"}");

  // The text is stored only after the platform call succeeds, so a failing call leaves "Store" in
  // the record.
  platform().failWith(PlatformSlot::updateView, Error::ViewNotFound);
  update.text = "Lost";
  EXPECT_EQ(updateView(rt(), 1, "save", update).error(), Error::ViewNotFound);
  EXPECT_EQ(viewRecord(1, "save").text.view(), "Store");
}

TEST_F(ViewUpdates, MembersThatDoNotApplyToTheTargetAreRefused) {
  make(view(1, "btn"));
  make(webView(1, "doc"));
  make(view(2, "other"));
  ViewUpdate url;
  url.has_url = true;
  url.url = "https://example.com/next";
  // The flag alone decides whether a member applies to a target, so no value is needed here.
  ViewUpdate text;
  text.has_text = true;
  ViewUpdate visible;
  visible.has_visible = true;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::uint64_t window;
    std::string_view label;
    ViewUpdate update;
    Error expected;
  };
  // The expected error shows which check answers first. A NaN frame fails the general check in
  // checkUpdate, while zero width passes it and fails the web view check; "other" exists, but only
  // in window 2.
  const Case cases[] = {
      {"url on a button", 1, "btn", url, Error::InvalidViewOptions},
      {"url on main", 1, "main", url, Error::InvalidViewOptions},
      {"text on a web view", 1, "doc", text, Error::InvalidViewOptions},
      {"visible on main", 1, "main", visible, Error::InvalidViewOptions},
      {"label of another window", 1, "other", text, Error::ViewNotFound},
      {"unknown label", 1, "nope", text, Error::ViewNotFound},
      {"zero-width web view", 1, "doc", frameUpdate({0, 0, 0, 5}), Error::InvalidWebViewOptions},
      {"zero-width main", 1, "main", frameUpdate({0, 0, 0, 5}), Error::InvalidWebViewOptions},
      {"nan frame", 1, "btn", frameUpdate({nan, 0, 1, 1}), Error::InvalidViewOptions},
      {"closed window", 9, "btn", text, Error::WindowNotFound},
  };
  platform().clearCalls();
  for (const Case& c : cases) {
    auto result = updateView(rt(), c.window, c.label, c.update);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }
  // Holds for the whole table: each of these refusals comes before the first platform call.
  EXPECT_TRUE(platform().calls().empty());
  // A native view may be zero wide.
  EXPECT_TRUE(updateView(rt(), 1, "btn", frameUpdate({0, 0, 0, 5})));
}

TEST_F(ViewUpdates, WebViewUrlLayerAndFrame) {
  make(webView(1, "doc", {1, 1, 10, 10}));
  platform().clearCalls();
  ViewUpdate update = frameUpdate({5, 6, 70, 80});
  update.has_layer = true;
  update.layer = -2;
  update.has_url = true;
  update.url = "https://example.com/other";
  auto updated = updateView(rt(), 1, "doc", update);
  ASSERT_TRUE(updated);
  // The order is fixed by updateChildWebView: frame, layer, then url.
  EXPECT_EQ(platform().callNames(),
            (std::vector<std::string_view>{"setWebViewFrame", "setWebViewLayer", "navigateWebView"}));
  const RuntimeWebView& record = webViewRecord(1, "doc");
  EXPECT_EQ(record.url.view(), "https://example.com/other");
  EXPECT_EQ(record.layer, -2);
  // No parent is given, so the applied frame equals the requested one.
  EXPECT_EQ(record.applied_frame, (Rect{5, 6, 70, 80}));

  // The same update again with an origin that was not allowed: validation fails before
  // navigateWebView, so the stored url is still the previous one.
  update.url = "https://evil.com/";
  EXPECT_EQ(updateView(rt(), 1, "doc", update).error(), Error::NavigationDenied);
  EXPECT_EQ(webViewRecord(1, "doc").url.view(), "https://example.com/other");
}

TEST_F(ViewUpdates, MainWebViewFrameIsStoredWithOrWithoutContent) {
  make(webView(1, "over", {4, 4, 10, 10}, "main"));
  platform().clearCalls();
  ASSERT_TRUE(updateView(rt(), 1, "main", frameUpdate({240, 48, 560, 552})));
  EXPECT_EQ(callsWithLabels({PlatformSlot::setWebViewFrame}),
            (std::vector<std::string>{"setWebViewFrame main", "setWebViewFrame over"}));
  // The main web view's new origin is added to the child's own offset: 240 + 4 = 244 and 48 + 4 =
  // 52.
  EXPECT_EQ(webViewRecord(1, "over").applied_frame, (Rect{244, 52, 10, 10}));

  platform().clearCalls();
  auto bare = updateView(rt(), 2, "main", frameUpdate({1, 2, 3, 4}));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(platform().calls().empty());
  // Window 2 made no platform call, yet its frame was stored and replaces the window-sized
  // default.
  EXPECT_EQ(absoluteViewFrame(rt(), 2, "main").value(), (Rect{1, 2, 3, 4}));
}

// No focus call follows the update; disabling the focused view is enough for updateNativeView to
// pass focus on.
TEST_F(ViewUpdates, DisablingTheFocusedViewMovesFocusOn) {
  make(view(1, "a"));
  make(view(1, "b"));
  ASSERT_TRUE(focusView(rt(), 1, "a"));
  ViewUpdate disable;
  disable.has_enabled = true;
  disable.enabled = false;
  auto updated = updateView(rt(), 1, "a", disable);
  ASSERT_TRUE(updated);
  // Window 1 shows content, so its main web view is first in the order.
  EXPECT_TRUE(rt().windows[0].main_web_view_focused);
  EXPECT_FALSE(viewRecord(1, "a").focused);
}

TEST_F(ViewUpdates, PlacesThatOverflowAreRefusedAndLeaveTheViewWhereItWas) {
  // Fits in a float, whose largest value is about 3.4028e38, but twice this much becomes infinity.
  const float far = 3.4e38f;
  make(view(1, "side", ViewKind::sidebar, {0, 0, 300, 300}));
  // Still finite while "side" is at x = 0; the sum overflows only once "side" moves to `far` too.
  make(webView(1, "doc", {far, 0, 10, 10}, "side"));
  make(view(1, "deep", ViewKind::button, {far, 0, 10, 10}, "side"));
  const Rect placed = webViewRecord(1, "doc").applied_frame;
  platform().clearCalls();

  // Moving the parent would push the child web view past the float range.
  EXPECT_EQ(updateView(rt(), 1, "side", frameUpdate({far, 0, 300, 300})).error(), Error::InvalidWebViewOptions);
  // placeBelow fails before setWebViewFrame is called, so the web view keeps its place on both
  // sides.
  EXPECT_EQ(webViewRecord(1, "doc").applied_frame, placed);
  EXPECT_TRUE(platform().callsOf(PlatformSlot::setWebViewFrame).empty());

  // A native chain that overflows has no window place; nothing is created or moved under it.
  EXPECT_EQ(absoluteViewFrame(rt(), 1, "deep").error(), Error::InvalidViewOptions);
  const auto refused = createView(rt(), webView(1, "under", {1, 1, 10, 10}, "deep"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::InvalidViewOptions);
  // Only "doc" is in the table; the refused "under" left no record behind.
  EXPECT_EQ(rt().web_view_count, 1u);
  // The record of "side" now has x = `far`, so a child at 0 lands exactly at `far`, which is still
  // finite.
  make(webView(1, "near", {0, 0, 10, 10}, "side"));
  platform().clearCalls();
  // The child's own offset now brings the sum to twice `far`, so the move is refused and the
  // applied frame checked next is the old one.
  EXPECT_EQ(updateView(rt(), 1, "near", frameUpdate({far, 0, 10, 10})).error(), Error::InvalidWebViewOptions);
  EXPECT_EQ(webViewRecord(1, "near").applied_frame, (Rect{far, 0, 10, 10}));
  EXPECT_TRUE(platform().callsOf(PlatformSlot::setWebViewFrame).empty());
}

// "a" and "b" become each other's parent, with web view "c" below "b". Walks down are held by the
// seen flags, climbs up by the depth limit.
TEST_F(ViewUpdates, ParentChainWalksAreBoundedEvenOnACorruptedTable) {
  make(view(1, "a"));
  make(view(1, "b", ViewKind::button, {0, 0, 1, 1}, "a"));
  make(webView(1, "c", {0, 0, 5, 5}, "b"));
  // Records that point at each other: no operation may follow them forever.
  RuntimeView& a = rt().views[*findViewIndex(rt(), 1, "a")];
  // Written straight into the record, so the loop is in place without going through updateView or
  // createView.
  a.has_parent = true;
  ASSERT_TRUE(a.parent.assign("b", Error::NoSpaceLeft));

  EXPECT_EQ(absoluteViewFrame(rt(), 1, "a").error(), Error::InvalidViewOptions);
  EXPECT_FALSE(viewTreeHasFocusedDepth(rt(), 1, "a"));
  // The walk from "a" reaches "c" once, then placing it climbs from "b" around the loop until the
  // depth limit gives the error.
  EXPECT_EQ(updateView(rt(), 1, "a", frameUpdate({1, 1, 1, 1})).error(), Error::InvalidViewOptions);
  // Closing also has to come to an end on the loop, and it takes "b" and "c" along with "a".
  ASSERT_TRUE(closeView(rt(), 1, "a"));
  EXPECT_EQ(rt().view_count, 0u);
  EXPECT_EQ(rt().web_view_count, 0u);
}

}  // namespace
}  // namespace teskar::testing
