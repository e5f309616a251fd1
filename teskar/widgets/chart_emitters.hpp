#pragma once

// The chart widget: value domain and tick lattice, number labels, the plot
// rectangle, polyline geometry, hover index and detail box, and the drawing
// of grid, base line, labels and line, bar and band series.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/chart_series.hpp"

namespace teskar {

struct Builder;
struct WidgetNode;
struct WidgetRenderTheme;

inline constexpr std::size_t kChartTickLimit = 13;
inline constexpr std::uint64_t kChartIntervalLimit = 12;
inline constexpr std::size_t kChartPolylinePointLimit = 256;
inline constexpr std::size_t kChartValueTextBytes = 48;

struct ChartDomain {
  float min = 0;
  float max = 1;
};

// The lattice is worked out in double and its ticks stored as f32, so a step
// of 0.1 stays 0.1 and keeps one decimal.
struct ChartTickLattice {
  std::uint8_t tick_count = 0;  // 0 to 13
  float first = 0;
  float step = 0;
  std::uint8_t decimals = 2;  // 0 to 3
  float ticks[kChartTickLimit] = {};
};

struct ChartHoverDetail {
  std::uint64_t category_index = 0;
  Rect plot;
  float anchor_x = 0;
  float box_x = 0;
  float box_y = 0;
  float box_width = 0;
  float box_height = 0;
  bool present = false;
};

ChartDomain chartDomain(const WidgetNode& chart);

ChartTickLattice chartTickLattice(std::uint64_t requested_intervals, float min, float max);

// Decimals a step of this size is labelled with: 2 for a step that is not a
// positive finite number, else 0, 1, 2 or 3 for steps from 1, 0.1, 0.01 down.
std::uint8_t chartStepDecimals(double step);

// Fixed-point text of `value` in `buffer`, trailing zeros and point dropped,
// "-0" as "0"; "nan", "inf" or "-inf" for values that are not finite.
// Decimals above 6 count as 6, which always fits the 48 bytes.
std::string_view formatChartValue(std::span<char, kChartValueTextBytes> buffer, std::uint8_t decimals, float value);

Rect chartWidgetPlotRect(const WidgetNode& node, const WidgetRenderTheme& theme);

// Points of the first 256 values spread over the plot, `inset` kept from its
// edges; values that are not finite leave gaps. The points live in this
// thread's chart scratch until its next call.
std::span<const Point> chartPolylinePoints(std::span<const float> values, ChartDomain domain, Rect plot,
                                           float inset);

std::optional<std::uint64_t> chartHoverIndex(std::span<const ChartSeries> series, float fraction);

ChartHoverDetail chartWidgetHoverDetail(const WidgetNode& node, const WidgetRenderTheme& theme, Rect bounds,
                                        float pointer_x);

// Diff id of one chart command: wyhash of the widget id and two more 8-byte
// values from a start state per purpose; values below 2 become 1. Widget id
// 0 is anonymous and gets 0 (no id), so two anonymous charts never clash.
enum class ChartIdPurpose : std::uint8_t {
  grid_line, base_line, value_label, category_label, band, bar, line_area, line_stroke,
};
std::uint64_t chartDiffId(ChartIdPurpose purpose, std::uint64_t widget_id, std::uint64_t second,
                          std::uint64_t third);

Status emitChartWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

}  // namespace teskar
