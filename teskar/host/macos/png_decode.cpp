/*
 * Decodes a PNG held in memory into 8-bit RGBA pixels, four bytes each. The chunk walk collects
 * the header, palette, alpha table and joined IDAT data, which is then inflated in one go into a
 * buffer sized from the header. Rows are unfiltered in that buffer from top to bottom, since a row
 * may depend on the one above, and each is expanded into the output straight afterwards. Failures
 * come back as an Error, including failed allocations, and no partial image is returned.
 */
#include "teskar/host/macos/png_decode.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace teskar {
namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kIhdrBytes = 13;
// 256 entries of three bytes, as many as an 8-bit index can reach.
constexpr std::size_t kMaxPaletteBytes = 768;
constexpr std::size_t kMaxAlphaEntries = 256;

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t colour_type = 0;
};

// What the chunk walk collects.
struct Chunks {
  bool have_header = false;
  Header header;
  std::uint8_t palette[kMaxPaletteBytes] = {};
  std::size_t palette_bytes = 0;
  std::uint8_t alpha[kMaxAlphaEntries] = {};
  std::size_t alpha_entries = 0;
  std::unique_ptr<std::uint8_t[]> idat;
  // Bytes in use; idat_capacity is what is allocated, and appendData keeps it at least this large.
  std::size_t idat_bytes = 0;
  std::size_t idat_capacity = 0;
};

