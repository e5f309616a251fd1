/*
 * Runs JSON texts through decodeJsonPacket and checks what comes out, mostly by way of the local
 * decode helper. That helper turns the result into canonical text, or into the word "refused" when
 * the decoder gave no value, so one string comparison covers both outcomes. Canonical text has
 * sorted keys and no duplicates, so the expected strings may differ in order from the input. Tests
 * that look at number kinds, string bytes or signs read the packet directly instead.
 */
#include "teskar/host/macos/surface/packet_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "teskar/host/macos/surface/packet_test_encoder.hpp"

namespace teskar {
namespace {

using packet_test::canonicalOf;

std::string decode(std::string_view text) { return canonicalOf(decodeJsonPacket(text)); }

TEST(JsonPacket, OnlyOneStrictJsonObjectIsAccepted) {
  const char* refused[] = {
      "",
      "[]",
      "null",
      "\"text\"",
      "5",
      "{",
      "{}}",
      "{}{}",
      "{} x",
      "{\"a\":1,}",
      "{\"a\":[1,]}",
      "{,}",
      "{\"a\" 1}",
      "{\"a\":1 \"b\":2}",
      "{'a':1}",
      "{a:1}",
      "{\"a\":01}",
      "{\"a\":1.}",
      "{\"a\":.5}",
      "{\"a\":-}",
      "{\"a\":+1}",
      "{\"a\":1e}",
      "{\"a\":0x10}",
      "{\"a\":NaN}",
      "{\"a\":Infinity}",
      "{\"a\":tru}",
      "{\"a\":nulls}",
      "{\"a\":\"\\x\"}",
      "{\"a\":\"\\u12\"}",
      "{\"a\":\"\\ud800\"}",
      "{\"a\":\"\\udc00\\ud800\"}",
      "{\"a\":\"tab\there\"}",
      "{\"a\":\"unterminated}",
      "{/* note */}",
      "\xef\xbb\xbf{}",
      "{\"a\":\"\xc0\xaf\"}",
  };
  for (const char* text : refused) EXPECT_EQ(decode(text), "refused") << text;
  // The explicit length of 8 takes in the NUL after the 7 characters of the object. Without it the
  // view would end at the NUL and the text would be a valid packet.
  EXPECT_EQ(decode(std::string_view("{\"a\":1}\0", 8)), "refused");

  EXPECT_EQ(decode(R"({"loadAction":"clear","commands":[]})"), R"({"commands":[],"loadAction":"clear"})");
  EXPECT_EQ(decode(" \t\r\n{ \"a\" : [ 1 , { } , [ ] , true , false , null ] } \n"),
            R"({"a":[1,{},[],true,false,null]})");
}

TEST(JsonPacket, StringEscapesAreDecoded) {
  const auto packet = decodeJsonPacket(R"({"s":"a\"\\\/\b\f\n\r\t\u00e9\u20ac\ud83d\ude42\u0000z"})");
  ASSERT_TRUE(packet.has_value());
  // The length is given because the text holds a NUL near its end: 9 single bytes, then 2, 3 and 4
  // bytes of UTF-8, the NUL and the z make 20.
  EXPECT_EQ(packet->find("s")->text(),
            std::string_view("a\"\\/\b\f\n\r\t\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82\0z", 20));
  EXPECT_EQ(decode("{\"\xc3\xa9\":\"\xf0\x9f\x99\x82\"}"), "{\"\xc3\xa9\":\"\xf0\x9f\x99\x82\"}");
}

TEST(JsonPacket, NumbersKeepExactIntegersAndCompareAsKeysByValue) {
  const auto packet = decodeJsonPacket(
      R"({"max":18446744073709551615,"over":18446744073709551616,"five":5,"fiveDouble":5.0,"fiveExp":5e0,
          "half":0.5,"minusZero":-0,"minusOne":-1,"huge":1e400,"tiny":1e-400,"negHuge":-1e400,
          "bigExponent":1e99999999999999999999,"fraction":0.1})");
  ASSERT_TRUE(packet.has_value());
  const auto* max = packet->find("max");
  EXPECT_TRUE(max->isExact());
  EXPECT_EQ(packetKey(max), 18446744073709551615ull);
  EXPECT_FALSE(packet->find("over")->isExact());
  EXPECT_EQ(packetKey(packet->find("over")), std::nullopt);
  EXPECT_EQ(packetKey(packet->find("five")), 5u);
  EXPECT_EQ(packetKey(packet->find("fiveDouble")), 5u);
  EXPECT_EQ(packetKey(packet->find("fiveExp")), 5u);
  EXPECT_FALSE(packet->find("fiveDouble")->isExact());
  EXPECT_EQ(packetKey(packet->find("half")), std::nullopt);
  EXPECT_EQ(packetKey(packet->find("minusOne")), std::nullopt);
  // A minus sign keeps -0 off the exact integer path, so it becomes a double and its sign
  // survives.
  EXPECT_TRUE(std::signbit(packet->find("minusZero")->asDouble()));
  EXPECT_EQ(packet->find("huge")->asDouble(), HUGE_VAL);
  EXPECT_EQ(packet->find("negHuge")->asDouble(), -HUGE_VAL);
  // The exponent is clamped to 1,000,000 while it is read, which still leaves the number far too
  // large for a double.
  EXPECT_EQ(packet->find("bigExponent")->asDouble(), HUGE_VAL);
  EXPECT_EQ(packet->find("tiny")->asDouble(), 0.0);
  EXPECT_EQ(packet->find("fraction")->asDouble(), 0.1);
  EXPECT_EQ(decode(R"({"a":[18446744073709551615,5.0,5.25,-8]})"), R"({"a":[18446744073709551615,5,5.25,-8]})");
}

TEST(JsonPacket, TheFirstOfDuplicateKeysWinsAndUnknownKeysStay) {
  EXPECT_EQ(decode(R"({"b":1,"a":{"x":1,"x":2},"b":2,"zz":{"unknown":[true]}})"),
            R"({"a":{"x":1},"b":1,"zz":{"unknown":[true]}})");
}

// The object is the first level, so the loops start at 1: nested(3) gives {"a":[[0]]}.
std::string nested(std::size_t depth) {
  std::string text = "{\"a\":";
  for (std::size_t i = 1; i < depth; ++i) text += "[";
  text += "0";
  for (std::size_t i = 1; i < depth; ++i) text += "]";
  return text + "}";
}

TEST(JsonPacket, NestingIsBounded) {
  EXPECT_NE(decode(nested(kPacketJsonMaxDepth)), "refused");
  EXPECT_EQ(decode(nested(kPacketJsonMaxDepth + 1)), "refused");
  const std::string brackets(1 << 20, '[');
  EXPECT_EQ(decode(brackets), "refused");
  // Unlike the bare brackets above, which fail at the first character, this text gets as far as
  // the depth limit.
  EXPECT_EQ(decode("{\"a\":" + brackets), "refused");
  std::string objects;
  for (int i = 0; i < (1 << 18); ++i) objects += "{\"a\":";
  EXPECT_EQ(decode(objects), "refused");
}

}  // namespace
}  // namespace teskar
