#pragma once

// URLs as the host sees them where the platform would parse them: a strict
// parser for absolute URLs and percent-decoding.
//
// Grammar (ASCII only; any byte outside it, including space, control bytes
// and every byte >= 0x80, makes the text not a URL):
//
//   url         = scheme ":" hier-part [ "?" query ] [ "#" fragment ]
//   scheme      = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
//   hier-part   = "//" authority path-abempty       ; path empty or starting "/"
//               / path                              ; not starting "//"
//   authority   = [ userinfo "@" ] host [ ":" port ]
//   userinfo    = *( unreserved / pct-encoded / sub-delims / ":" )
//   host        = "[" 1*( HEXDIG / ":" / "." ) "]"  ; address literal, kept with brackets
//               / *( unreserved / pct-encoded / sub-delims )  ; name, may be empty
//   port        = 1*5DIGIT                          ; value 0 to 65535
//   path        = *( pchar / "/" )
//   query       = *( pchar / "/" / "?" )
//   fragment    = *( pchar / "/" / "?" )
//   pchar       = unreserved / pct-encoded / sub-delims / ":" / "@"
//   unreserved  = ALPHA / DIGIT / "-" / "." / "_" / "~"
//   sub-delims  = "!" / "$" / "&" / "'" / "(" / ")" / "*" / "+" / "," / ";" / "="
//   pct-encoded = "%" HEXDIG HEXDIG
//
// Relative references ("index.html", "/a", "//host/a") are not URLs here:
// every URL has a scheme. A ":" after the host must be followed by a port.
// Nothing is normalised: scheme and host keep their case, escapes stay in
// every component, and `text` is the whole input unchanged.
#include <cstdint>
#include <string_view>

#include "teskar/base/byte_writer.hpp"
#include "teskar/base/result.hpp"

namespace teskar {

// The parts of one URL, each a view into the parsed text (valid as long as
// that text is). A component that is absent is empty with its has-flag false.
struct Url {
  std::string_view text;
  std::string_view scheme;
  bool hasAuthority = false;
  std::string_view userInfo;
  bool hasUserInfo = false;
  std::string_view host;
  bool hasPort = false;
  std::uint16_t port = 0;
  std::string_view path;  // still percent-encoded
  bool hasQuery = false;
  std::string_view query;
  bool hasFragment = false;
  std::string_view fragment;
};

// Parses `text` by the grammar above; fails with InvalidUrl.
Result<Url> parseUrl(std::string_view text);

// Writes `text` with every "%XY" escape replaced by its byte. Fails with
// InvalidUrl when a "%" is not followed by two hex digits or the decoded bytes
// are not valid UTF-8, and with NoSpaceLeft when the writer is full; on
// failure the writer holds what it held before. The result is never longer
// than `text`.
Status percentDecode(std::string_view text, ByteWriter& out);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogate
// halves, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// True when the URL's scheme equals `lowerCaseName` ignoring ASCII case.
bool schemeIs(const Url& url, std::string_view lowerCaseName);

}  // namespace teskar
