#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_memo.hpp"
#include "teskar/reference/render_surface.hpp"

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

// A blur of radius 4 (a tabulated 9 × 9 kernel) over 128 × 128 pixels.
void BM_ReferenceBlur(benchmark::State& state) {
  Canvas canvas;
  CanvasCommand c;
  c.kind = CanvasCommandKind::blur;
  c.rect = {64, 64, 128, 128};
  c.radius = 4;
  const RenderCommand render = planned(c);
  for (auto _ : state) benchmark::DoNotOptimize(renderCommand(canvas.surface, render, std::nullopt));
}
BENCHMARK(BM_ReferenceBlur);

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
