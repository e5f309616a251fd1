#pragma once

// Reading back the PNG files screenshots write, for tests that look at
// their pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace teskar::testing {

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;  // rows top to bottom, 4 bytes a pixel
};

inline std::uint32_t bigEndianAt(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Reads an 8-bit RGBA PNG as any reader would: every chunk's CRC checked,
// the IDAT chunks joined and inflated by zlib (which checks the Adler-32),
// each row's filter undone (the writer uses none, filter 0). Failures are
// reported and give nothing.
inline std::optional<DecodedPng> decodePng(std::string_view file) {
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (!file.starts_with(kSignature)) {
    ADD_FAILURE() << "no PNG signature";
    return std::nullopt;
  }
  DecodedPng image;
  std::string compressed;
  bool ended = false;
  for (std::size_t at = kSignature.size(); !ended;) {
    if (file.size() - at < 12) {
      ADD_FAILURE() << "chunk cut short at " << at;
      return std::nullopt;
    }
    const std::uint32_t length = bigEndianAt(file, at);
    if (file.size() - at - 12 < length) {
      ADD_FAILURE() << "chunk data cut short at " << at;
      return std::nullopt;
    }
    const std::string_view typed = file.substr(at + 4, 4 + length);
    const std::string_view type = typed.substr(0, 4);
    const std::string_view data = typed.substr(4);
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size()));
    if (bigEndianAt(file, at + 8 + length) != crc) {
      ADD_FAILURE() << "bad CRC on " << type;
      return std::nullopt;
    }
    if (type == "IHDR") {
      if (length != 13 || data.substr(8) != std::string_view("\x08\x06\0\0\0", 5)) {
        ADD_FAILURE() << "not an 8-bit RGBA image without interlacing";
        return std::nullopt;
      }
      image.width = bigEndianAt(data, 0);
      image.height = bigEndianAt(data, 4);
    } else if (type == "IDAT") {
      compressed.append(data);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
    if (ended && at != file.size()) ADD_FAILURE() << "bytes after IEND";
  }
  const std::size_t stride = 1 + std::size_t{image.width} * 4;
  std::string raw(stride * image.height + 1, '\0');
  uLongf raw_size = raw.size();
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                 compressed.size()) != Z_OK ||
      raw_size != stride * image.height) {
    ADD_FAILURE() << "image data does not inflate to " << image.height << " rows of " << stride << " bytes";
    return std::nullopt;
  }
  for (std::size_t y = 0; y < image.height; ++y) {
    if (raw[y * stride] != 0) {
      ADD_FAILURE() << "row " << y << " has filter " << int(raw[y * stride]);
      return std::nullopt;
    }
    image.rgba.append(raw, y * stride + 1, stride - 1);
  }
  return image;
}

}  // namespace teskar::testing
