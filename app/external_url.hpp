#pragma once

#include <cstddef>
#include <string_view>

namespace teskar::orvalis {

// Hands a checked web link to the user's default browser. The entry point
// binds it to the platform's workspace; tests bind a recorder.
struct ExternalUrlOpener {
  void* context = nullptr;
  bool (*open)(void* context, std::string_view url) = nullptr;
};

// The parts of a URL the link check looks at. Absent and empty parts are
// both empty.
struct UrlParts {
  std::string_view scheme;
  std::string_view user;
  std::string_view password;
  std::string_view host;
  bool has_authority = false;
};

// Splits URL text into its parts; false when it is not a well-formed URL
// (characters outside the URL character set, non-ASCII bytes, a bad percent
// escape, a bad scheme or port).
bool splitUrl(std::string_view text, UrlParts& parts);

// True when `text` is a link that may open in the browser: 1 to 2,047 bytes,
// a well-formed URL with scheme http or https (any letter case), a non-empty
// host and neither user name nor password.
bool isOpenableWebLink(std::string_view text);

// Checks the link and hands it to `opener`; true when the opener took it.
bool orvalis_console_open_url(const ExternalUrlOpener& opener, const char* bytes, std::size_t length);

}  // namespace teskar::orvalis
