/*
 * Writes JSON string literals byte by byte, asking one escape table whether each byte goes out as
 * it is or replaced.
 */
#include "teskar/base/json_string.hpp"

namespace teskar {

// The view may point into `scratch`, so use it before the next call with the same array.
std::string_view jsonEscapeFor(unsigned char byte, char (&scratch)[6]) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (byte) {
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default:
      // Bytes from 0x80 up also pass unchanged, which keeps UTF-8 sequences whole. Below 32 the
      // two hex digits suffice: 0x1f gives 1 and f.
      if (byte >= 32) return {};
      scratch[0] = '\\';
      scratch[1] = 'u';
      scratch[2] = '0';
      scratch[3] = '0';
      scratch[4] = kHex[byte >> 4];
      scratch[5] = kHex[byte & 15];
      return {scratch, 6};
  }
}

Status writeString(ByteWriter& writer, std::string_view text) {
  char scratch[6];
  TRY(writer.writeByte('"'));
  for (char c : text) {
    const auto escape = jsonEscapeFor(static_cast<unsigned char>(c), scratch);
    if (escape.empty()) {
      TRY(writer.writeByte(c));
    } else {
      TRY(writer.write(escape));
    }
  }
  return writer.writeByte('"');
}

}  // namespace teskar
