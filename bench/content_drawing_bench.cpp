// Content drawing on the display-list path: a full chart and a paragraph of
// rich-text spans.
#include <benchmark/benchmark.h>

#include <vector>

#include "teskar/canvas/model/widget_render_scratch.hpp"
#include "teskar/text/model/text_span.hpp"
#include "teskar/widgets/chart_emitters.hpp"
#include "teskar/widgets/content_emitters.hpp"
#include "tests/support/command_text.hpp"

namespace teskar {
namespace {

// A line with its area, a 256-value band and 24 bars, with the value axis,
// grid, base line and 24 category labels.
void BM_EmitChartWidget(benchmark::State& state) {
  std::vector<float> line(256), upper(256), lower(256), bars(24);
  for (std::size_t i = 0; i < 256; ++i) {
    line[i] = static_cast<float>(i % 17);
    upper[i] = line[i] + 2;
    lower[i] = line[i] - 2;
  }
  for (std::size_t i = 0; i < bars.size(); ++i) bars[i] = static_cast<float>(i % 9) - 3;
  const ChartSeries series[] = {
      {.values = line, .kind = ChartSeriesKind::line, .color = 7, .area = 1},
      {.values = upper, .second_values = lower, .kind = ChartSeriesKind::band, .color = 11},
      {.values = bars, .kind = ChartSeriesKind::bar, .color = 13},
  };
  std::vector<std::string_view> labels(24, "Mon");
  WidgetNode node;
  node.kind = WidgetKind::chart;
  node.widget_id = 12;
  node.frame = {0, 0, 640, 320};
  node.chart_series = series;
  node.chart_category_labels = labels;
  node.chart_value_axis = 1;
  node.chart_base_line = 1;
  node.chart_tick_count = 5;
  CommandTarget target;
  for (auto _ : state) {
    target.reset();
    resetFrameLabels(widgetRenderScratch());
    benchmark::DoNotOptimize(emitChartWidget(*target.builder, node, defaultWidgetRenderTheme));
  }
}
BENCHMARK(BM_EmitChartWidget);

// Twelve styled spans wrapped over a few lines (estimated widths, uncached).
void BM_EmitTextSpans(benchmark::State& state) {
  std::vector<TextSpan> spans;
  for (int i = 0; i < 12; ++i) {
    spans.push_back({.text = "quick brown fox ",
                     .link = i % 4 == 0 ? "link" : "",
                     .weight = static_cast<TextSpanWeight>(i % 3),
                     .italic = static_cast<std::uint8_t>(i % 2),
                     .background = 2,
                     .has_background = static_cast<std::uint8_t>(i % 5 == 0),
                     .strikethrough = static_cast<std::uint8_t>(i % 6 == 0)});
  }
  WidgetNode node;
  node.kind = WidgetKind::text;
  node.widget_id = 5;
  node.frame = {0, 0, 360, 200};
  node.spans = spans;
  CommandTarget target;
  for (auto _ : state) {
    target.reset();
    benchmark::DoNotOptimize(emitTextWidget(*target.builder, node, defaultWidgetRenderTheme));
  }
}
BENCHMARK(BM_EmitTextSpans);

}  // namespace
}  // namespace teskar
