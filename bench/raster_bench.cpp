#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "teskar/host/macos/stand_in/drawing.hpp"
#include "teskar/reference/png_writer.hpp"
#include "teskar/vector/path_builder.hpp"
#include "teskar/vector/rasterizer.hpp"
#include "teskar/vector/stroke.hpp"

namespace {

struct CountingSink {
  std::uint64_t delivered = 0;
  std::uint64_t width() const { return 1024; }
  std::uint64_t height() const { return 1024; }
  void pixel(std::uint64_t, std::uint64_t, float coverage) { delivered += coverage > 0.5f; }
};

// A 400 × 300 rounded rectangle of radius 40, as the icon's mask is built.
teskar::PathBuilder<64> roundedOutline() {
  teskar::PathBuilder<64> path;
  (void)path.moveTo({140, 100});
  (void)path.lineTo({460, 100});
  (void)path.arcTo({500, 140}, 40, 40);
  (void)path.lineTo({500, 360});
  (void)path.arcTo({460, 400}, 40, 40);
  (void)path.lineTo({140, 400});
  (void)path.arcTo({100, 360}, 40, 40);
  (void)path.lineTo({100, 140});
  (void)path.arcTo({140, 100}, 40, 40);
  (void)path.close();
  return path;
}

void BM_FillRoundedRect(benchmark::State& state) {
  const auto path = roundedOutline();
  auto rasterizer = std::make_unique<teskar::StandardRasterizer>();
  CountingSink sink;
  for (auto _ : state) {
    rasterizer->reset();
    (void)teskar::accumulateFillEdges(*rasterizer, {path.elements, path.count}, {});
    (void)rasterizer->sweep(teskar::FillRule::winding, {0, 0, 1024, 1024}, sink);
  }
  benchmark::DoNotOptimize(sink.delivered);
}
BENCHMARK(BM_FillRoundedRect);

void BM_StrokeRoundedRect(benchmark::State& state) {
  const auto path = roundedOutline();
  auto rasterizer = std::make_unique<teskar::StandardRasterizer>();
  CountingSink sink;
  for (auto _ : state) {
    rasterizer->reset();
    (void)teskar::accumulateStrokeEdges(*rasterizer, {path.elements, path.count}, {}, {3, 4, 1, 1});
    (void)rasterizer->sweep(teskar::FillRule::winding, {0, 0, 1024, 1024}, sink);
  }
  benchmark::DoNotOptimize(sink.delivered);
}
BENCHMARK(BM_StrokeRoundedRect);

// The PNG of a 720 × 480 screenshot.
void BM_EncodePng720x480(benchmark::State& state) {
  std::vector<std::uint8_t> pixels(720 * 480 * 4, 0x5A);
  std::string out(*teskar::pngEncodedSize(720, 480), '\0');
  for (auto _ : state) {
    teskar::ByteWriter writer(out.data(), out.size());
    (void)teskar::encodeRgba8Png(pixels, 720, 480, writer);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_EncodePng720x480);

// One stroke of N cubics scribbled back and forth across an 8 × 8 bitmap
// (and a little beyond it), round joins and width 1 as a packet's
// stroke_path is drawn: every row of the bitmap crosses tens of thousands of
// edges.
teskar::stand_in::BezierPath scribble(std::uint32_t cubics) {
  teskar::stand_in::BezierPath path;
  std::uint32_t seed = 60;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 12.0 - 2.0;  // -2 .. 10
  };
  // Drawn into an array first: the arguments of one call have no order.
  double p[6] = {next(), next()};
  path.moveTo(p[0], p[1]);
  for (std::uint32_t i = 0; i < cubics; ++i) {
    for (double& v : p) v = next();
    path.curveTo(p[0], p[1], p[2], p[3], p[4], p[5]);
  }
  path.setLineWidth(1);
  path.setLineJoinStyle(teskar::stand_in::LineJoinStyle::round);
  return path;
}

bool strokeOnce(const teskar::stand_in::BezierPath& path, teskar::stand_in::BitmapContext& context) {
  const auto target = teskar::stand_in::GraphicsContext::withBitmapContext(context, false);
  teskar::stand_in::setStroke({0, 0, 0, 1}, target);
  return teskar::stand_in::stroke(path, target).has_value();
}

// Steady state: the context has already grown its stores.
void BM_StandInStrokeCubics(benchmark::State& state) {
  const auto path = scribble(static_cast<std::uint32_t>(state.range(0)));
  std::vector<std::uint8_t> pixels(8 * 8 * 4, 0);
  auto context = teskar::stand_in::BitmapContext::create(pixels.data(), 8, 8, 8 * 4);
  if (!strokeOnce(path, *context)) state.SkipWithError("stroke failed");
  for (auto _ : state) {
    if (!strokeOnce(path, *context)) state.SkipWithError("stroke failed");
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_StandInStrokeCubics)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// A fresh context each time, as a packet render makes one: its stores grow
// from nothing.
void BM_StandInStrokeCubicsFreshContext(benchmark::State& state) {
  const auto path = scribble(static_cast<std::uint32_t>(state.range(0)));
  std::vector<std::uint8_t> pixels(8 * 8 * 4, 0);
  for (auto _ : state) {
    auto context = teskar::stand_in::BitmapContext::create(pixels.data(), 8, 8, 8 * 4);
    if (!strokeOnce(path, *context)) state.SkipWithError("stroke failed");
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_StandInStrokeCubicsFreshContext)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
