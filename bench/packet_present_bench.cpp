// Whole presents of command packets to a GPU surface (no view: the
// presentation only records what it is given): decoding, packet
// application, the CPU render through the raster cache and the retained
// state. Each reports the heap allocations of one present, counted by the
// allocation functions this program replaces below.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "teskar/host/macos/surface/packet_application.hpp"
#include "teskar/host/macos/surface/packet_binary.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/packet_test_encoder.hpp"
#include "tests/support/counting_allocator.hpp"

namespace {

using teskar::GpuPacketFrame;
using teskar::SurfaceCanvasState;

GpuPacketFrame frameOf(const std::uint8_t* bytes, std::size_t length, double width, double height, double scale) {
  GpuPacketFrame f;
  f.surface_width = width;
  f.surface_height = height;
  f.scale = scale;
  f.clear_a = 255;
  f.requires_render = true;
  f.representable = true;
  f.bytes = bytes;
  f.byte_length = length;
  return f;
}

// A "clear" packet of 200 solid rectangles, each under its own key.
std::vector<std::uint8_t> twoHundredRectangles() {
  teskar::packet_test::Encoder e;
  e.header(2, 0, 2).u32(0).u32(0).u32(200);
  for (int i = 0; i < 200; ++i) {
    const float x = static_cast<float>(i % 20) * 10;
    e.u64(i + 1).commandBase(0, 0x18, {x, 0, 10, 10}).u8(1).f32s({x, 0, 10, 10}).u8(1).f32s({1, 0.5f, 0, 1});
  }
  return e.bytes;
}

std::string asJson(const std::vector<std::uint8_t>& binary) {
  std::string out;
  teskar::appendCanonicalPacket(*teskar::decodeBinaryPacket(binary), out);
  return out;
}

// One "stroke_path" of N cubics scribbled back and forth across an 8 × 8
// surface, width 1 with round caps. Short: every point within two points of
// the surface. Tall: every cubic runs from 1,000 points above the surface to
// 1,000 below it or back, its control points anywhere between.
std::vector<std::uint8_t> scribblePacket(std::uint32_t cubics, bool tall = false) {
  teskar::packet_test::Encoder e;
  e.header(2, 0, 1).u32(0).u32(0).u32(1);
  // Each list lives as long as the call that reads it.
  e.u64(1);
  if (tall) {
    e.commandBase(9, 0x18, {-2, -1002, 12, 2012}, 1, 1, 1);
  } else {
    e.commandBase(9, 0x18, {-2, -2, 12, 12}, 1, 1, 1);
  }
  e.u8(5).u32(cubics + 1);
  std::uint32_t seed = 60;
  const auto next = [&seed](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * (hi - lo);
  };
  const float top = tall ? -1000 : -2;
  const float bottom = tall ? 1008 : 10;
  e.u8(0).f32(next(-2, 10)).f32(tall ? top : next(top, bottom));
  for (std::uint32_t i = 0; i < cubics; ++i) {
    e.u8(3);
    for (int k = 0; k < 2; ++k) e.f32(next(-2, 10)).f32(next(top, bottom));
    e.f32(next(-2, 10)).f32(tall ? (i % 2 == 0 ? bottom : top) : next(top, bottom));
  }
  e.u8(1).f32s({0, 0, 0, 1});
  return e.bytes;
}

// Presents `frame` once per iteration after two warm-up presents, and
// reports the allocations per present and the raster-cache fills and hits
// of the last one (the same packet again: every unchanged keyed command
// hits, none is drawn again).
template <class Present>
void presentRepeatedly(benchmark::State& state, const SurfaceCanvasState& surface, Present present) {
  if (present() != 1 || present() != 1) {
    state.SkipWithError("the packet was not presented");
    return;
  }
  std::uint64_t total = 0;
  for (auto _ : state) {
    std::int64_t result = 0;
    total += teskar::testing::allocationsOf([&] { result = present(); });
    if (result != 1) state.SkipWithError("a present failed");
  }
  state.counters["allocs_per_present"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
  state.counters["cache_fills"] = static_cast<double>(surface.counters.fills);
  state.counters["cache_hits"] = static_cast<double>(surface.counters.hits);
}

void BM_PresentJsonPacket200Rects(benchmark::State& state) {
  const std::string json = asJson(twoHundredRectangles());
  SurfaceCanvasState surface;
  const GpuPacketFrame frame =
      frameOf(reinterpret_cast<const std::uint8_t*>(json.data()), json.size(), 200, 100, 2);
  presentRepeatedly(state, surface, [&] { return teskar::presentGpuPacketJson(surface, frame); });
}
BENCHMARK(BM_PresentJsonPacket200Rects)->Unit(benchmark::kMicrosecond);

void BM_PresentBinaryPacket200Rects(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = twoHundredRectangles();
  SurfaceCanvasState surface;
  const GpuPacketFrame frame = frameOf(bytes.data(), bytes.size(), 200, 100, 2);
  presentRepeatedly(state, surface, [&] { return teskar::presentGpuPacketBinary(surface, frame); });
}
BENCHMARK(BM_PresentBinaryPacket200Rects)->Unit(benchmark::kMicrosecond);

// A large path sent again unchanged, as a present sees it: a binary packet
// decoded, its one command found equal to the one its raster-cache entry
// was drawn from, and that entry copied into place.
void BM_PresentBinaryStrokePath(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = scribblePacket(static_cast<std::uint32_t>(state.range(0)));
  SurfaceCanvasState surface;
  const GpuPacketFrame frame = frameOf(bytes.data(), bytes.size(), 8, 8, 1);
  presentRepeatedly(state, surface, [&] { return teskar::presentGpuPacketBinary(surface, frame); });
  state.counters["packet_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_PresentBinaryStrokePath)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// The same with every cubic reaching 1,000 points above and below the
// surface: most of the outline lies outside the rows drawn.
void BM_PresentBinaryTallStrokePath(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = scribblePacket(static_cast<std::uint32_t>(state.range(0)), true);
  SurfaceCanvasState surface;
  const GpuPacketFrame frame = frameOf(bytes.data(), bytes.size(), 8, 8, 1);
  presentRepeatedly(state, surface, [&] { return teskar::presentGpuPacketBinary(surface, frame); });
  state.counters["packet_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_PresentBinaryTallStrokePath)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
