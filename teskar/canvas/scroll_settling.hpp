#pragma once

// Scroll settling of GPU-surface views between inputs: a glide that slows
// by friction inside the scroll range and an elastic return toward the range
// outside it, one step per frame with the theme's scroll tokens.
#include <cstdint>
#include <string_view>

#include "teskar/base/result.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;

// Whether a scroll view of the view (one not left to a native driver) still
// moves faster than the rest speed or lies outside its range.
bool canvasWidgetScrollNeedsSettling(const RuntimeView& view);

// One settling step of every scroll view of the open GPU-surface view
// `label` of window `window_id`, with the frame interval as time step.
// Errors: WindowNotFound, InvalidViewOptions (empty label, not a GPU
// surface), ViewLabelTooLarge, ViewNotFound, and those of the invalidation
// and publication that follow a move.
Status settleCanvasWidgetScroll(Runtime& runtime, std::uint64_t window_id, std::string_view label,
                                std::uint64_t interval_ns);

}  // namespace teskar
