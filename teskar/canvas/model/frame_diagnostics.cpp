/*
 * Reduces a planned frame to plain counts, then derives budget flags and a cost estimate from
 * those counts. diagnosticsWithoutBudgetStatus reads the frame's plans, batches and cache actions;
 * budgetStatusOf and profileOf work from its result alone, so a caller that wants both pays for
 * one pass over the frame. budgetStatus and profile wrap those two for callers that hold only a
 * frame. Nothing is kept between calls and the frame is not changed.
 */
#include "teskar/canvas/model/frame_diagnostics.hpp"

#include <cmath>

#include "teskar/canvas/model/gpu_command.hpp"

namespace teskar {

namespace {

// Each comparison adds 0 or 1, so an action lands in the counter of its own kind and an empty list
// gives three zeros.
template <class Identity>
FamilyActionCounts countActions(std::span<const CacheAction<Identity>> actions) {
  FamilyActionCounts out;
  for (const CacheAction<Identity>& a : actions) {
    out.upload += a.action == CacheActionKind::upload;
    out.retain += a.action == CacheActionKind::retain;
    out.evict += a.action == CacheActionKind::evict;
  }
  return out;
}

// One layer can add to several counters: opacity 0.5 with a clip counts in both, while opacity 1
// without a clip and with an identity transform adds to layer_count only.
void countLayers(const CanvasFrame& f, CanvasFrameDiagnostics& d) {
  d.layer_count = f.layers.plans.size();
  for (const RenderLayer& l : f.layers.plans) {
    d.layer_opacity_count += l.opacity != 1;
    d.layer_clip_count += l.clip_present != 0;
    d.layer_transform_count += !isIdentity(l.transform);
  }
  d.layer_actions = countActions(f.layers.actions);
}

// Vertices and indices are summed over all geometries here and divided only in profileOf, so
// rounding happens once per frame and not once per path.
void countPathsAndEffects(const CanvasFrame& f, CanvasFrameDiagnostics& d) {
  d.path_geometry_count = f.path_geometries.plans.size();
  for (const RenderPathGeometry& p : f.path_geometries.plans) {
    d.path_geometry_vertex_count += p.vertices;
    d.path_geometry_index_count += p.indices;
  }
  d.path_geometry_actions = countActions(f.path_geometries.actions);
  d.visual_effect_count = f.visual_effects.plans.size();
  for (const RenderVisualEffect& e : f.visual_effects.plans) {
    d.visual_effect_shadow_count += e.kind == VisualEffectKind::shadow;
    d.visual_effect_blur_count += e.kind == VisualEffectKind::blur;
  }
  d.visual_effect_actions = countActions(f.visual_effects.actions);
}

// The figure each budget limit is compared with, in limit order.
void budgetFigures(const CanvasFrameDiagnostics& d, std::uint64_t (&out)[kFrameBudgetLimitCount]) {
  // Position is the only link between a figure and its limit: entry 0 is compared with limits[0]
  // and change_count, the last, with limits[22]. Swapping two entries still compiles but tests
  // each against the other's limit. An entry too many does not compile; one too few leaves a 0 at
  // the end, which exceeds no limit.
  const std::uint64_t figures[kFrameBudgetLimitCount] = {
      d.render_command_count,        d.batch_count,
      d.encoder_command_count,       d.pipeline_count,
      d.pipeline_actions.upload,     d.path_geometry_count,
      d.path_geometry_actions.upload, d.image_count,
      d.image_actions.upload,        d.layer_count,
      d.layer_actions.upload,        d.resource_count,
      d.resource_actions.upload,     d.visual_effect_count,
      d.visual_effect_actions.upload, d.glyph_atlas_entry_count,
      d.glyph_actions.upload,        d.glyph_actions.evict,
      d.text_layout_count,           d.text_layout_line_count,
      d.text_layout_actions.upload,  d.text_layout_actions.evict,
      d.change_count,
  };
  for (std::size_t i = 0; i < kFrameBudgetLimitCount; ++i) out[i] = figures[i];
}

// Sums over the eight cache families. A family left out of this list would add nothing to the work
// units or to the upload counts that incrementalRisk tests.
FamilyActionCounts totalActions(const CanvasFrameDiagnostics& d) {
  const FamilyActionCounts* families[] = {&d.pipeline_actions,      &d.path_geometry_actions, &d.image_actions,
                                          &d.layer_actions,         &d.resource_actions,      &d.visual_effect_actions,
                                          &d.glyph_actions,         &d.text_layout_actions};
  FamilyActionCounts total;
  for (const FamilyActionCounts* f : families) {
    total.upload += f->upload;
    total.retain += f->retain;
    total.evict += f->evict;
  }
  return total;
}

// NaN needs its own test: it compares false with 0 and would otherwise pass into the areas.
float nonNegativeSide(float v) { return std::isnan(v) || v < 0 ? 0.0f : v; }

// Reads p.dirty_bounds, which must be set before the call. A negative surface side makes the
// surface area 0, while a dirty rectangle counts by magnitude: -30 by -100 is an area of 3000.
void setAreas(CanvasFrameProfile& p, float width, float height) {
  p.surface_area = nonNegativeSide(width) * nonNegativeSide(height);
  if (p.dirty_bounds.present) {
    p.dirty_area = nonNegativeSide(std::fabs(p.dirty_bounds.rect.width)) *
                   nonNegativeSide(std::fabs(p.dirty_bounds.rect.height));
  }
  if (p.surface_area > 0) {
    // Dirty bounds may reach past the surface: 200 by 200 on a 100 by 100 surface gives 4, cut to
    // 1. fmax returns its other argument for NaN, so infinity over infinity ends as 0.
    p.dirty_ratio = std::fmin(std::fmax(p.dirty_area / p.surface_area, 0.0f), 1.0f);
  } else {
    // With no surface area to divide by, a dirty area of any size counts as the whole surface.
    p.dirty_ratio = p.dirty_area > 0 ? 1.0f : 0.0f;
  }
}

// Needs p.work_units complete, bonus included: 150 units at ratio 0.25 arrive as 160 and are high,
// while 150 at ratio 0.1 without effects or many uploads are moderate. The high tests go first
// because a frame that meets them can meet the moderate ones too.
CanvasFrameRisk incrementalRisk(const CanvasFrameDiagnostics& d, const CanvasFrameProfile& p) {
  const bool wide = p.dirty_ratio >= 0.25f;
  if (p.upload_count > 16 || p.work_units > 159 || (d.visual_effect_blur_count > 0 && wide)) {
    return CanvasFrameRisk::high;
  }
  if (wide || p.work_units >= 80 || p.upload_count > 4 || d.visual_effect_count > 0) return CanvasFrameRisk::moderate;
  return CanvasFrameRisk::low;
}

}  // namespace

std::uint32_t CanvasFrameBudgetStatus::bits() const {
  std::uint32_t out = 0;
  // Limit i becomes bit i, so the limit count may not pass 32, the width of the result.
  for (std::size_t i = 0; i < kFrameBudgetLimitCount; ++i) out |= static_cast<std::uint32_t>(over[i]) << i;
  return out;
}

std::uint32_t CanvasFrameBudgetStatus::count() const {
  std::uint32_t out = 0;
  for (bool flag : over) out += flag;
  return out;
}

// Leaves over_budget at its defaults; budgetStatusOf computes the flags from the returned record.
CanvasFrameDiagnostics diagnosticsWithoutBudgetStatus(const CanvasFrame& f) {
  CanvasFrameDiagnostics d;
  d.frame_index = f.frame_index;
  d.render_command_count = f.pass.commands.size();
  d.batch_count = f.pass.batches.size();
  d.encoder_command_count = encoderCommandCount(f);
  d.encoder_cache_action_count = encoderCacheActionCount(f);
  // Only the lowest bit of the frame's field counts.
  d.full_repaint = (f.full_repaint & 1u) != 0;
  d.requires_render = d.full_repaint || f.dirty_bounds.present;
  // Without anything to render both encoder figures stay 0, though batch_count still tells what
  // was planned.
  if (d.requires_render) {
    d.encoder_draw_batch_count = d.batch_count;
    d.encoder_bind_pipeline_count = pipelineBindCount(f.pass.batches);
  }
  d.pipeline_count = f.pass.pipelines.size();
  d.pipeline_actions = countActions(f.pass.pipeline_actions);
  countPathsAndEffects(f, d);
  d.image_count = f.images.plans.size();
  d.image_actions = countActions(f.images.actions);
  countLayers(f, d);
  d.resource_count = f.resources.plans.size();
  d.resource_actions = countActions(f.resources.actions);
  d.glyph_atlas_entry_count = f.glyphs.plans.size();
  d.glyph_actions = countActions(f.glyphs.actions);
  d.text_layout_count = f.text_layouts.plans.size();
  for (const TextLayoutPlan& t : f.text_layouts.plans) d.text_layout_line_count += t.line_count;
  d.text_layout_actions = countActions(f.text_layouts.actions);
  const CanvasGpuPacketSummary packet = gpuPacketSummary(f);
  d.gpu_packet_command_count = packet.command_count;
  d.gpu_packet_cache_action_count = packet.cache_action_count;
  d.gpu_packet_cached_resource_command_count = packet.cached_resource_command_count;
  d.gpu_packet_unsupported_command_count = packet.unsupported_command_count;
  // A single unsupported command makes the whole frame unrepresentable.
  d.representable = packet.unsupported_command_count == 0;
  d.change_count = f.changes.size();
  // Budget and dirty bounds travel with the counts, so that the later steps need no frame.
  d.budget = f.budget;
  d.dirty_bounds = f.dirty_bounds;
  return d;
}

CanvasFrameBudgetStatus budgetStatusOf(const CanvasFrameDiagnostics& d) {
  std::uint64_t figures[kFrameBudgetLimitCount];
  budgetFigures(d, figures);
  CanvasFrameBudgetStatus out;
  for (std::size_t i = 0; i < kFrameBudgetLimitCount; ++i) {
    const std::uint64_t limit = d.budget.limits[i];
    // The test is strict: 4 against a limit of 4 leaves the flag clear, 5 sets it.
    out.over[i] = limit != 0 && figures[i] > limit;
  }
  return out;
}

CanvasFrameBudgetStatus budgetStatus(const CanvasFrame& frame) {
  return budgetStatusOf(diagnosticsWithoutBudgetStatus(frame));
}

CanvasFrameProfile profileOf(const CanvasFrameDiagnostics& d, float width, float height) {
  CanvasFrameProfile p;
  const FamilyActionCounts total = totalActions(d);
  p.frame_index = d.frame_index;
  p.render_command_count = d.render_command_count;
  p.batch_count = d.batch_count;
  p.encoder_command_count = d.encoder_command_count;
  p.upload_count = total.upload;
  p.retain_count = total.retain;
  p.evict_count = total.evict;
  p.cache_action_count = total.upload + total.retain + total.evict;
  p.vertex_count = d.path_geometry_vertex_count;
  p.index_count = d.path_geometry_index_count;
  p.image_count = d.image_count;
  p.layer_count = d.layer_count;
  p.visual_effect_count = d.visual_effect_count;
  p.glyph_atlas_entry_count = d.glyph_atlas_entry_count;
  p.text_layout_line_count = d.text_layout_line_count;
  p.dirty_bounds = d.dirty_bounds;
  p.requires_render = d.requires_render;
  p.full_repaint = d.full_repaint;
  setAreas(p, width, height);
  // Work units stay 0 and the risk idle, whatever the plans hold; counts and areas are already
  // filled.
  if (!d.requires_render) return p;
  // For example, 11 render commands, 5 encoder commands and 2 uploads give 11 + 5 + 24 = 40. The
  // divisions truncate: 7 vertices add nothing, 17 add 2.
  p.work_units = d.render_command_count + 2 * d.batch_count + d.encoder_command_count + 12 * total.upload +
                 total.retain + 3 * total.evict + 4 * d.image_count + 3 * d.layer_count +
                 20 * d.visual_effect_shadow_count + 24 * d.visual_effect_blur_count +
                 2 * d.glyph_atlas_entry_count + 2 * d.text_layout_line_count + d.path_geometry_vertex_count / 8 +
                 d.path_geometry_index_count / 12;
  // The 25 here takes the place of the 10 below; a frame gets one of them at most.
  if (d.full_repaint || p.dirty_ratio >= 0.75f) {
    p.work_units += 25;
    p.risk = CanvasFrameRisk::high;
    return p;
  }
  // Added before the risk is judged, because incrementalRisk compares the total with 80 and 159.
  if (p.dirty_ratio >= 0.25f) p.work_units += 10;
  p.risk = incrementalRisk(d, p);
  return p;
}

CanvasFrameProfile profile(const CanvasFrame& frame) {
  return profileOf(diagnosticsWithoutBudgetStatus(frame), frame.width, frame.height);
}

}  // namespace teskar
