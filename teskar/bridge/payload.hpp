#pragma once

// Typed readers of a bridge request's payload. They find a member with
// fieldValue and check and convert its raw text; no tree, no allocation.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"

namespace teskar {

// Caller-owned area receiving the unescaped copies of strings that hold
// escapes. Several fields of one request share it and stay valid side by
// side; `fill` is the next free byte.
struct DecodeBuffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  std::size_t fill = 0;

  DecodeBuffer() = default;
  explicit DecodeBuffer(std::span<char> bytes) : data(bytes.data()), capacity(bytes.size()) {}
};

// A frame in points, relative to its parent.
struct PayloadFrame {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// Text of a string member: the span inside `payload` when it holds no
// escape, else the unescaped copy in `buffer`. Nothing when missing, not a
// string, or refused (raw control byte, unknown escape, \u above 127, no room).
std::optional<std::string_view> jsonStringField(std::string_view payload, std::string_view key,
                                                DecodeBuffer& buffer);

// A member written as plain decimal digits that fits in 64 bits.
std::optional<std::uint64_t> jsonIntegerField(std::string_view payload, std::string_view key);

// A member written as numeric text (only digits, "-" and ".") that reads as a
// 32-bit float; nothing otherwise.
std::optional<float> jsonNumericF32Field(std::string_view payload, std::string_view key);

// "frame" of a native-view payload; InvalidViewOptions when malformed, or
// when missing and `required`.
Result<std::optional<PayloadFrame>> viewFrameFromJson(std::string_view payload, bool required);

// "layer" of a native-view payload; nothing when absent.
Result<std::optional<std::int32_t>> viewLayerFromJson(std::string_view payload);

// Frame of a child web view: "frame", else the payload's own members.
// Width and height must be positive. InvalidWebViewOptions otherwise.
Result<PayloadFrame> webViewFrameFromJson(std::string_view payload);

// "layer" of a web-view payload; 0 when absent.
Result<std::int32_t> webViewLayerFromJson(std::string_view payload);

}  // namespace teskar
