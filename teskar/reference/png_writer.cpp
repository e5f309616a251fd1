/*
 * Encodes RGBA pixels as an uncompressed PNG, in one forward pass and without building the image
 * data in memory. All sizes are computed first, because the chunk length and each block header go
 * out before the bytes they describe. Row bytes pass through StoredBlockWriter, which adds block
 * headers, then CrcWriter, which checksums everything, to the ByteWriter; the Adler-32 is fed
 * separately with the rows alone. The first failure is returned at once, leaving in the writer
 * what was already written.
 */
#include "teskar/reference/png_writer.hpp"

#include <algorithm>
#include <array>

namespace teskar {
namespace png {
namespace {

// Entry n is the CRC register after the eight bits of n are shifted out, lowest bit first. For n =
// 128, seven shifts leave 1 and the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
// Table k gives the CRC of a byte followed by k zero bytes, so eight bytes
// are taken at once.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
constexpr CrcTables makeCrcTables() {
  CrcTables tables{};
  tables[0] = makeCrcTable();
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[k - 1][n];
      // Runs one more zero byte through the entry of the table before, so tables must be filled in
      // rising k.
      tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  }
  return tables;
}
// Built at compile time, so it needs no initialisation order or locking.
constexpr CrcTables kCrcTables = makeCrcTables();

constexpr std::uint32_t kAdlerModulus = 65521;
// The most bytes whose sums cannot overflow 32 bits before a reduction.
constexpr std::size_t kAdlerRun = 5552;

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Shifts rather than copying memory, so the result does not depend on the host's byte order.
std::array<std::uint8_t, 4> bigEndian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Goes straight to `out` and past any CrcWriter: for chunk lengths and CRCs, which the CRC does
// not cover.
Status writeBigEndian(ByteWriter& out, std::uint32_t value) { return out.write(asText(bigEndian(value))); }

}  // namespace

// The register carries over between calls, so the result does not depend on how the input is
// split.
void Crc32::update(std::span<const std::uint8_t> bytes) {
  const auto& t = kCrcTables;
  std::uint32_t c = state_;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    // Assembled byte by byte, lowest first, so the input needs no alignment and the host's byte
    // order does not matter.
    c ^= std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    // The first byte has seven more behind it in the group and so uses table 7; the last one uses
    // table 0.
    c = t[7][c & 0xFFu] ^ t[6][(c >> 8) & 0xFFu] ^ t[5][(c >> 16) & 0xFFu] ^ t[4][c >> 24] ^ t[3][p[4]] ^
        t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFFu] ^ (c >> 8);
  state_ = c;
}

void Adler32::update(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t run = std::min(bytes.size(), kAdlerRun);
    for (std::uint8_t byte : bytes.first(run)) {
      a_ += byte;
      b_ += a_;
    }
    // Both sums are below the modulus again when the call ends. The next run's overflow bound
    // relies on that, and so does value(), which packs each into 16 bits.
    a_ %= kAdlerModulus;
    b_ %= kAdlerModulus;
    bytes = bytes.subspan(run);
  }
}

// The CRC advances only once the bytes are written, so it never counts bytes from a failed write.
Status CrcWriter::write(std::span<const std::uint8_t> bytes) {
  TRY(out_.write(asText(bytes)));
  crc_.update(bytes);
  return {};
}

Status CrcWriter::writeU32(std::uint32_t value) { return write(bigEndian(value)); }

// A block's length is announced before its data arrives, so the caller must feed exactly `total_`
// bytes over all calls. With a total of 65,536 the first header says 65,535 and the second says 1
// and is marked final.
Status StoredBlockWriter::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Zero means a block boundary, so a header is due. A piece that ends mid-block leaves a
    // remainder, and the next call continues without a header.
    const std::uint64_t in_block = written_ % kMaxStoredBlock;
    if (in_block == 0) {
      const auto length = static_cast<std::uint16_t>(std::min<std::uint64_t>(kMaxStoredBlock, total_ - written_));
      const bool last = written_ + length >= total_;
      // Stored blocks carry their length and its complement, both low byte first: length 5 is
      // written 05 00 FA FF.
      const std::uint16_t inverse = ~length;
      const std::uint8_t header[5] = {static_cast<std::uint8_t>(last ? 1 : 0), static_cast<std::uint8_t>(length),
                                      static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(inverse),
                                      static_cast<std::uint8_t>(inverse >> 8)};
      TRY(out_.write(header));
    }
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), kMaxStoredBlock - in_block));
    TRY(out_.write(bytes.first(take)));
    written_ += take;
    bytes = bytes.subspan(take);
  }
  return {};
}

