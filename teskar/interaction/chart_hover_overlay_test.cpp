/*
 * Runs emitChartHoverDetail on a tree of one chart and checks the commands it appends. Each test
 * builds a ChartScene, changes its chart, theme or state, places the pointer and calls emit;
 * commands are then looked up by id rather than by position, so the tests rely on chartHoverDiffId
 * giving the same ids here as in the drawing code.
 */
#include "teskar/interaction/chart_hover_overlay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "teskar/widgets/chart_emitters.hpp"
#include "teskar/widgets/model/chart_series.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

constexpr std::uint64_t kChart = 9;

// One chart filling a 400 × 300 view, hovered with the pointer at `x`.
struct ChartScene {
  std::vector<ChartSeries> series;
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, WidgetKind::chart, kChart, {0, 0, 400, 300}}});
  WidgetRenderTheme theme;
  CanvasWidgetRenderState state;
  std::unique_ptr<Builder> builder = std::make_unique<Builder>();
  std::vector<CanvasCommand> items = std::vector<CanvasCommand>(kDisplayListCommandCapacity);

  // Leaves the scene in a state that passes every check on the hover state and the chart; a test
  // still has to place the pointer with pointAt.
  explicit ChartScene(std::vector<ChartSeries> s) : series(std::move(s)) {
    chart().chart_hover_detail = 1;
    chart().chart_series = series;
    state.hovered = {kChart, true};
    state.pointer_position_present = true;
  }
  WidgetNode& chart() { return nodes[0].node; }
  Rect plot() { return chartWidgetPlotRect(nodes[0].node, theme); }
  // 0 is the left edge of the plot and 1 the right one. The plot is worked out from the chart and
  // theme as they are at the call, so changes that affect it belong before this.
  void pointAt(float fraction) { state.pointer_x = plot().x + plot().width * fraction; }

  // Starts the builder afresh over the same `items` on each call, so a list from an earlier call
  // must not be read after a new one; keep copies of what is needed.
  std::span<const CanvasCommand> emit() {
    startBuilder(*builder, items);
    EXPECT_TRUE(emitChartHoverDetail(*builder, nodes, theme, state));
    return builtCommands(*builder);
  }
};

// Null when no command has the id, which is how the tests check that something was not drawn.
const CanvasCommand* withId(std::span<const CanvasCommand> list, std::uint64_t id) {
  for (const CanvasCommand& c : list) {
    if (c.diff_id == id) return &c;
  }
  return nullptr;
}

// k is the part by number: 0 line, 1 shadow, 2 box, 3 border, 4 label.
std::uint64_t detailId(std::uint64_t k) { return chartHoverDiffId(ChartHoverIdFamily::detail, kChart, 0, k); }
std::uint64_t dotId(std::uint64_t s) { return chartHoverDiffId(ChartHoverIdFamily::dot, kChart, s, 0); }
// k is the part by number: 0 swatch, 1 name, 2 value; s is the index of the series in the chart.
std::uint64_t rowId(std::uint64_t s, std::uint64_t k) { return chartHoverDiffId(ChartHoverIdFamily::row, kChart, s, k); }

// A hundredth of the span decides: 0..50 gives 0.5 and so 1 decimal, 0..0.5 gives 0.005 and so 3.
// The last three cases, an empty, an infinite and a reversed span, fall back to 2.
TEST(ChartHoverOverlay, ValueDecimalsFollowTheDomain) {
  const struct {
    float min, max;
    std::uint8_t decimals;
  } cases[] = {{0, 1000, 0}, {0, 50, 1}, {0, 5, 2}, {0, 0.5f, 3}, {3, 3, 2}, {0, INFINITY, 2}, {5, 0, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(chartHoverValueDecimals(c.min, c.max), c.decimals) << c.min << ".." << c.max;
  }
  static const float values[] = {1.23456f, 5};
  ChartScene scene({{values, {}, "sales"}});
  // The fixed domain 0..5 has a hundredth of 0.05, hence two decimals, and 1.23456 must read
  // "1.23".
  scene.chart().chart_domain_min = {0, true};
  scene.chart().chart_domain_max = {5, true};
  scene.pointAt(0);
  const std::span<const CanvasCommand> list = scene.emit();
  const CanvasCommand* value = withId(list, rowId(0, 2));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->text.text, "1.23");
  EXPECT_EQ(withId(list, rowId(0, 1))->text.text, "sales");
  EXPECT_EQ(withId(list, detailId(4))->text.text, "0");  // no category labels: the index
}

