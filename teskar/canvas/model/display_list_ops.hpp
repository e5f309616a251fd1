#pragma once

// Pure operations on canvas commands and a retained display list.
#include <cstdint>
#include <optional>
#include <span>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/result.hpp"
#include "teskar/canvas/model/canvas_command.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"

namespace teskar {

// Area a command touches. Text runs report their origin only until text
// layout gives them bounds.
Rect canvasCommandBounds(const CanvasCommand& command);

// Union of two optional rectangles; an absent side yields the other.
std::optional<Rect> unionOptionalBounds(std::optional<Rect> a, std::optional<Rect> b);

struct DiffIdEntry {
  std::uint64_t diff_id = 0;
  std::uint32_t command_index = 0;
};

// Diff ids of a display list sorted by id.
using DiffIdIndex = BoundedList<DiffIdEntry, kDisplayListCommandCapacity>;

// Indexes every diff id except 0 and those of pop_clip, push_opacity,
// pop_opacity and transform; a repeated id fails with DuplicateObjectId.
Status buildDiffIdIndex(std::span<const CanvasCommand> commands, DiffIdIndex& index);

// Replaces the retained display list with a copy of `commands`.
Status copyCanvasDisplayList(RetainedDisplayList& list, std::span<const CanvasCommand> commands);

}  // namespace teskar
