#include "teskar/canvas/scroll_settling.hpp"

#include "teskar/runtime/runtime.hpp"

namespace teskar {

bool canvasWidgetScrollNeedsSettling(const RuntimeView&) { return false; }

Status settleCanvasWidgetScroll(Runtime&, std::uint64_t, std::string_view, std::uint64_t) { return {}; }

}  // namespace teskar
