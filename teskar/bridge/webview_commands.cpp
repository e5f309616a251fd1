#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/bridge/builtin_support.hpp"

namespace teskar {

std::string_view dispatchWebViewBridgeCommand(Runtime& runtime, const BridgeCaller&, const BridgeRequest& request,
                                              std::span<char> scratch, std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  return answerUnknown(call, "Unknown WebView command");
}

}  // namespace teskar
