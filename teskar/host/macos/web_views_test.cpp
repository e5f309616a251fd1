#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "teskar/host/macos/host_fixture.hpp"
#include "teskar/host/macos/web_view_host.hpp"
#include "teskar/resources/page_scripts.hpp"

namespace teskar {
namespace {

using stand_in::Rect;

// A frontend folder with an entry page and a script.
class FrontendFolder {
 public:
  FrontendFolder() {
    // The process id keeps test processes running at the same time apart. Within one process each
    // fixture uses the same path, which works because the destructor removes the folder before the
    // next test creates it.
    root_ = std::filesystem::temp_directory_path() / ("teskar-web-views-" + std::to_string(::getpid()));
    // Creates the root along with its js folder, so both files below can be opened. Each temporary
    // stream closes at the end of its statement, which puts the bytes on disk before a test loads
    // them.
    std::filesystem::create_directories(root_ / "js");
    std::ofstream(root_ / "index.html") << "<!doctype html><p>entry</p>";
    std::ofstream(root_ / "js" / "app.js") << "console.log(1);";
  }
  ~FrontendFolder() { std::filesystem::remove_all(root_); }
  std::string path() const { return root_.string(); }

 private:
  std::filesystem::path root_;
};

// The folder is a member, so it exists before the constructor body creates the host, and it is
// removed before the HostFixture base is torn down.
struct WebViews : testing::Test, HostFixture {
  WebViews() {
    create();
    run(1);
  }
  // Passes the frontend root whatever the kind, so a test chooses only kind, source, entry and
  // origin. An omitted entry or origin goes across as a null pointer with length 0.
  void load(int kind, std::string_view source, std::string_view entry = {}, std::string_view origin = {},
            std::uint64_t window = 1) {
    std::string root = frontend.path();
    fn.loadWindowWebview(handle, window, source.data(), source.size(), kind, root.data(), root.size(), entry.data(),
                         entry.size(), origin.data(), origin.size(), 1);
  }
  // The frame is given with a top-left origin, and the answer is the host's own: false means that
  // the view was refused.
  bool child(std::uint64_t window, std::string_view label, std::string_view url, Rect frame = {0, 0, 200, 100},
             int layer = 0) {
    return fn.createWebview(handle, window, label.data(), label.size(), url.data(), url.size(), frame.x, frame.y,
                            frame.width, frame.height, layer, 0, 0);
  }
  bool zoom(std::string_view label, double value) {
    return fn.setWebviewZoom(handle, 1, label.data(), label.size(), value);
  }
  void policy(std::string_view navigation, std::string_view external, int action) {
    fn.setSecurityPolicy(handle, navigation.data(), navigation.size(), external.data(), external.size(), action);
  }
  std::shared_ptr<TeskarWebView> mainView() { return host().webViewForWindowId(1); }

  FrontendFolder frontend;
};

TEST_F(WebViews, AssetLoadOpensTheEntryUnderTheOrigin) {
  load(2, "", "//index.html");
  auto view = mainView();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->loads().size(), 1u);
  EXPECT_EQ(view->loads()[0].kind, "url");
  EXPECT_EQ(view->loads()[0].text, "quor://app/index.html");
  ASSERT_EQ(view->schemeResponses().size(), 1u);
  EXPECT_EQ(view->schemeResponses()[0].mime_type, "text/html");
  // The entry page written by FrontendFolder is 27 bytes long, so this fails if the file is cut
  // short or its text is edited.
  EXPECT_EQ(view->schemeResponses()[0].bytes, 27u);

  // Trailing slashes of the origin and leading slashes of the entry collapse
  // to one; every host of the scheme serves the same root.
  load(2, "", "/js/app.js", "quor://inline///");
  EXPECT_EQ(view->loads().back().text, "quor://inline/js/app.js");
  EXPECT_EQ(view->schemeResponses().back().mime_type, "text/javascript");
}

TEST_F(WebViews, MainWebViewIsConfiguredForTheBridgeAndAssets) {
  load(0, "<p>inline</p>");
  auto view = mainView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->loads().back().kind, "html");
  const auto& configuration = view->configuration();
  EXPECT_TRUE(configuration.scheme_handlers.contains("quor"));
  EXPECT_TRUE(configuration.user_content_controller->handler(kBridgeMessageHandlerName));
  ASSERT_EQ(configuration.user_content_controller->userScripts().size(), 1u);
  // The single user script must be the bridge script itself; a second injected script would
  // already fail the size check above.
  EXPECT_EQ(configuration.user_content_controller->userScripts()[0].source, bridgeScriptSource());
  EXPECT_TRUE(configuration.developer_extras_enabled);
  EXPECT_TRUE(view->isInspectable());
  EXPECT_FALSE(view->drawsBackground());
  EXPECT_EQ(view->frame(), (Rect{0, 0, 1360, 860}));
  EXPECT_TRUE(view->autoresizesWithSuperview());

