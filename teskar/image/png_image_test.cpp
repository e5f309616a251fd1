/*
 * Builds small PNG files in memory, runs them through the decoder and compares the pixels or
 * errors with values worked out by hand. The samples are laid out as PNG stores them, a filter
 * byte before each row, then deflated and wrapped with a header by png_fixture. The tests cover
 * sample expansion, interlacing, size limits, damaged input and the fuzzing entry point. The size
 * test also watches the process-wide inflate counter, so it compares against a value read at its
 * start.
 */
#include "teskar/image/png_image.hpp"

#include <gtest/gtest.h>

#include "teskar/image/png_fixture.hpp"

namespace teskar {
namespace {

using png_fixture::Bytes;

Bytes pixelsOf(const Rgba8Image& image) { return Bytes(image.bytes().begin(), image.bytes().end()); }

Result<Rgba8Image> decode(const Bytes& file) { return decodePng(file, kImageDecoderProfile); }

// One row of samples, unfiltered, as a whole image's data.
Bytes rows(std::initializer_list<Bytes> each) {
  Bytes raw;
  for (const Bytes& row : each) {
    // Filter type 0 (None) leads each row, so the samples reach the output as written.
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  return png_fixture::deflate(raw);
}

TEST(PngImage, EveryColourTypeAndDepthExpandsToStraightRgba) {
  struct Case {
    const char* name;
    // Width, height, bit depth, colour type; interlacing is the fifth member.
    png_fixture::Header header;
    Bytes row;  // the samples of the one row
    png_fixture::Extra extra;
    Bytes rgba;
  };
  const Bytes palette = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
  // Low depths scale to the full range: at depth 2 the bits 11 01 give 3 × 85 = 255 and 1 × 85 =
  // 85. Depth 16 keeps the high byte, but its key compares both: 1,2 and 1,3 both show as grey 1,
  // and only the second matches the key and turns transparent. Palette entries past the end of the
  // alpha list are opaque.
  const Case cases[] = {
      {"grey 1", {3, 1, 1, 0}, {0b10100000}, {}, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey 2", {2, 1, 2, 0}, {0b11010000}, {}, {255, 255, 255, 255, 85, 85, 85, 255}},
      {"grey 4", {2, 1, 4, 0}, {0x3F}, {}, {51, 51, 51, 255, 255, 255, 255, 255}},
      {"grey 8 keyed", {2, 1, 8, 0}, {7, 9}, {{}, {0, 9}}, {7, 7, 7, 255, 9, 9, 9, 0}},
      {"grey 16 keyed", {2, 1, 16, 0}, {1, 2, 1, 3}, {{}, {1, 3}}, {1, 1, 1, 255, 1, 1, 1, 0}},
      {"rgb 8 keyed", {2, 1, 8, 2}, {1, 2, 3, 4, 5, 6}, {{}, {0, 4, 0, 5, 0, 6}}, {1, 2, 3, 255, 4, 5, 6, 0}},
      {"rgb 16", {1, 1, 16, 2}, {1, 9, 2, 9, 3, 9}, {}, {1, 2, 3, 255}},
      {"palette 2 with alpha", {4, 1, 2, 3}, {0b00011011}, {palette, {0, 128}},
       {10, 11, 12, 0, 20, 21, 22, 128, 30, 31, 32, 255, 40, 41, 42, 255}},
      {"palette 8", {1, 1, 8, 3}, {2}, {palette}, {30, 31, 32, 255}},
      {"grey alpha 16", {1, 1, 16, 4}, {7, 0, 8, 0}, {}, {7, 7, 7, 8}},
      {"rgba 8", {1, 1, 8, 6}, {1, 2, 3, 4}, {}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Rgba8Image> image = decode(png_fixture::file(c.header, rows({c.row}), c.extra));
    // Stops here on failure, as the next line dereferences the result.
    ASSERT_TRUE(image.has_value()) << errorName(image.error());
    EXPECT_EQ(pixelsOf(*image), c.rgba);
  }
}

// The seven passes of a w × h image whose pixel (x, y) is grey x + 16·y.
Bytes interlacedGrey(std::uint32_t w, std::uint32_t h) {
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  const Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  Bytes raw;
  for (const Pass& p : passes) {
    // A pass with no column has no rows either; without this, pass 2 of a 3 × 2 image would add
    // lone filter bytes. That image has passes 1, 4, 6 and 7 only.
    if (p.x0 >= w || p.y0 >= h) continue;
    for (std::uint32_t y = p.y0; y < h; y += p.dy) {
      raw.push_back(0);
      for (std::uint32_t x = p.x0; x < w; x += p.dx) raw.push_back(static_cast<std::uint8_t>(x + 16 * y));
    }
  }
  return png_fixture::file({w, h, 8, 0, 1}, png_fixture::deflate(raw));
}

TEST(PngImage, InterlacedImagesLandEveryPassOnItsPixels) {
  // 9 × 9 fills all seven passes, 3 × 2 leaves three empty, and 1 × 1 has only the first.
  for (const auto& [w, h] : {std::pair{9u, 9u}, std::pair{3u, 2u}, std::pair{1u, 1u}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const Result<Rgba8Image> image = decode(interlacedGrey(w, h));
    ASSERT_TRUE(image.has_value());
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) EXPECT_EQ(image->pixels[(y * w + x) * 4], x + 16 * y) << x << "," << y;
    }
  }
}

TEST(PngImage, SidesAreCheckedFromTheHeaderBeforeAnythingIsInflated) {
  const std::uint64_t before = pngInflateCount();
  // A row is 1 + 10000 × 4 = 40001 bytes, so the data fits the header and only the width is at
  // fault.
  const Bytes wide = png_fixture::file({10000, 10, 8, 6, 0}, png_fixture::deflate(Bytes(10 * 40001, 0)));
  EXPECT_EQ(decode(wide).error(), Error::ImageDecodeFailed);
  EXPECT_FALSE(pngSize(wide, kImageDecoderProfile).has_value());
  EXPECT_EQ(pngInflateCount(), before);
  // 8192 one-bit pixels pack into 1024 bytes, plus the filter byte.
  const Bytes largest = png_fixture::file({8192, 1, 1, 0, 0}, png_fixture::deflate(Bytes(1 + 1024, 0)));
  EXPECT_EQ(pngSize(largest, kImageDecoderProfile).value(), (PngSize{8192, 1}));
  EXPECT_FALSE(pngSize(png_fixture::file({8193, 1, 1, 0, 0}, {1}), kImageDecoderProfile).has_value());
}

TEST(PngImage, RefusesDamagedFilesAndShortBuffers) {
  const Bytes good = png_fixture::rgbaFile(4, 4, png_fixture::solid(4, 4, {1, 2, 3, 4}), 4);
  Bytes corrupt = good;
  // Signature 8, header chunk 25, data chunk's length and type 8, zlib header 2: the deflate data
  // starts at 43.
  corrupt[43] = 0xFF;  // the first deflate block: a reserved block type
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes not_png = good;
  not_png[1] = 'J';
  for (const Bytes* file : {&corrupt, &truncated, &not_png}) EXPECT_FALSE(decode(*file).has_value());
  Bytes out(4 * 4 * 4 - 1);
  EXPECT_EQ(decodePngInto(good, kImageDecoderProfile, out).error(), Error::NoSpaceLeft);
  out.resize(4 * 4 * 4);
  EXPECT_TRUE(decodePngInto(good, kImageDecoderProfile, out).has_value());
  EXPECT_EQ(out, png_fixture::solid(4, 4, {1, 2, 3, 4}));
}

TEST(PngImage, FuzzEntryHoldsOnDamagedNeighboursOfAFile) {
  const Bytes seed = interlacedGrey(5, 3);
  EXPECT_TRUE(fuzzPngImage(seed));
  // Each prefix counts, the empty one included; true means the invariants held, not that the
  // prefix decoded.
  for (std::size_t length = 0; length < seed.size(); ++length) {
    EXPECT_TRUE(fuzzPngImage(std::span(seed).first(length))) << length;
  }
  Bytes bytes = seed;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t original = bytes[i];
    // The sum wraps, so an original 0xFF is also tried as 0.
    for (std::uint8_t value : {std::uint8_t{0xFF}, static_cast<std::uint8_t>(original + 1)}) {
      bytes[i] = value;
      EXPECT_TRUE(fuzzPngImage(bytes)) << i;
    }
    // Restored so that each variant differs from the seed in one byte.
    bytes[i] = original;
  }
}

}  // namespace
}  // namespace teskar
