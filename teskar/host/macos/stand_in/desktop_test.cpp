/*
 * Checks file URL conversion in both directions, the extension lookup and the trimming of recent
 * documents. The URL cases are tables of path, working directory and expected URL, and each URL is
 * also decoded again to show that nothing is lost.
 */
#include "teskar/host/macos/stand_in/desktop.hpp"

#include <gtest/gtest.h>

namespace teskar::stand_in {
namespace {

TEST(StandInDesktop, FileUrlsEncodeAndDecodePaths) {
  struct Case {
    std::string_view path;
    std::string_view working_directory;
    std::string_view url;
  };
  // The two relative paths differ in whether the directory already ends in a slash; neither may
  // end up with a doubled one. The last case escapes each byte of a two-byte UTF-8 character by
  // itself.
  const Case cases[] = {
      {"/a/b.txt", "/ignored", "file:///a/b.txt"},
      {"rel/x", "/home/u", "file:///home/u/rel/x"},
      {"x", "/home/u/", "file:///home/u/x"},
      {"/100% sure?#1", "/", "file:///100%25%20sure%3F%231"},
      {"/caf\xc3\xa9", "/", "file:///caf%C3%A9"},
  };
  for (const Case& c : cases) {
    std::string url = fileURLWithPath(c.path, c.working_directory);
    EXPECT_EQ(url, c.url);
    // A relative path comes back absolute, so the expected text is joined here independently of
    // the code under test.
    std::string expected_path = c.path.starts_with('/') ? std::string(c.path)
                                                         : std::string(c.working_directory) +
                                                               (c.working_directory.ends_with('/') ? "" : "/") +
                                                               std::string(c.path);
    EXPECT_EQ(pathOfFileURL(url), expected_path);
  }
  EXPECT_EQ(pathOfFileURL("file:///bad%FF"), std::nullopt);  // not UTF-8
  EXPECT_EQ(pathOfFileURL("https://host/a"), std::nullopt);
}

TEST(StandInDesktop, ContentTypesByExtension) {
  EXPECT_EQ(contentTypeForFilenameExtension("PNG"), "public.png");
  EXPECT_EQ(contentTypeForFilenameExtension("jpeg"), "public.jpeg");
  EXPECT_EQ(contentTypeForFilenameExtension(".png"), std::nullopt);
  EXPECT_EQ(contentTypeForFilenameExtension(""), std::nullopt);
}

TEST(StandInDesktop, RecentDocumentsKeepTheNewestTen) {
  DocumentController controller;
  // Twelve distinct URLs, 0 to 11, push out 0 and 1, leaving 11 in front and 2 at the back.
  for (int i = 0; i < 12; ++i) controller.noteNewRecentDocumentURL("file:///" + std::to_string(i));
  ASSERT_EQ(controller.recentDocumentURLs().size(), DocumentController::kMaxRecentDocuments);
  EXPECT_EQ(controller.recentDocumentURLs().front(), "file:///11");
  EXPECT_EQ(controller.recentDocumentURLs().back(), "file:///2");
}

}  // namespace
}  // namespace teskar::stand_in
