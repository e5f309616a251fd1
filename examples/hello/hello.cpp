/*
 * Sets up a one-window application whose page can ask for a greeting over the bridge. fillConfig
 * gives the names and the window, configureBridge ties the command to greet and to the origins
 * that may call it, and appHandle says where the page is loaded from. A permitted request ends in
 * greet, which writes its JSON answer into the caller's buffer. A failed step passes its error up
 * at once through TRY.
 */
#include "examples/hello/hello.hpp"

#include <array>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/json_string.hpp"
#include "teskar/bridge/dispatch.hpp"
#include "teskar/bridge/payload.hpp"
#include "teskar/bridge/policy.hpp"

namespace hello {

using teskar::Error;

namespace {

constexpr std::size_t kNameBytes = 64;

}  // namespace

// The returned view points into `output`, so it is good only as long as that buffer.
teskar::Result<std::string_view> greet(void*, const teskar::BridgeCommandRequest& request, std::span<char> output) {
  char decoded[kNameBytes];
  teskar::DecodeBuffer buffer(decoded);
  const auto name = teskar::jsonStringField(request.payload, "name", buffer);
  // A missing name and an empty one give the same error.
  if (!name || name->empty()) return teskar::fail(Error::InvalidJsonString);
  if (name->size() > kNameBytes) return teskar::fail(Error::StringTooLong);
  // The longest name fits: 7 bytes of "Hello, ", 64 of name and 1 of "!" make 72 of the 80.
  char text[kNameBytes + 16];
  teskar::ByteWriter greeting(text, sizeof text);
  TRY(greeting.write("Hello, "));
  TRY(greeting.write(*name));
  TRY(greeting.write("!"));
  teskar::ByteWriter answer(output.data(), output.size());
  TRY(answer.write("{\"greeting\":"));
  // writeString adds the quotes and the escapes, so a name holding a quote cannot end the JSON
  // string early.
  TRY(teskar::writeString(answer, greeting.view()));
  TRY(answer.write("}"));
  return answer.view();
}

teskar::Status fillConfig(teskar::AppConfig& config) {
  config = teskar::AppConfig{};
  TRY(config.name.assign(kName, Error::InvalidAppName));
  TRY(config.display_name.assign(kName, Error::InvalidAppName));
  TRY(config.bundle_identifier.assign(kBundleIdentifier, Error::InvalidAppName));
  teskar::WindowConfig& window = config.main_window;
  window.id = 1;
  TRY(window.label.assign("main", Error::NoSpaceLeft));
  TRY(window.title.assign(kName, Error::NoSpaceLeft));
  window.width = 800;
  window.height = 600;
  TRY(config.startup_windows.push(window, Error::WindowLimitReached));
  config.has_web_content = true;
  return {};
}

teskar::Status configureBridge(teskar::Runtime& runtime) {
  teskar::BridgeCommandConfig& bridge = runtime.bridge_commands;
  // Starting from an empty table keeps a second call from adding the command twice.
  bridge = teskar::BridgeCommandConfig{};
  teskar::BridgeCommand* command = TRY(bridge.commands.pushDefault(Error::NoSpaceLeft));
  TRY(command->name.assign(kGreetCommand, Error::CommandTooLarge));
  command->handler = &greet;
  constexpr std::array<std::string_view, 2> kOrigins = {kPageOrigin, kInlineOrigin};
  TRY(teskar::addPolicyRule(bridge.policy, kGreetCommand, kOrigins));
  bridge.policy.enabled = true;
  bridge.configured = true;
  // No built-in command (windows, dialogs, clipboard...) is allowed: the
  // built-in policy stays enabled without rules.
  runtime.builtin_policy = teskar::Policy{};
  runtime.builtin_policy.enabled = true;
  teskar::installBridgeHooks(runtime);
  return {};
}

teskar::AppHandle appHandle(std::string_view page_folder) {
  teskar::AppHandle app;
  app.name = kApplicationId;
  teskar::WindowSource& page = app.default_source;
  page.kind = teskar::WindowSourceKind::assets;
  page.text = kPageOrigin;
  page.has_assets = true;
  page.assets.asset_root = page_folder;
  page.assets.entry = "index.html";
  // The command's policy lists this same origin; under another one the page's own requests would
  // be denied.
  page.assets.origin = kPageOrigin;
  return app;
}

}  // namespace hello
