/*
 * Decodes PNG files to 8-bit RGBA rows without padding. A first walk over the chunks checks the
 * header and gathers palette, transparency and the joined image data in `Chunks`; asking for the
 * size stops there. Decoding then inflates that data one row at a time, undoes the row's filter
 * against the row before it and expands each pixel into its place in the output, pass by pass for
 * interlaced images. A `PngProfile` sets the largest side and whether low depths, interlacing and
 * transparent key colours are accepted. Errors travel up through `TRY`, and the sole state shared
 * between calls is an atomic counter.
 */
#include "teskar/image/png_image.hpp"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace teskar {
namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::uint8_t kSignature[kSignatureBytes] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kIhdrBytes = 13;
// 256 entries of three bytes; the alpha table below has one byte per entry.
constexpr std::size_t kMaxPaletteBytes = 768;
constexpr std::size_t kMaxAlphaBytes = 256;

// Counts the decodes that get as far as inflating. Relaxed order is enough because no other data
// depends on it.
std::atomic<std::uint64_t> inflate_count{0};

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t colour_type = 0;
  std::uint8_t interlace = 0;
};

// What the chunk walk collects.
struct Chunks {
  bool have_header = false;
  Header header;
  std::uint8_t palette[kMaxPaletteBytes] = {};
  std::size_t palette_bytes = 0;
  std::uint8_t alpha[kMaxAlphaBytes] = {};  // tRNS as stored
  std::size_t alpha_bytes = 0;
  std::unique_ptr<std::uint8_t[]> idat;
  std::size_t idat_bytes = 0;
  std::size_t idat_capacity = 0;
};

std::uint32_t be32(const std::uint8_t* p) {
  // Widened before shifting: a byte promotes to a signed int, and a value from 128 up shifted by
  // 24 would not fit in it.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

// The array reference accepts four-letter literals with their terminator; the type in the file has
// no terminator, so exactly 4 bytes are compared.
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

// The bit depths each colour type allows.
bool depthAllowed(const Header& h, const PngProfile& profile) {
  // The reduced profile takes 8 and 16 bits, palette images at 8 only.
  if (!profile.full) return h.depth == 8 || (h.depth == 16 && h.colour_type != 3);
  switch (h.depth) {
    case 1:
    case 2:
    case 4: return h.colour_type == 0 || h.colour_type == 3;
    case 8: return true;
    // Palette samples are indices into at most 256 entries, so 16 bits are refused for them.
    case 16: return h.colour_type != 3;
    default: return false;
  }
}

Status readHeader(Chunks& chunks, std::span<const std::uint8_t> data, const PngProfile& profile) {
  // A second IHDR fails, so the header can't change after other chunks were read.
  if (chunks.have_header || data.size() != kIhdrBytes) return fail(Error::ImageDecodeFailed);
  Header h{be32(data.data()), be32(data.data() + 4), data[8], data[9], data[12]};
  const bool side_ok = h.width >= 1 && h.width <= profile.max_side && h.height >= 1 && h.height <= profile.max_side;
  const bool interlace_ok = h.interlace == 0 || (profile.full && h.interlace == 1);
  // Bytes 10 and 11 name the compression and filter methods, for which PNG defines just 0.
  const bool methods_ok = data[10] == 0 && data[11] == 0 && interlace_ok;
  if (!side_ok || channelsOf(h.colour_type) == 0 || !depthAllowed(h, profile) || !methods_ok) {
    return fail(Error::ImageDecodeFailed);
  }
  // Stored after the checks, so the later steps can rely on sides of at least 1 and a known colour
  // type and depth.
  chunks.header = h;
  chunks.have_header = true;
  return {};
}

Status readPalette(Chunks& chunks, std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() > kMaxPaletteBytes || data.size() % 3 != 0) return fail(Error::ImageDecodeFailed);
  std::memcpy(chunks.palette, data.data(), data.size());
  // A second palette replaces the first; if it is shorter, the old entries behind it are out of
  // reach because lookups stop at `palette_bytes`.
  chunks.palette_bytes = data.size();
  return {};
}

