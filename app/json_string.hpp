#pragma once

#include <span>
#include <string_view>

#include "teskar/base/result.hpp"

namespace teskar::orvalis {

// Decoding buffers of the document commands' string payloads.
inline constexpr std::size_t kDocumentPathCapacity = 1024;
inline constexpr std::size_t kReadablePathCapacity = 2048;
inline constexpr std::size_t kUrlCapacity = 2048;
inline constexpr std::size_t kBase64ChunkTextCapacity = 98304;

// Decodes a payload that is one JSON string literal into `buffer`.
// Accepted escapes: \" \/ \\ \b \f \n \r \t; every other escape (\u included)
// is UnsupportedJsonEscape. Other bytes are copied unchanged. Fails with
// InvalidJsonString when the text is not quoted or ends inside an escape, and
// StringTooLong when the decoded text does not fit.
Result<std::string_view> decodeJsonString(std::string_view text, std::span<char> buffer);

}  // namespace teskar::orvalis
