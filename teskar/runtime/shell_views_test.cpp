/*
 * Exercises shell creation, relayout and removal through the runtime, and the two declaration
 * checks that need no runtime. The layout tests share one window of 800 by 600: their specs go
 * through createShellViews, and the outcome is read from the view records, the window's record and
 * the calls the platform double noted. The main web view is looked up apart, because its frame
 * lives in the window's record and not in a view record. Two tests follow creation with a platform
 * event, so they also cover the path from an event to relayout or removal.
 */
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/registry_test_fixture.hpp"
#include "teskar/runtime/shell_views.hpp"

namespace teskar::testing {
namespace {

// Width and height stay unset, so a test that adds none gets the default size of the kind, such as
// a height of 48 for a toolbar.
ShellViewSpec spec(std::string_view label, ViewKind kind, std::optional<DockEdge> dock = std::nullopt) {
  ShellViewSpec out;
  out.label = label;
  out.kind = kind;
  out.dock = dock;
  return out;
}

ShellViewSpec child(std::string_view label, ViewKind kind, std::string_view parent) {
  ShellViewSpec out = spec(label, kind);
  out.parent = parent;
  return out;
}

// The label "main" with the webview kind stands for the window's own web view, which the layout
// places but does not create; a native kind under that label is refused.
ShellViewSpec fillingMain() {
  ShellViewSpec out = spec("main", ViewKind::webview);
  out.fill = true;
  return out;
}

class ShellLayoutTest : public RegistryTest {
 protected:
  ShellLayoutTest() {
    RuntimeWindow& window = addWindow(1, "main");
    // Set before any shell is made, because create() takes its bounds from the window's record.
    window.width = 800;
    window.height = 600;
  }

  Status create(std::span<const ShellViewSpec> specs) {
    return createShellViews(rt(), 1, specs, shellBoundsForWindow(rt(), 1));
  }

