#pragma once

// The page-to-native wire protocol: one JSON object per request, one JSON
// object per response.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/result.hpp"

namespace teskar {

// Largest request accepted (exactly this many bytes is allowed) and the size
// of the buffer every response is written into.
inline constexpr std::size_t kBridgeMessageLimitBytes = 1048576;
inline constexpr std::size_t kBridgeResponseBytes = 1048576;

inline constexpr std::size_t kBridgeIdMaxBytes = 64;
inline constexpr std::size_t kBridgeCommandMaxBytes = 128;

// Spans of the caller's message text; the message must outlive the record.
struct BridgeRequest {
  std::string_view id;
  std::string_view command;
  std::string_view payload;
};

// The six error codes; the position is what callers pass.
enum class BridgeErrorCode : std::uint8_t {
  invalid_request,
  unknown_command,
  permission_denied,
  handler_failed,
  payload_too_large,
  internal_error,
};

std::string_view bridgeErrorCodeText(BridgeErrorCode code);

// Fails with PayloadTooLarge (over the limit) or InvalidRequest.
Result<BridgeRequest> parseRequest(std::string_view message);

// `position` stands on the first byte of a value; on success it moves just
// past it. Nesting deeper than kJsonMaxDepth is InvalidRequest; the walk
// keeps its own stack, so no input can exhaust the thread's stack.
Status skipJsonValue(std::string_view text, std::size_t& position);

// The same for a container opened by `open` and closed by `close`.
Status skipJsonContainer(std::string_view text, std::size_t& position, char open, char close);

// Writes the success envelope with `result` unchanged (empty means null). A
// result that is not exactly one JSON value becomes the handler_failed error
// "Bridge command returned invalid JSON". Never fails: a response that does
// not fit in `buffer` is replaced by a short internal_error response.
std::string_view writeSuccessResponse(std::span<char> buffer, std::string_view id, std::string_view result);

// Writes the error envelope; the message is escaped. Falls back like
// writeSuccessResponse when it does not fit.
std::string_view writeErrorResponse(std::span<char> buffer, std::string_view id, BridgeErrorCode code,
                                    std::string_view message);

// The success envelope around a result that `writeResult(ByteWriter&)`
// writes itself (a value it builds from JSON writers, so it is one JSON value
// by construction). Falls back like writeSuccessResponse when it does not fit.
template <class WriteResult>
std::string_view writeSuccessResponseWith(std::span<char> buffer, std::string_view id, WriteResult&& writeResult);

// The success envelope around `text` written as a JSON string literal.
std::string_view writeSuccessStringResponse(std::span<char> buffer, std::string_view id, std::string_view text);

namespace detail {
Status writeSuccessHead(ByteWriter& writer, std::string_view id);
std::string_view writeResponseTooLarge(std::span<char> buffer, std::string_view id);
}  // namespace detail

template <class WriteResult>
std::string_view writeSuccessResponseWith(std::span<char> buffer, std::string_view id, WriteResult&& writeResult) {
  ByteWriter writer(buffer);
  if (!detail::writeSuccessHead(writer, id) || !writeResult(writer) || !writer.writeByte('}'))
    return detail::writeResponseTooLarge(buffer, id);
  return writer.view();
}

}  // namespace teskar
