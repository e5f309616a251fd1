/*
 * Gives bridge tests a live runtime wired to a recording platform and a capturing log, plus
 * builders for the exact JSON envelopes they expect back. A test first opens the policies or
 * registers commands, then sends a message through dispatch or request. The message runs through
 * handleBridgeMessage, and the answer is read back from the platform's recorded completion calls.
 * The runtime holds its own copy of the platform table, so a slot change on the recording platform
 * counts only after refreshPlatform.
 */
#pragma once

// A runtime over the recording platform (with its in-memory system
// services) and a capturing log, for tests of the bridge. Included by tests
// only.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/bridge/dispatch.hpp"
#include "teskar/bridge/payload.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/app_recorder.hpp"
#include "tests/support/capture_log_sink.hpp"
#include "tests/support/recording_platform.hpp"

namespace teskar::testing {

inline BridgePermissionName permissionName(std::string_view name) {
  BridgePermissionName text;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
  // stand in a function that returns one.
  EXPECT_TRUE(text.assign(name, Error::StringTooLong));
  return text;
}

inline PolicyRule policyRule(std::string_view command, std::initializer_list<std::string_view> required,
                             std::initializer_list<std::string_view> origins) {
  PolicyRule rule;
  EXPECT_TRUE(rule.command.assign(command, Error::StringTooLong));
  // The same error covers a name that is too long and a list that is full, so a failure here can
  // mean either.
  for (auto name : required) EXPECT_TRUE(rule.required_permissions.push(permissionName(name), Error::StringTooLong));
  for (auto origin : origins) {
    BridgePolicyOrigin text;
    EXPECT_TRUE(text.assign(origin, Error::StringTooLong));
    EXPECT_TRUE(rule.allowed_origins.push(text, Error::StringTooLong));
  }
  return rule;
}

class BridgeFixture {
 public:
  BridgeFixture() {
    auto created = createRuntime();
    EXPECT_TRUE(created);
    runtime_ = *created;
    platform.system().enabled = true;
    refreshPlatform();
    runtime_->trace_sink = log.sink();
    runtime_->tracing_enabled = true;
  }
  // The destructor body runs before the members go, so the platform and the log are still alive
  // while the runtime shuts down.
  ~BridgeFixture() { destroyRuntime(runtime_); }
  // A copy would hold the same runtime pointer and destroy it a second time.
  BridgeFixture(const BridgeFixture&) = delete;
  BridgeFixture& operator=(const BridgeFixture&) = delete;

  Runtime& runtime() { return *runtime_; }

  // Copies the recording platform's table again (after slot changes).
  void refreshPlatform() { runtime_->platform = platform.platform(); }

  // Lets any origin run the built-in `command` through the built-in policy.
  void allowBuiltin(std::string_view command) {
    auto& policy = runtime_->builtin_policy;
    policy.enabled = true;
    // The rule requires no permissions and names the origin "*". Calls add up, since each pushes
    // one more rule into a list that can fill.
    ASSERT_TRUE(policy.rules.push(policyRule(command, {}, {"*"}), Error::StringTooLong));
  }

  void allowBuiltins(std::initializer_list<std::string_view> commands) {
    // A failed ASSERT in allowBuiltin leaves that helper only, so the loop goes on to the next
    // command.
    for (auto command : commands) allowBuiltin(command);
  }

  void addAllowedOrigin(std::string_view origin) {
    BridgePolicyOrigin text;
    ASSERT_TRUE(text.assign(origin, Error::StringTooLong));
    // This is the runtime-wide origin list, separate from the origins held by a single policy
    // rule.
    ASSERT_TRUE(runtime_->bridge_security.allowed_origins.push(text, Error::StringTooLong));
  }

  void addExternalUrlPattern(std::string_view pattern) {
    FixedString<kExternalUrlPatternBytes> text;
    ASSERT_TRUE(text.assign(pattern, Error::StringTooLong));
    ASSERT_TRUE(runtime_->bridge_security.external_url_patterns.push(text, Error::StringTooLong));
  }

  // The context pointer is stored without taking ownership, so the caller keeps its target alive
  // while the command can still run.
  void addCommand(std::string_view name, BridgeCommandHandler handler, void* context = nullptr) {
    auto& config = runtime_->bridge_commands;
    config.configured = true;
    BridgeCommand command;
    ASSERT_TRUE(command.name.assign(name, Error::StringTooLong));
    command.context = context;
    command.handler = handler;
    ASSERT_TRUE(config.commands.push(command, Error::StringTooLong));
  }

