#pragma once

// Frame planning of canvas views against the frame their surface holds.
#include <cstdint>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"

namespace teskar {

struct Runtime;

// Plans the next frame of the view in slot `view_index` into `storage` (and
// this thread's frame scratch), records it and returns it. Launch
// milestones first_plan_begin and first_plan_done bracket it, also on
// failure; a failed plan records nothing and leaves the view as it was.
Result<CanvasFrame> planCanvasFrameForView(Runtime& runtime, std::uint32_t view_index, const CanvasFrameInputs& inputs,
                                           CanvasFrameStorage& storage);

// The same with the runtime's storage.
Result<CanvasFrame> planCanvasFrameForView(Runtime& runtime, std::uint32_t view_index,
                                           const CanvasFrameInputs& inputs);

// Keeps a planned frame's figures in the view, overwriting those of the
// last plan, and makes the frame's budget the view's stored budget.
void recordCanvasFrame(Runtime& runtime, std::uint32_t view_index, const CanvasFrame& frame);

// Records that the view's surface now holds `frame`, the last frame planned
// for it (its lists must still be those of that plan): sets the retained-frame flag and keeps the planned revision, the
// surface size and scale, the count of font registrations the plan saw, the
// summary of the display list, the overrides in force and every family's
// cache entries as what the surface holds. A frame
// other than an unchanged one drops the retained packet (record the frame's
// packet after this with recordPresentedPacket when it was sent as one). Nothing
// in the program presents frames, so only tests and the probe call this.
// OutOfMemory when the records' pages cannot be had.
Status recordPresentedCanvasFrame(Runtime& runtime, std::uint32_t view_index, const CanvasFrame& frame);

// Records that the view's surface was given `frame` as a packet (the last
// frame planned for it, lists unchanged): its gathered packet commands become
// the view's retained packet, with the frame's surface size and scale. A
// frame whose commands cannot all be sent as one packet leaves no retained
// packet; a frame of the unchanged-frame shortcut leaves the retained packet
// as it is. Nothing in the program sends packets, so only tests and the probe
// call this. ViewNotFound, or OutOfMemory as above.
Status recordPresentedPacket(Runtime& runtime, std::uint32_t view_index, const CanvasFrame& frame);

// What the view's surface holds, when something was recorded for it.
const CanvasRetainedFrame* retainedCanvasFrame(const Runtime& runtime, std::uint32_t view_index);

}  // namespace teskar
