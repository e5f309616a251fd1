// The page's request reaches the command through the runtime's bridge, as
// it would from the window's web view, and comes back as one answer.
#include <gtest/gtest.h>

#include <string>

#include "examples/hello/hello.hpp"
#include "tests/support/runtime_harness.hpp"

namespace {

using teskar::testing::RuntimeHarness;

// The answer the web view got for `message` sent from `origin`.
std::string answerTo(RuntimeHarness& h, std::string_view message, std::string_view origin) {
  // The platform's record grows over the whole test, so the search starts after the calls already
  // there; otherwise an earlier request's answer would be found.
  const std::size_t before = h.platform().calls().size();
  EXPECT_TRUE(h.dispatch(teskar::PlatformEvent::bridgeMessage({message, origin, 1, "main"})));
  const auto& calls = h.platform().calls();
  for (std::size_t i = before; i < calls.size(); ++i) {
    if (calls[i].name == "completeWebViewBridge") return calls[i].args.at(2);
  }
  // No expected answer has this text, so a request left unanswered fails the comparison.
  return "no answer";
}

TEST(HelloGreet, AnswersThePageFromItsOriginsOnly) {
  struct Case {
    std::string_view message;
    std::string_view origin;
    std::string_view answer;  // as a JSON string literal, the way the call is recorded
  };
  // In the second case the name is A"da: the answer's JSON escapes the quote once and the recorded
  // literal escapes it again, hence three backslashes. The third shows greet's error name becoming
  // the message under handler_failed. The fourth is refused for its origin, and the fifth, a
  // built-in command, is refused even from the page's own origin because the built-in policy has
  // no rules.
  const Case cases[] = {
      {R"({"id":"1","command":"hello.greet","payload":{"name":"Ada"}})", "quor://app",
       R"("{\"id\":\"1\",\"ok\":true,\"result\":{\"greeting\":\"Hello, Ada!\"}}")"},
      {R"({"id":"2","command":"hello.greet","payload":{"name":"A\"da"}})", "quor://inline",
       R"("{\"id\":\"2\",\"ok\":true,\"result\":{\"greeting\":\"Hello, A\\\"da!\"}}")"},
      {R"({"id":"3","command":"hello.greet","payload":{}})", "quor://app",
       R"("{\"id\":\"3\",\"ok\":false,\"error\":{\"code\":\"handler_failed\",\"message\":\"InvalidJsonString\"}}")"},
      {R"({"id":"4","command":"hello.greet","payload":{"name":"Ada"}})", "https://elsewhere.example",
       R"("{\"id\":\"4\",\"ok\":false,\"error\":{\"code\":\"permission_denied\",\"message\":\"Bridge command is not permitted\"}}")"},
      {R"({"id":"5","command":"teskar.window.list"})", "quor://app",
       R"("{\"id\":\"5\",\"ok\":false,\"error\":{\"code\":\"permission_denied\",\"message\":\"Window API is not permitted\"}}")"},
  };
  // One runtime serves all the cases in turn, so a refused or failed request must not spoil the
  // next one.
  RuntimeHarness h;
  ASSERT_TRUE(hello::configureBridge(h.runtime()));
  for (const Case& c : cases) EXPECT_EQ(answerTo(h, c.message, c.origin), c.answer) << c.message;
}

// Checks the plain values from fillConfig and appHandle, with no runtime started.
TEST(HelloConfig, OneWindowWithWebContent) {
  teskar::AppConfig config;
  ASSERT_TRUE(hello::fillConfig(config));
  ASSERT_EQ(config.startup_windows.size(), 1u);
  EXPECT_EQ(config.startup_windows[0].label.view(), "main");
  EXPECT_EQ(config.startup_windows[0].width, 800);
  EXPECT_TRUE(config.has_web_content);
  // The folder need not exist, since appHandle only stores the path.
  const teskar::AppHandle app = hello::appHandle("/opt/hello/Resources/page");
  EXPECT_EQ(app.default_source.assets.asset_root, "/opt/hello/Resources/page");
  EXPECT_EQ(app.default_source.text, "quor://app");
}

}  // namespace
