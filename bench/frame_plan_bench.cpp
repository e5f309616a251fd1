// Cost of planning one canvas frame: a 2048-command display list (rectangles
// and texts, each group under a clip around it) planned from scratch, with
// labels of plain letters, of accented ones and shortened with an ellipsis,
// 512 distinct labels of plain letters, of accented ones and of mixed
// scripts, 64 distinct accented labels taken in turn, and 512 distinct
// labels of a few hundred bytes, each with the texts' drawn bounds and with
// their runs' boxes alone; views whose lists are planned in turn on one
// thread, frame after frame, with long labels, with many distinct labels in
// each of several views, and with labels whose hashes agree in their low
// bits, again with drawn bounds and with run boxes; planned again against a surface that holds the
// previous frame of a list with one change; and a view whose installed
// widget tree did not change since the frame its surface holds, at 10 and
// 600 widgets (the unchanged-frame shortcut); and 2,000 chained blurs taken
// into a repaint, as a patch and as a box.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/base/hash.hpp"
#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/frame_plan.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/text/text_layout.hpp"
#include "tests/support/runtime_harness.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace {

using namespace teskar;

// The labels of the list: plain letters, accented ones, and a caption
// shortened with an ellipsis to its clip's width, each the same in every
// cell; a label of its own in every cell in plain letters, accented ones
// and mixed scripts; 64 accented labels taken in turn; and a label of its
// own of a few hundred bytes in mixed scripts.
enum class Labels { plain, accented, shortened, distinct_plain, distinct_accented, distinct_mixed, sixty_four, long_mixed };

// The label of cell `cell`, for the labels that differ from cell to cell.
std::string cellLabel(Labels labels, std::uint64_t cell) {
  const std::string n = std::to_string(cell);
  switch (labels) {
    case Labels::distinct_plain:
      return "Item " + n;
    case Labels::distinct_accented:
      return "Gr\xC3\xB6\xC3\x9F" "e " + n;
    case Labels::distinct_mixed:
      return "\xCE\xA9 \xD0\x96\xD0\xB8 \xE4\xB8\xAD " + n;
    case Labels::sixty_four:
      return "Gr\xC3\xB6\xC3\x9F" "e " + std::to_string(cell % 64);
    case Labels::long_mixed: {
      std::string text;
      while (text.size() < 300) text += "Gr\xC3\xB6\xC3\x9F" "e \xCE\xA9\xCE\xB2 \xD0\x96 \xE4\xB8\xAD caf\xC3\xA9 ";
      return text + n;
    }
    default:
      return {};
  }
}

// Groups of a clip, a fill and a label inside it, and the clip's pop, in
// rows of 40 cells of 20 × 14 points.
struct BenchList {
  explicit BenchList(Labels labels = Labels::plain) {
    texts.reserve(kDisplayListCommandCapacity / 4);
    for (std::uint64_t i = 0; commands.size() < kDisplayListCommandCapacity; ++i) {
      const std::uint64_t cell = i / 4;
      const float x = static_cast<float>(cell % 40) * 20.0f;
      const float y = static_cast<float>(cell / 40) * 14.0f;
      CanvasCommand c;
      c.diff_id = i + 1;
      switch (i % 4) {
        case 0:
          c.kind = CanvasCommandKind::push_clip;
          c.rect = {x, y, 18, 12};
          break;
        case 1:
          c.kind = CanvasCommandKind::fill_rect;
          c.rect = {x, y, 18, 12};
          c.paint.color = {0.2f, 0.3f, 0.4f, 1};
          break;
        case 2:
          c.kind = CanvasCommandKind::draw_text;
          c.text.font_id = 1;
          c.text.size = 11;
          c.text.x = x + 0.3f;
          c.text.y = y + 10;
          c.text.text = labels == Labels::accented ? "Gr\xC3\xB6\xC3\x9F" "e" : "label";
          if (labels == Labels::shortened) {
            c.text.text = "Save changes";
            c.text.has_options = 1;
            c.text.options.max_width = 18;
            c.text.options.wrap = TextWrap::none;
            c.text.options.overflow = TextOverflow::ellipsis;
          }
          if (labels > Labels::shortened) c.text.text = texts.emplace_back(cellLabel(labels, cell));
          break;
        default:
          c.kind = CanvasCommandKind::pop_clip;
          c.diff_id = 0;
          break;
      }
      commands.push_back(c);
    }
  }

  std::vector<std::string> texts;  // reserved whole: the commands view them
  std::vector<CanvasCommand> commands;
};

