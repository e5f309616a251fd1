// Widget drawing pieces on the display-list path: icons, focus rings, the
// button colour rules and the static selection of text.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "teskar/text/model/text_span.hpp"
#include "teskar/widgets/focus_ring.hpp"
#include "teskar/widgets/text_editing_drawing.hpp"
#include "teskar/widgets/vector_icons.hpp"
#include "teskar/widgets/widget_tokens.hpp"
#include "tests/support/command_text.hpp"
#include "tests/support/fake_text_measure.hpp"

namespace teskar {
namespace {

using Target = CommandTarget;

// Every built-in icon once into a 20-point square.
void BM_EmitEveryVectorIcon(benchmark::State& state) {
  Target target;
  for (auto _ : state) {
    target.reset();
    for (const VectorIconEntry& entry : vectorIconEntries()) {
      benchmark::DoNotOptimize(
          emitVectorIcon(*target.builder, 7, 1, {10, 10, 20, 20}, {0, 0, 0, 1}, vectorIconForName(entry.name)));
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kVectorIconCount));
}
BENCHMARK(BM_EmitEveryVectorIcon);

void BM_FocusRingSnapped(benchmark::State& state) {
  Target target;
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  theme.snap_frames = 1;
  theme.snap_scale = 2;
  WidgetNode node;
  node.widget_id = 3;
  for (auto _ : state) {
    target.reset();
    benchmark::DoNotOptimize(
        emitWidgetFocusRingForRect(*target.builder, node, theme, 3, {10.3f, 10.3f, 100, 32}, {10, 10, 10, 10}));
  }
}
BENCHMARK(BM_FocusRingSnapped);

// Fill and text colour of a button in each of its looks.
void BM_ButtonColours(benchmark::State& state) {
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  theme.tokens[6].hover_fill = {{1, 0, 0, 1}, true};
  for (auto _ : state) {
    for (std::uint8_t variant = 0; variant < 6; ++variant) {
      for (std::uint8_t look = 0; look < 8; ++look) {
        WidgetNode node;
        node.kind = look & 1 ? WidgetKind::toggle_button : WidgetKind::button;
        node.variant = variant;
        node.hovered = look & 2;
        node.pressed = look & 4;
        benchmark::DoNotOptimize(buttonFillColor(node, theme));
        benchmark::DoNotOptimize(buttonTextColorForWidget(node, theme));
      }
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 48);
}
BENCHMARK(BM_ButtonColours);

// A selection over every word of a text of `range(0)` bytes, plain or as
// spans of eight words each, measured by the fake provider.
void BM_StaticTextSelection(benchmark::State& state) {
  std::string text;
  while (text.size() < std::size_t(state.range(0))) text += "word ";
  std::vector<TextSpan> spans;
  if (state.range(1) != 0) {
    for (std::size_t at = 0; at < text.size(); at += 40) spans.push_back({.text = std::string_view(text).substr(at, 40)});
  }
  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  theme.text_measurer = &provider;
  WidgetNode node;
  node.kind = WidgetKind::text;
  node.widget_id = 9;
  node.text = text;
  node.spans = spans;
  node.frame = {0, 0, 300, 400};
  node.selection_range = {{2, text.size() - 2}, true};
  Target target;
  for (auto _ : state) {
    target.reset();
    benchmark::DoNotOptimize(emitStaticTextSelection(*target.builder, node, theme));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StaticTextSelection)->Args({64, 0})->Args({64, 1})->Args({1024, 1});

}  // namespace
}  // namespace teskar
