/*
 * Checks case-insensitive comparison and suffix matching, including empty strings and near misses.
 */
#include "teskar/base/ascii_text.hpp"

#include <gtest/gtest.h>

namespace teskar {
namespace {

TEST(AsciiText, CaseFoldsOnlyAsciiLetters) {
  // [ and { are 32 apart, as A and a are, and so are @ and the backtick; being no letters, they
  // must differ.
  const struct {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {
      {"ArrowUp", "arrowup", true}, {"HTTPS", "https", true},  {"tab", "TAB", true},     {"", "", true},
      {"tab", "tabs", false},       {"[", "{", false},         {"@", "`", false},        {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_TRUE(endsWithIgnoringCase("Notes.ORVF", ".orvf"));
  EXPECT_FALSE(endsWithIgnoringCase("orvf", ".orvf"));
  EXPECT_TRUE(endsWithIgnoringCase("x", ""));
}

}  // namespace
}  // namespace teskar
