/*
 * Exercises the policy rules from the bottom up: splitting list text, deriving origins, matching
 * entries, then whole navigation decisions. Most tests are tables of a URL and its expected
 * answer, with near misses placed beside the matches. Lists also hold entries that can never
 * match, so a rule that became too lenient would turn a false case true. The later tests build
 * policies from text, as the host does, and run them through decideNavigation.
 */
#include "teskar/host/macos/policy_list.hpp"

#include <gtest/gtest.h>

#include <string>

namespace teskar {
namespace {

// As the defaults argument it makes a fallback visible as an empty list.
const PolicyList kNone;

TEST(PolicyListParse, TrimsLinesAndDropsEmptyOnes) {
  const PolicyList defaults = defaultNavigationOrigins();
  ASSERT_EQ(defaults, (PolicyList{"quor://app", "quor://inline"}));
  struct Case {
    std::string_view text;
    PolicyList expected;
  };
  // The second case mixes leading spaces, CR LF ends, a blank line and a tab. The fifth keeps its
  // two-byte letter, as trimming stops at the first code point that is no space. In the last, one
  // invalid byte discards the valid line before it too.
  const Case cases[] = {
      {"https://site.test", {"https://site.test"}},
      {"  https://a.test \r\n\n\thttps://b.test/*\r\n", {"https://a.test", "https://b.test/*"}},
      {"*\nquor://app", {"*", "quor://app"}},
      {"\xc2\xa0https://a.test\xe2\x80\x83\n", {"https://a.test"}},  // no-break and em spaces
      {"https://a.test/\xc3\xa9", {"https://a.test/\xc3\xa9"}},
      {"", defaults},
      {" \n\r\n\t\n", defaults},
      {"https://a.test\n\xff", defaults},  // not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policyListFromBytes(c.text, defaults), c.expected) << testing::PrintToString(std::string(c.text));
  }
  // With empty defaults, both empty text and blank text yield an empty list, which is how the
  // external list comes to allow nothing.
  EXPECT_EQ(policyListFromBytes(std::string_view(), kNone), kNone);
  EXPECT_EQ(policyListFromBytes(" \n", kNone), kNone);
}

TEST(PolicyOrigin, OwnRuleForEachKindOfUrl) {
  // Path, query, fragment and user info drop out of the origin, while the host's spelling and a
  // written port remain. A URL without a host, such as the mailto one, gets "local" in its place.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"not a url", ""},
      {"about:blank", "quor://inline"},
      {"ABOUT:srcdoc", "quor://inline"},
      {"file:///Users/a/x.html", "file://local"},
      {"FILE://host/x", "file://local"},
      {"quor://app/index.html", "quor://app"},
      {"HTTPS://Site.Test/a?b#c", "https://Site.Test"},
      {"https://site.test:8443/", "https://site.test:8443"},
      {"https://site.test:443/", "https://site.test:443"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"mailto:a@site.test", "mailto://local"},
      {"https://user@site.test/", "https://site.test"},
  };
  for (const auto& [url, origin] : cases) {
    EXPECT_EQ(policyOrigin(url), origin) << url;
  }
}

TEST(PolicyListMatch, OriginsUrlsPrefixesAndStar) {
  const PolicyList list = {"https://site.test", "https://docs.test/guide/*", "https://exact.test/page",
                           "https:///*", "https://bare.test*", "https://*", "quor://inline"};
  const std::pair<std::string_view, bool> cases[] = {
      {"https://site.test/", true},
      {"https://site.test/any/path?q", true},
      {"https://site.test:443/", false},  // a spelled-out port is part of the origin
      {"http://site.test/", false},
      {"https://Site.test/", false},
      {"https://site.test.evil.test/", false},
      {"https://docs.test/guide/", true},
      {"https://docs.test/guide/intro", true},
      {"https://docs.test/guid", false},
      {"https://docs.test/", false},
      {"https://exact.test/page", true},
      {"https://exact.test/page2", false},
      {"https:///x", false},  // prefix without a host
      {"https://bare.test/", false},  // prefix without a path
      {"https://bare.testing/", false},
      {"https://other.test/", false},  // "https://*" has no host
      {"about:blank", true},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(policyListMatches(list, url), expected) << url;
  }
  EXPECT_TRUE(policyListMatches({"*"}, "https://anything.test/"));
  // "*" is tested before the URL is looked at, so it matches empty text too.
  EXPECT_TRUE(policyListMatches({"*"}, ""));
  EXPECT_FALSE(policyListMatches({}, "https://anything.test/"));
}

TEST(PolicyListMatch, WildcardHostPrefixes) {
  const PolicyList list = {"https://*/*", "http://*/docs/*", "quor://*x*", "https://**"};
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.com/", true},
      {"https://example.com/a/b?q#f", true},
      {"https://example.com:8443/x", true},
      {"https://[::1]/x", true},
      {"https://example.com", false},  // no path to compare
      {"https://example.com?q", false},
      {"https://user@example.com/", false},  // the wildcard is a host, not user info
      {"https:///x", false},  // empty host
      {"HTTPS://example.com/", false},  // schemes compared as written, like every entry
      {"http://example.com/docs/a", true},
      {"http://example.com:5173/docs/", true},
      {"http://example.com/doc", false},
      {"http://example.com/", false},
      {"ftp://example.com/", false},
      {"quor://app/x", false},  // the rest must be a path
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(policyListMatches(list, url), expected) << url;
  }
  // The application's external links open ordinary web pages.
  const NavigationPolicy app =
      navigationPolicyFromText("quor://app", "https://*/*\nhttp://*/*\nhttp://orvalis-duvuduz.localhost/*", 1);
  EXPECT_TRUE(allowsExternalOpen(app, "https://example.com/"));
  EXPECT_TRUE(allowsExternalOpen(app, "http://example.com/page"));
  // mailto is neither of the listed schemes, and the URL has no host for the wildcard to stand
  // for.
  EXPECT_FALSE(allowsExternalOpen(app, "mailto:a@example.com"));
  // The target is missing from the navigation list, so the main frame stays where it is and the
  // link goes to the system.
  const NavigationDecision link = decideNavigation(app, "https://example.com/", false);
  EXPECT_FALSE(link.allow);
  EXPECT_TRUE(link.openExternally);
}

