/*
 * Checks that the image maker keeps its own copy of the pixels, and that it draws the line exactly
 * at its size and length limits.
 */
#include "teskar/host/macos/surface/rgba8_image.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace teskar {
namespace {

TEST(RGBA8Image, KeepsAPrivateCopyOfExactlySizedPixels) {
  std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  auto image = TeskarCreateRGBA8Image(2, 1, pixels.data(), pixels.size());
  ASSERT_NE(image, nullptr);
  // Changing the source after the call would show up below if the image still pointed into it.
  pixels[0] = 99;
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(RGBA8Image, RefusesBadSizesAndLengths) {
  // Holds the longest length of the table, 8193 * 4 = 32772 bytes, so even a case wrongly accepted
  // reads inside the buffer.
  std::vector<std::uint8_t> pixels(8193 * 4);
  struct Case {
    std::uint64_t width, height, length;
    bool made;
  } cases[] = {
      {8192, 1, 8192 * 4, true},   {1, 8192, 8192 * 4, true}, {8193, 1, 8193 * 4, false},
      {1, 8193, 8193 * 4, false},  {0, 1, 0, false},          {2, 1, 7, false},
      {2, 1, 9, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TeskarCreateRGBA8Image(c.width, c.height, pixels.data(), c.length) != nullptr, c.made)
        << c.width << "x" << c.height << " with " << c.length;
  }
  EXPECT_EQ(TeskarCreateRGBA8Image(1, 1, nullptr, 4), nullptr);
}

}  // namespace
}  // namespace teskar