// One plan of the timed loop, kept out of line so that a profiler can count
// what the loop's plans cost apart from the set-up's.
[[gnu::noinline]] Result<CanvasFrame> planInLoop(const CanvasFramePlanSources& sources,
                                                 const CanvasFrameInputs& inputs, CanvasFrameStorage& storage) {
  return planCanvasFrame(sources, inputs, storage, canvasFrameScratch());
}

// range(0): the labels; range(1): 1 to take each text's bounds from its
// run's box alone, the plan without drawn bounds.
void BM_PlanFullFrame(benchmark::State& state) {
  const BenchList list(static_cast<Labels>(state.range(0)));
  auto storage = std::make_unique<CanvasFrameStorage>();
  CanvasFramePlanSources sources;
  sources.display_list = list.commands;
  CanvasFrameInputs inputs{.width = 800, .height = 720, .scale = 2};
  useRunBoxAsTextDrawnBounds(state.range(1) != 0);
  const auto first = planCanvasFrame(sources, inputs, *storage, canvasFrameScratch());
  if (!first || first->pass.commands.size() != 2 * kDisplayListCommandCapacity / 4) {
    state.SkipWithError("not every fill and label was planned");
  }
  for (auto _ : state) benchmark::DoNotOptimize(planInLoop(sources, inputs, *storage));
  useRunBoxAsTextDrawnBounds(false);
}
BENCHMARK(BM_PlanFullFrame)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}})
    ->ArgNames({"labels", "box"})
    ->Unit(benchmark::kMicrosecond);

// The labels of the views planned in turn: each view holds `per_view`
// labels of its own, as groups of a clip, a fill, the label and the clip's
// pop.
enum class ViewLabels {
  long_5k,         // 6 labels of 5 KB in one view
  accented_12,     // 512 distinct accented labels of 12 bytes in each view
  accented_64,     // 512 distinct accented labels of 64 bytes in each view
  long_3k,         // 10 labels of 3 KB in each view
  colliding,       // 8 labels whose hashes agree in their low 9 bits, in one view
};

constexpr float kViewLabelSize = 11;
constexpr std::uint64_t kViewLabelFont = 1;

std::string paddedNumber(std::uint64_t n, std::size_t digits) {
  std::string text = std::to_string(n);
  return std::string(digits - std::min(digits, text.size()), '0') + text;
}

// Accented words up to `bytes` less the number's 4 digits, then the number.
std::string accentedLabel(std::uint64_t n, std::size_t bytes) {
  std::string text;
  while (text.size() + 4 < bytes) text += "Gr\xC3\xB6\xC3\x9F" "e ";
  text.resize(bytes - 4, ' ');
  return text + paddedNumber(n, 4);
}

// Labels "Größe N" whose hashes (of the bytes, font id and size, the kind a
// set-associative memo of 512 sets picks its set by) agree in their low 9
// bits: a memo of that kind holds at most its ways of them.
std::vector<std::string> collidingLabels(std::size_t count) {
  const std::uint32_t size_bits = std::bit_cast<std::uint32_t>(textLayoutSize(kViewLabelSize));
  const auto setOf = [&](const std::string& text) {
    return splitmix64Finalize(wyhash(text, kViewLabelFont) ^ size_bits) % 512;
  };
  std::vector<std::string> labels;
  const std::uint64_t set = setOf(accentedLabel(0, 12));
  for (std::uint64_t n = 0; labels.size() < count && n < 10000000; ++n) {
    std::string text = "Gr\xC3\xB6\xC3\x9F" "e " + std::to_string(n);
    if (setOf(text) == set) labels.push_back(std::move(text));
  }
  return labels;
}

std::vector<std::string> labelTextsOfView(ViewLabels kind, std::uint64_t view) {
  std::vector<std::string> labels;
  const auto add = [&](std::size_t count, std::size_t bytes) {
    for (std::size_t i = 0; i < count; ++i) labels.push_back(accentedLabel(view * 512 + i, bytes));
  };
  switch (kind) {
    case ViewLabels::long_5k:
      add(6, 5 * 1024);
      break;
    case ViewLabels::accented_12:
      add(512, 12);
      break;
    case ViewLabels::accented_64:
      add(512, 64);
      break;
    case ViewLabels::long_3k:
      add(10, 3 * 1024);
      break;
    case ViewLabels::colliding:
      labels = collidingLabels(8);
      break;
  }
  return labels;
}

