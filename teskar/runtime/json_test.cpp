/*
 * Checks the JSON text functions against literal inputs. Lookups compare the returned sub-span,
 * while the skip cases start a position at 0 and compare where it ends up. The last case escapes a
 * string through a ByteWriter into stack buffers, one of them too small.
 */
#include "teskar/runtime/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace teskar {
namespace {

TEST(JsonFieldValue, FindsTopLevelMembersOnly) {
  const std::string_view text = R"(  {"a":1,"b":[1,{"c":2}],"c":3})";
  EXPECT_EQ(fieldValue(text, "c"), "3");
  EXPECT_EQ(fieldValue(text, "b"), R"([1,{"c":2}])");
  EXPECT_EQ(fieldValue(R"({"a":1,"a":2})", "a"), "1");
  // The search ends at the first match, so the missing closing brace after it goes unnoticed.
  EXPECT_EQ(fieldValue(R"({"a":1)", "a"), "1");
  EXPECT_EQ(fieldValue(R"({"a" : "x" , "b":2})", "a"), R"("x")");
}

TEST(JsonFieldValue, MissingOrMalformedGivesNone) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"a":1)", "b"},       {R"({"\u0061":1})", "a"}, {R"({"a":tru})", "a"},
      {"{}", "a"},              {"[1]", "a"},             {"", "a"},
      {"   ", "a"},             {"{", "a"},               {R"({"a":1,})", "b"},
      {R"({"b":1 "a":2})", "a"},
  };
  for (auto [text, key] : cases) EXPECT_FALSE(fieldValue(text, key).has_value()) << text;
}

TEST(JsonSkipValue, TableOfValues) {
  struct Case {
    std::string_view text;
    bool ok;
    std::size_t end;
  };
  // -0.5e+3 is seven bytes, so its end is 7 and the ] stays unread. A form feed is no JSON
  // whitespace, which makes 1\f one bad token.
  const Case cases[] = {
      {"[1,]", false, 0},        {R"({"a":1,})", false, 0}, {"[ ]", true, 3},
      {"{ }", true, 3},          {"1\f", false, 0},         {"1 ", true, 1},
      {R"("a\"b")", true, 6},    {"\"a\nb\"", false, 0},    {"true,", true, 4},
      {"nul", false, 0},         {"-0.5e+3]", true, 7},     {"1e999", true, 5},
      {".5", false, 0},          {"inf", false, 0},         {"nan(1)", false, 0},
      {"01", false, 0},          {"+1", false, 0},          {"1.", false, 0},
      {"\"\\", false, 0},        {"", false, 0},            {" 1", false, 0},
      {R"("\x41")", false, 0},    {R"("\u004g")", false, 0}, {R"("\u0041\/")", true, 10},
  };
  for (const auto& c : cases) {
    std::size_t position = 0;
    EXPECT_EQ(skipValueSpan(c.text, position), c.ok) << c.text;
    // After a failure the position is not compared; the zeros in failing rows are never read.
    if (c.ok) {
      EXPECT_EQ(position, c.end) << c.text;
    }
  }
}

TEST(JsonSkipValue, DeepNestingIsNotAValueAndDoesNotExhaustTheStack) {
  // About a million open brackets, far past kJsonMaxDepth of 256; the 100 levels further down stay
  // within it.
  std::string deep(1 << 20, '[');
  std::size_t position = 0;
  EXPECT_FALSE(skipValueSpan(deep, position));
  EXPECT_FALSE(fieldValue("{\"a\":" + deep, "a").has_value());

  std::string nested = std::string(100, '[') + std::string(100, ']');
  position = 0;
  EXPECT_TRUE(skipValueSpan(nested, position));
  EXPECT_EQ(position, nested.size());
}

TEST(JsonWriteString, EscapesControlBytesOnly) {
  char buffer[64];
  ByteWriter writer(buffer, sizeof buffer);
  const std::string text = std::string("\t\x01\x7f\xc3\xa9\"\\\n\r\x1f", 10);
  ASSERT_TRUE(writeString(writer, text).has_value());
  EXPECT_EQ(writer.view(), std::string("\"\\t\\u0001\x7f\xc3\xa9\\\"\\\\\\n\\r\\u001f\""));

  // With its two quotes abcd needs six bytes, two more than this buffer has.
  char small[4];
  ByteWriter tight(small, sizeof small);
  auto status = writeString(tight, "abcd");
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), Error::NoSpaceLeft);
}

}  // namespace
}  // namespace teskar
