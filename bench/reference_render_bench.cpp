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

// A blur on a surface of Arg 0 × Arg 1 pixels with radius Arg 2, over the
// middle quarter of the surface (Arg 3 = 0) or all of it (Arg 3 = 1).
// 1440 × 960 at radius 40 is a 20-point backdrop blur at scale 2.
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
  for (auto _ : state) benchmark::DoNotOptimize(renderCommand(surface, render, std::nullopt));
}
BENCHMARK(BM_ReferenceBlur)
    ->Args({256, 256, 4, 0})
    ->Args({1440, 960, 4, 1})
    ->Args({1440, 960, 40, 1})
    ->Unit(benchmark::kMillisecond);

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