  Rect frameOf(std::string_view label) { return viewRecord(1, label).frame; }
};

// Each dock cuts its strip from what the earlier ones left: the toolbar takes 48 of the height,
// the sidebar 240 of the width below it, and the main web view gets 800 - 240 = 560 by 600 - 48 =
// 552.
TEST_F(ShellLayoutTest, DockedBarsAndAFillingMainWebView) {
  const ShellViewSpec specs[] = {spec("toolbar", ViewKind::toolbar, DockEdge::top),
                                 spec("sidebar", ViewKind::sidebar, DockEdge::left), fillingMain()};
  ASSERT_TRUE(create(specs));
  EXPECT_EQ(frameOf("toolbar"), (Rect{0, 0, 800, 48}));
  EXPECT_EQ(frameOf("sidebar"), (Rect{0, 48, 240, 552}));
  const auto main_frames = platform().callsOf(PlatformSlot::setWebViewFrame);
  ASSERT_EQ(main_frames.size(), 1u);
  EXPECT_EQ(main_frames[0].args[2], frameJson({240, 48, 560, 552}));
  EXPECT_EQ(rt().windows[0].main_web_view_frame, (Rect{240, 48, 560, 552}));
  EXPECT_TRUE(rt().windows[0].main_web_view_frame_explicit);
  ASSERT_EQ(rt().shell_count, 1u);
  EXPECT_EQ(rt().shells[0].spec_count, 3u);
  // The main web view is placed, not created.
  EXPECT_EQ(viewLabels(), (std::vector<std::string>{"toolbar", "sidebar"}));
}

// The status bar starts at 600 - 28 = 572. The inspector ends up 200 wide, so its left edge is at
// 800 - 200 = 600. In a scene checkSpecSizes refuses such a pair of limits; createShellViews
// itself accepts it.
TEST_F(ShellLayoutTest, BottomAndRightDocksAndSizeClamps) {
  ShellViewSpec status = spec("status", ViewKind::statusbar, DockEdge::bottom);
  ShellViewSpec inspector = spec("inspector", ViewKind::sidebar, DockEdge::right);
  inspector.min_width = 300;
  inspector.max_width = 200;  // the maximum wins over the minimum
  const ShellViewSpec specs[] = {status, inspector};
  ASSERT_TRUE(create(specs));
  EXPECT_EQ(frameOf("status"), (Rect{0, 572, 800, 28}));
  EXPECT_EQ(frameOf("inspector"), (Rect{600, 0, 200, 572}));
}

// Child frames are relative to the parent: the column starts at x 400, yet its children start at
// 8. In the row, an inset of 8 and gaps of 8 give 8, 8 + 96 + 8 = 112 and 112 + 96 + 8 = 216, and
// a button is centred at (100 - 32) / 2 = 34. In the column the second child follows at 8 + 28 + 8
// = 44.
TEST_F(ShellLayoutTest, StackChildrenAreInsetAndSpaced) {
  ShellViewSpec row = spec("row", ViewKind::stack);
  row.height = 100;
  row.width = 400;
  ShellViewSpec column = spec("column", ViewKind::stack);
  column.vertical = true;
  column.x = 400;
  column.width = 200;
  column.height = 300;
  ShellViewSpec gap = child("gap", ViewKind::spacer, "row");
  ShellViewSpec labelled = child("search", ViewKind::text_field, "column");
  labelled.role = "search";
  const ShellViewSpec specs[] = {row,   column, child("one", ViewKind::button, "row"),
                                 child("two", ViewKind::button, "row"), gap, labelled,
                                 child("go", ViewKind::button, "column")};
  ASSERT_TRUE(create(specs));
  EXPECT_EQ(frameOf("one"), (Rect{8, 34, 96, 32}));
  EXPECT_EQ(frameOf("two"), (Rect{112, 34, 96, 32}));
  EXPECT_EQ(frameOf("gap"), (Rect{216, 0, 12, 100}));  // a spacer is as tall as its parent
  EXPECT_EQ(frameOf("search"), (Rect{8, 8, 220, 28}));
  EXPECT_EQ(frameOf("go"), (Rect{8, 44, 96, 32}));
  // A control without text shows its role.
  EXPECT_EQ(viewRecord(1, "search").text.view(), "search");
}

// A split has neither the inset nor the gaps of a stack: the list starts at 0 and the filling
// detail takes the remaining 800 - 240 = 560.
TEST_F(ShellLayoutTest, SplitChildrenSitSideBySideWithoutGaps) {
  ShellViewSpec split = spec("split", ViewKind::split);
  split.fill = true;
  ShellViewSpec list = child("list", ViewKind::sidebar, "split");
  ShellViewSpec detail = child("detail", ViewKind::label, "split");
  detail.fill = true;
  const ShellViewSpec specs[] = {split, list, detail};
  ASSERT_TRUE(create(specs));
  EXPECT_EQ(frameOf("split"), (Rect{0, 0, 800, 600}));
  EXPECT_EQ(frameOf("list"), (Rect{0, 0, 240, 600}));
  EXPECT_EQ(frameOf("detail"), (Rect{240, 0, 560, 600}));
}

TEST_F(ShellLayoutTest, ChildDeclaredBeforeItsParentIsPlacedInALaterPass) {
  // The button has to wait for its parent, so creation order differs from declaration order. In a
  // bar of 48 it is centred at (48 - 32) / 2 = 8.
  const ShellViewSpec specs[] = {child("save", ViewKind::button, "bar"), spec("bar", ViewKind::toolbar, DockEdge::top)};
  ASSERT_TRUE(create(specs));
  EXPECT_EQ(viewLabels(), (std::vector<std::string>{"bar", "save"}));
  EXPECT_EQ(frameOf("save"), (Rect{8, 8, 96, 32}));
}

// The orphan's parent never turns up, so the layout fails only after the bar, the main web view
// and the sidebar are in place. The layer is 2 before and 5 in the spec, so a missed restore would
// show.
TEST_F(ShellLayoutTest, FailureClosesWhatWasCreatedLastFirstAndRestoresTheMainWebView) {
  rt().windows[0].main_web_view_layer = 2;
  const Rect before = rt().windows[0].main_web_view_frame;
  ShellViewSpec main = fillingMain();
  main.layer = 5;
  const ShellViewSpec specs[] = {spec("bar", ViewKind::toolbar, DockEdge::top), main,
                                 spec("side", ViewKind::sidebar, DockEdge::left),
                                 child("orphan", ViewKind::button, "missing")};
  const Status status = create(specs);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), Error::InvalidViewOptions);
  EXPECT_EQ(callsWithLabels({PlatformSlot::closeView}),
            (std::vector<std::string>{"closeView side", "closeView bar"}));
  EXPECT_TRUE(viewLabels().empty());
  EXPECT_EQ(rt().shell_count, 0u);
  const RuntimeWindow& window = rt().windows[0];
  EXPECT_EQ(window.main_web_view_frame, before);
  EXPECT_FALSE(window.main_web_view_frame_explicit);
  EXPECT_EQ(window.main_web_view_layer, 2);
  // The platform got the main web view back too.
  const auto frames = platform().callsOf(PlatformSlot::setWebViewFrame);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().args[2], frameJson(before));
  EXPECT_EQ(platform().callsOf(PlatformSlot::setWebViewLayer).back().args[2], "2");
}

