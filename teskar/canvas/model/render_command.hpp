#pragma once

// One drawable command of a planned frame: the display-list command with the
// opacity, clip and transform in force around it and its bounds.
#include <cstdint>
#include <span>
#include <type_traits>

#include "teskar/canvas/model/canvas_command.hpp"

namespace teskar {

struct RenderCommand {
  CanvasCommand command;  // as in the display list, id and kind included
  std::uint64_t key = 0;  // the command's diff id when not 0
  std::uint8_t key_present = 0;
  std::uint8_t clip_present = 0;
  float opacity = 1;      // product of every enclosing opacity
  Rect clip;              // surface coordinates: intersection of the enclosing clips
  float transform[6] = {1, 0, 0, 1, 0, 0};  // a, b, c, d, e, f
  Rect local_bounds;      // the command's own bounds, standardised, untransformed
  Rect bounds;            // device bounds: what it paints (drawnCommandBox) within the clip
};

static_assert(std::is_trivially_copyable_v<RenderCommand>);

// An image a frame can draw: its id, a 16-byte description and an 8-byte
// field carried unread, and its pixel bytes, borrowed for one frame from
// whoever holds the image; the record is never kept in a table.
struct RenderImageResource {
  std::uint64_t image = 0;
  std::uint64_t description[2] = {};
  std::uint64_t extra = 0;
  std::span<const std::uint8_t> pixels;
  // The pixel fingerprint (renderImageFingerprintForResource) when the
  // holder already knows it, so that it is folded once per image.
  std::uint64_t fingerprint = 0;
  std::uint8_t fingerprint_present = 0;
};

// An entry of the pass-through list a frame carries unread: an identifier
// and the slot of a registered canvas image.
struct CanvasPassThroughEntry {
  std::uint64_t id = 0;
  std::uint32_t image_index = 0;
};

}  // namespace teskar
