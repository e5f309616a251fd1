/*
 * Checks the dispatcher with a fake platform: which messages are permitted, what text the page
 * gets back, which delivery service is used and what the log records. The asynchronous tests keep
 * the responders a handler was given in an AsyncState and call them later, to follow a pending
 * slot from claim to release. The mirror tests compare the automation copy with the last answer,
 * first on the real disk for file modes and then in a memory file system whose capacity can be
 * cut. The last one does this over a long random run of requests.
 */
#include "teskar/bridge/dispatch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "teskar/base/number_text.hpp"
#include "teskar/bridge/bridge_test_fixture.hpp"
#include "teskar/bridge/protocol.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/json.hpp"
#include "tests/support/disk_files.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

using testing::BridgeFixture;
using testing::errorResponse;
using testing::okResponse;

// These answers have an empty id, because no id could be read from the request.
const std::string kMalformed = errorResponse("", "invalid_request", "Bridge request is malformed");
const std::string kTooLarge = errorResponse("", "payload_too_large", "Bridge request is too large");

// The context is the result itself as zero-terminated text. The returned view points at it and not
// into the output buffer, so the dispatcher must accept results from either place.
Result<std::string_view> returnText(void* context, const BridgeCommandRequest&, std::span<char>) {
  return std::string_view(static_cast<const char*>(context));
}

// Ignores its input and fails with an error whose bare name is what the page should see.
Result<std::string_view> failBase64(void*, const BridgeCommandRequest&, std::span<char>) {
  return fail(Error::InvalidBase64);
}

// Echoes what the handler was given, as one JSON object written into the
// output buffer.
Result<std::string_view> echoRequest(void*, const BridgeCommandRequest& request, std::span<char> output) {
  ByteWriter writer(output);
  TRY(writer.write("{\"id\":"));
  TRY(writeString(writer, request.id));
  TRY(writer.write(",\"origin\":"));
  TRY(writeString(writer, request.origin));
  TRY(writer.write(",\"label\":"));
  TRY(writeString(writer, request.label));
  TRY(writer.write(",\"window\":"));
  TRY(writeU64(writer, request.window_id));
  TRY(writer.write(",\"payload\":"));
  // The payload is JSON already, so it is written as it came; writeString would quote it a second
  // time.
  TRY(writer.write(request.payload));
  TRY(writer.writeByte('}'));
  // The view points into the dispatcher's shared output buffer and is good only until the next
  // message is handled.
  return writer.view();
}

TEST(BridgeDispatch, MalformedRequestIsAnsweredWithAnEmptyIdAndLogged) {
  BridgeFixture f;
  // The id is a number instead of a string, which is enough to make the request malformed.
  const std::string message = R"({"id":1,"command":"x"})";
  ASSERT_EQ(message.size(), 22u);
  EXPECT_EQ(f.request(message), kMalformed);
  ASSERT_EQ(kMalformed.size(), 95u);
  // The log holds sizes, not contents: 22 bytes came in and the 95 bytes of the error answer went
  // out.
  const auto records = f.log.named("bridge.dispatch");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->level, TraceLevel::info);
  EXPECT_EQ(records[0]->message, "bridge request handled");
  ASSERT_NE(records[0]->field("request_bytes"), nullptr);
  EXPECT_EQ(records[0]->field("request_bytes")->u64, 22u);
  EXPECT_EQ(records[0]->field("response_bytes")->u64, 95u);
  // A refused message still marks the runtime changed and still counts as a request.
  EXPECT_TRUE(f.runtime().frame_needed);
  EXPECT_EQ(f.runtime().bridge_request_count, 1u);
}

TEST(BridgeDispatch, OversizedAndDeeplyNestedMessages) {
  BridgeFixture f;
  // One byte over the limit is refused for its size. Exactly at the limit the text is parsed, and
  // a million-fold nesting of brackets or braces must end as malformed rather than exhaust the
  // stack.
  EXPECT_EQ(f.request(std::string(kBridgeMessageLimitBytes + 1, ' ')), kTooLarge);
  EXPECT_EQ(f.request(std::string(kBridgeMessageLimitBytes, '[')), kMalformed);
  const std::string head = R"({"id":"1","command":"app.x","payload":)";
  // The opening braces fill the message up to exactly the limit, so the nesting sits inside the
  // payload of an otherwise ordinary request.
  EXPECT_EQ(f.request(head + std::string(kBridgeMessageLimitBytes - head.size(), '{')), kMalformed);
}

