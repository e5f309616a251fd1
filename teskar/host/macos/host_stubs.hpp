#pragma once

// Host services whose full behaviour lives with other parts of the host
// (adopted surfaces, GPU surface views).
// Until those land, these entry points keep the host's start-up order and do
// the least that is safe.
#include "teskar/host/macos/appkit_host.hpp"

namespace teskar {

// Flushes every GPU surface view's queued first frame request.
void flushQueuedSurfaceFrames(TeskarAppKitHost& host);
// Makes every GPU surface view of a window report its size.
void emitGpuSurfaceResizesInWindow(TeskarAppKitHost& host, std::uint64_t window_id);

}  // namespace teskar
