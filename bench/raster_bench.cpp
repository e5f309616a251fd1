#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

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

}  // namespace