TEST(BridgeDispatch, ApplicationResultsAreWrittenUnchangedOrRefused) {
  BridgeFixture f;
  // These are writable arrays because the handler context is a plain void pointer. They cover
  // outer spaces, two values in one result, no result and a word that is not JSON.
  static char spaced[] = "  [1,2] ";
  static char twoValues[] = "1 2";
  static char empty[] = "";
  static char notJson[] = "nan";
  f.addCommand("app.spaced", returnText, spaced);
  f.addCommand("app.two", returnText, twoValues);
  f.addCommand("app.empty", returnText, empty);
  f.addCommand("app.nan", returnText, notJson);
  f.addCommand("app.base64", failBase64);
  for (auto name : {"app.spaced", "app.two", "app.empty", "app.nan", "app.base64"}) f.allowApplicationCommand(name);

  const std::string invalidJson = errorResponse("5", "handler_failed", "Bridge command returned invalid JSON");
  // The spaces around the array survive: a valid result is copied into the response as it is and
  // not written anew.
  EXPECT_EQ(f.request(R"({"id":"5","command":"app.spaced"})"), R"({"id":"5","ok":true,"result":  [1,2] })");
  EXPECT_EQ(f.request(R"({"id":"5","command":"app.two"})"), invalidJson);
  EXPECT_EQ(f.request(R"({"id":"5","command":"app.nan"})"), invalidJson);
  // An empty result is not an error but stands for null.
  EXPECT_EQ(f.request(R"({"id":"5","command":"app.empty"})"), okResponse("5", "null"));
  EXPECT_EQ(f.request(R"({"id":"5","command":"app.base64"})"),
            errorResponse("5", "handler_failed", "InvalidBase64"));
  // Failed handlers are logged like successful ones, one record for each request.
  EXPECT_EQ(f.log.count("bridge.dispatch"), 5u);
}

