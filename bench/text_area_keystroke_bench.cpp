// One keystroke in a focused text area or text field: the edit, the display
// list's refresh (built once, and stored before the edit is kept) and the
// frame's plan. A text longer than the view's surface can show is drawn in
// the reduced form, only the lines that can be seen.
//
// Figures to compare (CPU time on one pinned core): a keystroke in 30,000
// bytes at most 1.2 times one in 60,000, both at 600 × 400 and at 1300 × 800;
// a keystroke at the end of a 65,536-byte text field at most 1.5 times one at
// the end of a 60,000-byte text area (600 × 400); in a 65,536-byte text
// area filling a 3840 × 2160 view, which shows more than a list holds, a
// keystroke at the end at most 1.2 times one at the top. The counters
// dirty_area and repainted_area give the rectangle a keystroke dirties and
// the one its frame repaints.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "teskar/canvas/display_list.hpp"
#include "teskar/interaction/long_text_fixture.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/runtime_harness.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

using Op = CanvasWidgetTextEditOperation;

// A keystroke in widget 2 of `kind` holding `text`, `width` × `height`
// inside a view `margin` larger on every side, its caret at `caret`, the
// frame planned at `scale`: typing a letter and taking it back, so the text
// stays as it was.
void keystrokes(benchmark::State& state, WidgetKind kind, const std::string& text, std::uint64_t caret, float width,
                float height, float margin = 10, float scale = 2) {
  testing::RuntimeHarness harness;
  // The recording platform would write every accessibility publication out
  // as JSON, the text included: a cost of the recording, not of the runtime.
  harness.platform().setPresent(PlatformSlot::updateWidgetAccessibility, false);
  harness.refreshPlatform();
  harness.addWindow(1, "main");
  const float view_width = width + 2 * margin;
  const float view_height = height + 2 * margin;
  harness.addView(1, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, view_width, view_height};
  Runtime& runtime = harness.runtime();
  std::vector<WidgetLayoutNode> nodes = layoutTree(
      {{0, WidgetKind::column, 1, {0, 0, view_width, view_height}}, {1, kind, 2, {margin, margin, width, height}}});
  nodes[1].node.text = text;
  nodes[1].node.selection_range = {{caret, caret}, true};
  // A tree showing more text than a list holds is taken in a smaller view,
  // which then grows: the list leaves text out from then on.
  RuntimeView& view = runtime.views[0];
  if (!installCanvasWidgetTree(runtime, 0, nodes)) {
    view.frame = Rect{0, 0, 620, 420};
    if (!installCanvasWidgetTree(runtime, 0, nodes)) {
      state.SkipWithError("the tree was refused");
      return;
    }
    view.frame = Rect{0, 0, view_width, view_height};
    if (!refreshCanvasWidgetDisplayList(runtime, 0)) {
      state.SkipWithError("the grown view was not drawn");
      return;
    }
  }
  view.focused = true;
  view.canvas.focused_widget_id = 2;
  CanvasFrameInputs inputs;
  inputs.width = view_width;
  inputs.height = view_height;
  inputs.scale = scale;
  // The area the last keystroke dirtied and the area its frame repaints
  // (points²): a change of the rectangles is seen by these, not by time.
  double dirty_area = 0;
  double repainted_area = 0;
  const auto keystroke = [&](const CanvasWidgetTextEditRequest& edit) {
    const Result<std::optional<Rect>> dirty = editCanvasWidgetText(runtime, 0, 2, edit);
    if (!dirty) return false;
    const Result<CanvasFrame> frame = planCanvasFrameForView(runtime, 0, inputs);
    if (!frame) return false;
    dirty_area = *dirty ? static_cast<double>((*dirty)->width) * (*dirty)->height : 0;
    const Rect repainted = frame->full_repaint != 0    ? Rect{0, 0, frame->width, frame->height}
                           : frame->dirty_bounds.present != 0 ? frame->dirty_bounds.rect
                                                               : Rect{};
    repainted_area = static_cast<double>(repainted.width) * repainted.height;
    return true;
  };
  // Each plan compares against the frame presented before the first
  // keystroke. Typing a letter and taking it back leaves the text as it was.
  const Result<CanvasFrame> presented = planCanvasFrameForView(runtime, 0, inputs);
  if (!presented || !recordPresentedCanvasFrame(runtime, 0, *presented)) {
    state.SkipWithError("the first frame was not planned");
    return;
  }
  const CanvasWidgetTextEditRequest type{.text = "x", .operation = static_cast<std::uint8_t>(Op::insert), .present = 1};
  const CanvasWidgetTextEditRequest erase{
      .text = {}, .operation = static_cast<std::uint8_t>(Op::delete_backward), .present = 1};
  if (!keystroke(type) || !keystroke(erase)) {
    state.SkipWithError("a keystroke failed");
    return;
  }
  for (auto _ : state) {
    if (!keystroke(type) || !keystroke(erase)) {
      state.SkipWithError("a keystroke failed");
      return;
    }
  }
  state.SetItemsProcessed(2 * state.iterations());
  state.counters["list_text_bytes"] = static_cast<double>(displayListTextBytes(view.canvas.display_list));
  state.counters["left_out"] = view.canvas.text_left_out ? 1 : 0;
  state.counters["dirty_area"] = dirty_area;
  state.counters["repainted_area"] = repainted_area;
}

// Arguments: the text's bytes, where the caret types (0 at the end, 1 in
// the middle), and the area's width and height.
void BM_TextAreaKeystroke(benchmark::State& state) {
  const std::string text = repeatedWordText(static_cast<std::size_t>(state.range(0)), "lorem");
  const std::uint64_t caret = state.range(1) != 0 ? text.size() / 2 : text.size();
  keystrokes(state, WidgetKind::text_area, text, caret, static_cast<float>(state.range(2)),
             static_cast<float>(state.range(3)));
}
BENCHMARK(BM_TextAreaKeystroke)
    ->ArgsProduct({{1000, 15000, 30000, 60000}, {0, 1}, {600}, {400}})
    ->ArgsProduct({{15000, 30000, 60000}, {0, 1}, {1300}, {800}})
    ->ArgNames({"bytes", "middle", "width", "height"})
    ->Unit(benchmark::kMicrosecond);

// A keystroke at the top (argument 0) or the end (1) of a 65,536-byte text
// area of lines of 100 words filling a 3840 × 2160 view: the list is cut to
// its text room every time, the caret's lines first.
void BM_TextAreaKeystroke4K(benchmark::State& state) {
  const std::string text = repeatedWordText(65536, "lorem", 100);
  const std::uint64_t caret = state.range(0) != 0 ? text.size() : 0;
  keystrokes(state, WidgetKind::text_area, text, caret, 3840, 2160, 0, 1);
}
BENCHMARK(BM_TextAreaKeystroke4K)->Arg(0)->Arg(1)->ArgNames({"end"})->Unit(benchmark::kMicrosecond);

// A keystroke at the end of one line of the given bytes (the letter typed
// takes the line to them) in a 600 × 28 text field.
void BM_TextFieldKeystroke(benchmark::State& state) {
  std::string line;
  for (int i = 0; line.size() + 1 < static_cast<std::size_t>(state.range(0)); ++i) {
    line += i % 9 == 8 ? ' ' : static_cast<char>('a' + i % 26);
  }
  keystrokes(state, WidgetKind::text_field, line, line.size(), 600, 28);
}
BENCHMARK(BM_TextFieldKeystroke)->Arg(4096)->Arg(65536)->ArgNames({"bytes"})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace teskar
