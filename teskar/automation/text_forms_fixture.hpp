#pragma once

// Both text forms of a canvas view drawn as its screenshot draws them: the
// list the view stores, and the view's tree drawn in the full form into a
// list that is never stored, so the list's text room does not bound it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "teskar/canvas/model/frame_plan.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/reference/pixel_rules.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_surface.hpp"
#include "teskar/reference/transfer_tables.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/widgets/widget_drawing.hpp"

namespace teskar::text_forms {

// The view's stored list, read back.
inline std::vector<CanvasCommand> storedList(const RuntimeView& view) {
  const RetainedDisplayList& list = view.canvas.display_list;
  std::vector<CanvasCommand> out;
  for (std::size_t i = 0; i < list.count; ++i) out.push_back(displayListCommand(list, i));
  return out;
}

// The view's tree drawn in the full form; its texts view the tree's, its
// paths the builder's store, which the list keeps.
struct FullFormList {
  std::unique_ptr<Builder> builder = std::make_unique<Builder>();
  std::vector<CanvasCommand> items = std::vector<CanvasCommand>(kDisplayListCommandCapacity);

  std::span<const CanvasCommand> commands() const { return builtCommands(*builder); }
};

inline std::unique_ptr<FullFormList> fullFormList(const RuntimeView& view) {
  auto list = std::make_unique<FullFormList>();
  startBuilder(*list->builder, list->items);
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  if (!emitWidgetTreeDisplayList(*list->builder, tree, view.canvas.theme, canvasWidgetRenderState(view, tree))) {
    list->builder->length = 0;
  }
  return list;
}

// The text bytes of a list's draw_text commands.
inline std::size_t textBytes(std::span<const CanvasCommand> list) {
  std::size_t total = 0;
  for (const CanvasCommand& c : list) total += c.kind == CanvasCommandKind::draw_text ? c.text.text.size() : 0;
  return total;
}

// The RGBA pixels of `list` planned for the view's surface and drawn at
// `scale`, cleared to the view's colour first, as the view's screenshot
// draws its stored list; empty when the plan fails.
inline std::vector<std::uint8_t> drawnPixels(const RuntimeView& view, std::span<const CanvasCommand> list,
                                             float scale = 1) {
  const bool gpu_sized = view.gpu_width > 0 && view.gpu_height > 0;
  CanvasFrameInputs inputs;
  inputs.width = gpu_sized ? view.gpu_width : view.frame.width;
  inputs.height = gpu_sized ? view.gpu_height : view.frame.height;
  inputs.scale = scale;
  inputs.force_full = 1;
  CanvasFramePlanSources sources;
  sources.revision = 1;
  sources.display_list = list;
  sources.gpu_width = view.gpu_width;
  sources.gpu_height = view.gpu_height;
  sources.view_frame = view.frame;
  auto storage = std::make_unique<CanvasFrameStorage>();
  const Result<CanvasFrame> frame = planCanvasFrame(sources, inputs, *storage, canvasFrameScratch());
  if (!frame) return {};
  const auto width = static_cast<std::uint64_t>(std::ceil(frame->width * scale));
  const auto height = static_cast<std::uint64_t>(std::ceil(frame->height * scale));
  const Rgba8 clear = colorToRgba8(
      Color{view.clear_color[0], view.clear_color[1], view.clear_color[2], view.clear_color[3]});
  std::vector<std::uint8_t> pixels(width * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = clear.r;
    pixels[i + 1] = clear.g;
    pixels[i + 2] = clear.b;
    pixels[i + 3] = clear.a;
  }
  std::vector<std::uint8_t> scratch(pixels.size());
  (void)ensureTransferTables();
  Result<ReferenceRenderSurface> surface = ReferenceRenderSurface::make(width, height, pixels, scratch, {});
  if (!surface) return {};
  const std::optional<Rect> dirty = frame->dirty_bounds.present != 0
                                        ? std::optional<Rect>(referenceScaledRect(frame->dirty_bounds.rect, scale))
                                        : std::nullopt;
  for (const RenderCommand& command : frame->pass.commands) {
    if (!renderCommand(*surface, referenceScaledCommand(command, scale), dirty)) return {};
  }
  return pixels;
}

// Pixels of a view's tree in the full form, of its stored list, and of its
// list drawn again with every run in pieces (the reduced form forced), with
// the text bytes of each; the view is refreshed in its own form after.
struct DrawnForms {
  std::vector<std::uint8_t> full;
  std::vector<std::uint8_t> stored;
  std::vector<std::uint8_t> reduced;
  std::size_t full_bytes = 0;
  std::size_t stored_bytes = 0;
  std::size_t reduced_bytes = 0;
};

inline DrawnForms drawnForms(Runtime& runtime, std::uint32_t view_index) {
  DrawnForms d;
  const RuntimeView& view = runtime.views[view_index];
  const auto full = fullFormList(view);
  d.full = drawnPixels(view, full->commands());
  d.full_bytes = textBytes(full->commands());
  const std::vector<CanvasCommand> stored = storedList(view);
  d.stored = drawnPixels(view, stored);
  d.stored_bytes = textBytes(stored);
  const bool previous = forceReducedCanvasWidgetText(true);
  const bool refreshed = refreshCanvasWidgetDisplayList(runtime, view_index).has_value();
  const std::vector<CanvasCommand> reduced = storedList(view);
  d.reduced = refreshed ? drawnPixels(view, reduced) : std::vector<std::uint8_t>{};
  d.reduced_bytes = textBytes(reduced);
  forceReducedCanvasWidgetText(previous);
  (void)refreshCanvasWidgetDisplayList(runtime, view_index);
  return d;
}

// Turns `node` by `angle` (radians) about the centre of `frame`, then
// shears it horizontally by `shear`.
inline void turnAbout(WidgetNode& node, Rect frame, float angle, float shear = 0) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float a = c, b = s, cc = -s + shear * c, d = c + shear * s;
  const float cx = frame.x + frame.width / 2;
  const float cy = frame.y + frame.height / 2;
  const float m[6] = {a, b, cc, d, cx - (a * cx + cc * cy), cy - (b * cx + d * cy)};
  std::copy(m, m + 6, node.transform);
}

}  // namespace teskar::text_forms
