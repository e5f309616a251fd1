/*
 * Exercises both directions of the script bridge between web pages and the host. The fixture
 * creates a host through the flat function table, registers one callback for page messages and
 * copies what arrives into a list that the tests read. For the other direction the tests call the
 * respond and emit functions, then look at the scripts the web views evaluated. Virtual time has
 * to be advanced before frame requests or keepalive ticks can be counted. The tests without the
 * fixture call the text-building helpers directly.
 */
#include "teskar/host/macos/bridge_transport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "teskar/host/macos/host_fixture.hpp"
#include "teskar/host/macos/web_view_host.hpp"

namespace teskar {
namespace {

using K = TeskarAppKitEventKind;
using stand_in::ScriptMessageBody;

// Owned copies of one callback's arguments. The callback gets its texts as pointer and length, so
// copying them lets a test compare them after the call has returned.
struct Delivered {
  std::uint64_t window_id = 0;
  std::string label;
  std::string message;
  std::string origin;
};

struct BridgeTransport : testing::Test, HostFixture {
  // The host must exist before the callback can be set, since registration needs its handle. The
  // fixture passes itself as the context, which is how the static callback finds its way back to
  // this object.
  BridgeTransport() {
    create();
    fn.setBridgeCallback(handle, &BridgeTransport::bridgeCallback, this);
    run(1);
  }

  static void bridgeCallback(void* context, std::uint64_t window_id, const char* label, std::uint64_t label_len,
                             const char* message, std::uint64_t message_len, const char* origin,
                             std::uint64_t origin_len) {
    auto& self = *static_cast<BridgeTransport*>(context);
    // The strings are built from the given lengths, not from a terminating zero, so an embedded
    // zero byte would survive.
    self.delivered.push_back({window_id, std::string(label, label_len), std::string(message, message_len),
                              std::string(origin, origin_len)});
    // Runs after the delivery is stored, so the hook may close the sending web view and the test
    // still finds the message in the list. Calling an empty std::function would throw, hence the
    // check.
    if (self.on_message) self.on_message();
  }