  // A URL that does not parse loads nothing.
  load(1, "not a url");
  // Still the one inline load from the start of the test: the refused URL neither adds a load nor
  // replaces the page.
  EXPECT_EQ(view->loads().size(), 1u);
}

TEST_F(WebViews, ChildWebViewsAreLimitedToSixteenAcrossWindows) {
  ASSERT_TRUE(fn.createWindow(handle, 2, "", 0, "two", 3, 0, 0, 800, 600, 0, 1, 0, 0));
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(child(1, "c" + std::to_string(i), "quor://app/index.html")) << i;
  EXPECT_FALSE(child(2, "first-in-two", "quor://app/index.html"));  // window 2 has none, still refused
  // The limit counts open views, not creations: closing c3 leaves 15, so window 2 can take the
  // sixteenth place.
  EXPECT_TRUE(fn.closeWebview(handle, 1, "c3", 2));
  EXPECT_TRUE(child(2, "first-in-two", "quor://app/index.html"));
  EXPECT_EQ(host().childWebViewCount(), 16u);
}

TEST_F(WebViews, ChildCreationChecksItsArguments) {
  ASSERT_TRUE(child(1, "side", "quor://app/index.html", {10, 20, 200, 100}));
  struct Case {
    const char* name;
    std::uint64_t window;
    std::string_view label;
    std::string_view url;
    Rect frame;
  };
  // Each row breaks one rule and is otherwise acceptable. Label x can be repeated because a
  // refused creation must not register it; if one did, the count of 1 after the loop would fail.
  std::vector<Case> refused = {
      {"same label", 1, "side", "quor://app/index.html", {0, 0, 10, 10}},
      {"empty label", 1, "", "quor://app/index.html", {0, 0, 10, 10}},
      {"empty url", 1, "x", "", {0, 0, 10, 10}},
      {"negative origin", 1, "x", "quor://app/index.html", {-1, 0, 10, 10}},
      {"zero width", 1, "x", "quor://app/index.html", {0, 0, 0, 10}},
      {"no window", 4, "x", "quor://app/index.html", {0, 0, 10, 10}},
      {"not a url", 1, "x", "index.html", {0, 0, 10, 10}},
      {"refused by policy", 1, "x", "https://site.test/", {0, 0, 10, 10}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(child(c.window, c.label, c.url, c.frame));
  }
  EXPECT_EQ(host().childWebViewCount(), 1u);
  // The existing child is untouched; the frame is converted to the unflipped
  // content view.
  EXPECT_EQ(host().childWebView(1, "side")->frame(), (Rect{10, 740, 200, 100}));
  // The same label in another window is another view.
  ASSERT_TRUE(fn.createWindow(handle, 2, "", 0, "two", 3, 0, 0, 800, 600, 0, 1, 0, 0));
  EXPECT_TRUE(child(2, "side", "quor://app/index.html"));
}

TEST_F(WebViews, ZoomIsBoundedToAQuarterAndFiveTimes) {
  ASSERT_TRUE(child(1, "side", "quor://app/index.html"));
  struct Case {
    double zoom;
    bool accepted;
  };
  // Both limits are themselves accepted, with a value just outside each one refused. The accepted
  // 1.5 comes last so that the check after the loop has a known final zoom.
  for (Case c : std::vector<Case>{{0.24, false}, {0.25, true}, {5.0, true}, {5.01, false}, {1.5, true}}) {
    SCOPED_TRACE(c.zoom);
    EXPECT_EQ(zoom("side", c.zoom), c.accepted);
  }
  EXPECT_EQ(host().childWebView(1, "side")->pageZoom(), 1.5);
  // An empty label is refused rather than taken to mean the main web view, which must be named as
  // main.
  EXPECT_FALSE(zoom("", 1.0));
  EXPECT_FALSE(zoom("missing", 1.0));
  EXPECT_TRUE(zoom("main", 2.0));  // creates the main web view on first use
  EXPECT_EQ(mainView()->pageZoom(), 2.0);
}

TEST_F(WebViews, NavigationPolicyCancelsAndOpensAllowedExternalLinks) {
  policy("quor://app", "https://site.test", 1);
  load(2, "", "index.html");
  auto view = mainView();
  std::size_t loads = view->loads().size();

  // Both links are cancelled in the view, but only the first matches the external list and is
  // opened by the workspace. That gives two cancellations, one opened URL and no new load.
  view->userFollowsLink("https://site.test/a", true);
  view->userFollowsLink("https://other.test/", true);
  EXPECT_EQ(world.workspace().openedURLs(), (std::vector<std::string>{"https://site.test/a"}));
  EXPECT_EQ(view->cancelledNavigations(), 2);
  EXPECT_EQ(view->loads().size(), loads);

  view->userFollowsLink("quor://app/second.html", true);  // allowed
  view->userFollowsLink("https://other.test/frame", false);  // sub-frames pass unchecked
  view->userFollowsLink("about:blank", true);               // always allowed
  EXPECT_EQ(view->loads().size(), loads + 3);
  EXPECT_EQ(view->cancelledNavigations(), 2);

  // Without the open action nothing leaves the application.
  policy("quor://app", "https://site.test", 0);
  // The link still matches the external list, so only the action value of 0 keeps the opened count
  // at 1.
  view->userFollowsLink("https://site.test/a", true);
  EXPECT_EQ(world.workspace().openedURLs().size(), 1u);
}

TEST_F(WebViews, SecurityPolicyListsFallBackToDefaults) {
  // A list holding nothing but blanks and line breaks counts as empty, so navigation gets its two
  // default origins instead of a list that allows nothing.
  policy(" \n\r\n  \n", "", 1);
  EXPECT_EQ(host().navigationPolicy().allowedNavigationOrigins,
            (PolicyList{"quor://app", "quor://inline"}));
  policy(" https://a.test \r\n\nquor://app\n", "https://a.test/docs/*", 1);
  EXPECT_EQ(host().navigationPolicy().allowedNavigationOrigins, (PolicyList{"https://a.test", "quor://app"}));
  EXPECT_EQ(host().navigationPolicy().allowedExternalUrls, (PolicyList{"https://a.test/docs/*"}));
  // A null pointer must win over its length of 40, giving the defaults without any read. The
  // external list has no defaults and ends up empty.
  fn.setSecurityPolicy(handle, nullptr, 40, nullptr, 0, 0);
  EXPECT_EQ(host().navigationPolicy().allowedNavigationOrigins, (PolicyList{"quor://app", "quor://inline"}));
  EXPECT_TRUE(host().navigationPolicy().allowedExternalUrls.empty());
}

TEST_F(WebViews, NavigateChecksThePolicyBeforeLoading) {
  ASSERT_TRUE(child(1, "docs", "quor://app/index.html"));
  auto docs = host().childWebView(1, "docs");
  EXPECT_TRUE(fn.navigateWebview(handle, 1, "docs", 4, "quor://app/b.html", 17));
  EXPECT_EQ(docs->url(), "quor://app/b.html");
  // Unlike a followed link, a refused call reports false to its caller, and the view stays on the
  // page it already had.
  EXPECT_FALSE(fn.navigateWebview(handle, 1, "docs", 4, "https://site.test/", 18));
  EXPECT_EQ(docs->url(), "quor://app/b.html");
  EXPECT_TRUE(world.workspace().openedURLs().empty());  // refusals open nothing
  EXPECT_FALSE(fn.navigateWebview(handle, 1, "nope", 4, "quor://app/b.html", 17));
}

TEST_F(WebViews, LayersOrderViewsAndCoverTheOnesBelow) {
  load(0, "<p>main</p>");
  ASSERT_TRUE(child(1, "a", "quor://app/a", {0, 0, 200, 100}, 1));
  ASSERT_TRUE(child(1, "b", "quor://app/b", {100, 50, 200, 100}, 1));
  // Created last but on layer 0, so it has to be placed beneath the two layer 1 views and
  // therefore covers neither.
  ASSERT_TRUE(child(1, "low", "quor://app/low", {0, 0, 50, 50}, 0));
  auto content = host().windowForId(1)->contentView();
  std::vector<std::uint64_t> order;
  for (const auto& sub : content->subviews()) {
    order.push_back(std::static_pointer_cast<stand_in::WebView>(sub)->serial());
  }
  auto serial = [&](std::string_view label) { return host().childWebView(1, label)->serial(); };
  // Equal layers keep their order; the main web view (layer 0) came first.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{mainView()->serial(), serial("low"), serial("a"), serial("b")}));

  // "a" is half covered by "b": one rectangle, in its own coordinates, and
  // the page is told with a top-left origin.
  auto a = host().childWebView(1, "a");
  ASSERT_EQ(a->coveredMouseRects().size(), 1u);
  // In top-left terms the overlap spans x 100 to 200 and y 50 to 100. The view is 100 high and its
  // own coordinates start at the bottom, so y becomes 100 - 100 = 0, while the page script keeps
  // 50.
  EXPECT_EQ(a->coveredMouseRects()[0], (Rect{100, 0, 100, 50}));
  EXPECT_FALSE(a->acceptsMouseAt(150, 10));
  EXPECT_TRUE(a->acceptsMouseAt(50, 10));
  EXPECT_NE(a->evaluatedScripts().back().find(R"([{"x":100.000,"y":50.000,"width":100.000,"height":50.000}])"),
            std::string::npos);

  // Raising "a" above "b" moves the cover to "b"; a hidden view covers nothing.
  ASSERT_TRUE(fn.setWebviewLayer(handle, 1, "a", 1, 5));
  EXPECT_TRUE(a->coveredMouseRects().empty());
  EXPECT_EQ(host().childWebView(1, "b")->coveredMouseRects().size(), 1u);
  a->setHidden(true);
  // The covers are recomputed explicitly after hiding, so the check looks at the visibility rule
  // and does not depend on hiding itself triggering an update.
  host().updateCoveredMouseRectsInWindow(1);
  EXPECT_TRUE(host().childWebView(1, "b")->coveredMouseRects().empty());
}

TEST_F(WebViews, MainFrameOperationStopsFollowingTheWindow) {
  // Naming main creates its web view on first use, and setting its frame ends the automatic
  // resizing that it otherwise starts with.
  ASSERT_TRUE(fn.setWebviewFrame(handle, 1, "main", 4, 0, 0, 600, 400));
  auto view = mainView();
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->autoresizesWithSuperview());
  host().windowForId(1)->userResizes(1000, 800);
  // The y of 460 is 860 - 0 - 400, computed when the frame was set. It stays the same after the
  // content becomes 800 high, because the frame is not converted again.
  EXPECT_EQ(view->frame(), (Rect{0, 460, 600, 400}));
  EXPECT_FALSE(fn.setWebviewFrame(handle, 1, "main", 4, 0, 0, 0, 400));
}

