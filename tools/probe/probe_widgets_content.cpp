// teskar-probe widgets: the content widgets, rich-text spans and charts. The
// content kinds join the "emit" verb; spans, chart series and category labels
// are not part of the shared node form, so the operations that need them
// read them from members of their own and attach them to the node.
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "teskar/text/model/text_span.hpp"
#include "teskar/widgets/chart_emitters.hpp"
#include "teskar/widgets/content_emitters.hpp"
#include "teskar/widgets/text_span_emitter.hpp"
#include "tools/probe/probe_canvas_json.hpp"
#include "tools/probe/probe_json.hpp"
#include "tools/probe/probe_widgets.hpp"
#include "tools/probe/probe_widgets_json.hpp"

namespace teskar::probe {
namespace {

// This limit is tested once the whole array has been read, so it rejects a long request but does
// not cut the parsing short.
constexpr std::size_t kSeriesLimit = 64;
// This budget covers all value arrays of a request together, both "values" and "secondValues". For
// example, 64 series of 256 values each come to exactly 16384 and pass, and one value more fails.
constexpr std::size_t kChartValueLimit = 16384;
constexpr std::size_t kCategoryLabelLimit = 512;
constexpr std::size_t kSpanLimit = 1024;

// Appends each element of a JSON array to `out` and adds the array to the running `total`. Both
// `out` and `problem` must be empty on entry: the whole size of `out` is added to the total, and
// the result is false for any problem, even an older one. A later check overwrites the message of
// an earlier one, so the value limit is reported in preference to a bad element.
bool readFloatArray(std::string_view raw, std::vector<float>& out, std::size_t& total, std::string& problem) {
  const bool shaped = forEachElement(raw, [&](std::string_view element) {
    float v = 0;
    if (!readF32(element, v)) problem = "a value is not a number, \"nan\", \"inf\" or \"-inf\"";
    // The slot is filled even when the element could not be read. The caller must therefore drop
    // `out` when the result is false.
    out.push_back(v);
  });
  if (!shaped) problem = "values are not an array";
  total += out.size();
  if (total > kChartValueLimit) problem = "more than 16384 chart values";
  return problem.empty();
}

// The index found here is cast straight to ChartSeriesKind, so the order must follow the enum's
// values: "band" becomes value 2.
constexpr std::string_view kSeriesKinds[] = {"line", "bar", "band"};

// Accepts the kind as a quoted name or as a number, and leaves `kind` at its incoming value when
// the member is absent. That early exit does not look at problems already recorded in `m`, so the
// caller has to test them itself.
bool readSeriesKind(Members& m, ChartSeriesKind& kind) {
  const auto raw = m.raw("kind");
  if (!raw) return true;
  if (raw->starts_with('"')) {
    const std::string_view name = m.text("kind");
    for (std::size_t i = 0; i < std::size(kSeriesKinds); ++i) {
      if (kSeriesKinds[i] == name) kind = static_cast<ChartSeriesKind>(i);
    }
    // An unknown name leaves `kind` as it came in, and that kind's own name then differs from the
    // one given: "pie" matches no entry and is reported here. The modulo keeps the lookup inside
    // the three names even for kind 3.
    if (name != kSeriesKinds[static_cast<std::size_t>(kind) % 3]) m.problem("series kind names no kind");
    return m.problem().empty();
  }
  const std::uint64_t number = m.u64("kind");
  if (number > 3) m.problem("series kind is above 3");
  // The mask only bounds the cast. A number such as 5 becomes 1 here, but it has already been
  // reported, so the caller drops the series.
  kind = static_cast<ChartSeriesKind>(number & 3);
  return m.problem().empty();
}

// Parses one series object and appends it to `data.series` only when all its parts were read. The
// caller ignores the result and looks at `problem`, which is why each failing path must leave a
// message there.
bool readSeries(std::string_view raw, WidgetsInput& in, NodeData& data, std::size_t& total, std::string& problem) {
  Members m(raw, in.texts);
  ChartSeries s;
  s.label = m.text("label");
  // A palette index above 31 wraps instead of being reported, so 33 is read as 1. readSpan, in
  // contrast, rejects such an index.
  s.color = static_cast<std::uint8_t>(m.u64("color") & 0x1f);
  s.area = m.boolean("area") ? 1 : 0;
  // The second test catches problems from the label, colour and area when "kind" is absent and
  // readSeriesKind returns true at once.
  if (!readSeriesKind(m, s.kind) || !m.problem().empty()) {
    problem = m.problem();
    return false;
  }
  for (const auto& [key, slice] : {std::pair{"values", &s.values}, std::pair{"secondValues", &s.second_values}}) {
    const auto values = m.raw(key);
    if (!values) continue;
    // The numbers go into `data.values` before the series takes them, so their storage lasts as
    // long as `data` and not just for this call.
    std::vector<float>& stored = data.values.emplace_back();
    if (!readFloatArray(*values, stored, total, problem)) return false;
    *slice = stored;
  }
  data.series.push_back(s);
  return true;
}

// Reads one span and appends it even when a member is bad; readNodeData then fails, and its
// callers discard `data`.
bool readSpan(std::string_view raw, WidgetsInput& in, NodeData& data, std::string& problem) {
  Members m(raw, in.texts);
  const std::uint64_t weight = m.u64("weight");
  const std::uint64_t color = m.u64("color");
  const std::uint64_t background = m.u64("background");
  // The range is tested on the full 64-bit numbers, before the casts below narrow them. The modulo
  // and masks there merely keep the casts in range: weight 3 would turn into 0, but it has been
  // reported by then.
  if (weight > 2 || color > 31 || background > 31) m.problem("span weight or palette index is out of range");
  data.spans.push_back({.text = m.text("text"),
                        .link = m.text("link"),
                        .scale = static_cast<float>(m.number("scale", 1)),
                        .weight = static_cast<TextSpanWeight>(weight % 3),
                        .italic = static_cast<std::uint8_t>(m.boolean("italic")),
                        .mono = static_cast<std::uint8_t>(m.boolean("mono")),
                        .color = static_cast<std::uint8_t>(color & 0x1f),
                        .has_color = static_cast<std::uint8_t>(m.has("color")),
                        .background = static_cast<std::uint8_t>(background & 0x1f),
                        .has_background = static_cast<std::uint8_t>(m.has("background")),
                        .underline = static_cast<std::uint8_t>(m.boolean("underline")),
                        .strikethrough = static_cast<std::uint8_t>(m.boolean("strikethrough"))});
  // This has to follow the push_back, because the initialisers above read further members and can
  // record problems of their own.
  problem = m.problem();
  return problem.empty();
}

}  // namespace

// Reads the three optional members in turn, with one `problem` and one value total shared by all
// of them. The first member that fails stops the later ones from being read, and its message is
// handed to `m`, from which the operations take their error line.
bool readNodeData(Members& m, WidgetsInput& in, NodeData& data) {
  std::string problem;
  std::size_t total = 0;
  if (const auto raw = m.raw("series")) {
    const bool shaped = forEachElement(*raw, [&](std::string_view element) {
      // The walk over the array cannot be stopped from inside, so elements after a failed one are
      // skipped here. This also keeps `problem` empty on entry to readSeries, as readFloatArray
      // needs.
      if (problem.empty()) readSeries(element, in, data, total, problem);
    });
    if (!shaped) problem = "series is not an array";
    if (data.series.size() > kSeriesLimit) problem = "more than 64 series";
  }
  if (const auto raw = m.raw("categoryLabels"); raw && problem.empty()) {
    // Asking for one label more than allowed lets a list that is too long be told from one of
    // exactly 512.
    for (std::string& label : decodeJsonStringList(*raw, kCategoryLabelLimit + 1)) {
      // The string is moved into `in.texts` first, because the decoded list is a temporary that
      // ends with the loop.
      data.labels.push_back(in.texts.emplace_back(std::move(label)));
    }
    if (data.labels.size() > kCategoryLabelLimit) problem = "more than 512 category labels";
  }
  if (const auto raw = m.raw("spans"); raw && problem.empty()) {
    const bool shaped = forEachElement(*raw, [&](std::string_view element) {
      if (problem.empty()) readSpan(element, in, data, problem);
    });
    if (!shaped) problem = "spans is not an array";
    if (data.spans.size() > kSpanLimit) problem = "more than 1024 spans";
  }
  if (!problem.empty()) m.problem(problem);
  return problem.empty();
}

namespace {

// A node (its render copy, with the slices attached) and a theme.
struct Args {
  WidgetLayoutNode laid_out;
  std::unique_ptr<WidgetRenderTheme> theme = std::make_unique<WidgetRenderTheme>();
  NodeData data;