std::vector<CanvasCommand> viewList(const std::vector<std::string>& labels) {
  std::vector<CanvasCommand> list;
  for (std::size_t cell = 0; cell < labels.size(); ++cell) {
    const float x = static_cast<float>(cell % 40) * 20.0f;
    const float y = static_cast<float>(cell / 40) * 14.0f;
    const std::uint64_t id = cell * 4 + 1;
    CanvasCommand clip;
    clip.kind = CanvasCommandKind::push_clip;
    clip.diff_id = id;
    clip.rect = {x, y, 18, 12};
    CanvasCommand fill = clip;
    fill.kind = CanvasCommandKind::fill_rect;
    fill.diff_id = id + 1;
    fill.paint.color = {0.2f, 0.3f, 0.4f, 1};
    CanvasCommand label;
    label.kind = CanvasCommandKind::draw_text;
    label.diff_id = id + 2;
    label.text.font_id = kViewLabelFont;
    label.text.size = kViewLabelSize;
    label.text.x = x + 0.3f;
    label.text.y = y + 10;
    label.text.text = labels[cell];
    CanvasCommand pop;
    pop.kind = CanvasCommandKind::pop_clip;
    list.insert(list.end(), {clip, fill, label, pop});
  }
  return list;
}

// One view's plan of the timed loop, out of line as planInLoop is.
[[gnu::noinline]] Result<CanvasFrame> planViewInLoop(Runtime& runtime, std::uint32_t view,
                                                     const CanvasFrameInputs& inputs) {
  return planCanvasFrameForView(runtime, view, inputs);
}

// range(0): the labels; range(1): how many views; range(2): 1 to take each
// text's bounds from its run's box alone. One iteration plans a frame of
// every view in turn.
void BM_PlanViewsInTurn(benchmark::State& state) {
  const auto kind = static_cast<ViewLabels>(state.range(0));
  const auto view_count = static_cast<std::uint32_t>(state.range(1));
  testing::RuntimeHarness harness;
  harness.addWindow(1, "main");
  Runtime& runtime = harness.runtime();
  std::size_t labels = 0;
  std::size_t bytes = 0;
  for (std::uint32_t v = 0; v < view_count; ++v) {
    harness.addView(1, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 800, 720};
    const std::vector<std::string> texts = labelTextsOfView(kind, v);
    for (const std::string& t : texts) bytes += t.size();
    labels += texts.size();
    if (!copyCanvasDisplayList(runtime.views[v].canvas.display_list, viewList(texts))) {
      state.SkipWithError("a view's list was refused");
      return;
    }
  }
  CanvasFrameInputs inputs{.width = 800, .height = 720, .scale = 2};
  useRunBoxAsTextDrawnBounds(state.range(2) != 0);
  for (std::uint32_t v = 0; v < view_count; ++v) {
    const auto first = planCanvasFrameForView(runtime, v, inputs);
    if (!first || first->pass.commands.size() == 0) state.SkipWithError("a view was not planned");
  }
  for (auto _ : state) {
    for (std::uint32_t v = 0; v < view_count; ++v) benchmark::DoNotOptimize(planViewInLoop(runtime, v, inputs));
  }
  useRunBoxAsTextDrawnBounds(false);
  state.counters["labels"] = static_cast<double>(labels);
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PlanViewsInTurn)
    ->ArgsProduct({{static_cast<int>(ViewLabels::long_5k)}, {1}, {0, 1}})
    ->ArgsProduct({{static_cast<int>(ViewLabels::accented_12), static_cast<int>(ViewLabels::accented_64)}, {4, 8}, {0, 1}})
    ->ArgsProduct({{static_cast<int>(ViewLabels::long_3k)}, {20}, {0, 1}})
    ->ArgsProduct({{static_cast<int>(ViewLabels::colliding)}, {1}, {0, 1}})
    ->ArgNames({"labels", "views", "box"})
    ->Unit(benchmark::kMicrosecond);

void BM_PlanIncrementalFrame(benchmark::State& state) {
  BenchList list;
  auto storage = std::make_unique<CanvasFrameStorage>();
  auto retained = std::make_unique<CanvasRetainedFrame>();
  CanvasFramePlanSources sources;
  sources.display_list = list.commands;
  CanvasFrameInputs inputs{.width = 800, .height = 720, .scale = 2};
  const auto first = planCanvasFrame(sources, inputs, *storage, canvasFrameScratch());
  retained->width = 800;
  retained->height = 720;
  retained->scale = 2;
  for (const CanvasCommand& c : list.commands) {
    const auto b = canvasCommandBounds(c);
    (void)retained->summary.push({c.diff_id, c.diff_id != 0, b.has_value(), b.value_or(Rect{})}, Error::NoSpaceLeft);
  }
  for (const auto& e : first->glyphs.entries) (void)retained->glyphs.push(e, Error::NoSpaceLeft);
  for (const auto& e : first->text_layouts.entries) (void)retained->text_layouts.push(e, Error::NoSpaceLeft);
  list.commands[1].rect.width = 10;
  sources.retained_frame = true;
  sources.retained = retained.get();
  sources.revision = 1;
  for (auto _ : state) benchmark::DoNotOptimize(planCanvasFrame(sources, inputs, *storage, canvasFrameScratch()));
}
BENCHMARK(BM_PlanIncrementalFrame)->Unit(benchmark::kMicrosecond);