TEST(BridgeDispatch, HandlerSeesTheRequestAndWhereItCameFrom) {
  BridgeFixture f;
  f.addCommand("app.echo", echoRequest);
  f.allowApplicationCommand("app.echo");
  // Origin, window and payload differ from the usual ones, so that the echo shows the values of
  // this message and not defaults.
  ASSERT_TRUE(f.dispatch(R"({"id":"e1","command":"app.echo","payload":{"a":[1]}})", "quor://inline", 3, "main"));
  EXPECT_EQ(f.responses().back(),
            okResponse("e1", R"({"id":"e1","origin":"quor://inline","label":"main","window":3,"payload":{"a":[1]}})"));
}

TEST(BridgeDispatch, ApplicationPolicyDecidesBeforeTheCommandList) {
  BridgeFixture f;
  static char one[] = "1";
  f.addCommand("app.known", returnText, one);
  // Only app.known has both a rule and a handler. app.ghost and app.guarded have rules alone, so
  // an unknown_command answer for them proves that the policy let the request through.
  auto& policy = f.runtime().bridge_commands.policy;
  policy.enabled = true;
  ASSERT_TRUE(policy.rules.push(testing::policyRule("app.known", {}, {"quor://app"}), Error::StringTooLong));
  ASSERT_TRUE(policy.rules.push(testing::policyRule("app.ghost", {}, {"quor://app"}), Error::StringTooLong));
  ASSERT_TRUE(policy.rules.push(testing::policyRule("app.guarded", {"files"}, {}), Error::StringTooLong));

  const std::string refused = errorResponse("1", "permission_denied", "Bridge command is not permitted");
  EXPECT_EQ(f.request(R"({"id":"1","command":"app.known"})"), okResponse("1", "1"));
  // The same command from an origin its rule does not list.
  EXPECT_EQ(f.request(R"({"id":"1","command":"app.known"})", "quor://inline"), refused);
  // Allowed by the policy but not registered.
  EXPECT_EQ(f.request(R"({"id":"1","command":"app.ghost"})"),
            errorResponse("1", "unknown_command", "Bridge command is not registered"));
  // Not in the policy at all: refused before the command list is consulted.
  EXPECT_EQ(f.request(R"({"id":"1","command":"app.nowhere"})"), refused);
  // A prefix lookalike of a built-in namespace goes the application path.
  EXPECT_EQ(f.request(R"({"id":"1","command":"teskar.windows.list"})"), refused);
  // Required permission missing, then granted through the security list.
  EXPECT_EQ(f.request(R"({"id":"1","command":"app.guarded"})"), refused);
  // A rule's permission is looked up in the security list once that list is not empty, so adding
  // "files" changes the next answer from refused to unregistered.
  ASSERT_TRUE(f.runtime().bridge_security.permissions.push(testing::permissionName("files"), Error::StringTooLong));
  EXPECT_EQ(f.request(R"({"id":"1","command":"app.guarded"})"),
            errorResponse("1", "unknown_command", "Bridge command is not registered"));

  // An unconfigured application refuses everything.
  f.runtime().bridge_commands.configured = false;
  // The rule and the handler are both still there, but without the configured flag neither is
  // looked at.
  EXPECT_EQ(f.request(R"({"id":"1","command":"app.known"})"), refused);
}

TEST(BridgeDispatch, BuiltinPolicyRefusesNamespacesItHasNoRuleFor) {
  BridgeFixture f;
  auto& policy = f.runtime().builtin_policy;
  policy.enabled = true;
  // Two commands of the dialog namespace get rules and showMessage does not: permission goes by
  // the full command name, not by its prefix.
  ASSERT_TRUE(policy.rules.push(testing::policyRule("teskar.dialog.openFile", {}, {"quor://app", "quor://inline"}), Error::StringTooLong));
  ASSERT_TRUE(policy.rules.push(testing::policyRule("teskar.dialog.saveFile", {}, {"quor://app", "quor://inline"}), Error::StringTooLong));

  struct Case {
    std::string_view command;
    std::string_view message;
  };
  const Case refusals[] = {
      {"teskar.window.list", "Window API is not permitted"},
      {"teskar.dialog.showMessage", "Dialog API is not permitted"},
      {"teskar.command.list", "Command API is not permitted"},
      {"teskar.view.list", "View API is not permitted"},
      {"teskar.webview.list", "WebView API is not permitted"},
      {"teskar.platform.supports", "Platform API is not permitted"},
      {"teskar.clipboard.readText", "Clipboard API is not permitted"},
      {"teskar.credentials.get", "Credentials API is not permitted"},
      {"teskar.os.openUrl", "OS API is not permitted"},
  };
  // A refusal uses the text of the command's namespace, so each row also shows that the prefix was
  // routed to the right table entry.
  for (const auto& c : refusals) {
    const std::string message = "{\"id\":\"2\",\"command\":\"" + std::string(c.command) + "\"}";
    EXPECT_EQ(f.request(message), errorResponse("2", "permission_denied", c.message)) << c.command;
  }
  // No dialog answer is queued, so a permitted openFile reports null. The next request differs
  // only in its origin.
  EXPECT_EQ(f.request(R"({"id":"3","command":"teskar.dialog.openFile"})"), okResponse("3", "null"));
  EXPECT_EQ(f.request(R"({"id":"3","command":"teskar.dialog.openFile"})", "https://evil.example"),
            errorResponse("3", "permission_denied", "Dialog API is not permitted"));
  // Built-in requests are not logged.
  EXPECT_EQ(f.log.count("bridge.dispatch"), 0u);
}

TEST(BridgeDispatch, OriginFallbackWhileTheBuiltinPolicyIsDisabled) {
  struct Case {
    std::vector<std::string_view> permissions;
    std::string_view command;
    bool allowed;
  };
  // An empty security list permits everything that has a fallback permission. "window" also covers
  // the command and view namespaces, but "view" does not cover windows. OS and credentials have no
  // fallback permission, so no list opens them.
  const Case cases[] = {
      {{}, "teskar.view.list", true},
      {{"window"}, "teskar.command.list", true},
      {{"window"}, "teskar.view.list", true},
      {{"view"}, "teskar.window.list", false},
      {{"view"}, "teskar.view.list", true},
      {{}, "teskar.os.openUrl", false},
      {{"window"}, "teskar.os.openUrl", false},
      {{}, "teskar.credentials.get", false},
  };
  for (const auto& c : cases) {
    // Each case needs a new fixture, because permissions are only added and would pile up from
    // case to case.
    BridgeFixture f;
    f.runtime().bridge_security.builtin_origin_fallback = true;
    f.addAllowedOrigin("quor://app");
    for (auto name : c.permissions)
      ASSERT_TRUE(f.runtime().bridge_security.permissions.push(testing::permissionName(name), Error::StringTooLong));
    const std::string message = "{\"id\":\"4\",\"command\":\"" + std::string(c.command) + "\"}";
    const auto answer = f.request(message);
    // Only the permission is judged here. A command that got through may still fail for another
    // reason, and that counts as allowed.
    EXPECT_EQ(answer.find("permission_denied") == std::string::npos, c.allowed) << c.command << " " << answer;
    // From an origin that is not listed, everything is refused.
    EXPECT_NE(f.request(message, "quor://other").find("permission_denied"), std::string::npos) << c.command;
  }

  // Even a wildcard origin permits nothing while the fallback switch is off.
  BridgeFixture noFallback;
  noFallback.addAllowedOrigin("*");
  EXPECT_EQ(noFallback.request(R"({"id":"4","command":"teskar.view.list"})"),
            errorResponse("4", "permission_denied", "View API is not permitted"));
}

TEST(BridgeDispatch, UnknownNamesInsideANamespaceAnswerUnknownCommand) {
  BridgeFixture f;
  f.runtime().config.has_web_content = true;
  // Both names are permitted so that they reach their namespace's own dispatcher, which is the one
  // to report them as unknown.
  f.allowBuiltins({"teskar.window.nothing", "teskar.webview.x"});
  EXPECT_EQ(f.request(R"({"id":"6","command":"teskar.window.nothing"})"),
            errorResponse("6", "unknown_command", "Unknown window command"));
  EXPECT_EQ(f.request(R"({"id":"6","command":"teskar.webview.x"})"),
            errorResponse("6", "unknown_command", "Unknown WebView command"));
}

TEST(BridgeDispatch, DeliveryRoute) {
  {
    // A child web view is answered through completeWebViewBridge with its label.
    BridgeFixture f;
    // The command does not exist, but its error is an answer like any other, and that is all these
    // delivery tests need.
    f.allowBuiltin("teskar.os.nothing");
    ASSERT_TRUE(f.dispatch(R"({"id":"7","command":"teskar.os.nothing"})", "quor://app", 2, "panel"));
    const auto calls = f.platform.callsOf(PlatformSlot::completeWebViewBridge);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], "2");
    EXPECT_EQ(calls[0].args[1], "\"panel\"");
  }
  {
    // Without it, a child web view cannot be answered and the message fails.
    BridgeFixture f;
    f.allowBuiltin("teskar.os.nothing");
    f.platform.setPresent(PlatformSlot::completeWebViewBridge, false);
    f.refreshPlatform();
    const auto status = f.dispatch(R"({"id":"7","command":"teskar.os.nothing"})", "quor://app", 2, "panel");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), Error::UnsupportedService);
    // The failed delivery returns before the runtime is marked changed.
    EXPECT_FALSE(f.runtime().frame_needed);
    // The main web view of window 2 goes through completeWindowBridge.
    ASSERT_TRUE(f.dispatch(R"({"id":"8","command":"teskar.os.nothing"})", "quor://app", 2, "main"));
    EXPECT_EQ(f.platform.callsOf(PlatformSlot::completeWindowBridge).size(), 1u);
    // With only completeBridge, window 1's main web view is still answered.
    f.platform.setPresent(PlatformSlot::completeWindowBridge, false);
    f.refreshPlatform();
    ASSERT_TRUE(f.dispatch(R"({"id":"9","command":"teskar.os.nothing"})", "quor://app", 1, "main"));
    EXPECT_EQ(f.platform.callsOf(PlatformSlot::completeBridge).size(), 1u);
    // completeBridge takes no window, so it may serve only window 1; window 2 has no way left and
    // the message fails.
    const auto other = f.dispatch(R"({"id":"9","command":"teskar.os.nothing"})", "quor://app", 2, "main");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), Error::UnsupportedService);
  }
}

