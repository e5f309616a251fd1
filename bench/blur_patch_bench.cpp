// A small change beside a blur, frame after frame: a 1 × 1 fill recoloured
// 20 points left of a radius-40 blur of (100, 80, 200, 140), drawn after
// the blur, on a 400 × 300 view at scale 2. Each frame is planned for the
// surface against the frame it holds and presented to it as a patch of the
// packet it holds; the twin draws the same list without the blur.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/host/macos/surface/canvas_packet_fixture.hpp"
#include "teskar/host/macos/surface/packet_application.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/runtime_harness.hpp"

namespace {

using namespace teskar;
namespace cp = teskar::canvas_packet;

std::vector<CanvasCommand> sceneList(bool blur, Color dot) {
  std::vector<CanvasCommand> list = {testing::fillRect(1, {0, 0, 400, 300}, {0.9f, 0.9f, 0.8f, 1}),
                                     testing::fillRect(2, {150, 60, 60, 200}, {0.8f, 0.1f, 0.1f, 1})};
  if (blur) {
    CanvasCommand b = testing::makeCommand(CanvasCommandKind::blur, 9);
    b.rect = {100, 80, 200, 140};
    b.radius = 40;
    list.push_back(b);
  }
  list.push_back(testing::fillRect(3, {79, 150, 1, 1}, dot));
  return list;
}

// The surface and the packet commands it holds by key.
class PatchedSurface {
 public:
  PatchedSurface() {
    state_.now_ns = [] { return std::uint64_t{0}; };
  }

  // A whole frame as a "clear", or a patch within the frame's dirty region.
  bool present(const CanvasFrame& frame) {
    std::vector<std::uint64_t> keys;
    std::vector<PacketValue> commands;
    for (const RenderCommand& rc : frame.pass.commands) {
      keys.push_back(rc.key);
      commands.push_back(cp::command(rc));
    }
    std::vector<PacketMember> packet;
    if (frame.full_repaint != 0) {
      packet.push_back(cp::member("loadAction", cp::text("clear")));
      packet.push_back(cp::member("generation", PacketValue::exact(1)));
      std::vector<PacketValue> key_values;
      for (std::uint64_t k : keys) key_values.push_back(PacketValue::exact(k));
      packet.push_back(cp::member("commands", PacketValue::array(commands)));
      packet.push_back(cp::member("commandKeys", PacketValue::array(key_values)));
    } else {
      std::vector<PacketValue> upserts;
      std::vector<PacketValue> order;
      for (std::size_t i = 0; i < keys.size(); ++i) {
        order.push_back(PacketValue::exact(keys[i]));
        const auto it = state_.retained_commands.find(keys[i]);
        if (it != state_.retained_commands.end() && packetValuesEqual(it->second, commands[i])) continue;
        upserts.push_back(PacketValue::record(
            {cp::member("key", PacketValue::exact(keys[i])), cp::member("command", commands[i])}));
      }
      packet.push_back(cp::member("scissorBounds", cp::rect(frame.dirty_bounds.rect)));
      packet.push_back(cp::member("loadAction", cp::text("patch")));
      packet.push_back(cp::member("generation", PacketValue::exact(1)));
      packet.push_back(cp::member("patchEvicts", PacketValue::array({})));
      packet.push_back(cp::member("patchUpserts", PacketValue::array(upserts)));
      packet.push_back(cp::member("patchOrder", PacketValue::array(order)));
    }
    return presentGpuPacketObject(state_, PacketValue::record(std::move(packet)), frame.width, frame.height,
                                  frame.scale, 250, 250, 245, 255, 0) == 1;
  }

 private:
  SurfaceCanvasState state_;
};

// The view, its list with the blur or without, and the surface.
class BlurScene {
 public:
  explicit BlurScene(bool blur) : blur_(blur) {
    RuntimeView& view = harness_.addView(1, "canvas", ViewKind::gpu_surface);
    view.frame = {0, 0, 400, 300};
    view.gpu_width = 400;
    view.gpu_height = 300;
    inputs_.width = 400;
    inputs_.height = 300;
    inputs_.scale = 2;
    inputs_.painter = CanvasFramePainter::surface;
  }

  // The dot in its other colour, planned, presented and recorded as what
  // the surface holds.
  bool frame() {
    static constexpr Color kDots[] = {{0, 0, 1, 1}, {0, 1, 0, 1}};
    Runtime& runtime = harness_.runtime();
    if (!copyCanvasDisplayList(runtime.views[0].canvas.display_list, sceneList(blur_, kDots[turn_++ % 2]))) {
      return false;
    }
    const auto planned = planCanvasFrameForView(runtime, 0, inputs_);
    if (!planned || !surface_.present(*planned)) return false;
    const Rect dirty = planned->dirty_bounds.present ? planned->dirty_bounds.rect : Rect{};
    repainted_points_ = dirty.width * dirty.height;
    return recordPresentedCanvasFrame(runtime, 0, *planned) && recordPresentedPacket(runtime, 0, *planned);
  }

  float repaintedPoints() const { return repainted_points_; }

 private:
  bool blur_;
  testing::RuntimeHarness harness_;
  CanvasFrameInputs inputs_;
  PatchedSurface surface_;
  std::size_t turn_ = 0;
  float repainted_points_ = 0;
};

// One frame of the timed loop, apart from those that set the scene up, so
// that an instruction count can be read for it alone.
[[gnu::noinline]] bool timedFrame(BlurScene& scene) { return scene.frame(); }

void BM_PatchChangeBesideBlur(benchmark::State& state) {
  BlurScene scene(state.range(0) != 0);
  if (!scene.frame() || !scene.frame()) {
    state.SkipWithError("the first frames were not presented");
    return;
  }
  for (auto _ : state) {
    if (!timedFrame(scene)) state.SkipWithError("a frame was not presented");
  }
  state.counters["repainted_points"] = scene.repaintedPoints();
}
BENCHMARK(BM_PatchChangeBesideBlur)->Arg(0)->Arg(1)->ArgNames({"blur"})->Unit(benchmark::kMicrosecond);

}  // namespace
