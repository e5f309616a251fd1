/*
 * Times the decoding of one 200-command packet in its binary and its JSON form. The JSON text is
 * written from the decoded binary packet, so both decoders read the same content. Each form is
 * built once and shared by the benchmarks, and throughput is counted in the bytes of the form
 * being read.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "teskar/host/macos/surface/packet_binary.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/packet_test_encoder.hpp"
#include "teskar/host/macos/surface/surface_state.hpp"

namespace {

constexpr int kCommands = 200;

// A "clear" packet of solid rectangles, each under its own key.
const std::vector<std::uint8_t>& binaryPacket() {
  static const std::vector<std::uint8_t> bytes = [] {
    teskar::packet_test::Encoder e;
    // The last number is the command count and must agree with the loop below.
    e.header(2, 0, 1).u32(0).u32(0).u32(kCommands);
    for (int i = 0; i < kCommands; ++i) {
      // Twenty positions, ten apart, used ten times over: i = 25 gives x = 50.
      const float x = static_cast<float>(i % 20) * 10;
      e.u64(i + 1).commandBase(0, 0x18, {x, 0, 10, 10}).u8(1).f32s({x, 0, 10, 10}).u8(1).f32s({1, 0.5f, 0, 1});
    }
    return e.bytes;
  }();
  return bytes;
}

const std::string& jsonPacket() {
  static const std::string text = [] {
    std::string out;
    teskar::appendCanonicalPacket(*teskar::decodeBinaryPacket(binaryPacket()), out);
    return out;
  }();
  return text;
}

void BM_DecodeBinaryPacket(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(teskar::decodeBinaryPacket(binaryPacket()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(binaryPacket().size()));
}
BENCHMARK(BM_DecodeBinaryPacket);

void BM_DecodeJsonPacket(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(teskar::decodeJsonPacket(jsonPacket()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(jsonPacket().size()));
}
BENCHMARK(BM_DecodeJsonPacket);

// The same into a surface's packet storage, with the previous packet held
// as a retained set holds it.
void BM_DecodeJsonPacketIntoSurfaceStorage(benchmark::State& state) {
  // Declared before the packets, so its storage is destroyed after them.
  teskar::SurfaceCanvasState surface;
  auto held = teskar::decodeJsonPacket(jsonPacket(), *surface.packet_storage);
  for (auto _ : state) {
    auto next = teskar::decodeJsonPacket(jsonPacket(), *surface.packet_storage);
    benchmark::DoNotOptimize(next);
    // The previous packet is let go only now, after the next is decoded, so two packets are alive
    // in the storage during each decode.
    held = std::move(next);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(jsonPacket().size()));
}
BENCHMARK(BM_DecodeJsonPacketIntoSurfaceStorage);

}  // namespace
