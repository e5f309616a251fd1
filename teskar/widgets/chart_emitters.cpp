/*
 * Turns a chart node into canvas commands and answers layout and hover questions about the same
 * chart. emitChartWidget works out the plot rectangle, value domain and tick lattice once, bundles
 * them in a ChartFrame and emits grid lines, base line, value labels, category labels and finally
 * the series. Hovering goes through the same plot and domain functions, so the detail box agrees
 * with what was drawn. Polyline points and path elements live in one shared scratch buffer, so a
 * span from chartPolylinePoints holds only until the next call.
 */
#include "teskar/widgets/chart_emitters.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/canvas/model/widget_render_scratch.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/widgets/control_emit_support.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/text_span_emitter.hpp"

namespace teskar {
namespace {

using control_emit::fillRect;
using control_emit::fillRoundedRect;
using control_emit::uniformRadii;

// Upper edge (at most 256 points), lower edge (at most 256) and the
// move and close of a band.
constexpr std::size_t kChartPathElementScratch = 2 * kChartPolylinePointLimit + 2;

// The band is the largest user of elements: 256 upper points, 256 lower points and a close make
// 513 of the 514 slots. A line area needs at most 256 + 3.
struct ChartScratch {
  Point points[kChartPolylinePointLimit];
  PathElement elements[kChartPathElementScratch];
};

ChartScratch& chartScratch() { return LazyTls<ChartScratch>::get(); }

// Hash start states, indexed by ChartIdPurpose in chartDiffId, so the order must follow that enum.
// Value and category labels share a state; they stay apart because the former pass 0 and the
// latter 1 as the second hashed value.
constexpr std::uint64_t kChartIdStates[] = {
    0x2A2229CA529FBA0Bull,  // grid line
    0x1125A89831D3E332ull,  // base line
    0x9DD722E00D56B774ull,  // value label
    0x9DD722E00D56B774ull,  // category label
    0x4FD02503CFAF66A7ull,  // band
    0xB6D3A3D1AEE34E59ull,  // bar
    0x672CA67D6F7B3180ull,  // line area
    0x782927AE9007C8E9ull,  // line stroke or dot
};

// NaN passes through unchanged, and when lo is above hi the result is hi. Callers therefore filter
// non-finite values first and make sure that hi is not below lo.
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// A series without values counts as a bar, so it can't switch a bar chart to point spacing. A
// chart with no data at all is laid out in slots as well.
bool isBarOrEmpty(const ChartSeries& s) { return s.values.empty() || s.kind == ChartSeriesKind::bar; }

bool allBarsOrEmpty(std::span<const ChartSeries> series) {
  return std::all_of(series.begin(), series.end(), isBarOrEmpty);
}

std::size_t longestSeries(std::span<const ChartSeries> series) {
  std::size_t m = 0;
  for (const ChartSeries& s : series) m = std::max(m, s.values.size());
  return m;
}

// A float count or index made safe for a cast: NaN gives lo, and the result
// stays within [lo, hi].
std::uint64_t clampToIndex(double v, std::uint64_t lo, std::uint64_t hi) {
  // Written as a negated comparison because NaN fails every ordering test and so lands here.
  if (!(v >= static_cast<double>(lo))) return lo;
  // Has to come before the cast, since converting a double that doesn't fit the integer type is
  // undefined behaviour.
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<std::uint64_t>(v);
}

// Both the space reserved in chartWidgetPlotRect and the labels drawn later use this size; they
// must agree or labels would leave their margin.
float labelSize(const WidgetRenderTheme& theme) { return std::max(theme.label_text_size - 2, 9.0f); }

float measure(const WidgetRenderTheme& theme, std::string_view text, float size) {
  return measureTextWidthForFont(theme.text_measurer, theme.base_font_id, text, size);
}

// Replaces the alpha rather than scaling it, so a translucent series colour also ends up at
// exactly a.
Color withAlpha(Color c, float a) {
  c.a = a;
  return c;
}

// The frame inside the padding, sizes not below 0.
Rect chartContentRect(const WidgetNode& node) {
  // Padding is ordered top, right, bottom, left. The offsets are capped at the frame size: with
  // width 10 and left padding 15, the content starts at the frame's right edge with width 0
  // instead of beyond it.
  const Rect f = node.frame;
  const float w = std::max(f.width, 0.0f);
  const float h = std::max(f.height, 0.0f);
  const float top = node.padding[0], right = node.padding[1], bottom = node.padding[2], left = node.padding[3];
  return {f.x + std::min(left, w), f.y + std::min(top, h), std::max(w - left - right, 0.0f),
          std::max(h - top - bottom, 0.0f)};
}

// The plot's value-to-y mapping over a domain.
struct ValueScale {
  Rect plot;
  ChartDomain domain;

