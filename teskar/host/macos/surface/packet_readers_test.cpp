/*
 * Checks the packet readers through tables of JSON values and the results they must give, down to
 * which default replaces which bad element. value() turns a JSON text into the packet value under
 * test. The rectangle and transform arithmetic is then checked on small whole numbers that can be
 * followed by hand. The comparisons are exact, with no tolerance.
 */
#include "teskar/host/macos/surface/packet_readers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "teskar/host/macos/surface/packet_json.hpp"

namespace teskar {
namespace {

// The packet value of one JSON value.
PacketValue value(const std::string& json) {
  // The value is decoded as field "v" of a record and copied out, since the record ends with this
  // function.
  const auto record = decodeJsonPacket("{\"v\":" + json + "}");
  EXPECT_TRUE(record.has_value()) << json;
  // The check above does not stop the test, so an empty result must not be dereferenced here.
  return record ? *record->find("v") : PacketValue{};
}

using stand_in::Rect;

TEST(PacketReaders, RectanglesPointsAndTransformsTakeDefaults) {
  struct RectCase {
    const char* json;
    Rect expected;
  };
  // [1,2,3] loses even its valid numbers, while [1,"2",null,4] loses only the two bad ones.
  // Elements past the fourth are ignored.
  const RectCase rects[] = {
      {"[1,2,3,4]", {1, 2, 3, 4}},         {"[1,2,3,4,5]", {1, 2, 3, 4}}, {"[1,2,3]", {0, 0, 0, 0}},
      {"[1,\"2\",null,4]", {1, 0, 0, 4}}, {"{\"x\":1}", {0, 0, 0, 0}},  {"7", {0, 0, 0, 0}},
  };
  for (const RectCase& c : rects) {
    const PacketValue v = value(c.json);
    EXPECT_EQ(TeskarPacketRect(&v), c.expected) << c.json;
  }
  EXPECT_EQ(TeskarPacketRect(nullptr), Rect{});

  struct PointCase {
    const char* json;
    // What the strict reader returns; the lenient one must give the same point, or (0, 0) where
    // this is none.
    std::optional<PacketPoint> strict;
  };
  const PointCase points[] = {
      {"[1,2]", PacketPoint{1, 2}}, {"[1,2,3]", PacketPoint{1, 2}}, {"[true,2]", PacketPoint{0, 2}},
      {"[1]", std::nullopt},        {"\"1,2\"", std::nullopt},
  };
  for (const PointCase& c : points) {
    const PacketValue v = value(c.json);
    EXPECT_EQ(TeskarPacketReadPoint(&v), c.strict) << c.json;
    EXPECT_EQ(TeskarPacketPoint(&v), c.strict.value_or(PacketPoint{})) << c.json;
  }

  const PacketValue partial = value("[2,\"b\",\"c\",\"d\",5,6]");
  // The strings at b, c and d fall back to 0, 0 and 1, which leaves a doubling of x and a shift by
  // (5, 6).
  EXPECT_EQ(packetTransform(&partial), (stand_in::TransformStruct{2, 0, 0, 1, 5, 6}));
  const PacketValue short_transform = value("[1,0,0,1,5]");
  EXPECT_FALSE(packetTransform(&short_transform).has_value());
}

TEST(PacketReaders, RectanglesIntersectOnlyWhenBothAreNotEmpty) {
  struct Case {
    Rect a, b;
    bool intersects;
  };
  // {10, 10, -10, -10} is the square from 0 to 10 once standardised, so it holds the small one at
  // (5, 5).
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, true},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, false},    // touching edges
      {{10, 10, -10, -10}, {5, 5, 1, 1}, true},  // standardised first
      {{0, 0, 0, 10}, {0, 0, 10, 10}, false},    // empty
      {{0, 0, NAN, 10}, {0, 0, 10, 10}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TeskarPacketRectIntersects(c.a, c.b), c.intersects) << c.a.x << "," << c.a.width;
  }
  // x runs from 5 to min(10, 25) and y from 0 to min(10, 5).
  EXPECT_EQ(packetRectIntersection({0, 0, 10, 10}, {5, -5, 20, 10}), (Rect{5, 0, 5, 5}));
  EXPECT_EQ(packetRectIntersection({0, 0, 10, 10}, {20, 0, 5, 5}), Rect{});
}

