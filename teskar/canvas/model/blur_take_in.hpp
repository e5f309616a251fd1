#pragma once

// What a repaint takes in around the blurs of a frame. A blur reads the
// pixels around those it changes, and a painter runs it again wherever the
// repaint meets it. So a blur is taken in when what it blurs changed: a
// change drawn before it (or a blur taken in) lies within what it reads;
// and when the repaint comes near what it changes, where it would blur
// again what it blurred last time. Taken in, it brings all it changes, and
// the pieces of what is drawn after it (later blurs included) over what it
// reads: anywhere else the repaint leaves, the surface still holds what the
// blur read last time. A change drawn after a blur, away from what it
// changes, leaves it out. Each piece taken in grows the repaint, which may
// then meet another blur; every blur is taken at most once, and finding the
// blurs a growing repaint meets costs about the number of blurs, not its
// square.
#include <optional>
#include <span>

#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/model/packet_patch.hpp"
#include "teskar/canvas/model/render_command.hpp"

namespace teskar {

// What changed under a patch: changes that may lie under any blur
// (overrides, animations, texts drawn anew), and the patch's own, each
// known to lie ahead of the render commands from some index on.
struct PatchChangesForBlurs {
  const CanvasPacketPatchDirty* anywhere = nullptr;  // none: nothing
  CanvasPacketPatchChanges ordered;
};

// The repaint as one box: `dirty` grown by what the blurs it meets take in
// on `painter`, every change in it taken to lie under every blur. An absent
// or empty `dirty` stays as it is.
std::optional<Rect> blursTakenIntoBox(std::span<const RenderCommand> commands, CanvasFramePainter painter,
                                      std::optional<Rect> dirty);

// The same for the rectangles of a patch, each piece added to it; the
// changes say which blurs changed what they read.
void takeBlursIntoPatch(std::span<const RenderCommand> commands, CanvasFramePainter painter,
                        CanvasPacketPatchDirty& patch, const PatchChangesForBlurs& changes);

}  // namespace teskar
