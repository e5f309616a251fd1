#pragma once

// Where web views may go. A web view's main frame may navigate only to URLs
// on the allowed-navigation list; a refused navigation is cancelled and, when
// the external-link action says so and the URL is on the allowed-external
// list, opened with the system's default application instead.
//
// A list entry is one of (compared case-sensitively):
//   "*"                  every URL;
//   an origin            equal to the URL's policy origin (`policyOrigin`);
//   a complete URL       equal to the URL's whole text;
//   a prefix + "*"       the URL's text begins with the prefix, which must be
//                        a URL with a scheme, a non-empty host and a
//                        non-empty path ("https://site.test/docs/*"); a
//                        prefix without a host or a path never matches;
//   scheme "://*" path "*"
//                        any host: a URL of that scheme with a non-empty
//                        host (and any port, no user info) whose text from
//                        the path on begins with the path ("https://*/*" is
//                        every https URL with a path).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace teskar {

using PolicyList = std::vector<std::string>;

// External-link action that opens allowed external URLs; any other value
// opens nothing.
inline constexpr std::int32_t kExternalLinkActionOpen = 1;

// "quor://app", "quor://inline".
PolicyList defaultNavigationOrigins();

// The entries of newline-separated `text`: each line trimmed of white space
// and line ends at both ends, empty lines dropped, order kept. `defaults`
// when the text is empty, not UTF-8, or has no entry.
PolicyList policyListFromBytes(std::string_view text, const PolicyList& defaults);

// The origin the lists compare against: "quor://inline" for "about" URLs,
// "file://local" for file URLs, else lower-cased scheme + "://" + host
// (+ ":" + port when the URL spells one out), with "local" standing for an
// empty host. "" when `url` is empty or not a URL.
std::string policyOrigin(std::string_view url);

// True when an entry of `list` matches `url` (rules above). Text that is not
// a URL is matched as no URL: only "*" matches it.
bool policyListMatches(const PolicyList& list, std::string_view url);

struct NavigationPolicy {
  PolicyList allowedNavigationOrigins = defaultNavigationOrigins();
  PolicyList allowedExternalUrls;
  std::int32_t externalLinkAction = 0;
};

// Stores the lists and the action; an empty navigation list stands for the
// default origins.
NavigationPolicy makeNavigationPolicy(PolicyList navigationOrigins, PolicyList externalUrls,
                                      std::int32_t externalLinkAction);

// The policy of two list texts as the host's security-policy call receives
// them (navigation defaults to the default origins, external to none).
NavigationPolicy navigationPolicyFromText(std::string_view navigationOrigins,
                                          std::string_view externalUrls,
                                          std::int32_t externalLinkAction);

// True for no URL (empty text) and for "about" URLs; otherwise whether the
// navigation list matches. Text that is not a URL is refused.
bool allowsNavigationUrl(const NavigationPolicy& policy, std::string_view url);

// True when the action is kExternalLinkActionOpen and `url`, a URL, matches
// the external list: the host then opens it with the system.
bool allowsExternalOpen(const NavigationPolicy& policy, std::string_view url);

struct NavigationDecision {
  bool allow = false;
  bool emitNavigateEvent = false;  // the host reports child web views only
  bool openExternally = false;
};

// The decision on one navigation action. Sub-frame navigations pass
// unchecked; a main-frame one (or one without a target frame) is allowed
// with a navigate event, or cancelled and possibly opened externally.
NavigationDecision decideNavigation(const NavigationPolicy& policy, std::string_view url,
                                    bool targetsSubFrame);

}  // namespace teskar
