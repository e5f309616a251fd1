/*
 * Runs the icon decoder on small PNG files assembled in memory by png_fixture. Three tests compare
 * the decoded RGBA bytes with expected ones; the last feeds damaged or unsupported files and
 * expects no image. A file is built from a header (width, height, bit depth, colour type,
 * interlace) and a compressed stream. In that stream one filter byte stands ahead of each row,
 * which some tests write by hand.
 */
#include "teskar/host/macos/png_decode.hpp"

#include <gtest/gtest.h>

#include "teskar/image/png_fixture.hpp"

namespace teskar {
namespace {

using png_fixture::Bytes;

// Copies the pixels into a Bytes so that they compare directly with the expected values.
Bytes pixelsOf(const Rgba8Image& image) { return Bytes(image.bytes().begin(), image.bytes().end()); }

TEST(IconPngTest, EveryRowFilterDecodesToTheSamePixels) {
  Bytes rgba;
  // The cast wraps modulo 256, so neighbouring bytes and rows differ: i = 7 gives 259 + 22 = 281,
  // stored as 25. Uniform pixels could hide a filter that reads the wrong neighbour.
  for (int i = 0; i < 4 * 3 * 4; ++i) rgba.push_back(static_cast<std::uint8_t>(i * 37 + (i % 5) * 11));
  // PNG defines the row filters 0 to 4. The same pixels are encoded with each in turn, so the
  // expected bytes never change.
  for (std::uint8_t filter = 0; filter <= 4; ++filter) {
    SCOPED_TRACE(int(filter));
    const Result<Rgba8Image> image = decodeIconPng(png_fixture::rgbaFile(4, 3, rgba, filter));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 4u);
    EXPECT_EQ(image->height, 3u);
    EXPECT_EQ(pixelsOf(*image), rgba);
  }
}

TEST(IconPngTest, ColourTypesExpandToRgba) {
  struct Case {
    const char* name;
    std::uint8_t depth;
    std::uint8_t colour_type;
    Bytes samples;  // one pixel
    Bytes rgba;
  };
  // 16-bit samples are stored high byte first and reduced to that byte: 0x12 0x34 becomes 0x12.
  // Colour types without alpha come out with alpha 255.
  const Case cases[] = {
      {"grey", 8, 0, {90}, {90, 90, 90, 255}},
      {"grey 16", 16, 0, {0x12, 0x34}, {0x12, 0x12, 0x12, 255}},
      {"rgb", 8, 2, {1, 2, 3}, {1, 2, 3, 255}},
      {"rgb 16", 16, 2, {1, 9, 2, 9, 3, 9}, {1, 2, 3, 255}},
      {"grey alpha", 8, 4, {7, 8}, {7, 7, 7, 8}},
      {"rgba 16", 16, 6, {1, 0, 2, 0, 3, 0, 4, 0}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The leading 0 is the filter byte of the single row, meaning unfiltered.
    Bytes raw = {0};
    raw.insert(raw.end(), c.samples.begin(), c.samples.end());
    const Bytes file = png_fixture::file({1, 1, c.depth, c.colour_type, 0}, png_fixture::deflate(raw));
    const Result<Rgba8Image> image = decodeIconPng(file);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(pixelsOf(*image), c.rgba);
  }
}

TEST(IconPngTest, PaletteTakesAlphaFromAShorterTransparencyTable) {
  // One row: filter byte 0, then the palette indexes 0, 1 and 2.
  const Bytes raw = {0, 0, 1, 2};
  // Three palette colours but a single alpha value: index 0 gets 40, and the two entries past the
  // table's end stay opaque at 255.
  const png_fixture::Extra extra{{10, 11, 12, 20, 21, 22, 30, 31, 32}, {40}, true};
  const Result<Rgba8Image> image = decodeIconPng(png_fixture::file({3, 1, 8, 3, 0}, png_fixture::deflate(raw), extra));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(pixelsOf(*image), (Bytes{10, 11, 12, 40, 20, 21, 22, 255, 30, 31, 32, 255}));
}

TEST(IconPngTest, RefusesWhatItDoesNotRead) {
  const Bytes one_pixel = png_fixture::deflate({0, 1, 2, 3, 4});
  const Bytes palette = {1, 2, 3};
  // The header promises 64 x 64 RGBA pixels in rows of 256 bytes, but half of the compressed
  // stream is cut away, so the fault lies in the data alone.
  auto withTruncatedData = [] {
    const Bytes whole = png_fixture::deflate(png_fixture::filterRows(Bytes(64 * 64 * 4, 7), 256, 4, 0));
    return png_fixture::file({64, 64, 8, 6, 0}, Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  };
  auto withSecondHeader = [&] {
    Bytes file = png_fixture::file({1, 1, 8, 6, 0}, one_pixel);
    Bytes second;
    png_fixture::chunk(second, "IHDR", png_fixture::header({1, 1, 8, 6, 0}));
    // Offset 8 is just past the PNG signature, so the file starts with two IHDR chunks in a row.
    file.insert(file.begin() + 8, second.begin(), second.end());
    return file;
  };
  auto withShortChunk = [&] {
    Bytes file = png_fixture::file({1, 1, 8, 6, 0}, one_pixel);
    // A PNG chunk ends in a four-byte checksum; dropping two bytes leaves the last chunk shorter
    // than it declares.
    file.resize(file.size() - 2);
    return file;
  };
  struct Case {
    const char* name;
    Bytes file;
  };
  // Several cases sit just past a limit: 16385 is one row over the maximum, 771 bytes make 257
  // palette colours, 4 bytes are no whole number of colours, and index 1 follows a palette of one
  // colour.
  const Case cases[] = {
      {"interlaced", png_fixture::file({1, 1, 8, 6, 1}, one_pixel)},
      {"4-bit", png_fixture::file({1, 1, 4, 0, 0}, png_fixture::deflate({0, 0}))},
      {"16-bit palette", png_fixture::file({1, 1, 16, 3, 0}, png_fixture::deflate({0, 0, 0}), {palette})},
      {"colour type 5", png_fixture::file({1, 1, 8, 5, 0}, one_pixel)},
      {"width 0", png_fixture::file({0, 1, 8, 6, 0}, one_pixel)},
      {"height 16385", png_fixture::file({1, 16385, 8, 6, 0}, one_pixel)},
      {"second header", withSecondHeader()},
      {"truncated image data", withTruncatedData()},
      {"chunk past the end", withShortChunk()},
      {"no end chunk", png_fixture::file({1, 1, 8, 6, 0}, one_pixel, {{}, {}, false})},
      {"no image data", png_fixture::file({1, 1, 8, 6, 0}, {})},
      {"palette image without palette", png_fixture::file({1, 1, 8, 3, 0}, png_fixture::deflate({0, 0}))},
      {"index past the palette", png_fixture::file({1, 1, 8, 3, 0}, png_fixture::deflate({0, 1}), {palette})},
      {"palette of 4 bytes", png_fixture::file({1, 1, 8, 3, 0}, png_fixture::deflate({0, 0}), {{1, 2, 3, 4}})},
      {"palette of 771 bytes", png_fixture::file({1, 1, 8, 3, 0}, png_fixture::deflate({0, 0}), {Bytes(771, 1)})},
      {"filter type 5", png_fixture::file({1, 1, 8, 6, 0}, png_fixture::deflate({5, 1, 2, 3, 4}))},
      {"not zlib", png_fixture::file({1, 1, 8, 6, 0}, Bytes{1, 2, 3, 4, 5, 6})},
      {"signature only", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}},
      {"empty", Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the refusal is checked, not which error is reported.
    EXPECT_FALSE(decodeIconPng(c.file).has_value());
  }
}

}  // namespace
}  // namespace teskar