TEST(PacketReaders, TransformArithmetic) {
  const PacketValue rotate = value("[0,1,-1,0,10,0]");  // a quarter turn, then 10 to the right
  const PacketValue scale = value("[3,4,0,2,0,0]");
  const PacketValue none = value("[1,2]");
  // x = −1 · 2 + 10 = 8 and y = 1 · 1 = 1.
  EXPECT_EQ(TeskarPacketTransformPoint(&rotate, {1, 2}), (PacketPoint{8, 1}));
  EXPECT_EQ(TeskarPacketTransformPoint(&none, {1, 2}), (PacketPoint{1, 2}));
  // The corners go to (10, 0), (10, 4), (8, 4) and (8, 0), so width and height trade places.
  EXPECT_EQ(TeskarPacketTransformRect(&rotate, {0, 0, 4, 2}), (Rect{8, 0, 2, 4}));
  EXPECT_EQ(TeskarPacketTransformRect(&rotate, {4, 2, -4, -2}), (Rect{8, 0, 2, 4}));
  // Without a transform the rectangle comes back untouched, its negative size included.
  EXPECT_EQ(TeskarPacketTransformRect(nullptr, {4, 2, -4, -2}), (Rect{4, 2, -4, -2}));
  // The x step has length √(3² + 4²) = 5 and the y step 2; the larger counts.
  EXPECT_EQ(TeskarPacketTransformScale(&scale), 5);
  EXPECT_EQ(TeskarPacketTransformScale(&none), 1);
  const PacketValue zero = value("[0,0,0,0,0,0]");
  EXPECT_EQ(TeskarPacketTransformScale(&zero), 0.0001);
}

TEST(PacketReaders, ColoursFoldTheOpacityIntoAlpha) {
  struct Case {
    const char* json;
    double opacity;
    std::optional<stand_in::DeviceColor> expected;
  };
  // In the third case 2 and −1 are clamped to 1 and 0, the string in blue reads 0, and the string
  // in alpha reads 1 before the opacity halves it.
  const Case cases[] = {
      {"[1,0.5,0,1]", 1, stand_in::DeviceColor{1, 0.5, 0, 1}},
      {"[1,0,0,0.5]", 0.5, stand_in::DeviceColor{1, 0, 0, 0.25}},
      {"[2,-1,\"x\",\"x\"]", 0.5, stand_in::DeviceColor{1, 0, 0, 0.5}},  // alpha not a number: 1
      {"[1,0,0,1]", 2, stand_in::DeviceColor{1, 0, 0, 1}},
      {"[1,0,0,1]", -1, stand_in::DeviceColor{1, 0, 0, 0}},
      {"[1,0,0]", 1, std::nullopt},
      {"\"red\"", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const PacketValue v = value(c.json);
    EXPECT_EQ(TeskarPacketColor(&v, c.opacity), c.expected) << c.json << " at " << c.opacity;
  }
}

TEST(PacketReaders, CornerRadii) {
  // 5 is the most a 10 × 40 rectangle takes, 20 a 40 × 40 one.
  struct Case {
    const char* json;
    double max_radius;
    double expected[4];
  };
  // With [4,8] the corners 2 and 3 lie past the end and take element 0, 4. A bare 6 is no array
  // and gives no radius at all. A limit of −1 allows no radius either.
  const Case cases[] = {
      {"[100]", 5, {5, 5, 5, 5}},
      {"[4,8]", 20, {4, 8, 4, 4}},
      {"[4,8]", 5, {4, 5, 4, 4}},
      {"[1,2,3,4,9]", 20, {1, 2, 3, 4}},
      {"6", 20, {0, 0, 0, 0}},
      {"[]", 20, {0, 0, 0, 0}},
      {"[\"3\",2,-1,null]", 20, {0, 2, 0, 0}},
      {"[3]", -1, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const PacketValue v = value(c.json);
    // Corners 0 to 3 are asked for even when the array is shorter, which exercises the fallback.
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(TeskarPacketRadiusAt(&v, i, c.max_radius), c.expected[i]) << c.json << " " << i;
    }
  }
}

}  // namespace
}  // namespace teskar