  // Shares its entry point with loadHtml; the number after the length tells them apart: 1 for an
  // address to load, 0 for the page text itself.
  void loadUrl(std::string_view url, std::uint64_t window = 1) {
    fn.loadWindowWebview(handle, window, url.data(), url.size(), 1, nullptr, 0, nullptr, 0, nullptr, 0, 0);
  }
  void loadHtml(std::string_view html, std::uint64_t window = 1) {
    fn.loadWindowWebview(handle, window, html.data(), html.size(), 0, nullptr, 0, nullptr, 0, nullptr, 0, 0);
  }
  // The bridge flag decides whether the child can post messages at all; the test of window and
  // label creates one child of either sort.
  bool child(std::uint64_t window, std::string_view label, std::string_view url, bool bridge = true) {
    return fn.createWebview(handle, window, label.data(), label.size(), url.data(), url.size(), 0, 0, 200, 100, 0,
                            0, bridge ? 1 : 0);
  }
  bool navigate(std::uint64_t window, std::string_view label, std::string_view url) {
    return fn.navigateWebview(handle, window, label.data(), label.size(), url.data(), url.size());
  }
  // Creates the window without loading anything into it, so it has no main web view until a test
  // calls loadUrl with window 2.
  bool window2() { return fn.createWindow(handle, 2, "", 0, "two", 3, 0, 0, 800, 600, 0, 1, 0, 0); }
  // Lets the frame timer run out so that only what follows is counted.
  void settle() {
    // The argument is in milliseconds, so this is 20 virtual seconds. Only the event recorder is
    // cleared afterwards: delivered messages and the web views' evaluated scripts are kept.
    runFor(20'000);
    recorder.clear();
  }
  std::shared_ptr<TeskarWebView> mainView(std::uint64_t window = 1) { return host().webViewForWindowId(window); }

  // The bridge scripts a web view evaluated (not its covered-area updates),
  // or only those that begin with `head`.
  static std::vector<std::string> bridgeScripts(const TeskarWebView& view,
                                                std::string_view head = "window.quor&&") {
    std::vector<std::string> out;
    for (const std::string& script : view.evaluatedScripts()) {
      // Keeps evaluation order, so a test may compare the whole list or take the last entry.
      if (script.starts_with(head)) out.push_back(script);
    }
    return out;
  }
  // The longer prefix leaves out the _emit scripts, which may have reached the same web view when
  // a child navigated.
  static std::vector<std::string> completions(const TeskarWebView& view) {
    return bridgeScripts(view, "window.quor&&window.quor._complete(");
  }

  std::vector<Delivered> delivered;
  // Optional hook for a test that must act while the host is still inside the callback.
  std::function<void()> on_message;
};

// Settling first matters: frames requested by creation and loading would otherwise be counted with
// the one the message asks for.
TEST_F(BridgeTransport, APageRequestReachesTheCallbackAndOneFrameFollows) {
  loadUrl("quor://app/index.html");
  settle();
  const std::string request = R"({"id":"1","command":"x","payload":null})";
  ASSERT_TRUE(mainView()->pagePostsMessage(kBridgeMessageHandlerName, ScriptMessageBody::ofString(request)));

  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].window_id, 1u);
  EXPECT_EQ(delivered[0].label, "main");
  EXPECT_EQ(delivered[0].message, request);
  EXPECT_EQ(delivered[0].origin, "quor://app");
  // A message asks for one frame, not for the keepalive run.
  runFor(1'000);
  EXPECT_EQ(recorder.count(K::frame_requested), 1u);
  // Zero shows that a message from the page does not start the keepalive, whereas a response to
  // the page does.
  EXPECT_EQ(host().bridgeFrameKeepalive(), 0);
}

TEST_F(BridgeTransport, AChildWebViewReportsItsWindowAndLabel) {
  ASSERT_TRUE(window2());
  ASSERT_TRUE(child(2, "side", "quor://app/side.html"));
  ASSERT_TRUE(child(2, "plain", "quor://app/plain.html", false));
  EXPECT_TRUE(host().childWebView(2, "side")->pagePostsMessage(kBridgeMessageHandlerName,
                                                              ScriptMessageBody::ofString("{}")));
  // Created without the bridge: no handler to post to.
  EXPECT_FALSE(host().childWebView(2, "plain")->pagePostsMessage(kBridgeMessageHandlerName,
                                                                ScriptMessageBody::ofString("{}")));
  // Still one after the refused post from the plain child, so that attempt delivered nothing.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].window_id, 2u);
  EXPECT_EQ(delivered[0].label, "side");
  EXPECT_EQ(delivered[0].origin, "quor://app");

  // A closed child's handler is gone.
  auto side = host().childWebView(2, "side");
  // The shared pointer taken above keeps the closed view object alive, so the post below tests the
  // missing handler and not a missing view.
  ASSERT_TRUE(fn.closeWebview(handle, 2, "side", 4));
  EXPECT_FALSE(side->pagePostsMessage(kBridgeMessageHandlerName, ScriptMessageBody::ofString("{}")));
}

// The post itself succeeds because the page's handler is still installed; the message is dropped
// on the host's side, before a frame is requested.
TEST_F(BridgeTransport, WithoutACallbackMessagesAreDroppedAndAskForNothing) {
  fn.setBridgeCallback(handle, nullptr, nullptr);
  loadUrl("quor://app/index.html");
  settle();
  ASSERT_TRUE(mainView()->pagePostsMessage(kBridgeMessageHandlerName, ScriptMessageBody::ofString("{}")));
  runFor(1'000);
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(recorder.count(K::frame_requested), 0u);
}

TEST(BridgeOrigin, FollowsTheSendingFramesSecurityOrigin) {
  struct Case {
    const char* name;
    bool main_frame;
    stand_in::SecurityOrigin origin;
    const char* expected;
  };
  const Case cases[] = {
      {"asset page", true, {"quor", "app", 0}, "quor://app"},
      {"inline page", true, {"about", "", 0}, "quor://inline"},
      {"no protocol", true, {"", "", 0}, "quor://inline"},
      {"explicit port", true, {"http", "127.0.0.1", 5173}, "http://127.0.0.1:5173"},
      {"default port", true, {"https", "site.test", 0}, "https://site.test"},
      {"file page", true, {"file", "", 0}, "file://local"},
      {"case kept", true, {"HTTPS", "Site.test", 0}, "HTTPS://Site.test"},
      // A sub-frame with an address keeps its own origin...
      {"asset sub-frame", false, {"quor", "app", 0}, "quor://app"},
      {"site sub-frame", false, {"https", "evil.test", 0}, "https://evil.test"},
      // ...but one without an address is not the application's inline page.
      {"blank sub-frame", false, {"about", "", 0}, "null"},
      {"opaque sub-frame", false, {"", "", 0}, "null"},
  };
  char buffer[kBridgeOriginTextBytes];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is reused from case to case, so the result is compared before the next call
    // writes over it.
    EXPECT_EQ(bridgeOriginForFrame({c.main_frame, c.origin}, buffer), c.expected);
  }
  // An origin too long to write is the opaque one, which only open rules let through.
  const stand_in::SecurityOrigin huge{"https", std::string(kBridgeOriginTextBytes, 'h'), 0};
  EXPECT_EQ(bridgeOriginForFrame({true, huge}, buffer), "null");
}

// The same rule seen through real deliveries. The three posts arrive in order, and the last shows
// that the port stays in the origin while the path /frame.html is dropped.
TEST_F(BridgeTransport, OnlyTheMainFrameOfAnInlinePageIsInline) {
  loadHtml("<iframe src='about:blank'></iframe>");
  auto view = mainView();
  ASSERT_TRUE(view->pagePostsMessage(kBridgeMessageHandlerName, ScriptMessageBody::ofString("a")));
  ASSERT_TRUE(view->subframePostsMessage(kBridgeMessageHandlerName, ScriptMessageBody::ofString("b"), "about:blank"));
  ASSERT_TRUE(view->subframePostsMessage(kBridgeMessageHandlerName, ScriptMessageBody::ofString("c"),
                                         "https://site.test:8443/frame.html"));
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0].origin, "quor://inline");
  EXPECT_EQ(delivered[1].origin, "null");
  EXPECT_EQ(delivered[2].origin, "https://site.test:8443");
}

