/*
 * Checks the URL parser, the percent decoder, the UTF-8 check and the scheme comparison, mostly by
 * running tables of input through one shared body. Accepted URLs are compared part by part, while
 * refused input must give the exact error. The decoder is also checked for leaving earlier output
 * intact when it fails.
 */
#include "teskar/host/macos/stand_in/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace teskar {
namespace {

struct ParsedCase {
  std::string_view text;
  std::string_view scheme;
  bool hasAuthority;
  std::string_view host;
  int port;  // -1: none
  std::string_view path;
  std::string_view query;     // "-" when absent
  std::string_view fragment;  // "-" when absent
};

TEST(UrlParse, SplitsComponentsWithoutNormalising) {
  const ParsedCase cases[] = {
      {"quor://app", "quor", true, "app", -1, "", "-", "-"},
      {"quor://app/", "quor", true, "app", -1, "/", "-", "-"},
      {"quor://inline/js/app.js", "quor", true, "inline", -1, "/js/app.js", "-", "-"},
      {"HTTPS://Site.Test:8443/a/b?x=1&y=%20#top", "HTTPS", true, "Site.Test", 8443, "/a/b",
       "x=1&y=%20", "top"},
      {"https://site.test:443", "https", true, "site.test", 443, "", "-", "-"},
      {"https://site.test:0080/", "https", true, "site.test", 80, "/", "-", "-"},
      {"https://user:pw@site.test/", "https", true, "site.test", -1, "/", "-", "-"},
      {"http://[::1]:8080/x", "http", true, "[::1]", 8080, "/x", "-", "-"},
      {"file:///Users/a/doc.html", "file", true, "", -1, "/Users/a/doc.html", "-", "-"},
      {"about:blank", "about", false, "", -1, "blank", "-", "-"},
      {"mailto:someone@site.test", "mailto", false, "", -1, "someone@site.test", "-", "-"},
      {"quor://app/%2e%2e/x", "quor", true, "app", -1, "/%2e%2e/x", "-", "-"},
      {"quor://app/#/route?x", "quor", true, "app", -1, "/", "-", "/route?x"},
      {"quor://app?", "quor", true, "app", -1, "", "", "-"},
      {"a+b.c-d:x", "a+b.c-d", false, "", -1, "x", "-", "-"},
  };
  for (const ParsedCase& c : cases) {
    // Adds the input to any failure message, since all rows share the same assertions.
    SCOPED_TRACE(std::string(c.text));
    auto url = parseUrl(c.text);
    // Stops the test here on failure, because the lines below dereference the result.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->text, c.text);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->hasAuthority, c.hasAuthority);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->hasPort, c.port >= 0);
    if (c.port >= 0) {
      EXPECT_EQ(url->port, c.port);
    }
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->hasQuery, c.query != "-");
    if (c.query != "-") {
      EXPECT_EQ(url->query, c.query);
    }
    EXPECT_EQ(url->hasFragment, c.fragment != "-");
    if (c.fragment != "-") {
      EXPECT_EQ(url->fragment, c.fragment);
    }
  }
}

// The user info looks like a host name here; the real host is what follows the '@', so comparing
// against the wrong part would name the wrong site.
TEST(UrlParse, UserInfoIsKeptApartFromTheHost) {
  auto url = parseUrl("https://site.test@other.test/a");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url->hasUserInfo);
  EXPECT_EQ(url->userInfo, "site.test");
  EXPECT_EQ(url->host, "other.test");
}

