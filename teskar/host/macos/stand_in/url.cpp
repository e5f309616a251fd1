/*
 * Splits an absolute URL into views of the caller's text and decodes percent escapes. parseUrl
 * cuts off the scheme, fragment, query and authority in that order and keeps what is left as the
 * path, checking each part against its own character set. The first part that breaks a rule ends
 * the parse with InvalidUrl. Decoding is a separate step for the caller, because parsed components
 * keep their escapes.
 */
#include "teskar/host/macos/stand_in/url.hpp"

#include "teskar/base/utf8.hpp"

#include <cstddef>

namespace teskar {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Only meaningful for characters that isHexDigit accepts; both loops that read escapes test that
// first.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

enum class Part { UserInfo, Host, Path, QueryOrFragment };

// '%' is refused for every part here, because validComponent handles escapes before it asks.
bool allowedIn(Part part, char c) {
  if (isUnreserved(c) || isSubDelim(c)) return true;
  switch (part) {
    case Part::UserInfo: return c == ':';
    case Part::Host: return false;
    case Part::Path: return c == ':' || c == '@' || c == '/';
    case Part::QueryOrFragment: return c == ':' || c == '@' || c == '/' || c == '?';
  }
  return false;
}

// True when every byte of `text` is allowed in `part` or starts a complete
// "%XY" escape.
bool validComponent(std::string_view text, Part part) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // The length test comes first so that the two digits are never read past the end: in "%4" i
      // + 2 equals the size and the text is refused.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
        return false;
      }
      i += 2;
      continue;
    }
    if (!allowedIn(part, c)) return false;
  }
  return true;
}

bool validScheme(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The minimum of three characters rules out "[]". Only the characters between the brackets are
// checked, not how they are grouped.
bool validAddressLiteral(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  for (char c : host.substr(1, host.size() - 2)) {
    if (!isHexDigit(c) && c != ':' && c != '.') return false;
  }
  return true;
}

Status parsePort(std::string_view digits, Url& url) {
  // Five digits give at most 99999, so the sum cannot overflow before the range check. Leading
  // zeros count towards the five: "0080" is port 80, "000080" is refused.
  if (digits.empty() || digits.size() > 5) return fail(Error::InvalidUrl);
  std::uint32_t value = 0;
  for (char c : digits) {
    if (!isDigit(c)) return fail(Error::InvalidUrl);
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return fail(Error::InvalidUrl);
  url.hasPort = true;
  url.port = static_cast<std::uint16_t>(value);
  return {};
}

// Splits "[userinfo@]host[:port]" into `url`.
Status parseAuthority(std::string_view authority, Url& url) {
  // Splitting at the last '@' leaves any earlier one in the user info, where it is not allowed, so
  // "a@b@host" fails instead of being read in two ways.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.hasUserInfo = true;
    url.userInfo = authority.substr(0, at);
    if (!validComponent(url.userInfo, Part::UserInfo)) return fail(Error::InvalidUrl);
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // Brackets are handled before looking for a port, because the colons inside an address literal
  // would be taken for the port separator.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail(Error::InvalidUrl);
    host = authority.substr(0, close + 1);
    if (!validAddressLiteral(host)) return fail(Error::InvalidUrl);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return fail(Error::InvalidUrl);
      TRY(parsePort(rest.substr(1), url));
    }
  } else {
    // With the first colon as separator, a second one ends up among the port digits and is
    // refused.
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      TRY(parsePort(authority.substr(colon + 1), url));
    }
    if (!validComponent(host, Part::Host)) return fail(Error::InvalidUrl);
  }
  url.host = host;
  return {};
}

}  // namespace

Result<Url> parseUrl(std::string_view text) {
  Url url;
  url.text = text;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return fail(Error::InvalidUrl);
  url.scheme = text.substr(0, colon);
  if (!validScheme(url.scheme)) return fail(Error::InvalidUrl);
  std::string_view rest = text.substr(colon + 1);

  // The fragment must come off before the query: in "#/route?x" the '?' belongs to the fragment. A
  // second '#' stays inside the fragment and makes it invalid.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.hasFragment = true;
    url.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    if (!validComponent(url.fragment, Part::QueryOrFragment)) return fail(Error::InvalidUrl);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.hasQuery = true;
    url.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
    if (!validComponent(url.query, Part::QueryOrFragment)) return fail(Error::InvalidUrl);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    url.hasAuthority = true;
    TRY(parseAuthority(authority, url));
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  url.path = rest;
  if (!validComponent(url.path, Part::Path)) return fail(Error::InvalidUrl);
  return url;
}

Status percentDecode(std::string_view text, ByteWriter& out) {
  // Marks where this call's output begins, so a failure removes only its own bytes and keeps what
  // the writer already held.
  const std::size_t start = out.length();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
        out.truncate(start);
        return fail(Error::InvalidUrl);
      }
      // "%2F" gives 2 * 16 + 15 = 47, which is '/'. Decoded bytes are not scanned again, so
      // "%2541" becomes "%41" and not "A".
      c = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    }
    if (!out.writeByte(c)) {
      out.truncate(start);
      return fail(Error::NoSpaceLeft);
    }
  }
  // Checked only once everything is decoded, because one character may be spread over several
  // escapes, as in "%C3%A9".
  if (!isValidUtf8(out.view().substr(start))) {
    out.truncate(start);
    return fail(Error::InvalidUrl);
  }
  return {};
}

bool isValidUtf8(std::string_view bytes) { return utf8Validate(bytes); }

bool schemeIs(const Url& url, std::string_view lowerCaseName) {
  if (url.scheme.size() != lowerCaseName.size()) return false;
  for (std::size_t i = 0; i < lowerCaseName.size(); ++i) {
    char c = url.scheme[i];
    // Only the URL's side is lowered, so a name passed with a capital letter can never match.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerCaseName[i]) return false;
  }
  return true;
}

}  // namespace teskar
