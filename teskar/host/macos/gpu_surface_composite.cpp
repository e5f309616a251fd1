// The GPU compositor of a surface view: its GPU objects, presenting a
// composite into the canvas texture, and the checking modes that follow a
// presented composite.
#include "teskar/host/macos/gpu_surface_view.hpp"

namespace teskar {

bool TeskarMetalSurfaceView::ensureCanvasCompositor() { return false; }

std::int64_t TeskarMetalSurfaceView::presentCompositePacket(const CompositePacketRequest&) { return 0; }

void TeskarMetalSurfaceView::runCompositeDebugHooks(const CompositePacketRequest&, std::uint64_t, std::uint64_t) {}

}  // namespace teskar