TEST(UrlParse, RefusesTextOutsideTheGrammar) {
  const std::string_view cases[] = {
      "",
      "index.html",               // relative: no scheme
      "/js/app.js",
      "//site.test/a",
      ":x",                        // empty scheme
      "1http://site.test",         // scheme must start with a letter
      "ht tp://site.test",
      "https://site.test/a b",     // space
      "https://site.test/\xc3\xa9",  // non-ASCII
      "https://site.test/a\\b",    // backslash
      "https://site.test/%",       // incomplete escapes
      "https://site.test/%4",
      "https://site.test/%zz",
      "https://site.test:/",       // ":" without a port
      "https://site.test:65536/",
      "https://site.test:123456/",
      "https://site.test:8a/",
      "https://si te.test/",
      "https://a@b@site.test/",
      "http://[::1/",              // unclosed address literal
      "http://[]/",
      "http://[::1]x/",
      "https://site.test/#a#b",
      "https://site.test/?a=<b>",
      std::string_view("https://site.test/\0x", 20),
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(std::string(text));
    auto url = parseUrl(text);
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error(), Error::InvalidUrl);
  }
}

TEST(UrlPercentDecode, DecodesEscapesToBytes) {
  // "%2541" must stop at "%41", which shows that output is not decoded again, and "%C3%A9" shows
  // two escapes forming one character.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"/plain/path", "/plain/path"},
      {"/%2e%2E/x", "/../x"},
      {"a%20b%2Fc", "a b/c"},
      {"%25", "%"},
      {"%2541", "%41"},  // decoded once only
      {"%C3%A9t%C3%A9", "\xc3\xa9t\xc3\xa9"},
      {"%5c", "\\"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(std::string(text));
    char buffer[64];
    // A new writer for each row keeps results apart, and 64 bytes are more than any row needs, so
    // running out of space cannot be the cause of a failure.
    ByteWriter out(buffer, sizeof buffer);
    ASSERT_TRUE(percentDecode(text, out).has_value());
    EXPECT_EQ(out.view(), expected);
  }
}

TEST(UrlPercentDecode, FailsWithoutWritingAnything) {
  // The first three have a broken escape. The other four are well-formed escapes whose bytes are
  // not UTF-8: a lead byte alone, an overlong '/', a surrogate half and a byte that UTF-8 never
  // uses.
  const std::string_view invalid[] = {"a%", "a%4", "a%g1", "%C3", "%C0%AF", "%ED%A0%80", "%FF"};
  for (std::string_view text : invalid) {
    SCOPED_TRACE(std::string(text));
    char buffer[64];
    ByteWriter out(buffer, sizeof buffer);
    // Earlier content makes the rollback visible: a decoder that cleared the whole writer on
    // failure would lose "kept".
    ASSERT_TRUE(out.write("kept").has_value());
    auto status = percentDecode(text, out);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), Error::InvalidUrl);
    EXPECT_EQ(out.view(), "kept");
  }
  // Three of the four bytes fit before the writer is full, so a final length of 0 proves that the
  // partial output was taken back.
  char small[3];
  ByteWriter out(small, sizeof small);
  auto status = percentDecode("abcd", out);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), Error::NoSpaceLeft);
  EXPECT_EQ(out.length(), 0u);
}

TEST(UrlUtf8, AcceptsWellFormedTextOnly) {
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_TRUE(isValidUtf8("plain"));
  EXPECT_TRUE(isValidUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));  // é € 😀
  EXPECT_TRUE(isValidUtf8("\xf4\x8f\xbf\xbf"));                      // U+10FFFF
  // Covers a stray continuation byte, sequences cut short, overlong forms, a surrogate half and
  // values above U+10FFFF. "\xf4\x90\x80\x80" is the first value past the limit accepted just
  // above.
  for (std::string_view bad : {"\x80", "\xc3", "\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80",
                               "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82"}) {
    // PrintToString escapes the bytes, so a failure message stays readable although the input is
    // not valid text.
    EXPECT_FALSE(isValidUtf8(bad)) << testing::PrintToString(std::string(bad));
  }
}

TEST(UrlScheme, ComparesIgnoringCase) {
  auto url = parseUrl("QuOr://app/");
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(schemeIs(*url, "quor"));
  // One name is a prefix of the scheme and the next extends it, so both fail on length alone.
  EXPECT_FALSE(schemeIs(*url, "quo"));
  EXPECT_FALSE(schemeIs(*url, "quorx"));
}

}  // namespace
}  // namespace teskar
