// Drawing whole laid-out widget trees as a display-list rebuild draws them:
// a 1,024-node form, 1,023 siblings under one root and a 31-deep chain.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "teskar/canvas/model/builder.hpp"
#include "teskar/widgets/widget_drawing.hpp"

namespace teskar {
namespace {

struct Tree {
  std::vector<WidgetLayoutNode> nodes;

  // Fills in the laid-out frame only; the node's own frame keeps its default. The returned
  // reference holds until the next add, which may move the nodes.
  WidgetNode& add(std::uint64_t depth, OptionalValue<std::uint64_t> parent, WidgetKind kind, Rect frame) {
    WidgetLayoutNode layout;
    layout.node.kind = kind;
    layout.node.widget_id = nodes.size() + 1;
    layout.frame = frame;
    layout.depth = depth;
    layout.parent_index = parent;
    nodes.push_back(layout);
    return nodes.back().node;
  }
};

// A form: 255 rows of a label, a field and a button, with a list of 4 items
// at the end: 1,024 nodes.
Tree formTree() {
  Tree t;
  t.add(0, {}, WidgetKind::column, {0, 0, 800, 12000});
  for (int r = 0; r < 255; ++r) {
    const float y = 40.0f * r;
    // Each form row takes four nodes, itself and three children, so row r sits at index 1 + 4r:
    // row 2 at 9.
    const std::uint64_t row = t.nodes.size();
    t.add(1, {0, true}, WidgetKind::row, {0, y, 800, 32});
    t.add(2, {row, true}, WidgetKind::text, {0, y, 200, 32}).text = "Label";
    t.add(2, {row, true}, WidgetKind::text_field, {210, y, 400, 32}).text = "Value";
    t.add(2, {row, true}, WidgetKind::button, {620, y, 100, 32}).text = "Apply";
  }
  const std::uint64_t list = t.nodes.size();
  // The list starts where the form rows end: 255 rows of 40 points reach 10,200.
  t.add(1, {0, true}, WidgetKind::list, {0, 10200, 800, 120});
  for (int i = 0; i < 3; ++i) t.add(2, {list, true}, WidgetKind::list_item, {0, 10200 + 28.0f * i, 800, 28}).text = "Item";
  return t;
}

Tree siblingsTree() {
  Tree t;
  t.add(0, {}, WidgetKind::stack, {0, 0, 800, 800});
  for (int i = 0; i < 1023; ++i) {
    WidgetNode& n = t.add(1, {0, true}, WidgetKind::separator, {0, float(i), 800, 1});
    // The values run from 1,023 down to 1 with no two alike, so no tie leaves the order open.
    n.z_index = {1023 - i, true};  // drawn in reverse order
  }
  return t;
}

Tree chainTree() {
  Tree t;
  for (std::uint64_t d = 0; d < 31; ++d) {
    // With one node per level a node's index equals its depth, so d - 1 is its parent. The root is
    // kept apart because 0 - 1 would wrap round in an unsigned type.
    t.add(d, d == 0 ? OptionalValue<std::uint64_t>{} : OptionalValue<std::uint64_t>{d - 1, true}, WidgetKind::panel,
          {float(d), float(d), 400, 400});
  }
  return t;
}

void drawTree(benchmark::State& state, const Tree& tree) {
  std::vector<CanvasCommand> items(8192);
  auto builder = std::make_unique<Builder>();
  const CanvasWidgetRenderState render_state;
  for (auto _ : state) {
    // Started anew in each pass over the same storage, so commands do not pile up from one pass to
    // the next.
    startBuilder(*builder, items);
    const Status status = emitWidgetTreeDisplayList(*builder, tree.nodes, defaultWidgetRenderTheme, render_state);
    // A drawing that stops early would otherwise be reported as a fast one.
    if (!status) state.SkipWithError("draw failed");
    benchmark::DoNotOptimize(builder->length);
  }
  // The length left by the last pass: the commands of one drawing, not a sum over the iterations.
  state.counters["commands"] = static_cast<double>(builder->length);
}

void BM_DrawWidgetForm(benchmark::State& state) { drawTree(state, formTree()); }
BENCHMARK(BM_DrawWidgetForm);

void BM_DrawWidgetSiblings(benchmark::State& state) { drawTree(state, siblingsTree()); }
BENCHMARK(BM_DrawWidgetSiblings);

void BM_DrawWidgetChain(benchmark::State& state) { drawTree(state, chainTree()); }
BENCHMARK(BM_DrawWidgetChain);

}  // namespace
}  // namespace teskar