Status writeChunk(ByteWriter& out, std::string_view type, std::span<const std::uint8_t> data) {
  TRY(writeBigEndian(out, static_cast<std::uint32_t>(data.size())));
  CrcWriter chunk(out);
  TRY(chunk.write({reinterpret_cast<const std::uint8_t*>(type.data()), type.size()}));
  TRY(chunk.write(data));
  return writeBigEndian(out, chunk.crc());
}

}  // namespace png

namespace {

struct PngSizes {
  std::uint64_t raw;
  std::uint64_t idat;
  std::uint64_t file;
};

Result<PngSizes> pngSizes(std::uint64_t width, std::uint64_t height) {
  // Checked before any arithmetic: with sides up to 2^20 the products below stay near 2^42 and
  // cannot overflow.
  if (width < 1 || width > png::kMaxDimension || height < 1 || height > png::kMaxDimension) {
    return fail(Error::InvalidPngDimensions);
  }
  const std::uint64_t raw = (1 + 4 * width) * height;
  const std::uint64_t blocks = (raw + png::kMaxStoredBlock - 1) / png::kMaxStoredBlock;
  // Five header bytes per block, plus the 2-byte zlib header and the 4-byte Adler-32.
  const std::uint64_t idat = raw + 5 * blocks + 6;
  if (idat > png::kMaxChunkLength) return fail(Error::InvalidPngDimensions);
  // 63 is the signature 8, IHDR 25, the IDAT frame 12, the zlib header and Adler-32 6, and IEND
  // 12. For 1 × 1: 5 + 5 + 63 = 73.
  return PngSizes{raw, idat, raw + 5 * blocks + 63};
}

}  // namespace

Result<std::uint64_t> pngEncodedSize(std::uint64_t width, std::uint64_t height) {
  return TRY(pngSizes(width, height)).file;
}

Status encodeRgba8Png(std::span<const std::uint8_t> pixels, std::uint64_t width, std::uint64_t height,
                      ByteWriter& out) {
  const PngSizes sizes = TRY(pngSizes(width, height));
  const std::uint64_t row_bytes = 4 * width;
  // Dividing avoids multiplying the sizes; height is at least 1 after pngSizes. A longer buffer is
  // accepted and its tail ignored.
  if (pixels.size() / height < row_bytes) return fail(Error::PngPixelBufferTooSmall);

  TRY(out.write({reinterpret_cast<const char*>(png::kSignature), sizeof png::kSignature}));
  std::uint8_t header[13] = {};
  std::ranges::copy(png::bigEndian(static_cast<std::uint32_t>(width)), header);
  std::ranges::copy(png::bigEndian(static_cast<std::uint32_t>(height)), header + 4);
  header[8] = 8;  // bit depth
  header[9] = 6;  // colour type RGBA; compression, filter and interlace 0
  TRY(png::writeChunk(out, "IHDR", header));

  TRY(png::writeBigEndian(out, static_cast<std::uint32_t>(sizes.idat)));
  png::CrcWriter idat(out);
  // The chunk type counts towards the CRC but not the chunk length. The two zlib bytes go around
  // the block writer, as they are not part of the deflate data.
  static constexpr std::uint8_t kIdatHead[] = {'I', 'D', 'A', 'T', 0x78, 0x01};
  TRY(idat.write(kIdatHead));
  png::StoredBlockWriter blocks(idat, sizes.raw);
  png::Adler32 adler;
  static constexpr std::uint8_t kNoFilter[1] = {0};
  for (std::uint64_t y = 0; y < height; ++y) {
    const auto row = pixels.subspan(y * row_bytes, row_bytes);
    TRY(blocks.write(kNoFilter));
    TRY(blocks.write(row));
    adler.update(kNoFilter);
    adler.update(row);
  }
  // Must come before crc() is read, since the Adler-32 is chunk data and the CRC covers it.
  TRY(idat.writeU32(adler.value()));
  TRY(png::writeBigEndian(out, idat.crc()));
  return png::writeChunk(out, "IEND", {});
}

}  // namespace teskar
