#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/bridge/builtin_support.hpp"

namespace teskar {

std::string_view dispatchViewBridgeCommand(Runtime& runtime, const BridgeCaller&, const BridgeRequest& request,
                                           std::span<char> scratch, std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  return answerUnknown(call, "Unknown view command");
}

}  // namespace teskar
