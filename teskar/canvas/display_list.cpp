#include "teskar/canvas/display_list.hpp"

namespace teskar {

Status planCanvasFrameForView(Runtime&, std::uint32_t) { return {}; }

}  // namespace teskar