void readAlpha(Chunks& chunks, std::span<const std::uint8_t> data) {
  // A longer chunk is cut to the table's size and is not an error.
  chunks.alpha_bytes = std::min(data.size(), kMaxAlphaBytes);
  std::memcpy(chunks.alpha, data.data(), chunks.alpha_bytes);
}

// Appends to the one IDAT buffer, growing it to the needed size plus half of
// it plus 128 bytes.
Status appendData(Chunks& chunks, std::span<const std::uint8_t> data) {
  // A first chunk of 1000 bytes allocates 1000 + 500 + 128 = 1628, so a second one of 600 fits
  // without another copy. Files with many small IDAT chunks therefore don't copy the data for each
  // of them.
  const std::size_t needed = chunks.idat_bytes + data.size();
  if (needed > chunks.idat_capacity) {
    // Keeps the sum below from overflowing.
    if (needed > SIZE_MAX / 2 - 128) return fail(Error::ImageTooLarge);
    const std::size_t capacity = needed + needed / 2 + 128;
    auto grown = tryAllocate<std::uint8_t>(capacity);
    if (!grown) return fail(Error::OutOfMemory);
    // Copied before the old buffer is released by the move that follows; a failed allocation
    // leaves the collected data as it was.
    if (chunks.idat_bytes > 0) std::memcpy(grown.get(), chunks.idat.get(), chunks.idat_bytes);
    chunks.idat = std::move(grown);
    chunks.idat_capacity = capacity;
  }
  // An empty chunk may come before there is a buffer, and `memcpy` must not get a null pointer
  // even for 0 bytes.
  if (!data.empty()) std::memcpy(chunks.idat.get() + chunks.idat_bytes, data.data(), data.size());
  chunks.idat_bytes = needed;
  return {};
}

Status readChunk(Chunks& chunks, const std::uint8_t* type, std::span<const std::uint8_t> data,
                 const PngProfile& profile) {
  if (typeIs(type, "IHDR")) return readHeader(chunks, data, profile);
  if (typeIs(type, "PLTE")) return readPalette(chunks, data);
  // Reading transparency can't fail, so this falls through to the common success. Chunk types not
  // named here are skipped.
  if (typeIs(type, "tRNS")) readAlpha(chunks, data);
  if (typeIs(type, "IDAT")) return appendData(chunks, data);
  return {};
}

// Walks the chunks up to IEND; each chunk's length, type, data and CRC must
// lie inside the file. CRCs are not verified: damaged image data still fails
// the zlib stream's own check.
Status walkChunks(Chunks& chunks, std::span<const std::uint8_t> file, const PngProfile& profile) {
  if (file.size() < kSignatureBytes || std::memcmp(file.data(), kSignature, kSignatureBytes) != 0) {
    return fail(Error::ImageDecodeFailed);
  }
  std::size_t at = kSignatureBytes;
  while (true) {
    // Length, type and CRC take 4 bytes each. `at` never passes the end of the file, so the
    // subtraction can't wrap; a file without IEND ends up failing here.
    if (file.size() - at < 12) return fail(Error::ImageDecodeFailed);
    const std::size_t length = be32(file.data() + at);
    // Compared by subtracting, since adding a length from the file to `at` could overflow a 32-bit
    // size.
    if (file.size() - at - 12 < length) return fail(Error::ImageDecodeFailed);
    const std::uint8_t* type = file.data() + at + 4;
    const std::span<const std::uint8_t> data = file.subspan(at + 8, length);
    // From 8, an IHDR of 13 bytes leads to 8 + 12 + 13 = 33.
    at += 12 + length;
    if (typeIs(type, "IEND")) break;
    TRY(readChunk(chunks, type, data, profile));
  }
  // Checked after the walk because the chunk readers don't look at the order in which chunks come.
  // A palette image needs its PLTE, the other types do not.
  const bool complete = chunks.have_header && chunks.idat_bytes > 0 &&
                        (chunks.header.colour_type != 3 || chunks.palette_bytes > 0);
  return complete ? Status{} : fail(Error::ImageDecodeFailed);
}

// --- Rows --------------------------------------------------------------------

