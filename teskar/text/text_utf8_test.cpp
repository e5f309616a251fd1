#include "teskar/text/text_utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace teskar {
namespace {

// "ab", one character of 1 to 4 bytes, "z": every cut inside the character
// keeps "ab"; every other cut keeps exactly what was asked for.
TEST(TextCutWithin, NeverEndsInsideACharacter) {
  const std::string characters[] = {"x", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (const std::string& character : characters) {
    const std::string text = "ab" + character + "z";
    for (std::uint64_t max = 0; max <= text.size() + 1; ++max) {
      const std::string_view kept = textCutWithin(text, max);
      const bool inside = max > 2 && max < 2 + character.size();
      const std::uint64_t expected = inside ? 2 : std::min<std::uint64_t>(max, text.size());
      EXPECT_EQ(kept, std::string_view(text).substr(0, expected)) << character.size() << "-byte, max " << max;
    }
  }
}

TEST(TextCutWithin, MalformedBytesAreCutWhereAsked) {
  // Stray continuation bytes have no lead to go back to.
  EXPECT_EQ(textCutWithin("a\x80\x80\x80\x80z", 4), "a\x80\x80\x80");
  // A lead byte whose character is cut short by the text itself counts as
  // reaching past the cut.
  EXPECT_EQ(textCutWithin("a\xF0\x9F" "b", 2), "a");
  // Nothing to cut: the text stays whole even when it ends in a lead byte.
  EXPECT_EQ(textCutWithin("a\xC3", 2), "a\xC3");
}

}  // namespace
}  // namespace teskar
