/*
 * Checks the number texts against exact strings, by reading them back, and through a writer that
 * runs out of room.
 */
#include "teskar/base/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>

namespace teskar {
namespace {

TEST(NumberText, FloatsArePlainShortestDecimals) {
  struct Case {
    float value;
    std::string_view text;
  };
  // 1360 needs a zero after its digits 136, and 0.5 needs one before the point. 1e30f prints as 1
  // and 30 zeros although the float is not exactly that number, since those digits already read
  // back to it.
  const Case cases[] = {
      {1360.0f, "1360"},
      {0.5f, "0.5"},
      {-8.0f, "-8"},
      {720.0f, "720"},
      {0.1f, "0.1"},
      {1e30f, "1000000000000000000000000000000"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  char buffer[kNumberTextCapacity];
  for (const auto& c : cases) EXPECT_EQ(formatF32(c.value, buffer), c.text) << c.text;
}

TEST(NumberText, SmallestFloatsRoundTripWithoutExponent) {
  char buffer[kNumberTextCapacity];
  // The extremes of both layouts: the smallest value needs 44 zeros after the point, the largest
  // has 39 digits before it.
  for (float value : {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), 1e-7f}) {
    auto text = formatF32(value, buffer);
    EXPECT_EQ(text.find('e'), std::string_view::npos) << text;
    // strtof needs a terminating null, which the view lacks, hence the string copy.
    EXPECT_EQ(std::strtof(std::string(text).c_str(), nullptr), value) << text;
  }
}

TEST(NumberText, IntegersAndWriterOverflow) {
  char buffer[kNumberTextCapacity];
  EXPECT_EQ(formatU64(18446744073709551615ull, buffer), "18446744073709551615");
  EXPECT_EQ(formatI64(-42, buffer), "-42");

  // "12" leaves one byte free, so "34" must fail whole, without its 3 being written.
  char small[3];
  ByteWriter writer(small, sizeof small);
  EXPECT_TRUE(writeU64(writer, 12).has_value());
  auto overflow = writeU64(writer, 34);
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error(), Error::NoSpaceLeft);
  EXPECT_EQ(writer.view(), "12");
}

}  // namespace
}  // namespace teskar