TEST(BridgeDispatch, OversizedResultIsAnsweredWithAShortInternalError) {
  BridgeFixture f;
  // The result is valid JSON but two bytes longer than the whole response buffer because of its
  // quotes. The page must get a short error rather than cut JSON.
  static std::string big = "\"" + std::string(kBridgeResponseBytes, 'x') + "\"";
  f.addCommand("app.big", returnText, big.data());
  f.allowApplicationCommand("app.big");
  EXPECT_EQ(f.request(R"({"id":"b","command":"app.big"})"),
            errorResponse("b", "internal_error", "Native response buffer is too small"));
}

// ---------------------------------------------------------------- async

struct AsyncState {
  // What keepResponder records and how it should behave. The responders and ids run in parallel,
  // one entry for each accepted command that is still to be answered by the test.
  std::vector<BridgeResponder> responders;
  std::vector<std::string> ids;
  std::optional<Error> fail_with;
  bool answer_at_once = false;
};

// Answers before it fails, so setting both options gives a handler that has already responded when
// it returns its error. A failing run stores no responder, but one that answered at once and
// succeeded does store its used one.
Status keepResponder(void* context, const BridgeCommandRequest& request, const BridgeResponder& responder) {
  auto& state = *static_cast<AsyncState*>(context);
  if (state.answer_at_once) {
    std::array<char, 256> buffer;
    TRY(responder(writeSuccessResponse(buffer, request.id, "\"now\"")));
  }
  if (state.fail_with) return fail(*state.fail_with);
  state.responders.push_back(responder);
  // Copied into a string because the id belongs to the request, which is gone when the test
  // answers.
  state.ids.emplace_back(request.id);
  return {};
}

