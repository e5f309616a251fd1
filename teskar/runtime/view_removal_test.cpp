/*
 * Exercises closing and removal against a fake platform that records its calls and can be told to
 * fail. The tests build small view trees through the fixture, close a part of them, and then
 * compare the platform calls, the labels left in the tables and the focus. The last two work on
 * removeViewAt directly, because a moved view must keep its canvas contents and per-slot flags as
 * well as its record. SampleList supplies display lists that can be told apart after such a move.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/runtime/registry_test_fixture.hpp"

namespace teskar::testing {
namespace {

class ViewRemoval : public RegistryTest {
 protected:
  ViewRemoval() {
    addWindow(1, "main");
    addWindow(2, "second");
    // The origin of a child web view's address must be on the allowed list before the web view can
    // be created.
    allowOrigin("https://example.com");
  }
};

// The tree under test: "side" holds "bar" and "beside", "bar" holds "outer", and "outer" holds
// "inner". "before", "after" and the web view of window 2 lie outside it and must survive.
TEST_F(ViewRemoval, ClosingAViewClosesEverythingInsideItDeepestFirst) {
  make(view(1, "before"));
  make(view(1, "side", ViewKind::sidebar, {0, 0, 200, 400}));
  make(view(1, "bar", ViewKind::toolbar, {0, 0, 200, 40}, "side"));
  make(webView(1, "outer", {0, 0, 100, 100}, "bar"));
  make(webView(1, "inner", {0, 0, 50, 50}, "outer"));
  make(webView(1, "beside", {0, 0, 50, 50}, "side"));
  make(view(1, "after"));
  make(webView(2, "elsewhere"));
  // Its bytes, padding too, which a copy of the record need not keep.
  auto expected = std::make_unique<RuntimeView>();
  std::memcpy(expected.get(), &viewRecord(1, "after"), sizeof(RuntimeView));
  // Forgets the calls made while creating the views, so that only those of the close are compared.
  platform().clearCalls();

  ASSERT_TRUE(closeView(rt(), 1, "side"));
  // Web views below the view's child views come first, each after what it
  // holds; then the view itself, once.
  EXPECT_EQ(callsWithLabels({PlatformSlot::closeWebView, PlatformSlot::closeView}),
            (std::vector<std::string>{"closeWebView inner", "closeWebView outer", "closeWebView beside",
                                      "closeView side"}));
  EXPECT_EQ(viewLabels(), (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(webViewLabels(), (std::vector<std::string>{"elsewhere"}));
  // "after" began in slot 3, behind "before", "side" and "bar"; removing "bar" and then "side"
  // brings it to slot 1.
  const RuntimeView& after = viewRecord(1, "after");
  EXPECT_EQ(after.id, expected->id);
  // Moved down twice, it stored its display list again each time; all else
  // is kept exactly.
  expected->canvas.display_list.revision += 2;
  EXPECT_EQ(std::memcmp(&after, expected.get(), sizeof(RuntimeView)), 0);
  EXPECT_TRUE(rt().frame_needed);
}

TEST_F(ViewRemoval, ClosingAChildWebViewAlsoRemovesWhatIsPlacedInsideIt) {
  make(webView(1, "doc", {0, 0, 300, 300}));
  make(view(1, "badge", ViewKind::label, {1, 1, 20, 20}, "doc"));
  make(webView(1, "frame", {5, 5, 50, 50}, "doc"));
  platform().clearCalls();

  ASSERT_TRUE(closeView(rt(), 1, "doc"));
  // The label "badge" gets no platform call of its own, since a native view goes with the web view
  // that holds it.
  EXPECT_EQ(callsWithLabels({PlatformSlot::closeWebView, PlatformSlot::closeView}),
            (std::vector<std::string>{"closeWebView frame", "closeWebView doc"}));
  EXPECT_TRUE(viewLabels().empty());
  EXPECT_TRUE(webViewLabels().empty());

  // A reused label starts a fresh tree instead of adopting old children and
  // closing a loop.
  make(view(1, "frame"));
  make(webView(1, "doc", {0, 0, 10, 10}, "frame"));
  // Had the old "frame" record survived with "doc" as its parent, each would now name the other
  // and this walk up the parents would not end at the window.
  EXPECT_EQ(absoluteViewFrame(rt(), 1, "doc").value(), (Rect{0, 0, 10, 10}));
}

TEST_F(ViewRemoval, RefusalsAndPlatformFailuresKeepTheRecords) {
  make(view(1, "box"));
  make(webView(1, "doc", {0, 0, 10, 10}, "box"));
  make(view(2, "only2"));
  struct Case {
    std::uint64_t window;
    std::string_view label;
    Error expected;
  };
  // In order: the reserved label, an empty label, a label that exists only in another window, and
  // a window that does not exist.
  const Case cases[] = {
      {1, "main", Error::InvalidViewOptions},
      {1, "", Error::InvalidViewOptions},
      {1, "only2", Error::ViewNotFound},
      {7, "box", Error::WindowNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(closeView(rt(), c.window, c.label).error(), c.expected) << c.label;

  platform().failWith(PlatformSlot::closeWebView, Error::WebViewNotFound);
  EXPECT_EQ(closeView(rt(), 1, "doc").error(), Error::WebViewNotFound);
  // Closing "box" has to close "doc" first, so the web view's refusal comes back even though the
  // native view was the target.
  EXPECT_EQ(closeView(rt(), 1, "box").error(), Error::WebViewNotFound);
  EXPECT_EQ(webViewLabels(), (std::vector<std::string>{"doc"}));
  EXPECT_EQ(viewLabels(), (std::vector<std::string>{"box", "only2"}));

  // With web views closing again, the request gets as far as the native view's own close, which is
  // now the step that fails.
  platform().behavior(PlatformSlot::closeWebView).error.reset();
  platform().failWith(PlatformSlot::closeView, Error::UnsupportedViewKind);
  EXPECT_EQ(closeView(rt(), 1, "box").error(), Error::UnsupportedViewKind);
  EXPECT_EQ(viewLabels(), (std::vector<std::string>{"box", "only2"}));
}

TEST_F(ViewRemoval, FocusMovesToTheNextUsableViewWhenTheFocusedOneCloses) {
  addWindow(3, "plain", false);
  make(view(3, "field", ViewKind::text_field));
  // Placed before "ok" in the table, so focus reaches "ok" only if the invisible view is passed
  // over.
  ViewOptions hidden = view(3, "hidden");
  hidden.visible = false;
  make(hidden);
  make(view(3, "ok"));
  ASSERT_TRUE(focusView(rt(), 3, "field"));
  ASSERT_TRUE(closeView(rt(), 3, "field"));
  EXPECT_TRUE(viewRecord(3, "ok").focused);

  // Closing an unfocused view leaves focus alone.
  make(view(3, "spare"));
  // No part of this tree holds focus, so closeView does not go looking for a new focus at all.
  ASSERT_TRUE(closeView(rt(), 3, "spare"));
  EXPECT_TRUE(viewRecord(3, "ok").focused);

  // With nothing usable left, the window's focus is cleared.
  ASSERT_TRUE(closeView(rt(), 3, "ok"));
  EXPECT_FALSE(viewRecord(3, "hidden").focused);
  EXPECT_FALSE(rt().windows[2].main_web_view_focused);
}

TEST_F(ViewRemoval, MovedSlotsKeepTheirWholeStateAndPerViewFlags) {
  make(view(1, "first", ViewKind::gpu_surface, {0, 0, 50, 50}));
  make(view(1, "second", ViewKind::gpu_surface, {0, 0, 60, 60}));
  // Refers to slot 1, not to the view itself; after the removal the checks read slot 0, where the
  // record has moved.
  RuntimeView& second = rt().views[1];
  second.canvas.focused_widget_id = 42;
  second.canvas.text_store_length = 5;
  std::memcpy(second.canvas.text_store, "hello", 5);
  rt().refresh_pending[1] = true;

  removeViewAt(rt(), 0);
  ASSERT_EQ(rt().view_count, 1u);
  EXPECT_EQ(rt().views[0].label.view(), "second");
  EXPECT_EQ(rt().views[0].canvas.focused_widget_id, 42u);
  EXPECT_EQ(std::string_view(rt().views[0].canvas.text_store, 5), "hello");
  // The flag was set for slot 1 in an array outside the record, so finding it at 0 shows that it
  // moved separately.
  EXPECT_TRUE(rt().refresh_pending[0]);
  removeViewAt(rt(), 5);  // past the count: nothing
  EXPECT_EQ(rt().view_count, 1u);
}

// A display list with a text, a glyph and a path of its own, in buffers
// kept outside the view table.
struct SampleList {
  // The length of the tag goes into a glyph and a path point, so "zero" (4), "one" (3), "second"
  // (6) and "later" (5) differ in those as well as in their text.
  explicit SampleList(std::string_view tag)
      : text("text of " + std::string(tag)),
        glyphs{{0, 0, 4, static_cast<std::uint32_t>(tag.size()), 1, 0, 6}},
        path{{PathVerb::move_to, {{1, 2}}}, {PathVerb::line_to, {{static_cast<float>(tag.size()), 9}}}} {}

  std::vector<CanvasCommand> commands() const {
    CanvasCommand run;
    run.kind = CanvasCommandKind::draw_text;
    run.diff_id = 1;
    run.text.text = text;
    run.text.glyphs = glyphs;
    CanvasCommand shape;
    shape.kind = CanvasCommandKind::fill_path;
    shape.diff_id = 2;
    shape.elements = path;
    return {run, shape};
  }

  bool heldBy(const RetainedDisplayList& list) const {
    const auto expected = commands();
    // Comparing the counts first keeps the loop from asking the list for a command it does not
    // hold.
    if (list.count != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (!commandsEqual(displayListCommand(list, i), expected[i])) return false;
    }
    return true;
  }

  std::string text;
  std::vector<TextGlyph> glyphs;
  std::vector<PathElement> path;
};

TEST_F(ViewRemoval, MovedViewsStoreTheirDisplayListsAgain) {
  const SampleList samples[] = {SampleList("zero"), SampleList("one"), SampleList("second")};
  for (std::uint32_t i = 0; i < 3; ++i) {
    make(view(1, samples[i].text, ViewKind::gpu_surface, {0, 0, 50, 50}));
    RetainedDisplayList& list = rt().views[i].canvas.display_list;
    // View i stores its list i + 1 times, giving revisions 1, 2 and 3, so a revision shows which
    // view a list came from.
    for (std::uint32_t store = 0; store <= i; ++store) ASSERT_TRUE(copyCanvasDisplayList(list, samples[i].commands()));
  }

  removeViewAt(rt(), 0);
  ASSERT_EQ(rt().view_count, 2u);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const RetainedDisplayList& list = rt().views[i].canvas.display_list;
    // Slot i now holds the view made as i + 1, hence the shifted sample: slot 0 should show "one"
    // at revision 3, slot 1 "second" at revision 4.
    EXPECT_TRUE(samples[i + 1].heldBy(list)) << i;
    // Stored i + 2 times before the move, once more into the new place.
    EXPECT_EQ(list.revision, i + 3) << i;
  }

  // A list stored into a view made afterwards, in the slot the last view
  // left, leaves the moved ones intact.
  const SampleList later("later");
  make(view(1, "later", ViewKind::gpu_surface, {0, 0, 50, 50}));
  // Slot 2 is where "second" lived before the move. Writing here would spoil its list in slot 1 if
  // that still referred to the old place.
  ASSERT_TRUE(copyCanvasDisplayList(rt().views[2].canvas.display_list, later.commands()));
  for (std::uint32_t i = 0; i < 2; ++i) EXPECT_TRUE(samples[i + 1].heldBy(rt().views[i].canvas.display_list)) << i;
  EXPECT_TRUE(later.heldBy(rt().views[2].canvas.display_list));
}

}  // namespace
}  // namespace teskar::testing
