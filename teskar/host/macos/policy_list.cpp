/*
 * Turns list text into allow lists and decides from them whether a navigation proceeds, is
 * cancelled or goes to the system. policyListFromBytes validates the text first, because the
 * trimming helpers read it by code point without checks. policyListMatches parses the URL, derives
 * its origin and tries the entries in order until one matches. decideNavigation sits on top: it
 * asks the navigation list first and the external list only after a refusal. Nothing is kept
 * between calls.
 */
#include "teskar/host/macos/policy_list.hpp"

#include <utility>

#include "teskar/host/macos/asset_scheme.hpp"
#include "teskar/host/macos/stand_in/url.hpp"

namespace teskar {

namespace {

constexpr std::string_view kFileOrigin = "file://local";

// These are the code points with Unicode's White_Space property. The zero width space U+200B is
// not among them and stays in an entry.
bool isSpaceCodePoint(std::uint32_t c) {
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  if (c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x2028 || c == 0x2029) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x202F || c == 0x205F || c == 0x3000;
}

// Code point of the well-formed UTF-8 sequence `bytes`.
std::uint32_t decodeCodePoint(std::string_view bytes) {
  // Going through unsigned char keeps bytes from 0x80 up positive; where char is signed, a direct
  // conversion would set the high bits of the result.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  switch (bytes.size()) {
    case 1: return byte(0);
    // The lead byte's marker bits are masked off and each continuation byte adds six bits: C2 A0
    // gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

// Meaningful for the lead byte of well-formed UTF-8 only: a stray continuation byte would count as
// a two-byte lead.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Continuation bytes have the form 10xxxxxx.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` (well-formed UTF-8) without white space and line ends at both ends.
std::string_view trimSpace(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(text.front()));
    if (!isSpaceCodePoint(decodeCodePoint(text.substr(0, length)))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Steps back to the lead byte so that a space of several bytes is decoded and removed whole:
    // for "a" followed by E2 80 83, start moves from 3 to 1 and three bytes go.
    std::size_t start = text.size() - 1;
    while (start > 0 && isContinuation(text[start])) --start;
    if (!isSpaceCodePoint(decodeCodePoint(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// A prefix entry's prefix (the entry without its final "*") is usable only
// as a URL with a scheme, a host and a path.
bool isUsablePrefix(std::string_view prefix) {
  const auto url = parseUrl(prefix);
  return url && !url->scheme.empty() && !url->host.empty() && !url->path.empty();
}

// A prefix whose host is the wildcard: scheme, "://", "*", then a path. It
// begins every URL of that scheme with a non-empty host (any name and port,
// no user info) whose text from the path on begins with the prefix's path.
bool wildcardHostPrefixMatches(std::string_view prefix, const Url& url) {
  constexpr std::string_view kMarker = "://*";
  const std::size_t marker = prefix.find(kMarker);
  if (marker == std::string_view::npos || marker == 0) return false;
  const std::string_view scheme = prefix.substr(0, marker);
  const std::string_view path = prefix.substr(marker + kMarker.size());
  if (path.empty() || path.front() != '/') return false;
  if (url.scheme != scheme || url.host.empty() || url.hasUserInfo || url.path.empty()) return false;
  const std::string_view from_path = url.text.substr(static_cast<std::size_t>(url.path.data() - url.text.data()));
  return from_path.starts_with(path);
}

// Tries the entry forms from the simplest to the wildcard host. A null `url` means the text did
// not parse; the origin is then empty and "*" is the one entry that can match.
bool entryMatches(std::string_view entry, std::string_view origin, const Url* url) {
  if (entry == "*") return true;
  if (!origin.empty() && entry == origin) return true;
  if (url == nullptr) return false;
  if (entry == url->text) return true;
  // The size test comes first because back() must not be called on an empty entry.
  if (entry.size() < 2 || entry.back() != '*') return false;
  const std::string_view prefix = entry.substr(0, entry.size() - 1);
  if (url->text.starts_with(prefix) && isUsablePrefix(prefix)) return true;
  return wildcardHostPrefixMatches(prefix, *url);
}

std::string originOf(const Url& url) {
  // An about page shares the inline origin, so a list entry for that origin covers it.
  if (schemeIs(url, "about")) return std::string(kInlineOrigin);
  if (schemeIs(url, "file")) return std::string(kFileOrigin);
  std::string origin;
  for (char c : url.scheme) {
    origin.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  origin.append("://");
  if (url.host.empty()) {
    origin.append("local");
    return origin;
  }
  origin.append(url.host);
  if (url.hasPort) {
    origin.push_back(':');
    origin.append(std::to_string(url.port));
  }
  return origin;
}

}  // namespace

PolicyList defaultNavigationOrigins() {
  return {std::string(kAppOrigin), std::string(kInlineOrigin)};
}

PolicyList policyListFromBytes(std::string_view text, const PolicyList& defaults) {
  // One malformed byte rejects the whole text, since trimSpace needs well-formed UTF-8.
  if (text.empty() || !isValidUtf8(text)) return defaults;
  PolicyList entries;
  std::size_t start = 0;
  // start may equal the size, which gives an empty last line after a final line feed; the next
  // step puts it at size + 1 and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = trimSpace(text.substr(start, end - start));
    if (!entry.empty()) entries.emplace_back(entry);
    start = end + 1;
  }
  if (entries.empty()) return defaults;
  return entries;
}

std::string policyOrigin(std::string_view url) {
  if (url.empty()) return {};
  const auto parsed = parseUrl(url);
  if (!parsed) return {};
  return originOf(*parsed);
}

bool policyListMatches(const PolicyList& list, std::string_view url) {
  const auto parsed = url.empty() ? Result<Url>(fail(Error::InvalidUrl)) : parseUrl(url);
  const std::string origin = parsed ? originOf(*parsed) : std::string();
  // Points into `parsed`, which has to outlive the loop.
  const Url* parsed_url = parsed ? &*parsed : nullptr;
  for (const std::string& entry : list) {
    if (entryMatches(entry, origin, parsed_url)) return true;
  }
  return false;
}

NavigationPolicy makeNavigationPolicy(PolicyList navigationOrigins, PolicyList externalUrls,
                                      std::int32_t externalLinkAction) {
  NavigationPolicy policy;
  // An empty list leaves the member's default origins in place; an empty external list below stays
  // empty and matches nothing.
  if (!navigationOrigins.empty()) policy.allowedNavigationOrigins = std::move(navigationOrigins);
  policy.allowedExternalUrls = std::move(externalUrls);
  policy.externalLinkAction = externalLinkAction;
  return policy;
}

NavigationPolicy navigationPolicyFromText(std::string_view navigationOrigins,
                                          std::string_view externalUrls,
                                          std::int32_t externalLinkAction) {
  return makeNavigationPolicy(policyListFromBytes(navigationOrigins, defaultNavigationOrigins()),
                              policyListFromBytes(externalUrls, {}), externalLinkAction);
}

bool allowsNavigationUrl(const NavigationPolicy& policy, std::string_view url) {
  if (url.empty()) return true;
  const auto parsed = parseUrl(url);
  if (!parsed) return false;
  // Holds even when the given list leaves out the inline origin.
  if (schemeIs(*parsed, "about")) return true;
  return policyListMatches(policy.allowedNavigationOrigins, url);
}

bool allowsExternalOpen(const NavigationPolicy& policy, std::string_view url) {
  if (policy.externalLinkAction != kExternalLinkActionOpen) return false;
  // A "*" entry matches text that is not a URL, so such text has to be stopped here before the
  // list is asked.
  if (url.empty() || !parseUrl(url)) return false;
  return policyListMatches(policy.allowedExternalUrls, url);
}

NavigationDecision decideNavigation(const NavigationPolicy& policy, std::string_view url,
                                    bool targetsSubFrame) {
  // Starts as a plain cancel: not allowed, no event, nothing opened.
  NavigationDecision decision;
  if (targetsSubFrame) {
    decision.allow = true;
    return decision;
  }
  if (allowsNavigationUrl(policy, url)) {
    decision.allow = true;
    decision.emitNavigateEvent = true;
    return decision;
  }
  decision.openExternally = allowsExternalOpen(policy, url);
  return decision;
}

}  // namespace teskar
