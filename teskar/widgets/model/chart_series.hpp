#pragma once

// One data series of a chart widget: line, bar or band values over the
// chart's categories, coloured from the theme's palette.
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace teskar {

// 0 line, 1 bar, 2 band; 3 is outside the data model and draws nothing.
enum class ChartSeriesKind : std::uint8_t { line = 0, bar = 1, band = 2 };

struct ChartSeries {
  std::span<const float> values{};
  std::span<const float> second_values{};  // lower edge of a band
  std::string_view label{};
  ChartSeriesKind kind = ChartSeriesKind::line;
  std::uint8_t color = 0;  // palette index 0 to 20
  std::uint8_t area = 0;   // bit 0: a line also fills down to the base line
};

static_assert(std::is_trivially_copyable_v<ChartSeries>);

}  // namespace teskar