// At index 0 the three series each take another path: a line with a single value, a bar, and a
// line whose value there is NaN. Only the first may get a dot, but all three keep their rows.
TEST(ChartHoverOverlay, DotsOnlyOnFiniteLineValues) {
  static const float one[] = {4};
  static const float bars[] = {1, 2};
  static const float gap[] = {std::numeric_limits<float>::quiet_NaN(), 3};
  ChartScene scene({{one, {}, "solo"}, {bars, {}, {}, ChartSeriesKind::bar}, {gap, {}, "gap"}});
  scene.pointAt(0);
  const std::span<const CanvasCommand> list = scene.emit();
  const CanvasCommand* dot = withId(list, dotId(0));
  ASSERT_NE(dot, nullptr);
  // The pointer is at the left edge, yet the dot of a one-value series belongs in the middle of
  // the plot.
  EXPECT_FLOAT_EQ(dot->rect.x + dot->rect.width / 2, scene.plot().x + scene.plot().width / 2);
  EXPECT_EQ(dot->rect.width, 6);
  EXPECT_EQ(withId(list, dotId(1)), nullptr);  // a bar gets no dot
  EXPECT_EQ(withId(list, dotId(2)), nullptr);  // nor does a NaN
  ASSERT_NE(withId(list, rowId(1, 1)), nullptr);
  EXPECT_EQ(withId(list, rowId(1, 1))->text.text, "bar");
  EXPECT_EQ(withId(list, rowId(2, 2))->text.text, "nan");
  // The line at the hovered point, the box and its border.
  ASSERT_NE(withId(list, detailId(0)), nullptr);
  EXPECT_EQ(withId(list, detailId(2))->kind, CanvasCommandKind::fill_rounded_rect);
  EXPECT_EQ(withId(list, detailId(3))->kind, CanvasCommandKind::stroke_rect);
}

TEST(ChartHoverOverlay, NoShadowKeepsTheOtherIds) {
  static const float values[] = {1, 2, 3};
  ChartScene scene({{values, {}, "a"}});
  scene.pointAt(0.5f);
  std::vector<std::uint64_t> with_shadow;
  for (const CanvasCommand& c : scene.emit()) with_shadow.push_back(c.diff_id);
  ASSERT_NE(withId(scene.emit(), detailId(1)), nullptr);
  EXPECT_EQ(withId(scene.emit(), detailId(1))->kind, CanvasCommandKind::shadow);

  scene.theme.panel_shadow = {0, 0, 0};
  std::vector<std::uint64_t> without;
  for (const CanvasCommand& c : scene.emit()) without.push_back(c.diff_id);
  // With the shadow's id taken out, the two lists must match one by one, so this checks the order
  // of the remaining commands as well as their ids.
  std::erase(with_shadow, detailId(1));
  EXPECT_EQ(without, with_shadow);
}

TEST(ChartHoverOverlay, EmitsNothingWithoutAnInteractiveVisibleChartUnderThePointer) {
  static const float values[] = {1, 2};
  // Each case makes one change to a fresh scene that would otherwise draw. Most are turned away by
  // the checks on state and chart; "no series" passes those and ends where no hover detail is
  // present. Since emit also expects success, drawing nothing must not count as an error.
  const struct {
    const char* what;
    void (*change)(ChartScene&);
  } cases[] = {
      {"not interactive", [](ChartScene& s) { s.chart().chart_hover_detail = 0; }},
      {"a button", [](ChartScene& s) { s.chart().kind = WidgetKind::button; }},
      {"hidden", [](ChartScene& s) { s.chart().hidden = 1; }},
      {"no pointer", [](ChartScene& s) { s.state.pointer_position_present = false; }},
      {"another id", [](ChartScene& s) { s.state.hovered.id = 3; }},
      {"no series", [](ChartScene& s) { s.chart().chart_series = {}; }},
  };
  for (const auto& c : cases) {
    ChartScene scene({{values, {}, "a"}});
    scene.pointAt(0.5f);
    c.change(scene);
    EXPECT_TRUE(scene.emit().empty()) << c.what;
  }
}

// Widget, a and b are the same in all three ids, so only the seed of the family can tell them
// apart.
TEST(ChartHoverOverlay, FamiliesHashApartAndNeverToNone) {
  const std::uint64_t ids[] = {chartHoverDiffId(ChartHoverIdFamily::detail, kChart, 0, 0),
                               chartHoverDiffId(ChartHoverIdFamily::dot, kChart, 0, 0),
                               chartHoverDiffId(ChartHoverIdFamily::row, kChart, 0, 0)};
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[2]);
  for (std::uint64_t id : ids) EXPECT_GT(id, 1u);
}

}  // namespace
}  // namespace teskar