std::uint8_t paeth(int a, int b, int c) {
  // Picks the neighbour nearest to a + b - c. With a = 10, b = 20, c = 12 the estimate is 18, the
  // distances are 8, 2 and 6, and b wins. Ties must go to a, then b, as in the encoder, or the
  // rows after it come out wrong.
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes one row's filter in place; `previous` is null for a pass's first
// row.
Status unfilterRow(std::uint8_t type, std::uint8_t* row, const std::uint8_t* previous, std::size_t bytes,
                   std::size_t distance) {
  if (type > 4) return fail(Error::ImageDecodeFailed);
  if (type == 0) return {};
  for (std::size_t i = 0; i < bytes; ++i) {
    // `row[i - distance]` is already restored, which is why the bytes must be handled from left to
    // right.
    const int a = i >= distance ? row[i - distance] : 0;
    const int b = previous ? previous[i] : 0;
    const int c = previous && i >= distance ? previous[i - distance] : 0;
    int add = 0;
    switch (type) {
      case 1: add = a; break;
      case 2: add = b; break;
      case 3: add = (a + b) / 2; break;
      default: add = paeth(a, b, c); break;
    }
    // The sum wraps at 256 as the format requires: 250 + 10 gives 4.
    row[i] = static_cast<std::uint8_t>(row[i] + add);
  }
  return {};
}

// Sample `index` of a row at its own depth (16-bit samples whole).
std::uint32_t rawSample(const std::uint8_t* row, std::size_t index, std::uint8_t depth) {
  if (depth == 8) return row[index];
  if (depth == 16) return be16(row + index * 2);
  // The leftmost sample sits in the high bits. At depth 2, sample 5 starts at bit 10: byte 1,
  // shift 8 - 2 - 2 = 4, mask 3.
  const std::size_t bit = index * depth;
  const std::uint32_t shift = 8 - depth - static_cast<std::uint32_t>(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << depth) - 1);
}

// A raw sample as a byte: low depths stretched to 0..255, 16-bit samples by
// their high byte.
std::uint8_t sampleByte(std::uint32_t raw, std::uint8_t depth) {
  switch (depth) {
    // The factor is 255 divided by the largest sample: 255 / 1, 255 / 3 = 85, 255 / 15 = 17.
    case 1: return static_cast<std::uint8_t>(raw * 255);
    case 2: return static_cast<std::uint8_t>(raw * 85);
    case 4: return static_cast<std::uint8_t>(raw * 17);
    case 16: return static_cast<std::uint8_t>(raw >> 8);
    default: return static_cast<std::uint8_t>(raw);
  }
}

// Whether the transparency chunk of a grey or RGB image names this colour.
bool keyedTransparent(const Chunks& chunks, const PngProfile& profile, const std::uint32_t* raw,
                      std::uint32_t count) {
  // The key has two bytes per channel at each depth. It is compared with the raw samples, since
  // two 16-bit colours may differ in the low byte that `sampleByte` drops.
  if (!profile.full || chunks.alpha_bytes < 2 * count) return false;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (be16(chunks.alpha + 2 * k) != raw[k]) return false;
  }
  return true;
}

// `x` counts pixels within the pass's row, not columns of the image. `out` must have room for 4
// bytes.
Status expandPixel(const Chunks& chunks, const PngProfile& profile, const std::uint8_t* row, std::size_t x,
                   std::uint8_t* out) {
  const Header& h = chunks.header;
  const std::uint32_t channels = channelsOf(h.colour_type);
  std::uint32_t raw[4] = {};
  for (std::uint32_t k = 0; k < channels; ++k) raw[k] = rawSample(row, x * channels + k, h.depth);
  auto byte = [&](std::uint32_t k) { return sampleByte(raw[k], h.depth); };
  switch (h.colour_type) {
    case 0:
      out[0] = out[1] = out[2] = byte(0);
      out[3] = keyedTransparent(chunks, profile, raw, 1) ? 0 : 255;
      break;
    case 2:
      out[0] = byte(0); out[1] = byte(1); out[2] = byte(2);
      out[3] = keyedTransparent(chunks, profile, raw, 3) ? 0 : 255;
      break;
    case 4: out[0] = out[1] = out[2] = byte(0); out[3] = byte(1); break;
    case 6: for (std::uint32_t k = 0; k < 4; ++k) out[k] = byte(k); break;
    default: {
      const std::size_t index = raw[0];
      // The whole entry must exist: index 5 needs 18 palette bytes. Indices beyond the
      // transparency table are opaque.
      if (index * 3 + 3 > chunks.palette_bytes) return fail(Error::ImageDecodeFailed);
      std::memcpy(out, chunks.palette + index * 3, 3);
      out[3] = index < chunks.alpha_bytes ? chunks.alpha[index] : 255;
    }
  }
  return {};
}

