/*
 * Checks the JSON string decoder and the base64 codec through tables of inputs, each paired with
 * either the expected output or the expected error. The table loops reuse one buffer for all their
 * cases, so a result is compared before the next case overwrites it. Separate tests pin the buffer
 * limits, where one element more or less decides between success and an error. The encoder test
 * also feeds its output back to the decoder, which ties the two directions together.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/base64.hpp"
#include "app/json_string.hpp"

namespace teskar::orvalis {
namespace {

// `payload` is the JSON source with its surrounding quotes; when `error` is set, `decoded` is not
// looked at.
struct StringCase {
  std::string payload;
  std::string decoded;  // expected text when `error` is unset
  std::optional<Error> error;
};

TEST(DecodeJsonString, DecodesEscapesAndRejectsMalformedStrings) {
  const std::vector<StringCase> cases = {
      {R"("/Users/a/x.orvf")", "/Users/a/x.orvf", {}},
      {R"("a\"b\/c\\d")", "a\"b/c\\d", {}},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t", {}},
      {"\"raw\x01\ttab\"", "raw\x01\ttab", {}},
      {R"("a"b")", "a\"b", {}},  // a bare quote inside is copied
      {R"("")", "", {}},
      {R"("\u0041")", "", Error::UnsupportedJsonEscape},
      {R"("\x")", "", Error::UnsupportedJsonEscape},
      {R"("abc\")", "", Error::InvalidJsonString},  // escape eats the closing quote
      {R"(abc)", "", Error::InvalidJsonString},
      {R"(")", "", Error::InvalidJsonString},
      {R"({"path":"/a.orvf"})", "", Error::InvalidJsonString},
      {"", "", Error::InvalidJsonString},
  };
  // Longer than every expected text in the table, so no case can fail for lack of room.
  std::array<char, 64> buffer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto result = decodeJsonString(c.payload, buffer);
    if (c.error) {
      // ASSERT leaves the test at once, so `error()` is not read from a result that holds a value;
      // the remaining cases are then not run.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result.has_value()) << errorName(result.error());
      EXPECT_EQ(*result, c.decoded);
    }
  }
}

TEST(DecodeJsonString, StringExactlyAsLongAsTheBufferFits) {
  std::array<char, 4> buffer;
  // The raw literal holds a backslash and an "n", so five characters stand between the quotes but
  // decode to four. The limit therefore counts decoded characters, not source characters.
  auto fits = decodeJsonString(R"("ab\nc")", buffer);
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(*fits, "ab\nc");
  // Five plain characters need one place more than the buffer has.
  auto tooLong = decodeJsonString(R"("abcde")", buffer);
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error(), Error::StringTooLong);
}

// `bytes` is compared only when `error` is unset, so the failing rows leave it empty.
struct Base64Case {
  std::string text;
  std::vector<std::uint8_t> bytes;
  std::optional<Error> error;
};

TEST(DecodeBase64, DecodesEachGroupOnItsOwn) {
  const std::vector<Base64Case> cases = {
      {"QQ==", {0x41}, {}},
      {"QUI=", {'A', 'B'}, {}},
      {"QQ==QUJD", {'A', 'A', 'B', 'C'}, {}},  // padding mid-chunk
      {"QQ=B", {0x41, 0x01}, {}},              // the two "=" places act independently
      {"QUJDREVG", {'A', 'B', 'C', 'D', 'E', 'F'}, {}},
      {"+/+/", {0xFB, 0xFF, 0xBF}, {}},
      {"", {}, {}},
      {"QQ=", {}, Error::InvalidBase64},
      {"QQ", {}, Error::InvalidBase64},
      {"Q===", {}, Error::InvalidBase64},
      {"=QQQ", {}, Error::InvalidBase64},
      {"QQ*=", {}, Error::InvalidBase64},
      {"QQ= ", {}, Error::InvalidBase64},
      {"QUJD-EVG", {}, Error::InvalidBase64},
  };
  std::array<std::uint8_t, 16> out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = decodeBase64(c.text, out);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result.has_value()) << errorName(result.error());
      // Only the reported number of bytes is compared, since the rest of `out` may hold bytes from
      // earlier cases.
      EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + *result), c.bytes);
    }
  }
}

TEST(DecodeBase64, OutputTooSmallIsDecodedDataTooLong) {
  std::array<std::uint8_t, 4> out;
  // The text decodes to six bytes. The first group takes three of the four places, and the second
  // needs three with one left.
  auto result = decodeBase64("QUJDREVG", out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), Error::DecodedDataTooLong);
}

TEST(EncodeBase64, PadsTheLastGroupAndRoundTrips) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"ABCDEF", "QUJDREVG"}, {"\xFB\xFF\xBF", "+/+/"}};
  std::array<char, 32> out;
  std::array<std::uint8_t, 32> back;
  for (const auto& [plain, encoded] : cases) {
    SCOPED_TRACE(plain);
    // The encoder takes unsigned bytes, so the string's storage is viewed as such; the span is
    // valid only while `plain` is.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
    auto size = encodeBase64(bytes, out);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(std::string_view(out.data(), *size), encoded);
    auto decoded = decodeBase64(std::string_view(out.data(), *size), back);
    ASSERT_TRUE(decoded.has_value());
    // Decoding gives back the original bytes, including those above 0x7F in the last case.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(back.data()), *decoded), plain);
  }
  // Four input bytes need (4 + 2) / 3 * 4 = 8 characters, one more than fits. The size is checked
  // before any byte is read, so the content of `back` does not matter here.
  std::array<char, 7> small;
  auto tooSmall = encodeBase64(std::span<const std::uint8_t>(back.data(), 4), small);
  ASSERT_FALSE(tooSmall.has_value());
  EXPECT_EQ(tooSmall.error(), Error::Base64OutputTooSmall);
}

}  // namespace
}  // namespace teskar::orvalis