// Strings are passed on without being parsed, so an empty string stays empty and does not become
// "{}". A container that has no serialised text does become "{}".
TEST(BridgeMessageText, StringsPassContainersAreSerialisedTheRestIsAnEmptyObject) {
  EXPECT_EQ(bridgeMessageText(ScriptMessageBody::ofString(R"({"id":"1"})")), R"({"id":"1"})");
  EXPECT_EQ(bridgeMessageText(ScriptMessageBody::ofString("")), "");
  EXPECT_EQ(bridgeMessageText(ScriptMessageBody::ofContainer(R"(["a",1])")), R"(["a",1])");
  EXPECT_EQ(bridgeMessageText(ScriptMessageBody::ofContainer(std::nullopt)), "{}");
  EXPECT_EQ(bridgeMessageText(ScriptMessageBody::ofOther()), "{}");
}

TEST_F(BridgeTransport, AResponseIsCompletedInTheSendingWebView) {
  loadUrl("quor://app/index.html");
  ASSERT_TRUE(window2());
  ASSERT_TRUE(child(2, "side", "quor://app/side.html"));
  settle();

  // No text: an empty object; no label: the main web view.
  fn.bridgeRespondWebview(handle, 1, nullptr, 0, nullptr, 0);
  EXPECT_EQ(completions(*mainView()), std::vector<std::string>{"window.quor&&window.quor._complete({});"});
  // A response sets the keepalive to its full tick count.
  EXPECT_EQ(host().bridgeFrameKeepalive(), kBridgeFrameKeepaliveTicks);

  // The text goes in unchanged; a child gets its own.
  const std::string response = R"({"id":"2","ok":true,"result":"a\"b"})";
  // The escaped quote inside the result must come out with its backslash, because the response is
  // pasted into the script as JSON and not quoted again.
  fn.bridgeRespondWebview(handle, 2, "side", 4, response.data(), response.size());
  EXPECT_EQ(completions(*host().childWebView(2, "side")),
            std::vector<std::string>{"window.quor&&window.quor._complete(" + response + ");"});

  // Window 2 has no main web view: its "main" answers reach the host's
  // (which also heard of the child's first navigation).
  fn.bridgeRespondWindow(handle, 2, "[3]", 3);
  // Only the last entry is compared, since the first response is still in the list.
  EXPECT_EQ(completions(*mainView()).back(), "window.quor&&window.quor._complete([3]);");

  // An unknown child: dropped, and no keepalive started.
  runFor(20'000);
  // Confirms that the earlier keepalive has run out; without that, the zero after the dropped
  // response would prove nothing.
  ASSERT_EQ(host().bridgeFrameKeepalive(), 0);
  fn.bridgeRespondWebview(handle, 2, "gone", 4, "{}", 2);
  EXPECT_EQ(host().bridgeFrameKeepalive(), 0);
  // The two are the empty object and [3]; the response for the unknown child was not redirected to
  // the main web view.
  EXPECT_EQ(completions(*mainView()).size(), 2u);
  EXPECT_EQ(completions(*host().childWebView(2, "side")).size(), 1u);
}

// Name and detail are treated differently: the name is escaped into a string literal, so its line
// break appears as a backslash and an n, while the detail is inserted as it is. A detail of length
// 0 becomes null whether its pointer is null or not, and a null name becomes an empty literal.
TEST_F(BridgeTransport, PageEventsCarryALiteralNameAndTheDetail) {
  loadUrl("quor://app/index.html");
  fn.emitWindowEvent(handle, 1, "a\"b", 3, nullptr, 0);
  const std::string detail = R"({"path":"/tmp/x.orvf"})";
  fn.emitWindowEvent(handle, 1, "doc\nsaved", 9, detail.data(), detail.size());
  fn.emitWindowEvent(handle, 1, nullptr, 0, "", 0);
  EXPECT_EQ(bridgeScripts(*mainView()), (std::vector<std::string>{
                                            R"(window.quor&&window.quor._emit("a\"b",null);)",
                                            R"(window.quor&&window.quor._emit("doc\nsaved",)" + detail + ");",
                                            R"(window.quor&&window.quor._emit("",null);)",
                                        }));
  EXPECT_EQ(host().bridgeFrameKeepalive(), kBridgeFrameKeepaliveTicks);
}