TEST(NavigationPolicyDecision, NavigationAndExternalLinks) {
  // The navigation text replaces the default origins instead of adding to them. The external entry
  // is an origin, so it covers each path on that host.
  const NavigationPolicy policy = navigationPolicyFromText("quor://app", "https://site.test", 1);
  struct Case {
    std::string_view url;
    bool navigate;
    bool external;
  };
  // Empty text and "about:blank" may navigate without being listed, yet neither may be opened
  // externally.
  const Case cases[] = {
      {"https://site.test/a", false, true},
      {"https://other.test/", false, false},
      {"quor://app/index.html", true, false},
      {"quor://inline/x", false, false},  // replaced by the given list
      {"about:blank", true, false},
      {"", true, false},
      {"not a url", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url));
    EXPECT_EQ(allowsNavigationUrl(policy, c.url), c.navigate);
    EXPECT_EQ(allowsExternalOpen(policy, c.url), c.external);
    const NavigationDecision main = decideNavigation(policy, c.url, false);
    EXPECT_EQ(main.allow, c.navigate);
    EXPECT_EQ(main.emitNavigateEvent, c.navigate);
    // A permitted navigation is never opened externally as well; the external answer counts only
    // after a refusal.
    EXPECT_EQ(main.openExternally, !c.navigate && c.external);
    // The same URLs in a sub-frame pass without a lookup, even "not a url", and raise no event.
    const NavigationDecision frame = decideNavigation(policy, c.url, true);
    EXPECT_TRUE(frame.allow);
    EXPECT_FALSE(frame.emitNavigateEvent);
    EXPECT_FALSE(frame.openExternally);
  }
}

TEST(NavigationPolicyDecision, DefaultsAndActions) {
  // A policy built without any call already carries the default origins and opens nothing.
  const NavigationPolicy fresh;
  EXPECT_EQ(fresh.allowedNavigationOrigins, defaultNavigationOrigins());
  EXPECT_TRUE(fresh.allowedExternalUrls.empty());
  EXPECT_EQ(fresh.externalLinkAction, 0);
  EXPECT_TRUE(allowsNavigationUrl(fresh, "quor://app/next.html"));
  EXPECT_TRUE(allowsNavigationUrl(fresh, "quor://inline"));
  EXPECT_FALSE(allowsNavigationUrl(fresh, "https://site.test/"));

  // Blank navigation text keeps the default origins.
  const NavigationPolicy blank = navigationPolicyFromText(" \n\r\n", "", 1);
  EXPECT_EQ(blank.allowedNavigationOrigins, defaultNavigationOrigins());
  // Action 1 alone is not enough: blank external text gives an empty list, and no URL matches
  // that.
  EXPECT_FALSE(allowsExternalOpen(blank, "https://site.test/"));
  EXPECT_EQ(makeNavigationPolicy({}, {}, 0).allowedNavigationOrigins, defaultNavigationOrigins());

  // Only action 1 opens anything.
  for (std::int32_t action : {0, 2, -1}) {
    // The external list is "*", so the action is the only thing that can refuse here.
    EXPECT_FALSE(allowsExternalOpen(navigationPolicyFromText("", "*", action), "https://site.test/"));
  }
  EXPECT_TRUE(allowsExternalOpen(navigationPolicyFromText("", "*", 1), "https://site.test/"));
  // A scheme-only prefix opens nothing.
  EXPECT_FALSE(allowsExternalOpen(navigationPolicyFromText("", "https://*", 1), "https://site.test/"));
  // The action is kept as given.
  EXPECT_EQ(navigationPolicyFromText("", "", 7).externalLinkAction, 7);
}

}  // namespace
}  // namespace teskar
