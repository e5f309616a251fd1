#include "teskar/host/macos/surface/text_advances.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/host/macos/surface/font_registry.hpp"

namespace teskar {
namespace {

// Slots are powers of two, so every sum shows which slots it took.
TEST(TextAdvances, EachCharacterTakesItsSlotsOnItsFirstByte) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<double> slots;
    std::vector<float> expected;
  };
  const Case cases[] = {
      // a, é, €, 😀: the emoji's first byte holds both of its UTF-16 slots.
      {"one of each length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {1, 2, 4, 8, 16}, {1, 2, 0, 4, 0, 0, 24, 0, 0, 0}},
      {"slots past the table count as 0", "a\xF0\x9F\x98\x80" "b", {1, 2}, {1, 2, 0, 0, 0, 0}},
      {"a lead cut at the end takes one slot", "a\xE2\x82", {1, 2}, {1, 2, 0}},
      {"a cut 4-byte lead takes one slot", "\xF0\x9F", {1, 2}, {1, 0}},
      {"bytes that lead nothing are one character each", "\x80\xFFz", {1, 2, 4}, {1, 2, 4}},
  };
  for (const Case& c : cases) {
    std::vector<float> out(c.text.size(), -1);
    byteAdvancesFromUtf16(c.text, c.slots, out);
    EXPECT_EQ(out, c.expected) << c.name;
  }

  // A short output array is never written past.
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::vector<float> out(4, -1);
  byteAdvancesFromUtf16(emoji, std::vector<double>{1, 2}, std::span(out).first(2));
  EXPECT_EQ(out, (std::vector<float>{3, 0, -1, -1}));
}

// Over a real font, short texts (table inline) and long ones (table
// allocated) give the same advances, and each text's advances add up to
// its single-line width.
TEST(TextAdvances, AFontsAdvancesSumToItsLineWidth) {
  const stand_in::Font font = TeskarFontForFontId(1, 14);
  const std::string unit = "W\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 5 UTF-16 units, 10 bytes
  std::vector<float> short_advances(unit.size());
  ASSERT_TRUE(fontByteAdvances(font, unit, short_advances));
  std::string long_text;
  for (int i = 0; i < 60; ++i) long_text += unit;  // 300 units
  std::vector<float> long_advances(long_text.size());
  ASSERT_TRUE(fontByteAdvances(font, long_text, long_advances));
  for (std::size_t at = 0; at < long_text.size(); ++at) {
    ASSERT_EQ(long_advances[at], short_advances[at % unit.size()]) << at;
  }
  for (const std::string& text : {unit, long_text}) {
    double sum = 0;
    std::vector<float> advances(text.size());
    ASSERT_TRUE(fontByteAdvances(font, text, advances));
    for (const float a : advances) sum += a;
    EXPECT_NEAR(sum, stand_in::singleLineWidth(font, text), 1e-3 * static_cast<double>(text.size()));
  }
  EXPECT_GT(short_advances[0], 0);
}

}  // namespace
}  // namespace teskar
