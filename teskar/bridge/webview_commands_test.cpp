/*
 * Sends the web view commands as JSON request text and checks both the JSON answers and the
 * runtime records behind them. The fixture reserves windows 1 "main" and 2 "other" and allows the
 * commands under test, and run() wraps a payload in an envelope with the fixed id "4". The
 * requests of one test act on the same runtime in order, so later expectations rest on what
 * earlier requests left behind. Failures are staged through the fixture's platform, to show which
 * records a refused call leaves alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "teskar/bridge/bridge_test_fixture.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {
namespace {

using testing::BridgeFixture;
using testing::errorResponse;
using testing::okResponse;

std::string message(std::string_view command, std::string_view payload = "{}") {
  return "{\"id\":\"4\",\"command\":\"teskar.webview." + std::string(command) + "\",\"payload\":" +
         std::string(payload) + "}";
}

// The text is given exactly as it stands inside the JSON answer, so an inner quote is written as a
// backslash and a quote, as in the "main" case of CreateRefusals.
std::string invalid(std::string_view text) { return errorResponse("4", "invalid_request", text); }

// The startup web view heads the answer to "list", yet it has no entry in web_views: its zoom,
// focus and frame flag are read from the window record in the tests below.
constexpr const char* kMainObject =
    R"({"label":"main","windowId":1,"url":"quor://app/index.html","x":0,"y":0,"width":720,"height":480,)"
    R"("layer":0,"zoom":1,"transparent":false,"bridge":true,"focused":true,"open":true})";

class WebViewCommands : public ::testing::Test {
 protected:
  WebViewCommands() {
    // Without this flag each request would get the "built without the web layer" refusal, which
    // the last test provokes by clearing it again.
    f.runtime().config.has_web_content = true;
    f.addAllowedOrigin("quor://app");
    // "reload" is allowed although no such command exists, so that the request gets as far as the
    // unknown_command answer.
    for (const char* name : {"create", "list", "setFrame", "navigate", "setZoom", "setLayer", "close", "reload"})
      f.allowBuiltin(std::string("teskar.webview.") + name);
    // Some tests need an ordinary view next to the web views, as a label conflict or as a parent.
    f.allowBuiltin("teskar.view.create");
    WindowSource source{WindowSourceKind::url, "quor://app/index.html", false, {}};
    // ASSERT macros cannot be used in a constructor, so a failed reservation is recorded here and
    // the test body still runs.
    EXPECT_TRUE(reserveWindow(f.runtime(), 1, "main", "", &source, false));
    EXPECT_TRUE(reserveWindow(f.runtime(), 2, "other", "", &source, false));
  }

  std::string run(std::string_view command, std::string_view payload = "{}") {
    return f.request(message(command, payload));
  }

  // The label is pasted into the JSON unescaped, so it must not hold quotes or backslashes unless
  // a JSON escape is meant.
  std::string createPanel(std::string_view label = "panel") {
    return run("create", R"({"label":")" + std::string(label) +
                             R"(","url":"quor://app/panel.html","x":10,"y":20,"width":300,"height":200})");
  }

  BridgeFixture f;
};

TEST_F(WebViewCommands, CreateRecordsAndAnswersTheChild) {
  EXPECT_EQ(createPanel(),
            okResponse("4", R"({"label":"panel","windowId":1,"url":"quor://app/panel.html","x":10,"y":20,)"
                            R"("width":300,"height":200,"layer":0,"zoom":1,"transparent":false,"bridge":false,)"
                            R"("focused":false,"open":true})"));
  // One record although "list" answers two objects: the startup web view is not counted.
  EXPECT_EQ(f.runtime().web_view_count, 1u);
  EXPECT_EQ(run("list"),
            okResponse("4", std::string("[") + kMainObject +
                                R"(,{"label":"panel","windowId":1,"url":"quor://app/panel.html","x":10,"y":20,)"
                                R"("width":300,"height":200,"layer":0,"zoom":1,"transparent":false,)"
                                R"("bridge":false,"focused":false,"open":true}])"));
  // The frame may also come as a nested object. "bridge" is the string "true", not a boolean, so
  // it is read as false, while the real boolean for "transparent" is taken.
  const auto flagged = run("create", R"({"label":"b","url":"quor://app/b","frame":{"width":5,"height":5},)"
                                     R"("layer":-2,"transparent":true,"bridge":"true"})");
  EXPECT_NE(flagged.find(R"("layer":-2,"zoom":1,"transparent":true,"bridge":false)"), std::string::npos) << flagged;
}

TEST_F(WebViewCommands, CreateRefusals) {
  struct Case {
    std::string payload;
    std::string answer;
  };
  // The valid rest of a request, so that each case using it fails for the one member it varies.
  const std::string frame = R"("url":"quor://app/x","width":5,"height":5)";
  // The first case lacks the frame as well as the URL and is told about the URL, so that check
  // comes first. The label of 65 letters gets its own "too large" text, while an empty one counts
  // as invalid options.
  const Case cases[] = {
      {R"({"label":"a"})", invalid("WebView URL is missing")},
      {R"({"label":"main",)" + frame + "}", invalid("WebView label \\\"main\\\" is reserved for the startup WebView")},
      {R"({"label":"a","windowId":2,)" + frame + "}", invalid("WebView windowId must match the calling window")},
      {R"({"label":"a","windowId":-1,)" + frame + "}", invalid("windowId must be a non-negative integer")},
      {R"({"label":"a","url":"quor://app/x","width":0,"height":5})", invalid("WebView options are invalid")},
      {R"({"label":"",)" + frame + "}", invalid("WebView options are invalid")},
      {R"({"label":")" + std::string(65, 'l') + "\"," + frame + "}", invalid("WebView label is too large")},
      {R"({"label":"a","url":"https://elsewhere.example/x","width":5,"height":5})",
       invalid("URL is not allowed by navigation policy")},
      {R"({"label":"save",)" + frame + "}", invalid("View label already exists")},
  };
  // The last case needs a button that already owns the label "save": a web view cannot take a
  // label that another view holds.
  ASSERT_NE(f.request("{\"id\":\"4\",\"command\":\"teskar.view.create\",\"payload\":{\"label\":\"save\",\"kind\":\"button\"}}")
                .find("\"ok\":true"),
            std::string::npos);
  for (const auto& c : cases) EXPECT_EQ(run("create", c.payload), c.answer) << c.payload;
  // None of the refused requests left a record behind.
  EXPECT_EQ(f.runtime().web_view_count, 0u);
  createPanel();
  EXPECT_EQ(createPanel(), invalid("WebView label already exists"));
  // "panel" and p1 to p15 make 16 records, so the next create hits the limit. "p17" is an unused
  // label, which rules out the duplicate check as the reason.
  for (int i = 1; i < 16; ++i) ASSERT_NE(createPanel("p" + std::to_string(i)).find("\"ok\":true"), std::string::npos);
  EXPECT_EQ(createPanel("p17"), invalid("WebView limit reached"));
}

// An escaped label that does not fit the decode buffer is refused; it never
// falls back to the default label "webview".
TEST_F(WebViewCommands, UnreadableLabelsNeverFallBackToTheDefault) {
  // A web view really named "webview" exists, so a wrong fall back to the default label would
  // succeed and change it.
  ASSERT_NE(createPanel("webview").find("\"ok\":true"), std::string::npos);
  // The escape decodes to one byte, "A", which with the 64 letters after it makes 65 decoded
  // bytes, the length already refused above.
  const std::string long_escaped = R"(\u0041)" + std::string(64, 'a');
  EXPECT_EQ(run("setZoom", R"({"label":")" + long_escaped + R"(","zoom":2})"), invalid("WebView label is too large"));
  // An escape outside ASCII is a different failure from a label that is too long, and gets the
  // general options text.
  EXPECT_EQ(run("close", R"({"label":"\u00e9"})"), invalid("WebView options are invalid"));
  // Index 0 is the "webview" record made above; neither refused request touched its zoom or closed
  // it.
  EXPECT_EQ(f.runtime().web_views[0].zoom, 1.0);
  EXPECT_TRUE(f.runtime().web_views[0].open);
  // Absent, the label is the default one.
  EXPECT_NE(run("setZoom", R"({"zoom":2})").find(R"("label":"webview")"), std::string::npos);
  // Escaped within the limit, it names its web view.
  EXPECT_NE(run("setLayer", R"({"label":"web\u0076iew","layer":4})").find(R"("layer":4)"), std::string::npos);
}

TEST_F(WebViewCommands, ZoomBounds) {
  createPanel();
  const std::string bad = invalid("WebView options are invalid");
  // The range is 0.25 to 5 with both ends included, so 0.24 and 5.01 fall just outside. The number
  // must also be plain: "1e0" equals 1 but is refused for its exponent.
  for (const char* zoom : {"0.24", "5.01", "\"2\"", "1e0", "-1"})
    EXPECT_EQ(run("setZoom", std::string(R"({"label":"panel","zoom":)") + zoom + "}"), bad) << zoom;
  // Unlike the label, the zoom has no default in this command.
  EXPECT_EQ(run("setZoom", R"({"label":"panel"})"), bad);
  EXPECT_NE(run("setZoom", R"({"label":"panel","zoom":0.25})").find(R"("zoom":0.25)"), std::string::npos);
  // The comma in the pattern makes sure the number ends after the 5.
  EXPECT_NE(run("setZoom", R"({"label":"panel","zoom":5})").find(R"("zoom":5,)"), std::string::npos);
  EXPECT_EQ(f.runtime().web_views[0].zoom, 5.0);
  // The startup web view can be zoomed too, but its value is kept in the window record.
  EXPECT_NE(run("setZoom", R"({"label":"main","zoom":2})").find(R"("label":"main")"), std::string::npos);
  EXPECT_EQ(f.runtime().windows[0].main_web_view_zoom, 2.0);
}

TEST_F(WebViewCommands, SetFrameKeepsTheRequestedFrameRelativeToTheParent) {
  ASSERT_NE(f.request("{\"id\":\"4\",\"command\":\"teskar.view.create\",\"payload\":{\"label\":\"side\","
                      "\"kind\":\"sidebar\",\"frame\":{\"x\":100,\"y\":50,\"width\":400,\"height\":400}}}")
                .find("\"ok\":true"),
            std::string::npos);
  // The child is made through createView directly, which lets the test give it the sidebar as its
  // parent.
  ViewOptions child;
  child.window_id = 1;
  child.label = "inner";
  child.kind = ViewKind::webview;
  child.url = "quor://app/inner";
  child.has_parent = true;
  child.parent = "side";
  child.frame = {10, 10, 50, 50};
  ASSERT_TRUE(createView(f.runtime(), child));
  const auto moved = run("setFrame", R"({"label":"inner","frame":{"x":120,"y":60,"width":80,"height":40}})");
  EXPECT_NE(moved.find(R"("x":120,"y":60,"width":80,"height":40)"), std::string::npos) << moved;
  const auto& record = f.runtime().web_views[*findWebViewIndex(f.runtime(), 1, "inner")];
  // The request and the answer use window coordinates, while the record is relative to the sidebar
  // at 100,50: 120 - 100 = 20 and 60 - 50 = 10.
  EXPECT_EQ(record.requested_frame.x, 20);
  EXPECT_EQ(record.requested_frame.y, 10);

  EXPECT_NE(run("setFrame", R"({"label":"main","x":0,"y":30,"width":700,"height":400})").find(R"("y":30)"),
            std::string::npos);
  // Moving the startup web view also marks its frame as explicitly set in the window record.
  EXPECT_TRUE(f.runtime().windows[0].main_web_view_frame_explicit);
  EXPECT_EQ(run("setFrame", R"({"label":"inner","width":0,"height":5})"), invalid("WebView options are invalid"));
}

TEST_F(WebViewCommands, NavigateLayerAndClose) {
  createPanel();
  EXPECT_NE(run("navigate", R"({"label":"panel","url":"quor://app/next"})").find(R"("url":"quor://app/next")"),
            std::string::npos);
  // The startup web view cannot be navigated or, further down, closed by these commands, though it
  // can be moved and zoomed.
  EXPECT_EQ(run("navigate", R"({"label":"main","url":"quor://app/next"})"), invalid("WebView options are invalid"));
  EXPECT_EQ(run("navigate", R"({"label":"panel"})"), invalid("WebView URL is missing"));
  EXPECT_NE(run("setLayer", R"({"label":"panel","layer":3})").find(R"("layer":3)"), std::string::npos);
  // A layer is a whole number; a fraction is refused, not rounded.
  EXPECT_EQ(run("setLayer", R"({"label":"panel","layer":1.5})"), invalid("WebView options are invalid"));

  // The panel takes the focus first, so that closing it has to hand the focus on.
  ASSERT_TRUE(focusView(f.runtime(), 1, "panel"));
  EXPECT_NE(run("close", R"({"label":"panel"})").find(R"("focused":false,"open":false})"), std::string::npos);
  // A closed web view loses its record, so the second close below finds nothing. Windows differ: a
  // closed one stays listed.
  EXPECT_EQ(f.runtime().web_view_count, 0u);
  EXPECT_TRUE(f.runtime().windows[0].main_web_view_focused) << "focus moved to the first focusable view";
  EXPECT_EQ(run("close", R"({"label":"panel"})"), invalid("WebView was not found"));
  EXPECT_EQ(run("close", R"({"label":"main"})"), invalid("WebView options are invalid"));
  EXPECT_EQ(run("reload"), errorResponse("4", "unknown_command", "Unknown WebView command"));
}

TEST_F(WebViewCommands, PlatformRefusalsChangeNothing) {
  createPanel();
  // The platform refuses the close, so the record has to survive it.
  f.platform.failWith(PlatformSlot::closeWebView, Error::CreateFailed);
  EXPECT_EQ(run("close", R"({"label":"panel"})"), errorResponse("4", "internal_error", "Native view creation failed"));
  EXPECT_EQ(f.runtime().web_view_count, 1u);
  f.platform.failWith(PlatformSlot::setWebViewZoom, Error::CreateFailed);
  // The answer is ignored on purpose; what counts is that the stored zoom is still 1 and not 3.
  run("setZoom", R"({"label":"panel","zoom":3})");
  EXPECT_EQ(f.runtime().web_views[0].zoom, 1.0);
  f.platform.setPresent(PlatformSlot::createWebView, false);
  f.refreshPlatform();
  // The label is new, so the missing platform service is the only reason for the refusal.
  EXPECT_EQ(createPanel("other"), invalid("Native service is not available on this platform"));
  EXPECT_EQ(f.runtime().web_view_count, 1u);
}

TEST_F(WebViewCommands, WithoutTheWebLayerEveryCommandIsRefused) {
  f.runtime().config.has_web_content = false;
  const std::string not_built = invalid(
      "this app was built without the web layer because nothing in app.zon declared web use; add \\\"webview\\\" "
      "to .capabilities (or a .frontend block / a .shell webview view) and rebuild");
  EXPECT_EQ(f.request("{\"id\":\"4\",\"command\":\"teskar.webview.list\"}"), not_built);
  // A reserved label and the unknown "reload" get the same answer as valid requests, which shows
  // that the web layer check comes before the others.
  EXPECT_EQ(run("create", R"({"label":"main"})"), not_built);
  EXPECT_EQ(run("setZoom", R"({"zoom":2})"), not_built);
  EXPECT_EQ(run("reload"), not_built);
}

}  // namespace
}  // namespace teskar
