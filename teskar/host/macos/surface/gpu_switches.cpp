/*
 * Keeps one switch record for the process behind a mutex. The first gpuSurfaceSwitches call fills
 * it through the caller's lookup and later calls return copies of it, until
 * overrideGpuSurfaceSwitches replaces or empties it.
 */
#include "teskar/host/macos/surface/gpu_switches.hpp"

#include <cstdlib>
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

std::string gpuSwitchDirectory(const std::optional<std::string>& value) {
  if (!value) return {};
  // The cut counts bytes, so it can fall inside a multi-byte character.
  return value->substr(0, kGpuShotDirMaxBytes);
}

GpuSurfaceSwitches gpuSurfaceSwitches(const EnvironmentLookup& lookup) {
  SwitchState& state = switchState();
  // The lock is held during the lookups, so a lookup must not call back into this function or the
  // override.
  std::lock_guard lock(state.mutex);
  if (!state.switches) {
    GpuSurfaceSwitches read;
    read.composite = gpuSwitchFlag(lookup("TESKAR_GPU_COMPOSITE"));
    read.frame_trace = gpuSwitchFlag(lookup("TESKAR_GPU_FRAME_TRACE"));
    // One lookup feeds both fields: "0" counts as present but not as a flag.
    const std::optional<std::string> draw_trace = lookup("TESKAR_GPU_DRAW_TRACE");
    read.draw_trace_present = draw_trace.has_value();
    read.draw_trace = gpuSwitchFlag(draw_trace);
    read.verify_incremental = gpuSwitchFlag(lookup("TESKAR_GPU_VERIFY_INCREMENTAL"));
    read.compare = gpuSwitchFlag(lookup("TESKAR_GPU_COMPARE"));
    read.shot_dir = gpuSwitchDirectory(lookup("TESKAR_GPU_SHOT_DIR"));
    state.switches = read;
  }
  return *state.switches;
}

std::optional<std::string> processEnvironment(std::string_view name) {
  // A string_view need not end in a null byte, which getenv requires.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void overrideGpuSurfaceSwitches(std::optional<GpuSurfaceSwitches> switches) {
  SwitchState& state = switchState();
  std::lock_guard lock(state.mutex);
  state.switches = switches;
}

}  // namespace teskar
