#pragma once

// The one JSON string writer: every JSON text and JSON-escaped log value goes
// through this escape table.
#include <string_view>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/result.hpp"

namespace teskar {

// Writes `text` as a JSON string literal (quotes included).
Status writeString(ByteWriter& writer, std::string_view text);

// The escape `writeString` writes for `byte` (built in `scratch` when it is a
// \u form), or an empty view when the byte goes out as it is.
std::string_view jsonEscapeFor(unsigned char byte, char (&scratch)[6]);

}  // namespace teskar