TEST_F(WebViews, ClosingAWindowClosesItsChildrenAndBridgeHandlers) {
  ASSERT_TRUE(fn.createWindow(handle, 2, "", 0, "two", 3, 0, 0, 800, 600, 0, 1, 0, 0));
  // Called directly because child() passes 0 as the last argument; with 1 the view gets the bridge
  // handler checked below.
  ASSERT_TRUE(fn.createWebview(handle, 2, "chat", 4, "quor://app/c", 12, 0, 0, 100, 100, 0, 0, 1));
  EXPECT_FALSE(child(12, "x", "quor://app/x"));  // window 12 does not exist (not window 1's "12:" either)
  ASSERT_TRUE(child(1, "keep", "quor://app/k"));
  // Holding the view here lets the test inspect its handler and superview after the host has
  // dropped it.
  auto chat = host().childWebView(2, "chat");
  EXPECT_TRUE(chat->configuration().user_content_controller->handler(kBridgeMessageHandlerName));
  ASSERT_TRUE(fn.closeWindow(handle, 2));
  EXPECT_EQ(host().childWebViewCount(), 1u);
  EXPECT_TRUE(host().childWebView(1, "keep"));
  EXPECT_FALSE(chat->configuration().user_content_controller->handler(kBridgeMessageHandlerName));
  EXPECT_EQ(chat->superview(), nullptr);
  EXPECT_FALSE(fn.closeWebview(handle, 1, "main", 4));  // the main web view is never closed on its own
}

TEST_F(WebViews, FilesDroppedOnAWebViewGoToTheWindow) {
  ASSERT_TRUE(child(1, "side", "quor://app/index.html"));
  EXPECT_TRUE(host().childWebView(1, "side")->performDragOperation({"file:///tmp/x.png"}));
  // The file URL arrives as a plain path, and the event names the containing window rather than
  // the web view's label.
  EXPECT_EQ(recorder.events().back().paths, "/tmp/x.png");
  EXPECT_EQ(recorder.events().back().record.window_id, 1u);
}

}  // namespace
}  // namespace teskar

namespace teskar {
namespace {

TEST_F(WebViews, ReloadUsesTheWindowsMainWebView) {
  load(2, "", "index.html");
  auto view = host().mainWebViewForWindow(world.windowWithNumber(1).get());
  ASSERT_EQ(view, mainView());
  view->reload();
  // The first load and the reload make two, both for the same entry URL.
  ASSERT_EQ(view->loads().size(), 2u);
  EXPECT_EQ(view->loads()[1].text, "quor://app/index.html");
  EXPECT_EQ(view->schemeResponses().size(), 2u);  // nothing cached: the file is read again
}

}  // namespace
}  // namespace teskar
