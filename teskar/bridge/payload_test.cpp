/*
 * Calls the payload readers directly on small JSON texts, without a runtime or fixture. Most tests
 * are tables: each row's raw value is placed in an object, read, and compared, with the row's text
 * printed on failure. Besides the values, the string tests check where a result lives and how much
 * of the decode buffer it used, since callers rely on several fields staying valid side by side.
 * The frame and layer tests also pin down which error each kind of view reports.
 */
#include "teskar/bridge/payload.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace teskar {
namespace {

TEST(JsonStringField, PlainStringsAreSpansOfThePayload) {
  char storage[16];
  DecodeBuffer buffer(storage);
  const std::string payload = R"({"label":"side panel","n":5})";
  const auto label = jsonStringField(payload, "label", buffer);
  ASSERT_TRUE(label);
  EXPECT_EQ(*label, "side panel");
  // Compares addresses to prove nothing was copied: the opening brace, "label" with its quotes,
  // the colon and the opening quote take 10 bytes, so the text starts at offset 10.
  EXPECT_EQ(label->data(), payload.data() + 10);
  // An unescaped string must use none of the buffer.
  EXPECT_EQ(buffer.fill, 0u);
  EXPECT_FALSE(jsonStringField(payload, "n", buffer));
  EXPECT_FALSE(jsonStringField(payload, "missing", buffer));
}

TEST(JsonStringField, EscapedStringsDecodeSideBySide) {
  char storage[64];
  DecodeBuffer buffer(storage);
  const std::string payload = R"({"a":"x\ny","b":"\u0041\t\"\/\\","c":"\b\f\r"})";
  // All three fields share one buffer and are compared only after the last has been decoded, so a
  // reader that wrote over earlier results would fail here.
  const auto a = jsonStringField(payload, "a", buffer);
  const auto b = jsonStringField(payload, "b", buffer);
  const auto c = jsonStringField(payload, "c", buffer);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, "x\ny");
  EXPECT_EQ(*b, "A\t\"/\\");
  EXPECT_EQ(*c, "\b\f\r");
  // One byte per decoded escape or plain character: "x\ny" is 3, the five escapes of "b" give 5,
  // and "c" gives 3.
  EXPECT_EQ(buffer.fill, 3u + 5u + 3u);
  EXPECT_EQ(a->data(), storage);

  // Decodes into the same buffer again, after the 11 bytes already used.
  const std::string zero = R"({"s":"a\u0000b"})";
  const auto withZero = jsonStringField(zero, "s", buffer);
  ASSERT_TRUE(withZero);
  // The length is given because a plain literal would end at the zero byte.
  EXPECT_EQ(*withZero, std::string_view("a\0b", 3));
}

TEST(JsonStringField, RefusedValuesGiveNothing) {
  const char* payloads[] = {
      R"({"s":"\u00e9"})",       // above 127
      R"({"s":"\u41"})",         // two digits before the quote
      R"({"s":"\u00G1"})",       // not hexadecimal
      "{\"s\":\"a\tb\"}",        // raw tab
      R"({"s":"\x41"})",         // unknown escape letter
      R"({"s":5})",              // not a string
      R"({"s":null})",
  };
  for (const char* payload : payloads) {
    // A new buffer for each payload, so bytes used before one refusal cannot cause the next.
    char storage[16];
    DecodeBuffer buffer(storage);
    EXPECT_FALSE(jsonStringField(payload, "s", buffer)) << payload;
  }
}

TEST(JsonStringField, DecodeBufferRoom) {
  const std::string payload = R"({"s":"abc\ndef"})";  // unescapes to 7 bytes
  char storage[16];
  // Exactly enough room: 3 bytes before the escape, 1 for the newline and 3 after it.
  DecodeBuffer exact(std::span<char>(storage, 7));
  const auto fits = jsonStringField(payload, "s", exact);
  ASSERT_TRUE(fits);
  EXPECT_EQ(*fits, "abc\ndef");

  // The first six bytes still fit and the final "f" does not, which tests the room check made for
  // each byte.
  DecodeBuffer shortBy1(std::span<char>(storage, 6));
  EXPECT_FALSE(jsonStringField(payload, "s", shortBy1));

  // Fails earlier, when the 3 bytes before the escape are to be copied into 2. Nothing has been
  // written at that point, so fill stays 0.
  DecodeBuffer noPrefixRoom(std::span<char>(storage, 2));
  EXPECT_FALSE(jsonStringField(payload, "s", noPrefixRoom));
  EXPECT_EQ(noPrefixRoom.fill, 0u);
}

TEST(JsonIntegerField, TableOfValues) {
  struct Case {
    const char* raw;
    std::optional<std::uint64_t> value;
  };
  // The two values around 2^64 test the overflow check on its last digit. "-1" and "1.0" consist
  // of numeric characters but are refused because only digits may appear; "1e3" and true already
  // fail the character filter.
  const Case cases[] = {
      {"42", 42},
      // Leading zeros are not JSON numbers, so such a payload never reaches the reader.
      {"007", std::nullopt},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\"1\"", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string payload = std::string("{\"n\":") + c.raw + "}";
    EXPECT_EQ(jsonIntegerField(payload, "n"), c.value) << c.raw;
  }
  // A missing member reads as nothing, just like an unreadable one.
  EXPECT_FALSE(jsonIntegerField(R"({"m":1})", "n"));
}

