/*
 * Declares the records and calls that measure a planned frame. The frame goes into
 * diagnosticsWithoutBudgetStatus, whose record carries the frame's budget and dirty bounds along
 * with its counts; budgetStatusOf and profileOf derive their answers from that record.
 * budgetStatus and profile take the frame itself and gather the diagnostics anew on each call.
 */
#pragma once

// What a planned frame holds and what an encoder would do for it, its
// comparison with the frame's budget, and its cost condensed into work units
// and a risk class. Pure functions of the frame.
#include <cstdint>

#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/canvas/model/gpu_surface_frame.hpp"

namespace teskar {

struct FamilyActionCounts {
  std::uint64_t upload = 0;
  std::uint64_t retain = 0;
  std::uint64_t evict = 0;
};

// Flag i set when limit i is not 0 and the compared figure exceeds it.
struct CanvasFrameBudgetStatus {
  bool over[kFrameBudgetLimitCount] = {};

  // Packs over[i] into bit i: limits 0 and 22 exceeded give 1 + 4194304 = 4194305.
  std::uint32_t bits() const;
  std::uint32_t count() const;
};

struct CanvasFrameDiagnostics {
  std::uint64_t frame_index = 0;
  std::uint64_t render_command_count = 0;
  std::uint64_t batch_count = 0;
  std::uint64_t encoder_command_count = 0;
  std::uint64_t encoder_cache_action_count = 0;
  // Counts runs of one pipeline, not batches: solid, solid, text, solid need 3 binds. It is 0 when
  // nothing is rendered.
  std::uint64_t encoder_bind_pipeline_count = 0;
  // Equals batch_count when the frame renders, else 0.
  std::uint64_t encoder_draw_batch_count = 0;
  std::uint64_t pipeline_count = 0;
  FamilyActionCounts pipeline_actions;
  std::uint64_t path_geometry_count = 0;
  std::uint64_t path_geometry_vertex_count = 0;
  std::uint64_t path_geometry_index_count = 0;
  FamilyActionCounts path_geometry_actions;
  std::uint64_t image_count = 0;
  FamilyActionCounts image_actions;
  std::uint64_t layer_count = 0;
  std::uint64_t layer_opacity_count = 0;
  std::uint64_t layer_clip_count = 0;
  std::uint64_t layer_transform_count = 0;
  FamilyActionCounts layer_actions;
  std::uint64_t resource_count = 0;
  FamilyActionCounts resource_actions;
  std::uint64_t visual_effect_count = 0;
  std::uint64_t visual_effect_shadow_count = 0;
  std::uint64_t visual_effect_blur_count = 0;
  FamilyActionCounts visual_effect_actions;
  std::uint64_t glyph_atlas_entry_count = 0;
  FamilyActionCounts glyph_actions;
  std::uint64_t text_layout_count = 0;
  std::uint64_t text_layout_line_count = 0;
  FamilyActionCounts text_layout_actions;
  std::uint64_t gpu_packet_command_count = 0;
  std::uint64_t gpu_packet_cache_action_count = 0;
  std::uint64_t gpu_packet_cached_resource_command_count = 0;
  std::uint64_t gpu_packet_unsupported_command_count = 0;
  std::uint64_t change_count = 0;
  CanvasFrameBudget budget;
  OptionalRect dirty_bounds;
  // True while gpu_packet_unsupported_command_count is 0.
  bool representable = true;
  bool full_repaint = false;
  // Set by a full repaint or by dirty bounds being present; either is enough.
  bool requires_render = false;
  // Stays clear in what diagnosticsWithoutBudgetStatus returns; budgetStatusOf hands the flags
  // back separately.
  CanvasFrameBudgetStatus over_budget;
};

struct CanvasFrameProfile {
  std::uint64_t frame_index = 0;
  std::uint64_t render_command_count = 0;
  std::uint64_t batch_count = 0;
  std::uint64_t encoder_command_count = 0;
  // The sum of the upload, retain and evict counts over all cache families.
  std::uint64_t cache_action_count = 0;
  std::uint64_t upload_count = 0;
  std::uint64_t retain_count = 0;
  std::uint64_t evict_count = 0;
  std::uint64_t vertex_count = 0;
  std::uint64_t index_count = 0;
  std::uint64_t image_count = 0;
  std::uint64_t layer_count = 0;
  std::uint64_t visual_effect_count = 0;
  std::uint64_t glyph_atlas_entry_count = 0;
  std::uint64_t text_layout_line_count = 0;
  // A weighted sum without a physical unit, 0 when nothing is rendered.
  std::uint64_t work_units = 0;
  OptionalRect dirty_bounds;
  float surface_area = 0;
  float dirty_area = 0;
  // From 0 to 1. It is 1 when something is dirty but the surface has no area.
  float dirty_ratio = 0;
  bool requires_render = false;
  bool full_repaint = false;
  // Stays idle when requires_render is false; a frame that renders gets low or above.
  CanvasFrameRisk risk = CanvasFrameRisk::idle;
};

CanvasFrameDiagnostics diagnosticsWithoutBudgetStatus(const CanvasFrame& frame);
CanvasFrameBudgetStatus budgetStatus(const CanvasFrame& frame);
CanvasFrameProfile profile(const CanvasFrame& frame);

// The same from diagnostics already computed, for callers that need all three.
CanvasFrameBudgetStatus budgetStatusOf(const CanvasFrameDiagnostics& diagnostics);
// The surface size is passed separately because the diagnostics do not hold it.
CanvasFrameProfile profileOf(const CanvasFrameDiagnostics& diagnostics, float width, float height);

}  // namespace teskar
