#include "teskar/host/macos/host_stubs.hpp"

namespace teskar {

void flushQueuedSurfaceFrames(TeskarAppKitHost&) {}

void emitGpuSurfaceResizesInWindow(TeskarAppKitHost&, std::uint64_t) {}

}  // namespace teskar
