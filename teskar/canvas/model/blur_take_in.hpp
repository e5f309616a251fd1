#pragma once

// What a repaint takes in around the blurs of a frame. A blur reads the
// pixels around those it changes, so a repaint that meets what a blur
// reads holds all the blur changes, and the pieces of what is drawn after
// it (later blurs included) over what it reads: anywhere else the repaint
// leaves, the surface still holds what the blur read last time. Each piece
// taken in grows the repaint, which may then meet another blur; every blur
// is taken at most once, and finding the blurs a growing repaint meets
// costs about the number of blurs, not its square.
#include <optional>
#include <span>

#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/model/packet_patch.hpp"
#include "teskar/canvas/model/render_command.hpp"

namespace teskar {

// The repaint as one box: `dirty` grown by what the blurs it meets take in
// on `painter`. An absent or empty `dirty` stays as it is.
std::optional<Rect> blursTakenIntoBox(std::span<const RenderCommand> commands, CanvasFramePainter painter,
                                      std::optional<Rect> dirty);

// The same for the rectangles of a patch, each piece added to it.
void takeBlursIntoPatch(std::span<const RenderCommand> commands, CanvasFramePainter painter,
                        CanvasPacketPatchDirty& patch);

}  // namespace teskar
