/*
 * Draws the hover detail as canvas commands appended to a builder, back to front: line, dots, then
 * the box and its rows over them. emitChartHoverDetail checks the render state, finds the chart
 * and takes the geometry from chartWidgetHoverDetail; that one detail then feeds emitDots, emitBox
 * and emitRows, so all of them speak of the same category index. Ids are hashes of widget, series
 * index and part, so leaving out one command never changes the id of another. An error from a step
 * ends the drawing there, with the later steps not run.
 */
#include "teskar/interaction/chart_hover_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "teskar/base/hash.hpp"
#include "teskar/canvas/model/widget_render_scratch.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/widgets/chart_emitters.hpp"
#include "teskar/widgets/control_emit_support.hpp"
#include "teskar/widgets/model/chart_series.hpp"
#include "teskar/widgets/text_span_emitter.hpp"
#include "teskar/widgets/widget_drawing.hpp"
#include "teskar/widgets/widget_targets.hpp"
#include "teskar/widgets/widget_tokens.hpp"

namespace teskar {

namespace {

// Indexed by the value of ChartHoverIdFamily, so the order must follow that enum. Distinct seeds
// keep equal (widget, a, b) triples of two families apart.
constexpr std::uint64_t kFamilySeeds[3] = {0x43485444'45544149ull, 0x43485444'4f545331ull, 0x43485452'4f575332ull};

// The last word of an id in the detail family, where the word before it is 0. The numbers go into
// the hash, so renumbering a part changes its id.
enum DetailPart : std::uint64_t { line_part = 0, shadow_part = 1, box_part = 2, border_part = 3, label_part = 4 };
// The last word of an id in the row family; the word before it is the index of the series.
enum RowPart : std::uint64_t { swatch_part = 0, name_part = 1, value_part = 2 };

// Stands in when the chart sets no line width, and also when the width it sets is not a positive
// finite number.
constexpr float kDefaultLineWidth = 1.5f;
constexpr float kDotRadius = 3;
constexpr float kSwatchSize = 8;
constexpr float kSwatchRadius = 2;
constexpr float kBoxPadding = 10;
constexpr float kBoxTop = 8;
constexpr float kRowGap = 2;
// Measured from the left edge of the swatch: 8 for the swatch itself and 6 of space before the
// name.
constexpr float kNameOffset = 14;

// Rounding to the pixel grid of a display scale, when snapping is on.
struct Snap {
  bool rects = false;
  bool text = false;
  float scale = 1;

  // A scale that is not finite and positive turns both kinds of snapping off. The scale is stored
  // even then, but rect and origin return before they call round, so nothing is divided by it.
  static Snap of(const WidgetRenderTheme& theme) {
    const bool valid = std::isfinite(theme.snap_scale) && theme.snap_scale > 0;
    return {valid && theme.snap_frames != 0, valid && theme.snap_text != 0, theme.snap_scale};
  }
  float round(float v) const { return std::round(v * scale) / scale; }
  // Rounds the two edges rather than the origin and the size, so rectangles that share an edge
  // still share it afterwards. The size can change by this: at scale 1, x 0.4 and width 1.2 give
  // edges 0 and 2, a width of 2, while x 0.6 and width 0.8 collapse to a width of 0.
  Rect rect(Rect r) const {
    if (!rects) return r;
    r = standardizedRect(r);
    const float x0 = round(r.x);
    const float y0 = round(r.y);
    const float x1 = round(r.x + r.width);
    const float y1 = round(r.y + r.height);
    return Rect{x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
  }
  Point origin(Point p) const { return text ? Point{round(p.x), round(p.y)} : p; }
};

using control_emit::fillRect;
using control_emit::fillRoundedRect;
using control_emit::uniformRadii;

Paint solid(Color color) {
  Paint p;
  p.color = color;
  return p;
}

CanvasCommand drawText(std::uint64_t id, const WidgetRenderTheme& theme, std::string_view text, float size,
                       Point origin, Color color) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::draw_text;
  c.diff_id = id;
  c.text.font_id = theme.base_font_id;
  c.text.text = text;
  c.text.size = size;
  c.text.x = origin.x;
  c.text.y = origin.y;
  c.text.color = color;
  return c;
}

Color paletteColor(const WidgetRenderTheme& theme, ThemeColor color) {
  return theme.palette[static_cast<std::size_t>(color)];
}

Color seriesColor(const WidgetRenderTheme& theme, const ChartSeries& series) {
  return textSpanColorValue(std::span<const Color, kThemePaletteSize>(theme.palette), series.color);
}

// The label wins; without one the series is named after its kind. The names are indexed by the
// numeric kind, so their order must follow the enum, and a kind past the end gives an empty name.
std::string_view seriesName(const ChartSeries& series) {
  static constexpr std::string_view kKindNames[] = {"line", "bar", "band"};
  if (!series.label.empty()) return series.label;
  const auto kind = static_cast<std::size_t>(series.kind);
  return kind < std::size(kKindNames) ? kKindNames[kind] : std::string_view{};
}

// The first node carrying the id when it is a visible interactive chart.
std::optional<std::size_t> hoveredChart(WidgetLayoutTree tree, std::uint64_t id) {
  const std::optional<std::size_t> index = widgetNodeIndexById(tree, id);
  if (!index) return std::nullopt;
  const WidgetNode& node = tree[*index].node;
  // Just the lowest bit of the field makes a chart interactive; other bits set in it are ignored
  // here.
  if (node.kind != WidgetKind::chart || (node.chart_hover_detail & 1) == 0) return std::nullopt;
  if (widgetLayoutNodeHiddenOrInHidden(tree, *index)) return std::nullopt;
  return index;
}

// Places a dot on each line series that has a finite value at the hovered index, by mapping index
// and value into the plot, shrunk on each side by half the line width. With a plot 100 wide and a
// line width of 2, the inset is 1 and 98 remain, so index 2 of 5 values lies at 1 + 2 * 98 / 4 =
// 50.
Status emitDots(Builder& builder, const WidgetNode& chart, const ChartHoverDetail& detail, ChartDomain domain,
                const WidgetRenderTheme& theme) {
  const float w = chart.chart_line_width.set ? chart.chart_line_width.value : kDefaultLineWidth;
  const float inset = std::isfinite(w) && w > 0 ? w / 2 : kDefaultLineWidth / 2;
  const Rect plot = detail.plot;
  const float usable_width = std::max(plot.width - 2 * inset, 0.0f);
  const float usable_height = std::max(plot.height - 2 * inset, 0.0f);
  const std::uint64_t index = detail.category_index;
  const std::span<const ChartSeries> series = chart.chart_series;
  for (std::size_t s = 0; s < series.size(); ++s) {
    const ChartSeries& one = series[s];
    // Series may differ in length, so the index that is valid for one can lie past the end of
    // another.
    if (one.kind != ChartSeriesKind::line || one.values.size() <= index) continue;
    const float v = one.values[index];
    if (!std::isfinite(v)) continue;
    const std::size_t count = one.values.size();
    // A single value sits in the middle of the plot, which also keeps count - 1 from being a zero
    // divisor. The spacing comes from the series' own count, not from the longest series.
    const float along = count < 2 ? usable_width / 2
                                  : static_cast<float>(index) * usable_width / static_cast<float>(count - 1);
    const float x = plot.x + inset + along;
    // Values outside the domain are held at the plot's edge. In a domain of 0 to 5 the value 4
    // gives t = 0.8; y grows downwards, so the height is taken off the bottom edge.
    const float t = std::clamp((v - domain.min) / (domain.max - domain.min), 0.0f, 1.0f);
    const float y = plot.y + plot.height - inset - usable_height * t;
    const Rect dot{x - kDotRadius, y - kDotRadius, 2 * kDotRadius, 2 * kDotRadius};
    TRY(fillRoundedRect(builder, chartHoverDiffId(ChartHoverIdFamily::dot, chart.widget_id, s, 0), dot,
                        uniformRadii(kDotRadius), seriesColor(theme, one)));
  }
  return {};
}

// The box: shadow, fill, border and the category label.
Status emitBox(Builder& builder, const WidgetNode& chart, const ChartHoverDetail& detail, Rect box, float line,
               float text_size, const WidgetRenderTheme& theme, const Snap& snap) {
  const std::uint64_t id = chart.widget_id;
  const float radius = theme.corner_radius_small;
  const ShadowShape& shadow = theme.panel_shadow;
  // With no offset, blur or spread the shadow would lie exactly behind the box, so no command is
  // spent on it.
  if (shadow.offset_y != 0 || shadow.blur != 0 || shadow.spread != 0) {
    CanvasCommand c;
    c.kind = CanvasCommandKind::shadow;
    c.diff_id = chartHoverDiffId(ChartHoverIdFamily::detail, id, 0, shadow_part);
    c.rect = box;
    c.radii = uniformRadii(radius);
    c.offset = Point{0, shadow.offset_y};
    c.blur = shadow.blur;
    c.spread = shadow.spread;
    c.color = paletteColor(theme, ThemeColor::shadow);
    TRY(append(builder, c));
  }
  TRY(fillRoundedRect(builder, chartHoverDiffId(ChartHoverIdFamily::detail, id, 0, box_part), box,
                      uniformRadii(radius), paletteColor(theme, ThemeColor::surface)));
  CanvasCommand border;
  border.kind = CanvasCommandKind::stroke_rect;
  border.diff_id = chartHoverDiffId(ChartHoverIdFamily::detail, id, 0, border_part);
  border.rect = box;
  border.radii = uniformRadii(radius);
  border.stroke.paint = solid(paletteColor(theme, ThemeColor::border));
  border.stroke.width = line;
  TRY(append(builder, snapHairlineStrokeRect(border, theme.snap_frames != 0, theme.snap_scale)));

  const std::span<const std::string_view> labels = chart.chart_category_labels;
  const std::uint64_t index = detail.category_index;
  char buffer[kChartValueTextBytes];
  // A missing or empty label falls back to the index itself, written without decimals: index 2
  // reads "2".
  const std::string_view title = index < labels.size() && !labels[index].empty()
                                     ? labels[index]
                                     : formatChartValue(buffer, 0, static_cast<float>(index));
  // The title may point into the local buffer, which ends with this function; the command takes
  // the returned bytes instead.
  const std::string_view kept = TRY(allocFrameLabelBytes(title));
  const Point origin = snap.origin(Point{box.x + kBoxPadding, box.y + kBoxTop + text_size});
  return append(builder, drawText(chartHoverDiffId(ChartHoverIdFamily::detail, id, 0, label_part), theme, kept,
                                  text_size, origin, paletteColor(theme, ThemeColor::text)));
}

Status emitRows(Builder& builder, const WidgetNode& chart, const ChartHoverDetail& detail, Rect unsnapped_box,
                Rect box, float text_size, std::uint8_t decimals, const WidgetRenderTheme& theme, const Snap& snap) {
  const float h = 1.25f * text_size;
  const float label_x = unsnapped_box.x + kBoxPadding;
  float top = unsnapped_box.y + kBoxTop + h + kRowGap;
  const std::uint64_t index = detail.category_index;
  const std::span<const ChartSeries> series = chart.chart_series;
  char buffer[kChartValueTextBytes];
  for (std::size_t s = 0; s < series.size(); ++s) {
    const ChartSeries& one = series[s];
    // Skipped before `top` moves on, so a short series leaves no gap between the rows. A value
    // that is not finite still gets its row.
    if (one.values.size() <= index) continue;
    const std::uint64_t id = chart.widget_id;
    const Rect swatch = snap.rect(Rect{label_x, top + (h - kSwatchSize) / 2, kSwatchSize, kSwatchSize});
    TRY(fillRoundedRect(builder, chartHoverDiffId(ChartHoverIdFamily::row, id, s, swatch_part), swatch,
                        uniformRadii(kSwatchRadius), seriesColor(theme, one)));
    TRY(append(builder, drawText(chartHoverDiffId(ChartHoverIdFamily::row, id, s, name_part), theme, seriesName(one),
                                 text_size, snap.origin(Point{label_x + kNameOffset, top + text_size}),
                                 paletteColor(theme, ThemeColor::muted_text))));
    // The buffer is written again for the next series, so the command must not refer to it.
    const std::string_view value = TRY(allocFrameLabelBytes(formatChartValue(buffer, decimals, one.values[index])));
    const float width = measureTextWidthForFont(theme.text_measurer, theme.base_font_id, value, text_size);
    // Right-aligned: the measured width is taken off the inner right edge of the snapped box, the
    // one that is drawn.
    const Point origin = snap.origin(Point{box.x + box.width - kBoxPadding - width, top + text_size});
    TRY(append(builder, drawText(chartHoverDiffId(ChartHoverIdFamily::row, id, s, value_part), theme, value,
                                 text_size, origin, paletteColor(theme, ThemeColor::text))));
    top += h + kRowGap;
  }
  return {};
}

}  // namespace

std::uint64_t chartHoverDiffId(ChartHoverIdFamily family, std::uint64_t widget_id, std::uint64_t a, std::uint64_t b) {
  // The remainder keeps a family value outside the enum within the seed table.
  Wyhash hash(kFamilySeeds[static_cast<std::size_t>(family) % 3]);
  // Each word goes in as a full eight bytes and in a fixed order, so (1, 2) and (2, 1) are
  // different input.
  for (const std::uint64_t word : {widget_id, a, b}) {
    char bytes[sizeof word];
    std::memcpy(bytes, &word, sizeof word);  // every target is little-endian
    hash.update({bytes, sizeof bytes});
  }
  const std::uint64_t id = hash.final();
  return id <= 1 ? 1 : id;
}

std::uint8_t chartHoverValueDecimals(float min, float max) {
  const float q = (max - min) / 100.0f;
  // Equal or reversed bounds fail the second test; infinite bounds, NaN and a span that overflows
  // fail the first.
  if (!std::isfinite(q) || !(q > 0)) return 2;
  if (q >= 1) return 0;
  if (q >= 0.1f) return 1;
  if (q >= 0.01f) return 2;
  return 3;
}

Status emitChartHoverDetail(Builder& builder, WidgetLayoutTree tree, const WidgetRenderTheme& theme,
                            const CanvasWidgetRenderState& state) {
  if (!state.hovered.present || state.hovered.id == 0 || !state.pointer_position_present || tree.empty()) return {};
  const std::optional<std::size_t> index = hoveredChart(tree, state.hovered.id);
  if (!index) return {};
  const Snap snap = Snap::of(theme);
  // Works on a copy, so that the geometry follows the snapped frame while the tree keeps its own.
  WidgetNode chart = tree[*index].node;
  chart.frame = snap.rect(tree[*index].frame);
  const Rect area = widgetLayoutRootBounds(tree).value_or(standardizedRect(tree[*index].frame));
  const ChartHoverDetail detail = chartWidgetHoverDetail(chart, theme, area, state.pointer_x);
  if (!detail.present) return {};

  const ChartDomain domain = chartDomain(chart);
  // Taken from the domain of the whole chart, not from the hovered values, so all rows show the
  // same number of decimals and keep it as the pointer moves.
  const std::uint8_t decimals = chartHoverValueDecimals(domain.min, domain.max);
  const float line = std::max(theme.stroke_thickness, 1.0f);
  // Centred on the anchor before snapping. At scale 1, an anchor of 50.2 with a line of 1 spans
  // 49.7 to 50.7 and is drawn from 50 to 51.
  const Rect hover_line = snap.rect(Rect{detail.anchor_x - line / 2, detail.plot.y, line, detail.plot.height});
  TRY(fillRect(builder, chartHoverDiffId(ChartHoverIdFamily::detail, chart.widget_id, 0, line_part), hover_line,
               paletteColor(theme, ThemeColor::border)));
  TRY(emitDots(builder, chart, detail, domain, theme));
  // Both forms are kept: the box is drawn snapped, while the rows are laid out from the unsnapped
  // one.
  const Rect unsnapped{detail.box_x, detail.box_y, detail.box_width, detail.box_height};
  const Rect box = snap.rect(unsnapped);
  // One less than the theme's label size but at least 10: 12 gives 11, and 10 stays 10.
  const float text_size = std::max(theme.label_text_size - 1, 10.0f);
  TRY(emitBox(builder, chart, detail, box, line, text_size, theme, snap));
  return emitRows(builder, chart, detail, unsnapped, box, text_size, decimals, theme, snap);
}

}  // namespace teskar