  void addAsyncCommand(std::string_view name, AsyncBridgeCommandHandler handler, void* context = nullptr) {
    auto& config = runtime_->bridge_commands;
    config.configured = true;
    AsyncBridgeCommand command;
    ASSERT_TRUE(command.name.assign(name, Error::StringTooLong));
    command.context = context;
    command.handler = handler;
    // Asynchronous commands have their own list beside the synchronous one, though both share the
    // configured flag.
    ASSERT_TRUE(config.async_commands.push(command, Error::StringTooLong));
  }

  // A rule for an application command from any origin.
  void allowApplicationCommand(std::string_view name) {
    // Application commands are governed by this policy, not by builtin_policy, so allowBuiltin has
    // no effect on it.
    auto& policy = runtime_->bridge_commands.policy;
    runtime_->bridge_commands.configured = true;
    policy.enabled = true;
    ASSERT_TRUE(policy.rules.push(policyRule(name, {}, {"*"}), Error::StringTooLong));
  }

  // Runs one bridge message and returns what handleBridgeMessage gave.
  Status dispatch(std::string_view message, std::string_view origin = "quor://app", std::uint64_t window_id = 1,
                  std::string_view label = "main") {
    const auto app = recorder.handle();
    return handleBridgeMessage(*runtime_, app, BridgeMessage{message, origin, window_id, label});
  }

  // Responses delivered so far through the three completion slots, decoded.
  std::vector<std::string> responses() const {
    std::vector<std::string> out;
    for (const auto& call : platform.calls()) {
      if (call.slot != PlatformSlot::completeBridge && call.slot != PlatformSlot::completeWindowBridge &&
          call.slot != PlatformSlot::completeWebViewBridge)
        continue;
      // The page receives the response as a JSON string literal in the call's last argument, so
      // one level of quoting is removed here.
      out.push_back(decodeJsonString(call.args.back()));
    }
    return out;
  }

  // Sends one request and returns its single response ("" when none).
  std::string request(std::string_view message, std::string_view origin = "quor://app") {
    // Counting before and after ties the answer to this message. With 2 earlier responses, 3
    // afterwards returns the third, while 2 or 4 fails the test and returns an empty string.
    const std::size_t before = responses().size();
    // A refused command must still give a successful status here, since the refusal travels in the
    // response.
    EXPECT_TRUE(dispatch(message, origin));
    const auto all = responses();
    if (all.size() != before + 1) {
      ADD_FAILURE() << "expected one response to " << message;
      return {};
    }
    return all.back();
  }

  static std::string decodeJsonString(const std::string& literal) {
    // The field reader works on objects, so the bare literal is wrapped first: "ok" in quotes
    // becomes {"s":"ok"}.
    const std::string wrapped = "{\"s\":" + literal + "}";
    // Unescaping never lengthens a text, so a buffer as long as the wrapped input is enough.
    std::vector<char> storage(wrapped.size());
    DecodeBuffer buffer(storage);
    const auto text = jsonStringField(wrapped, "s", buffer);
    EXPECT_TRUE(text) << literal;
    // The view may point into the local buffers, so it is copied before they go out of scope.
    return text ? std::string(*text) : std::string();
  }

  RecordingPlatform platform;
  CaptureLogSink log;
  AppRecorder recorder;

 private:
  Runtime* runtime_ = nullptr;
};

// The response envelope the page gets for an error.
inline std::string errorResponse(std::string_view id, std::string_view code, std::string_view message) {
  // The parts are inserted without escaping, so they must not contain quotes, backslashes or
  // control characters.
  return "{\"id\":\"" + std::string(id) + "\",\"ok\":false,\"error\":{\"code\":\"" + std::string(code) +
         "\",\"message\":\"" + std::string(message) + "\"}}";
}

// The result is raw JSON: true goes in as it is, while a string must bring its own quotes.
inline std::string okResponse(std::string_view id, std::string_view result) {
  return "{\"id\":\"" + std::string(id) + "\",\"ok\":true,\"result\":" + std::string(result) + "}";
}

}  // namespace teskar::testing
