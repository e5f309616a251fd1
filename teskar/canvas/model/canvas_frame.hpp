#pragma once

// The records of one planned canvas frame: render overrides, batches,
// pipelines, the resource families with their cache entries and cache
// actions, the change list, the storage lists a plan fills, the state a
// surface holds after a frame, and the frame itself.
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "teskar/base/bounded_list.hpp"
#include "teskar/canvas/model/canvas_command.hpp"
#include "teskar/canvas/model/render_command.hpp"
#include "teskar/text/model/text_run.hpp"

namespace teskar {

inline constexpr std::size_t kRenderCommandCapacity = 2048;
inline constexpr std::size_t kRenderOverrideCapacity = 2048;
inline constexpr std::size_t kRenderStackDepth = 32;
inline constexpr std::size_t kPipelineCapacity = 8;
inline constexpr std::size_t kPipelineActionCapacity = 16;
inline constexpr std::size_t kResourcePlanCapacity = 2048;
inline constexpr std::size_t kResourceActionCapacity = 4096;
inline constexpr std::size_t kGlyphPlanCapacity = 8192;
inline constexpr std::size_t kGlyphActionCapacity = 16384;
inline constexpr std::size_t kTextLayoutPlanCapacity = 2048;
inline constexpr std::size_t kTextLayoutLineCapacity = 8192;
inline constexpr std::size_t kChangeCapacity = 4097;
inline constexpr std::uint32_t kNoDrawnSlot = UINT32_MAX;
inline constexpr std::size_t kDirtyRectangleCapacity = 8;
inline constexpr std::size_t kFrameBudgetLimitCount = 23;
// Lists this long or longer are searched through an open-addressing index.
inline constexpr std::size_t kIndexedLookupThreshold = 64;

// Six f32 a, b, c, d, e, f mapping (x, y) to (a·x + c·y + e, b·x + d·y + f).
struct Affine {
  float m[6] = {1, 0, 0, 1, 0, 0};

