#pragma once

// The pure parts of the GPU surface's checking modes: comparing two
// renderings of a packet byte by byte, the lines reporting the result, when
// summaries and snapshots are due, and the snapshot file names.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar {

struct PixelPosition {
  std::uint64_t x = 0;
  std::uint64_t y = 0;

  bool operator==(const PixelPosition&) const = default;
};

// The pixel of the first differing byte of two RGBA buffers of rows
// 4 × width bytes; none when they are equal (buffers of different lengths
// differ at the end of the shorter one).
std::optional<PixelPosition> firstDifferingPixel(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                                 std::uint64_t width);

struct PixelComparison {
  std::uint64_t diff_pixels = 0;  // pixels whose largest byte difference is above 0
  std::uint64_t max_delta = 0;
  PixelPosition first;  // (0, 0) when nothing differs
};

// Compares two buffers of the same length pixel by pixel.
PixelComparison comparePixelBuffers(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                    std::uint64_t width);

// A summary line follows a check when the count is 1 or a multiple of 30,
// or once any check has failed.
bool incrementalSummaryDue(std::uint64_t checks, std::uint64_t mismatches);
// A snapshot follows presents 1, 30, 60 and so on.
bool compositeShotDue(std::uint64_t present_count);

// directory/label-pN.png; letters, digits, "-", "." and "_" of the label
// are kept, every other character becomes "-"; an empty label is "surface".
std::string compositeShotPath(std::string_view directory, std::string_view label, std::uint64_t present_count);

std::string incrementalMismatchLine(std::string_view view, std::uint64_t check, PixelPosition pixel,
                                    stand_in::Rect scissor);
std::string incrementalSummaryLine(std::string_view view, std::uint64_t checks, std::uint64_t mismatches);
std::string compareLine(std::string_view view, std::uint64_t checks, const PixelComparison& result,
                        std::uint64_t total_pixels);

}  // namespace teskar
