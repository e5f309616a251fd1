#pragma once

// The frame record of a GPU-surface view. The host fills the leading fields
// for each presented frame and the frame tick completes the figures before the
// same record reaches the application as the runtime event.
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "teskar/vector/geometry.hpp"

namespace teskar {

inline constexpr std::uint64_t kDefaultFrameIntervalNs = 16'666'667;
inline constexpr std::uint64_t kFirstFrameLatencyBudgetNs = 150'000'000;

// The sixteen surface status bytes: the surface state the host reports,
// then the seven flags the frame tick fills.
struct GpuSurfaceFrameStatus {
  std::uint8_t nonblank = 0;
  std::uint8_t occluded = 0;
  std::uint8_t backend = 0;       // 0 none, 1 metal, 2 software
  std::uint8_t pixel_format = 0;  // 0 none, 1 bgra8_unorm
  std::uint8_t present_mode = 0;  // 0 none, 1 timer
  std::uint8_t alpha_mode = 0;    // 0 none, 1 opaque, 2 premultiplied
  std::uint8_t color_space = 0;   // 0 none, 1 srgb, 2 display_p3
  std::uint8_t vsync = 0;
  std::uint8_t status = 0;  // 0 unavailable, 1 initializing, 2 ready, 3 lost
  std::uint8_t input_latency_budget_ok = 0;
  std::uint8_t first_frame_latency_budget_ok = 0;
  std::uint8_t gpu_packet_representable = 0;
  std::uint8_t budget_ok = 0;
  std::uint8_t requires_render = 0;
  std::uint8_t full_repaint = 0;
  std::uint8_t has_dirty_bounds = 0;
};
static_assert(sizeof(GpuSurfaceFrameStatus) == 16);

// Counts of one planned canvas frame, as the view's frame figures name them.
struct CanvasFrameCounts {
  std::uint64_t batch_count = 0;
  std::uint64_t encoder_command_count = 0;
  std::uint64_t encoder_cache_action_count = 0;
  std::uint64_t encoder_bind_pipeline_count = 0;
  std::uint64_t encoder_draw_batch_count = 0;
  std::uint64_t pipeline_count = 0;
  std::uint64_t pipeline_upload_count = 0;
  std::uint64_t pipeline_retain_count = 0;
  std::uint64_t pipeline_evict_count = 0;
  std::uint64_t path_geometry_count = 0;
  std::uint64_t path_geometry_vertex_count = 0;
  std::uint64_t path_geometry_index_count = 0;
  std::uint64_t path_geometry_upload_count = 0;
  std::uint64_t path_geometry_retain_count = 0;
  std::uint64_t path_geometry_evict_count = 0;
  std::uint64_t image_count = 0;
  std::uint64_t image_upload_count = 0;
  std::uint64_t image_retain_count = 0;
  std::uint64_t image_evict_count = 0;
  std::uint64_t layer_count = 0;
  std::uint64_t layer_opacity_count = 0;
  std::uint64_t layer_clip_count = 0;
  std::uint64_t layer_transform_count = 0;
  std::uint64_t layer_upload_count = 0;
  std::uint64_t layer_retain_count = 0;
  std::uint64_t layer_evict_count = 0;
  std::uint64_t resource_count = 0;
  std::uint64_t resource_upload_count = 0;
  std::uint64_t resource_retain_count = 0;
  std::uint64_t resource_evict_count = 0;
  std::uint64_t visual_effect_count = 0;
  std::uint64_t visual_effect_shadow_count = 0;
  std::uint64_t visual_effect_blur_count = 0;
  std::uint64_t visual_effect_upload_count = 0;
  std::uint64_t visual_effect_retain_count = 0;
  std::uint64_t visual_effect_evict_count = 0;
  std::uint64_t glyph_atlas_entry_count = 0;
  std::uint64_t glyph_atlas_upload_count = 0;
  std::uint64_t glyph_atlas_retain_count = 0;
  std::uint64_t glyph_atlas_evict_count = 0;
  std::uint64_t text_layout_count = 0;
  std::uint64_t text_layout_line_count = 0;
  std::uint64_t text_layout_upload_count = 0;
  std::uint64_t text_layout_retain_count = 0;
  std::uint64_t text_layout_evict_count = 0;
  std::uint64_t gpu_packet_command_count = 0;
  std::uint64_t gpu_packet_cache_action_count = 0;
  std::uint64_t gpu_packet_cached_resource_command_count = 0;
  std::uint64_t gpu_packet_unsupported_command_count = 0;
  std::uint64_t change_count = 0;
  std::uint64_t profile_work_units = 0;
};

// Risk class of a frame profile: idle, low, moderate, high.
enum class CanvasFrameRisk : std::uint8_t { idle = 0, low = 1, moderate = 2, high = 3 };

// The figures a view keeps of its last planned canvas frame. The
// over-budget count and the budget-ok flag are derived from the flags.
struct CanvasFrameFigures {
  CanvasFrameCounts counts;
  Rect dirty_bounds;  // meaningful when has_dirty_bounds is set
  float profile_surface_area = 0;
  float profile_dirty_area = 0;
  float profile_dirty_ratio = 0;
  std::uint32_t over_budget_flags = 0;  // bit i = over-budget flag i (23 flags)
  std::uint8_t requires_render = 0;
  std::uint8_t full_repaint = 0;
  std::uint8_t gpu_packet_representable = 1;
  std::uint8_t has_dirty_bounds = 0;
  CanvasFrameRisk profile_risk = CanvasFrameRisk::idle;
};
static_assert(std::is_trivially_copyable_v<CanvasFrameFigures>);

// One frame tick as the event that carries it delivers it; the label points
// into the event and the record is never kept in a table.
struct GpuSurfaceFrame {
  std::uint64_t window_id = 0;
  std::string_view view_label;

