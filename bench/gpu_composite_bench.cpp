/*
 * Times a frame that has already been drawn once. The compositor's constructor sets up the GPU
 * objects and the target, and load decodes one JSON packet and points the call at its commands and
 * keys. One composite runs before the loop. The loop then repeats the same call with the same
 * packet, so the iterations differ in nothing but the state left by earlier ones.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/host/macos/surface/composite_encoder.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"

namespace {

// A compositor drawing into a 512 × 512 render target on the stand-in GPU.
struct Compositor {
  Compositor() {
    // The clock stands still at zero, so no iteration sees time pass.
    state.now_ns = [] { return std::uint64_t{0}; };
    (void)teskar::ensureCompositorObjects(state, gpu);
    target = device->newTexture({teskar::stand_in::kPixelFormatRGBA8Unorm, 512, 512, false,
                                 teskar::stand_in::kTextureUsageRenderTarget, teskar::stand_in::kStorageModeShared});
  }
  // `count` fills in a grid; every other one translucent (a raster), keyed.
  void load(int count) {
    std::string commands = "[";
    std::string keys = "[";
    for (int i = 0; i < count; ++i) {
      // Sixteen cells of 32 to a row: i = 17 lands at (32, 32). The 128 commands fill eight rows
      // and end at y = 248, inside the target.
      const std::string r = "[" + std::to_string(i % 16 * 32) + "," + std::to_string(i / 16 * 32) + ",24,24]";
      commands += std::string(i ? "," : "") + R"({"kind":"fill_rect_solid","bounds":)" + r + R"(,"opacity":)" +
                  (i % 2 ? "0.5" : "1") + R"(,"shape":{"kind":"rect","rect":)" + r +
                  R"(},"paint":{"kind":"color","color":[0.2,0.4,0.6,1]}})";
      keys += std::string(i ? "," : "") + std::to_string(i + 1);
    }
    // Kept as a member because the call goes on using what find answers after load returns.
    packet = *teskar::decodeJsonPacket(R"({"commands":)" + commands + R"(],"keys":)" + keys + "]}");
    call.commands = packet.find("commands")->items();
    call.keys = packet.find("keys");
    call.scale = 1;
    call.full_surface_pass = true;
  }
  // The order of these members matters: the device comes from the world, the queue from the
  // device, and gpu takes plain pointers to both.
  teskar::stand_in::World world{true};
  std::shared_ptr<teskar::stand_in::Device> device = world.gpu().createSystemDefaultDevice();
  std::shared_ptr<teskar::stand_in::CommandQueue> queue = device->newCommandQueue();
  teskar::CompositeGpu gpu{device.get(), queue.get()};
  teskar::SurfaceCanvasState state;
  std::shared_ptr<teskar::stand_in::Texture> target;
  teskar::PacketValue packet;
  teskar::CompositeCall call;
};

}  // namespace

// A steady frame of 128 commands: half flat quads, half raster-cache hits.
static void BM_CompositeSteadyFrame(benchmark::State& bench) {
  Compositor c;
  c.load(128);
  (void)teskar::compositePacketCommands(c.state, c.gpu, c.target, c.call);
  for (auto _ : bench) {
    benchmark::DoNotOptimize(teskar::compositePacketCommands(c.state, c.gpu, c.target, c.call));
    // Drained inside the loop, so this counts towards the measured time.
    c.world.gpu().drain();
  }
}
BENCHMARK(BM_CompositeSteadyFrame);
