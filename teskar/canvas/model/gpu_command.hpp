#pragma once

// A planned frame measured as a GPU packet: each render command converted to
// the packet command the host would draw it with, and the counts an encoder
// would record for the frame's render pass.
#include <cstdint>

#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/model/render_command.hpp"

namespace teskar {

// Kinds 0..13 are the host packet's opcodes; 14 marks a command no packet
// command can represent (the state kinds).
enum class CanvasGpuKind : std::uint8_t {
  fill_rect_solid = 0,
  fill_rect_gradient = 1,
  fill_rounded_rect_solid = 2,
  fill_rounded_rect_gradient = 3,
  stroke_rect_solid = 4,
  stroke_rect_gradient = 5,
  draw_line_solid = 6,
  draw_line_gradient = 7,
  fill_path = 8,
  stroke_path = 9,
  draw_image = 10,
  draw_text = 11,
  shadow = 12,
  blur = 13,
  unsupported = 14,
};

// 1 rectangle, 2 rounded rectangle, 3 stroked rectangle, 4 line, 5 path.
enum class CanvasGpuShape : std::uint8_t { none = 0, rect = 1, rounded_rect = 2, stroked_rect = 3, line = 4, path = 5 };

struct CanvasGpuClass {
  CanvasGpuKind kind = CanvasGpuKind::unsupported;
  RenderPipelineKind pipeline = RenderPipelineKind::solid;
  std::uint8_t representable = 0;
  std::uint8_t round_cap = 0;
  std::uint8_t uses_path_geometry = 0;
  std::uint8_t uses_image = 0;
  std::uint8_t uses_resource = 0;
  std::uint8_t visual_effect = 0;
  std::uint8_t uses_text = 0;
  std::uint8_t text_layout = 0;  // draw_text: the run carries its own layout block

  bool cachedResource() const {
    return uses_path_geometry | uses_image | uses_resource | visual_effect | uses_text | text_layout;
  }
};

// The geometry and style travel as the display-list command with every
// rectangle normalised; the render state beside it.
struct CanvasGpuCommand {
  std::uint64_t index = 0;  // position in the render pass
  std::uint64_t key = 0;
  std::uint8_t key_present = 0;
  CanvasCommand command;
  float opacity = 1;
  std::uint8_t clip_present = 0;
  Rect clip;
  float transform[6] = {1, 0, 0, 1, 0, 0};
  Rect bounds;  // device bounds, as planned
  CanvasGpuShape shape = CanvasGpuShape::none;
  CanvasGpuClass cls;
};

struct CanvasGpuPacketSummary {
  std::uint64_t command_count = 0;
  std::uint64_t cache_action_count = 0;
  std::uint64_t cached_resource_command_count = 0;
  std::uint64_t unsupported_command_count = 0;
  std::uint8_t update_mode = 0;  // 0 nothing to render, 1 dirty region, 2 full repaint
};

CanvasGpuCommand canvasGpuCommandFromRenderCommand(const RenderCommand& command, std::uint64_t index);

// The render pass is read from the frame: its commands and batches, the
// cache actions of the eight families, the dirty bounds and the
// full-repaint flag.
CanvasGpuPacketSummary gpuPacketSummary(const CanvasFrame& frame);
std::uint64_t encoderCacheActionCount(const CanvasFrame& frame);
std::uint64_t encoderCommandCount(const CanvasFrame& frame);

// 0 without batches, else 1 + the batches whose pipeline differs from the
// batch before them.
std::uint64_t pipelineBindCount(std::span<const RenderBatch> batches);

// Positive width and height of the overlap of two normalised rectangles.
bool overlapsWithArea(Rect a, Rect b);

}  // namespace teskar
