// Display-list refreshes of canvas views: the diff of two full lists through
// the diff-id indexes, the accessibility change hash of a full element set,
// and a whole refresh of an unchanged tree of 600 buttons.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "teskar/interaction/widget_accessibility.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/runtime_harness.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

// 2,048 keyed rectangles; the second list moves one from the front to the
// back, so every command is found at another position.
void BM_DiffFullListsOneMoved(benchmark::State& state) {
  std::vector<CanvasCommand> before(kDisplayListCommandCapacity);
  for (std::size_t i = 0; i < before.size(); ++i) {
    before[i].kind = CanvasCommandKind::fill_rect;
    before[i].diff_id = 100 + i;
    before[i].rect = Rect{static_cast<float>(i % 64) * 10, static_cast<float>(i / 64) * 10, 8, 8};
  }
  std::vector<CanvasCommand> after(before.begin() + 1, before.end());
  after.push_back(before.front());
  auto changes = std::make_unique<DisplayListChanges>();
  for (auto _ : state) {
    benchmark::DoNotOptimize(diffCanvasDisplayLists(before, after, *changes));
  }
}
BENCHMARK(BM_DiffFullListsOneMoved);

void BM_AccessibilityHashOfSixtyFourElements(benchmark::State& state) {
  std::vector<CanvasAccessibilityElement> elements(kAccessibilityElementCapacity);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    elements[i].widget_id = i + 1;
    elements[i].label = "A button label";
    elements[i].frame = Rect{0, static_cast<float>(i) * 30, 200, 28};
  }
  for (auto _ : state) benchmark::DoNotOptimize(canvasAccessibilityHash(elements));
}
BENCHMARK(BM_AccessibilityHashOfSixtyFourElements);

// 600 buttons drawn again without a change: emit, diff, store
// and animations, no frame request. Installing the same tree again (its
// texts packed, the list built once and stored, semantics collected) is to
// cost at most 1.3 times as much. Argument 1 labels every button "Button"
// (the tree the frame-plan benchmark installs), 0 leaves them empty.
constexpr std::size_t kButtonCount = 600;

std::vector<WidgetLayoutNode> benchTree(const benchmark::State& state) {
  return buttonGridTree(kButtonCount, state.range(0) != 0 ? "Button" : "");
}

void BM_RefreshUnchangedTree(benchmark::State& state) {
  testing::RuntimeHarness harness;
  harness.addWindow(1, "main");
  harness.addView(1, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 800, 600};
  if (!installCanvasWidgetTree(harness.runtime(), 0, benchTree(state))) {
    state.SkipWithError("the tree was refused");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(refreshCanvasWidgetDisplayList(harness.runtime(), 0));
}
BENCHMARK(BM_RefreshUnchangedTree)->Arg(0)->Arg(1);

void BM_InstallUnchangedTree(benchmark::State& state) {
  testing::RuntimeHarness harness;
  harness.addWindow(1, "main");
  harness.addView(1, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 800, 600};
  const std::vector<WidgetLayoutNode> tree = benchTree(state);
  for (auto _ : state) {
    if (!installCanvasWidgetTree(harness.runtime(), 0, tree)) {
      state.SkipWithError("the tree was refused");
      return;
    }
    // The runtime's dirty list fills up over many installs; a frame would
    // take it.
    harness.runtime().dirty_count = 0;
  }
}
BENCHMARK(BM_InstallUnchangedTree)->Arg(0)->Arg(1);

}  // namespace
}  // namespace teskar