std::uint32_t be32(const std::uint8_t* p) {
  // The bytes are widened before shifting, because a plain byte would be promoted to a signed int
  // and could shift into its sign bit. Bytes 0, 0, 1, 0 give 256.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool typeIs(const std::uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

// Samples per pixel of each colour type; 0 for a type that is not read.
std::uint32_t channelsOf(std::uint8_t colour_type) {
  switch (colour_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// Accepts one header per file and stores it only after it has passed the checks, so later steps
// can rely on its ranges without testing them again.
Status readHeader(Chunks& chunks, std::span<const std::uint8_t> data) {
  if (chunks.have_header || data.size() != kIhdrBytes) return fail(Error::ImageDecodeFailed);
  Header h{be32(data.data()), be32(data.data() + 4), data[8], data[9]};
  const bool side_ok = h.width >= 1 && h.width <= kIconPngMaxSide && h.height >= 1 && h.height <= kIconPngMaxSide;
  // Samples are whole bytes here, one or two. Palette images are held to one, because their sample
  // is an index.
  const bool depth_ok = h.depth == 8 || (h.depth == 16 && h.colour_type != 3);
  // The last of the three is the interlace method; requiring 0 means the rows arrive complete and
  // in order from the top.
  const bool methods_ok = data[10] == 0 && data[11] == 0 && data[12] == 0;
  if (!side_ok || !depth_ok || channelsOf(h.colour_type) == 0 || !methods_ok) return fail(Error::ImageDecodeFailed);
  chunks.header = h;
  chunks.have_header = true;
  return {};
}

Status readPalette(Chunks& chunks, std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() > kMaxPaletteBytes || data.size() % 3 != 0) return fail(Error::ImageDecodeFailed);
  std::memcpy(chunks.palette, data.data(), data.size());
  chunks.palette_bytes = data.size();
  return {};
}

// Entries beyond 256 are dropped. The table is read only for palette images, in expandRow, where
// an index past its end counts as opaque.
void readAlpha(Chunks& chunks, std::span<const std::uint8_t> data) {
  chunks.alpha_entries = std::min(data.size(), kMaxAlphaEntries);
  std::memcpy(chunks.alpha, data.data(), chunks.alpha_entries);
}

// Appends to the one IDAT buffer, growing it to the needed size plus half of
// it plus 128 bytes.
Status appendData(Chunks& chunks, std::span<const std::uint8_t> data) {
  const std::size_t needed = chunks.idat_bytes + data.size();
  if (needed > chunks.idat_capacity) {
    // Keeps the sum below from wrapping. Growing by half each time keeps copying low when the data
    // is spread over many chunks: a need of 1,000 bytes allocates 1,628.
    if (needed > SIZE_MAX / 2 - 128) return fail(Error::ImageTooLarge);
    const std::size_t capacity = needed + needed / 2 + 128;
    auto grown = tryAllocate<std::uint8_t>(capacity);
    if (!grown) return fail(Error::OutOfMemory);
    if (chunks.idat_bytes > 0) std::memcpy(grown.get(), chunks.idat.get(), chunks.idat_bytes);
    chunks.idat = std::move(grown);
    chunks.idat_capacity = capacity;
  }
  if (!data.empty()) std::memcpy(chunks.idat.get() + chunks.idat_bytes, data.data(), data.size());
  chunks.idat_bytes = needed;
  return {};
}

// Walks the chunks up to IEND; each chunk's length, type, data and CRC must
// lie inside the file.
Status walkChunks(Chunks& chunks, std::span<const std::uint8_t> file) {
  if (file.size() < kSignatureBytes) return fail(Error::ImageDecodeFailed);
  std::size_t at = kSignatureBytes;
  while (true) {
    // 12 is the size of a chunk without data: length, type and CRC, four bytes each. `at` never
    // passes the file size, so the subtraction cannot wrap, and comparing what is left avoids an
    // overflow from a huge length.
    if (file.size() - at < 12) return fail(Error::ImageDecodeFailed);
    const std::size_t length = be32(file.data() + at);
    if (file.size() - at - 12 < length) return fail(Error::ImageDecodeFailed);
    const std::uint8_t* type = file.data() + at + 4;
    const std::span<const std::uint8_t> data = file.subspan(at + 8, length);
    // Moves past the whole chunk before it is handled; a 13-byte IHDR advances by 25. Chunk types
    // not named below are skipped this way.
    at += 12 + length;
    if (typeIs(type, "IHDR")) {
      TRY(readHeader(chunks, data));
    } else if (typeIs(type, "PLTE")) {
      TRY(readPalette(chunks, data));
    } else if (typeIs(type, "tRNS")) {
      readAlpha(chunks, data);
    } else if (typeIs(type, "IDAT")) {
      TRY(appendData(chunks, data));
    } else if (typeIs(type, "IEND")) {
      break;
    }
  }
  const bool complete = chunks.have_header && chunks.idat_bytes > 0 &&
                        (chunks.header.colour_type != 3 || chunks.palette_bytes > 0);
  return complete ? Status{} : fail(Error::ImageDecodeFailed);
}

// Inflates the zlib stream into exactly `out.size()` bytes; fewer fails.
Status inflateExactly(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return fail(Error::OutOfMemory);
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int code = inflate(&stream, Z_FINISH);
  const bool full = stream.total_out == out.size();
  inflateEnd(&stream);
  // Running out of output space is accepted here, because the length check is what decides: a
  // stream that ends early leaves the buffer short and fails.
  const bool readable = code == Z_STREAM_END || code == Z_OK || code == Z_BUF_ERROR;
  return readable && full ? Status{} : fail(Error::ImageDecodeFailed);
}

// Picks whichever of left, above and upper left is closest to a + b - c, with ties going in that
// order. For 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and the result is 20.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes one row's filter in place; `previous` is null for the first row.
Status unfilterRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous, std::size_t bytes,
                   std::size_t pixel_bytes) {
  if (type > 4) return fail(Error::ImageDecodeFailed);
  if (type == 0) return {};
  for (std::size_t i = 0; i < bytes; ++i) {
    // Reads a byte this loop has already restored, so the row must be processed from left to
    // right. The first pixel has no left neighbour and uses 0.
    const int a = i >= pixel_bytes ? row[i - pixel_bytes] : 0;
    const int b = previous ? previous[i] : 0;
    const int c = previous && i >= pixel_bytes ? previous[i - pixel_bytes] : 0;
    int add = 0;
    switch (type) {
      case 1: add = a; break;
      case 2: add = b; break;
      case 3: add = (a + b) / 2; break;
      default: add = paeth(a, b, c); break;
    }
    // The sum wraps at 256, as the filters require: 200 plus 100 gives 44.
    row[i] = static_cast<std::uint8_t>(row[i] + add);
  }
  return {};
}

// Turns one unfiltered row into RGBA. With 16-bit samples, reading at k * step keeps just the high
// byte, so 0x12 0x34 becomes 0x12.
Status expandRow(const Chunks& chunks, const std::uint8_t* row, std::uint8_t* out) {
  const Header& h = chunks.header;
  const std::size_t step = h.depth / 8;  // the high byte comes first
  const std::uint32_t channels = channelsOf(h.colour_type);
  for (std::uint32_t x = 0; x < h.width; ++x, out += 4) {
    const std::uint8_t* s = row + std::size_t{x} * channels * step;
    auto sample = [&](std::uint32_t k) { return s[k * step]; };
    switch (h.colour_type) {
      case 0: out[0] = out[1] = out[2] = sample(0); out[3] = 255; break;
      case 2: out[0] = sample(0); out[1] = sample(1); out[2] = sample(2); out[3] = 255; break;
      case 4: out[0] = out[1] = out[2] = sample(0); out[3] = sample(1); break;
      case 6: for (std::uint32_t k = 0; k < 4; ++k) out[k] = sample(k); break;
      default: {
        const std::size_t index = sample(0);
        // The whole entry must lie inside the palette that was read. With 6 bytes, index 1 needs
        // exactly 6 and passes, while index 2 needs 9 and fails.
        if (index * 3 + 3 > chunks.palette_bytes) return fail(Error::ImageDecodeFailed);
        std::memcpy(out, chunks.palette + index * 3, 3);
        out[3] = index < chunks.alpha_entries ? chunks.alpha[index] : 255;
      }
    }
  }
  return {};
}

}  // namespace