TEST_F(ShellLayoutTest, DeclarationsRefusedBeforeAnyViewIsMade) {
  make(view(1, "taken"));
  platform().clearCalls();
  struct Case {
    const char* name;
    std::vector<ShellViewSpec> specs;
    Error expected;
  };
  const Case cases[] = {
      {"repeated label", {spec("a", ViewKind::button), spec("a", ViewKind::label)}, Error::DuplicateViewLabel},
      {"label in use", {spec("taken", ViewKind::button)}, Error::DuplicateViewLabel},
      {"native main", {spec("main", ViewKind::button)}, Error::DuplicateViewLabel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(create(c.specs).error(), c.expected) << c.name;
  }
  std::vector<std::string> labels;
  for (int i = 0; i < 32; ++i) labels.push_back("v" + std::to_string(i));
  std::vector<ShellViewSpec> many;
  for (const auto& label : labels) many.push_back(spec(label, ViewKind::button));
  EXPECT_EQ(create(many).error(), Error::ViewLimitReached);  // one slot is taken
  std::vector<ShellViewSpec> web;
  // Seventeen specs and "taken" make 18, too few for the view limit, so it is the web view limit
  // that refuses them.
  for (std::size_t i = 0; i < 17; ++i) web.push_back(spec(labels[i], ViewKind::webview));
  EXPECT_EQ(create(web).error(), Error::WebViewLimitReached);
  // The window is looked up before views are counted; the same 32 specs gave ViewLimitReached
  // above.
  EXPECT_EQ(createShellViews(rt(), 9, many, {}).error(), Error::WindowNotFound);
  EXPECT_TRUE(platform().calls().empty());
}

TEST_F(ShellLayoutTest, ResizingTheWindowLaysTheShellOutAgain) {
  const ShellViewSpec specs[] = {spec("toolbar", ViewKind::toolbar, DockEdge::top),
                                 spec("sidebar", ViewKind::sidebar, DockEdge::left), fillingMain()};
  ASSERT_TRUE(create(specs));
  // The page closed the sidebar; relayout moves the rest and succeeds.
  ASSERT_TRUE(closeView(rt(), 1, "sidebar"));
  platform().clearCalls();

  PlatformSurface surface;
  surface.surface_id = 1;
  surface.width = 1000;
  surface.height = 700;
  surface.scale = 2;
  const AppHandle app;
  ASSERT_TRUE(dispatchPlatformEvent(rt(), app, PlatformEvent::surfaceResized(surface)));
  EXPECT_EQ(frameOf("toolbar"), (Rect{0, 0, 1000, 48}));
  // The closed sidebar's spec is still stored and keeps its strip of 240, so the main web view
  // gets 1000 - 240 = 760 and not the full width.
  EXPECT_EQ(rt().windows[0].main_web_view_frame, (Rect{240, 48, 760, 652}));
  EXPECT_EQ(log().count("shell.relayout_failed"), 0u);
  // Relayout moves views; it creates and closes none.
  EXPECT_TRUE(platform().callsOf(PlatformSlot::createView).empty());
  EXPECT_TRUE(platform().callsOf(PlatformSlot::closeView).empty());

  // The same size is reported again and still leads to a relayout. Its failure is only logged; the
  // event itself succeeds.
  platform().failWith(PlatformSlot::updateView, Error::CreateFailed);
  ASSERT_TRUE(dispatchPlatformEvent(rt(), app, PlatformEvent::surfaceResized(surface)));
  ASSERT_EQ(log().count("shell.relayout_failed"), 1u);
  EXPECT_EQ(log().named("shell.relayout_failed")[0]->message, "CreateFailed");
}

TEST_F(ShellLayoutTest, AWindowReportedClosedLosesItsViewsAndShell) {
  const ShellViewSpec specs[] = {spec("toolbar", ViewKind::toolbar, DockEdge::top)};
  ASSERT_TRUE(create(specs));
  // The second window shows that removal goes by window. The closed window keeps its record,
  // marked as not open, so the count stays at 2.
  addWindow(2, "other");
  make(view(2, "kept"));
  WindowStateRecord closed = rt().windows[0].state();
  closed.open = false;
  const AppHandle app;
  ASSERT_TRUE(dispatchPlatformEvent(rt(), app, PlatformEvent::windowFrameChanged(closed)));
  EXPECT_EQ(viewLabels(), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(rt().shell_count, 0u);
  EXPECT_EQ(rt().window_count, 2u);
  EXPECT_FALSE(rt().windows[0].open);
}

TEST(ShellChecks, ParentChainsMustEndAtATopLevelSpec) {
  const ShellViewSpec fine[] = {child("b", ViewKind::button, "a"), spec("a", ViewKind::stack)};
  EXPECT_TRUE(validateShellViewParentAcyclic(fine));
  // The chain runs from a to c to b and back to a, so no start ever reaches a spec without a
  // parent.
  const ShellViewSpec loop[] = {child("a", ViewKind::stack, "c"), child("b", ViewKind::stack, "a"),
                                child("c", ViewKind::stack, "b")};
  EXPECT_EQ(validateShellViewParentAcyclic(loop).error(), Error::InvalidLayout);
  const ShellViewSpec dangling[] = {child("a", ViewKind::stack, "nowhere")};
  EXPECT_EQ(validateShellViewParentAcyclic(dangling).error(), Error::InvalidLayout);
}

TEST(ShellChecks, ChromeIconNames) {
  // A bare "app:" fails because nothing follows the prefix, while a wholly empty name passes.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},          {"app:", false},         {"save", true},    {"app:file-new_2", true},
      {"Save", false},     {"a b", false},          {"app:App", false}, {std::string_view("x").substr(0, 1), true},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(validateShellChromeIcon(name).has_value(), ok) << name;
  EXPECT_FALSE(validateShellChromeIcon(std::string(65, 'a')));
  EXPECT_TRUE(validateShellChromeIcon(std::string(64, 'a')));
}

}  // namespace
}  // namespace teskar::testing
