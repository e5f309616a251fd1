#pragma once

// Frame planning of canvas views.
#include <cstdint>

#include "teskar/base/result.hpp"

namespace teskar {

struct Runtime;

// Plans the next frame of a canvas view against its previous one.
Status planCanvasFrameForView(Runtime& runtime, std::uint32_t view_index);

}  // namespace teskar
