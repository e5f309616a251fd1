#pragma once

// Pure operations on canvas commands: bounds, equality and the diff-id index.
#include <cstdint>
#include <optional>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/canvas_command.hpp"

namespace teskar {

// Area a command can touch before clip, opacity and transform; absent for
// the state kinds, for paths without a point and for empty text runs.
std::optional<Rect> canvasCommandBounds(const CanvasCommand& command);

namespace commands {

// Union of two optional rectangles, both standardised first. A side of zero
// width or height is empty; two empty sides give (0, 0, 0, 0).
std::optional<Rect> unionOptionalBounds(std::optional<Rect> a, std::optional<Rect> b);

}  // namespace commands

// Union of the bounds of every command; absent as soon as a draw_text shows.
std::optional<Rect> displayListBoundsWithoutText(std::span<const CanvasCommand> commands);

// Field-by-field equality with floats compared exactly (a NaN equals
// nothing); the text measurer takes no part.
bool commandsEqual(const CanvasCommand& a, const CanvasCommand& b);
bool strokesEqual(const Stroke& a, const Stroke& b);
bool paintsEqual(const Paint& a, const Paint& b);

// Open-addressing index of a list's diff ids: 4096 slots holding position + 1
// (0 = empty), home slot from the splitmix64 finaliser, linear probing.
inline constexpr std::size_t kDiffIdIndexSlots = 4096;

struct DiffIdIndex {
  std::uint32_t slots[kDiffIdIndexSlots];
};

// This thread's two indexes: a refresh indexes the stored list in one and
// the new list in the other.
struct DiffIdScratch {
  DiffIdIndex old_list;
  DiffIdIndex new_list;
};

DiffIdScratch& diffIdScratch();

// Indexes every diff id except 0 and those of the kinds that carry none; a
// repeated id fails with DuplicateObjectId and leaves the index unusable;
// more than kDisplayListCommandCapacity commands fail with
// CanvasCommandLimitReached.
Status buildDiffIdIndex(std::span<const CanvasCommand> commands, DiffIdIndex& index);

// Position of the command with this diff id in the list the index was built
// from; absent for 0 and ids not in the list.
std::optional<std::size_t> findDiffId(std::span<const CanvasCommand> commands, const DiffIdIndex& index,
                                      std::uint64_t diff_id);

}  // namespace teskar
