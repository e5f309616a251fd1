/*
 * Builds path elements as literals and keeps two records of what pixel() receives: the sequence of
 * deliveries, which inOrder() checks, and the coverage by position, which at() reads.
 */
#pragma once

// Test helpers for the rasterizer and the strokes: path literals and a sink
// that records every delivered pixel.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "teskar/vector/path.hpp"

namespace teskar::raster_fixture {

inline PathElement moveTo(float x, float y) { return {PathVerb::move_to, {{x, y}, {}, {}}}; }
inline PathElement lineTo(float x, float y) { return {PathVerb::line_to, {{x, y}, {}, {}}}; }
inline PathElement quadTo(float cx, float cy, float x, float y) { return {PathVerb::quad_to, {{cx, cy}, {x, y}, {}}}; }
inline PathElement cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  return {PathVerb::cubic_to, {{c1x, c1y}, {c2x, c2y}, {x, y}}};
}
inline PathElement close() { return {PathVerb::close, {}}; }

// The rectangle as a closed path, clockwise on screen (x right, y down).
inline std::vector<PathElement> rect(float x0, float y0, float x1, float y1) {
  // Three lines suffice: close brings the path from (x0, y1) back to (x0, y0), which makes the
  // fourth side.
  return {moveTo(x0, y0), lineTo(x1, y0), lineTo(x1, y1), lineTo(x0, y1), close()};
}

struct RecordingSink {
  std::uint64_t target_width = 1000;
  std::uint64_t target_height = 1000;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> order;
  std::map<std::pair<std::uint64_t, std::uint64_t>, float> coverage;

  std::uint64_t width() const { return target_width; }
  std::uint64_t height() const { return target_height; }
  void pixel(std::uint64_t x, std::uint64_t y, float c) {
    order.emplace_back(x, y);
    // A repeated pixel overwrites its coverage here but stays twice in the order, so inOrder()
    // then fails.
    coverage[{x, y}] = c;
  }
  float at(std::uint64_t x, std::uint64_t y) const {
    auto it = coverage.find({x, y});
    // A pixel never delivered reads as 0, just like one delivered with coverage 0.
    return it == coverage.end() ? 0.0f : it->second;
  }
  bool inOrder() const {
    for (std::size_t i = 1; i < order.size(); ++i) {
      const auto& a = order[i - 1];
      const auto& b = order[i];
      // Rows must not go back and x must rise strictly within a row: (5, 1) then (0, 2) passes,
      // (5, 1) twice does not.
      if (b.second < a.second || (b.second == a.second && b.first <= a.first)) return false;
    }
    return true;
  }
};

}  // namespace teskar::raster_fixture