// A stack of buttons in rows of 32, installed into a canvas view; the
// surface holds the planned frame, so every later plan finds nothing changed.
void BM_PlanUnchangedWidgetTree(benchmark::State& state) {
  const auto button_count = static_cast<std::size_t>(state.range(0));
  testing::RuntimeHarness harness;
  harness.addWindow(1, "main");
  harness.addView(1, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 800, 600};
  Runtime& runtime = harness.runtime();
  if (!installCanvasWidgetTree(runtime, 0, buttonGridTree(button_count, "Button"))) {
    state.SkipWithError("the tree was refused");
    return;
  }
  CanvasFrameInputs inputs;
  inputs.width = 800;
  inputs.height = 600;
  inputs.scale = 2;
  const auto first = planCanvasFrameForView(runtime, 0, inputs);
  if (!first || !recordPresentedCanvasFrame(runtime, 0, *first)) {
    state.SkipWithError("the first frame was not planned");
    return;
  }
  for (auto _ : state) {
    const auto frame = planCanvasFrameForView(runtime, 0, inputs);
    if (!frame || !frame->unchanged) state.SkipWithError("the shortcut was not taken");
    benchmark::DoNotOptimize(frame);
  }
  state.counters["commands"] = static_cast<double>(runtime.views[0].canvas.display_list.count);
}
BENCHMARK(BM_PlanUnchangedWidgetTree)->Arg(10)->Arg(600)->Unit(benchmark::kMicrosecond);

// 2,000 small blurs in rows of 50, each within reach of its neighbours,
// listed from the far end of the rows back to a fill at the near end; the
// fill is recoloured, and the repaint takes in every blur. Planned for the
// surface against a surface holding the previous frame as a packet (a
// patch) and without one (a box).
void BM_PlanChainedBlurs(benchmark::State& state) {
  constexpr int kBlurs = 2000;
  const bool packet = state.range(0) != 0;
  std::vector<CanvasCommand> list;
  CanvasCommand fill;
  fill.kind = CanvasCommandKind::fill_rect;
  fill.diff_id = 1;
  fill.rect = {0, 0, 2, 2};
  fill.paint.color = {1, 0, 0, 1};
  list.push_back(fill);
  for (int i = kBlurs - 1; i >= 0; --i) {
    CanvasCommand blur;
    blur.kind = CanvasCommandKind::blur;
    blur.diff_id = 2 + static_cast<std::uint64_t>(i);
    const int row = i / 50;
    const int column = row % 2 == 0 ? i % 50 : 49 - i % 50;
    blur.rect = {static_cast<float>(column * 12), static_cast<float>(row * 10), 10, 8};
    blur.radius = 1;
    list.push_back(blur);
  }
  testing::RuntimeHarness harness;
  harness.addView(1, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 800, 720};
  Runtime& runtime = harness.runtime();
  CanvasFrameInputs inputs{.width = 800, .height = 720, .scale = 2, .painter = CanvasFramePainter::surface};
  if (!copyCanvasDisplayList(runtime.views[0].canvas.display_list, list)) {
    state.SkipWithError("the list was refused");
    return;
  }
  const auto first = planCanvasFrameForView(runtime, 0, inputs);
  if (!first || !recordPresentedCanvasFrame(runtime, 0, *first) ||
      (packet && !recordPresentedPacket(runtime, 0, *first))) {
    state.SkipWithError("the first frame was not presented");
    return;
  }
  list[0].paint.color = {0, 1, 0, 1};
  if (!copyCanvasDisplayList(runtime.views[0].canvas.display_list, list)) return;
  for (auto _ : state) {
    const auto frame = planCanvasFrameForView(runtime, 0, inputs);
    if (!frame || frame->full_repaint || !frame->dirty_bounds.present || frame->dirty_bounds.rect.width < 580) {
      state.SkipWithError("the blurs were not all taken in");
    }
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_PlanChainedBlurs)->Arg(0)->Arg(1)->ArgNames({"packet"})->Unit(benchmark::kMicrosecond);

}  // namespace
