/*
 * Answers the three teskar.dialog commands by turning a JSON payload into platform dialog options
 * and the platform's reply back into JSON. Each handler checks its text fields first, then that
 * the platform offers the service, and only then opens the dialog. For the file dialogs the
 * platform writes the chosen path text into the unused end of the call's scratch, and the handler
 * encodes it from there into the response. A failed check or dialog call leaves the handler early,
 * and answer() turns that error into the response.
 */
#include "teskar/bridge/bridge_runtime.hpp"
#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/bridge/builtin_support.hpp"
#include "teskar/runtime/json.hpp"

namespace teskar {
namespace {

constexpr std::size_t kTitleBytes = 512;
constexpr std::size_t kPathBytes = 4096;
constexpr std::size_t kMessageBytes = 4096;
constexpr std::size_t kButtonBytes = 128;
constexpr std::size_t kOpenResultBytes = 65536;
constexpr std::size_t kSaveResultBytes = 4096;

Result<std::string_view> readDialogText(BuiltinCall& call, std::string_view key, std::size_t limit) {
  const auto text = firstStringField(call, {key}).value_or(std::string_view{});
  TRY(checkText(text, limit, Error::InvalidDialogOptions, Error::DialogFieldTooLarge));
  return text;
}

// Compares the raw JSON text of the field, so only a bare true counts: the string "true" still has
// its quotes here and is off, as is a missing field.
bool flagOn(const BuiltinCall& call, std::string_view key) {
  const auto raw = fieldValue(call.payload, key);
  return raw && *raw == "true";
}

// A result area for the platform, taken from the unused end of the scratch.
std::span<char> resultArea(BuiltinCall& call, std::size_t size) {
  // The fill mark is not moved, so the area must be taken after the options are decoded, and
  // nothing may be added to the scratch while it is in use. With 3000 bytes left and 4096 asked
  // for, the area is 3000 bytes.
  const std::size_t free = call.scratch.capacity - call.scratch.fill;
  return {call.scratch.data + call.scratch.fill, free < size ? free : size};
}

// Each piece ending at a line feed is one path (even an empty one); the text
// after the last line feed is one only when not empty.
Status writePathArray(ByteWriter& writer, std::string_view paths) {
  TRY(writer.writeByte('['));
  bool first = true;
  while (!paths.empty()) {
    const auto end = paths.find('\n');
    const auto piece = paths.substr(0, end);
    if (!first) TRY(writer.writeByte(','));
    first = false;
    TRY(writeString(writer, piece));
    // Has to come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing
    // and repeat the last piece for ever.
    if (end == std::string_view::npos) break;
    paths.remove_prefix(end + 1);
  }
  return writer.writeByte(']');
}

BuiltinOutcome openFile(BuiltinCall& call) {
  OpenDialogOptions options;
  options.title = TRY(readDialogText(call, "title", kTitleBytes));
  options.default_path = TRY(readDialogText(call, "defaultPath", kPathBytes));
  options.allow_directories = flagOn(call, "allowDirectories");
  options.allow_multiple = flagOn(call, "allowMultiple");
  const auto& services = runtimeServices(call.runtime);
  if (!services.showOpenDialog) return fail(Error::UnsupportedService);
  const auto area = resultArea(call, kOpenResultBytes);
  const auto length = TRY(services.showOpenDialog(services.context, options, area));
  // A length of zero means no path came back, which the page sees as null rather than as an empty
  // array.
  if (length == 0) return answerLiteral(call, "null");
  const std::string_view paths(area.data(), length);
  return writeSuccessResponseWith(call.response, call.id,
                                  [&](ByteWriter& writer) { return writePathArray(writer, paths); });
}

BuiltinOutcome saveFile(BuiltinCall& call) {
  SaveDialogOptions options;
  options.title = TRY(readDialogText(call, "title", kTitleBytes));
  options.default_directory = TRY(readDialogText(call, "defaultPath", kPathBytes));
  options.default_name = TRY(readDialogText(call, "defaultName", kPathBytes));
  const auto& services = runtimeServices(call.runtime);
  if (!services.showSaveDialog) return fail(Error::UnsupportedService);
  const auto area = resultArea(call, kSaveResultBytes);
  const auto length = TRY(services.showSaveDialog(services.context, options, area));
  if (length == 0) return answerLiteral(call, "null");
  return writeSuccessStringResponse(call.response, call.id, {area.data(), length});
}

// The word is decoded into local storage because only the number leaves. A missing or unknown
// style, such as "error", falls to 0 instead of failing the request.
std::int32_t messageStyle(BuiltinCall& call) {
  char storage[16];
  DecodeBuffer styleBuffer(storage);
  const auto style = jsonStringField(call.payload, "style", styleBuffer);
  if (style == "warning") return 1;
  if (style == "critical") return 2;
  return 0;
}

BuiltinOutcome showMessage(BuiltinCall& call) {
  MessageDialogOptions options;
  options.title = TRY(readDialogText(call, "title", kTitleBytes));
  options.message = TRY(readDialogText(call, "message", kMessageBytes));
  options.detail = TRY(readDialogText(call, "informativeText", kMessageBytes));
  const auto primary = firstStringField(call, {"primaryButton"});
  options.buttons[0] = primary.value_or("OK");
  // checkText lets empty text through, so the primary button needs its own test: leaving the field
  // out gives "OK", but sending it empty is refused. The other two buttons may stay empty.
  if (options.buttons[0].empty()) return fail(Error::InvalidDialogOptions);
  TRY(checkText(options.buttons[0], kButtonBytes, Error::InvalidDialogOptions, Error::DialogFieldTooLarge));
  options.buttons[1] = TRY(readDialogText(call, "secondaryButton", kButtonBytes));
  options.buttons[2] = TRY(readDialogText(call, "tertiaryButton", kButtonBytes));
  options.style = messageStyle(call);
  const auto& services = runtimeServices(call.runtime);
  if (!services.showMessageDialog) return fail(Error::UnsupportedService);
  const auto pressed = TRY(services.showMessageDialog(services.context, options));
  static constexpr std::string_view kNames[] = {"\"primary\"", "\"secondary\"", "\"tertiary\""};
  // The names carry their own quotes because the literal goes into the response as ready JSON. An
  // index above 2 would read past the array, so it counts as the primary button.
  return answerLiteral(call, kNames[pressed < 3 ? pressed : 0]);
}

}  // namespace

std::string_view dispatchDialogBridgeCommand(Runtime& runtime, const BridgeRequest& request,
                                             std::span<char> scratch, std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  const auto command = request.command;
  if (command == "teskar.dialog.openFile") return answer(call, openFile(call));
  if (command == "teskar.dialog.saveFile") return answer(call, saveFile(call));
  if (command == "teskar.dialog.showMessage") return answer(call, showMessage(call));
  return answerUnknown(call, "Unknown dialog command");
}

}  // namespace teskar
