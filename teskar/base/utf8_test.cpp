/*
 * Pins down the decoder with a table of byte strings, each paired with its code point or its exact
 * error, then checks the validator on whole texts. The table leans on values at the edges of the
 * permitted ranges.
 */
#include "teskar/base/utf8.hpp"

#include <gtest/gtest.h>

namespace teskar {
namespace {

TEST(Utf8, DecodesScalarsAndReportsEachFault) {
  struct Case {
    std::string_view bytes;
    Result<char32_t> expected;
  };
  // The edges come in pairs: F4 8F BF BF is 0x10FFFF and passes, F4 90 80 80 is one more and
  // fails. C1 BF, E0 9F BF and F0 8F BF BF hold 0x7F, 0x7FF and 0xFFFF, each one below the minimum
  // for its length. The NUL case gives its size because a plain literal would end at the zero byte
  // and arrive empty.
  const Case cases[] = {
      {"A", U'A'},
      {std::string_view("\0", 1), U'\0'},
      {"\xC3\xA9", U'\u00E9'},
      {"\xE2\x82\xAC", U'\u20AC'},
      {"\xF0\x9F\x98\x80", U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF'},
      {"\xEF\xBF\xBF", U'\uFFFF'},
      {"\xC3\xA9xyz", U'\u00E9'},
      {"\xC3", fail(Error::Utf8ExpectedContinuation)},
      {"\xC3(", fail(Error::Utf8ExpectedContinuation)},
      {"\xE2\x82", fail(Error::Utf8ExpectedContinuation)},
      {"\xC0\x80", fail(Error::Utf8OverlongEncoding)},
      {"\xC1\xBF", fail(Error::Utf8OverlongEncoding)},
      {"\xE0\x9F\xBF", fail(Error::Utf8OverlongEncoding)},
      {"\xF0\x8F\xBF\xBF", fail(Error::Utf8OverlongEncoding)},
      {"\xED\xA0\x80", fail(Error::Utf8EncodesSurrogateHalf)},
      {"\xED\xBF\xBF", fail(Error::Utf8EncodesSurrogateHalf)},
      {"\xF4\x90\x80\x80", fail(Error::Utf8CodepointTooLarge)},
      {"\x80", fail(Error::Utf8InvalidStartByte)},
      {"\xF8\x88\x80\x80\x80", fail(Error::Utf8InvalidStartByte)},
      {"", fail(Error::Utf8ExpectedContinuation)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Decode(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

TEST(Utf8, ValidatesWholeTexts) {
  EXPECT_TRUE(utf8Validate(""));
  EXPECT_TRUE(utf8Validate("plain ascii"));
  EXPECT_TRUE(utf8Validate("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(utf8Validate("caf\xC3"));
  // The fault sits between good letters, so checking only the start or the end would miss it.
  EXPECT_FALSE(utf8Validate("a\xED\xA0\x80z"));
  EXPECT_FALSE(utf8Validate("\xFF"));
  EXPECT_FALSE(utf8Validate("ok\xE2\x82"));
}

}  // namespace
}  // namespace teskar
