#include "app/external_url.hpp"

#include <cstdint>

#include "teskar/base/ascii_text.hpp"

namespace teskar::orvalis {
namespace {

constexpr std::size_t kMaxUrlBytes = 2047;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters a URL may hold as they are (unreserved, reserved and "%").
bool isUrlCharacter(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case ':': case '/': case '?': case '#': case '[':
    case ']': case '@': case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
    case '+': case ',': case ';': case '=': case '%':
      return true;
    default:
      return false;
  }
}

bool hasValidCharacters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isUrlCharacter(text[i])) return false;
    if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return false;
  }
  return true;
}

bool isSchemeText(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Splits "host[:port]" (host possibly a bracketed IPv6 literal).
// A port is 1 to 5 digits with a value of at most 65535.
bool isPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  std::uint32_t value = 0;
  for (char c : port) {
    if (!isDigit(c)) return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= 65535;
}

bool splitHostPort(std::string_view text, std::string_view& host) {
  std::string_view port;
  bool has_port = false;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(0, close + 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    has_port = !rest.empty();
    if (has_port) port = rest.substr(1);
  } else {
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (host.find_first_of("[]") != std::string_view::npos) return false;
    has_port = colon != std::string_view::npos;
    if (has_port) port = text.substr(colon + 1);
  }
  return !has_port || isPort(port);
}

bool splitAuthority(std::string_view authority, UrlParts& parts) {
  const std::size_t at = authority.rfind('@');
  std::string_view host_port = authority;
  if (at != std::string_view::npos) {
    const std::string_view user_info = authority.substr(0, at);
    host_port = authority.substr(at + 1);
    const std::size_t colon = user_info.find(':');
    parts.user = user_info.substr(0, colon);
    if (colon != std::string_view::npos) parts.password = user_info.substr(colon + 1);
  }
  return splitHostPort(host_port, parts.host);
}

}  // namespace

bool splitUrl(std::string_view text, UrlParts& parts) {
  parts = {};
  if (!hasValidCharacters(text)) return false;
  const std::size_t colon = text.find(':');
  const std::size_t first_delimiter = text.find_first_of("/?#");
  if (colon == std::string_view::npos || (first_delimiter != std::string_view::npos && first_delimiter < colon)) {
    return true;  // a relative reference: no scheme, no authority
  }
  parts.scheme = text.substr(0, colon);
  if (!isSchemeText(parts.scheme)) return false;
  const std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return true;
  const std::string_view after = rest.substr(2);
  const std::string_view authority = after.substr(0, after.find_first_of("/?#"));
  parts.has_authority = true;
  return splitAuthority(authority, parts);
}

bool isOpenableWebLink(std::string_view text) {
  if (text.empty() || text.size() > kMaxUrlBytes) return false;
  UrlParts parts;
  if (!splitUrl(text, parts)) return false;
  if (!equalsIgnoringCase(parts.scheme, "https") && !equalsIgnoringCase(parts.scheme, "http")) return false;
  return !parts.host.empty() && parts.user.empty() && parts.password.empty();
}

bool orvalis_console_open_url(const ExternalUrlOpener& opener, const char* bytes, std::size_t length) {
  if (bytes == nullptr) return false;
  const std::string_view text(bytes, length);
  if (!isOpenableWebLink(text)) return false;
  if (opener.open == nullptr) return false;
  return opener.open(opener.context, text);
}

}  // namespace teskar::orvalis
