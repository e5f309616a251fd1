/*
 * Turns command-line options into the bridge configuration of a runtime. Parsing only collects
 * text into the options structure; applying it later registers the commands, fills two separate
 * policies and the security lists, and installs the hooks last. Every registered command shares
 * one handler, which finds its own answer through the context pointer.
 */
#include "tools/probe/probe_bridge.hpp"

#include <array>
#include <cstdlib>
#include <string_view>

#include "teskar/bridge/dispatch.hpp"
#include "teskar/bridge/policy.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar::probe {
namespace {

// The returned view points into the option string, so the output buffer stays unused. A leading
// `!` means failure only when the rest names a known error; otherwise the text, `!` included, is
// the answer.
Result<std::string_view> fixedAnswer(void* context, const BridgeCommandRequest&, std::span<char>) {
  const std::string_view answer = *static_cast<const std::string*>(context);
  Error error{};
  if (answer.starts_with('!') && errorFromName(answer.substr(1), error)) return fail(error);
  return answer;
}

// A rule that lets any origin run `command`.
Status addRule(Policy& policy, std::string_view command) {
  constexpr std::array<std::string_view, 1> kAnyOrigin = {"*"};
  TRY(addPolicyRule(policy, command, kAnyOrigin));
  // Reached only once the rule is in, so a policy that takes no rule is not switched on here.
  policy.enabled = true;
  return {};
}

Status addCommand(BridgeCommandConfig& config, const BridgeProbeOptions::Command& spec) {
  BridgeCommand command;
  TRY(command.name.assign(spec.name, Error::CommandTooLarge));
  // The context is a plain `void*`, hence the cast; fixedAnswer reads it back as const and never
  // writes to it.
  command.context = const_cast<std::string*>(&spec.answer);
  command.handler = fixedAnswer;
  TRY(config.commands.push(command, Error::NoSpaceLeft));
  return {};
}

}  // namespace

// True means the argument was recognised, even if its value is missing or malformed, so callers
// must check `ok` too. `ok` is only ever cleared here, and `i` is left on the last argument
// consumed.
bool parseBridgeOption(int argc, char** argv, int& i, BridgeProbeOptions& options, bool& ok) {
  const std::string_view arg = argv[i];
  const bool flag = arg == "--origin-fallback";
  const bool valued = arg == "--bridge-command" || arg == "--bridge-rule" || arg == "--builtin-rule" ||
                      arg == "--allowed-origin" || arg == "--permission" || arg == "--external-url" ||
                      arg == "--link-action";
  if (!flag && !valued) return false;
  if (flag) {
    options.origin_fallback = true;
    return true;
  }
  if (i + 1 >= argc) {
    ok = false;
    return true;
  }
  const std::string value = argv[++i];
  if (arg == "--bridge-command") {
    // Splits at the first `=`, so an answer may itself contain one: `a=b=c` gives the name `a` and
    // the answer `b=c`.
    const auto equals = value.find('=');
    if (equals == std::string::npos) {
      ok = false;
      return true;
    }
    options.commands.push_back({value.substr(0, equals), value.substr(equals + 1)});
  }
  if (arg == "--bridge-rule") options.application_rules.push_back(value);
  if (arg == "--builtin-rule") options.builtin_rules.push_back(value);
  if (arg == "--allowed-origin") options.allowed_origins.push_back(value);
  if (arg == "--permission") options.permissions.push_back(value);
  if (arg == "--external-url") options.external_urls.push_back(value);
  if (arg == "--link-action") options.link_action = std::atoi(value.c_str());
  return true;
}

Status applyBridgeOptions(Runtime& runtime, const BridgeProbeOptions& options) {
  auto& config = runtime.bridge_commands;
  auto& security = runtime.bridge_security;
  for (const auto& spec : options.commands) TRY(addCommand(config, spec));
  for (const auto& rule : options.application_rules) TRY(addRule(config.policy, rule));
  // Built-in rules do not count here; they go into the runtime's separate built-in policy.
  config.configured = !options.commands.empty() || !options.application_rules.empty();
  for (const auto& rule : options.builtin_rules) TRY(addRule(runtime.builtin_policy, rule));
  for (const auto& origin : options.allowed_origins) {
    // Fixed-capacity text: an origin that is too long fails with NoSpaceLeft, just as a full list
    // does.
    BridgePolicyOrigin text;
    TRY(text.assign(origin, Error::NoSpaceLeft));
    TRY(security.allowed_origins.push(text, Error::NoSpaceLeft));
  }
  for (const auto& name : options.permissions) {
    BridgePermissionName text;
    TRY(text.assign(name, Error::NoSpaceLeft));
    TRY(security.permissions.push(text, Error::NoSpaceLeft));
  }
  for (const auto& pattern : options.external_urls) {
    FixedString<kExternalUrlPatternBytes> text;
    TRY(text.assign(pattern, Error::NoSpaceLeft));
    TRY(security.external_url_patterns.push(text, Error::NoSpaceLeft));
  }
  security.external_link_action = options.link_action;
  security.builtin_origin_fallback = options.origin_fallback;
  // Comes last, so an option that does not fit returns its error before any hook is installed.
  installBridgeHooks(runtime);
  return {};
}

const char* bridgeOptionsUsage() {
  return "[--bridge-command NAME=RESULT|NAME=!Error]... [--bridge-rule COMMAND]... [--builtin-rule COMMAND]... "
         "[--allowed-origin ORIGIN]... [--permission NAME]... [--external-url PATTERN]... [--link-action N] "
         "[--origin-fallback]";
}

}  // namespace teskar::probe
