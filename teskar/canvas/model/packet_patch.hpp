#pragma once

// Packet patches: the render list of a frame turned into packet commands
// (key, fingerprint of everything that affects their pixels, bounds), compared
// with the packet commands the surface holds, giving up to eight dirty
// rectangles that cover exactly what was inserted, removed or changed.
#include <cstdint>
#include <optional>
#include <span>

#include "teskar/canvas/model/gpu_command.hpp"

namespace teskar {

inline constexpr std::size_t kPatchRectangleCapacity = 8;

struct CanvasPacketCommand {
  std::uint64_t key = 0;
  std::uint64_t fingerprint = 0;
  std::uint32_t index = 0;  // position in the frame's render list
  Rect bounds;              // the render command's device bounds as stored
};

// At most eight rectangles of positive size; the union covers every
// rectangle ever added, also those merged into others since.
struct CanvasPacketPatchDirty {
  std::uint64_t count = 0;
  OptionalRect union_bounds;
  Rect rects[kPatchRectangleCapacity];

  void add(Rect rect);
};

// A rectangle a patch repaints because of one command, and where that
// command lies among the frame's render commands: ahead of every command
// from render index `ahead_of` on (a command of the current packet at index
// i: i + 1; one of the retained packet: the index of the first command the
// two packets hold unchanged after it, or kAheadOfNone when none is).
// Commands both packets hold unchanged keep their order, so a command of
// either packet lies ahead of an unchanged one at index b exactly when
// `ahead_of` <= b.
inline constexpr std::uint32_t kAheadOfNone = UINT32_MAX;

struct CanvasPacketPatchChange {
  Rect rect;
  std::uint32_t ahead_of = kAheadOfNone;
};

// The changes of a patch, each list in ascending `ahead_of`: the new bounds
// of what the current packet inserts or changes, and the old bounds of what
// it changes or removes of the retained one.
struct CanvasPacketPatchChanges {
  std::span<const CanvasPacketPatchChange> current;
  std::span<const CanvasPacketPatchChange> retained;
};

// The fingerprint of one packet command; its position is not part of it.
std::uint64_t canvasPacketFingerprint(const CanvasGpuCommand& command);

// The packet commands of a render list that meet the surface (or, on a
// surface without area, the fallback area), in this thread's work area:
// valid until the next gather on the thread. Absent without an area, when a
// command cannot be represented, when more than 2048 meet the area, or when
// two share a key.
std::optional<std::span<const CanvasPacketCommand>> gatherCanvasPacketCurrentCommandsFromPlan(
    std::span<const RenderCommand> commands, float width, float height, std::optional<Rect> fallback_area);

// The patch from the retained packet to the current one; absent when
// unchanged commands changed their relative order. `changes`, when given,
// receives the rectangles added and where their commands lie, in this
// thread's work area: valid until the next comparison on the thread.
std::optional<CanvasPacketPatchDirty> canvasPacketPatchDirtyBounds(std::span<const RetainedPacketCommand> retained,
                                                                   std::span<const CanvasPacketCommand> current,
                                                                   CanvasPacketPatchChanges* changes = nullptr);

}  // namespace teskar
