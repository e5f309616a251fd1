/*
 * Sends JSON requests through a bridge fixture, compares the response text, and then looks at what
 * the fake platform recorded, so a refused request is also shown not to have reached a service.
 * The fixture class allows the commands and turns external links on; since gtest builds a new
 * object for each test, recorded calls and policy changes do not leak between tests. The URL
 * pattern matcher and the tray lookup are called directly instead.
 */
#include <gtest/gtest.h>

#include "teskar/bridge/bridge_test_fixture.hpp"
#include "teskar/bridge/builtin_commands.hpp"
#include "teskar/bridge/external_url.hpp"

namespace teskar {
namespace {

using testing::BridgeFixture;
using testing::errorResponse;
using testing::okResponse;

std::string openUrl(std::string_view url) {
  return "{\"id\":\"u\",\"command\":\"teskar.os.openUrl\",\"payload\":{\"url\":\"" + std::string(url) + "\"}}";
}

class OsCommands : public ::testing::Test {
 protected:
  OsCommands() {
    // "teskar.os.other" and "teskar.platform.other" have no handler. They are allowed so that a
    // request for them gets as far as the dispatchers' unknown-command answers.
    f.allowBuiltins({"teskar.os.openUrl", "teskar.os.showNotification", "teskar.os.revealPath",
                     "teskar.os.addRecentDocument", "teskar.os.clearRecentDocuments", "teskar.os.other",
                     "teskar.platform.supports", "teskar.platform.other"});
    // openUrl denies every URL unless this is 1, so tests of the denied case set it back to 0
    // themselves.
    f.runtime().bridge_security.external_link_action = 1;
  }
  BridgeFixture f;
};

TEST_F(OsCommands, OpenUrlChecksTheUrlThenThePatterns) {
  f.addExternalUrlPattern("https://example.com/*");
  const std::string invalid = errorResponse("u", "invalid_request", "External URL is invalid");
  const std::string denied = errorResponse("u", "invalid_request", "URL is not allowed by navigation policy");
  struct Case {
    std::string url;
    std::string answer;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", okResponse("u", "true")},
      {"https://example.com/", okResponse("u", "true")},
      {"https://example.com.evil/", denied},
      {"https://example.com", denied},
      {"http://example.com/a", denied},
      {"ftp://h/x", invalid},
      {"mailto:a@b.c", invalid},
      {"https://example.com/a b", invalid},
      {"https://example.com/\\u007f", invalid},
      {"", invalid},
      {"https://example.com/" + std::string(4096 - 20, 'a'), okResponse("u", "true")},
      {"https://example.com/" + std::string(4097 - 20, 'a'),
       errorResponse("u", "invalid_request", "External URL is too large")},
  };
  for (const auto& c : cases) EXPECT_EQ(f.request(openUrl(c.url)), c.answer) << c.url;
  // Three rows expect success: the first two and the 4096-byte one. A higher count would mean a
  // refused URL was opened.
  ASSERT_EQ(f.platform.system().opened_urls.size(), 3u);
  EXPECT_EQ(f.platform.system().opened_urls[0], "https://example.com/a?b=c");
  // Without a payload the URL reads as empty, giving the same answer as an empty string.
  EXPECT_EQ(f.request(R"({"id":"u","command":"teskar.os.openUrl"})"), invalid);
}

TEST_F(OsCommands, OpenUrlIsDeniedWithoutPatternsOrWithTheLinkActionOff) {
  const std::string denied = errorResponse("u", "invalid_request", "URL is not allowed by navigation policy");
  // The link action is already on here, so the denial comes from the empty pattern list alone.
  EXPECT_EQ(f.request(openUrl("https://a.b/")), denied);
  f.addExternalUrlPattern("*");
  EXPECT_EQ(f.request(openUrl("https://a.b/")), okResponse("u", "true"));
  // The "*" pattern stays in place, which shows that the link action overrides even a pattern
  // matching everything.
  f.runtime().bridge_security.external_link_action = 0;
  EXPECT_EQ(f.request(openUrl("https://a.b/")), denied);
  EXPECT_EQ(f.platform.system().opened_urls.size(), 1u);
}

TEST(ExternalUrlPattern, OnlyTheFinalStarIsAWildcard) {
  struct Case {
    std::string_view pattern;
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"*", "http://", true},
      {"https://a.b/x", "https://a.b/x", true},
      {"https://a.b/x", "https://a.b/xy", false},
      {"https://*/*", "https://a.b/", false},
      {"https://*/*", "https://*/x", true},
      {"https:///*", "https:///x", false},
      {"https://a.b*", "https://a.b.c/", false},
      {"https://a.b/*", "http://a.b/", false},
      {"http://a.b/p/*", "http://a.b/p/q", true},
      {"http://a.b/p/*", "http://a.b/pq", false},
      {"ftp://a.b/*", "ftp://a.b/c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(externalUrlPatternAllows(c.pattern, c.url), c.allowed) << c.pattern;
}

TEST_F(OsCommands, Notifications) {
  const std::string invalid = errorResponse("n", "invalid_request", "Notification options are invalid");
  const std::string tooLarge = errorResponse("n", "invalid_request", "Notification field is too large");
  const std::string ok = okResponse("n", "true");
  // The payload is pasted in as raw JSON, so each case writes its own braces and escapes.
  auto request = [&](std::string payload) {
    return f.request(R"({"id":"n","command":"teskar.os.showNotification","payload":)" + payload + "}");
  };
  EXPECT_EQ(request(R"({"title":"Saved","subtitle":"doc","body":"All good"})"), ok);
  EXPECT_EQ(request(R"({"title":"Only message","message":"from message"})"), ok);
  EXPECT_EQ(request(R"({"subtitle":"no title"})"), invalid);
  EXPECT_EQ(request(R"({"title":""})"), invalid);
  // One byte above the 128-byte limit that subtitle shares with title; the next case is one above
  // the 1024 bytes of body.
  EXPECT_EQ(request(R"({"title":"t","subtitle":")" + std::string(129, 's') + "\"}"), tooLarge);
  EXPECT_EQ(request(R"({"title":"t","body":")" + std::string(1025, 'b') + "\"}"), tooLarge);
  // The escape decodes to a zero byte, which counts as invalid content and not as a length error.
  EXPECT_EQ(request(R"({"title":"a\u0000b"})"), invalid);
  const auto& shown = f.platform.system().notifications;
  // Two requests were accepted, so the five refused ones never reached the service.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].subtitle, "doc");
  EXPECT_EQ(shown[0].body, "All good");
  EXPECT_EQ(shown[1].body, "from message");
}

TEST_F(OsCommands, RevealAndRecentDocuments) {
  const std::string ok = okResponse("p", "true");
  auto request = [&](std::string_view command, std::string payload) {
    return f.request("{\"id\":\"p\",\"command\":\"" + std::string(command) + "\",\"payload\":" + payload + "}");
  };
  EXPECT_EQ(request("teskar.os.revealPath", R"({"path":"/Users/a/doc.orvf"})"), ok);
  EXPECT_EQ(request("teskar.os.revealPath", R"({"path":""})"),
            errorResponse("p", "invalid_request", "Reveal path is invalid"));
  // The leading slash plus 4096 letters makes 4097 bytes, one over the path limit.
  EXPECT_EQ(request("teskar.os.revealPath", "{\"path\":\"/" + std::string(4096, 'p') + "\"}"),
            errorResponse("p", "invalid_request", "Reveal path is too large"));
  EXPECT_EQ(request("teskar.os.addRecentDocument", R"({"path":"/a.orvf"})"), ok);
  // The zero byte comes last here, so a check that stopped reading at it would take the path for
  // "/a".
  EXPECT_EQ(request("teskar.os.addRecentDocument", R"({"path":"/a\u0000"})"),
            errorResponse("p", "invalid_request", "Recent document path is invalid"));
  EXPECT_EQ(request("teskar.os.addRecentDocument", "{\"path\":\"/" + std::string(4096, 'p') + "\"}"),
            errorResponse("p", "invalid_request", "Recent document path is too large"));
  EXPECT_EQ(f.platform.system().revealed_paths, std::vector<std::string>{"/Users/a/doc.orvf"});
  EXPECT_EQ(f.platform.system().recent_documents, std::vector<std::string>{"/a.orvf"});
  // The command takes no arguments, and a null payload must not be an error.
  EXPECT_EQ(request("teskar.os.clearRecentDocuments", "null"), ok);
  EXPECT_EQ(f.platform.system().recent_document_clears, 1u);
  EXPECT_EQ(request("teskar.os.other", "null"), errorResponse("p", "unknown_command", "Unknown OS command"));

  // Sets up two different failures. An absent service is caught by the handler's own check and
  // answered as unavailable; a present service that returns an error gives the general "Native
  // command failed", without naming the FileNotFound behind it.
  f.platform.setPresent(PlatformSlot::clearRecentDocuments, false);
  f.platform.failWith(PlatformSlot::revealPath, Error::FileNotFound);
  f.refreshPlatform();
  EXPECT_EQ(request("teskar.os.clearRecentDocuments", "null"),
            errorResponse("p", "invalid_request", "Native service is not available on this platform"));
  EXPECT_EQ(request("teskar.os.revealPath", R"({"path":"/x"})"),
            errorResponse("p", "internal_error", "Native command failed"));
}

TEST_F(OsCommands, PlatformSupportsTakesBothSpellings) {
  auto supports = [&](std::string payload) {
    return f.request(R"({"id":"s","command":"teskar.platform.supports","payload":)" + payload + "}");
  };
  const std::string yes = okResponse("s", "true");
  const std::string no = okResponse("s", "false");
  const std::string invalid = errorResponse("s", "invalid_request", "Platform feature is invalid");
  // Either key works with either spelling: "clipboardText" and "clipboard_text" name the same
  // feature.
  EXPECT_EQ(supports(R"({"feature":"clipboardText"})"), yes);
  EXPECT_EQ(supports(R"({"name":"clipboard_text"})"), yes);
  EXPECT_EQ(supports(R"({"name":"tray"})"), yes);
  // A known feature without support answers "false", in contrast to "contextMenus" and "teleport"
  // below, which are not known names and give an error.
  EXPECT_EQ(supports(R"({"feature":"file_drops"})"), no);
  EXPECT_EQ(supports(R"({"feature":"fileDrops"})"), no);
  EXPECT_EQ(supports(R"({"feature":"contextMenus"})"), invalid);
  EXPECT_EQ(supports(R"({"feature":"teleport"})"), invalid);
  // The number under "feature" is not a string, so the reader moves on to "name".
  EXPECT_EQ(supports(R"({"feature":7,"name":"dialogs"})"), yes);
  EXPECT_EQ(supports("null"), invalid);

  // Taking away the clipboard write service alone is enough to turn clipboardText off, under both
  // spellings.
  f.platform.setPresent(PlatformSlot::writeClipboard, false);
  f.refreshPlatform();
  EXPECT_EQ(supports(R"({"feature":"clipboardText"})"), no);
  EXPECT_EQ(supports(R"({"name":"clipboard_text"})"), no);
  EXPECT_EQ(f.request(R"({"id":"s","command":"teskar.platform.other"})"),
            errorResponse("s", "unknown_command", "Unknown platform command"));
}

TEST(TrayItemExists, FindsItemsById) {
  BridgeFixture f;
  // With no items at all the lookup must answer false.
  EXPECT_FALSE(trayItemExists(f.runtime(), 1));
  TrayItem item;
  item.id = 7;
  // The item goes straight into the runtime's list, with no bridge command involved; only its id
  // matters to the lookup.
  ASSERT_TRUE(f.runtime().tray.items.push(item, Error::StringTooLong));
  EXPECT_TRUE(trayItemExists(f.runtime(), 7));
  EXPECT_FALSE(trayItemExists(f.runtime(), 8));
}

}  // namespace
}  // namespace teskar
