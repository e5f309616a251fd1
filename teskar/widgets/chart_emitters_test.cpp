/*
 * Tests the chart widget from its numbers up to its drawn commands. The first groups call the pure
 * helpers directly and compare domain, ticks, label text, plot rectangle, polyline points and
 * hover results with values worked out by hand. The drawing group then runs emitChartWidget
 * against a CommandTarget and reads back the recorded commands, whose order, ids and geometry must
 * agree with those helpers. Label text goes into a render scratch shared by all callers on the
 * thread, so tests that draw or fill labels reset it with resetFrameLabels.
 */
#include "teskar/widgets/chart_emitters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "teskar/canvas/model/builder.hpp"
#include "teskar/widgets/emitter_fixture.hpp"
#include "teskar/canvas/model/widget_render_scratch.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"

namespace teskar {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The widget id is 9 because id 0 is anonymous and would give diff ids of 0, which the id checks
// below could not tell apart. Padding, labels and axis stay unset, so the plot equals the frame
// unless a test changes them.
WidgetNode chartNode(std::span<const ChartSeries> series, Rect frame = {0, 0, 400, 200}) {
  WidgetNode node;
  node.kind = WidgetKind::chart;
  node.widget_id = 9;
  node.frame = frame;
  node.chart_series = series;
  return node;
}

// `second` is the lower edge of a band; the other kinds in these tests leave it empty.
ChartSeries series(ChartSeriesKind kind, std::span<const float> values, std::span<const float> second = {}) {
  return {.values = values, .second_values = second, .kind = kind};
}

// Each case gives one series and optional explicit bounds. A bar series pulls 0 into the domain
// because bars stand on it, so 3 and 5 give 0 to 5, while a line keeps 3 to 5. A domain without
// width is widened by half a unit each way: the single value 4 gives 3.5 to 4.5. An explicit
// minimum of 7 above the data maximum 5 is handled the same way around 7, giving 6.5 to 7.5.
TEST(ChartNumbers, Domain) {
  const float none[] = {kNaN, kInf};
  const float three_five[] = {3, 5};
  const float four[] = {4};
  struct Case {
    const char* name;
    ChartSeries one;
    // Written as {value, set}; an empty pair of braces leaves the bound to the data.
    OptionalValue<float> min, max;
    ChartDomain expected;
  };
  const Case cases[] = {
      {"nothing finite", series(ChartSeriesKind::line, none), {}, {}, {0, 1}},
      {"bar takes in 0", series(ChartSeriesKind::bar, three_five), {}, {}, {0, 5}},
      {"line keeps its range", series(ChartSeriesKind::line, three_five), {}, {}, {3, 5}},
      {"one value widens by half", series(ChartSeriesKind::line, four), {}, {}, {3.5f, 4.5f}},
      {"explicit bounds win", series(ChartSeriesKind::bar, three_five), {1, true}, {9, true}, {1, 9}},
      {"explicit NaN is ignored", series(ChartSeriesKind::line, three_five), {kNaN, true}, {}, {3, 5}},
      {"crossed bounds", series(ChartSeriesKind::line, three_five), {7, true}, {}, {6.5f, 7.5f}},
      {"band lower edge counts", series(ChartSeriesKind::band, four, three_five), {}, {}, {3, 5}},
  };
  for (const Case& c : cases) {
    WidgetNode node = chartNode({&c.one, 1});
    node.chart_domain_min = c.min;
    node.chart_domain_max = c.max;
    const ChartDomain d = chartDomain(node);
    EXPECT_EQ(d.min, c.expected.min) << c.name;
    EXPECT_EQ(d.max, c.expected.max) << c.name;
  }
}

// A range of 5 over 5 intervals gives step 1 and six ticks, one more than there are intervals. For
// 0 to 1 over 12 intervals the raw step is about 0.083 and the lattice settles on 0.1, so only 11
// ticks come out.
TEST(ChartNumbers, TickLattice) {
  const ChartTickLattice five = chartTickLattice(5, 0, 5);
  EXPECT_EQ(five.step, 1);
  EXPECT_EQ(five.first, 0);
  EXPECT_EQ(five.tick_count, 6);
  EXPECT_EQ(five.decimals, 0);
  EXPECT_EQ(five.ticks[5], 5);

  // Worked in double: 0.01 × 10 is 0.1 there (in f32 it falls just below).
  const ChartTickLattice tenths = chartTickLattice(12, 0, 1);
  EXPECT_EQ(tenths.step, 0.1f);
  EXPECT_EQ(tenths.decimals, 1);
  EXPECT_EQ(tenths.tick_count, 11);
  EXPECT_EQ(tenths.ticks[3], 0.3f);
  EXPECT_EQ(tenths.ticks[10], 1.0f);

  // More than 12 intervals count as 12; a negative start rounds up to the step.
  const ChartTickLattice capped = chartTickLattice(200, -3, 9);
  // A range of 12 over the capped 12 intervals gives step 1 and ticks from -3 to 9. These 13 ticks
  // fill the tick array exactly, which is why the cap matters.
  EXPECT_EQ(capped.step, 1);
  EXPECT_EQ(capped.first, -3);
  EXPECT_EQ(capped.tick_count, 13);

  // No interval or no width: no ticks, two decimals.
  for (const ChartTickLattice& empty : {chartTickLattice(0, 0, 1), chartTickLattice(4, 2, 2)}) {
    EXPECT_EQ(empty.tick_count, 0);
    EXPECT_EQ(empty.decimals, 2);
  }
}

// -1.25 is exact in binary, so one decimal is a true tie and the expected "-1.2" pins rounding to
// the even digit. 120 with no decimals must keep its last zero, since zeros are dropped only after
// a point. The largest float has 39 digits; with a point and the capped 6 decimals that makes 46
// bytes, within the 48 of the buffer.
TEST(ChartNumbers, Format) {
  struct Case {
    float value;
    std::uint8_t decimals;
    std::string_view expected;
  };
  const Case cases[] = {
      {2.5f, 2, "2.5"}, {3, 1, "3"},         {-0.001f, 2, "0"},    {kNaN, 2, "nan"},  {-kInf, 0, "-inf"},
      {kInf, 0, "inf"}, {120, 0, "120"},     {-1.25f, 1, "-1.2"},  {0.1f, 3, "0.1"},  {-0.0f, 0, "0"},
      {std::numeric_limits<float>::max(), 255, "340282346638528859811704183484516925440"},
  };
  for (const Case& c : cases) {
    char buffer[kChartValueTextBytes];
    EXPECT_EQ(formatChartValue(buffer, c.decimals, c.value), c.expected) << c.value;
  }
}

// The padding alone turns the frame into x 10 + 10 = 20, y 20 + 4 = 24, width 300 - 10 - 6 = 284
// and height 100 - 4 - 8 = 88. Later steps add category labels and the value axis to the same
// node, so the effects build up.
TEST(ChartGeometry, PlotRectLeavesRoomForLabels) {
  const float values[] = {0, 5};
  const ChartSeries one = series(ChartSeriesKind::line, values);
  const std::string_view labels[] = {"a", "b"};
  WidgetNode node = chartNode({&one, 1}, {10, 20, 300, 100});
  node.padding[0] = 4;  // top, right, bottom, left
  node.padding[1] = 6;
  node.padding[2] = 8;
  node.padding[3] = 10;
  const WidgetRenderTheme& theme = defaultWidgetRenderTheme;
  EXPECT_EQ(chartWidgetPlotRect(node, theme), (Rect{20, 24, 284, 88}));

  node.chart_category_labels = labels;  // label size 11: 1.25 × 11 + 6 below
  EXPECT_EQ(chartWidgetPlotRect(node, theme), (Rect{20, 24, 284, 88 - 19.75f}));

  node.chart_value_axis = 1;  // widest tick label, rounded up, plus 6 on the left
  const Rect with_axis = chartWidgetPlotRect(node, theme);
  // The label width depends on text measurement, so only its limits are checked: x lies beyond 20
  // + 6, the right edge stays at 10 + 300 - 6 = 304, and x is a whole number because the label
  // width is rounded up.
  EXPECT_GT(with_axis.x, 26);
  EXPECT_EQ(with_axis.x + with_axis.width, 304);
  EXPECT_EQ(with_axis.x, std::ceil(with_axis.x));

  node.padding[3] = 500;  // padding wider than the frame leaves an empty plot
  EXPECT_EQ(chartWidgetPlotRect(node, theme).width, 0);
}

// Four values over a width of 300 stand 100 apart, so x runs 10, 110, 210, 310. The NaN at index 1
// yields no point, but the later ones don't move up into its place. Larger values lie higher: 1 is
// at y 0 and 0 is at y 100.
TEST(ChartGeometry, PolylineGapsAndLimit) {
  const Rect plot{10, 0, 300, 100};
  const float gap[] = {0, kNaN, 1, 0.5f};
  const std::span<const Point> points = chartPolylinePoints(gap, {0, 1}, plot, 0);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0], (Point{10, 100}));
  EXPECT_EQ(points[1], (Point{210, 0}));  // index 2 keeps its x
  EXPECT_EQ(points[2], (Point{310, 50}));

  std::vector<float> many(300, 0.5f);
  // This call writes the same thread scratch that `points` views, so `points` must not be read
  // from here on.
  const std::span<const Point> first = chartPolylinePoints(many, {0, 1}, plot, 2);
  ASSERT_EQ(first.size(), kChartPolylinePointLimit);
  // The inset of 2 moves the ends to 10 + 2 and 310 - 2. The spacing is worked out from the 256
  // points kept, not from the 300 given.
  EXPECT_EQ(first.front().x, 12);
  EXPECT_EQ(first.back().x, 308);  // the 256th value reaches the far side
  EXPECT_EQ(first.back().y, 50);

  const float one[] = {1};
  const std::span<const Point> single = chartPolylinePoints(one, {0, 1}, plot, 2);
  ASSERT_EQ(single.size(), 1u);
  // One value has no spacing to spread over, so it sits in the middle of the plot, 10 + 300 / 2 =
  // 160. Its value is the domain maximum, which puts it at the top plus the inset.
  EXPECT_EQ(single[0], (Point{160, 2}));
  EXPECT_TRUE(chartPolylinePoints({}, {0, 1}, plot, 0).empty());
}

