#pragma once

// Small PNG files for the image and icon tests: any header, any chunks, rows written
// with a chosen filter.
#include <zlib.h>

#include <cstdint>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace teskar::png_fixture {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void chunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, 0);  // the reader does not check CRCs
}

struct Header {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint8_t depth = 8;
  std::uint8_t colour_type = 6;
  std::uint8_t interlace = 0;
};

inline Bytes header(const Header& h) {
  Bytes data;
  put32(data, h.width);
  put32(data, h.height);
  data.insert(data.end(), {h.depth, h.colour_type, 0, 0, h.interlace});
  return data;
}

inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// Rows of unfiltered samples, each written with `filter` (0 to 4).
inline Bytes filterRows(const Bytes& samples, std::size_t row_bytes, std::size_t pixel_bytes, std::uint8_t filter) {
  Bytes out;
  for (std::size_t y = 0; y * row_bytes < samples.size(); ++y) {
    const std::uint8_t* row = samples.data() + y * row_bytes;
    const std::uint8_t* up = y > 0 ? row - row_bytes : nullptr;
    out.push_back(filter);
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const int a = i >= pixel_bytes ? row[i - pixel_bytes] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= pixel_bytes ? up[i - pixel_bytes] : 0;
      const int predictor[5] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
      out.push_back(static_cast<std::uint8_t>(row[i] - predictor[filter]));
    }
  }
  return out;
}

inline Bytes deflate(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

struct Extra {
  Bytes palette{};
  Bytes alpha{};  // tRNS
  bool end = true;
};

// A file with the header, the extra chunks, one IDAT with `idat` and IEND.
inline Bytes file(const Header& h, const Bytes& idat, const Extra& extra = {}) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  chunk(out, "IHDR", header(h));
  if (!extra.palette.empty()) chunk(out, "PLTE", extra.palette);
  if (!extra.alpha.empty()) chunk(out, "tRNS", extra.alpha);
  chunk(out, "IDAT", idat);
  if (extra.end) chunk(out, "IEND", {});
  return out;
}

// An 8-bit RGBA file of the given pixels, rows written with `filter`.
inline Bytes rgbaFile(std::uint32_t width, std::uint32_t height, const Bytes& rgba, std::uint8_t filter = 0) {
  return file({width, height, 8, 6, 0}, deflate(filterRows(rgba, std::size_t{width} * 4, 4, filter)));
}

// Width × height pixels of one colour; with `clear_corners` the four corner
// pixels are fully transparent.
inline Bytes solid(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> colour,
                   bool clear_corners = false) {
  Bytes rgba;
  for (std::uint32_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
  if (clear_corners) {
    for (std::size_t p : {std::size_t{0}, std::size_t{width - 1}, std::size_t{(height - 1) * width},
                          std::size_t{height * width - 1}}) {
      rgba[p * 4 + 3] = 0;
    }
  }
  return rgba;
}

}  // namespace teskar::png_fixture
