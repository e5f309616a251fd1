/*
 * Builds the records the framework runs with from the constant tables, and checks the declared
 * command list. The frontend address drives two choices: where the main window's content comes
 * from, and which origins are accepted. The origin list then goes into the bridge command policy,
 * the built-in command policy and the navigation list, so all three should be given the same one.
 * The fill functions reset their target, then stop at the first error, which can leave it partly
 * filled.
 */
#include "app/configuration.hpp"

#include <array>
#include <utility>

#include "teskar/bridge/policy.hpp"
#include "teskar/host/macos/policy_list.hpp"

namespace teskar::orvalis {
namespace {

constexpr std::size_t kMaxCommandIdBytes = 128;
constexpr std::size_t kMaxCommandTitleBytes = 128;

// The order of the checks decides which error an item with several faults reports. A title may be
// empty, an id may not.
Status checkCommandItem(const CommandListItem& item) {
  if (item.id.empty() || item.id.size() > kMaxCommandIdBytes) return fail(Error::InvalidCommand);
  if (item.id == "." || item.id == "..") return fail(Error::InvalidName);
  // The explicit length 3 is needed because the set starts with NUL; without it the view would be
  // empty and match nothing.
  if (item.id.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos) return fail(Error::InvalidName);
  if (item.id.find_first_of("\t\n\r") != std::string_view::npos) return fail(Error::InvalidCommand);
  if (item.title.size() > kMaxCommandTitleBytes || item.title.find('\0') != std::string_view::npos) {
    return fail(Error::InvalidName);
  }
  return {};
}

// The bridge's handler shape over a document command handler.
template <DocumentCommandHandler handler>
Result<std::string_view> bridgeHandler(void* context, const BridgeCommandRequest& request, std::span<char> output) {
  // The cast holds only because fillBridgeCommands stores the App as the context of each entry
  // that uses this wrapper.
  return handler(*static_cast<App*>(context), request.payload, output);
}

template <std::size_t... index>
BridgeCommandHandler bridgeHandlerAt(std::size_t i, std::index_sequence<index...>) {
  // A handler is a template argument and must be known at compile time, while `i` is known only at
  // run time. The pack expansion makes one wrapper per table row in table order, so index `i`
  // means the same row in both arrays. `i` must be below the table size.
  static constexpr BridgeCommandHandler kHandlers[] = {&bridgeHandler<kDocumentCommands[index].handler>...};
  return kHandlers[i];
}

// Returns null for a name that is not in the table; names taken from the table itself always find
// a row.
BridgeCommandHandler bridgeHandlerFor(std::string_view name) {
  for (std::size_t i = 0; i < kDocumentCommands.size(); ++i) {
    if (kDocumentCommands[i].name == name) {
      return bridgeHandlerAt(i, std::make_index_sequence<kDocumentCommands.size()>());
    }
  }
  return nullptr;
}

}  // namespace

WindowConfig mainWindowConfig() {
  WindowConfig window;
  window.id = kMainWindowId;
  window.label.assign(kMainWindowLabel, Error::NoSpaceLeft);
  window.title.assign(kMainWindowTitle, Error::NoSpaceLeft);
  window.x = kMainWindowX;
  window.y = kMainWindowY;
  window.width = kMainWindowWidth;
  window.height = kMainWindowHeight;
  window.min_width = 0;
  window.min_height = 0;
  window.resizable = true;
  window.restore_frame = false;
  window.title_bar_style = 0;
  window.show_policy = 0;
  return window;
}

Status fillAppConfig(AppConfig& config) {
  // Starting from a fresh value keeps a second call from adding another start-up window to the
  // first.
  config = AppConfig{};
  TRY(config.name.assign(kApplicationName, Error::InvalidAppName));
  TRY(config.display_name.assign(kDisplayName, Error::InvalidAppName));
  TRY(config.bundle_identifier.assign(kBundleIdentifier, Error::InvalidAppName));
  TRY(config.icon_path.assign(kIconPath, Error::NoSpaceLeft));
  config.main_window = mainWindowConfig();
  TRY(config.startup_windows.push(config.main_window, Error::WindowLimitReached));
  config.has_web_content = true;
  return {};
}

std::span<const std::string_view> trustedOrigins(std::string_view frontend_url) {
  // Origins are compared rather than whole addresses, so a path such as "/index.html" after the
  // port does not matter.
  if (!frontend_url.empty() && policyOrigin(frontend_url) == kDevServerOrigin) return kDevOrigins;
  return kBundleOrigins;
}

Status fillBridgeCommands(App& app, std::span<const std::string_view> origins, BridgeCommandConfig& config) {
  config.policy = Policy{};
  config.commands.clear();
  config.async_commands.clear();
  for (const DocumentCommand& command : kDocumentCommands) {
    // The rule and the table entry come from the same row, so a command cannot be registered
    // without its policy rule.
    TRY(addPolicyRule(config.policy, command.name, origins));
    BridgeCommand* entry = TRY(config.commands.pushDefault(Error::NoSpaceLeft));
    TRY(entry->name.assign(command.name, Error::CommandTooLarge));
    // Only the address is kept, so `app` must outlive the configuration and stay in place.
    entry->context = &app;
    entry->handler = bridgeHandlerFor(command.name);
  }
  // Reached only when every row was added; an early return skips both flags.
  config.policy.enabled = true;
  config.configured = true;
  return {};
}

Status fillBuiltinPolicy(std::span<const std::string_view> origins, Policy& policy) {
  policy = Policy{};
  for (std::string_view command : kAllowedBuiltinCommands) TRY(addPolicyRule(policy, command, origins));
  policy.enabled = true;
  return {};
}

SecurityPolicy securityPolicy(std::span<const std::string_view> origins) {
  SecurityPolicy policy;
  policy.bridge_origins = {};
  // `origins` is referred to, not copied, so its array must live as long as the policy is used.
  policy.navigation_origins = origins;
  policy.external_urls = kExternalLinks;
  policy.external_link_action = kExternalLinkActionOpenInBrowser;
  return policy;
}

WindowSource mainContentSource(const App& app, std::string_view frontend_url) {
  WindowSource source;
  if (!frontend_url.empty()) {
    source.kind = WindowSourceKind::url;
    source.text = frontend_url;
    return source;
  }
  source.kind = WindowSourceKind::assets;
  source.text = kAssetUrl;
  source.has_assets = true;
  // This is a view into `app`, so the source is usable only while the App lives and its asset root
  // is unchanged.
  source.assets.asset_root = app.asset_root.view();
  source.assets.entry = kAssetEntry;
  source.assets.origin = kAssetOrigin;
  source.assets.single_page_fallback = true;
  return source;
}

std::string_view frontendUrl(const App& app) {
  // An unset variable and an empty one both come out as an empty view, which selects the bundled
  // page.
  return environmentValue(app.environment, kFrontendUrlVariable).value_or(std::string_view{});
}

Result<WindowSource> appSource(void* context) {
  // The environment is read on each call, so a change made after the binding was created still
  // takes effect.
  const App& app = *static_cast<const App*>(context);
  return mainContentSource(app, frontendUrl(app));
}

AppHandle appHandle(App& app) {
  AppHandle handle;
  handle.context = &app;
  handle.name = kApplicationId;
  // The empty address forces the bundled page whatever the environment says. The asset root is
  // viewed here, so it must be set before this call.
  handle.default_source = mainContentSource(app, {});
  handle.source = &appSource;
  return handle;
}

Status checkCommandList(std::span<const CommandListEntry> entries) {
  // The count has to be checked before the copy, because `items` has a fixed size.
  if (entries.size() > kCommandListCapacity) return fail(Error::InvalidCommand);
  std::array<CommandListItem, kCommandListCapacity> items;
  for (std::size_t i = 0; i < entries.size(); ++i) items[i] = {entries[i].id.view(), entries[i].title.view()};
  // The span ends at the filled part; the unused items have empty ids and would fail the check.
  return checkCommandList(std::span<const CommandListItem>(items.data(), entries.size()));
}

Status checkCommandList(std::span<const CommandListItem> items) {
  if (items.size() > kCommandListCapacity) return fail(Error::InvalidCommand);
  for (std::size_t i = 0; i < items.size(); ++i) {
    TRY(checkCommandItem(items[i]));
    // Quadratic, but over at most 256 entries once at start-up.
    for (std::size_t j = 0; j < i; ++j) {
      // Comparing with earlier items only covers each pair once and reports a duplicate at its
      // second occurrence, after that item's own checks.
      if (items[j].id == items[i].id) return fail(Error::DuplicateCommand);
    }
  }
  return {};
}

}  // namespace teskar::orvalis