  // Builds a fresh copy on each call. The series, labels and spans of `data` replace whatever the
  // parsed node held, even when they are empty. Keep the Args alive while the copy is in use, as
  // its slices are taken from `data`.
  WidgetNode node() const {
    WidgetNode copy = laid_out.node;
    copy.frame = laid_out.frame;
    copy.chart_series = data.series;
    copy.chart_category_labels = data.labels;
    copy.spans = data.spans;
    return copy;
  }
};

// Stops at the first reader that fails, and the message is then found in `m`. A request may leave
// out the node and the theme: the tests ask for chartDomain with nothing but a series.
bool readArgs(Members& m, WidgetsInput& in, Args& args) {
  return nodeMember(m, "node", in, args.laid_out) && themeMember(m, "theme", in, *args.theme) &&
         readNodeData(m, in, args.data);
}

// ---------------------------------------------------------------- numbers

std::string domainOp(Members& m, WidgetsInput& in) {
  Args args;
  if (!readArgs(m, in, args)) return errorLine(m.problem());
  // The domain need not be the plain range of the values: in the tests, bars of 3 and 5 answer min
  // 0 and max 5.
  const ChartDomain d = chartDomain(args.node());
  JsonLine j;
  return j.raw("{").key("min").f32(d.min).key("max").f32(d.max).raw("}").take();
}

std::string latticeOp(Members& m, WidgetsInput& in) {
  const std::uint64_t intervals = m.u64("intervals");
  float min = 0, max = 0;
  const auto raw_min = m.raw("min");
  const auto raw_max = m.raw("max");
  // The raw members go through readF32, so a missing bound and an unreadable one get the same
  // answer. This comes before the test of `m`, so a bad bound is reported ahead of a bad
  // "intervals".
  if (!raw_min || !raw_max || !readF32(*raw_min, min) || !readF32(*raw_max, max)) {
    return errorLine("min and max must be numbers");
  }
  if (!m.problem().empty()) return errorLine(m.problem());
  (void)in;
  // The interval count is a request, not the result: 12 intervals over 0 to 1 give 11 ticks with a
  // step of 0.1.
  const ChartTickLattice lattice = chartTickLattice(intervals, min, max);
  JsonLine j;
  j.raw("{").key("tickCount").u64(lattice.tick_count).key("first").f32(lattice.first);
  j.key("step").f32(lattice.step).key("decimals").u64(lattice.decimals).key("ticks").raw("[");
  for (std::size_t i = 0; i < lattice.tick_count; ++i) j.raw(i ? "," : "").f32(lattice.ticks[i]);
  return j.raw("]}").take();
}

std::string formatOp(Members& m, WidgetsInput&) {
  const std::uint64_t decimals = m.u64("decimals");
  float value = 0;
  const auto raw = m.raw("value");
  if (!raw || !readF32(*raw, value)) return errorLine("value must be a number, \"nan\", \"inf\" or \"-inf\"");
  // The limit has to be tested before the narrowing cast below, which would turn 256 into 0.
  if (decimals > 255) m.problem("decimals is above 255");
  if (!m.problem().empty()) return errorLine(m.problem());
  char buffer[kChartValueTextBytes];
  JsonLine j;
  return j.raw("{").key("text").str(formatChartValue(buffer, static_cast<std::uint8_t>(decimals), value)).raw("}").take();
}

// ---------------------------------------------------------------- geometry

std::string plotRectOp(Members& m, WidgetsInput& in) {
  Args args;
  if (!readArgs(m, in, args)) return errorLine(m.problem());
  JsonLine j;
  j.raw("{").key("rect");
  writeRect(j, chartWidgetPlotRect(args.node(), *args.theme));
  return j.raw("}").take();
}

// Needs no node or theme: the values and plot are required, while the domain falls back to 0 to 1.
// With values 0, "nan", 1 in a plot 100 wide and 10 high, the answer is [0,10] and [100,0]. The
// "nan" yields no point but still takes up its place along x, and larger values lie nearer the
// top.
std::string polylineOp(Members& m, WidgetsInput& in) {
  std::vector<float> values;
  std::size_t total = 0;
  std::string problem;
  const auto raw = m.raw("values");
  if (!raw || !readFloatArray(*raw, values, total, problem)) return errorLine(raw ? problem : "values is missing");
  float domain[2] = {0, 1};
  Rect plot;
  if (const auto d = m.raw("domain"); d && !readFloats(*d, domain, 2)) return errorLine("domain is not [min, max]");
  if (const auto p = m.raw("plot"); !p || !readRect(*p, plot)) return errorLine("plot is not a rectangle");
  const float inset = static_cast<float>(m.number("inset"));
  if (!m.problem().empty()) return errorLine(m.problem());
  (void)in;
  JsonLine j;
  j.raw("{").key("points").raw("[");
  // The span refers to storage that this function does not own, so the points are written out at
  // once and not kept.
  const std::span<const Point> points = chartPolylinePoints(values, {domain[0], domain[1]}, plot, inset);
  for (std::size_t i = 0; i < points.size(); ++i) {
    j.raw(i ? ",[" : "[").f32(points[i].x).raw(",").f32(points[i].y).raw("]");
  }
  return j.raw("]}").take();
}

std::string hoverIndexOp(Members& m, WidgetsInput& in) {
  NodeData data;
  if (!readNodeData(m, in, data)) return errorLine(m.problem());
  float fraction = 0;
  const auto raw = m.raw("fraction");
  if (!raw || !readF32(*raw, fraction)) return errorLine("fraction must be a number, \"nan\", \"inf\" or \"-inf\"");
  // An empty result is answered as null, which keeps it apart from index 0.
  const std::optional<std::uint64_t> index = chartHoverIndex(data.series, fraction);
  JsonLine j;
  j.raw("{").key("index");
  index ? (void)j.u64(*index) : (void)j.raw("null");
  return j.raw("}").take();
}

std::string hoverDetailOp(Members& m, WidgetsInput& in) {
  Args args;
  if (!readArgs(m, in, args)) return errorLine(m.problem());
  Rect bounds;
  if (const auto raw = m.raw("bounds"); !raw || !readRect(*raw, bounds)) return errorLine("bounds is not a rectangle");
  const float pointer_x = static_cast<float>(m.number("pointerX"));
  if (!m.problem().empty()) return errorLine(m.problem());
  const ChartHoverDetail d = chartWidgetHoverDetail(args.node(), *args.theme, bounds, pointer_x);
  JsonLine j;
  j.raw("{").key("present").boolean(d.present);
  // Without a hover detail the answer ends after "present", so a reader must test that member
  // before looking for the others.
  if (d.present) {
    j.key("categoryIndex").u64(d.category_index).key("plot");
    writeRect(j, d.plot);
    j.key("anchorX").f32(d.anchor_x).key("boxX").f32(d.box_x).key("boxY").f32(d.box_y);
    j.key("boxWidth").f32(d.box_width).key("boxHeight").f32(d.box_height);
  }
  return j.raw("}").take();
}

std::string colorValueOp(Members& m, WidgetsInput& in) {
  auto theme = std::make_unique<WidgetRenderTheme>();
  if (!themeMember(m, "theme", in, *theme)) return errorLine(m.problem());
  const std::uint64_t index = m.u64("index");
  // The index is checked at full width because the cast below would wrap 256 to 0 and answer with
  // a wrong palette entry.
  if (index > 255) m.problem("index is above 255");
  if (!m.problem().empty()) return errorLine(m.problem());
  JsonLine j;
  j.raw("{").key("color");
  writeColor(j, textSpanColorValue(theme->palette, static_cast<std::uint8_t>(index)));
  return j.raw("}").take();
}

// ---------------------------------------------------------------- drawing

template <Status (*Emit)(Builder&, const WidgetNode&, const WidgetRenderTheme&)>
std::string emitWithDataOp(Members& m, WidgetsInput& in) {
  Args args;
  if (!readArgs(m, in, args)) return errorLine(m.problem());
  auto probe_builder = std::make_unique<ProbeBuilder>();
  if (!startProbeBuilder(m, *probe_builder)) return errorLine(m.problem());
  // The length must be taken here, before the emitter runs. It counts the blank commands already
  // in the builder, and commandsAnswer starts after them. Reading it inside the call below would
  // leave its order against Emit unspecified.
  const std::size_t first = probe_builder->builder.length;
  return commandsAnswer(*probe_builder, first, Emit(probe_builder->builder, args.node(), *args.theme));
}

// The constructor registers these entries during static initialisation, whose order across source
// files is unspecified, so no entry may rely on another file's table being filled already.
const WidgetEmitters kContentEmitters({
    {WidgetKind::text, &emitTextWidget},
    {WidgetKind::icon, &emitIconWidget},
    {WidgetKind::image, &emitImageWidget},
    {WidgetKind::avatar, &emitAvatarWidget},
    {WidgetKind::badge, &emitBadgeWidget},
    {WidgetKind::status_bar, &emitStatusBarWidget},
    {WidgetKind::data_cell, &emitDataCellContent},
    {WidgetKind::separator, &emitSeparatorWidget},
    {WidgetKind::skeleton, &emitSkeletonWidget},
    {WidgetKind::split_divider, &emitSplitDividerWidget},
    {WidgetKind::chart, &emitChartWidget},
});

// The last three emitters also stand in the table above. Here they run through emitWithDataOp,
// which attaches the series, labels and spans that "emit" does not read.
const WidgetsOperations kContentOperations({
    {"chartDomain", &domainOp},
    {"chartTickLattice", &latticeOp},
    {"formatChartValue", &formatOp},
    {"chartWidgetPlotRect", &plotRectOp},
    {"chartPolylinePoints", &polylineOp},
    {"chartHoverIndex", &hoverIndexOp},
    {"chartWidgetHoverDetail", &hoverDetailOp},
    {"textSpanColorValue", &colorValueOp},
    {"emitChartWidget", &emitWithDataOp<&emitChartWidget>},
    {"emitTextWidget", &emitWithDataOp<&emitTextWidget>},
    {"emitDataCellContent", &emitWithDataOp<&emitDataCellContent>},
});

}  // namespace
}  // namespace teskar::probe