// --- Passes --------------------------------------------------------------------

// Where one pass's pixels land: the first column and row and the steps.
struct Pass {
  std::uint32_t x0, y0, dx, dy;
};

constexpr Pass kWhole[] = {{0, 0, 1, 1}};
// The passes follow each other in one zlib stream, so their order here is fixed. On an 8 × 8 image
// they hold 1, 1, 2, 4, 8, 16 and 32 pixels, 64 together.
constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::uint64_t bitsPerPixel(const Header& h) { return std::uint64_t{channelsOf(h.colour_type)} * h.depth; }

// Rounded up to whole bytes: 10 pixels of 1 bit take 2.
std::uint64_t rowBytes(const Header& h, std::uint64_t width) { return (width * bitsPerPixel(h) + 7) / 8; }

// The zlib stream over the collected image data, ended on every way out.
struct Inflater {
  // Zeroed because `inflateInit` reads the allocator fields; null there selects zlib's own
  // allocator.
  z_stream stream{};
  bool open = false;

  ~Inflater() {
    if (open) inflateEnd(&stream);
  }

  Status start(std::span<const std::uint8_t> in) {
    if (inflateInit(&stream) != Z_OK) return fail(Error::OutOfMemory);
    open = true;
    // zlib keeps this pointer and does not copy the input, so the buffer must live until the last
    // `read`.
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
    return {};
  }

  // Exactly `n` more bytes; a stream that ends or breaks first fails.
  Status read(std::uint8_t* out, std::size_t n) {
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(n);
    while (stream.avail_out > 0) {
      const int code = inflate(&stream, Z_NO_FLUSH);
      // Tested before the return code, because the call that delivers the last byte may also
      // report the end of the stream. Otherwise a code other than `Z_OK` means that no more bytes
      // will come, and the loop ends instead of spinning.
      if (stream.avail_out == 0) break;
      if (code != Z_OK) return fail(Error::ImageDecodeFailed);
    }
    return {};
  }
};

struct Decoder {
  const Chunks& chunks;
  const PngProfile& profile;
  std::span<std::uint8_t> out;
  Inflater inflater;
  std::unique_ptr<std::uint8_t[]> rows;  // two rows of 1 + row bytes each

  Status pass(const Pass& p) {
    const Header& h = chunks.header;
    // Small images leave some passes empty, and these have no bytes in the stream, not even filter
    // types. It also keeps the subtractions below from wrapping.
    if (p.x0 >= h.width || p.y0 >= h.height) return {};
    // Rounded up: at width 10 the second pass starts at column 4 with step 8, (10 - 4 + 7) / 8 = 1
    // pixel.
    const std::uint64_t width = (h.width - p.x0 + p.dx - 1) / p.dx;
    const std::uint64_t height = (h.height - p.y0 + p.dy - 1) / p.dy;
    const std::uint64_t bytes = rowBytes(h, width);
    // Filters work on bytes: the left neighbour is one pixel back, or one byte when pixels are
    // smaller than that. 16-bit RGBA gives 8.
    const std::size_t distance = std::max<std::size_t>(1, bitsPerPixel(h) / 8);
    std::uint8_t* current = rows.get();
    // Null again for each pass, as its first row must not be predicted from the pass before.
    std::uint8_t* previous = nullptr;
    for (std::uint64_t r = 0; r < height; ++r) {
      // The byte in front of each row is its filter type.
      TRY(inflater.read(current, 1 + bytes));
      TRY(unfilterRow(current[0], current + 1, previous ? previous + 1 : nullptr, bytes, distance));
      const std::uint64_t y = p.y0 + r * p.dy;
      for (std::uint64_t i = 0; i < width; ++i) {
        const std::uint64_t x = p.x0 + i * p.dx;
        TRY(expandPixel(chunks, profile, current + 1, i, out.data() + (y * h.width + x) * 4));
      }
      // The two buffers swap roles, so the restored row stays intact while the next is read. The
      // second starts after a full-width row, which no pass exceeds.
      previous = current;
      current = current == rows.get() ? rows.get() + 1 + rowBytes(h, h.width) : rows.get();
    }
    return {};
  }

