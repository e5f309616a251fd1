#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document_commands.hpp"
#include "app/external_url.hpp"

namespace teskar::orvalis {
namespace {

struct OpenRecorder {
  std::vector<std::string> opened;
  bool answer = true;

  static bool open(void* context, std::string_view url) {
    auto* self = static_cast<OpenRecorder*>(context);
    self->opened.emplace_back(url);
    return self->answer;
  }
  ExternalUrlOpener opener() { return {this, &OpenRecorder::open}; }
};

TEST(OpenWebLink, OnlyHttpLinksWithAHostAndNoCredentialsOpen) {
  const std::string long_tail(2048 - std::string_view("https://a.example/").size(), 'x');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.com", true},
      {"https://example.com/docs?q=1#top", true},
      {"HTTP://Example.com:8080/a%20b", true},
      {"https://[::1]:5173/", true},
      {"https://@example.com/", true},  // empty user info
      {"ftp://example.com/file", false},
      {"https:///path", false},
      {"https:example.com", false},
      {"https://user:secret@example.com/", false},
      {"https://user@example.com/", false},
      {"https://:secret@example.com/", false},
      {"https://example.com/a b", false},
      {"https://example.com/%zz", false},
      {"https://example.com:80a/", false},
      {"https://example.com:65536/", false},
      {"https://example.com:/", false},
      {"https://example.com:65535/", true},
      {"https://bücher.example/", false},
      {"javascript:alert(1)", false},
      {"/relative/path", false},
      {"", false},
      {"https://a.example/" + long_tail, false},                  // 2,048 bytes
      {"https://a.example/" + long_tail.substr(1), true},         // 2,047 bytes
  };
  for (const auto& [url, opens] : cases) {
    SCOPED_TRACE(url);
    OpenRecorder recorder;
    const auto opener = recorder.opener();
    EXPECT_EQ(orvalis_console_open_url(opener, url.data(), url.size()), opens);
    EXPECT_EQ(recorder.opened.size(), opens ? 1u : 0u);
  }
  OpenRecorder recorder;
  EXPECT_FALSE(orvalis_console_open_url(recorder.opener(), nullptr, 5));
}

TEST(OpenUrlCommand, RepliesOkOnlyWhenTheBrowserTookTheLink) {
  OpenRecorder recorder;
  App app;
  app.url_opener = recorder.opener();
  std::vector<char> output(1 << 20);

  auto opened = openUrl(app, R"("https:\/\/example.com\/a")", output);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, R"({"ok":true})");
  ASSERT_EQ(recorder.opened.size(), 1u);
  EXPECT_EQ(recorder.opened[0], "https://example.com/a");

  const std::vector<std::pair<std::string, Error>> refused = {
      {R"("ftp://example.com")", Error::InvalidExternalUrl},
      {"\"https://a.example/" + std::string(2048 - 18, 'x') + "\"", Error::InvalidExternalUrl},
      {"\"https://a.example/" + std::string(2049 - 18, 'x') + "\"", Error::StringTooLong},
      {R"("https://\u0061.example")", Error::UnsupportedJsonEscape},
      {R"({"url":"https://example.com"})", Error::InvalidJsonString},
  };
  for (const auto& [payload, error] : refused) {
    SCOPED_TRACE(payload);
    auto reply = openUrl(app, payload, output);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), error);
  }
  EXPECT_EQ(recorder.opened.size(), 1u);

  recorder.answer = false;
  auto declined = openUrl(app, R"("https://example.com")", output);
  ASSERT_FALSE(declined.has_value());
  EXPECT_EQ(declined.error(), Error::InvalidExternalUrl);

  App unbound;
  auto noOpener = openUrl(unbound, R"("https://example.com")", output);
  ASSERT_FALSE(noOpener.has_value());
  EXPECT_EQ(noOpener.error(), Error::InvalidExternalUrl);
}

}  // namespace
}  // namespace teskar::orvalis
