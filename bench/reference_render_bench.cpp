#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "teskar/automation/automation_screenshot.hpp"
#include "teskar/base/parallel_for.hpp"
#include "teskar/base/process_fixture.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_memo.hpp"
#include "teskar/reference/render_surface.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/runtime_harness.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace {

using namespace teskar;

constexpr std::uint64_t kSide = 256;

struct Canvas {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kSide * kSide * 4, 200);
  std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(kSide * kSide * 4);
  ReferenceRenderSurface surface = *ReferenceRenderSurface::make(kSide, kSide, pixels, scratch, {});
};

RenderCommand planned(const CanvasCommand& command) {
  RenderCommand render;
  render.command = command;
  render.bounds = canvasCommandBounds(command).value_or(Rect{});
  return render;
}

// A sentence in the regular face, laid out on one line, glyph by glyph.
void BM_ReferenceDrawText(benchmark::State& state) {
  Canvas canvas;
  CanvasCommand c;
  c.kind = CanvasCommandKind::draw_text;
  c.text.text = "The quick brown fox jumps over";
  c.text.size = 14;
  c.text.x = 4;
  c.text.y = 100;
  c.text.color = {0, 0, 0, 1};
  c.text.has_options = 1;
  const RenderCommand render = planned(c);
  for (auto _ : state) benchmark::DoNotOptimize(renderCommand(canvas.surface, render, std::nullopt));
}
BENCHMARK(BM_ReferenceDrawText);

