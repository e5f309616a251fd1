// The "teskar.window." and "teskar.command." namespaces: list, create, focus
// and close windows; list the declared commands and invoke one as the page.
#include "teskar/bridge/bridge_runtime.hpp"
#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/bridge/builtin_support.hpp"
#include "teskar/bridge/member_text.hpp"
#include "teskar/bridge/window_commands.hpp"
#include "teskar/bridge/window_json.hpp"
#include "teskar/base/number_text.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/json.hpp"
#include "teskar/runtime/shell_views.hpp"
#include "teskar/runtime/window_table.hpp"

namespace teskar {
namespace {

// Bounds the stack storage in which invokeCommand decodes a command name.
constexpr std::size_t kCommandNameDecodeBytes = 128;

std::string_view answerWindow(BuiltinCall& call, const WindowStateRecord& state) {
  return writeSuccessResponseWith(call.response, call.id,
                                  [&](ByteWriter& writer) { return writeWindowJsonToWriter(state, writer); });
}

// Writes the whole answer by hand into the response buffer. If one write fails, the error answer
// is written over the partial list from the start of the same buffer. Closed windows are included,
// since every record in the table is written.
std::string_view listWindows(BuiltinCall& call) {
  const Runtime& runtime = call.runtime;
  ByteWriter writer(call.response);
  // The lambda gives TRY a scope of its own: a failed write leaves only the lambda, and the error
  // answer can still be written below.
  const auto written = [&]() -> Status {
    TRY(detail::writeSuccessHead(writer, call.id));
    TRY(writer.writeByte('['));
    for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
      if (i > 0) TRY(writer.writeByte(','));
      TRY(writeWindowJsonToWriter(runtime.windows[i].state(), writer));
    }
    TRY(writer.writeByte(']'));
    // Closes the envelope object that writeSuccessHead opened, not a window object.
    return writer.writeByte('}');
  }();
  if (written) return writer.view();
  return writeErrorResponse(call.response, call.id, BridgeErrorCode::internal_error, "Failed to list windows");
}

// Checks everything first, then asks the platform, and changes the focus flags last. An error on
// the way, such as a refusal by the platform, therefore leaves the recorded focus as it was.
BuiltinOutcome focusWindow(BuiltinCall& call) {
  Runtime& runtime = call.runtime;
  const auto id = TRY(resolveWindowSelector(runtime, call.payload, call.scratch));
  // A closed window keeps its record but has nothing on screen to focus.
  RuntimeWindow* window = findOpenWindow(runtime, id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  const auto& services = runtimeServices(runtime);
  // The service is optional and has to be tested before it is called.
  if (!services.focusWindow) return fail(Error::UnsupportedService);
  TRY(services.focusWindow(services.context, id));
  // The platform call may have delivered events: find the window again.
  window = findOpenWindow(runtime, id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  // All flags are cleared before one is set, so at most one window in the table is marked as
  // focused.
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) runtime.windows[i].focused = false;
  window->focused = true;
  markRuntimeChanged(runtime);
  return answerWindow(call, window->state());
}

// Both entries are the same, so either kind of failure gives the one error for invalid options.
constexpr MemberTextErrors kWindowTextErrors{Error::InvalidWindowOptions, Error::InvalidWindowOptions};

// Reads the options out of the payload, filling in defaults, and answers with the record that the
// creation returns. Label and title are lenient, but a URL that is present and cannot be read ends
// the request with an error.
BuiltinOutcome createWindow(BuiltinCall& call) {
  // The whole scratch decodes: no text of a window request can overflow it.
  MemberTextReader texts(call.payload, std::span<char>(call.scratch.data, call.scratch.capacity),
                         call.scratch.capacity);
  WindowOptions options;
  // A label or title that cannot be decoded counts as absent.
  options.label = jsonStringField(call.payload, "label", texts.buffer).value_or("window");
  options.title = jsonStringField(call.payload, "title", texts.buffer).value_or("");
  const auto url = TRY(texts.read("url", kWindowTextErrors));
  // A member that is absent or not a plain number takes the default: the tests send "800" in
  // quotes and 8e2 and get 720 by 480. A number too large for a float is not replaced this way and
  // the request is refused.
  options.width = jsonNumericF32Field(call.payload, "width").value_or(720);
  options.height = jsonNumericF32Field(call.payload, "height").value_or(480);
  options.x = jsonNumericF32Field(call.payload, "x").value_or(0);
  options.y = jsonNumericF32Field(call.payload, "y").value_or(0);
  // Without a URL the source stays unset, and !url below passes that fact on; the tests then
  // expect "Window source is missing".
  if (url) options.source = WindowSource{WindowSourceKind::url, *url, false, {}};
  options.resizable = true;
  // Only the value false turns restoring off; something else, such as 0, leaves it on.
  options.restore_frame = fieldValue(call.payload, "restoreState") != "false";
  const WindowStateRecord state = TRY(createWindowWithSourceMode(call.runtime, options, !url, false));
  return answerWindow(call, state);
}

BuiltinOutcome closeWindowCommand(BuiltinCall& call) {
  Runtime& runtime = call.runtime;
  const auto id = TRY(resolveWindowSelector(runtime, call.payload, call.scratch));
  TRY(closeWindow(runtime, id));
  // Looked up by id and not through findOpenWindow, because the window has just been closed and
  // only its record remains.
  const RuntimeWindow* window = findWindowById(runtime, id);
  if (window == nullptr) return fail(Error::WindowNotFound);
  // The flags are cleared on a copy, so the answer shows the window as closed and unfocused
  // without this function changing the table.
  WindowStateRecord state = window->state();
  state.open = false;
  state.focused = false;
  return answerWindow(call, state);
}

// "list" is missing here because the dispatcher handles it before calling this function.
BuiltinOutcome runWindowCommand(BuiltinCall& call, std::string_view name) {
  if (name == "create") return createWindow(call);
  if (name == "focus") return focusWindow(call);
  if (name == "close") return closeWindowCommand(call);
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

// Delivers the command to the app as an event and only then answers. A failed check or dispatch
// returns before a success answer is written.
BuiltinOutcome invokeCommand(BuiltinCall& call, const BridgeCaller& caller) {
  // The decoded name may point into this storage, which therefore has to live until both the event
  // and the answer have used it.
  char storage[kCommandNameDecodeBytes];
  DecodeBuffer buffer(storage);
  auto name = jsonStringField(call.payload, "name", buffer);
  // "id" is tried only if "name" cannot be read as a string. A name that can be read but is
  // invalid is refused without a second try.
  if (!name) name = jsonStringField(call.payload, "id", buffer);
  if (!name) return fail(Error::InvalidCommand);
  TRY(validateCommandName(*name));
  // The startup web view is reported with an empty view label, and a child web view with its own.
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

// An id wins over a label: {"label":"main","id":2} selects window 2. A quoted id is not an
// integer, so the label decides, and without one nothing is found.
Result<std::uint64_t> resolveWindowSelector(const Runtime& runtime, std::string_view payload, DecodeBuffer& buffer) {
  if (const auto id = jsonIntegerField(payload, "id")) return *id;
  const auto label = jsonStringField(payload, "label", buffer);
  if (!label) return fail(Error::WindowNotFound);
  // Closed records match as well, which is why focusWindow makes its own check for an open window.
  for (std::uint32_t i = 0; i < runtime.window_count; ++i) {
    if (runtime.windows[i].label.view() == *label) return runtime.windows[i].id;
  }
  return fail(Error::WindowNotFound);
}

std::string_view dispatchWindowBridgeCommand(Runtime& runtime, const BridgeCaller&, const BridgeRequest& request,
                                             std::span<char> scratch, std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  // The command must start with this prefix: it is cut off by length without being compared, and
  // substr throws if the text is shorter.
  const auto name = request.command.substr(std::string_view("teskar.window.").size());
  // listWindows returns a finished response, so it bypasses answer(), which turns the other
  // outcomes into one.
  if (name == "list") return listWindows(call);
  return answer(call, runWindowCommand(call, name));
}

// Unlike the window commands, "invoke" needs the caller: its window id and label go into the
// event.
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
