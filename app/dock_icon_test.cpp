#include "app/dock_icon.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "teskar/host/macos/app_icon.hpp"

namespace teskar::orvalis {
namespace {

// The shipped artwork is already shaped and full size: the icon is its pixels,
// only converted to linear light and back.
TEST(EmbeddedArtwork, ReachesTheDockUnresampledAndUnmasked) {
  const Result<Rgba8Image> artwork = decodeIconPng(embeddedIconArtwork());
  ASSERT_TRUE(artwork.has_value());
  EXPECT_EQ(artwork->width, 1024u);
  EXPECT_EQ(artwork->height, 1024u);
  EXPECT_TRUE(app_icon::cornersTransparent(*artwork));
  const Result<Rgba8Image> icon = app_icon::iconFromPng(embeddedIconArtwork());
  ASSERT_TRUE(icon.has_value());
  ASSERT_EQ(icon->width, 1024u);
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < std::size_t{1024} * 1024; ++i) {
    const std::uint8_t* in = artwork->pixels.get() + i * 4;
    const std::uint8_t* out = icon->pixels.get() + i * 4;
    const std::uint8_t expected[4] = {0, 0, 0, 0};
    if (in[3] == 255) ++opaque;
    if (in[3] == 255) {
      ASSERT_EQ(0, std::memcmp(in, out, 4)) << i;
    }
    if (in[3] == 0) {
      ASSERT_EQ(0, std::memcmp(expected, out, 4)) << i;
    }
  }
  EXPECT_GT(opaque, 0u);
}

}  // namespace
}  // namespace teskar::orvalis