TEST(JsonNumericF32Field, OutOfRangeReadsAsInfinityOrZero) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* raw;
    std::optional<float> value;
  };
  // Plain digits beyond the float range, about 3.4e38, become infinity with their sign, and a
  // fraction too small for a float becomes 0. "1e44" gives nothing for a different reason:
  // exponents are not accepted at all. "1-2" has only allowed characters, but parsing stops after
  // the 1.
  const Case cases[] = {
      {"800", 800.0f},
      {"-0.5", -0.5f},
      {"100000000000000000000000000000000000000000000", inf},
      {"-100000000000000000000000000000000000000000000.5", -inf},
      {"0.0000000000000000000000000000000000000000000000000001", 0.0f},
      {"1e44", std::nullopt},
      {"\"800\"", std::nullopt},
      {"1-2", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string payload = std::string("{\"w\":") + c.raw + "}";
    EXPECT_EQ(jsonNumericF32Field(payload, "w"), c.value) << c.raw;
  }
}

TEST(ViewFrameFromJson, TableOfFrames) {
  struct Case {
    const char* payload;
    bool required;
    bool ok;
    bool present;
    PayloadFrame frame;
  };
  // The quoted "3" for x counts as 0, while the quoted "100" for width makes the frame invalid,
  // since only x and y have a default. Negative zero is not below 0 and passes. The last rows
  // separate absence from null: without "frame" an optional read succeeds with nothing, but a null
  // "frame" is an error even when it is not required.
  const Case cases[] = {
      {R"({"frame":{"width":100,"height":50}})", true, true, true, {0, 0, 100, 50}},
      {R"({"frame":{"x":"3","y":4.5,"width":100,"height":50}})", true, true, true, {0, 4.5f, 100, 50}},
      {R"({"frame":{"x":-0,"width":0,"height":0}})", true, true, true, {0, 0, 0, 0}},
      {R"({"frame":{"width":-1,"height":50}})", true, false, false, {}},
      {R"({"frame":{"y":-2,"width":1,"height":50}})", true, false, false, {}},
      {R"({"frame":{"width":1e2,"height":50}})", true, false, false, {}},
      {R"({"frame":{"width":"100","height":50}})", true, false, false, {}},
      {R"({"frame":{"height":50}})", true, false, false, {}},
      {R"({"layer":1})", true, false, false, {}},
      {R"({"layer":1})", false, true, false, {}},
      {R"({"frame":null})", true, false, false, {}},
      {R"({"frame":null})", false, false, false, {}},
  };
  for (const auto& c : cases) {
    const auto frame = viewFrameFromJson(c.payload, c.required);
    // An assertion, because the lines below read either the error or the value depending on it.
    ASSERT_EQ(frame.has_value(), c.ok) << c.payload;
    if (!frame) {
      EXPECT_EQ(frame.error(), Error::InvalidViewOptions);
      continue;
    }
    ASSERT_EQ(frame->has_value(), c.present) << c.payload;
    // A successful read without a frame has no members to compare.
    if (!c.present) continue;
    EXPECT_EQ((*frame)->x, c.frame.x) << c.payload;
    EXPECT_EQ((*frame)->y, c.frame.y) << c.payload;
    EXPECT_EQ((*frame)->width, c.frame.width) << c.payload;
    EXPECT_EQ((*frame)->height, c.frame.height) << c.payload;
  }
}

TEST(WebViewFrameFromJson, FrameMemberOrTopLevel) {
  // No "frame" member, so the payload's own members are read; the unrelated "url" is ignored and
  // the missing x becomes 0.
  const auto top = webViewFrameFromJson(R"({"url":"https://a/","width":300,"height":200})");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->x, 0);
  EXPECT_EQ(top->width, 300);
  EXPECT_EQ(top->height, 200);

  // The outer width of 1 must lose to the nested frame.
  const auto nested = webViewFrameFromJson(R"({"width":1,"frame":{"x":5,"y":6,"width":7,"height":8}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->x, 5);
  EXPECT_EQ(nested->height, 8);

  // One case for each rule: a size of zero, a missing height and a negative position.
  for (const char* bad : {R"({"width":0,"height":200})", R"({"width":10})", R"({"x":-1,"width":1,"height":1})"}) {
    const auto frame = webViewFrameFromJson(bad);
    ASSERT_FALSE(frame) << bad;
    EXPECT_EQ(frame.error(), Error::InvalidWebViewOptions);
  }
}

TEST(LayerFromJson, TableOfLayers) {
  struct Case {
    const char* raw;
    std::optional<std::int32_t> value;
  };
  // Layers are read as doubles and then checked to be whole, so "3.0" and "3e0" are valid here
  // although frames refuse exponents. "2147483648" is one above INT32_MAX, and "1e999" does not
  // even fit a double.
  const Case cases[] = {
      {"3", 3},         {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"3.0", 3},
      {"3e0", 3},       {"2147483648", std::nullopt}, {"1.5", std::nullopt},   {"\"3\"", std::nullopt},
      {"1e999", std::nullopt}, {"true", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string payload = std::string("{\"layer\":") + c.raw + "}";
    const auto view = viewLayerFromJson(payload);
    const auto web = webViewLayerFromJson(payload);
    // Both readers must accept and refuse the same rows, because they share the parsing and differ
    // in the error they report.
    ASSERT_EQ(view.has_value(), c.value.has_value()) << c.raw;
    ASSERT_EQ(web.has_value(), c.value.has_value()) << c.raw;
    if (c.value) {
      // Two dereferences: the first opens the Result, the second the optional inside it.
      EXPECT_EQ(**view, *c.value) << c.raw;
      EXPECT_EQ(*web, *c.value) << c.raw;
    } else {
      EXPECT_EQ(view.error(), Error::InvalidViewOptions);
      EXPECT_EQ(web.error(), Error::InvalidWebViewOptions);
    }
  }
  // Here the two differ: an absent layer stays absent for a native view and becomes 0 for a web
  // view.
  const auto absent = viewLayerFromJson("{}");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_EQ(webViewLayerFromJson("{}").value(), 0);
}

}  // namespace
}  // namespace teskar
