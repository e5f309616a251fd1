#pragma once

// PNG files (the first image only) decoded to 8-bit RGBA with straight
// alpha, rows top to bottom. Every read is checked against the file and
// every size against the profile's limit before any buffer is allocated or
// any data inflated; rows are inflated one at a time, so the memory a file
// takes is its output plus two rows.
//
// Two profiles: the image decoder's (every colour type and bit depth,
// palettes, transparency chunks, Adam7 interlacing, sides up to 8,192), and
// the stricter reader of the dock icon's artwork (bit depth 8 or 16, no
// interlacing, transparency only for palettes, sides up to 16,384).
#include <cstdint>
#include <memory>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/base/try_allocate.hpp"

namespace teskar {

// Pixels of four bytes (R, G, B, A, straight alpha), rows top to bottom.
struct Rgba8Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::unique_ptr<std::uint8_t[]> pixels;

  std::span<const std::uint8_t> bytes() const { return {pixels.get(), std::size_t{width} * height * 4}; }
};

struct PngProfile {
  std::uint32_t max_side = 0;
  // Bit depths below 8, interlacing and the transparency chunk of grey and
  // RGB images.
  bool full = false;
};

inline constexpr PngProfile kImageDecoderProfile{8192, true};
inline constexpr PngProfile kIconArtworkProfile{16384, false};

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const PngSize&) const = default;
};

// The size the file's header declares, after its chunks were walked and
// checked (nothing is inflated). ImageDecodeFailed for a malformed file or
// one the profile does not read, a side of 0 or above the profile's limit
// included; OutOfMemory when the compressed data cannot be held.
Result<PngSize> pngSize(std::span<const std::uint8_t> file, const PngProfile& profile);

// Decodes into `out`, which must hold width × height × 4 bytes (NoSpaceLeft
// otherwise, before anything is inflated).
Status decodePngInto(std::span<const std::uint8_t> file, const PngProfile& profile, std::span<std::uint8_t> out);

Result<Rgba8Image> decodePng(std::span<const std::uint8_t> file, const PngProfile& profile);

// The number of images whose data was inflated, process-wide (for tests).
std::uint64_t pngInflateCount();

// Fuzzing entry point: decodes one input with the image decoder's profile
// and answers whether what must hold of any result holds (a decoded image
// has the size its header declares and fills exactly its bytes).
bool fuzzPngImage(std::span<const std::uint8_t> input);

}  // namespace teskar
