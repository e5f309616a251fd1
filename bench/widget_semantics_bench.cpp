// Canvas widget semantics and focus moves over full-size trees (1,024
// nodes, the per-view limit).
#include <benchmark/benchmark.h>

#include <vector>

#include "teskar/widgets/widget_hit_targets.hpp"
#include "teskar/widgets/widget_semantics.hpp"

namespace teskar {
namespace {

// Nodes lie in pre-order and a child names its parent by index in this vector, so a maker adds a
// parent before its children.
struct Tree {
  std::vector<WidgetLayoutNode> nodes;

  // The id is the size before the push plus one: the node at index i has id i + 1, and no id is 0.
  // The returned reference points into the vector and may dangle after the next add, so callers
  // use it in the same statement.
  WidgetNode& add(std::uint64_t depth, OptionalValue<std::uint64_t> parent, WidgetKind kind, Rect frame) {
    WidgetLayoutNode layout;
    layout.node.kind = kind;
    layout.node.widget_id = nodes.size() + 1;
    layout.node.frame = frame;
    layout.frame = frame;
    layout.depth = depth;
    layout.parent_index = parent;
    nodes.push_back(layout);
    return nodes.back().node;
  }
};

// A list of 1,023 items.
Tree listTree() {
  Tree t;
  t.add(0, {}, WidgetKind::list, {0, 0, 400, 30000});
  for (int i = 0; i < 1023; ++i) t.add(1, {0, true}, WidgetKind::list_item, {0, 28.0f * i, 400, 28}).text = "Item";
  return t;
}

// A grid role of 100 rows × 10 columns of buttons.
Tree roleGridTree() {
  Tree t;
  t.add(0, {}, WidgetKind::grid, {0, 0, 1000, 3000}).role_override = static_cast<std::uint8_t>(SemanticRole::grid);
  t.nodes[0].node.column_count = 10;
  for (int i = 0; i < 1000; ++i) {
    // The remainder gives the column and the integer division the row: i = 57 lands in column 7 of
    // row 5, at 700, 150.
    t.add(1, {0, true}, WidgetKind::button, {100.0f * (i % 10), 30.0f * (i / 10), 100, 30});
  }
  return t;
}

// A data grid of 93 rows × 10 cells (1,024 nodes).
Tree dataGridTree() {
  Tree t;
  t.add(0, {}, WidgetKind::data_grid, {0, 0, 1000, 3000});
  for (int r = 0; r < 93; ++r) {
    // Read before the row is added, so it is the index the row is about to get: 1 for the first,
    // 12 for the second, after one row and its ten cells.
    const std::uint64_t row = t.nodes.size();
    t.add(1, {0, true}, WidgetKind::data_row, {0, 30.0f * r, 1000, 30});
    for (int c = 0; c < 10; ++c) t.add(2, {row, true}, WidgetKind::data_cell, {100.0f * c, 30.0f * r, 100, 30});
  }
  return t;
}

// 1,024 buttons in a 32 × 32 arrangement.
Tree buttonField() {
  Tree t;
  for (int i = 0; i < 1024; ++i) t.add(0, {}, WidgetKind::button, {50.0f * (i % 32), 40.0f * (i / 32), 40, 30});
  return t;
}

// The result list is allocated once, outside the timed loop. Items are nodes, so rates compare
// between trees of 1,024 and 1,001 nodes.
void collectOver(benchmark::State& state, const Tree& tree) {
  std::vector<WidgetSemantics> list(kWidgetSemanticsCapacity);
  for (auto _ : state) benchmark::DoNotOptimize(collectSemantics(tree.nodes, list));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(tree.nodes.size()));
}

void BM_CollectSemanticsList(benchmark::State& state) { collectOver(state, listTree()); }
BENCHMARK(BM_CollectSemanticsList);

void BM_CollectSemanticsRoleGrid100x10(benchmark::State& state) { collectOver(state, roleGridTree()); }
BENCHMARK(BM_CollectSemanticsRoleGrid100x10);

void BM_CollectSemanticsDataGrid93x10(benchmark::State& state) { collectOver(state, dataGridTree()); }
BENCHMARK(BM_CollectSemanticsDataGrid93x10);

void BM_FocusTarget(benchmark::State& state) {
  const Tree tree = buttonField();
  const auto direction = static_cast<FocusDirection>(state.range(0));
  const Rect view{0, 0, 1600, 1280};  // every button on the surface
  // Id 528 is index 527, column 15 of row 16, so it has buttons on all four sides.
  for (auto _ : state) benchmark::DoNotOptimize(focusTarget(tree.nodes, view, 528, direction));
}
BENCHMARK(BM_FocusTarget)->Arg(0)->Arg(3)->ArgName("direction");

}  // namespace
}  // namespace teskar
