/*
 * Checks the credential commands from JSON request to JSON response against the recording
 * platform's in-memory store. The tests cover a full life cycle of one credential, the limits on
 * its fields, the answers to platform failures, and the rule that a secret shows up neither in the
 * log nor in recorded calls other than the response deliveries.
 */
#include <gtest/gtest.h>

#include "teskar/bridge/bridge_test_fixture.hpp"

namespace teskar {
namespace {

using testing::BridgeFixture;
using testing::errorResponse;
using testing::okResponse;

class CredentialCommands : public ::testing::Test {
 protected:
  CredentialCommands() {
    // "list" has no handler; it is allowed so that the request gets past the policy to the
    // dispatcher's unknown-command answer.
    f.allowBuiltins({"teskar.credentials.set", "teskar.credentials.get", "teskar.credentials.delete",
                     "teskar.credentials.list"});
  }

  std::string send(std::string_view command, const std::string& payload) {
    return f.request("{\"id\":\"k\",\"command\":\"teskar.credentials." + std::string(command) +
                     "\",\"payload\":" + payload + "}");
  }

  BridgeFixture f;
  // Holds the two members without braces, so a test can append a secret before closing the object.
  const std::string key = R"("service":"orvalis.sync","account":"ada")";
  const std::string invalid = errorResponse("k", "invalid_request", "Credential options are invalid");
  const std::string tooLarge = errorResponse("k", "invalid_request", "Credential field is too large");
};

TEST_F(CredentialCommands, SetGetDeleteRoundTrip) {
  // Nothing is stored yet, and the answer is a successful null.
  EXPECT_EQ(send("get", "{" + key + "}"), okResponse("k", "null"));
  // The JSON escapes decode to p"w\d, which the next check finds in the store; the get after it
  // must escape the text again.
  EXPECT_EQ(send("set", "{" + key + R"(,"secret":"p\"w\\d"})"), okResponse("k", "true"));
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((f.platform.system().credentials[{"orvalis.sync", "ada"}]), "p\"w\\d");
  EXPECT_EQ(send("get", "{" + key + "}"), okResponse("k", R"("p\"w\\d")"));
  EXPECT_EQ(send("delete", "{" + key + "}"), okResponse("k", "true"));
  EXPECT_EQ(send("delete", "{" + key + "}"), okResponse("k", "false"));
  EXPECT_EQ(send("get", "{" + key + "}"), okResponse("k", "null"));
  // "value" is accepted in place of "secret", and the get that follows proves it was stored.
  EXPECT_EQ(send("set", "{" + key + R"(,"value":"v"})"), okResponse("k", "true"));
  EXPECT_EQ(send("get", "{" + key + "}"), okResponse("k", "\"v\""));
  EXPECT_EQ(send("list", "{}"), errorResponse("k", "unknown_command", "Unknown credentials command"));
}

TEST_F(CredentialCommands, Validation) {
  struct Case {
    std::string payload;
    std::string answer;
  };
  // The cases pair the accepted lengths of 128 for the service and 4096 for the secret with
  // lengths one byte over, and add an account of 257 bytes, one over its limit.
  const Case cases[] = {
      {"{" + key + "}", invalid},  // set without a secret
      {R"({"account":"a","secret":"s"})", invalid},
      {R"({"service":"","account":"a","secret":"s"})", invalid},
      {R"({"service":"s","account":"a","secret":"x\u0000y"})", invalid},
      {R"({"service":"s","account":"a","secret":""})", invalid},
      {"{\"service\":\"" + std::string(129, 's') + R"(","account":"a","secret":"s"})", tooLarge},
      {"{\"service\":\"" + std::string(128, 's') + R"(","account":"a","secret":"s"})", okResponse("k", "true")},
      {"{\"service\":\"s\",\"account\":\"" + std::string(257, 'a') + R"(","secret":"s"})", tooLarge},
      {"{\"service\":\"s\",\"account\":\"a\",\"secret\":\"" + std::string(4097, 'x') + "\"}", tooLarge},
      {"{\"service\":\"s\",\"account\":\"a\",\"secret\":\"" + std::string(4096, 'x') + "\"}", okResponse("k", "true")},
  };
  for (const auto& c : cases) EXPECT_EQ(send("set", c.payload), c.answer) << c.payload;
  // get builds its key with the same checks as set, so a missing account is refused there too.
  EXPECT_EQ(send("get", R"({"service":"s"})"), invalid);
}

TEST_F(CredentialCommands, PlatformAnswers) {
  f.platform.failWith(PlatformSlot::getCredential, Error::NoSpaceLeft);
  EXPECT_EQ(send("get", "{" + key + "}"), errorResponse("k", "internal_error", "Native response buffer is too small"));
  // AccessDenied is answered with the general failure message, whereas the NoSpaceLeft error above
  // has a text of its own.
  f.platform.failWith(PlatformSlot::deleteCredential, Error::AccessDenied);
  EXPECT_EQ(send("delete", "{" + key + "}"), errorResponse("k", "internal_error", "Native command failed"));
  // This needs the refresh that follows, because the runtime works on its own copy of the table.
  f.platform.setPresent(PlatformSlot::setCredential, false);
  f.refreshPlatform();
  EXPECT_EQ(send("set", "{" + key + R"(,"secret":"s"})"),
            errorResponse("k", "invalid_request", "Native service is not available on this platform"));
}

TEST_F(CredentialCommands, SecretsReachNoLogRecordAndNoRecordedCall) {
  f.runtime().automation_enabled = false;
  // Both commands must succeed first; otherwise the secret might never have travelled, and the
  // searches below would prove nothing.
  ASSERT_EQ(send("set", "{" + key + R"(,"secret":"hunter2-secret"})"), okResponse("k", "true"));
  ASSERT_EQ(send("get", "{" + key + "}"), okResponse("k", "\"hunter2-secret\""));
  for (const auto& record : f.log.records()) {
    // A record without a message is searched as an empty text, so it passes.
    EXPECT_EQ(record.message.value_or("").find("hunter2"), std::string::npos) << record.name;
    for (const auto& field : record.fields) EXPECT_EQ(field.text.find("hunter2"), std::string::npos);
  }
  for (const auto& call : f.platform.calls()) {
    // The completion calls carry the response to get, which has to contain the secret, so they are
    // left out of the search.
    if (call.slot == PlatformSlot::completeWindowBridge || call.slot == PlatformSlot::completeWebViewBridge ||
        call.slot == PlatformSlot::completeBridge)
      continue;
    // Other recorded calls, including those that stored and fetched the credential, must not show
    // the secret in their JSON form.
    EXPECT_EQ(call.json().find("hunter2"), std::string::npos) << call.json();
  }
}

}  // namespace
}  // namespace teskar
