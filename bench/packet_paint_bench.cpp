/*
 * Times three kinds of shape: a translucent rounded rectangle, a clipped gradient and a long
 * stroked curve. Each benchmark decodes its command once and hands it to drawRepeatedly, which
 * paints it over and over on one bitmap. Only the painting is timed, not the parsing or the
 * creation of the context.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/packet_painter.hpp"

// The CPU painter drawing single commands on a 1600 × 1200 pixel target at
// scale 2, as a whole-packet render does for every command it draws.
namespace {

constexpr std::uint64_t kWidth = 1600;
constexpr std::uint64_t kHeight = 1200;

teskar::PacketValue command(const std::string& json) { return *teskar::decodeJsonPacket(json); }

// The scissor rectangle is passed either way, and the flag tells the painter whether there is one.
// At 700 × 500 points it is smaller than the 800 × 600 point target.
void drawRepeatedly(benchmark::State& state, const teskar::PacketValue& record, bool scissor) {
  std::vector<std::uint8_t> pixels(kWidth * kHeight * 4, 0xff);
  auto context = teskar::makePacketBitmapContext(pixels.data(), kWidth, kHeight, 2);
  const auto target = teskar::stand_in::GraphicsContext::withBitmapContext(*context, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        teskar::TeskarPacketDrawCommand(&record, target, scissor, nullptr, 2, {0, 0, 700, 500}));
  }
}

void BM_PaintSolidRoundedRect(benchmark::State& state) {
  const auto record = command(
      R"({"kind":"fill_rounded_rect_solid","bounds":[100,100,200,120],"shape":{"kind":"rounded_rect",)"
      R"("rect":[100,100,200,120],"radius":[12]},"paint":{"kind":"color","color":[0.2,0.4,0.8,0.9]}})");
  drawRepeatedly(state, record, false);
}
BENCHMARK(BM_PaintSolidRoundedRect);

void BM_PaintClippedGradientRect(benchmark::State& state) {
  // At scale 2 the clip's edges fall on whole pixels: 50.5 becomes 101 and the right edge, 350.5,
  // becomes 701. It lies inside both the shape and the scissor.
  const auto record = command(
      R"({"kind":"fill_rect_gradient","clip":[50.5,50.5,300,200],"shape":{"kind":"rect","rect":[0,0,400,300]},)"
      R"("paint":{"kind":"linear_gradient","start":[0,0],"end":[400,300],"stops":[{"color":[1,0,0,1]},)"
      R"({"color":[0,1,0,1],"offset":0.4},{"color":[0,0,1,1]}]}})");
  drawRepeatedly(state, record, true);
}
BENCHMARK(BM_PaintClippedGradientRect);

void BM_PaintStrokedCurvePath(benchmark::State& state) {
  std::string path = R"([{"verb":"move_to","points":[[20,300]]})";
  for (int i = 0; i < 60; ++i) {
    const int x = 20 + i * 12;
    // Each curve starts where the last one ended, at y = 300, with its control point alternately
    // at 400 and 200. For i = 0 it runs from (20, 300) by (26, 400) to (32, 300); the sixtieth
    // ends at x = 740, still on the target.
    path += R"(,{"verb":"quad_to","points":[[)" + std::to_string(x + 6) + "," + (i % 2 ? "200" : "400") + "],[" +
            std::to_string(x + 12) + ",300]]}";
  }
  path += "]";
  const auto record = command(R"({"kind":"stroke_path","strokeWidth":3,"cap":"round","shape":{"kind":"path","path":)" +
                              path + R"(},"paint":{"kind":"color","color":[0,0,0,1]}})");
  drawRepeatedly(state, record, false);
}
BENCHMARK(BM_PaintStrokedCurvePath);

}  // namespace
