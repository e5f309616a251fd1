/*
 * Tests focus changes and listings on a registry with one window and its main web view. Focus is
 * read back through listViews and not from the return value alone, so the tests compare what a
 * call reports with what the records hold. Further windows are added where a test must show that
 * focus and labels stay within their own window.
 */
#include "teskar/runtime/registry_test_fixture.hpp"

namespace teskar::testing {
namespace {

class ViewFocus : public RegistryTest {
 protected:
  ViewFocus() {
    addWindow(1, "main");
    allowOrigin("https://example.com");
  }

  // Joins the labels of the focused entries with commas. Two focused entries would give "a,b" and
  // so fail a comparison with a single label.
  std::string focusedLabel(std::uint64_t window_id) {
    ViewInfo entries[kViewListCapacity];
    const std::size_t count = listViews(rt(), window_id, entries);
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      if (entries[i].focused) out += (out.empty() ? "" : ",") + std::string(entries[i].label);
    }
    return out;
  }

  // Makes one step in window 1 and checks that the returned entry is the one focused entry in the
  // listing.
  std::string step(FocusDirection direction) {
    auto info = focusAdjacentView(rt(), 1, direction);
    EXPECT_TRUE(info);
    // A function that returns a value cannot use ASSERT_TRUE, so a failed step is recorded above
    // and ends here with an empty label.
    if (!info) return {};
    EXPECT_TRUE(info->focused);
    EXPECT_EQ(focusedLabel(1), info->label);
    return std::string(info->label);
  }
};

TEST_F(ViewFocus, NextAndPreviousWalkTheMainWebViewAndTheViewsInOrder) {
  make(view(1, "toolbar", ViewKind::toolbar));
  make(view(1, "sidebar", ViewKind::sidebar));
  make(view(1, "editor", ViewKind::text_field));
  addWindow(2, "other");
  // Belongs to window 2 and must not turn up in the steps below.
  make(view(2, "elsewhere"));
  ASSERT_TRUE(focusView(rt(), 1, "main"));

  std::vector<std::string> forward;
  // Four steps over four entries lead back to "main", which covers the wrap at the end.
  for (int i = 0; i < 4; ++i) forward.push_back(step(FocusDirection::next));
  EXPECT_EQ(forward, (std::vector<std::string>{"toolbar", "sidebar", "editor", "main"}));
  // Stepping back from the first entry wraps to the last.
  EXPECT_EQ(step(FocusDirection::previous), "editor");
  EXPECT_EQ(step(FocusDirection::previous), "sidebar");

  // With no focus the two directions start at opposite ends: next at "main", previous at "editor".
  ASSERT_TRUE(clearFocusedView(rt(), 1));
  EXPECT_EQ(step(FocusDirection::next), "main");
  ASSERT_TRUE(clearFocusedView(rt(), 1));
  EXPECT_EQ(step(FocusDirection::previous), "editor");
  EXPECT_EQ(focusedLabel(2), "");
}

TEST_F(ViewFocus, HiddenAndDisabledEntriesAreSkipped) {
  // The third argument leaves the window without a main web view, which would otherwise be a
  // focusable entry.
  addWindow(2, "plain", false);
  ViewOptions hidden = view(2, "hidden");
  hidden.visible = false;
  ViewOptions disabled = view(2, "disabled");
  disabled.enabled = false;
  make(hidden);
  make(disabled);
  // Both views are listed, but neither can take focus, so there is nothing to step to.
  EXPECT_EQ(focusAdjacentView(rt(), 2, FocusDirection::next).error(), Error::UnsupportedViewFocus);
  make(view(2, "usable"));
  // With a single usable entry and no focus, previous picks index 1 - 1 = 0.
  auto info = focusAdjacentView(rt(), 2, FocusDirection::previous);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->label, "usable");
}

