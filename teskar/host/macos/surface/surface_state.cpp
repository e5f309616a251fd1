/*
 * Sets up a surface state from the process and writes out its trace lines.
 */
#include "teskar/host/macos/surface/surface_state.hpp"

namespace teskar {

SurfaceCanvasState makeSurfaceCanvasState() {
  SurfaceCanvasState state;
  state.environment = &processEnvironment;
  // Needs the environment set above, since the switches are looked up through it.
  state.switches = gpuSurfaceSwitches(state.environment);
  return state;
}

void writeSurfaceTrace(const SurfaceCanvasState& state, std::string_view line) {
  if (state.trace_sink) {
    state.trace_sink(line);
    return;
  }
  std::FILE* out = state.trace_out != nullptr ? state.trace_out : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

}  // namespace teskar
