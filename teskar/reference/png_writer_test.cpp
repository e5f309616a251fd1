/*
 * Checks the encoder against independent references: a fixed file for one pixel, and zlib for
 * inflating and for both checksums. The encode helper gives each image a buffer of exactly the
 * predicted size, so the size formula is tested with every file. Block splitting, chunk layout and
 * the refusals are then tested on their own. The fixed offsets used to pick files apart follow
 * from the signature (8 bytes) and the IHDR chunk (25), which put IDAT at 33.
 */
#include "teskar/reference/png_writer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace teskar {
namespace {

// Iterating as unsigned char matters: with a signed char, a byte such as 0x89 would give a
// negative digit index.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The caller must make sure that four bytes exist from `at` on.
std::uint32_t bigEndianAt(const std::string& bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t zlibCrc(std::string_view bytes) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The buffer has no spare byte: a file longer than predicted fails in the writer, and a shorter
// one fails the length check. Errors from either call reach the caller.
Result<std::string> encode(const std::vector<std::uint8_t>& pixels, std::uint64_t width, std::uint64_t height) {
  const std::uint64_t size = TRY(pngEncodedSize(width, height));
  std::string out(size, '\0');
  ByteWriter writer(out.data(), out.size());
  TRY(encodeRgba8Png(pixels, width, height, writer));
  EXPECT_EQ(writer.length(), size);
  return out;
}

// The IDAT length 0x10 is 2 zlib bytes, 5 of block header, 5 of filtered row and 4 of Adler-32.
// That checksum is 050001ff: the plain sum is 1 + 255 + 255 = 511, or 0x1ff.
TEST(PngWriter, OneRedPixel) {
  const auto png = encode({255, 0, 0, 255}, 1, 1);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(hex(*png),
            "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c48900000010494441547801010500faff00ff0000"
            "ff050001fffa5c88d10000000049454e44ae426082");
}

// Every file inflates with zlib to exactly the filtered rows, and its
// checksums agree with zlib's.
TEST(PngWriter, FilesInflateToTheFilteredRows) {
  // Widths 16383 and 16384 lie either side of the block limit: one row is 65,533 bytes and fits
  // one block, the next is 65,537 and needs two. The last size needs four blocks, with boundaries
  // inside rows.
  const struct {
    std::uint64_t width;
    std::uint64_t height;
  } sizes[] = {{1, 1}, {3, 2}, {16383, 1}, {16384, 1}, {128, 128}, {300, 200}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    std::vector<std::uint8_t> pixels(s.width * s.height * 4);
    // The i / 13 term breaks the 256-byte period of i * 7, so shifted or swapped data is noticed.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    const auto png = encode(pixels, s.width, s.height);
    ASSERT_TRUE(png.has_value());
    const std::string& file = *png;

    const std::uint32_t idat_length = bigEndianAt(file, 33);
    ASSERT_EQ(file.substr(37, 4), "IDAT");
    // 33 bytes before IDAT, 12 of length, type and CRC around its data, and 12 for IEND.
    ASSERT_EQ(file.size(), 33 + 12 + idat_length + 12);
    // The CRC covers the type and the 13 header bytes, 17 from offset 12, but not the length
    // field.
    EXPECT_EQ(bigEndianAt(file, 29), zlibCrc(std::string_view(file).substr(12, 17)));
    EXPECT_EQ(bigEndianAt(file, 41 + idat_length), zlibCrc(std::string_view(file).substr(37, 4 + idat_length)));

    std::string raw;
    for (std::uint64_t y = 0; y < s.height; ++y) {
      raw += '\0';
      raw.append(reinterpret_cast<const char*>(pixels.data() + y * s.width * 4), s.width * 4);
    }
    // One byte of slack, so a stream one byte too long shows up as a size mismatch.
    std::string inflated(raw.size() + 1, '\0');
    uLongf inflated_size = inflated.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflated_size,
                         reinterpret_cast<const Bytef*>(file.data() + 41), idat_length),
              Z_OK);
    inflated.resize(inflated_size);
    EXPECT_TRUE(inflated == raw);
    const auto zlib_adler = adler32(1, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    EXPECT_EQ(bigEndianAt(file, 41 + idat_length - 4), zlib_adler);
    // The explicit length is needed because the text starts with zero bytes, where a plain C
    // string would end.
    EXPECT_EQ(file.substr(file.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
  }
}

// The totals lie on the limit, one byte past it, and one past twice the limit (2 × 65,535 + 1 =
// 131,071).
TEST(PngWriter, StoredBlocksSplitAtTheirLimit) {
  const struct {
    std::uint64_t total;
    std::vector<std::uint64_t> blocks;
  } cases[] = {{65536, {65535, 1}}, {65535, {65535}}, {3, {3}}, {131071, {65535, 65535, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    std::vector<std::uint8_t> data(c.total, 0xAB);
    std::string out(c.total + 5 * c.blocks.size(), '\0');
    ByteWriter writer(out.data(), out.size());
    png::CrcWriter crc(writer);
    png::StoredBlockWriter blocks(crc, c.total);
    // Fed in uneven pieces, cut only by the block limit.
    std::span<const std::uint8_t> rest(data);
    // Pieces grow 1, 4, 13, 40 and so on, so they end at places unrelated to the block boundaries.
    for (std::size_t piece = 1; !rest.empty(); piece = piece * 3 + 1) {
      const std::size_t take = std::min(piece, rest.size());
      ASSERT_TRUE(blocks.write(rest.first(take)).has_value());
      rest = rest.subspan(take);
    }
    ASSERT_EQ(writer.length(), out.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      const auto* p = reinterpret_cast<const unsigned char*>(out.data() + at);
      EXPECT_EQ(p[0], i + 1 == c.blocks.size() ? 1 : 0);
      EXPECT_EQ(p[1] | (p[2] << 8), c.blocks[i]);
      // The second length field is the complement of the first, so flipping its 16 bits must give
      // the length back.
      EXPECT_EQ((p[3] | (p[4] << 8)) ^ 0xFFFF, c.blocks[i]);
      at += 5 + c.blocks[i];
    }
  }
}

TEST(PngWriter, Refusals) {
  std::vector<std::uint8_t> pixels(16);
  // Has no room at all, so getting the dimension or buffer error shows that those checks run
  // before the first write.
  ByteWriter none(nullptr, 0);
  EXPECT_EQ(encodeRgba8Png(pixels, 0, 1, none).error(), Error::InvalidPngDimensions);
  EXPECT_EQ(encodeRgba8Png(pixels, 1, 1048577, none).error(), Error::InvalidPngDimensions);
  // Needs 3 × 2 × 4 = 24 bytes, but only 16 are there.
  EXPECT_EQ(encodeRgba8Png(pixels, 3, 2, none).error(), Error::PngPixelBufferTooSmall);
  // The image data must fit one chunk length (2^31 - 1).
  EXPECT_EQ(pngEncodedSize(1048576, 512).error(), Error::InvalidPngDimensions);
  EXPECT_EQ(encodeRgba8Png(pixels, 1048576, 512, none).error(), Error::InvalidPngDimensions);
  // One row fewer than the refused height: about 2,143 million bytes with block headers, under the
  // limit of 2,147,483,647.
  EXPECT_TRUE(pngEncodedSize(1048576, 511).has_value());
  EXPECT_EQ(*pngEncodedSize(1, 1), 73u);
  // A writer without room fails with its own error.
  char small[40];
  // 40 bytes hold the signature, IHDR and the IDAT length (37 in all), so the failure comes in the
  // middle of the file.
  ByteWriter short_writer(small, sizeof small);
  EXPECT_EQ(encodeRgba8Png(pixels, 2, 2, short_writer).error(), Error::NoSpaceLeft);
}

TEST(PngWriter, ChunkLayout) {
  std::string out(20, '\0');
  ByteWriter writer(out.data(), out.size());
  const std::uint8_t data[] = {1, 2, 3};
  ASSERT_TRUE(png::writeChunk(writer, "tEXt", data).has_value());
  // 4 length, 4 type, 3 data and 4 CRC bytes; the buffer is larger, so the count comes from the
  // writer.
  ASSERT_EQ(writer.length(), 15u);
  EXPECT_EQ(hex(writer.view().substr(0, 11)),
            "00000003"
            "74455874"
            "010203");
  EXPECT_EQ(bigEndianAt(out, 11), zlibCrc(writer.view().substr(4, 7)));
}

}  // namespace
}  // namespace teskar
