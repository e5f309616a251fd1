/*
 * Answers the page's clipboard requests and supplies the clipboard functions that other code can
 * call directly. The dispatcher picks a handler by the full command name; the handler decodes the
 * payload, calls a service function and returns a response or an error, which answer turns into an
 * error response. The service functions prefer the platform's typed operation and use the
 * plain-text one only when the typed one is absent. Writing checks type and size itself, whereas
 * reading leaves the type check to the caller.
 */
#include "teskar/bridge/bridge_runtime.hpp"
#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/bridge/builtin_support.hpp"
#include "teskar/bridge/clipboard_services.hpp"
#include "teskar/runtime/json.hpp"

namespace teskar {
namespace {

// The match is exact and case-sensitive, so a type with parameters, such as
// "text/plain;charset=utf-8", does not count as plain text.
bool isPlainTextType(std::string_view type) { return type == "text/plain" || type == "text"; }

// The span covers the same bytes without copying, so it is valid only as long as the text is.
std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The part of the scratch area that no decoded field uses.
std::span<char> freeScratch(BuiltinCall& call) {
  // Take this after the last field is decoded into scratch: with 20 bytes used it starts at offset
  // 20, and a later decode would write over the same place.
  return {call.scratch.data + call.scratch.fill, call.scratch.capacity - call.scratch.fill};
}

// "mimeType", else "type"; "text/plain" only when neither member is present.
// A member that is present but not a readable string is refused rather than
// taken for plain text.
Result<std::string_view> requestedType(BuiltinCall& call, DecodeBuffer& buffer) {
  for (const std::string_view key : {"mimeType", "type"}) {
    if (const auto type = jsonStringField(call.payload, key, buffer)) return *type;
  }
  // fieldValue looks for the member whatever its value, so {"mimeType":null} ends here instead of
  // at the default.
  if (fieldValue(call.payload, "mimeType") || fieldValue(call.payload, "type"))
    return fail(Error::InvalidClipboardOptions);
  return std::string_view("text/plain");
}

BuiltinOutcome readText(BuiltinCall& call) {
  // The text is read into scratch and then written to the response as an escaped JSON string, so
  // the two areas must not overlap.
  const auto text = TRY(readClipboard(runtimeServices(call.runtime), freeScratch(call)));
  return writeSuccessStringResponse(call.response, call.id, text);
}

BuiltinOutcome writeText(BuiltinCall& call) {
  const auto text = firstStringField(call, {"text", "data", "value"});
  if (!text) return fail(Error::InvalidClipboardOptions);
  TRY(writeClipboardData(runtimeServices(call.runtime), "text/plain", *text));
  return answerLiteral(call, "true");
}

BuiltinOutcome read(BuiltinCall& call) {
  // The type gets its own buffer, which leaves scratch free for the clipboard data.
  char storage[kClipboardTypeMaxBytes];
  DecodeBuffer typeBuffer(storage);
  const auto mime = TRY(requestedType(call, typeBuffer));
  // readClipboardType does not check the type, so it has to happen before the call.
  TRY(checkClipboardType(mime));
  const auto data = TRY(readClipboardType(runtimeServices(call.runtime), mime, freeScratch(call)));
  return writeSuccessResponseWith(call.response, call.id, [&](ByteWriter& writer) -> Status {
    TRY(writer.write("{\"mimeType\":"));
    // The requested name is echoed unchanged: a request for "text" is answered with "text", not
    // "text/plain".
    TRY(writeString(writer, mime));
    TRY(writer.write(",\"data\":"));
    TRY(writeString(writer, data));
    return writer.writeByte('}');
  });
}

BuiltinOutcome write(BuiltinCall& call) {
  const auto type = TRY(requestedType(call, call.scratch));
  // Here "data" comes before "text", the reverse of writeText. Given {"text":"a","data":"b"}, this
  // writes b and writeText writes a.
  const auto data = firstStringField(call, {"data", "text", "value"});
  if (!data) return fail(Error::InvalidClipboardOptions);
  // The type is checked inside this call, so a request with both an overlong type and no data is
  // answered as invalid, not as too large.
  TRY(writeClipboardData(runtimeServices(call.runtime), type, *data));
  return answerLiteral(call, "true");
}

}  // namespace

Status checkClipboardType(std::string_view type) {
  if (type.empty()) return fail(Error::InvalidClipboardOptions);
  if (type.size() > kClipboardTypeMaxBytes) return fail(Error::ClipboardFieldTooLarge);
  for (char c : type) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and fail the test
    // against 32.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte == '\\' || byte == 127) return fail(Error::InvalidClipboardOptions);
  }
  return {};
}

Status writeClipboardData(const PlatformServices& services, std::string_view type, std::string_view data) {
  TRY(checkClipboardType(type));
  if (data.size() > kClipboardDataMaxBytes) return fail(Error::ClipboardFieldTooLarge);
  // Once the typed operation exists its result is final; an error from it does not lead to the
  // plain-text one.
  if (services.writeClipboardData) return services.writeClipboardData(services.context, ClipboardData{type, asBytes(data)});
  if (isPlainTextType(type) && services.writeClipboard) return services.writeClipboard(services.context, data);
  return fail(Error::UnsupportedService);
}

Result<std::string_view> readClipboard(const PlatformServices& services, std::span<char> buffer) {
  if (services.readClipboardData) {
    const auto length = TRY(services.readClipboardData(services.context, "text/plain", buffer));
    // The view lies in the caller's buffer and uses the length the platform reports, which must
    // not exceed the buffer's size.
    return std::string_view(buffer.data(), length);
  }
  if (services.readClipboard) {
    const auto length = TRY(services.readClipboard(services.context, buffer));
    return std::string_view(buffer.data(), length);
  }
  return fail(Error::UnsupportedService);
}

Result<std::string_view> readClipboardType(const PlatformServices& services, std::string_view type,
                                           std::span<char> buffer) {
  if (services.readClipboardData) {
    const auto length = TRY(services.readClipboardData(services.context, type, buffer));
    return std::string_view(buffer.data(), length);
  }
  // The plain-text operation is given no type, so other types must not reach it and end as
  // UnsupportedService.
  if (isPlainTextType(type) && services.readClipboard) {
    const auto length = TRY(services.readClipboard(services.context, buffer));
    return std::string_view(buffer.data(), length);
  }
  return fail(Error::UnsupportedService);
}

std::string_view dispatchClipboardBridgeCommand(Runtime& runtime, const BridgeRequest& request,
                                                std::span<char> scratch, std::span<char> response) {
  auto call = makeBuiltinCall(runtime, request, scratch, response);
  const auto command = request.command;
  if (command == "teskar.clipboard.readText") return answer(call, readText(call));
  if (command == "teskar.clipboard.writeText") return answer(call, writeText(call));
  if (command == "teskar.clipboard.read") return answer(call, read(call));
  if (command == "teskar.clipboard.write") return answer(call, write(call));
  return answerUnknown(call, "Unknown clipboard command");
}

}  // namespace teskar