TEST(PageScripts, AreBuiltInTheCallersBufferOrNotAtAll) {
  char buffer[64];
  // The bytes 0xff and 0xfe never occur in valid UTF-8. Such a name is written as an empty literal
  // and the script is still built.
  EXPECT_EQ(pageEventScript(std::string_view("\xff\xfe", 2), "1", buffer), R"(window.quor&&window.quor._emit("",1);)");
  EXPECT_EQ(bridgeCompletionScript("[1]", buffer), "window.quor&&window.quor._complete([1]);");
  // The result is a view into the caller's buffer, so it is only good until that buffer is written
  // again.
  EXPECT_EQ(bridgeCompletionScript("[1]", buffer)->data(), buffer);
  // The text around the response takes 35 + 2 bytes, so 30 more make 67 and do not fit in 64. The
  // result is then empty, not a shortened script.
  EXPECT_FALSE(bridgeCompletionScript(std::string(30, '1'), buffer));
  // Here the fixed text, the quoted name and the comma take 37 bytes, and with 40 of detail the
  // script needs 77.
  EXPECT_FALSE(pageEventScript("n", std::string(40, '1'), buffer));
  EXPECT_EQ(navigationEventDetail(2, "a\"b", "quor://app/", buffer),
            R"({"windowId":2,"label":"a\"b","url":"quor://app/"})");
  // The address alone would fill the 64 bytes before any key or brace is written.
  EXPECT_FALSE(navigationEventDetail(2, "p", std::string(64, 'u'), buffer));
  // The host's buffer holds the largest response the runtime sends.
  const std::string largest = "[\"" + std::string(kBridgeResponseBytes - 4, 'r') + "\"]";
  std::vector<char> room(kPageScriptBytes);
  EXPECT_TRUE(bridgeCompletionScript(largest, room));
}

TEST_F(BridgeTransport, ChildNavigationsAreReportedToTheirWindowsPage) {
  ASSERT_TRUE(window2());
  // Window 2 gets its page before the child is created, so the child's first navigation already
  // has a page in its own window to go to. Without one, the report would reach the host's main web
  // view instead.
  loadUrl("quor://app/two.html", 2);
  loadUrl("quor://app/index.html", 1);
  ASSERT_TRUE(child(2, "preview", "quor://app/a.html"));
  ASSERT_TRUE(navigate(2, "preview", "quor://app/b.html"));
  // Refused navigations and the main web view's own send nothing.
  EXPECT_FALSE(navigate(2, "preview", "https://site.test/"));
  // The expected list has no entry for c.html: a link followed inside the child is not reported
  // the way the create and navigate calls are.
  host().childWebView(2, "preview")->userFollowsLink("quor://app/c.html", false);
  loadUrl("quor://app/again.html", 2);

  const std::string head = R"(window.quor&&window.quor._emit("webview:navigate",)";
  EXPECT_EQ(bridgeScripts(*mainView(2)),
            (std::vector<std::string>{
                head + R"({"windowId":2,"label":"preview","url":"quor://app/a.html"});)",
                head + R"({"windowId":2,"label":"preview","url":"quor://app/b.html"});)",
            }));
  // Window 1 has a page loaded too, so an empty list means the event was not sent there.
  EXPECT_TRUE(bridgeScripts(*mainView(1)).empty());
  EXPECT_TRUE(bridgeScripts(*host().childWebView(2, "preview")).empty());
}

// Checks re-entry: the hook closes the child and answers it while the host is still handling that
// child's message.
TEST_F(BridgeTransport, ACallbackMayCloseTheSendingWebView) {
  ASSERT_TRUE(child(1, "side", "quor://app/side.html"));
  on_message = [&] {
    fn.closeWebview(handle, 1, "side", 4);
    fn.bridgeRespondWebview(handle, 1, "side", 4, "{}", 2);  // dropped: the child is gone
  };
  // Taken before the post, because the host no longer finds the child by label afterwards and the
  // scripts must still be read from it.
  auto side = host().childWebView(1, "side");
  ASSERT_TRUE(side->pagePostsMessage(kBridgeMessageHandlerName, ScriptMessageBody::ofString("{}")));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].label, "side");
  EXPECT_EQ(host().childWebViewCount(), 0u);
  EXPECT_TRUE(bridgeScripts(*side).empty());
}

}  // namespace
}  // namespace teskar