// A blur on a surface of Arg 0 × Arg 1 pixels with radius Arg 2, over the
// middle quarter of the surface (Arg 3 = 0) or all of it (Arg 3 = 1).
// 1440 × 960 at radius 40 is a 20-point backdrop blur at scale 2. A large
// blur runs on several threads, so the time is wall-clock time. kept_KiB is
// what the first run of a case left of the process's resident memory, once
// its surface was drawn and the worker threads were running (later runs
// find whatever the first kept).
void BM_ReferenceBlur(benchmark::State& state) {
  const auto width = static_cast<std::uint64_t>(state.range(0));
  const auto height = static_cast<std::uint64_t>(state.range(1));
  std::vector<std::uint8_t> pixels(width * height * 4);
  std::vector<std::uint8_t> scratch(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  ReferenceRenderSurface surface = *ReferenceRenderSurface::make(width, height, pixels, scratch, {});
  CanvasCommand c;
  c.kind = CanvasCommandKind::blur;
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  c.rect = state.range(3) == 1 ? Rect{0, 0, w, h} : Rect{w / 4, h / 4, w / 2, h / 2};
  c.radius = static_cast<float>(state.range(2));
  const RenderCommand render = planned(c);
  parallelFor(64, [](std::uint64_t) {});
  const auto before = static_cast<double>(process_fixture::residentBytes());
  for (auto _ : state) benchmark::DoNotOptimize(renderCommand(surface, render, std::nullopt));
  const auto after = static_cast<double>(process_fixture::residentBytes());
  static std::map<std::array<std::int64_t, 4>, double> first_kept;
  const auto kept = first_kept.try_emplace({state.range(0), state.range(1), state.range(2), state.range(3)},
                                           (after - before) / 1024);
  state.counters["kept_KiB"] = kept.first->second;
}
BENCHMARK(BM_ReferenceBlur)
    ->Args({256, 256, 4, 0})
    ->Args({1440, 960, 4, 1})
    ->Args({1440, 960, 40, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 200 × 200 anti-aliased rounded rectangle drawn afresh (Arg 0), or
// replayed from the memo over an unchanged backdrop (Arg 1).
void BM_ReferenceRoundedRect(benchmark::State& state) {
  Canvas canvas;
  ReferenceRenderMemo memo(heapMemoAllocator(), 1, 1);
  if (state.range(0) == 1) canvas.surface.setMemo(&memo);
  CanvasCommand c;
  c.kind = CanvasCommandKind::fill_rounded_rect;
  c.rect = {20.5f, 20.5f, 200, 200};
  c.radii = {12, 12, 12, 12};
  c.paint.color = {0.2f, 0.4f, 0.8f, 1};
  const RenderCommand render = planned(c);
  const std::vector<std::uint8_t> backdrop = canvas.pixels;
  for (auto _ : state) {
    state.PauseTiming();
    canvas.pixels = backdrop;
    state.ResumeTiming();
    benchmark::DoNotOptimize(renderCommand(canvas.surface, render, std::nullopt));
  }
}
BENCHMARK(BM_ReferenceRoundedRect)->Arg(0)->Arg(1);

}  // namespace

namespace {

using namespace teskar;

// 1,000 rounded rectangles of 20 to 260 by 15 to 200 points, radii 2 to
// 16, half of them translucent, scattered over a 1360 × 860 point window
// drawn at scale 2 (2720 × 1720 pixels), as a screenshot draws a busy view.
// Arg 1 measures every pixel on its own, for comparison.
struct RoundedRectScene {
  static constexpr std::uint64_t kWidth = 2720;
  static constexpr std::uint64_t kHeight = 1720;

  RoundedRectScene() {
    std::uint32_t seed = 1000;
    const auto next = [&seed](float lo, float hi) {
      seed = seed * 1664525u + 1013904223u;
      return lo + (hi - lo) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < 1000; ++i) {
      RenderCommand render;
      CanvasCommand& c = render.command;
      c.kind = CanvasCommandKind::fill_rounded_rect;
      c.rect = {next(-20, 1340), next(-20, 840), next(20, 260), next(15, 200)};
      const float r = next(2, 16);
      c.radii = {r, r, r, r};
      c.paint.color = {next(0, 1), next(0, 1), next(0, 1), i % 2 == 0 ? 1.0f : next(0.3f, 0.95f)};
      const float scale = 2;
      const float transform[6] = {scale, 0, 0, scale, 0, 0};
      std::copy(std::begin(transform), std::end(transform), render.transform);
      render.bounds = {c.rect.x * scale, c.rect.y * scale, c.rect.width * scale, c.rect.height * scale};
      commands.push_back(render);
    }
  }

  std::vector<RenderCommand> commands;
};

void BM_ReferenceRoundedRectScene(benchmark::State& state) {
  const RoundedRectScene scene;
  std::vector<std::uint8_t> pixels(RoundedRectScene::kWidth * RoundedRectScene::kHeight * 4);
  ReferenceRenderSurface surface =
      *ReferenceRenderSurface::make(RoundedRectScene::kWidth, RoundedRectScene::kHeight, pixels, {}, {});
  surface.setEachPixelMeasured(state.range(0) == 1);
  for (auto _ : state) {
    std::fill(pixels.begin(), pixels.end(), std::uint8_t{255});
    for (const RenderCommand& render : scene.commands) {
      if (!renderCommand(surface, render, std::nullopt)) state.SkipWithError("draw failed");
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(RoundedRectScene::kWidth * RoundedRectScene::kHeight),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceRoundedRectScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The automation screenshot of the probe's widget fixture (a checkbox, a
// slider, a button, a text field and a toggle in a 720 × 480 view) at scale
// 2: planning, drawing 1440 × 960 pixels, the PNG and its file.
void BM_ReferenceWidgetFixtureScreenshot(benchmark::State& state) {
  testing::RuntimeHarness harness;
  test::MemoryFileSystem files;
  Runtime& runtime = harness.runtime();
  harness.addWindow(1, "main");
  harness.addView(1, "canvas", ViewKind::gpu_surface).frame = Rect{0, 0, 720, 480};
  const std::vector<WidgetLayoutNode> nodes = widgetFixtureTree();
  if (!installCanvasWidgetTree(runtime, 0, nodes) || !setAutomationServer(runtime.automation, 1, files, "/auto", "x")) {
    state.SkipWithError("set-up failed");
    return;
  }
  runtime.automation_enabled = true;
  for (auto _ : state) {
    if (!publishAutomationScreenshot(runtime, AppHandle{}, {"canvas", 2})) state.SkipWithError("screenshot failed");
  }
  state.counters["ns_per_pixel"] =
      benchmark::Counter(1440.0 * 960.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceWidgetFixtureScreenshot)->Unit(benchmark::kMillisecond);

}  // namespace