TEST(BridgeDispatchAsync, AnswersLaterThroughItsResponderOnce) {
  BridgeFixture f;
  AsyncState state;
  f.addAsyncCommand("app.later", keepResponder, &state);
  f.allowApplicationCommand("app.later");

  ASSERT_TRUE(f.dispatch(R"({"id":"a1","command":"app.later"})", "quor://app", 2, "panel"));
  // Accepting the command sends nothing yet.
  EXPECT_TRUE(f.responses().empty());
  ASSERT_EQ(state.responders.size(), 1u);
  // The address must be read before the responder is called, since these views point into the
  // pending slot.
  EXPECT_EQ(state.responders[0].origin, "quor://app");
  EXPECT_EQ(state.responders[0].label, "panel");
  EXPECT_EQ(state.responders[0].window_id, 2u);

  // The responder sends the text as it stands, so the test writes the whole response itself, id
  // included.
  ASSERT_TRUE(state.responders[0](R"({"id":"a1","ok":true,"result":7})"));
  ASSERT_EQ(f.responses().size(), 1u);
  EXPECT_EQ(f.responses()[0], R"({"id":"a1","ok":true,"result":7})");
  const auto calls = f.platform.callsOf(PlatformSlot::completeWebViewBridge);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[1], "\"panel\"");

  // The first call freed the slot, so the second one fails and the page gets nothing more.
  const auto again = state.responders[0]("{}");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), Error::AsyncBridgeResponseAlreadyCompleted);
  EXPECT_EQ(f.responses().size(), 1u);
}

TEST(BridgeDispatchAsync, SixtyFifthPendingCommandIsRefusedUntilOneIsAnswered) {
  BridgeFixture f;
  AsyncState state;
  f.addAsyncCommand("app.later", keepResponder, &state);
  f.allowApplicationCommand("app.later");
  // Fills all 64 slots with commands that are never finished by themselves.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(f.dispatch(R"({"id":"p","command":"app.later"})"));
  EXPECT_TRUE(f.responses().empty());
  EXPECT_EQ(f.request(R"({"id":"p65","command":"app.later"})"),
            errorResponse("p65", "internal_error", "AsyncBridgeResponseLimitReached"));
  // Answering any one of them, here the eleventh, is enough to make room for another.
  ASSERT_TRUE(state.responders[10]("{}"));
  ASSERT_TRUE(f.dispatch(R"({"id":"p66","command":"app.later"})"));
  // 64 from the loop and one for p66; p65 was refused before its handler ran and left no
  // responder.
  EXPECT_EQ(state.responders.size(), 65u);
  EXPECT_EQ(f.responses().size(), 2u);  // the refusal and the one answer
}

TEST(BridgeDispatchAsync, OversizedOriginOrLabelIsRefused) {
  BridgeFixture f;
  AsyncState state;
  f.addAsyncCommand("app.later", keepResponder, &state);
  f.allowApplicationCommand("app.later");
  // An origin of 513 bytes, and further down a label of 65, are too long for a slot. They are
  // refused rather than cut, because a cut address would no longer match its web view.
  const std::string origin(513, 'o');
  ASSERT_TRUE(f.dispatch(R"({"id":"o","command":"app.later"})", origin));
  EXPECT_EQ(f.responses().back(), errorResponse("o", "internal_error", "BridgeOriginTooLarge"));
  const std::string label(65, 'l');
  ASSERT_TRUE(f.dispatch(R"({"id":"l","command":"app.later"})", "quor://app", 1, label));
  EXPECT_EQ(f.responses().back(), errorResponse("l", "internal_error", "WebViewLabelTooLarge"));
  // The slot is claimed before the handler is called, so neither request reached it.
  EXPECT_TRUE(state.responders.empty());
}

TEST(BridgeDispatchAsync, RefusedByPolicyIsAnsweredAtOnce) {
  BridgeFixture f;
  AsyncState state;
  f.addAsyncCommand("app.later", keepResponder, &state);
  // The command is registered but has no rule, so the page gets a refusal instead of waiting for
  // an answer that would not come.
  EXPECT_EQ(f.request(R"({"id":"r","command":"app.later"})"),
            errorResponse("r", "permission_denied", "Bridge command is not permitted"));
  EXPECT_TRUE(state.responders.empty());
}

TEST(BridgeDispatchAsync, FailingHandlerIsAnsweredAndFreesItsSlot) {
  BridgeFixture f;
  AsyncState state;
  state.fail_with = Error::InvalidBase64;
  f.addAsyncCommand("app.later", keepResponder, &state);
  f.allowApplicationCommand("app.later");
  // 70 is more than the 64 slots. If a failure kept its slot, the 65th request would be answered
  // with AsyncBridgeResponseLimitReached instead of the handler's error.
  for (int i = 0; i < 70; ++i) {
    ASSERT_TRUE(f.dispatch(R"({"id":"f","command":"app.later"})"));
  }
  const auto answers = f.responses();
  ASSERT_EQ(answers.size(), 70u);
  // Every one answered as a synchronous handler failure; no slot leaked.
  for (const auto& answer : answers) EXPECT_EQ(answer, errorResponse("f", "handler_failed", "InvalidBase64"));
  for (const auto& slot : f.runtime().pending_bridge_responses.slots) EXPECT_FALSE(slot.in_use);
}

