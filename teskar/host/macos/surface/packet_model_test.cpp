/*
 * Checks the packet value tree through its public makers and readers, without a decoder or a
 * surface. Most cases build a small value by hand and then query it directly or compare its
 * canonical text, which shows member order, the kept duplicates and the number form in one string.
 * Identity is tested apart from content, since two equal records may still be different nodes.
 */
#include "teskar/host/macos/surface/packet_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace teskar {
namespace {

std::string canonical(const PacketValue& value) {
  std::string out;
  appendCanonicalPacket(value, out);
  return out;
}

TEST(PacketModel, AbsentAndWrongTypedMembersStayApart) {
  const auto record = PacketValue::record({{"transform", PacketValue()}, {"opacity", PacketValue::string("x")}});
  ASSERT_NE(record.find("transform"), nullptr);
  // A member holding null is still found; a missing one gives nullptr, so a reader can tell the
  // two apart.
  EXPECT_EQ(record.find("transform")->kind(), PacketKind::null_value);
  EXPECT_FALSE(record.find("opacity")->isNumber());
  EXPECT_EQ(record.find("clip"), nullptr);
  EXPECT_EQ(PacketValue::exact(1).find("clip"), nullptr);  // not a record
  EXPECT_TRUE(PacketValue::string("x").items().empty());
  EXPECT_EQ(PacketValue::number(2.5).text(), "");
}

TEST(PacketModel, RecordsKeepTheFirstOfEqualKeysInByteOrder) {
  const auto record = PacketValue::record({{"b", PacketValue::exact(1)},
                                           {"\xc3\xa9", PacketValue::exact(2)},
                                           {"B", PacketValue::exact(3)},
                                           {"b", PacketValue::exact(4)}});
  // Four members go in and three stay: the second "b" is dropped and the value 1 survives. Keys
  // compare as unsigned bytes, so "B" (0x42) precedes "b" (0x62), and 0xc3 comes last.
  ASSERT_EQ(record.members().size(), 3u);
  EXPECT_EQ(record.find("b")->exactValue(), 1u);
  EXPECT_EQ(canonical(record), "{\"B\":3,\"b\":1,\"\xc3\xa9\":2}");

  // A long record, each key given three times in falling order.
  std::vector<PacketMember> members;
  for (std::uint64_t round = 0; round < 3; ++round) {
    for (std::uint64_t key = 40; key-- > 0;) {
      // Round 0 stores the key number itself, rounds 1 and 2 add 100 and 200. A value equal to its
      // key below therefore proves that the first of three duplicates was kept.
      members.push_back({std::pmr::string(1, static_cast<char>('0' + key)), PacketValue::exact(round * 100 + key)});
    }
  }
  const auto long_record = PacketValue::record(std::move(members));
  ASSERT_EQ(long_record.members().size(), 40u);
  for (std::uint64_t key = 0; key < 40; ++key) {
    EXPECT_EQ(std::string_view(long_record.members()[key].key), std::string(1, static_cast<char>('0' + key)));
    EXPECT_EQ(long_record.members()[key].value.exactValue(), key) << key;
  }
}

TEST(PacketModel, CopiesShareIdentityAndEqualValuesDoNot) {
  const auto a = PacketValue::record({{"kind", PacketValue::string("blur")}});
  const auto b = PacketValue::record({{"kind", PacketValue::string("blur")}});
  const PacketValue copy = a;
  EXPECT_EQ(copy.identity(), a.identity());
  EXPECT_NE(a.identity(), b.identity());
  const auto list = PacketValue::array({a, a});
  EXPECT_EQ(list.items()[0].identity(), a.identity());
  // Both elements share one node, so find returns the same member address, not merely an equal
  // value.
  EXPECT_EQ(list.items()[1].find("kind"), list.items()[0].find("kind"));
}

TEST(PacketModel, KeysAreNonNegativeIntegralNumbersBelowTwoToThe64) {
  struct Case {
    PacketValue value;
    std::optional<std::uint64_t> key;
  };
  // Doubles just below 2^64 are 2048 apart, so the largest is 2^64 - 2048, while 2^64 - 1 can be
  // given only as an exact integer.
  const Case cases[] = {
      {PacketValue::exact(0), 0u},
      {PacketValue::exact(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max()},
      {PacketValue::number(5.0), 5u},
      {PacketValue::number(-0.0), 0u},
      {PacketValue::number(18446744073709549568.0), 18446744073709549568ull},  // largest double below 2^64
      {PacketValue::number(18446744073709551616.0), std::nullopt},
      {PacketValue::number(5.5), std::nullopt},
      {PacketValue::number(-1), std::nullopt},
      {PacketValue::number(std::nan("")), std::nullopt},
      {PacketValue::number(HUGE_VAL), std::nullopt},
      {PacketValue::string("5"), std::nullopt},
      {PacketValue::boolean(true), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(packetKey(&c.value), c.key) << canonical(c.value);
  EXPECT_EQ(packetKey(nullptr), std::nullopt);
}

TEST(PacketModel, PacketArrayNeedsAnArrayOfEnoughElements) {
  const auto four = PacketValue::array({PacketValue::exact(0), PacketValue::exact(0), PacketValue(), PacketValue()});
  const auto record = PacketValue::record({});
  EXPECT_EQ(TeskarPacketArray(&four, 4), &four);
  EXPECT_EQ(TeskarPacketArray(&four, 0), &four);
  EXPECT_EQ(TeskarPacketArray(&four, 5), nullptr);
  // An empty record would satisfy a count of 0, so this shows that the kind is checked too.
  EXPECT_EQ(TeskarPacketArray(&record, 0), nullptr);
  EXPECT_EQ(TeskarPacketArray(nullptr, 0), nullptr);
}

TEST(PacketModel, CanonicalTextEscapesStringsAndWritesNumbersShort) {
  // The float 0.1 widens to a double that is not the double 0.1, hence its long digits in the
  // expected text.
  const auto value = PacketValue::record({
      {"s", PacketValue::string("q\"\\\n\x01/")},
      {"n", PacketValue::array({PacketValue::number(720.0), PacketValue::number(0.5), PacketValue::number(-8),
                                PacketValue::number(static_cast<float>(0.1)), PacketValue::exact(7)})},
      {"k\n", PacketValue::boolean(false)},
  });
  EXPECT_EQ(canonical(value), R"({"k\n":false,"n":[720,0.5,-8,0.10000000149011612,7],"s":"q\"\\\n\u0001/"})");
}

}  // namespace
}  // namespace teskar
