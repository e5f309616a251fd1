#pragma once

// Hello Teskar: the smallest application on the framework. One window
// showing one page, and one bridge command the page may call.
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/bridge/model/bridge_model.hpp"
#include "teskar/runtime/app_config.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/runtime/runtime.hpp"

namespace hello {

inline constexpr std::string_view kName = "Hello Teskar";
// The "app" field of the runtime's log records.
inline constexpr std::string_view kApplicationId = "hello";
// The folder name of the application's logs and state.
inline constexpr std::string_view kBundleIdentifier = "app.teskar.hello";
// The page's folder, beside the program in Resources/.
inline constexpr std::string_view kPageFolder = "page";

// The one command: {"name": text} in, {"greeting": "Hello, <name>!"} out.
inline constexpr std::string_view kGreetCommand = "hello.greet";

// Where pages may call the command from: the bundled page, and inline
// content (what automation's bridge command sends as).
inline constexpr std::string_view kPageOrigin = "quor://app";
inline constexpr std::string_view kInlineOrigin = "quor://inline";

// The command's handler, as the bridge calls it.
teskar::Result<std::string_view> greet(void* context, const teskar::BridgeCommandRequest& request,
                                       std::span<char> output);

// Names and the one start-up window, 800 x 600, with web content.
teskar::Status fillConfig(teskar::AppConfig& config);

// The command, its policy (from the two origins above) and the bridge's
// event hook.
teskar::Status configureBridge(teskar::Runtime& runtime);

// The application as the runtime sees it: its id and its page, served from
// `page_folder` as quor://app/index.html.
teskar::AppHandle appHandle(std::string_view page_folder);

}  // namespace hello
