/*
 * Reads page requests and writes the JSON answers. parseRequest walks the top-level object itself
 * and hands members other than id and command to skipJsonValue, which checks their syntax without
 * building a tree. Readers share a text and a position that moves forward as input is accepted,
 * and they return views into that text. Writers fill the caller's buffer from its start and return
 * the part used; when an answer does not fit, they start again with a short error envelope.
 */
#include "teskar/bridge/protocol.hpp"

#include "teskar/base/byte_writer.hpp"
#include "teskar/runtime/json.hpp"

namespace teskar {
namespace {

// Whitespace of the request grammar: no vertical tab, no form feed.
bool isRequestWhitespace(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

// May stop at the end of the text, so callers check the position before reading a byte.
void skipRequestWhitespace(std::string_view text, std::size_t& position) {
  while (position < text.size() && isRequestWhitespace(text[position])) ++position;
}

// A colon or quote does not end a token, so 1:2 is taken as one token and then refused as a
// number.
bool isTokenDelimiter(char byte) { return isRequestWhitespace(byte) || byte == ',' || byte == ']' || byte == '}'; }

// Position stands on the opening quote; escapes follow the JSON grammar.
Status skipEscapedString(std::string_view text, std::size_t& position) {
  if (!skipStringSpan(text, position)) return fail(Error::InvalidRequest);
  return {};
}

// A string without escapes; returns the bytes between the quotes.
Result<std::string_view> readPlainString(std::string_view text, std::size_t& position) {
  if (position >= text.size() || text[position] != '"') return fail(Error::InvalidRequest);
  const std::size_t start = ++position;
  while (position < text.size()) {
    const auto byte = static_cast<unsigned char>(text[position]);
    // The length is taken at the closing quote, then the position steps past it. For "ab" at
    // position 0, start is 1, the quote is at 3, the length is 2 and the position ends at 4.
    if (byte == '"') return text.substr(start, position++ - start);
    // Refusing backslashes means the returned bytes are the string's value and need no decoding.
    if (byte < 32 || byte == '\\') return fail(Error::InvalidRequest);
    ++position;
  }
  return fail(Error::InvalidRequest);
}

Status skipBareToken(std::string_view text, std::size_t& position) {
  std::size_t end = position;
  while (end < text.size() && !isTokenDelimiter(text[end])) ++end;
  const auto token = text.substr(position, end - position);
  // An empty token means a delimiter stands where a value is due, as after the comma in [1,].
  if (token.empty()) return fail(Error::InvalidRequest);
  // Responses are evaluated as script in the page, so only the JSON number
  // grammar is accepted: no nan, inf, hexadecimal or ".5".
  if (token != "true" && token != "false" && token != "null" && !isJsonNumber(token))
    return fail(Error::InvalidRequest);
  position = end;
  return {};
}

// Object key, colon and the whitespace before the value.
Status skipMemberKey(std::string_view text, std::size_t& position) {
  skipRequestWhitespace(text, position);
  if (position >= text.size() || text[position] != '"') return fail(Error::InvalidRequest);
  TRY(skipEscapedString(text, position));
  skipRequestWhitespace(text, position);
  if (position >= text.size() || text[position] != ':') return fail(Error::InvalidRequest);
  // Whitespace after the colon is left for skipJsonValue, which skips it before each value inside
  // a container.
  ++position;
  return {};
}

char closerOf(char open) { return open == '{' ? '}' : ']'; }

bool validCommandName(std::string_view command) {
  if (command.empty() || command.size() > kBridgeCommandMaxBytes) return false;
  for (char c : command) {
    // Compared as unsigned, bytes of UTF-8 letters are above 127 and pass; as negative signed
    // values they would fall under the control byte limit.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte == '"' || byte == '/' || byte == '\\') return false;
  }
  return true;
}

}  // namespace

std::string_view bridgeErrorCodeText(BridgeErrorCode code) {
  switch (code) {
    case BridgeErrorCode::invalid_request: return "invalid_request";
    case BridgeErrorCode::unknown_command: return "unknown_command";
    case BridgeErrorCode::permission_denied: return "permission_denied";
    case BridgeErrorCode::handler_failed: return "handler_failed";
    case BridgeErrorCode::payload_too_large: return "payload_too_large";
    case BridgeErrorCode::internal_error: return "internal_error";
  }
  // Reached only when the code holds a value outside the enum.
  return "internal_error";
}

Status skipJsonValue(std::string_view text, std::size_t& position) {
  // Open containers, innermost last.
  char stack[kJsonMaxDepth];
  std::size_t depth = 0;
  // Each pass reads the start of one value. For [1,{}] the passes see the bracket, then 1, then
  // the empty object, after which the inner loop closes the array and returns.
  for (;;) {
    // A value starts here (inside a container, after optional whitespace).
    if (depth > 0) skipRequestWhitespace(text, position);
    if (position >= text.size()) return fail(Error::InvalidRequest);
    const char first = text[position];
    bool opened = false;
    if (first == '{' || first == '[') {
      // Checked before the push, so the index stays inside the fixed stack.
      if (depth >= kJsonMaxDepth) return fail(Error::InvalidRequest);
      stack[depth++] = first;
      ++position;
      skipRequestWhitespace(text, position);
      // An empty container has to be closed here, since the next pass would insist on a value, or
      // on a key for an object.
      if (position < text.size() && text[position] == closerOf(first)) {
        ++position;
        --depth;
      } else {
        opened = true;
      }
    } else if (first == '"') {
      TRY(skipEscapedString(text, position));
    } else {
      TRY(skipBareToken(text, position));
    }
    if (opened) {
      if (first == '{') TRY(skipMemberKey(text, position));
      continue;
    }
    // After a complete value: close containers or move to the next element.
    for (;;) {
      // With no container open the outermost value is complete, and whatever follows it, even
      // whitespace, is left unread for the caller.
      if (depth == 0) return {};
      skipRequestWhitespace(text, position);
      if (position >= text.size()) return fail(Error::InvalidRequest);
      const char next = text[position];
      const char open = stack[depth - 1];
      if (next == ',') {
        ++position;
        // A key must follow the comma in an object, so {"a":1,} fails at the brace.
        if (open == '{') TRY(skipMemberKey(text, position));
        break;
      }
      // Only the innermost container may close, so [1} is refused.
      if (next != closerOf(open)) return fail(Error::InvalidRequest);
      ++position;
      --depth;
    }
  }
}

Status skipJsonContainer(std::string_view text, std::size_t& position, char open, char close) {
  // The bracket pair is checked as well, so an open of '[' with a close of '}' fails on any text.
  if (position >= text.size() || text[position] != open || closerOf(open) != close)
    return fail(Error::InvalidRequest);
  return skipJsonValue(text, position);
}

Result<BridgeRequest> parseRequest(std::string_view message) {
  // Comes before any parsing, so an oversized message gets PayloadTooLarge even if it is
  // malformed.
  if (message.size() > kBridgeMessageLimitBytes) return fail(Error::PayloadTooLarge);
  BridgeRequest request{};
  bool haveId = false;
  bool haveCommand = false;
  bool havePayload = false;
  std::size_t position = 0;
  skipRequestWhitespace(message, position);
  if (position >= message.size() || message[position] != '{') return fail(Error::InvalidRequest);
  ++position;
  skipRequestWhitespace(message, position);
  if (position < message.size() && message[position] == '}') {
    ++position;
  } else {
    for (;;) {
      // A closing brace right after a comma also ends up here and is refused, as it is not a
      // quote.
      if (position + 1 >= message.size() || message[position] != '"') return fail(Error::InvalidRequest);
      const auto key = TRY(readPlainString(message, position));
      skipRequestWhitespace(message, position);
      if (position >= message.size() || message[position] != ':') return fail(Error::InvalidRequest);
      ++position;
      skipRequestWhitespace(message, position);
      // A repeated member simply overwrites the earlier value, so the last one counts.
      if (key == "id") {
        request.id = TRY(readPlainString(message, position));
        haveId = true;
      } else if (key == "command") {
        request.command = TRY(readPlainString(message, position));
        haveCommand = true;
      } else {
        const std::size_t start = position;
        // Members with unknown names are dropped, but their values must still be valid JSON.
        TRY(skipJsonValue(message, position));
        if (key == "payload") {
          request.payload = message.substr(start, position - start);
          havePayload = true;
        }
      }
      skipRequestWhitespace(message, position);
      if (position >= message.size()) return fail(Error::InvalidRequest);
      if (message[position] == ',') {
        ++position;
        skipRequestWhitespace(message, position);
        continue;
      }
      if (message[position] != '}') return fail(Error::InvalidRequest);
      ++position;
      break;
    }
  }
  skipRequestWhitespace(message, position);
  if (position != message.size()) return fail(Error::InvalidRequest);
  // Checked after the whole object is read, so limits apply to the last id and command. An empty
  // object also reaches this point and fails here.
  if (!haveId || request.id.empty() || request.id.size() > kBridgeIdMaxBytes) return fail(Error::InvalidRequest);
  if (!haveCommand || !validCommandName(request.command)) return fail(Error::InvalidRequest);
  // This view refers to a string literal, not to the message.
  if (!havePayload) request.payload = "null";
  return request;
}

namespace {

// Stops at the first write that fails, possibly with part of the envelope in the buffer, so the
// caller must not use the contents then.
Status writeErrorEnvelope(ByteWriter& writer, std::string_view id, BridgeErrorCode code, std::string_view message) {
  TRY(writer.write("{\"id\":"));
  TRY(writeString(writer, id));
  TRY(writer.write(",\"ok\":false,\"error\":{\"code\":"));
  TRY(writeString(writer, bridgeErrorCodeText(code)));
  TRY(writer.write(",\"message\":"));
  TRY(writeString(writer, message));
  return writer.write("}}");
}

}  // namespace

Status detail::writeSuccessHead(ByteWriter& writer, std::string_view id) {
  TRY(writer.write("{\"id\":"));
  TRY(writeString(writer, id));
  return writer.write(",\"ok\":true,\"result\":");
}

// An answer too large for the buffer is replaced by a short one, so the page
// always hears back about its request.
std::string_view detail::writeResponseTooLarge(std::span<char> buffer, std::string_view id) {
  ByteWriter writer(buffer);
  // The id is kept so the page can match the answer. If even this envelope does not fit, the
  // returned view is empty.
  if (!writeErrorEnvelope(writer, id, BridgeErrorCode::internal_error, "Native response buffer is too small"))
    return {};
  return writer.view();
}

std::string_view writeSuccessStringResponse(std::span<char> buffer, std::string_view id, std::string_view text) {
  return writeSuccessResponseWith(buffer, id, [&](ByteWriter& writer) { return writeString(writer, text); });
}

std::string_view writeSuccessResponse(std::span<char> buffer, std::string_view id, std::string_view result) {
  if (result.empty()) result = "null";
  // The result goes into the envelope unescaped, so something like 1 2 would make the whole
  // response invalid.
  if (!isSingleJsonValue(result))
    return writeErrorResponse(buffer, id, BridgeErrorCode::handler_failed, "Bridge command returned invalid JSON");
  return writeSuccessResponseWith(buffer, id, [&](ByteWriter& writer) { return writer.write(result); });
}

std::string_view writeErrorResponse(std::span<char> buffer, std::string_view id, BridgeErrorCode code,
                                    std::string_view message) {
  ByteWriter writer(buffer);
  // The fallback drops both the message and the original code; the page then sees internal_error.
  if (!writeErrorEnvelope(writer, id, code, message)) return detail::writeResponseTooLarge(buffer, id);
  return writer.view();
}

}  // namespace teskar