// Bars are hit by slot and lines by nearest point. With four bars, 0.2 × 4 = 0.8 lies in slot 0,
// and fraction 1 would be slot 4 but is held to 3. With four line points there are three gaps, so
// 0.5 × 3 = 1.5 goes to index 2. Finite fractions outside 0 to 1 are clamped to an end, whereas
// NaN and infinity give no index.
TEST(ChartGeometry, HoverIndex) {
  const float four[] = {1, 2, 3, 4};
  const ChartSeries bar = series(ChartSeriesKind::bar, four);
  const ChartSeries line = series(ChartSeriesKind::line, four);
  const ChartSeries single = series(ChartSeriesKind::line, std::span(four, 1));
  struct Case {
    const ChartSeries* one;
    float fraction;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {&bar, 1, 3},       {&line, 1, 3},          {&line, 0.5f, 2},   {&bar, 0.5f, 2},   {&bar, 0.2f, 0},
      {&line, -4, 0},     {&bar, 7, 3},           {&line, kNaN, {}},  {&line, kInf, {}}, {&single, 0.9f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(chartHoverIndex({c.one, 1}, c.fraction), c.expected) << c.fraction;
  EXPECT_EQ(chartHoverIndex({}, 0.5f), std::nullopt);
}

// Pointer x 10 is nearest to the first of four points, at x 0, and 399 is nearest to the last, at
// x 400. The box is two text lines of 15 plus 2 plus 16, so 48 high, and centred at y 76. On the
// right, a box starting at 412 would leave the bounds, hence the flip.
TEST(ChartGeometry, HoverDetailBox) {
  const float values[] = {1, 2, 3, 4};
  const ChartSeries line = series(ChartSeriesKind::line, values);
  WidgetNode node = chartNode({&line, 1}, {0, 0, 400, 200});
  const Rect bounds{0, 0, 400, 200};
  EXPECT_FALSE(chartWidgetHoverDetail(node, defaultWidgetRenderTheme, bounds, 10).present);  // flag off

  node.chart_hover_detail = 1;
  const ChartHoverDetail left = chartWidgetHoverDetail(node, defaultWidgetRenderTheme, bounds, 10);
  ASSERT_TRUE(left.present);
  EXPECT_EQ(left.category_index, 0u);
  EXPECT_EQ(left.anchor_x, 0);
  EXPECT_EQ(left.box_x, 12);  // right of the anchor
  EXPECT_EQ(left.box_height, 1.25f * 12 * 2 + 2 + 16);
  EXPECT_EQ(left.box_y, (200 - left.box_height) / 2);

  const ChartHoverDetail right = chartWidgetHoverDetail(node, defaultWidgetRenderTheme, bounds, 399);
  ASSERT_TRUE(right.present);
  EXPECT_EQ(right.category_index, 3u);
  EXPECT_EQ(right.anchor_x, 400);
  EXPECT_EQ(right.box_x, 400 - 12 - right.box_width);  // flipped to the left

  node.kind = WidgetKind::text;
  EXPECT_FALSE(chartWidgetHoverDetail(node, defaultWidgetRenderTheme, bounds, 10).present);
}

// Values cycle through 0 to 6, all finite, so no gaps change the expected point counts.
std::vector<float> ramp(std::size_t count) {
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(i % 7);
  return values;
}

// Both edges hold 300 values and are cut to 256 points each, followed by one close element.
TEST(ChartDrawing, LongBandEdgesShareTheirPositions) {
  const std::vector<float> upper = ramp(300);
  std::vector<float> lower(300, -1.0f);
  const ChartSeries band = series(ChartSeriesKind::band, upper, lower);
  const WidgetNode node = chartNode({&band, 1});
  CommandTarget b;
  ASSERT_TRUE(emitChartWidget(*b.builder, node, defaultWidgetRenderTheme));
  ASSERT_EQ(b.commands().size(), 1u);
  const CanvasCommand& fill = b.commands()[0];
  ASSERT_EQ(fill.kind, CanvasCommandKind::fill_path);
  EXPECT_EQ(fill.paint.color.a, 0.25f);
  const std::span<const PathElement> e = fill.elements;
  ASSERT_EQ(e.size(), 256u + 256u + 1u);
  EXPECT_EQ(e.back().verb, PathVerb::close);
  for (std::size_t i = 0; i < 256; ++i) {
    // Upper point i and lower point i (walked backwards) share one x.
    EXPECT_EQ(e[i].points[0].x, e[511 - i].points[0].x) << i;
  }
}

// Three upper points, two corners on the base line and a close make six elements. The corners run
// right to left, so that the outline continues from the last upper point instead of crossing
// itself.
TEST(ChartDrawing, ShortBandWithoutLowerEdgeClosesOnTheBaseLine) {
  const float upper[] = {2, 4, 3};
  const ChartSeries band = series(ChartSeriesKind::band, upper);
  const WidgetNode node = chartNode({&band, 1});
  CommandTarget b;
  ASSERT_TRUE(emitChartWidget(*b.builder, node, defaultWidgetRenderTheme));
  const std::span<const PathElement> e = b.commands()[0].elements;
  ASSERT_EQ(e.size(), 6u);
  const float base_y = 200;  // domain 2 … 4, base value 2 at the bottom
  EXPECT_EQ(e[3].points[0], (Point{400, base_y}));
  EXPECT_EQ(e[4].points[0], (Point{0, base_y}));
}

// A chart with a line and a bar series, the value axis, category labels and
// the base line flag.
struct MixedChart {
  // The member arrays have their default values before this body runs, so the series can be built
  // from them here. Together the values span 0 to 4, the domain that OrderAndIds relies on.
  MixedChart() {
    s[0] = series(ChartSeriesKind::line, line_values);
    s[1] = series(ChartSeriesKind::bar, bar_values);
    s[1].color = 11;
    node = chartNode(s);
    node.chart_category_labels = labels;
    node.chart_value_axis = 1;
    node.chart_base_line = 1;
    node.chart_tick_count = 4;
  }
  float line_values[3] = {1, 4, 2};
  float bar_values[3] = {2, 0, 3};
  ChartSeries s[2];
  std::string_view labels[3] = {"Jan", "Feb", "Mar"};
  WidgetNode node;
};

// The expected list is 3 grid lines, 1 base line, 5 value labels, 3 category labels, 1 line stroke
// and 2 bars. Hence the fixed indices further down: 3 is the base line, 4 to 8 are value labels, 9
// is "Jan", 12 the stroke and 13 the first bar. A change in drawing order shifts them all.
TEST(ChartDrawing, OrderAndIds) {
  const MixedChart chart;
  resetFrameLabels(widgetRenderScratch());
  CommandTarget b;
  ASSERT_TRUE(emitChartWidget(*b.builder, chart.node, defaultWidgetRenderTheme));
  const ChartTickLattice lattice = chartTickLattice(5, 0, 4);  // ticks 0 … 4
  ASSERT_EQ(lattice.tick_count, 5);
  using K = CanvasCommandKind;
  std::vector<K> expected(3, K::fill_rect);  // grid lines strictly inside 0 … 4
  expected.push_back(K::fill_rect);          // base line
  expected.insert(expected.end(), 5, K::draw_text);
  expected.insert(expected.end(), 3, K::draw_text);
  expected.push_back(K::stroke_path);
  expected.insert(expected.end(), 2, K::fill_rounded_rect);  // the bar at 0 is the base value
  EXPECT_EQ(commandKinds(b.commands()), expected);

  std::set<std::uint64_t> ids;
  for (const CanvasCommand& c : b.commands()) {
    // Hashes below 2 are replaced, and 0 means no id, so a drawn command of a named widget is
    // expected at 2 or above.
    EXPECT_GE(c.diff_id, 2u);
    ids.insert(c.diff_id);
  }
  EXPECT_EQ(ids.size(), b.commands().size());

  const std::span<const CanvasCommand> cmds = b.commands();
  EXPECT_EQ(cmds[4].text.text, "0");
  EXPECT_EQ(cmds[8].text.text, "4");
  EXPECT_EQ(cmds[9].text.text, "Jan");
  EXPECT_EQ(cmds[12].stroke.width, 1.5f);
  EXPECT_EQ(cmds[13].paint.color, defaultWidgetRenderTheme.palette[11]);
  const Rect plot = chartWidgetPlotRect(chart.node, defaultWidgetRenderTheme);
  EXPECT_EQ(cmds[3].rect, (Rect{plot.x, plot.y + plot.height - 0.5f, plot.width, 1}));  // base line at 0
  for (std::size_t i = 4; i < 9; ++i) {  // value labels end 6 left of the plot
    EXPECT_LE(cmds[i].text.x, plot.x - 6);
  }

  // Drawn again, the same list.
  resetFrameLabels(widgetRenderScratch());
  CommandTarget again;
  // Diff ids match commands between frames, so drawing an unchanged node twice must give the same
  // ids, positions and text.
  ASSERT_TRUE(emitChartWidget(*again.builder, chart.node, defaultWidgetRenderTheme));
  ASSERT_EQ(again.commands().size(), cmds.size());
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    const CanvasCommand& x = cmds[i];
    const CanvasCommand& y = again.commands()[i];
    EXPECT_EQ(x.diff_id, y.diff_id);
    EXPECT_EQ(x.rect, y.rect);
    EXPECT_EQ(x.text.text, y.text.text);
    EXPECT_EQ(x.text.x, y.text.x);
    EXPECT_EQ(x.elements.size(), y.elements.size());
  }
}

// A line with a single point has no length to stroke and becomes a round dot as wide as twice the
// stroke. The area series draws its fill before its stroke, so the stroke lies on top. The fill
// has two points, two base line corners and a close.
TEST(ChartDrawing, LineSeriesShapes) {
  const float one[] = {3};
  const float two[] = {1, 2};
  ChartSeries dot = series(ChartSeriesKind::line, one);
  ChartSeries area = series(ChartSeriesKind::line, two);
  area.area = 1;
  const ChartSeries both[] = {dot, area};
  WidgetNode node = chartNode(both);
  node.stroke_width = {4, true};
  CommandTarget b;
  ASSERT_TRUE(emitChartWidget(*b.builder, node, defaultWidgetRenderTheme));
  ASSERT_EQ(commandKinds(b.commands()), (std::vector{CanvasCommandKind::fill_rounded_rect, CanvasCommandKind::fill_path,
                                              CanvasCommandKind::stroke_path}));
  const CanvasCommand& d = b.commands()[0];
  EXPECT_EQ(d.rect.width, 8);  // max(2 × 4, 2)
  EXPECT_EQ(d.radii.top_left, 4);
  EXPECT_EQ(b.commands()[1].paint.color.a, 0.18f);
  EXPECT_EQ(b.commands()[1].elements.size(), 5u);
  EXPECT_EQ(b.commands()[2].stroke.width, 4);
  EXPECT_EQ(b.commands()[2].elements[0].points[0].x, 2);  // inset by half the width
}

TEST(ChartDrawing, BarsStandOnTheBaseValue) {
  const float values[] = {2, -1, kNaN, 4};
  const ChartSeries bars = series(ChartSeriesKind::bar, values);
  const WidgetNode node = chartNode({&bars, 1}, {0, 0, 400, 250});
  CommandTarget b;
  ASSERT_TRUE(emitChartWidget(*b.builder, node, defaultWidgetRenderTheme));
  // Domain -1 … 4: 50 points per unit, base value 0 at y 200; slot 100, gap 4.
  const std::span<const CanvasCommand> c = b.commands();
  ASSERT_EQ(commandKinds(c), std::vector<CanvasCommandKind>(3, CanvasCommandKind::fill_rounded_rect));
  // Value 2 is 2 × 50 = 100 high and ends at y 200. The NaN draws nothing but keeps its slot, so
  // the last bar starts at 3 × 100 + 2 = 302.
  EXPECT_EQ(c[0].rect, (Rect{2, 100, 96, 100}));
  EXPECT_EQ(c[1].rect, (Rect{102, 200, 96, 50}));  // below the base line
  EXPECT_EQ(c[2].rect, (Rect{302, 0, 96, 200}));
  EXPECT_EQ(c[0].radii.top_left, 1);
  EXPECT_NE(c[0].diff_id, c[2].diff_id);
}

TEST(ChartDrawing, Failures) {
  const MixedChart chart;
  {
    // Room for five commands runs out among the value labels. The five already appended stay in
    // the list after the error.
    CommandTarget small(5);
    resetFrameLabels(widgetRenderScratch());
    EXPECT_EQ(emitChartWidget(*small.builder, chart.node, defaultWidgetRenderTheme).error(),
              Error::DisplayListFull);
    EXPECT_EQ(small.commands().size(), 5u);
  }
  {
    CommandTarget b;
    WidgetRenderScratch& scratch = widgetRenderScratch();
    // One free byte cannot hold the five value labels. The scratch outlives this block, so it is
    // reset afterwards, or the next block would fail on labels before reaching its path.
    scratch.used_bytes = kWidgetLabelScratchBytes - 1;
    EXPECT_EQ(emitChartWidget(*b.builder, chart.node, defaultWidgetRenderTheme).error(),
              Error::ChartLabelBytesFull);
    resetFrameLabels(scratch);
  }
  {
    CommandTarget b;
    // Two free elements are too few for the line through three points.
    b.builder->path_element_count = kBuilderPathElementCapacity - 2;
    EXPECT_EQ(emitChartWidget(*b.builder, chart.node, defaultWidgetRenderTheme).error(),
              Error::ChartPathElementListFull);
  }
  {
    CommandTarget b;
    WidgetNode empty = chart.node;
    // A frame without width is not an error: the call succeeds and draws nothing.
    empty.frame = {0, 0, 0, 100};
    ASSERT_TRUE(emitChartWidget(*b.builder, empty, defaultWidgetRenderTheme));
    EXPECT_TRUE(b.commands().empty());
  }
}

}  // namespace
}  // namespace teskar