TEST_F(ViewFocus, OneFocusedEntryPerWindowAndPlatformRefusalChangesNothing) {
  make(view(1, "a"));
  make(webView(1, "web"));
  // Focus passes through a web view, a native view and the main web view, whose flags are kept in
  // three different places.
  ASSERT_TRUE(focusView(rt(), 1, "web"));
  EXPECT_EQ(focusedLabel(1), "web");
  ASSERT_TRUE(focusView(rt(), 1, "a"));
  EXPECT_EQ(focusedLabel(1), "a");
  ASSERT_TRUE(focusView(rt(), 1, "main"));
  EXPECT_EQ(focusedLabel(1), "main");

  platform().failWith(PlatformSlot::focusView, Error::UnsupportedViewFocus);
  EXPECT_EQ(focusView(rt(), 1, "a").error(), Error::UnsupportedViewFocus);
  // The platform is asked before the flags change, so the earlier focus is still recorded.
  EXPECT_EQ(focusedLabel(1), "main");

  addWindow(2, "other");
  // The label exists in window 1 alone, and the lookup is made per window.
  EXPECT_EQ(focusView(rt(), 2, "a").error(), Error::ViewNotFound);
  // Index 1 is window 2. Once closed it is refused before its label is looked at.
  rt().windows[1].open = false;
  EXPECT_EQ(focusView(rt(), 2, "main").error(), Error::WindowNotFound);
}

TEST_F(ViewFocus, FocusingAGpuSurfaceTellsTheCanvasLayer) {
  // The hook captures nothing, so it writes to a static list, which is cleared first in case the
  // test runs more than once.
  static std::vector<std::pair<std::uint32_t, bool>> changes;
  changes.clear();
  rt().hooks.view_focus_changed = [](Runtime&, std::uint32_t index, bool was_focused) -> Status {
    changes.emplace_back(index, was_focused);
    return {};
  };
  make(view(1, "button"));
  make(view(1, "canvas", ViewKind::gpu_surface, {0, 0, 100, 100}));
  ASSERT_TRUE(focusView(rt(), 1, "button"));
  // A button is no GPU surface, and the flag of the canvas did not change, so nothing is reported.
  EXPECT_TRUE(changes.empty());
  ASSERT_TRUE(focusView(rt(), 1, "canvas"));
  ASSERT_TRUE(focusView(rt(), 1, "button"));
  // The canvas has index 1. The second value is the flag before the change: false when it gains
  // focus, true when it loses it.
  EXPECT_EQ(changes, (std::vector<std::pair<std::uint32_t, bool>>{{1, false}, {1, true}}));
}

TEST_F(ViewFocus, FocusAnywhereInATreeIsFound) {
  make(view(1, "side", ViewKind::sidebar));
  make(view(1, "bar", ViewKind::toolbar, {0, 0, 10, 10}, "side"));
  make(webView(1, "doc", {0, 0, 10, 10}, "bar"));
  make(view(1, "apart"));
  // Focus sits two levels below "side", on a web view inside a toolbar, so the search must pass
  // from views to web views.
  ASSERT_TRUE(focusView(rt(), 1, "doc"));
  EXPECT_TRUE(viewTreeHasFocusedDepth(rt(), 1, "side"));
  EXPECT_TRUE(viewTreeHasFocusedDepth(rt(), 1, "doc"));
  // "apart" is in the same window but outside that tree.
  EXPECT_FALSE(viewTreeHasFocusedDepth(rt(), 1, "apart"));
}

TEST_F(ViewFocus, ListingsHoldTheMainWebViewThenViewsThenWebViews) {
  addWindow(2, "plain", false);
  make(view(2, "first"));
  ViewInfo entries[kViewListCapacity];
  ASSERT_EQ(listViews(rt(), 2, entries), 1u);
  EXPECT_EQ(entries[0].label, "first");

  // Together with "first" these fill the view table, which the windows share.
  for (int i = 0; i < 31; ++i) make(view(1, "v" + std::to_string(i)));
  for (int i = 0; i < 16; ++i) make(webView(1, "w" + std::to_string(i)));
  // The one view of window 2 leaves 31 for window 1: 1 + 31 + 16 entries.
  ASSERT_EQ(listViews(rt(), 1, entries), 48u);
  EXPECT_EQ(entries[0].label, "main");
  EXPECT_EQ(entries[0].url, "https://example.com/app");
  EXPECT_EQ(entries[0].id, rt().windows[0].object_id);
  EXPECT_EQ(entries[1].label, "v0");
  // Web views start after the main entry and the 31 views, at index 1 + 31 = 32.
  EXPECT_EQ(entries[32].label, "w0");
  EXPECT_EQ(entries[32].role, "WebView");
  // An unknown window gives an empty list, not an error.
  EXPECT_EQ(listViews(rt(), 9, entries), 0u);
}

}  // namespace
}  // namespace teskar::testing
