// Editing and scrolling in a full canvas view (1,024 nodes): an applied edit
// rebuilds the whole 65,536-byte text store; a scroll walks and moves the
// scroll view's whole subtree; a virtual list's range costs the same at any
// length.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/widgets/virtual_list.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

// A scroll view holding a text field and 1,022 texts labelled with 63 bytes
// each: 64,449 bytes of the 65,536 the view's store takes. The bytes are
// accessibility labels, stored but not drawn: the display list holds at most
// 32,768 bytes of drawn text.
std::vector<WidgetLayoutNode> fullTree(const std::string& line) {
  std::vector<WidgetLayoutNode> nodes(1024);
  nodes[0].node.kind = WidgetKind::scroll_view;
  nodes[0].node.widget_id = 1;
  nodes[0].frame = {0, 0, 400, 300};
  nodes[1].node.kind = WidgetKind::text_field;
  nodes[1].node.widget_id = 2;
  nodes[1].node.text = "editable";
  nodes[1].node.selection_range = {{8, 8}, true};
  nodes[1].frame = {0, 0, 224, 32};
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    nodes[i].depth = 1;
    nodes[i].parent_index = {0, true};
    if (i == 1) continue;
    nodes[i].node.kind = WidgetKind::text;
    nodes[i].node.widget_id = i + 1;
    nodes[i].node.accessibility_label = line;
    nodes[i].frame = {0, 32 + 20.0f * static_cast<float>(i - 2), 400, 20};
  }
  return nodes;
}

struct FullView {
  testing::RuntimeHarness harness;
  std::string line = std::string(63, 'w');
  FullView() {
    harness.addWindow(1, "main");
    harness.addView(1, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 400, 300};
    const std::vector<WidgetLayoutNode> nodes = fullTree(line);
    if (!installCanvasWidgetTree(harness.runtime(), 0, nodes)) std::abort();
  }
  RuntimeView& view() { return harness.runtime().views[0]; }
};

CanvasWidgetTextEditRequest request(CanvasWidgetTextEditOperation op, std::string_view text = {}) {
  CanvasWidgetTextEditRequest r;
  r.operation = static_cast<std::uint8_t>(op);
  r.text = text;
  r.present = 1;
  return r;
}

// Typing one character and deleting it again: two store rebuilds.
void BM_TextEditInAFullStore(benchmark::State& state) {
  FullView full;
  const CanvasWidgetTextEditRequest type = request(CanvasWidgetTextEditOperation::insert, "x");
  const CanvasWidgetTextEditRequest erase = request(CanvasWidgetTextEditOperation::delete_backward);
  for (auto _ : state) {
    benchmark::DoNotOptimize(applyCanvasWidgetTextEdit(full.view(), 2, type));
    benchmark::DoNotOptimize(applyCanvasWidgetTextEdit(full.view(), 2, erase));
  }
}
BENCHMARK(BM_TextEditInAFullStore);

// A wheel step down and back over a scroll view of 1,023 descendants.
void BM_WheelOverAFullScrollView(benchmark::State& state) {
  FullView full;
  for (auto _ : state) {
    benchmark::DoNotOptimize(applyCanvasWidgetScroll(full.view(), 0, 40, true, true));
    benchmark::DoNotOptimize(applyCanvasWidgetScroll(full.view(), 0, -40, true, true));
  }
  full.view().canvas.pending_scroll_ids.clear();
}
BENCHMARK(BM_WheelOverAFullScrollView);

void BM_VirtualListRange(benchmark::State& state) {
  VirtualListRequest request{.item_count = static_cast<std::uint64_t>(state.range(0)),
                             .overscan = 4,
                             .item_extent = 24,
                             .gap = 2,
                             .viewport_extent = 600,
                             .scroll_offset = 0};
  for (auto _ : state) {
    request.scroll_offset += 13;
    benchmark::DoNotOptimize(virtualListRange(request));
  }
}
BENCHMARK(BM_VirtualListRange)->Arg(1000)->Arg(1'000'000'000);

}  // namespace
}  // namespace teskar
