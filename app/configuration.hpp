#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/document_commands.hpp"
#include "teskar/base/result.hpp"
#include "teskar/bridge/model/bridge_model.hpp"
#include "teskar/platform/platform_records.hpp"
#include "teskar/runtime/app_config.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/runtime/runtime.hpp"

namespace teskar::orvalis {

// Names.
inline constexpr std::string_view kApplicationName = "Orvalis Duvuduz";
inline constexpr std::string_view kDisplayName = "Orvalis Duvuduz";
inline constexpr std::string_view kBundleIdentifier = "app.orvalis.duvuduz";
// Application id of the runtime binding and of the "runtime.init" record.
inline constexpr std::string_view kApplicationId = "orvalis-console";
inline constexpr std::string_view kIconPath = "assets/icon.png";

// Main window.
inline constexpr std::uint64_t kMainWindowId = 1;
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Orvalis Duvuduz";
inline constexpr float kMainWindowX = 0;
inline constexpr float kMainWindowY = 0;
inline constexpr float kMainWindowWidth = 1360;
inline constexpr float kMainWindowHeight = 860;
// Size of the main surface until the host reports the real content size.
inline constexpr float kInitialSurfaceWidth = 720;
inline constexpr float kInitialSurfaceHeight = 480;

// Where the page comes from.
inline constexpr std::string_view kFrontendUrlVariable = "TESKAR_FRONTEND_URL";
inline constexpr std::string_view kAssetUrl = "quor://app";
inline constexpr std::string_view kAssetOrigin = "quor://app";
inline constexpr std::string_view kAssetEntry = "index.html";
inline constexpr std::string_view kBundleFrontendFolder = "frontend/dist";

// Origins allowed to call the application's commands and the two dialogs,
// and to be navigated to: the bundled page and inline content, and the local
// development server only while TESKAR_FRONTEND_URL names its origin (any
// local user may listen on that port).
inline constexpr std::string_view kDevServerOrigin = "http://127.0.0.1:5173";
inline constexpr std::array<std::string_view, 2> kBundleOrigins = {"quor://app", "quor://inline"};
inline constexpr std::array<std::string_view, 3> kDevOrigins = {"quor://app", "quor://inline", kDevServerOrigin};

// Links that open in the default browser.
inline constexpr std::string_view kLocalHostLinkPattern = "http://orvalis-duvuduz.localhost/*";
inline constexpr std::array<std::string_view, 3> kExternalLinks = {"https://*/*", "http://*/*", kLocalHostLinkPattern};
// An allowed external link opens in the default browser.
inline constexpr std::int32_t kExternalLinkActionOpenInBrowser = 1;

// The only built-in commands the page may call.
inline constexpr std::array<std::string_view, 2> kAllowedBuiltinCommands = {"teskar.dialog.openFile",
                                                                           "teskar.dialog.saveFile"};

// The application's bridge commands, in table order.
struct DocumentCommand {
  std::string_view name;
  DocumentCommandHandler handler;
};

inline constexpr std::array<DocumentCommand, 8> kDocumentCommands = {{
    {"ossel.file.begin", &beginFile},
    {"ossel.file.append", &appendFile},
    {"ossel.file.finish", &finishFile},
    {"ossel.file.cancel", &cancelFile},
    {"ossel.file.read.begin", &beginReadFile},
    {"ossel.file.read.chunk", &readFileChunk},
    {"ossel.file.read.finish", &finishReadFile},
    {"ossel.url.open", &openUrl},
}};

// The application's framework configuration: names, icon, the main window
// as the one start-up window, web content on.
Status fillAppConfig(AppConfig& config);
WindowConfig mainWindowConfig();

// The trusted origins for a main-window address (TESKAR_FRONTEND_URL's
// value, empty when unset): kDevOrigins when the address's origin is the
// development server's, else kBundleOrigins. Constant data.
std::span<const std::string_view> trustedOrigins(std::string_view frontend_url);

// The application's bridge commands with `app` as their context, and their
// policy: every command allowed from `origins`, no permissions. Marks the
// configuration configured.
Status fillBridgeCommands(App& app, std::span<const std::string_view> origins, BridgeCommandConfig& config);

// The built-in command policy: only the open and save dialogs, from
// `origins`.
Status fillBuiltinPolicy(std::span<const std::string_view> origins, Policy& policy);

// Navigation to `origins` and the external-link policy, handed to the
// platform. Its lists point at `origins` and constant data.
SecurityPolicy securityPolicy(std::span<const std::string_view> origins);

// The main window's content source: the value of TESKAR_FRONTEND_URL when it
// is set and not empty, else the bundled frontend served as "quor://app".
WindowSource mainContentSource(const App& app, std::string_view frontend_url);

// TESKAR_FRONTEND_URL's value in the app's environment (empty when unset).
std::string_view frontendUrl(const App& app);

// The same, reading TESKAR_FRONTEND_URL from the app's environment; the
// source function of the application binding (`context` is the App).
Result<WindowSource> appSource(void* context);

// The application binding of the run context: id "orvalis-console", the
// bundled frontend as default source, `appSource`, no event hooks.
AppHandle appHandle(App& app);

// One entry of the declared command list, as the check reads it.
struct CommandListItem {
  std::string_view id;
  std::string_view title;
};

// Check of the declared command list before the run loop: at most 256
// entries; ids of 1 to 128 bytes, not "." or "..", without NUL, "/", "\",
// tab, line feed or carriage return, and unique; titles of at most 128 bytes
// without NUL. Errors: InvalidCommand, InvalidName, DuplicateCommand.
Status checkCommandList(std::span<const CommandListItem> items);
Status checkCommandList(std::span<const CommandListEntry> entries);

}  // namespace teskar::orvalis
