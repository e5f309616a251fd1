#pragma once

// The figures a view keeps of a planned frame: what it held, what an encoder
// would do for it, how far it exceeded its budget and how heavy it was.
#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/model/gpu_surface_frame.hpp"

namespace teskar {

// Every figure is taken from this one frame; nothing accumulates.
CanvasFrameFigures canvasFrameFigures(const CanvasFrame& frame);

}  // namespace teskar
