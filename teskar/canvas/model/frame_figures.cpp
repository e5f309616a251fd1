/*
 * Carries a frame's measurements into the record kept for a surface, in two steps.
 * canvasFrameFigures gathers the diagnostics once, derives budget flags and profile from them and
 * returns everything by value, so the result no longer depends on the frame. putCanvasFrameFigures
 * later writes such a result into a GpuSurfaceFrame, recomputing the budget count and verdict from
 * the flags.
 */
#include "teskar/canvas/model/frame_figures.hpp"

#include <bit>

#include "teskar/canvas/model/frame_diagnostics.hpp"

namespace teskar {

namespace {

// Where the three counts of one cache family go. The pointers lead into a CanvasFrameCounts owned
// by the caller and must be valid while put runs; none may be null.
struct FamilyCounts {
  std::uint64_t* upload;
  std::uint64_t* retain;
  std::uint64_t* evict;
};

void put(const FamilyActionCounts& from, FamilyCounts to) {
  *to.upload = from.upload;
  *to.retain = from.retain;
  *to.evict = from.evict;
}

// Fills the per-family part of the counts. The destinations in braces are matched by position,
// upload, retain, evict, and share one type, so a swapped pair would compile and mix up the
// counts.
void putPlanCounts(const CanvasFrameDiagnostics& d, CanvasFrameCounts& c) {
  c.pipeline_count = d.pipeline_count;
  put(d.pipeline_actions, {&c.pipeline_upload_count, &c.pipeline_retain_count, &c.pipeline_evict_count});
  c.path_geometry_count = d.path_geometry_count;
  c.path_geometry_vertex_count = d.path_geometry_vertex_count;
  c.path_geometry_index_count = d.path_geometry_index_count;
  put(d.path_geometry_actions,
      {&c.path_geometry_upload_count, &c.path_geometry_retain_count, &c.path_geometry_evict_count});
  c.image_count = d.image_count;
  put(d.image_actions, {&c.image_upload_count, &c.image_retain_count, &c.image_evict_count});
  c.layer_count = d.layer_count;
  c.layer_opacity_count = d.layer_opacity_count;
  c.layer_clip_count = d.layer_clip_count;
  c.layer_transform_count = d.layer_transform_count;
  put(d.layer_actions, {&c.layer_upload_count, &c.layer_retain_count, &c.layer_evict_count});
  c.resource_count = d.resource_count;
  put(d.resource_actions, {&c.resource_upload_count, &c.resource_retain_count, &c.resource_evict_count});
  c.visual_effect_count = d.visual_effect_count;
  c.visual_effect_shadow_count = d.visual_effect_shadow_count;
  c.visual_effect_blur_count = d.visual_effect_blur_count;
  put(d.visual_effect_actions,
      {&c.visual_effect_upload_count, &c.visual_effect_retain_count, &c.visual_effect_evict_count});
  c.glyph_atlas_entry_count = d.glyph_atlas_entry_count;
  put(d.glyph_actions, {&c.glyph_atlas_upload_count, &c.glyph_atlas_retain_count, &c.glyph_atlas_evict_count});
  c.text_layout_count = d.text_layout_count;
  c.text_layout_line_count = d.text_layout_line_count;
  put(d.text_layout_actions, {&c.text_layout_upload_count, &c.text_layout_retain_count, &c.text_layout_evict_count});
}

}  // namespace

CanvasFrameFigures canvasFrameFigures(const CanvasFrame& frame) {
  // Budget flags and profile below both reuse this result; calling budgetStatus and profile
  // instead would go over the frame two more times.
  const CanvasFrameDiagnostics d = diagnosticsWithoutBudgetStatus(frame);
  CanvasFrameFigures out;
  // A reference, so that writes through c land in the returned value.
  CanvasFrameCounts& c = out.counts;
  out.full_repaint = d.full_repaint;
  out.requires_render = d.requires_render;
  c.batch_count = d.batch_count;
  c.encoder_command_count = d.encoder_command_count;
  c.encoder_cache_action_count = d.encoder_cache_action_count;
  c.encoder_bind_pipeline_count = d.encoder_bind_pipeline_count;
  c.encoder_draw_batch_count = d.encoder_draw_batch_count;
  putPlanCounts(d, c);
  c.gpu_packet_command_count = d.gpu_packet_command_count;
  c.gpu_packet_cache_action_count = d.gpu_packet_cache_action_count;
  c.gpu_packet_cached_resource_command_count = d.gpu_packet_cached_resource_command_count;
  c.gpu_packet_unsupported_command_count = d.gpu_packet_unsupported_command_count;
  out.gpu_packet_representable = d.representable;
  c.change_count = d.change_count;
  out.over_budget_flags = budgetStatusOf(d).bits();
  out.has_dirty_bounds = frame.dirty_bounds.present;
  // Without dirty bounds an empty rectangle is stored, not whatever the frame's field holds;
  // has_dirty_bounds tells the two apart.
  out.dirty_bounds = frame.dirty_bounds.present ? frame.dirty_bounds.rect : Rect{};
  const CanvasFrameProfile p = profileOf(d, frame.width, frame.height);
  c.profile_work_units = p.work_units;
  out.profile_risk = p.risk;
  out.profile_surface_area = p.surface_area;
  out.profile_dirty_area = p.dirty_area;
  out.profile_dirty_ratio = p.dirty_ratio;
  return out;
}

// Replaces the counts as a whole and overwrites the fields named here; other fields of out keep
// their values, so it can run on a record that is already partly filled.
void putCanvasFrameFigures(const CanvasFrameFigures& figures, GpuSurfaceFrame& out) {
  out.counts = figures.counts;
  out.dirty_bounds = figures.dirty_bounds;
  out.profile_surface_area = figures.profile_surface_area;
  out.profile_dirty_area = figures.profile_dirty_area;
  out.profile_dirty_ratio = figures.profile_dirty_ratio;
  // Drops bits that belong to no limit; for 23 limits the mask keeps bits 0 to 22. It has to come
  // before the count, so that flags, count and budget_ok agree.
  out.over_budget_flags = figures.over_budget_flags & ((1u << kFrameBudgetLimitCount) - 1);
  // Flags of binary 101 give a count of 2; only flags of 0 leave budget_ok true.
  out.over_budget_count = static_cast<std::uint32_t>(std::popcount(out.over_budget_flags));
  out.status.budget_ok = out.over_budget_count == 0;
  out.status.requires_render = figures.requires_render;
  out.status.full_repaint = figures.full_repaint;
  out.status.gpu_packet_representable = figures.gpu_packet_representable;
  out.status.has_dirty_bounds = figures.has_dirty_bounds;
  // Keeps the two lowest bits: values 0 to 3 pass unchanged, while a 5 would become 1.
  out.profile_risk = static_cast<CanvasFrameRisk>(static_cast<unsigned>(figures.profile_risk) & 3u);
}

}  // namespace teskar