  // The y axis points down, so domain.min maps to the plot's bottom and domain.max to its top;
  // values outside stick to the nearer edge. With domain 0 to 10, plot y 20 and height 100, the
  // value 2.5 gives 20 + 100 - 25 = 95. It divides by max - min, which is why chartDomain replaces
  // an empty or reversed range.
  float y(float v) const {
    return plot.y + plot.height - clampf((v - domain.min) / (domain.max - domain.min), 0, 1) * plot.height;
  }
};

// The value that bars and areas grow from: zero, moved into the domain when it lies outside. The
// domain -2 to 3 gives 0, 5 to 9 gives 5 and -9 to -5 gives -5.
float chartBaseValue(ChartDomain d) { return std::max(d.min, std::min(d.max, 0.0f)); }

// The origin's y is the top of the text line plus one text size, not the top itself; callers add
// the size before calling.
CanvasCommand labelCommand(std::uint64_t diff_id, const WidgetRenderTheme& theme, std::string_view text,
                           float size, Point origin) {
  CanvasCommand command;
  command.kind = CanvasCommandKind::draw_text;
  command.diff_id = diff_id;
  command.text.font_id = theme.base_font_id;
  command.text.text = text;
  command.text.options = {.measure = theme.text_measurer,
                          .line_height = 1.25f * size,
                          .wrap = TextWrap::none,
                          .align = TextAlignment::start,
                          .overflow = TextOverflow::visible};
  command.text.has_options = 1;
  command.text.size = size;
  const Point p = snapTextOrigin(theme, origin);
  command.text.x = p.x;
  command.text.y = p.y;
  command.text.color = themeColor(theme, ThemeColor::muted_text);
  return command;
}

Status appendRoundedRect(Builder& builder, std::uint64_t diff_id, Rect rect, float radius, Color color) {
  return fillRoundedRect(builder, diff_id, rect, uniformRadii(radius), color);
}

// Fills take the colour from paint and ignore width, so fill callers pass 0. Other kinds take
// colour and width from stroke.
Status appendPath(Builder& builder, CanvasCommandKind kind, std::uint64_t diff_id,
                  std::span<const PathElement> elements, Color color, float width) {
  CanvasCommand command;
  command.kind = kind;
  command.diff_id = diff_id;
  command.elements = TRY(storePathElements(builder, elements));
  if (kind == CanvasCommandKind::fill_path) {
    command.paint.color = color;
  } else {
    command.stroke.paint.color = color;
    command.stroke.width = width;
  }
  return append(builder, command);
}

PathElement element(PathVerb verb, Point p) { return {.verb = verb, .points = {p, {}, {}}}; }

// Move to the first point, lines through the rest; returns the count.
std::size_t polylineElements(std::span<const Point> points, PathElement* out) {
  // There is no bounds check: out needs room for points.size() elements plus whatever the caller
  // appends afterwards.
  for (std::size_t i = 0; i < points.size(); ++i) {
    out[i] = element(i == 0 ? PathVerb::move_to : PathVerb::line_to, points[i]);
  }
  return points.size();
}

// ---- the drawing steps ----------------------------------------------------

struct ChartFrame {
  // Node and theme are held by reference, so a ChartFrame must not outlive the arguments of
  // emitChartWidget.
  const WidgetNode& node;
  const WidgetRenderTheme& theme;
  Rect content;
  Rect plot;
  ChartDomain domain;
  // Carries its own copy of plot and domain, which must equal the two fields above or labels and
  // series would drift apart.
  ValueScale scale;
  float label_size;
  float line_thickness;
  bool value_axis;
};

Status emitGridLines(Builder& builder, const ChartFrame& c, const ChartTickLattice& lattice) {
  const float t = c.line_thickness;
  const Color color = themeColor(c.theme, ThemeColor::border);
  std::uint64_t line = 0;
  // Centres a line of thickness t on y. The counter advances only for lines actually drawn, so ids
  // run without gaps even when ticks at the domain's ends are left out.
  auto drawAt = [&](float y) -> Status {
    const Rect r = snapWidgetRect(c.theme, {c.plot.x, y - t / 2, c.plot.width, t});
    return fillRect(builder, chartDiffId(ChartIdPurpose::grid_line, c.node.widget_id, 0, line++), r, color);
  };
  if (c.value_axis) {
    // The lattice is built for one interval more than this count, so it can still hold ticks here:
    // value labels then appear without grid lines.
    if (c.node.chart_tick_count == 0) return {};
    for (std::size_t i = 0; i < lattice.tick_count; ++i) {
      const float tick = lattice.ticks[i];
      // Ticks at either end of the domain would fall on the plot's own edge, so only those
      // strictly inside get a line.
      if (tick > c.domain.min && tick < c.domain.max) TRY(drawAt(c.scale.y(tick)));
    }
    return {};
  }
  const unsigned lines = c.node.chart_tick_count;
  // Without a value axis the lines just split the height evenly: a count of 3 on height 100 gives
  // 25, 50 and 75 below the plot's top.
  for (unsigned j = 1; j <= lines; ++j) {
    TRY(drawAt(c.plot.y + c.plot.height * static_cast<float>(j) / static_cast<float>(lines + 1)));
  }
  return {};
}

Status emitBaseLine(Builder& builder, const ChartFrame& c) {
  if ((c.node.chart_base_line & 1) == 0) return {};
  const float t = c.line_thickness;
  // For a domain that excludes zero, the line lies on the plot's bottom or top edge.
  const float y = c.scale.y(chartBaseValue(c.domain));
  const Rect r = snapWidgetRect(c.theme, {c.plot.x, y - t / 2, c.plot.width, t});
  return fillRect(builder, chartDiffId(ChartIdPurpose::base_line, c.node.widget_id, 0, 0), r,
                        themeColor(c.theme, ThemeColor::border));
}

Status emitValueLabels(Builder& builder, const ChartFrame& c, const ChartTickLattice& lattice) {
  if (!c.value_axis) return {};
  const float ls = c.label_size;
  const float line_height = 1.25f * ls;
  const float content_top = c.content.y;
  const float lowest_top = c.content.y + c.content.height - line_height;
  for (std::size_t i = 0; i < lattice.tick_count; ++i) {
    char buffer[kChartValueTextBytes];
    const std::string_view formatted = formatChartValue(buffer, lattice.decimals, lattice.ticks[i]);
    // The formatted text may view the local buffer, which lasts for a single loop step, so the
    // command gets frame-allocated bytes instead.
    const std::string_view text = TRY(allocFrameLabelBytes(formatted));
    const float width = measure(c.theme, text, ls);
    // Between the content's top and bottom; the top wins when they cross.
    const float top = std::max(std::min(c.scale.y(lattice.ticks[i]) - line_height / 2, lowest_top), content_top);
    // Right-aligned with a gap of 6 to the plot. chartWidgetPlotRect moved the plot right by the
    // widest label rounded up plus 6, so the widest one still starts inside the content.
    const Point origin{c.plot.x - 6 - width, top + ls};
    TRY(append(builder, labelCommand(chartDiffId(ChartIdPurpose::value_label, c.node.widget_id, 0, i), c.theme,
                                     text, ls, origin)));
  }
  return {};
}

Status emitCategoryLabels(Builder& builder, const ChartFrame& c) {
  const std::span<const std::string_view> labels = c.node.chart_category_labels;
  if (labels.empty()) return {};
  const float ls = c.label_size;
  const std::size_t count = labels.size();
  // Positions are counted over labels and data together, so fewer labels than values still sit at
  // the leading values rather than spreading over the whole width.
  const std::size_t n = std::max(count, longestSeries(c.node.chart_series));
  float widest = 0;
  for (std::string_view label : labels) widest = std::max(widest, measure(c.theme, label, ls));
  // How many labels fit side by side with 12 between them. With plot width 200 and the widest
  // label 38, four fit; ten labels then get stride ceil(10 / 4) = 3, showing 0, 3, 6 and 9. The
  // lower bound of 1 on both results prevents a division by zero here and an endless loop below.
  const std::uint64_t per =
      clampToIndex(std::floor(c.plot.width / std::max(widest + 12, 1.0f)), 1, count);
  const std::uint64_t stride = clampToIndex(std::ceil(static_cast<double>(count) / static_cast<double>(per)), 1,
                                            count);
  const bool bars = allBarsOrEmpty(c.node.chart_series);
  const float content_left = c.content.x;
  const float content_right = c.content.x + c.content.width;
  const float baseline = std::min(c.plot.y + c.plot.height + 6 + ls, c.content.y + c.content.height);
  for (std::size_t i = 0; i < count; i += stride) {
    // A blank label draws nothing but keeps its place in the stride.
    if (labels[i].empty()) continue;
    const std::string_view text = TRY(allocFrameLabelBytes(labels[i]));
    const float width = measure(c.theme, text, ls);
    const float fi = static_cast<float>(i);
    float anchor = c.plot.x + c.plot.width / 2;
    // Bars use slot centres, points run from edge to edge. Four positions on width 100 sit at
    // 12.5, 37.5, 62.5 and 87.5 for bars, but at 0, 33.3, 66.7 and 100 otherwise. A single
    // position keeps the centre, which also avoids dividing by n - 1 = 0.
    if (bars) {
      anchor = c.plot.x + c.plot.width / static_cast<float>(n) * (fi + 0.5f);
    } else if (n > 1) {
      anchor = c.plot.x + c.plot.width * fi / static_cast<float>(n - 1);
    }
    // Holds the label inside the content; when it is wider than the content, the left edge wins.
    const float x = std::max(std::min(anchor - width / 2, content_right - width), content_left);
    TRY(append(builder, labelCommand(chartDiffId(ChartIdPurpose::category_label, c.node.widget_id, 1, i), c.theme,
                                     text, ls, {x, baseline})));
  }
  return {};
}

Status emitBandSeries(Builder& builder, const ChartFrame& c, const ChartSeries& s, std::size_t index, Color color) {
  const std::span<const Point> upper = chartPolylinePoints(s.values, c.domain, c.plot, 0);
  // Counts finite values only, and an outline needs two. It also ensures that n is at least 2
  // further down, where n - 1 is a divisor.
  if (upper.size() < 2) return {};
  PathElement* out = chartScratch().elements;
  std::size_t used = polylineElements(upper, out);
  const float base_y = c.scale.y(chartBaseValue(c.domain));
  // Without a usable lower edge the band is closed down to the base line, with corners below its
  // last and first points.
  if (s.second_values.size() < 2) {
    out[used++] = element(PathVerb::line_to, {upper.back().x, base_y});
    out[used++] = element(PathVerb::line_to, {upper.front().x, base_y});
  } else {
    // The lower edge shares the upper edge's values and spacing: the first
    // n = min(count, 256) positions, so long bands line up and stay within
    // the path store.
    const std::size_t n = std::min(s.values.size(), kChartPolylinePointLimit);
    const std::size_t lower = std::min(n, s.second_values.size());
    const float b0 = chartBaseValue(c.domain);
    // Runs from right to left, so the outline carries on from the right end of the upper edge and
    // doesn't cross itself. The test decrements k after comparing, which visits index 0 and stops
    // without unsigned wrap-around.
    for (std::size_t k = lower; k-- > 0;) {
      const float x = c.plot.x + c.plot.width * static_cast<float>(k) / static_cast<float>(n - 1);
      // A missing lower value falls back to the base value, whereas a missing upper value is
      // dropped from the outline.
      const float v = std::isfinite(s.second_values[k]) ? s.second_values[k] : b0;
      out[used++] = element(PathVerb::line_to, {x, c.scale.y(v)});
    }
  }
  out[used++] = element(PathVerb::close, {});
  return appendPath(builder, CanvasCommandKind::fill_path,
                    chartDiffId(ChartIdPurpose::band, c.node.widget_id, index, 0), {out, used},
                    withAlpha(color, 0.25f), 0);
}

Status emitBarSeries(Builder& builder, const ChartFrame& c, const ChartSeries& s, std::size_t index, Color color) {
  const std::size_t count = s.values.size();
  const float slot = c.plot.width / static_cast<float>(count);
  // A quarter of the slot, between 0.5 and 4; a lone bar fills the plot's width. Ten bars on width
  // 100 have slot 10, gap 2.5 and bar width 7.5. The count must not be 0, which emitSeries ensures
  // by skipping empty series.
  const float gap = count == 1 ? 0.0f : clampf(slot * 0.25f, 0.5f, 4);
  const float b = std::max(slot - gap, 1.0f);
  const float radius = std::min(b / 2, 1.0f);
  const float b0 = chartBaseValue(c.domain);
  const float base_y = c.scale.y(b0);
  for (std::size_t i = 0; i < count; ++i) {
    const float v = s.values[i];
    // A value equal to the base has no height, and the minimum of 1 below would otherwise still
    // draw it. Skipping leaves the other bars' ids alone, because i is the value's index.
    if (!std::isfinite(v) || v == b0) continue;
    const float y = c.scale.y(v);
    // Taking the smaller y as the top covers both directions: bars above the base stand on it,
    // bars below hang from it.
    const Rect r{c.plot.x + slot * static_cast<float>(i) + (slot - b) / 2, std::min(base_y, y), b,
                 std::max(std::fabs(base_y - y), 1.0f)};
    TRY(appendRoundedRect(builder, chartDiffId(ChartIdPurpose::bar, c.node.widget_id, index, i),
                          snapWidgetRect(c.theme, r), radius, color));
  }
  return {};
}

Status emitLineSeries(Builder& builder, const ChartFrame& c, const ChartSeries& s, std::size_t index, Color color) {
  // An override that is unset, non-finite, zero or negative is ignored in favour of 1.5.
  const OptionalValue<float>& override_width = c.node.stroke_width;
  const float width =
      override_width.set && std::isfinite(override_width.value) && override_width.value > 0 ? override_width.value
                                                                                              : 1.5f;
  // Insetting by half the stroke width keeps the outer half of the line inside the plot at the
  // extremes.
  const std::span<const Point> points = chartPolylinePoints(s.values, c.domain, c.plot, width / 2);
  const std::uint64_t stroke_id = chartDiffId(ChartIdPurpose::line_stroke, c.node.widget_id, index, 0);
  if (points.empty()) return {};
  // One point makes no line, so it becomes a dot: the radius is half the side, which turns the
  // square into a circle. It takes the stroke's id, as at most one of the two is drawn for a
  // series.
  if (points.size() == 1) {
    const float side = std::max(2 * width, 2.0f);
    const Rect dot{points[0].x - side / 2, points[0].y - side / 2, side, side};
    return appendRoundedRect(builder, stroke_id, dot, side / 2, color);
  }
  PathElement* out = chartScratch().elements;
  // Appended before the stroke, so the line lies over the fill.
  if ((s.area & 1) != 0) {
    std::size_t used = polylineElements(points, out);
    const float base_y = c.scale.y(chartBaseValue(c.domain));
    out[used++] = element(PathVerb::line_to, {points.back().x, base_y});
    out[used++] = element(PathVerb::line_to, {points.front().x, base_y});
    out[used++] = element(PathVerb::close, {});
    TRY(appendPath(builder, CanvasCommandKind::fill_path,
                   chartDiffId(ChartIdPurpose::line_area, c.node.widget_id, index, 0), {out, used},
                   withAlpha(color, 0.18f), 0));
  }
  // Writes into the same scratch that the area path was just built in, so that path must already
  // have been stored by then.
  const std::size_t used = polylineElements(points, out);
  return appendPath(builder, CanvasCommandKind::stroke_path, stroke_id, {out, used}, color, width);
}

Status emitSeries(Builder& builder, const ChartFrame& c) {
  const std::span<const ChartSeries> series = c.node.chart_series;
  // The index also counts empty series, so a series keeps its ids when an earlier one loses its
  // values. Later series are drawn over earlier ones.
  for (std::size_t i = 0; i < series.size(); ++i) {
    const ChartSeries& s = series[i];
    if (s.values.empty()) continue;
    const Color color = textSpanColorValue(c.theme.palette, s.color);
    switch (s.kind) {
      case ChartSeriesKind::band: TRY(emitBandSeries(builder, c, s, i, color)); break;
      case ChartSeriesKind::bar: TRY(emitBarSeries(builder, c, s, i, color)); break;
      case ChartSeriesKind::line: TRY(emitLineSeries(builder, c, s, i, color)); break;
      default: break;  // a spare kind draws nothing
    }
  }
  return {};
}

}  // namespace

// ---- numbers ----------------------------------------------------------------

ChartDomain chartDomain(const WidgetNode& chart) {
  bool seen = false;
  float lo = 0, hi = 0;
  // Widens the range by one value. NaN and infinities are ignored, since a single one would spoil
  // the whole scale.
  auto take = [&](float v) {
    if (!std::isfinite(v)) return;
    lo = seen ? std::min(lo, v) : v;
    hi = seen ? std::max(hi, v) : v;
    seen = true;
  };
  for (const ChartSeries& s : chart.chart_series) {
    for (float v : s.values) take(v);
    if (s.kind == ChartSeriesKind::band) {
      for (float v : s.second_values) take(v);
    }
    // Bars are measured from zero, so zero joins the range: values 3 and 8 give 0 to 8. Requiring
    // seen lets a bar chart without finite values reach the 0 to 1 default instead of 0 to 0.
    if (s.kind == ChartSeriesKind::bar && seen) take(0);
  }
  if (!seen) {
    lo = 0;
    hi = 1;
  }
  if (chart.chart_domain_min.set && std::isfinite(chart.chart_domain_min.value)) lo = chart.chart_domain_min.value;
  if (chart.chart_domain_max.set && std::isfinite(chart.chart_domain_max.value)) hi = chart.chart_domain_max.value;
  // Equal or reversed limits become a range 1 wide around lo. Data that is 5 throughout gives 4.5
  // to 5.5, and a fixed minimum of 10 over data ending at 8 gives 9.5 to 10.5.
  if (hi > lo) return {lo, hi};
  return {lo - 0.5f, lo + 0.5f};
}

// Decimals needed to tell neighbouring steps apart, from 0 for steps of 1 and up to 3 for those
// below 0.01. A step that is not finite and positive gets 2.
std::uint8_t chartStepDecimals(double step) {
  if (!std::isfinite(step) || !(step > 0)) return 2;
  if (step >= 1) return 0;
  if (step >= 0.1) return 1;
  if (step >= 0.01) return 2;
  return 3;
}

// Rounds the raw spacing up to 1, 2, 5 or 10 times a power of ten and places ticks on multiples of
// it. For 3 to 47 with 5 intervals, raw is 8.8, the step becomes 10 and the ticks are 10, 20, 30
// and 40. Rounding up means there are never more intervals than requested. The count must not be
// 0, so callers pass the tick count plus one.
ChartTickLattice chartTickLattice(std::uint64_t requested_intervals, float min, float max) {
  ChartTickLattice lattice;
  const double k = static_cast<double>(std::min(requested_intervals, kChartIntervalLimit));
  const double raw = (static_cast<double>(max) - static_cast<double>(min)) / k;
  double step = raw;
  if (std::isfinite(raw) && raw > 0) {
    const double m = std::pow(10.0, std::floor(std::log10(raw)));
    const double ratio = raw / m;
    step = m * (ratio <= 1 ? 1 : ratio <= 2 ? 2 : ratio <= 5 ? 5 : 10);
  }
  lattice.step = static_cast<float>(step);
  lattice.decimals = chartStepDecimals(step);
  if (!std::isfinite(step) || !(step > 0)) return lattice;
  // The first multiple of the step at or above min, so ticks need not start at the domain's edge.
  const double first = step * std::ceil(static_cast<double>(min) / step);
  lattice.first = static_cast<float>(first);
  // A thousandth of a step of slack keeps rounding from losing a tick that should fall exactly on
  // max.
  const double limit = static_cast<double>(max) + 0.001 * step;
  for (std::size_t i = 0; i < kChartTickLimit; ++i) {
    // Multiplied afresh each time, so rounding errors don't add up along the axis.
    const double tick = first + static_cast<double>(i) * step;
    if (!(tick <= limit)) break;
    lattice.ticks[lattice.tick_count++] = static_cast<float>(tick);
  }
  return lattice;
}

// The result views either a literal or the caller's buffer, so it is valid only until that buffer
// is written again.
std::string_view formatChartValue(std::span<char, kChartValueTextBytes> buffer, std::uint8_t decimals, float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const int places = std::min<int>(decimals, 6);
  const int written = std::snprintf(buffer.data(), buffer.size(), "%.*f", places, static_cast<double>(value));
  // snprintf reports the length it wanted, or a negative number on failure; the clamp limits this
  // to what the buffer really holds.
  std::size_t length = static_cast<std::size_t>(std::clamp(written, 0, static_cast<int>(buffer.size()) - 1));
  std::string_view text(buffer.data(), length);
  // Trailing zeros go only when there is a point, so "100" stays intact while "2.50" becomes "2.5"
  // and "3.00" becomes "3".
  if (text.find('.') != std::string_view::npos) {
    while (text.ends_with('0')) text.remove_suffix(1);
    if (text.ends_with('.')) text.remove_suffix(1);
  }
  // Small negative values can round to minus zero: -0.04 with one decimal prints "-0.0", which the
  // trimming has cut to "-0".
  if (text == "-0") return "0";
  return text;
}

Rect chartWidgetPlotRect(const WidgetNode& node, const WidgetRenderTheme& theme) {
  Rect plot = chartContentRect(node);
  const float ls = labelSize(theme);
  // One label line plus a gap of 6: at label size 10 this takes 12.5 + 6 = 18.5 off the height.
  if (!node.chart_category_labels.empty()) plot.height = std::max(plot.height - (1.25f * ls + 6), 0.0f);
  if ((node.chart_value_axis & 1) != 0) {
    const ChartDomain domain = chartDomain(node);
    // The interval count must match the one in emitChartWidget; otherwise the margin would be
    // measured for other labels than those drawn.
    const ChartTickLattice lattice = chartTickLattice(std::uint64_t{node.chart_tick_count} + 1, domain.min,
                                                      domain.max);
    float widest = 0;
    for (std::size_t i = 0; i < lattice.tick_count; ++i) {
      char buffer[kChartValueTextBytes];
      widest = std::max(widest, measure(theme, formatChartValue(buffer, lattice.decimals, lattice.ticks[i]), ls));
    }
    const float d = std::ceil(widest) + 6;
    plot.x += d;
    plot.width = std::max(plot.width - d, 0.0f);
  }
  return plot;
}

std::span<const Point> chartPolylinePoints(std::span<const float> values, ChartDomain domain, Rect plot,
                                           float inset) {
  // Values past the limit are ignored, and the first n spread over the full width.
  const std::size_t n = std::min(values.size(), kChartPolylinePointLimit);
  Point* points = chartScratch().points;
  const float span_x = std::max(plot.width - 2 * inset, 0.0f);
  const float span_y = std::max(plot.height - 2 * inset, 0.0f);
  auto yOf = [&](float v) {
    return plot.y + plot.height - inset - clampf((v - domain.min) / (domain.max - domain.min), 0, 1) * span_y;
  };
  std::size_t count = 0;
  // Handled apart because the spacing below divides by n - 1; the lone point is centred.
  if (n == 1) {
    if (std::isfinite(values[0])) points[count++] = {plot.x + inset + span_x / 2, yOf(values[0])};
    return {points, count};
  }
  for (std::size_t i = 0; i < n; ++i) {
    // A dropped value leaves its place empty, but the others keep their x. {1, NaN, 3} on width
    // 100 without inset gives points at 0 and 100, which the line then joins directly.
    if (!std::isfinite(values[i])) continue;
    const float x = plot.x + inset + span_x * static_cast<float>(i) / static_cast<float>(n - 1);
    points[count++] = {x, yOf(values[i])};
  }
  return {points, count};
}

// Maps a position across the plot, 0 at the left and 1 at the right, to a value index. Bars take
// the slot under the pointer, points the nearest one: with 5 values, 0.38 gives floor(1.9) = 1 for
// bars but round(1.52) = 2 for points.
std::optional<std::uint64_t> chartHoverIndex(std::span<const ChartSeries> series, float fraction) {
  const std::size_t m = longestSeries(series);
  if (m == 0 || !std::isfinite(fraction)) return std::nullopt;
  if (m == 1) return 0;
  const double f = clampf(fraction, 0, 1);
  const double position = allBarsOrEmpty(series) ? std::floor(f * static_cast<double>(m))
                                                 : std::round(f * static_cast<double>(m - 1));
  // A fraction of 1 over bars gives m, one past the end, which this brings back to the last index.
  return clampToIndex(position, 0, m - 1);
}

ChartHoverDetail chartWidgetHoverDetail(const WidgetNode& node, const WidgetRenderTheme& theme, Rect bounds,
                                        float pointer_x) {
  ChartHoverDetail detail;
  if (node.kind != WidgetKind::chart || (node.chart_hover_detail & 1) == 0) return detail;
  const Rect plot = chartWidgetPlotRect(node, theme);
  if (!(plot.width > 0) || !(plot.height > 0)) return detail;
  const std::span<const ChartSeries> series = node.chart_series;
  const std::optional<std::uint64_t> hovered = chartHoverIndex(series, (pointer_x - plot.x) / plot.width);
  if (!hovered) return detail;
  const std::uint64_t index = *hovered;

  const float s = std::max(theme.label_text_size - 1, 10.0f);
  const float line_height = 1.25f * s;
  const ChartDomain domain = chartDomain(node);
  // Precision follows a hundredth of the domain: 0 to 50 gives 0.5 and one decimal, 0 to 200 gives
  // 2 and none.
  const std::uint8_t decimals =
      chartStepDecimals((static_cast<double>(domain.max) - static_cast<double>(domain.min)) / 100);
  char buffer[kChartValueTextBytes];
  const std::span<const std::string_view> labels = node.chart_category_labels;
  const std::string_view title = index < labels.size() && !labels[index].empty()
                                     ? labels[index]
                                     : formatChartValue(buffer, 0, static_cast<float>(index));
  // The title may view buffer, which the loop below overwrites, so it has to be measured before
  // that.
  float widest = measure(theme, title, s);
  std::size_t rows = 0;
  for (const ChartSeries& one : series) {
    // A series too short to have this index gets no row; if that holds for all of them, there is
    // no detail.
    if (one.values.size() <= index) continue;
    static constexpr std::string_view kKindNames[] = {"line", "bar", "band", ""};
    const std::string_view label =
        one.label.empty() ? kKindNames[std::min<std::size_t>(static_cast<std::size_t>(one.kind), 3)] : one.label;
    const float value_width = measure(theme, formatChartValue(buffer, decimals, one.values[index]), s);
    widest = std::max(widest, measure(theme, label, s) + 14 + 16 + value_width);
    ++rows;
  }
  if (rows == 0) return detail;

  const float box_width = std::ceil(widest) + 20;
  // One line for the title and one per row, 2 extra per row and 16 in total around them: two rows
  // with line height 12.5 give 37.5 + 4 + 16 = 57.5.
  const float box_height = line_height * static_cast<float>(rows + 1) + 2 * static_cast<float>(rows) + 16;
  const std::size_t m = longestSeries(series);
  float anchor = plot.x + plot.width / 2;
  // The same two layouts as in chartHoverIndex, so the anchor falls on the position that was
  // picked.
  if (allBarsOrEmpty(series)) {
    anchor = plot.x + plot.width / static_cast<float>(m) * (static_cast<float>(index) + 0.5f);
  } else if (m >= 2) {
    anchor = plot.x + plot.width * static_cast<float>(index) / static_cast<float>(m - 1);
  }
  const float right = bounds.x + bounds.width;
  const float bottom = bounds.y + bounds.height;
  float box_x = anchor + 12;
  // Moves the box to the left of the anchor when it would come within 4 of the right bound. With
  // bounds from 0 to 200, anchor 150 and box width 60, 222 exceeds 196 and the box goes to 78.
  if (anchor + 12 + box_width > right - 4) box_x = anchor - 12 - box_width;
  // The inner max keeps the upper limit from dropping below the lower one; a box too large for the
  // bounds then starts at the left or top margin.
  box_x = clampf(box_x, bounds.x + 4, std::max(bounds.x + 4, right - box_width - 4));
  const float box_y =
      clampf(plot.y + (plot.height - box_height) / 2, bounds.y + 4, std::max(bounds.y + 4, bottom - box_height - 4));
  return {index, plot, anchor, box_x, box_y, box_width, box_height, true};
}

std::uint64_t chartDiffId(ChartIdPurpose purpose, std::uint64_t widget_id, std::uint64_t second,
                          std::uint64_t third) {
  if (widget_id == 0) return 0;  // anonymous widgets get no diff ids
  Wyhash hash(kChartIdStates[static_cast<std::size_t>(purpose) % 8]);
  // The three values are hashed in this fixed order, so swapping second and third would change the
  // ids.
  for (const std::uint64_t value : {widget_id, second, third}) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);  // little-endian on every target
    hash.update({bytes, sizeof bytes});
  }
  const std::uint64_t id = hash.final();
  // A hash of 0 would look like an anonymous widget, so it is moved to 1.
  return id < 2 ? 1 : id;
}

Status emitChartWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const Rect plot = chartWidgetPlotRect(node, theme);
  // With no room for a plot nothing is drawn, labels included, and this still counts as success.
  if (!(plot.width > 0) || !(plot.height > 0)) return {};
  const ChartDomain domain = chartDomain(node);
  const ChartFrame c{.node = node,
                     .theme = theme,
                     .content = chartContentRect(node),
                     .plot = plot,
                     .domain = domain,
                     .scale = {plot, domain},
                     .label_size = labelSize(theme),
                     .line_thickness = std::max(theme.stroke_thickness, 1.0f),
                     .value_axis = (node.chart_value_axis & 1) != 0};
  const ChartTickLattice lattice =
      chartTickLattice(std::uint64_t{node.chart_tick_count} + 1, domain.min, domain.max);
  // Emission order is the stacking order: the grid goes first and the series last, on top of lines
  // and labels.
  TRY(emitGridLines(builder, c, lattice));
  TRY(emitBaseLine(builder, c));
  TRY(emitValueLabels(builder, c, lattice));
  TRY(emitCategoryLabels(builder, c));
  return emitSeries(builder, c);
}

}  // namespace teskar
