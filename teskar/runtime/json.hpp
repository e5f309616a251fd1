#pragma once

// Small functions on JSON text shared by the bridge, the runtime and the
// application. They build no tree, allocate nothing and decode no escapes:
// results are positions in, or sub-spans of, the caller's text.
#include <cstddef>
#include <optional>
#include <string_view>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/json_string.hpp"
#include "teskar/base/result.hpp"

namespace teskar {

// Deepest nesting of arrays and objects the skip functions follow; deeper
// input is reported as not a value.
inline constexpr std::size_t kJsonMaxDepth = 256;

// Raw text of the value of the first top-level member named `key` (compared
// with the raw, undecoded key bytes), without surrounding whitespace.
std::optional<std::string_view> fieldValue(std::string_view text, std::string_view key);

// `position` stands on the first byte of a value; on success it moves to the
// first byte after it. Bare tokens are true, false, null or a number in the
// JSON number grammar.
bool skipValueSpan(std::string_view text, std::size_t& position);

// `position` stands on the opening quote of a string; on success it moves
// past the closing one. Only the escapes of the JSON grammar are accepted.
bool skipStringSpan(std::string_view text, std::size_t& position);

// The same for a container opened by `open` and closed by `close`.
bool skipContainerSpan(std::string_view text, std::size_t& position, char open, char close);

// True when `text` is exactly one JSON value, optionally surrounded by
// whitespace.
bool isSingleJsonValue(std::string_view text);

// True when `token` matches the JSON number grammar.
bool isJsonNumber(std::string_view token);

}  // namespace teskar