Result<Rgba8Image> decodeIconPng(std::span<const std::uint8_t> file) {
  // On the heap because of its tables of about a kilobyte, and without throwing, so a failed
  // allocation becomes an error result.
  auto chunks = std::unique_ptr<Chunks>(new (std::nothrow) Chunks);
  if (!chunks) return fail(Error::OutOfMemory);
  TRY(walkChunks(*chunks, file));
  const Header& h = chunks->header;
  // Sides are at most 16,384, so these products fit in 64 bits; they are
  // still checked against the address space.
  const std::uint64_t pixel_bytes = std::uint64_t{channelsOf(h.colour_type)} * (h.depth / 8);
  const std::uint64_t row_bytes = std::uint64_t{h.width} * pixel_bytes;
  // The extra byte per row is its filter type. A 2 by 2 RGBA image at depth 8 has rows of 8 bytes,
  // 2 * 9 = 18 raw bytes and 16 output bytes.
  const std::uint64_t raw_bytes = std::uint64_t{h.height} * (1 + row_bytes);
  const std::uint64_t out_bytes = std::uint64_t{h.width} * h.height * 4;
  if (raw_bytes > SIZE_MAX / 2 || out_bytes > SIZE_MAX / 2) return fail(Error::ImageTooLarge);
  auto raw = tryAllocate<std::uint8_t>(raw_bytes);
  if (!raw) return fail(Error::OutOfMemory);
  TRY(inflateExactly({chunks->idat.get(), chunks->idat_bytes}, {raw.get(), raw_bytes}));
  // The compressed data is no longer needed, so it is freed before the output is allocated to
  // lower the peak memory use.
  chunks->idat.reset();
  Rgba8Image image{h.width, h.height, tryAllocate<std::uint8_t>(out_bytes)};
  if (!image.pixels) return fail(Error::OutOfMemory);
  const std::uint8_t* previous = nullptr;
  for (std::uint32_t y = 0; y < h.height; ++y) {
    std::uint8_t* line = raw.get() + y * (1 + row_bytes);
    TRY(unfilterRow(line[0], line + 1, previous, row_bytes, pixel_bytes));
    TRY(expandRow(*chunks, line + 1, image.pixels.get() + std::size_t{y} * h.width * 4));
    // Points at the restored row, not at its filter byte. The raw buffer must therefore stay
    // untouched until the next row has been unfiltered.
    previous = line + 1;
  }
  return image;
}

}  // namespace teskar