  Status run() {
    const Header& h = chunks.header;
    rows = tryAllocate<std::uint8_t>(2 * (1 + rowBytes(h, h.width)));
    if (!rows) return fail(Error::OutOfMemory);
    inflate_count.fetch_add(1, std::memory_order_relaxed);
    TRY(inflater.start({chunks.idat.get(), chunks.idat_bytes}));
    const std::span<const Pass> passes = h.interlace == 1 ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole);
    for (const Pass& p : passes) TRY(pass(p));
    return {};
  }
};

Result<std::unique_ptr<Chunks>> walk(std::span<const std::uint8_t> file, const PngProfile& profile) {
  // On the heap because the two tables alone take 1 KB; the plain `new` form would throw where an
  // error is wanted.
  auto chunks = std::unique_ptr<Chunks>(new (std::nothrow) Chunks);
  if (!chunks) return fail(Error::OutOfMemory);
  TRY(walkChunks(*chunks, file, profile));
  return chunks;
}

std::uint64_t outputBytes(const Header& h) { return std::uint64_t{h.width} * h.height * 4; }

Status decodeChunks(const Chunks& chunks, const PngProfile& profile, std::span<std::uint8_t> out) {
  // `expandPixel` writes without a bounds check and relies on this one. A larger buffer is
  // accepted and its rest left alone.
  if (out.size() < outputBytes(chunks.header)) return fail(Error::NoSpaceLeft);
  Decoder decoder{chunks, profile, out, {}, {}};
  return decoder.run();
}

}  // namespace

Result<PngSize> pngSize(std::span<const std::uint8_t> file, const PngProfile& profile) {
  // Nothing is inflated, so a size can be returned for a file whose image data later fails to
  // decode.
  const auto chunks = TRY(walk(file, profile));
  return PngSize{chunks->header.width, chunks->header.height};
}

Status decodePngInto(std::span<const std::uint8_t> file, const PngProfile& profile, std::span<std::uint8_t> out) {
  const auto chunks = TRY(walk(file, profile));
  // If decoding fails part way, the pixels written until then remain in `out`.
  return decodeChunks(*chunks, profile, out);
}

Result<Rgba8Image> decodePng(std::span<const std::uint8_t> file, const PngProfile& profile) {
  const auto chunks = TRY(walk(file, profile));
  // Sides are at most 16,384, so the byte count fits in 64 bits; it is still
  // checked against the address space.
  const std::uint64_t bytes = outputBytes(chunks->header);
  if (bytes > SIZE_MAX / 2) return fail(Error::ImageTooLarge);
  Rgba8Image image{chunks->header.width, chunks->header.height, tryAllocate<std::uint8_t>(bytes)};
  if (!image.pixels) return fail(Error::OutOfMemory);
  TRY(decodeChunks(*chunks, profile, {image.pixels.get(), bytes}));
  return image;
}

std::uint64_t pngInflateCount() { return inflate_count.load(std::memory_order_relaxed); }

// Returns whether the decoder kept its promises. A rejected input counts as kept; a decoded one
// must have the size `pngSize` gave, sides within the profile and exactly 4 bytes per pixel.
bool fuzzPngImage(std::span<const std::uint8_t> input) {
  const Result<PngSize> size = pngSize(input, kImageDecoderProfile);
  const Result<Rgba8Image> image = decodePng(input, kImageDecoderProfile);
  if (!image) return true;
  const bool declared = size && size->width == image->width && size->height == image->height;
  const bool bounded = image->width >= 1 && image->width <= kImageDecoderProfile.max_side && image->height >= 1 &&
                       image->height <= kImageDecoderProfile.max_side;
  return declared && bounded && image->bytes().size() == std::size_t{image->width} * image->height * 4;
}

}  // namespace teskar
