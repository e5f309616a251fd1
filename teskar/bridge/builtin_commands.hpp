#pragma once

// The built-in command namespaces. Each handler answers every request with a
// complete response written into `response`; failures become error responses.
// `scratch` is the dispatch's 1 MiB decode area.
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/bridge/protocol.hpp"

namespace teskar {

struct Runtime;
struct AppHandle;

// Who sent a request: the application record of the running event, the
// sender's window and the label of its web view ("main" for the window's own).
struct BridgeCaller {
  const AppHandle& app;
  std::uint64_t window_id = 0;
  std::string_view label;
};

std::string_view dispatchOsBridgeCommand(Runtime& runtime, const BridgeRequest& request, std::span<char> scratch,
                                         std::span<char> response);
std::string_view dispatchPlatformBridgeCommand(Runtime& runtime, const BridgeRequest& request,
                                               std::span<char> scratch, std::span<char> response);
std::string_view dispatchClipboardBridgeCommand(Runtime& runtime, const BridgeRequest& request,
                                                std::span<char> scratch, std::span<char> response);
std::string_view dispatchCredentialBridgeCommand(Runtime& runtime, const BridgeRequest& request,
                                                 std::span<char> scratch, std::span<char> response);
std::string_view dispatchDialogBridgeCommand(Runtime& runtime, const BridgeRequest& request,
                                             std::span<char> scratch, std::span<char> response);

std::string_view dispatchWindowBridgeCommand(Runtime& runtime, const BridgeCaller& caller,
                                             const BridgeRequest& request, std::span<char> scratch,
                                             std::span<char> response);
std::string_view dispatchCommandBridgeCommand(Runtime& runtime, const BridgeCaller& caller,
                                              const BridgeRequest& request, std::span<char> scratch,
                                              std::span<char> response);
std::string_view dispatchWebViewBridgeCommand(Runtime& runtime, const BridgeCaller& caller,
                                              const BridgeRequest& request, std::span<char> scratch,
                                              std::span<char> response);
std::string_view dispatchViewBridgeCommand(Runtime& runtime, const BridgeCaller& caller,
                                           const BridgeRequest& request, std::span<char> scratch,
                                           std::span<char> response);

// True when one of the runtime's tray items has `item_id`.
bool trayItemExists(const Runtime& runtime, std::uint32_t item_id);

}  // namespace teskar
