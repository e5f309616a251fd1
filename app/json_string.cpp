#include "app/json_string.hpp"

namespace teskar::orvalis {
namespace {

// The byte an accepted escape stands for, or 0 for an unsupported one.
char escapedByte(char escape) {
  switch (escape) {
    case '"': return '"';
    case '/': return '/';
    case '\\': return '\\';
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    default: return 0;
  }
}

}  // namespace

Result<std::string_view> decodeJsonString(std::string_view text, std::span<char> buffer) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return fail(Error::InvalidJsonString);
  const std::string_view body = text.substr(1, text.size() - 2);
  std::size_t length = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (length == buffer.size()) return fail(Error::StringTooLong);
    char byte = body[i];
    if (byte == '\\') {
      // The escape character must lie before the closing quote.
      if (i + 1 >= body.size()) return fail(Error::InvalidJsonString);
      byte = escapedByte(body[++i]);
      if (byte == 0) return fail(Error::UnsupportedJsonEscape);
    }
    buffer[length++] = byte;
  }
  return std::string_view(buffer.data(), length);
}

}  // namespace teskar::orvalis
