// The "teskar.window." and "teskar.command." namespaces: list, create, focus
// and close windows; list the declared commands and invoke one as the page.
#include "teskar/bridge/bridge_runtime.hpp"
#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/bridge/builtin_support.hpp"
#include "teskar/bridge/window_commands.hpp"
#include "teskar/bridge/window_json.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/json.hpp"

namespace teskar {
namespace {

constexpr std::size_t kCommandNameDecodeBytes = 128;

RuntimeWindow* windowWithId(Runtime& runtime, std::uint64_t window_id) {
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    if (runtime.windows[i].id == window_id) return &runtime.windows[i];
  }
  return nullptr;
}

std::string_view answerWindow(BuiltinCall& call, const WindowStateRecord& state) {
  return writeSuccessResponseWith(call.response, call.id,
                                  [&](ByteWriter& writer) { return writeWindowJsonToWriter(state, writer); });
}

std::string_view listWindows(BuiltinCall& call) {
  const Runtime& runtime = call.runtime;
  ByteWriter writer(call.response);
  const auto written = [&]() -> Status {
    TRY(detail::writeSuccessHead(writer, call.id));
    TRY(writer.writeByte('['));
    for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
      if (i > 0) TRY(writer.writeByte(','));
      TRY(writeWindowJsonToWriter(runtime.windows[i].state(), writer));
    }
    TRY(writer.writeByte(']'));
    return writer.writeByte('}');
  }();
  if (written) return writer.view();
  return writeErrorResponse(call.response, call.id, BridgeErrorCode::internal_error, "Failed to list windows");
}

BuiltinOutcome focusWindow(BuiltinCall& call) {
  Runtime& runtime = call.runtime;
  const auto id = TRY(resolveWindowSelector(runtime, call.payload, call.scratch));
  RuntimeWindow* window = windowWithId(runtime, id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  const auto& services = runtimeServices(runtime);
  if (!services.focusWindow) return fail(Error::UnsupportedService);
  TRY(services.focusWindow(services.context, id));
  // The platform call may have delivered events: find the window again.
  window = windowWithId(runtime, id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) runtime.windows[i].focused = false;
  window->focused = true;
  markRuntimeChanged(runtime);
  return answerWindow(call, window->state());
}

BuiltinOutcome runWindowCommand(BuiltinCall& call, std::string_view name) {
  if (name == "focus") return focusWindow(call);
  return answerUnknown(call, "Unknown window command");
}

BuiltinOutcome listCommands(BuiltinCall& call) {
  const auto& commands = call.runtime.command_list;
  return writeSuccessResponseWith(call.response, call.id, [&](ByteWriter& writer) -> Status {
    TRY(writer.writeByte('['));
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (i > 0) TRY(writer.writeByte(','));
      const auto& command = commands[i];
      TRY(writeCommandJsonToWriter(command.id.view(), command.title.view(), command.enabled, command.checked,
                                   writer));
    }
    return writer.writeByte(']');
  });
}

BuiltinOutcome invokeCommand(BuiltinCall& call, const BridgeCaller& caller) {
  char storage[kCommandNameDecodeBytes];
  DecodeBuffer buffer(storage);
  auto name = jsonStringField(call.payload, "name", buffer);
  if (!name) name = jsonStringField(call.payload, "id", buffer);
  if (!name) return fail(Error::InvalidCommand);
  TRY(validateCommandName(*name));
  const std::string_view view_label = caller.label == "main" ? std::string_view{} : caller.label;
  TRY(dispatchEvent(call.runtime, caller.app,
                    Event::command(CommandEvent{*name, caller.window_id, view_label, 0, CommandSource::bridge})));
  return writeSuccessResponseWith(call.response, call.id, [&](ByteWriter& writer) -> Status {
    TRY(writer.write("{\"name\":"));
    TRY(writeString(writer, *name));
    TRY(writer.write(",\"source\":\"bridge\",\"windowId\":"));
    TRY(writeU64(writer, caller.window_id));
    TRY(writer.write(",\"viewLabel\":"));
    TRY(writeString(writer, view_label));
    return writer.write(",\"trayItemId\":0}");
  });
}

}  // namespace

Result<std::uint64_t> resolveWindowSelector(const Runtime& runtime, std::string_view payload, DecodeBuffer& buffer) {
  if (const auto id = jsonIntegerField(payload, "id")) return *id;
  const auto label = jsonStringField(payload, "label", buffer);
  if (!label) return fail(Error::WindowNotFound);
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    if (runtime.windows[i].label.view() == *label) return runtime.windows[i].id;
  }
  return fail(Error::WindowNotFound);
}

std::string_view dispatchWindowBridgeCommand(Runtime& runtime, const BridgeCaller&, const BridgeRequest& request,
                                             std::span<char> scratch, std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  const auto name = request.command.substr(std::string_view("teskar.window.").size());
  if (name == "list") return listWindows(call);
  return answer(call, runWindowCommand(call, name));
}

std::string_view dispatchCommandBridgeCommand(Runtime& runtime, const BridgeCaller& caller,
                                              const BridgeRequest& request, std::span<char> scratch,
                                              std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  const auto name = request.command.substr(std::string_view("teskar.command.").size());
  if (name == "list") return answer(call, listCommands(call));
  if (name == "invoke") return answer(call, invokeCommand(call, caller));
  return answerUnknown(call, "Unknown command command");
}

}  // namespace teskar
