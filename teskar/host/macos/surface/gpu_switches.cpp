#include "teskar/host/macos/surface/gpu_switches.hpp"

#include <mutex>

namespace teskar {
namespace {

struct SwitchState {
  std::mutex mutex;
  std::optional<GpuSurfaceSwitches> switches;
};

SwitchState& switchState() {
  static SwitchState state;
  return state;
}

}  // namespace

bool gpuSwitchFlag(const std::optional<std::string>& value) { return value && !value->empty() && *value != "0"; }

GpuSurfaceSwitches gpuSurfaceSwitches(const EnvironmentLookup& lookup) {
  SwitchState& state = switchState();
  std::lock_guard lock(state.mutex);
  if (!state.switches) {
    GpuSurfaceSwitches read;
    read.composite = gpuSwitchFlag(lookup("TESKAR_GPU_COMPOSITE"));
    read.frame_trace = gpuSwitchFlag(lookup("TESKAR_GPU_FRAME_TRACE"));
    state.switches = read;
  }
  return *state.switches;
}

void overrideGpuSurfaceSwitches(std::optional<GpuSurfaceSwitches> switches) {
  SwitchState& state = switchState();
  std::lock_guard lock(state.mutex);
  state.switches = switches;
}

}  // namespace teskar
