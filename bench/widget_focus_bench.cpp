// Keyboard focus searches of canvas views over full-size trees (1,024 nodes,
// the per-view limit): the worst cases resolve every candidate by id.
#include <benchmark/benchmark.h>

#include <vector>

#include "teskar/interaction/widget_focus.hpp"

namespace teskar {
namespace {

// The view the menu is drawn in: all of it on the surface.
constexpr Rect kView{0, 0, 400, 30000};

// A menu of 1,023 items; with `enabled_last` only the last one can take focus.
std::vector<WidgetLayoutNode> menuTree(bool enabled_last) {
  std::vector<WidgetLayoutNode> nodes(1024);
  nodes[0].node.kind = WidgetKind::menu;
  nodes[0].node.widget_id = 1;
  nodes[0].frame = nodes[0].node.frame = {0, 0, 400, 30000};
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    WidgetLayoutNode& n = nodes[i];
    n.node.kind = WidgetKind::menu_item;
    n.node.widget_id = i + 1;
    n.node.disabled = enabled_last && i + 1 < nodes.size() ? 1 : 0;
    n.depth = 1;
    n.parent_index = {0, true};
    n.frame = n.node.frame = {0, 28.0f * static_cast<float>(i - 1), 400, 28};
  }
  return nodes;
}

// ArrowDown from the first item when every other item is disabled: each
// sibling is resolved by id before the last one is found.
void BM_GroupArrowAcrossDisabledItems(benchmark::State& state) {
  const std::vector<WidgetLayoutNode> nodes = menuTree(true);
  const WidgetFocusTarget current{.widget_id = 2, .node_index = 1, .frame = nodes[1].frame,
                                  .kind = static_cast<std::uint8_t>(WidgetKind::menu_item), .state = {},
                                  .present = 1};
  for (auto _ : state) {
    benchmark::DoNotOptimize(canvasWidgetGroupDirectionalFocusTarget(nodes, kView, current, FocusDirection::down));
  }
}
BENCHMARK(BM_GroupArrowAcrossDisabledItems);

// End in a menu of 1,023 focusable items, and the menu entry a select takes.
void BM_GroupEdgeAndMenuEntry(benchmark::State& state) {
  const std::vector<WidgetLayoutNode> nodes = menuTree(false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(canvasWidgetGroupFocusEdgeTarget(nodes, kView, 1, WidgetKind::menu_item, FocusEdge::last));
    benchmark::DoNotOptimize(canvasWidgetMenuSurfaceEntryId(nodes, kView, 0, true));
  }
}
BENCHMARK(BM_GroupEdgeAndMenuEntry);

}  // namespace
}  // namespace teskar
