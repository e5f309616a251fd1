/*
 * Reshapes render commands into GPU commands and counts the work of a frame.
 * canvasGpuCommandFromRenderCommand copies a command with its rects standardized and adds a shape
 * and a class, both derived from the command's kind and, for some kinds, its paint.
 * gpuPacketSummary classifies the pass commands through it, leaving out those that miss the dirty
 * bounds. The encoder counts add up cache actions, pipeline binds and batches. A frame with
 * neither a full repaint nor dirty bounds has no work, and its encoder counts are 0.
 */
#include "teskar/canvas/model/gpu_command.hpp"

#include <algorithm>

namespace teskar {

namespace {

using K = CanvasCommandKind;
using G = CanvasGpuKind;

// 1 for a gradient paint, 0 for a solid one or none.
std::uint8_t paintOffset(const CanvasCommand& c) {
  const Paint* paint = canvasCommandPaint(c);
  return paint != nullptr && paint->kind == PaintKind::linear_gradient ? 1 : 0;
}

G gpuKindOf(const CanvasCommand& c) {
  switch (c.kind) {
    // The first eight CanvasGpuKind values must stay in solid and gradient pairs in this order: a
    // gradient line is 6 + 1 = 7. Reordering the enum would break these casts without a compile
    // error.
    case K::fill_rect: return static_cast<G>(0 + paintOffset(c));
    case K::fill_rounded_rect: return static_cast<G>(2 + paintOffset(c));
    case K::stroke_rect: return static_cast<G>(4 + paintOffset(c));
    case K::draw_line: return static_cast<G>(6 + paintOffset(c));
    case K::fill_path: return G::fill_path;
    case K::stroke_path: return G::stroke_path;
    case K::draw_image: return G::draw_image;
    case K::draw_text: return G::draw_text;
    case K::shadow: return G::shadow;
    case K::blur: return G::blur;
    default: return G::unsupported;
  }
}

CanvasGpuShape shapeOf(K kind) {
  switch (kind) {
    case K::fill_rect: return CanvasGpuShape::rect;
    case K::fill_rounded_rect: return CanvasGpuShape::rounded_rect;
    case K::stroke_rect: return CanvasGpuShape::stroked_rect;
    case K::draw_line: return CanvasGpuShape::line;
    case K::fill_path:
    case K::stroke_path: return CanvasGpuShape::path;
    default: return CanvasGpuShape::none;
  }
}

RenderPipelineKind pipelineOf(const CanvasCommand& c, G kind) {
  switch (kind) {
    case G::fill_path:
    case G::stroke_path: return RenderPipelineKind::path;
    case G::draw_image: return RenderPipelineKind::image;
    case G::draw_text: return RenderPipelineKind::text;
    case G::shadow: return RenderPipelineKind::shadow;
    case G::blur: return RenderPipelineKind::blur;
    // Unsupported commands still get a pipeline value; representable tells them apart from solid
    // ones.
    case G::unsupported: return RenderPipelineKind::solid;
    // Reached by the rect, rounded rect, stroked rect and line kinds, where the paint picks the
    // pipeline.
    default: {
      return paintOffset(c) ? RenderPipelineKind::gradient : RenderPipelineKind::solid;
    }
  }
}

CanvasGpuClass classOf(const CanvasCommand& c) {
  CanvasGpuClass out;
  // The kind comes first because pipelineOf needs it, and uses_resource in turn reads the
  // pipeline.
  out.kind = gpuKindOf(c);
  out.pipeline = pipelineOf(c, out.kind);
  out.representable = out.kind != G::unsupported;
  out.round_cap = c.kind == K::stroke_path && c.round_cap;
  out.uses_path_geometry = c.kind == K::fill_path || c.kind == K::stroke_path;
  out.uses_image = c.kind == K::draw_image;
  out.uses_resource = out.pipeline == RenderPipelineKind::gradient || c.kind == K::draw_image ||
                      c.kind == K::draw_text || c.kind == K::shadow || c.kind == K::blur;
  out.visual_effect = c.kind == K::shadow || c.kind == K::blur;
  out.uses_text = c.kind == K::draw_text;
  out.text_layout = c.kind == K::draw_text && c.text.has_options;
  return out;
}

bool hasWork(const CanvasFrame& f) { return f.full_repaint || f.dirty_bounds.present; }

template <class Family>
std::uint64_t actionsOf(const Family& family) {
  return family.actions.size();
}

}  // namespace

bool overlapsWithArea(Rect a, Rect b) {
  const float left = std::max(a.x, b.x);
  const float right = std::min(a.x + a.width, b.x + b.width);
  const float top = std::max(a.y, b.y);
  const float bottom = std::min(a.y + a.height, b.y + b.height);
  // Edges that only touch do not count: spans 0 to 10 and 10 to 20 give 10 - 10 = 0. Both rects
  // need non-negative sizes, since a negative width puts the right edge before the left.
  return right - left > 0 && bottom - top > 0;
}

CanvasGpuCommand canvasGpuCommandFromRenderCommand(const RenderCommand& rc, std::uint64_t index) {
  CanvasGpuCommand out;
  out.index = index;
  out.key = rc.key;
  out.key_present = rc.key_present;
  out.command = rc.command;
  out.command.rect = standardizedRect(rc.command.rect);
  out.command.src = standardizedRect(rc.command.src);
  out.command.dst = standardizedRect(rc.command.dst);
  out.opacity = rc.opacity;
  out.clip_present = rc.clip_present;
  out.clip = rc.clip;
  std::copy(rc.transform, rc.transform + 6, out.transform);
  // Unlike the command's own rects, bounds are copied as they are, so code that compares them
  // standardizes them first, as gpuPacketSummary does.
  out.bounds = rc.bounds;
  out.shape = shapeOf(rc.command.kind);
  out.cls = classOf(rc.command);
  return out;
}

std::uint64_t pipelineBindCount(std::span<const RenderBatch> batches) {
  if (batches.empty()) return 0;
  std::uint64_t binds = 1;
  // A bind is counted where the pipeline differs from that of the batch before, so solid, solid,
  // text, solid gives 3.
  for (std::size_t i = 1; i < batches.size(); ++i) binds += batches[i].pipeline != batches[i - 1].pipeline;
  return binds;
}

std::uint64_t encoderCacheActionCount(const CanvasFrame& f) {
  if (!hasWork(f)) return 0;
  return f.pass.pipeline_actions.size() + actionsOf(f.path_geometries) + actionsOf(f.images) + actionsOf(f.layers) +
         actionsOf(f.resources) + actionsOf(f.visual_effects) + actionsOf(f.glyphs) + actionsOf(f.text_layouts);
}

std::uint64_t encoderCommandCount(const CanvasFrame& f) {
  if (!hasWork(f)) return 0;
  // With 5 cache actions, 2 binds, 3 batches and dirty bounds the sum is 5 + 2 + 2 + 3 + 1 = 13.
  return encoderCacheActionCount(f) + 2 + pipelineBindCount(f.pass.batches) + f.pass.batches.size() +
         (f.dirty_bounds.present ? 1 : 0);
}

CanvasGpuPacketSummary gpuPacketSummary(const CanvasFrame& f) {
  CanvasGpuPacketSummary out;
  if (!hasWork(f)) return out;
  // A full repaint takes precedence when dirty bounds are present too.
  out.update_mode = f.full_repaint ? 2 : 1;
  out.cache_action_count = encoderCacheActionCount(f);
  const Rect dirty = standardizedRect(f.dirty_bounds.rect);
  // Nothing can overlap a dirty rect without area, so no command is counted; the update mode and
  // cache actions set above are still reported.
  if (f.dirty_bounds.present && !(dirty.width > 0 && dirty.height > 0)) return out;
  for (std::size_t i = 0; i < f.pass.commands.size(); ++i) {
    const RenderCommand& rc = f.pass.commands[i];
    // Without dirty bounds every command of the pass is counted, even one whose own bounds have no
    // area.
    if (f.dirty_bounds.present) {
      const Rect b = standardizedRect(rc.bounds);
      if (!(b.width > 0 && b.height > 0) || !overlapsWithArea(b, dirty)) continue;
    }
    const CanvasGpuClass cls = canvasGpuCommandFromRenderCommand(rc, i).cls;
    ++out.command_count;
    out.cached_resource_command_count += cls.cachedResource();
    out.unsupported_command_count += cls.kind == CanvasGpuKind::unsupported;
  }
  return out;
}

}  // namespace teskar