  bool operator==(const Affine&) const = default;
};

struct OptionalRect {
  Rect rect;
  std::uint8_t present = 0;
};

// A per-frame change of one keyed command.
struct RenderOverride {
  std::uint64_t key = 0;
  float opacity = 1;
  std::uint8_t has_opacity = 0;
  float transform[6] = {1, 0, 0, 1, 0, 0};
  std::uint8_t has_transform = 0;
};
static_assert(std::is_trivially_copyable_v<RenderOverride>);

using RenderOverrideList = BoundedList<RenderOverride, kRenderOverrideCapacity>;

enum class RenderPipelineKind : std::uint8_t { solid = 0, gradient = 1, image = 2, text = 3, path = 4, shadow = 5, blur = 6 };
inline constexpr std::size_t kRenderPipelineKindCount = 7;

struct RenderBatch {
  std::uint64_t first = 0;  // index of its first render command
  std::uint64_t count = 0;
  float opacity = 1;
  std::uint8_t clip_present = 0;
  Rect clip{};
  Rect bounds{};  // union of the members' bounds, empty members ignored
  RenderPipelineKind pipeline = RenderPipelineKind::solid;
};

// Upload: needed now, not held. Retain: needed now and held. Evict: held,
// no longer needed.
enum class CacheActionKind : std::uint8_t { upload = 0, retain = 1, evict = 2 };

template <class Identity>
struct CacheAction {
  Identity identity;
  std::uint64_t current = 0;   // position in this frame's plan
  std::uint64_t previous = 0;  // position in the surface's resident list
  std::uint8_t has_current = 0;
  std::uint8_t has_previous = 0;
  CacheActionKind action = CacheActionKind::upload;
};

// What the surface holds of one resource after a frame.
template <class Identity>
struct CacheEntry {
  Identity identity;
  std::uint64_t frame_index = 0;  // the frame that last used it
};

// Identities. A keyed identity carries the command's key and index 0; an
// unkeyed one the command's index. Two are equal only when both are keyed
// with equal keys, or both unkeyed with equal indexes, and the rest matches.
struct PipelineIdentity {
  RenderPipelineKind kind = RenderPipelineKind::solid;
  bool operator==(const PipelineIdentity&) const = default;
};

struct PathGeometryIdentity {
  std::uint64_t key = 0;
  std::uint64_t command_index = 0;
  std::uint64_t fingerprint = 0;
  std::uint8_t key_present = 0;
  std::uint8_t stroke = 0;
  bool operator==(const PathGeometryIdentity&) const = default;
};

struct ImageIdentity {
  std::uint64_t image = 0;
  std::uint64_t fingerprint = 0;
  bool operator==(const ImageIdentity&) const = default;
};

struct LayerIdentity {
  std::uint64_t key = 0;
  std::uint64_t first_index = 0;
  std::uint64_t fingerprint = 0;
  std::uint8_t key_present = 0;
  bool operator==(const LayerIdentity&) const = default;
};

enum class RenderResourceKind : std::uint8_t { gradient = 0, image = 1, text = 2, shadow = 3, blur = 4 };

// Image resources keep their display-list position beside a key.
struct ResourceIdentity {
  std::uint64_t key = 0;
  std::uint64_t position = 0;
  std::uint64_t words[2] = {};  // image: id; text: font id and text length
  std::uint64_t fingerprint = 0;
  std::uint8_t key_present = 0;
  RenderResourceKind kind = RenderResourceKind::gradient;
  bool operator==(const ResourceIdentity&) const = default;
};

enum class VisualEffectKind : std::uint8_t { shadow = 0, blur = 1 };

struct VisualEffectIdentity {
  std::uint64_t key = 0;
  std::uint64_t position = 0;
  std::uint64_t fingerprint = 0;
  std::uint8_t key_present = 0;
  VisualEffectKind kind = VisualEffectKind::shadow;
  bool operator==(const VisualEffectIdentity&) const = default;
};

// A glyph raster: font, glyph (id, or code point without glyph records),
// size and quarter-pixel bins 0..3. Sizes compare as floats.
struct GlyphKey {
  std::uint64_t font_id = 0;
  std::uint32_t glyph = 0;
  float size = 0;
  std::uint8_t x_bin = 0;
  std::uint8_t y_bin = 0;
  bool operator==(const GlyphKey& o) const {
    return font_id == o.font_id && glyph == o.glyph && size == o.size && x_bin == o.x_bin && y_bin == o.y_bin;
  }
};

// The identity of a laid-out run: words font id, text length, glyph count,
// layout key; parameters size, x, y, max width, line height.
struct TextLayoutKey {
  std::uint64_t words[4] = {};
  float params[5] = {};
  std::uint8_t wrap = 0;   // low 2 bits
  std::uint8_t align = 0;  // low 2 bits
  std::uint8_t overflow = 0;
  bool operator==(const TextLayoutKey& o) const;
};

// Plan entries of the families.
struct RenderPathGeometry {
  std::uint64_t command_index = 0;
  std::uint64_t key = 0;
  std::uint8_t key_present = 0;
  std::uint8_t stroke = 0;
  std::uint64_t element_count = 0;
  std::uint64_t moves = 0;
  std::uint64_t lines = 0;
  std::uint64_t quadratics = 0;
  std::uint64_t cubics = 0;
  std::uint64_t segments = 0;
  std::uint64_t vertices = 0;
  std::uint64_t indices = 0;
  std::uint64_t fingerprint = 0;
  Rect bounds;
  float width = 0;  // device units; 0 for fills
};

// The plan entries below live only in the one CanvasFrameStorage (not a
// table that compacts) and are rebuilt by every plan; their slices (an
// image's pixels, a run's text) point at what the plan read and are used
// only through the CanvasFrame that plan returned, before any platform call
// or view removal. What outlives a plan (CanvasRetainedFrame) keeps the
// identities alone, which hold no slice.
struct RenderImagePlan {
  std::uint64_t image = 0;
  std::uint64_t first_index = 0;
  std::uint64_t key = 0;
  std::uint8_t key_present = 0;
  std::uint64_t use_count = 0;
  std::uint64_t description[2] = {};
  // Empty when the frame has no such image. Valid for one plan only: plan
  // entries are rebuilt each plan and the frame storage never compacts.
  std::span<const std::uint8_t> pixels;  // per-plan frame storage, never in a table
  std::uint64_t fingerprint = 0;
  Rect bounds;
};

struct RenderLayer {
  std::uint64_t first_index = 0;
  std::uint64_t count = 0;
  std::uint64_t key = 0;
  std::uint8_t key_present = 0;
  std::uint8_t clip_present = 0;
  std::uint64_t fingerprint = 0;
  Rect bounds;
  float opacity = 1;
  Rect clip;
  float transform[6] = {1, 0, 0, 1, 0, 0};
};

struct RenderResource {
  std::uint64_t position = 0;
  std::uint64_t key = 0;
  std::uint8_t key_present = 0;
  std::uint8_t bounds_present = 0;
  RenderResourceKind kind = RenderResourceKind::gradient;
  std::uint64_t words[2] = {};
  // draw_text. Valid for one plan only: plan entries are rebuilt each plan
  // and the frame storage never compacts.
  std::string_view text;  // per-plan frame storage, never in a table
  std::uint64_t fingerprint = 0;
  Rect bounds;
};

struct RenderVisualEffect {
  std::uint64_t position = 0;
  std::uint64_t key = 0;
  std::uint8_t key_present = 0;
  VisualEffectKind kind = VisualEffectKind::shadow;
  std::uint64_t fingerprint = 0;
  Rect bounds;
};

struct GlyphAtlasEntry {
  GlyphKey key;
  std::uint64_t position = 0;     // of the draw_text in the display list
  std::uint64_t glyph_index = 0;  // within the command
};

struct TextLayoutPlan {
  TextLayoutKey key;
  std::uint64_t key_hash = 0;  // textLayoutKeyHash of the key, taken once
  std::uint64_t first_line = 0;
  std::uint64_t line_count = 0;
  Rect bounds;
  std::uint8_t has_bounds = 0;
};

// A text layout the surface holds: its key and figures, and the key's hash
// when it was taken (so that a resident layout is not hashed again each
// frame).
struct TextLayoutCacheIdentity {
  TextLayoutKey key;
  std::uint64_t line_count = 0;
  Rect bounds;
  std::uint8_t has_bounds = 0;
  std::uint8_t key_hash_present = 0;
  std::uint64_t key_hash = 0;
  bool operator==(const TextLayoutCacheIdentity& o) const { return key == o.key; }
};

// `whole` belongs to no single command (id 0, no positions): a display-list
// refresh uses it when un-keyed commands changed or one side is empty.
enum class CanvasFrameChangeKind : std::uint8_t { inserted = 0, removed = 1, updated = 2, whole = 3 };

struct CanvasFrameChange {
  std::uint64_t id = 0;
  std::uint64_t previous = 0;  // position in the previous summary
  std::uint64_t current = 0;   // position in the display list
  std::uint8_t id_present = 0;
  std::uint8_t has_previous = 0;
  std::uint8_t has_current = 0;
  std::uint8_t bounds_present = 0;
  Rect bounds;
  CanvasFrameChangeKind kind = CanvasFrameChangeKind::inserted;
};

// One command of the display list a frame was planned from.
struct CanvasDisplayListSummaryEntry {
  std::uint64_t id = 0;
  std::uint8_t id_present = 0;
  std::uint8_t bounds_present = 0;
  Rect bounds;
};

// One limit per over-budget flag; all 0 means "use the view's".
struct CanvasFrameBudget {
  std::uint64_t limits[kFrameBudgetLimitCount] = {};
};

template <class Identity, std::size_t Entries, std::size_t Actions>
struct CacheLists {
  BoundedList<CacheEntry<Identity>, Entries> entries;
  BoundedList<CacheAction<Identity>, Actions> actions;
};

using PipelineCache = CacheLists<PipelineIdentity, kPipelineCapacity, kPipelineActionCapacity>;
using PathGeometryCache = CacheLists<PathGeometryIdentity, kResourcePlanCapacity, kResourceActionCapacity>;
using ImageCache = CacheLists<ImageIdentity, kResourcePlanCapacity, kResourceActionCapacity>;
using LayerCache = CacheLists<LayerIdentity, kResourcePlanCapacity, kResourceActionCapacity>;
using ResourceCache = CacheLists<ResourceIdentity, kResourcePlanCapacity, kResourceActionCapacity>;
using VisualEffectCache = CacheLists<VisualEffectIdentity, kResourcePlanCapacity, kResourceActionCapacity>;
using GlyphCache = CacheLists<GlyphKey, kGlyphPlanCapacity, kGlyphActionCapacity>;
using TextLayoutCache = CacheLists<TextLayoutCacheIdentity, kTextLayoutPlanCapacity, kResourceActionCapacity>;

template <class Identity, std::size_t N>
using ResidentList = BoundedList<CacheEntry<Identity>, N>;

inline constexpr std::size_t kPacketCommandCapacity = 2048;

// One packet command the surface holds: its key, the fingerprint of what
// affects its pixels, and its device bounds.
struct RetainedPacketCommand {
  std::uint64_t key = 0;
  std::uint64_t fingerprint = 0;
  Rect bounds;
};

// What the surface holds after a presented frame, beside the view's
// retained-frame flag: kept by a presentation step, read by the planner.
struct CanvasRetainedFrame {
  std::uint64_t view_id = 0;  // 0: unused
  std::uint64_t planned_revision = 0;
  float width = 0;
  float height = 0;
  float scale = 0;
  std::uint8_t retained_packet = 0;
  std::uint8_t force_full = 0;
  // The process's font registrations when the frame was planned: texts in a
  // font registered since may now be drawn otherwise.
  std::uint64_t font_registrations = 0;
  BoundedList<CanvasDisplayListSummaryEntry, kDisplayListCommandCapacity> summary;
  RenderOverrideList overrides;
  ResidentList<PipelineIdentity, kPipelineCapacity> pipelines;
  ResidentList<PathGeometryIdentity, kResourcePlanCapacity> path_geometries;
  ResidentList<ImageIdentity, kResourcePlanCapacity> images;
  ResidentList<LayerIdentity, kResourcePlanCapacity> layers;
  ResidentList<ResourceIdentity, kResourcePlanCapacity> resources;
  ResidentList<VisualEffectIdentity, kResourcePlanCapacity> visual_effects;
  ResidentList<TextLayoutCacheIdentity, kTextLayoutPlanCapacity> text_layouts;
  ResidentList<GlyphKey, kGlyphPlanCapacity> glyphs;
  // The packet commands the surface was last given, in render-list order;
  // read while retained_packet is set.
  BoundedList<RetainedPacketCommand, kPacketCommandCapacity> packet;
};

static_assert(std::is_trivially_copyable_v<CanvasRetainedFrame>);

// One record per view slot at most, found by view id.
inline constexpr std::size_t kRetainedFrameCapacity = 32;

struct CanvasRetainedFrames {
  CanvasRetainedFrame frames[kRetainedFrameCapacity];
};

// The large output lists of a plan, one set per runtime.
struct CanvasFrameStorage {
  BoundedList<CanvasCommand, kDisplayListCommandCapacity> display_list;
  // The bounds of each display-list command (canvasCommandBounds), taken
  // once per plan: every step of the plan reads them here, so a draw_text is
  // measured once.
  BoundedList<OptionalRect, kDisplayListCommandCapacity> command_bounds;
  // The bounds as drawn (transform, clips and overrides applied; none when
  // nothing is drawn) of each command the change list compares: push_clip
  // and drawing commands with an id, in list order. One change each, so a
  // list with more of them than the change list holds fills this too.
  BoundedList<OptionalRect, kChangeCapacity> drawn_bounds;
  // Per render command, its position in `drawn_bounds`, or kNoDrawnSlot.
  BoundedList<std::uint32_t, kRenderCommandCapacity> drawn_slots;
  BoundedList<RenderImageResource, 16> runtime_images;
  BoundedList<RenderCommand, kRenderCommandCapacity> render_commands;
  BoundedList<RenderBatch, kRenderCommandCapacity> batches;
  PipelineCache pipelines;
  BoundedList<RenderPathGeometry, kResourcePlanCapacity> path_geometries;
  PathGeometryCache path_geometry_cache;
  BoundedList<RenderImagePlan, kResourcePlanCapacity> images;
  ImageCache image_cache;
  BoundedList<RenderLayer, kResourcePlanCapacity> layers;
  LayerCache layer_cache;
  BoundedList<RenderResource, kResourcePlanCapacity> resources;
  ResourceCache resource_cache;
  BoundedList<RenderVisualEffect, kResourcePlanCapacity> visual_effects;
  VisualEffectCache visual_effect_cache;
  BoundedList<GlyphAtlasEntry, kGlyphPlanCapacity> glyphs;
  GlyphCache glyph_cache;
  BoundedList<CanvasFrameChange, kChangeCapacity> changes;
  RenderOverrideList current_overrides;
};

// A thread's text lists of a plan: text layout plans, their lines and
// their cache.
struct CanvasFrameScratch {
  BoundedList<TextLayoutPlan, kTextLayoutPlanCapacity> text_layouts;
  std::uint64_t line_count = 0;
  TextLine lines[kTextLayoutLineCapacity];
  TextLayoutCache text_layout_cache;
};

CanvasFrameScratch& canvasFrameScratch();

// The painter that presents a planned frame, for what a repaint must take
// in around a blur: `any` plans for every painter (the screenshot's
// reference renderer, whose blur changes its bounds as drawn, and the
// surface's); `surface` for the GPU surface's painter alone, whose blur
// changes only its rectangle.
enum class CanvasFramePainter : std::uint8_t { any = 0, surface = 1 };

// Handed to one plan call and never stored.
struct CanvasFrameInputs {
  std::uint64_t frame_index = 0;
  std::uint64_t timestamp_ns = 0;  // the render animations' clock (a frame tick's: the view's motion clock)
  CanvasFrameBudget budget{};
  // Inputs of one plan call, never stored; empty: the runtime's.
  std::span<const RenderImageResource> images{};  // one plan call's input, never stored
  std::span<const CanvasPassThroughEntry> pass_through{};  // empty: the runtime's
  std::uint64_t glyph_retention_frames = 120;
  std::uint64_t text_layout_retention_frames = 120;
  TextLayoutOptions default_text_layout{nullptr, 0, 0, TextWrap::word, TextAlignment::start, TextOverflow::ellipsis};
  std::span<const RenderOverride> previous_overrides{};  // empty: the view's
  std::span<const RenderOverride> extra_overrides{};
  float width = 0;
  float height = 0;
  float scale = 0;
  std::uint8_t force_full = 0;  // bit 0
  CanvasFramePainter painter = CanvasFramePainter::any;
};

// Views into one plan's frame storage: a pass lives as long as its frame and
// is never kept in a table.
struct CanvasRenderPass {
  std::span<const RenderCommand> commands;  // per-plan frame storage, never in a table
  OptionalRect command_bounds;
  std::span<const RenderBatch> batches;
  OptionalRect batch_bounds;
  std::span<const CacheEntry<PipelineIdentity>> pipelines;
  std::span<const CacheAction<PipelineIdentity>> pipeline_actions;
};

template <class Plan, class Identity>
struct FamilyPlan {
  std::span<const Plan> plans;
  std::span<const CacheEntry<Identity>> entries;
  std::span<const CacheAction<Identity>> actions;
};

struct CanvasFrame {
  std::uint64_t frame_index = 0;
  std::uint64_t timestamp_ns = 0;
  CanvasFrameBudget budget;
  // Empty when the unchanged-frame shortcut was taken before the list was
  // loaded (the list is then the one the surface holds).
  std::span<const CanvasCommand> display_list;
  // The bounds as drawn of each push_clip and drawing command with an id,
  // in list order (CanvasFrameStorage::drawn_bounds); empty for a frame of
  // the unchanged-frame shortcut.
  std::span<const OptionalRect> drawn_bounds;
  std::uint64_t revision = 0;  // of the display list the frame was planned from
  CanvasRenderPass pass;
  FamilyPlan<RenderPathGeometry, PathGeometryIdentity> path_geometries;
  FamilyPlan<RenderImagePlan, ImageIdentity> images;
  FamilyPlan<RenderLayer, LayerIdentity> layers;
  FamilyPlan<RenderResource, ResourceIdentity> resources;
  FamilyPlan<RenderVisualEffect, VisualEffectIdentity> visual_effects;
  FamilyPlan<GlyphAtlasEntry, GlyphKey> glyphs;
  FamilyPlan<TextLayoutPlan, TextLayoutCacheIdentity> text_layouts;
  std::span<const TextLine> text_layout_lines;
  std::span<const RenderImageResource> image_resources;
  std::span<const CanvasPassThroughEntry> pass_through;
  std::span<const CanvasFrameChange> changes;
  std::span<const RenderOverride> overrides;  // in force for this frame
  OptionalRect dirty_bounds;
  std::uint64_t dirty_rect_count = 0;  // 0, or 2 to 8
  Rect dirty_rects[kDirtyRectangleCapacity];
  std::uint8_t full_repaint = 0;
  std::uint8_t unchanged = 0;  // planned by the unchanged-frame shortcut
  std::uint64_t font_registrations = 0;  // the count of the fonts the plan saw
  float scale = 0;
  float width = 0;
  float height = 0;
};

}  // namespace teskar