  // Host figures. The first four are the ones a session journal keeps.
  std::uint64_t frame_index = 0;
  std::uint64_t timestamp_ns = 0;
  std::uint64_t frame_interval_ns = 0;  // 0 when the host does not know it
  std::uint64_t host_decode_ns = 0;
  std::uint64_t host_draw_ns = 0;

  // Latency group; the host sends the two budgets, the tick replaces them.
  std::uint64_t input_latency_budget_ns = 0;
  std::uint64_t first_frame_latency_budget_ns = 0;
  std::uint64_t input_timestamp_ns = 0;
  std::uint64_t input_latency_ns = 0;
  std::uint64_t input_latency_budget_exceeded_count = 0;
  std::uint64_t first_frame_latency_ns = 0;
  std::uint64_t first_frame_latency_budget_exceeded_count = 0;

  // View figures filled by the frame tick.
  std::uint64_t display_list_revision = 0;
  std::uint64_t display_list_command_count = 0;
  std::uint64_t widget_revision = 0;
  std::uint64_t widget_node_count = 0;
  std::uint64_t semantics_count = 0;
  CanvasFrameCounts counts;

  float width = 0;
  float height = 0;
  float scale = 0;
  std::uint32_t sample_color = 0;
  Rect dirty_bounds;  // meaningful when status.has_dirty_bounds is set
  float profile_surface_area = 0;
  float profile_dirty_area = 0;
  float profile_dirty_ratio = 0;
  std::uint32_t over_budget_flags = 0;  // bit i = over-budget flag i (23 flags)
  std::uint32_t over_budget_count = 0;
  GpuSurfaceFrameStatus status;
  CanvasFrameRisk profile_risk = CanvasFrameRisk::idle;
};

static_assert(sizeof(GpuSurfaceFrame) <= 640);
static_assert(std::is_trivially_copyable_v<GpuSurfaceFrame>);

// Copies the figures into a frame record, with the over-budget count and the
// budget-ok flag they imply.
void putCanvasFrameFigures(const CanvasFrameFigures& figures, GpuSurfaceFrame& out);

// Every canvas frame figure of a frame record `f` (counts `c`), in the order
// the view JSON writes them: X(key, kind, value) with kind one of u64, flag,
// f32, dirty (the optional dirty bounds of `f`) and risk. Writers of the
// figures expand this one list.
#define TESKAR_CANVAS_FRAME_FIGURES(X)                                                            \
  X("canvasFrameRequiresRender", flag, f.status.requires_render)                                  \
  X("canvasFrameFullRepaint", flag, f.status.full_repaint)                                        \
  X("canvasFrameBatchCount", u64, c.batch_count)                                                  \
  X("canvasFrameEncoderCommandCount", u64, c.encoder_command_count)                               \
  X("canvasFrameEncoderCacheActionCount", u64, c.encoder_cache_action_count)                      \
  X("canvasFrameEncoderBindPipelineCount", u64, c.encoder_bind_pipeline_count)                    \
  X("canvasFrameEncoderDrawBatchCount", u64, c.encoder_draw_batch_count)                          \
  X("canvasFramePipelineCount", u64, c.pipeline_count)                                            \
  X("canvasFramePipelineUploadCount", u64, c.pipeline_upload_count)                               \
  X("canvasFramePipelineRetainCount", u64, c.pipeline_retain_count)                               \
  X("canvasFramePipelineEvictCount", u64, c.pipeline_evict_count)                                 \
  X("canvasFramePathGeometryCount", u64, c.path_geometry_count)                                   \
  X("canvasFramePathGeometryVertexCount", u64, c.path_geometry_vertex_count)                      \
  X("canvasFramePathGeometryIndexCount", u64, c.path_geometry_index_count)                        \
  X("canvasFramePathGeometryUploadCount", u64, c.path_geometry_upload_count)                      \
  X("canvasFramePathGeometryRetainCount", u64, c.path_geometry_retain_count)                      \
  X("canvasFramePathGeometryEvictCount", u64, c.path_geometry_evict_count)                        \
  X("canvasFrameImageCount", u64, c.image_count)                                                  \
  X("canvasFrameImageUploadCount", u64, c.image_upload_count)                                     \
  X("canvasFrameImageRetainCount", u64, c.image_retain_count)                                     \
  X("canvasFrameImageEvictCount", u64, c.image_evict_count)                                       \
  X("canvasFrameLayerCount", u64, c.layer_count)                                                  \
  X("canvasFrameLayerOpacityCount", u64, c.layer_opacity_count)                                   \
  X("canvasFrameLayerClipCount", u64, c.layer_clip_count)                                         \
  X("canvasFrameLayerTransformCount", u64, c.layer_transform_count)                               \
  X("canvasFrameLayerUploadCount", u64, c.layer_upload_count)                                     \
  X("canvasFrameLayerRetainCount", u64, c.layer_retain_count)                                     \
  X("canvasFrameLayerEvictCount", u64, c.layer_evict_count)                                       \
  X("canvasFrameResourceCount", u64, c.resource_count)                                            \
  X("canvasFrameResourceUploadCount", u64, c.resource_upload_count)                               \
  X("canvasFrameResourceRetainCount", u64, c.resource_retain_count)                               \
  X("canvasFrameResourceEvictCount", u64, c.resource_evict_count)                                 \
  X("canvasFrameVisualEffectCount", u64, c.visual_effect_count)                                   \
  X("canvasFrameVisualEffectShadowCount", u64, c.visual_effect_shadow_count)                      \
  X("canvasFrameVisualEffectBlurCount", u64, c.visual_effect_blur_count)                          \
  X("canvasFrameVisualEffectUploadCount", u64, c.visual_effect_upload_count)                      \
  X("canvasFrameVisualEffectRetainCount", u64, c.visual_effect_retain_count)                      \
  X("canvasFrameVisualEffectEvictCount", u64, c.visual_effect_evict_count)                        \
  X("canvasFrameGlyphAtlasEntryCount", u64, c.glyph_atlas_entry_count)                            \
  X("canvasFrameGlyphAtlasUploadCount", u64, c.glyph_atlas_upload_count)                          \
  X("canvasFrameGlyphAtlasRetainCount", u64, c.glyph_atlas_retain_count)                          \
  X("canvasFrameGlyphAtlasEvictCount", u64, c.glyph_atlas_evict_count)                            \
  X("canvasFrameTextLayoutCount", u64, c.text_layout_count)                                       \
  X("canvasFrameTextLayoutLineCount", u64, c.text_layout_line_count)                              \
  X("canvasFrameTextLayoutUploadCount", u64, c.text_layout_upload_count)                          \
  X("canvasFrameTextLayoutRetainCount", u64, c.text_layout_retain_count)                          \
  X("canvasFrameTextLayoutEvictCount", u64, c.text_layout_evict_count)                            \
  X("canvasFrameGpuPacketCommandCount", u64, c.gpu_packet_command_count)                          \
  X("canvasFrameGpuPacketCacheActionCount", u64, c.gpu_packet_cache_action_count)                 \
  X("canvasFrameGpuPacketCachedResourceCommandCount", u64, c.gpu_packet_cached_resource_command_count) \
  X("canvasFrameGpuPacketUnsupportedCommandCount", u64, c.gpu_packet_unsupported_command_count)   \
  X("canvasFrameGpuPacketRepresentable", flag, f.status.gpu_packet_representable)                 \
  X("canvasFrameChangeCount", u64, c.change_count)                                                \
  X("canvasFrameBudgetExceededCount", u64, f.over_budget_count)                                   \
  X("canvasFrameBudgetOk", flag, f.status.budget_ok)                                              \
  X("canvasFrameDirtyBounds", dirty, f)                                                           \
  X("canvasFrameProfileWorkUnits", u64, c.profile_work_units)                                     \
  X("canvasFrameProfileRisk", risk, f.profile_risk)                                               \
  X("canvasFrameProfileSurfaceArea", f32, f.profile_surface_area)                                 \
  X("canvasFrameProfileDirtyArea", f32, f.profile_dirty_area)                                     \
  X("canvasFrameProfileDirtyRatio", f32, f.profile_dirty_ratio)

inline constexpr std::size_t kCanvasFrameFigureCount = 61;

// One native scroll driver handed to the host (at most 16 per view).
struct GpuSurfaceScrollDriver {
  std::uint64_t widget_id = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float content_width = 0;
  float content_height = 0;
  float offset_y = 0;
  std::uint8_t apply_offset = 0;
  std::uint8_t vertical_elastic = 0;
};

static_assert(sizeof(GpuSurfaceScrollDriver) == 40);

inline constexpr std::size_t kScrollDriverCapacity = 16;

}  // namespace teskar
