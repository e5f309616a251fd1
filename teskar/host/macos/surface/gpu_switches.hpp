#pragma once

// The GPU surface's diagnostic and feature switches, read from the
// environment once per process and kept. Tests and the probe may put a
// record of their own in place.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace teskar {

// Flag rule: on when the variable is set, not empty and not exactly "0"
// ("1", "00", "yes" and "false" all turn it on).
bool gpuSwitchFlag(const std::optional<std::string>& value);

struct GpuSurfaceSwitches {
  bool composite = false;    // TESKAR_GPU_COMPOSITE: the GPU compositor and render-target canvas textures
  bool frame_trace = false;  // TESKAR_GPU_FRAME_TRACE: frame-trace lines of each render
  // TESKAR_GPU_DRAW_TRACE set at all (any value, also empty or "0"): the CPU
  // path's draw-trace line of each painted packet.
  bool draw_trace_present = false;
  // TESKAR_GPU_DRAW_TRACE as a flag: per-command times on the CPU path.
  bool draw_trace = false;
  // TESKAR_GPU_VERIFY_INCREMENTAL: check each incremental update.
  bool verify_incremental = false;
  // TESKAR_GPU_COMPARE: compare each composite with the CPU render.
  bool compare = false;
  // TESKAR_GPU_SHOT_DIR: the folder for snapshots of composited frames
  // (its first 1023 bytes); empty: no snapshots.
  std::string shot_dir{};
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

inline constexpr std::size_t kGpuShotDirMaxBytes = 1023;

// Directory rule: a non-empty value, cut to its first 1023 bytes; empty
// when unset or empty.
std::string gpuSwitchDirectory(const std::optional<std::string>& value);

// The switches of the process: read through `lookup` on the first call,
// the same record afterwards.
GpuSurfaceSwitches gpuSurfaceSwitches(const EnvironmentLookup& lookup);

// The process environment as a lookup.
std::optional<std::string> processEnvironment(std::string_view name);

// Replaces the process record (nothing: read again on the next call).
void overrideGpuSurfaceSwitches(std::optional<GpuSurfaceSwitches> switches);

}  // namespace teskar
