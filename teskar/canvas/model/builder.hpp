#pragma once

// The display-list writer every emitter appends through: a fixed-capacity
// list over a caller buffer of commands, plus a store for the path elements
// emitters build while drawing. It never allocates; every append checks the
// capacity first and leaves the list as it was when full.
#include <cstddef>
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/canvas_command.hpp"

namespace teskar {

inline constexpr std::size_t kBuilderPathElementCapacity = 2048;

// The clip of a push_clip.
struct CanvasClip {
  std::uint64_t diff_id = 0;
  Rect rect;
  CornerRadii radii{};
};

struct Builder {
  CanvasCommand* items = nullptr;
  std::size_t capacity = 0;
  std::size_t length = 0;
  std::size_t path_element_count = 0;
  PathElement path_elements[kBuilderPathElementCapacity];
};

// Starts an emission pass over `items`: no command and no path element used.
void startBuilder(Builder& builder, std::span<CanvasCommand> items);

std::span<const CanvasCommand> builtCommands(const Builder& builder);

// Writes `command` at position length; DisplayListFull at capacity.
Status append(Builder& builder, const CanvasCommand& command);
Status pushClip(Builder& builder, const CanvasClip& clip);
Status popClip(Builder& builder);

// A transform command with `m`, and the one undoing it: the inverse that
// inverseAffine gives, which walks over the list read as restoring the
// transform in force before `m` (TransformTrail). InvalidTransform, with
// nothing appended, when `m` cannot be drawn and undone (drawableInverse).
Status appendTransform(Builder& builder, const float (&m)[6]);
Status appendUndoTransform(Builder& builder, const float (&m)[6]);

// Copies `elements` behind the path elements already used and returns the
// copy for a fill_path or stroke_path to reference; ChartPathElementListFull
// past kBuilderPathElementCapacity, with nothing changed.
Result<std::span<const PathElement>> storePathElements(Builder& builder, std::span<const PathElement> elements);

}  // namespace teskar
