#pragma once

// A view's retained display list: its commands and four arenas that own what
// the commands reference (gradient stops, path elements, text bytes, glyphs).
// The record lives in the view table, which moves records as it compacts, so
// it holds no pointer: a stored command keeps its slices empty and the list
// records where in its own arenas they lie. Readers take commands through
// displayListCommand, which points the slices into the arenas where the list
// is now.
#include <cstdint>
#include <span>
#include <type_traits>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/canvas/model/canvas_command.hpp"
#include "teskar/text/model/text_run.hpp"

namespace teskar {

template <class T, std::size_t N>
struct DisplayListArena {
  static constexpr std::size_t kCapacity = N;
  std::uint64_t used = 0;
  T items[N];
};

struct DisplayListArenas {
  DisplayListArena<GradientStop, kDisplayListGradientStopCapacity> stops;
  DisplayListArena<PathElement, kDisplayListPathElementCapacity> elements;
  DisplayListArena<TextGlyph, kDisplayListGlyphCapacity> glyphs;
  DisplayListArena<char, kDisplayListTextBytes> text;
};

// Where one command's slices lie in its list's arenas, as offset and count
// (every arena holds at most 32,768 items). Stops belong to the command's
// paint or stroke paint, when a gradient.
struct CommandArenaSlices {
  std::uint16_t stop_offset = 0;
  std::uint16_t stop_count = 0;
  std::uint16_t element_offset = 0;
  std::uint16_t element_count = 0;
  std::uint16_t text_offset = 0;
  std::uint16_t text_length = 0;
  std::uint16_t glyph_offset = 0;
  std::uint16_t glyph_count = 0;
};
static_assert(kDisplayListTextBytes <= 0xFFFF && kDisplayListGlyphCapacity <= 0xFFFF &&
              kDisplayListPathElementCapacity <= 0xFFFF && kDisplayListGradientStopCapacity <= 0xFFFF);

struct RetainedDisplayList {
  std::uint64_t count = 0;
  // Raised by every successful store, also of an equal list.
  std::uint64_t revision = 0;
  // Commands at the head and tail a refresh keeps, and slots it leaves free.
  std::uint64_t prefix_count = 0;
  std::uint64_t suffix_count = 0;
  std::uint64_t reserved_count = 0;
  CanvasCommand commands[kDisplayListCommandCapacity];  // slices empty; see `slices`
  CommandArenaSlices slices[kDisplayListCommandCapacity];
  DisplayListArenas arenas;
};

static_assert(std::is_trivially_copyable_v<RetainedDisplayList>);
static_assert(sizeof(CommandArenaSlices) == 16);
static_assert(sizeof(RetainedDisplayList) == 1287496);

// The arenas of a list under assembly: pair one with a Builder, clear both
// before use.
struct CanvasDisplayListScratch {
  DisplayListArenas arenas;
};

void clearDisplayListScratch(CanvasDisplayListScratch& scratch);

// Command i of the list with its slices pointing into the list's arenas,
// valid until the list is stored again or moves.
CanvasCommand displayListCommand(const RetainedDisplayList& list, std::size_t index);

// Replaces the list by a deep copy of `commands`, all or nothing: a budget
// pass in list order fails with the first limit exceeded
// (CanvasCommandLimitReached, CanvasGradientStopLimitReached,
// CanvasPathElementLimitReached, CanvasTextTooLarge, CanvasGlyphLimitReached)
// before anything changes. Storing the list's own commands only raises the
// revision. `commands` may reference the list's own arenas.
Status copyCanvasDisplayList(RetainedDisplayList& list, std::span<const CanvasCommand> commands);

// Whether copyCanvasDisplayList would take `commands` (not a list's own
// stored commands): the error of the first limit they pass, in list order.
Status checkCanvasDisplayListBudget(std::span<const CanvasCommand> commands);

// Appends one command to a list under assembly, its slices copied into the
// scratch arenas. Arena space taken before a later failure stays taken.
Status appendCopiedCommand(CanvasDisplayListScratch& scratch, Builder& builder, const CanvasCommand& command);

// Copies into the scratch arenas the slices of `commands` that lie elsewhere
// (in the texts of the tree they were drawn from, in a builder's path
// store) and points them there, so that the commands draw the same while
// that storage changes; slices already in the arenas stay. Commands that
// pass checkCanvasDisplayListBudget fit when the arenas hold nothing but
// slices of theirs. Arena space taken before a failure stays taken.
Status keepCanvasCommandSlices(CanvasDisplayListScratch& scratch, std::span<CanvasCommand> commands);

// This thread's block for rebuilding a list off the stack: a builder over
// 2048 commands and the arenas for copied commands.
struct DisplayListRebuildScratch {
  Builder builder;
  CanvasCommand commands[kDisplayListCommandCapacity];
  CanvasDisplayListScratch copied;
};

// Starts a rebuild on this thread: empty builder, path store, arenas and
// label area.
DisplayListRebuildScratch& startDisplayListRebuild();

}  // namespace teskar
