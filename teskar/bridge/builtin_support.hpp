#pragma once

// Shared plumbing of the built-in namespaces: one request's context and the
// readers that turn a missing or refused member into the command's error.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/bridge/payload.hpp"
#include "teskar/bridge/protocol.hpp"
#include "teskar/bridge/responses.hpp"

namespace teskar {

struct Runtime;

struct BuiltinCall {
  Runtime& runtime;
  std::string_view id;
  std::string_view payload;
  DecodeBuffer scratch;
  std::span<char> response;
};

inline BuiltinCall makeBuiltinCall(Runtime& runtime, const BridgeRequest& request, std::span<char> scratch,
                                   std::span<char> response) {
  return BuiltinCall{runtime, request.id, request.payload, DecodeBuffer(scratch), response};
}

// A command's outcome: the response on success, else the error that
// answers it.
using BuiltinOutcome = Result<std::string_view>;

inline std::string_view answer(BuiltinCall& call, const BuiltinOutcome& outcome) {
  if (outcome) return *outcome;
  return writeBuiltinErrorResponse(call.response, call.id, outcome.error());
}

inline std::string_view answerLiteral(BuiltinCall& call, std::string_view json) {
  return writeSuccessResponse(call.response, call.id, json);
}

inline std::string_view answerUnknown(BuiltinCall& call, std::string_view message) {
  return writeErrorResponse(call.response, call.id, BridgeErrorCode::unknown_command, message);
}

// The first of `keys` whose member gives a text.
inline std::optional<std::string_view> firstStringField(BuiltinCall& call,
                                                        std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    if (auto text = jsonStringField(call.payload, key, call.scratch)) return text;
  }
  return std::nullopt;
}

inline bool containsZeroByte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A text that is absent counts as empty; a zero byte is `invalid`, more than
// `limit` bytes `too_large`.
inline Status checkText(std::string_view text, std::size_t limit, Error invalid, Error too_large) {
  if (text.size() > limit) return fail(too_large);
  if (containsZeroByte(text)) return fail(invalid);
  return {};
}

}  // namespace teskar