TEST(BridgeDispatchAsync, HandlerThatAnswersAtOnceIsNotAnsweredTwice) {
  BridgeFixture f;
  AsyncState state;
  state.answer_at_once = true;
  f.addAsyncCommand("app.later", keepResponder, &state);
  f.allowApplicationCommand("app.later");
  ASSERT_TRUE(f.dispatch(R"({"id":"n","command":"app.later"})"));
  // From here on the handler answers and then returns an error. The slot is already free by then,
  // which tells the dispatcher not to send a second answer.
  state.fail_with = Error::InvalidBase64;
  ASSERT_TRUE(f.dispatch(R"({"id":"m","command":"app.later"})"));
  const auto answers = f.responses();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], okResponse("n", "\"now\""));
  EXPECT_EQ(answers[1], okResponse("m", "\"now\""));
}

// ---------------------------------------------------------------- mirror

class TempDirectory {
 public:
  TempDirectory() {
    // mkdtemp replaces the X characters in place, so it needs a writable array. The path is copied
    // into the member before the array goes out of scope.
    char pattern[] = "/tmp/teskar-bridge-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDirectory() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using testing::diskModeOf;
using testing::readDiskFile;

TEST(BridgeResponseMirror, PrivateFilesAndNoSecrets) {
  TempDirectory temp;
  const std::string directory = temp.path() + "/automation";
  const std::string file = directory + "/bridge-response.txt";
  BridgeFixture f;
  f.allowBuiltins({"teskar.credentials.get", "teskar.os.nothing"});
  // Setting the server alone writes nothing; the separate flag below switches the mirroring on.
  ASSERT_TRUE(setAutomationServer(f.runtime().automation, 1, posixFileSystem(), directory, ""));

  // Nothing is mirrored while automation is off.
  ASSERT_TRUE(f.dispatch(R"({"id":1,"command":"x"})"));
  EXPECT_FALSE(std::filesystem::exists(directory));

  f.runtime().automation_enabled = true;
  ASSERT_TRUE(f.dispatch(R"({"id":1,"command":"x"})"));
  EXPECT_EQ(readDiskFile(file), kMalformed);
  // Directory and file must be open to their owner only, as the answers may hold the application's
  // data.
  EXPECT_EQ(diskModeOf(directory), 0700u);
  EXPECT_EQ(diskModeOf(file), 0600u);

  // An existing file with wider permissions is narrowed when replaced.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_TRUE(f.dispatch(R"({"id":"2","command":"teskar.os.nothing"})"));
  EXPECT_EQ(readDiskFile(file), errorResponse("2", "unknown_command", "Unknown OS command"));
  EXPECT_EQ(diskModeOf(file), 0600u);

  // A response carrying a secret is not copied, and the copy of the one
  // before is gone: it does not pass for this one.
  f.platform.system().credentials[{"svc", "acct"}] = "hunter2";
  ASSERT_TRUE(f.dispatch(R"({"id":"c","command":"teskar.credentials.get","payload":{"service":"svc","account":"acct"}})"));
  // The page itself does get the secret; only the copy is held back.
  EXPECT_EQ(f.responses().back(), okResponse("c", "\"hunter2\""));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(BridgeResponseMirror, FailureIsLoggedAndDoesNotFailTheDelivery) {
  BridgeFixture f;
  f.runtime().automation_enabled = true;
  // The directory's place is taken by a file.
  TempDirectory temp;
  // The automation directory is set to the path of an ordinary file, so nothing can be created
  // below it.
  const std::string blocked = temp.path() + "/file";
  { std::ofstream(blocked) << "x"; }
  ASSERT_TRUE(setAutomationServer(f.runtime().automation, 1, posixFileSystem(), blocked, ""));
  ASSERT_TRUE(f.dispatch(R"({"id":1,"command":"x"})"));
  EXPECT_EQ(f.responses().size(), 1u);
  const auto failures = f.log.named("automation.bridge_response_failed");
  // Both the write and the removal after it are tried on a path that cannot work, but only the
  // write is logged.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0]->message, "NotADirectory");
}

// A response larger than the room left on the disk: it is still delivered,
// the copy of the previous response is gone (it does not pass for this
// one), no temporary file is left, the failure is logged once, and once
// there is room again the copy is the newest response.
TEST(BridgeResponseMirror, AFullDiskLeavesNoEarlierResponse) {
  test::MemoryFileSystem fs;
  const std::string file = "auto/bridge-response.txt";
  // Large compared with the short malformed-request answer, so that the room on the disk decides
  // whether the copy can be written.
  const std::string big_text(20000, 'i');
  const std::string big_request = R"({"id":"b","command":"app.echo","payload":")" + big_text + R"("})";
  BridgeFixture f;
  f.addCommand("app.echo", echoRequest);
  f.allowApplicationCommand("app.echo");
  ASSERT_TRUE(setAutomationServer(f.runtime().automation, 1, fs, "auto", ""));
  f.runtime().automation_enabled = true;
  fs.limitWriteChunk(4096);
  // Runs from 0 to 20937 in steps of 997. The answer is longer than 20000 bytes, so every room up
  // to 19940 is too small and only the last one can hold it.
  for (std::size_t room = 0; room < 21000; room += 997) {
    SCOPED_TRACE(room);
    // The limit is lifted for a moment so that there is an earlier copy, which the large answer
    // must then replace or remove.
    fs.limitCapacity(SIZE_MAX);
    ASSERT_TRUE(f.dispatch(R"({"id":1,"command":"x"})"));
    const std::string old_response = fs.contents(file);
    ASSERT_EQ(old_response, f.responses().back());
    // The old copy still takes up its space while the new one is written, so `room` is exactly
    // what the new one has.
    fs.limitCapacity(old_response.size() + room);

    const std::size_t failures = f.log.named("automation.bridge_response_failed").size();
    ASSERT_TRUE(f.dispatch(big_request));
    const std::string big_response = f.responses().back();
    ASSERT_GT(big_response.size(), big_text.size());
    // The copy is written whole or not at all, so having room for all but one byte counts the same
    // as having none.
    const bool fitted = room >= big_response.size();
    EXPECT_EQ(fs.exists(file) ? fs.contents(file) : "absent", fitted ? big_response : "absent");
    EXPECT_FALSE(fs.hasTemporaryOf(file));
    EXPECT_EQ(f.log.named("automation.bridge_response_failed").size(), failures + (fitted ? 0 : 1));

    fs.limitCapacity(SIZE_MAX);
    // The failure before must not have left anything behind that stops the next write.
    ASSERT_TRUE(f.dispatch(big_request));
    EXPECT_EQ(fs.contents(file), big_response);
  }
}

// The rule the copy keeps, over a seeded run of every kind of request: after
// each request (or a later answer of an asynchronous one) the copy is the
// answer the page was just given when that answer is one to copy and was
// written, and there is no copy otherwise (an answer carrying a secret, an
// answer the platform did not deliver, one the disk had no room for, an
// asynchronous command not answered yet); never an earlier answer.
TEST(BridgeResponseMirror, NoEarlierAnswerPassesForOneNotWritten) {
  test::MemoryFileSystem fs;
  const std::string file = "auto/bridge-response.txt";
  BridgeFixture f;
  AsyncState state;
  f.addCommand("app.echo", echoRequest);
  f.addCommand("app.fail", failBase64);
  f.addAsyncCommand("app.later", keepResponder, &state);
  for (const char* name : {"app.echo", "app.fail", "app.later"}) f.allowApplicationCommand(name);
  f.allowBuiltins({"teskar.credentials.get", "teskar.credentials.set", "teskar.credentials.delete",
                   "teskar.os.nothing"});
  f.platform.system().credentials[{"svc", "acct"}] = "hunter2";
  ASSERT_TRUE(setAutomationServer(f.runtime().automation, 1, fs, "auto", ""));
  f.runtime().automation_enabled = true;

  enum Step { echo, failing, malformed, unknown, secret, undelivered, full_disk, later, later_at_once, respond };
  // Taken from the last enumerator, so a new kind of step belongs before `respond` or this count
  // will miss it.
  constexpr int kSteps = respond + 1;
  // A fixed seed gives the same steps on each run, so the step number in a failure message can be
  // found again.
  std::mt19937_64 random(107);
  std::size_t absent_after_write = 0;
  for (int n = 0; n < 2000; ++n) {
    const auto step = static_cast<Step>(random() % kSteps);
    SCOPED_TRACE("step " + std::to_string(n) + " kind " + std::to_string(step));
    const std::string id = std::to_string(n);
    // Cleared before the responses are counted, so that `before` and the later count start from
    // the same state.
    f.platform.clearCalls();
    const std::size_t before = f.responses().size();
    const bool had_copy = fs.exists(file);
    // Whether this step's answer is one to copy.
    bool copied = true;
    switch (step) {
      case echo:
        // The step number is both id and payload, so each echo differs from all others and an old
        // copy cannot pass for it.
        ASSERT_TRUE(f.dispatch(R"({"id":")" + id + R"(","command":"app.echo","payload":)" + id + "}"));
        break;
      case failing:
        ASSERT_TRUE(f.dispatch(R"({"id":")" + id + R"(","command":"app.fail"})"));
        break;
      case malformed:
        // The object is not closed, so the request is cut short and cannot be parsed.
        ASSERT_TRUE(f.dispatch(R"({"id":)" + id));
        break;
      case unknown:
        ASSERT_TRUE(f.dispatch(R"({"id":")" + id + R"(","command":"teskar.os.nothing"})"));
        break;
      // The three commands may succeed or fail, depending on what the steps before did to the
      // stored secret. Either way there must be no copy, because the whole namespace is marked
      // secret.
      case secret: {
        constexpr const char* kWords[] = {"get", "set", "delete"};
        const std::string word = kWords[random() % 3];
        ASSERT_TRUE(f.dispatch(R"({"id":")" + id + R"(","command":"teskar.credentials.)" + word +
                               R"(","payload":{"service":"svc","account":"acct","secret":"hunter2"}})"));
        copied = false;
        break;
      }
      case undelivered:
        // The failure is set for this one step and taken back below. The dispatch itself reports
        // it, unlike a failed copy.
        f.platform.failWith(PlatformSlot::completeWebViewBridge, Error::UnsupportedService);
        EXPECT_FALSE(f.dispatch(R"({"id":")" + id + R"(","command":"app.echo","payload":1})"));
        f.platform.behavior(PlatformSlot::completeWebViewBridge).error.reset();
        copied = false;
        break;
      case full_disk: {
        // The capacity is set to just what the directory holds now, so there is no room for even
        // one more byte. The page still gets its answer, which is why the dispatch must succeed.
        std::size_t used = 0;
        for (const std::string& name : fs.namesIn("auto")) used += fs.contents("auto/" + name).size();
        fs.limitCapacity(used);
        ASSERT_TRUE(f.dispatch(R"({"id":")" + id + R"(","command":"app.echo","payload":)" + id + "}"));
        fs.limitCapacity(SIZE_MAX);
        copied = false;
        break;
      }
      case later:
        // Nothing is answered yet, but the earlier copy must go as soon as the command is handed
        // over.
        ASSERT_TRUE(f.dispatch(R"({"id":")" + id + R"(","command":"app.later"})"));
        copied = false;
        break;
      case later_at_once:
        state.answer_at_once = true;
        ASSERT_TRUE(f.dispatch(R"({"id":")" + id + R"(","command":"app.later"})"));
        state.answer_at_once = false;
        state.responders.pop_back();  // answered: nothing to answer later
        break;
      case respond: {
        // Leaves the whole step and not just the switch: nothing was sent, so there is nothing to
        // compare.
        if (state.responders.empty()) continue;
        const std::size_t pick = random() % state.responders.size();
        // Copied before its entry is erased, and erased before it is called, because a responder
        // may be used only once.
        const BridgeResponder responder = state.responders[pick];
        state.responders.erase(state.responders.begin() + static_cast<std::ptrdiff_t>(pick));
        // The id is that of this step and not of the command being answered. The text is delivered
        // unchanged, so a new id makes this answer distinct from the earlier ones.
        ASSERT_TRUE(responder(okResponse(id, "\"answered later\"")));
        break;
      }
    }
    const auto responses = f.responses();
    const bool answered = responses.size() > before;
    if (copied) {
      ASSERT_TRUE(answered);
      EXPECT_EQ(fs.contents(file), responses.back());
    } else {
      EXPECT_FALSE(fs.exists(file)) << "holds " << fs.contents(file);
      // Counts only the steps that found a copy to remove; the others would pass even if the
      // dispatcher removed nothing.
      if (had_copy) ++absent_after_write;
    }
    EXPECT_FALSE(fs.hasTemporaryOf(file));
    // Holds after every step, whatever its kind: the secret must not reach the copy.
    EXPECT_EQ(fs.contents(file).find("hunter2"), std::string::npos);
    // One wrong copy would make the following steps fail too, so the run ends at the first
    // failure.
    if (::testing::Test::HasFailure()) return;
  }
  // Guards against a run that proves nothing. Four of the ten kinds leave no copy and about six in
  // ten steps find one from before, so some 480 of the 2000 steps should count.
  EXPECT_GT(absent_after_write, 300u) << "too few steps met an earlier copy";
}

}  // namespace
}  // namespace teskar
