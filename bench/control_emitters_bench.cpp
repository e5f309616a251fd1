// Control emitters on the display-list path: one of every control kind, a
// focused field with a selection over long text, and the caret-visible
// scroll offset that editing asks for after every change.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "teskar/widgets/control_emitters.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "tests/support/command_text.hpp"
#include "tests/support/fake_text_measure.hpp"

namespace teskar {
namespace {

constexpr WidgetKind kControlKinds[] = {
    WidgetKind::button, WidgetKind::icon_button, WidgetKind::select, WidgetKind::text_field,
    WidgetKind::search_field, WidgetKind::input_group, WidgetKind::segmented_item, WidgetKind::checkbox,
    WidgetKind::radio, WidgetKind::toggle, WidgetKind::slider, WidgetKind::progress,
    WidgetKind::spinner, WidgetKind::tooltip, WidgetKind::menu_item, WidgetKind::list_item,
};

void BM_EmitEveryControlKind(benchmark::State& state) {
  CommandTarget target;
  std::vector<WidgetNode> nodes;
  for (const WidgetKind kind : kControlKinds) {
    WidgetNode& node = nodes.emplace_back();
    node.kind = kind;
    node.widget_id = nodes.size();
    node.frame = {10, 10, 160, 32};
    node.text = "Label";
    node.icon = "check";
    node.value = 0.5f;
    node.selected = 1;
    node.focused = 1;
  }
  for (auto _ : state) {
    target.reset();
    for (const WidgetNode& node : nodes) {
      benchmark::DoNotOptimize(controlEmitterForKind(node.kind)(*target.builder, node, defaultWidgetRenderTheme));
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(nodes.size()));
}
BENCHMARK(BM_EmitEveryControlKind);

// A focused text area of 4 KiB with a selection over most of it.
void BM_EmitTextAreaWithSelection(benchmark::State& state) {
  FakeTextMeasure fake;
  const TextMeasureProvider provider = fake.provider();
  WidgetRenderTheme theme = defaultWidgetRenderTheme;
  theme.text_measurer = &provider;
  std::string text;
  while (text.size() < 4096) text += "the quick brown fox jumps over the lazy dog ";
  WidgetNode node;
  node.kind = WidgetKind::text_area;
  node.widget_id = 5;
  node.frame = {0, 0, 400, 300};
  node.text = text;
  node.focused = 1;
  node.selection_range = {{10, 4000}, true};
  CommandTarget target;
  for (auto _ : state) {
    target.reset();
    benchmark::DoNotOptimize(emitTextFieldWidget(*target.builder, node, theme));
  }
}
BENCHMARK(BM_EmitTextAreaWithSelection);

// The caret at the end of a long single-line field.
void BM_CaretVisibleScrollOffset(benchmark::State& state) {
  const std::string text(2048, 'a');
  WidgetNode node;
  node.kind = WidgetKind::text_field;
  node.frame = {0, 0, 224, 32};
  node.text = text;
  node.selection_range = {{2048, 2048}, true};
  for (auto _ : state) {
    benchmark::DoNotOptimize(textInputCaretVisibleScrollOffsetForWidget(node, defaultWidgetRenderTheme, 0));
  }
}
BENCHMARK(BM_CaretVisibleScrollOffset);

}  // namespace
}  // namespace teskar
