#include "teskar/canvas/model/frame_plan.hpp"

#include <algorithm>
#include <optional>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/canvas/model/blur_take_in.hpp"
#include "teskar/canvas/model/cache_plan.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/glyph_plan.hpp"
#include "teskar/canvas/model/packet_patch.hpp"
#include "teskar/canvas/model/path_geometry.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/canvas/model/resource_plans.hpp"
#include "teskar/canvas/model/text_layout_plan.hpp"
#include "teskar/text/text_drawn_bounds.hpp"

namespace teskar {

namespace {

using K = CanvasCommandKind;

constexpr std::size_t kSummaryIndexSlots = 4096;

// The ids of the previous summary and of the current list: two tables,
// the list's ids (taken with the command bounds) and the summary's hashes by
// position.
struct SummaryIdScratch {
  std::uint32_t previous[kSummaryIndexSlots];
  std::uint32_t current[kSummaryIndexSlots];
  std::uint64_t current_ids[kDisplayListCommandCapacity];  // taken with the command bounds
  std::uint64_t previous_hashes[kSummaryIndexSlots / 2];
};
static_assert(kDisplayListCommandCapacity <= kSummaryIndexSlots / 2);

bool isDrawing(K kind) { return kind >= K::fill_rect; }
// Commands the change list compares with the previous frame.
bool isCompared(const CanvasCommand& c) { return canvasCommandHasDiffId(c.kind) && c.diff_id != 0; }

// Size, scale and the lists the plan reads, settled from inputs and view.
struct Settled {
  float width = 0;
  float height = 0;
  float scale = 0;
  CanvasFrameBudget budget;
  std::span<const RenderImageResource> images;
  std::span<const CanvasPassThroughEntry> pass_through;
  std::span<const RenderOverride> previous;
  std::span<const RenderOverride> current;
  const CanvasRetainedFrame* retained = nullptr;  // only when the surface holds a frame
};

bool allZero(const CanvasFrameBudget& budget) {
  return std::all_of(std::begin(budget.limits), std::end(budget.limits), [](std::uint64_t v) { return v == 0; });
}

Settled settle(const CanvasFramePlanSources& s, const CanvasFrameInputs& in) {
  Settled out;
  if (in.width > 0 && in.height > 0) {
    out.width = in.width, out.height = in.height;
  } else if (s.gpu_width > 0 && s.gpu_height > 0) {
    out.width = s.gpu_width, out.height = s.gpu_height;
  } else {
    out.width = s.view_frame.width, out.height = s.view_frame.height;
  }
  out.scale = in.scale;
  out.budget = allZero(in.budget) ? s.view_budget : in.budget;
  out.images = in.images.empty() ? s.runtime_images : in.images;
  out.pass_through = in.pass_through.empty() ? s.runtime_pass_through : in.pass_through;
  out.retained = s.retained_frame ? s.retained : nullptr;
  if (!in.previous_overrides.empty()) {
    out.previous = in.previous_overrides;
  } else if (out.retained != nullptr) {
    out.previous = out.retained->overrides.span();
  }
  return out;
}

const RenderOverride* findOverride(std::span<const RenderOverride> list, std::uint64_t key) {
  for (const RenderOverride& o : list) {
    if (o.key == key) return &o;
  }
  return nullptr;
}

Status buildOverrides(const CanvasFramePlanSources& s, const CanvasFrameInputs& in, RenderOverrideList& out) {
  out.clear();
  TRY(appendRenderAnimationOverrides(s.animations, in.timestamp_ns, out));
  for (const RenderOverride& extra : in.extra_overrides) {
    RenderOverride* same = nullptr;
    for (RenderOverride& o : out) {
      if (o.key == extra.key) {
        same = &o;
        break;
      }
    }
    if (same != nullptr) {
      *same = extra;
    } else {
      TRY(out.push(extra, Error::RenderOverrideListFull));
    }
  }
  return {};
}

// The walk over the display list: state commands resolved, drawing commands
// kept when visible.
struct RenderWalk {
  TransformTrail transform;
  float opacity = 1;
  std::optional<Rect> clip;
  std::optional<Rect> clip_stack[kRenderStackDepth];
  float opacity_stack[kRenderStackDepth] = {};
  std::size_t clip_depth = 0;
  std::size_t opacity_depth = 0;
};

Status walkStateCommand(RenderWalk& w, const CanvasCommand& c) {
  switch (c.kind) {
    case K::push_clip: {
      if (w.clip_depth == kRenderStackDepth) return fail(Error::RenderStackOverflow);
      w.clip_stack[w.clip_depth++] = w.clip;
      w.clip = pushedRenderClip(w.transform.current(), c.rect, w.clip);
      return {};
    }
    case K::pop_clip:
      if (w.clip_depth == 0) return fail(Error::RenderStackUnderflow);
      w.clip = w.clip_stack[--w.clip_depth];
      return {};
    case K::push_opacity:
      if (w.opacity_depth == kRenderStackDepth) return fail(Error::RenderStackOverflow);
      w.opacity_stack[w.opacity_depth++] = w.opacity;
      w.opacity *= std::clamp(c.opacity, 0.0f, 1.0f);
      return {};
    case K::pop_opacity:
      if (w.opacity_depth == 0) return fail(Error::RenderStackUnderflow);
      w.opacity = w.opacity_stack[--w.opacity_depth];
      return {};
    case K::transform:
      w.transform.apply(c.transform);
      return {};
    default:
      return {};
  }
}

std::optional<RenderCommand> visibleCommand(const RenderWalk& w, const CanvasCommand& c, std::optional<Rect> local) {
  if (!(w.opacity > 0)) return std::nullopt;
  if (!local) return std::nullopt;
  const Affine& t = w.transform.current();
  Rect box = drawnCommandBox(c, *local, t);
  if (w.clip) box = intersectRects(box, *w.clip);
  if (isEmptyRect(box)) return std::nullopt;
  RenderCommand rc;
  rc.command = c;
  rc.key = c.diff_id;
  rc.key_present = c.diff_id != 0;
  rc.opacity = w.opacity;
  rc.clip_present = w.clip.has_value();
  rc.clip = w.clip.value_or(Rect{});
  std::copy(t.m, t.m + 6, rc.transform);
  rc.local_bounds = standardizedRect(*local);
  rc.bounds = box;
  return rc;
}

// The bounds of every command, taken once per plan (a view's list holds at
// most 2048 commands; those of a longer list are taken when asked for).
class CommandBounds {
 public:
  // The diff ids of the commands whose bounds are taken go to `ids` (0 for
  // none), which has room for as many.
  CommandBounds(std::span<const CanvasCommand> list, BoundedList<OptionalRect, kDisplayListCommandCapacity>& store,
                std::span<std::uint64_t> ids)
      : list_(list) {
    store.clear();
    const std::size_t taken = std::min(list.size(), store.kCapacity);
    for (std::size_t i = 0; i < taken; ++i) {
      const CanvasCommand& c = list[i];
      const std::optional<Rect> bounds = canvasCommandBounds(c);
      unmatchable_taken_ = unmatchable_taken_ || unmatchable(c, bounds);
      ids[i] = canvasCommandHasDiffId(c.kind) ? c.diff_id : 0;
      (void)store.push(optionalRectOf(bounds), Error::NoSpaceLeft);
    }
    taken_ = store.span();
    ids_ = ids.first(taken);
  }

  // The diff ids of the commands whose bounds were taken.
  std::span<const std::uint64_t> ids() const { return ids_; }

  std::optional<Rect> operator[](std::size_t i) const {
    return i < taken_.size() ? optionalOf(taken_[i]) : canvasCommandBounds(list_[i]);
  }

  // Whether a command that is diffed and drawn has no id, so that it cannot
  // be matched with the previous frame.
  bool anyUnmatchable() const {
    if (unmatchable_taken_) return true;
    for (std::size_t i = taken_.size(); i < list_.size(); ++i) {
      if (unmatchable(list_[i], (*this)[i])) return true;
    }
    return false;
  }

 private:
  static bool unmatchable(const CanvasCommand& c, const std::optional<Rect>& bounds) {
    return canvasCommandHasDiffId(c.kind) && c.diff_id == 0 && bounds.has_value();
  }

  std::span<const CanvasCommand> list_;
  std::span<const OptionalRect> taken_;
  std::span<const std::uint64_t> ids_;
  bool unmatchable_taken_ = false;  // among the commands whose bounds were taken
};

// The render list, and the bounds as drawn of the commands the change list
// compares: a clip's is the clip it sets, a drawing command's its render
// command's bounds (none when culled). Past the capacity of the drawn
// bounds (more commands than the change list holds) nothing more is kept.
Status buildRenderList(std::span<const CanvasCommand> list, const CommandBounds& bounds, CanvasFrameStorage& st) {
  st.render_commands.clear();
  st.drawn_bounds.clear();
  st.drawn_slots.clear();
  RenderWalk walk;
  const auto keepDrawn = [&](std::optional<Rect> drawn) -> std::uint32_t {
    if (st.drawn_bounds.full()) return kNoDrawnSlot;
    (void)st.drawn_bounds.push(optionalRectOf(drawn), Error::NoSpaceLeft);
    return static_cast<std::uint32_t>(st.drawn_bounds.size() - 1);
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CanvasCommand& c = list[i];
    if (!isDrawing(c.kind)) {
      TRY(walkStateCommand(walk, c));
      if (isCompared(c)) keepDrawn(walk.clip && !isEmptyRect(*walk.clip) ? walk.clip : std::nullopt);
      continue;
    }
    const auto rc = visibleCommand(walk, c, bounds[i]);
    const std::uint32_t slot = isCompared(c) ? keepDrawn(rc ? std::optional<Rect>(rc->bounds) : std::nullopt)
                                             : kNoDrawnSlot;
    if (!rc) continue;
    TRY(st.render_commands.push(*rc, Error::RenderListFull));
    (void)st.drawn_slots.push(slot, Error::NoSpaceLeft);
  }
  return {};
}

std::optional<Rect> contentBounds(std::span<const RenderCommand> commands) {
  std::optional<Rect> total;
  for (const RenderCommand& rc : commands) total = render::unionOptionalBounds(total, rc.bounds);
  return total;
}

bool sameOverride(const RenderOverride& a, const RenderOverride& b) {
  return a.has_opacity == b.has_opacity && a.opacity == b.opacity && a.has_transform == b.has_transform &&
         std::equal(a.transform, a.transform + 6, b.transform);
}

std::optional<Rect> overrideDirtyRegion(std::span<const RenderCommand> commands, std::span<const RenderOverride> previous,
                                        std::span<const RenderOverride> current) {
  std::optional<Rect> dirty;
  if (previous.empty() && current.empty()) return dirty;
  for (const RenderCommand& rc : commands) {
    if (!rc.key_present) continue;
    const RenderOverride* before = findOverride(previous, rc.key);
    const RenderOverride* now = findOverride(current, rc.key);
    if (before == nullptr && now == nullptr) continue;
    if (before != nullptr && now != nullptr && sameOverride(*before, *now)) continue;
    dirty = render::unionOptionalBounds(dirty, renderCommandBoundsWithOverride(rc, before));
    dirty = render::unionOptionalBounds(dirty, renderCommandBoundsWithOverride(rc, now));
  }
  return dirty;
}

std::optional<Rect> animationDirtyRegion(std::span<const AnimationDirtyBounds> entries,
                                         std::span<const RenderOverride> previous,
                                         std::span<const RenderOverride> current) {
  std::optional<Rect> dirty;
  for (const AnimationDirtyBounds& e : entries) {
    if (!e.bounds_present) continue;
    if (findOverride(previous, e.key) == nullptr && findOverride(current, e.key) == nullptr) continue;
    dirty = render::unionOptionalBounds(dirty, e.bounds);
  }
  return dirty;
}

// Applies the current overrides; a moved command's bounds as drawn move with it.
void applyOverrides(std::span<RenderCommand> commands, std::span<const RenderOverride> current, CanvasFrameStorage& st) {
  if (current.empty()) return;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    RenderCommand& rc = commands[i];
    if (!rc.key_present) continue;
    const RenderOverride* o = findOverride(current, rc.key);
    if (o == nullptr) continue;
    if (o->has_opacity) rc.opacity = std::clamp(rc.opacity * o->opacity, 0.0f, 1.0f);
    if (!o->has_transform) continue;
    const Affine t = composeAffine(affineOf(rc.transform), affineOf(o->transform));
    std::copy(t.m, t.m + 6, rc.transform);
    const std::optional<Rect> moved = renderCommandBoundsWithOverride(rc, nullptr);
    rc.bounds = moved.value_or(Rect{});
    const std::uint32_t slot = st.drawn_slots[i];
    if (slot != kNoDrawnSlot) st.drawn_bounds[slot] = optionalRectOf(moved);
  }
}

Status planPathGeometries(std::span<const RenderCommand> commands, RenderPathGeometryList& out) {
  out.clear();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const RenderCommand& rc = commands[i];
    if (rc.command.kind == K::fill_path) {
      TRY(consumePath(out, false, rc, i, rc.command.elements, 0));
    } else if (rc.command.kind == K::stroke_path) {
      const float width = deviceStrokeWidth(rc.command.stroke.width, rc.transform);
      if (width > 0) TRY(consumePath(out, true, rc, i, rc.command.elements, width));
    }
  }
  return {};
}

bool joinsBatch(const RenderBatch& b, const RenderCommand& rc, std::size_t index, RenderPipelineKind kind) {
  return b.pipeline == kind && index == b.first + b.count && rc.opacity == b.opacity &&
         rc.clip_present == b.clip_present && (!rc.clip_present || rc.clip == b.clip);
}

Status planBatches(std::span<const RenderCommand> commands, BoundedList<RenderBatch, kRenderCommandCapacity>& out) {
  out.clear();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const RenderCommand& rc = commands[i];
    const RenderPipelineKind kind = renderPipelineKind(rc.command);
    if (!out.empty() && joinsBatch(out[out.size() - 1], rc, i, kind)) {
      RenderBatch& b = out[out.size() - 1];
      ++b.count;
      b.bounds = *render::unionOptionalBounds(b.bounds, rc.bounds);
      continue;
    }
    TRY(out.push({i, 1, rc.opacity, rc.clip_present, rc.clip, rc.bounds, kind}, Error::RenderBatchListFull));
  }
  return {};
}

template <class Identity, std::size_t N>
std::span<const CacheEntry<Identity>> residentOf(const CanvasRetainedFrame* retained,
                                                 BoundedList<CacheEntry<Identity>, N> CanvasRetainedFrame::*member) {
  if (retained == nullptr) return {};
  return (retained->*member).span();
}

template <class Identity, std::size_t E, std::size_t A, class Plans, class IdentityOf>
Status planFamilyCache(const Plans& plans, IdentityOf&& identity_of, std::span<const CacheEntry<Identity>> resident,
                       std::uint64_t frame_index, CacheLists<Identity, E, A>& out, Error error) {
  return planCacheActions(
      plans.size(), [&](std::size_t i) { return identity_of(plans[i]); }, resident, frame_index, out, error, nullptr,
      resourceCacheIndex(plans.size(), resident.size()));
}

Status planResourceFamilies(const CanvasFramePlanSources& s, const Settled& set, std::uint64_t frame,
                            CanvasFrameStorage& st, CanvasFrameScratch& scratch, const CanvasFrameInputs& in) {
  const CanvasRetainedFrame* r = set.retained;
  TRY(planFamilyCache(st.path_geometries, pathGeometryIdentity, residentOf(r, &CanvasRetainedFrame::path_geometries),
                      frame, st.path_geometry_cache, Error::PathGeometryCacheListFull));
  TRY(planImages(st.render_commands.span(), set.images, st.images));
  TRY(planFamilyCache(st.images, imageIdentity, residentOf(r, &CanvasRetainedFrame::images), frame, st.image_cache,
                      Error::ImageCacheListFull));
  TRY(planLayers(st.render_commands.span(), st.layers));
  TRY(planFamilyCache(st.layers, layerIdentity, residentOf(r, &CanvasRetainedFrame::layers), frame, st.layer_cache,
                      Error::LayerCacheListFull));
  TRY(planResources(s.display_list, st.resources, st.command_bounds.span()));
  TRY(planVisualEffects(s.display_list, st.visual_effects));
  TRY(planFamilyCache(st.resources, resourceIdentity, residentOf(r, &CanvasRetainedFrame::resources), frame,
                      st.resource_cache, Error::RenderResourceCacheListFull));
  TRY(planFamilyCache(st.visual_effects, visualEffectIdentity, residentOf(r, &CanvasRetainedFrame::visual_effects),
                      frame, st.visual_effect_cache, Error::VisualEffectCacheListFull));
  TRY(planGlyphAtlas(s.display_list, st.glyphs));
  TRY(planGlyphCache(st.glyphs.span(), residentOf(r, &CanvasRetainedFrame::glyphs), frame, in.glyph_retention_frames,
                     st.glyph_cache));
  TRY(planTextLayouts(s.display_list, in.default_text_layout, scratch, s.text_budget_failure));
  return planTextLayoutCache(scratch.text_layouts.span(), residentOf(r, &CanvasRetainedFrame::text_layouts), frame,
                             in.text_layout_retention_frames, scratch.text_layout_cache);
}

bool isFullRepaint(const CanvasFramePlanSources& s, const CommandBounds& bounds, const Settled& set,
                   const CanvasFrameInputs& in) {
  const CanvasRetainedFrame* r = set.retained;
  if ((in.force_full & 1u) || r == nullptr) return true;
  if (set.width != r->width || set.height != r->height || set.scale != r->scale) return true;
  return s.revision != r->planned_revision && (r->force_full || bounds.anyUnmatchable());
}

// Where ids sit in the previous summary and the current list: linear while
// both are short, else indexed. Indexed, the ids of the list are taken once
// into a compact array, so that probing never walks the (large) commands,
// and the summary's ids into a table of the thread; an id found at the same
// position on both sides needs no probe when the summary holds no id twice
// (the usual frame: few commands moved), and the table of the list's ids is
// built only once an id is not found at its own position.
class IdLookup {
 public:
  IdLookup(std::span<const CanvasDisplayListSummaryEntry> summary, std::span<const CanvasCommand> list,
           const CommandBounds& bounds)
      : summary_(summary), list_(list) {
    if (summary.size() < kIndexedLookupThreshold && list.size() < kIndexedLookupThreshold) return;
    // The tables hold at most half their slots, so that probing ends.
    if (summary.size() > kSummaryIndexSlots / 2 || list.size() > kSummaryIndexSlots / 2) return;
    if (bounds.ids().size() != list.size()) return;
    ids_ = bounds.ids();
    scratch_ = &LazyTls<SummaryIdScratch>::get();
    previous_ = {scratch_->previous, kSummaryIndexSlots};
    current_ = {scratch_->current, kSummaryIndexSlots};
    previous_.clear();
    for (std::size_t i = 0; i < summary.size(); ++i) {
      scratch_->previous_hashes[i] = splitmix64Finalize(summary[i].id);
      if (summary[i].id_present) insertSummaryPosition(i);
    }
  }

  // The diff id of list position i; 0 for none.
  std::uint64_t idAt(std::size_t i) const {
    if (scratch_ != nullptr) return ids_[i];
    return canvasCommandHasDiffId(list_[i].kind) ? list_[i].diff_id : 0;
  }

  // The first summary position holding the id of list position i.
  std::optional<std::size_t> inSummary(std::size_t i) const {
    const std::uint64_t id = idAt(i);
    auto equal_at = [&](std::size_t j) { return summary_[j].id_present && summary_[j].id == id; };
    if (scratch_ != nullptr) {
      if (!summary_repeats_ && i < summary_.size() && equal_at(i)) return i;
      return indexFind<CanvasDisplayListSummaryEntry>(previous_, splitmix64Finalize(id), equal_at);
    }
    for (std::size_t j = 0; j < summary_.size(); ++j) {
      if (equal_at(j)) return j;
    }
    return std::nullopt;
  }

  // Whether the list holds the id of summary position j.
  bool inList(std::size_t j) {
    const std::uint64_t id = summary_[j].id;
    if (scratch_ != nullptr) {
      // The table holds the ids that are not 0 only.
      if (id != 0 && j < list_.size() && ids_[j] == id) return true;
      indexList();
      auto equal_at = [&](std::size_t i) { return ids_[i] == id; };
      return indexFind<CanvasCommand>(current_, scratch_->previous_hashes[j], equal_at).has_value();
    }
    for (std::size_t i = 0; i < list_.size(); ++i) {
      if (idAt(i) == id) return true;
    }
    return false;
  }

 private:
  // Records summary position i, noting an id already recorded.
  void insertSummaryPosition(std::size_t i) {
    const std::size_t mask = previous_.slot_count - 1;
    const std::uint64_t id = summary_[i].id;
    std::size_t slot = scratch_->previous_hashes[i] & mask;
    for (std::size_t n = 0; n < previous_.slot_count && previous_.slots[slot] != 0; ++n) {
      summary_repeats_ = summary_repeats_ || summary_[previous_.slots[slot] - 1].id == id;
      slot = (slot + 1) & mask;
    }
    previous_.slots[slot] = static_cast<std::uint32_t>(i + 1);
  }

  void indexList() {
    if (list_indexed_) return;
    list_indexed_ = true;
    current_.clear();
    for (std::size_t i = 0; i < list_.size(); ++i) {
      const std::uint64_t id = ids_[i];
      if (id != 0) indexInsert(current_, splitmix64Finalize(id), i);
    }
  }

  std::span<const CanvasDisplayListSummaryEntry> summary_;
  std::span<const CanvasCommand> list_;
  std::span<const std::uint64_t> ids_;   // the list's, when indexed
  SummaryIdScratch* scratch_ = nullptr;  // set when indexed
  IndexTable previous_;
  IndexTable current_;
  bool summary_repeats_ = false;  // some id is held twice
  bool list_indexed_ = false;     // `current_` is built
};

// The changes between the previous summary and the list, with the bounds
// as drawn on both sides (`drawn`: those of the list's compared commands);
// `changed` takes the union of their bounds, in list order.
Status buildChangeList(std::span<const CanvasDisplayListSummaryEntry> summary, std::span<const CanvasCommand> list,
                       const CommandBounds& list_bounds, std::span<const OptionalRect> drawn,
                       BoundedList<CanvasFrameChange, kChangeCapacity>& out, std::optional<Rect>& changed) {
  IdLookup lookup(summary, list, list_bounds);
  const auto push = [&](const CanvasFrameChange& change) -> Status {
    TRY(out.push(change, Error::DiffListFull));
    if (change.bounds_present) changed = render::unionOptionalBounds(changed, change.bounds);
    return {};
  };
  for (std::size_t i = 0; i < summary.size(); ++i) {
    const CanvasDisplayListSummaryEntry& e = summary[i];
    if (!e.id_present || lookup.inList(i)) continue;
    CanvasFrameChange change;
    change.id = e.id;
    change.id_present = e.id_present;
    change.previous = i;
    change.has_previous = 1;
    change.bounds = e.bounds;
    change.bounds_present = e.bounds_present;
    change.kind = CanvasFrameChangeKind::removed;
    TRY(push(change));
  }
  std::size_t compared = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::uint64_t id = lookup.idAt(i);
    if (id == 0) continue;
    // Bounds are kept for as many commands as the change list holds.
    if (compared == drawn.size()) return fail(Error::DiffListFull);
    const std::optional<Rect> now = optionalOf(drawn[compared++]);
    CanvasFrameChange change;
    change.id = id;
    change.id_present = 1;
    change.current = i;
    change.has_current = 1;
    std::optional<Rect> bounds = now;
    change.kind = CanvasFrameChangeKind::inserted;
    if (const auto before = lookup.inSummary(i)) {
      const CanvasDisplayListSummaryEntry& e = summary[*before];
      change.previous = *before;
      change.has_previous = 1;
      change.kind = CanvasFrameChangeKind::updated;
      bounds = commands::unionOptionalBounds(e.bounds_present ? std::optional<Rect>(e.bounds) : std::nullopt, now);
    }
    change.bounds = bounds.value_or(Rect{});
    change.bounds_present = bounds.has_value();
    TRY(push(change));
  }
  return {};
}

// Sets the frame's dirty region to the patch the retained packet allows,
// when there is one: its union (with the override and animation region, the
// texts in fonts registered anew and what the blurs it meets take in) and,
// when two or more survive clipping to the surface, its rectangles; when
// only one of several survives, that one alone. False, with the frame as it
// was, when there is none.
bool applyPacketPatch(CanvasFrame& f, std::span<const RenderCommand> commands, const Settled& set,
                      std::optional<Rect> content, std::optional<Rect> region,
                      const CanvasPacketPatchDirty& texts_anew, CanvasFramePainter painter) {
  const auto current = gatherCanvasPacketCurrentCommandsFromPlan(commands, set.width, set.height, content);
  if (!current) return false;
  CanvasPacketPatchChanges changes;
  std::optional<CanvasPacketPatchDirty> patch =
      canvasPacketPatchDirtyBounds(set.retained->packet.span(), *current, &changes);
  if (!patch || !patch->union_bounds.present) return false;
  CanvasPacketPatchDirty anywhere = texts_anew;
  if (region) anywhere.add(*region);
  for (std::uint64_t i = 0; i < anywhere.count; ++i) patch->add(anywhere.rects[i]);
  takeBlursIntoPatch(commands, painter, *patch, {&anywhere, changes});
  std::uint64_t kept = 0;
  for (std::uint64_t i = 0; i < patch->count; ++i) {
    const std::optional<Rect> clipped = clippedCanvasDirtyBounds(patch->rects[i], set.width, set.height);
    if (clipped && !isEmptyRect(*clipped)) f.dirty_rects[kept++] = *clipped;
  }
  f.dirty_rect_count = kept >= 2 ? kept : 0;
  // The blurs were taken in for the patch's rectangles, not for the room
  // between them: with one rectangle left on the surface only that one is
  // repainted (the union box would run blurs over their own last output
  // there), with none nothing.
  if (kept >= 2 || patch->count < 2) {
    f.dirty_bounds = optionalRectOf(clippedCanvasDirtyBounds(optionalOf(patch->union_bounds), set.width, set.height));
  } else {
    f.dirty_bounds = optionalRectOf(kept == 1 ? std::optional<Rect>(f.dirty_rects[0]) : std::nullopt);
  }
  return true;
}

CanvasFrame assemble(const CanvasFramePlanSources& s, const CanvasFrameInputs& in, const Settled& set) {
  CanvasFrame f;
  f.frame_index = in.frame_index;
  f.timestamp_ns = in.timestamp_ns;
  f.budget = set.budget;
  f.display_list = s.display_list;
  f.revision = s.revision;
  f.image_resources = set.images;
  f.pass_through = set.pass_through;
  f.scale = set.scale;
  f.width = set.width;
  f.height = set.height;
  return f;
}

void attachPlans(CanvasFrame& f, const CanvasFrameStorage& st, const CanvasFrameScratch& scratch,
                 std::optional<Rect> content) {
  f.pass.commands = st.render_commands.span();
  f.pass.command_bounds = optionalRectOf(content);
  f.pass.batches = st.batches.span();
  f.pass.batch_bounds = optionalRectOf(content);
  f.pass.pipelines = st.pipelines.entries.span();
  f.pass.pipeline_actions = st.pipelines.actions.span();
  f.path_geometries = {st.path_geometries.span(), st.path_geometry_cache.entries.span(),
                       st.path_geometry_cache.actions.span()};
  f.images = {st.images.span(), st.image_cache.entries.span(), st.image_cache.actions.span()};
  f.layers = {st.layers.span(), st.layer_cache.entries.span(), st.layer_cache.actions.span()};
  f.resources = {st.resources.span(), st.resource_cache.entries.span(), st.resource_cache.actions.span()};
  f.visual_effects = {st.visual_effects.span(), st.visual_effect_cache.entries.span(),
                      st.visual_effect_cache.actions.span()};
  f.glyphs = {st.glyphs.span(), st.glyph_cache.entries.span(), st.glyph_cache.actions.span()};
  f.text_layouts = {scratch.text_layouts.span(), scratch.text_layout_cache.entries.span(),
                    scratch.text_layout_cache.actions.span()};
  f.text_layout_lines = {scratch.lines, static_cast<std::size_t>(scratch.line_count)};
  f.changes = st.changes.span();
  f.drawn_bounds = st.drawn_bounds.span();
}

bool unchangedFrame(const CanvasFramePlanSources& s, const CanvasFrameInputs& in, const Settled& set,
                    std::uint64_t fonts_now) {
  const CanvasRetainedFrame* r = set.retained;
  return !(in.force_full & 1u) && r != nullptr && s.revision == r->planned_revision && set.width == r->width &&
         set.height == r->height && set.scale == r->scale && set.previous.empty() && set.current.empty() &&
         r->font_registrations == fonts_now;
}

// Where the surface's frame drew the texts of the list in a font registered
// anew: their bounds as that frame drew them, in the summary it keeps, found
// by position when the list is the one that frame was planned from and
// through the change list otherwise (a text inserted since drew nothing
// there). A text the summary holds no id for, whose place is unknown, adds
// the whole surface; one it holds no bounds for drew nothing.
void addTextsAsDrawnBefore(std::span<const CanvasCommand> list, std::span<const CanvasFrameChange> changes,
                           bool same_list, const Settled& set, const FontIdsRegistered& anew,
                           CanvasPacketPatchDirty& texts) {
  const std::span<const CanvasDisplayListSummaryEntry> summary = set.retained->summary.span();
  const auto inFontAnew = [&](std::uint64_t i) {
    return i < list.size() && list[i].kind == K::draw_text && anew.holds(list[i].text.font_id);
  };
  const auto addDrawn = [&](std::uint64_t at) {
    if (at < summary.size() && summary[at].id_present) {
      if (summary[at].bounds_present) texts.add(summary[at].bounds);
    } else if (set.width > 0 && set.height > 0) {
      texts.add({0, 0, set.width, set.height});
    }
  };
  if (same_list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (inFontAnew(i)) addDrawn(i);
    }
    return;
  }
  for (const CanvasFrameChange& c : changes) {
    if (c.kind == CanvasFrameChangeKind::updated && inFontAnew(c.current)) addDrawn(c.previous);
  }
}

// The texts in a font registered since the surface's frame was planned,
// each whole where it is drawn now and where that frame drew it: a face
// registered anew may draw them elsewhere (a narrower face leaves the old
// one's ink past its bounds), and the surface draws only where it repaints.
// Nothing when no font was registered since.
CanvasPacketPatchDirty textsInFontsAnew(const CanvasFramePlanSources& s, std::span<const RenderCommand> commands,
                                        std::span<const CanvasFrameChange> changes, const Settled& set,
                                        std::uint64_t fonts_now) {
  CanvasPacketPatchDirty texts;
  const CanvasRetainedFrame& retained = *set.retained;
  if (retained.font_registrations == fonts_now) return texts;
  FontIdsRegistered anew;
  anew.all = true;
  if (s.fonts != nullptr) anew = s.fonts->between(retained.font_registrations, fonts_now);
  for (const RenderCommand& rc : commands) {
    if (rc.command.kind == K::draw_text && anew.holds(rc.command.text.font_id)) texts.add(rc.bounds);
  }
  addTextsAsDrawnBefore(s.display_list, changes, s.revision == retained.planned_revision, set, anew, texts);
  return texts;
}

void clearPlans(CanvasFrameStorage& st, CanvasFrameScratch& scratch) {
  st.render_commands.clear();
  st.batches.clear();
  st.pipelines.entries.clear();
  st.pipelines.actions.clear();
  st.path_geometries.clear();
  st.path_geometry_cache.entries.clear();
  st.path_geometry_cache.actions.clear();
  st.images.clear();
  st.image_cache.entries.clear();
  st.image_cache.actions.clear();
  st.layers.clear();
  st.layer_cache.entries.clear();
  st.layer_cache.actions.clear();
  st.resources.clear();
  st.resource_cache.entries.clear();
  st.resource_cache.actions.clear();
  st.visual_effects.clear();
  st.visual_effect_cache.entries.clear();
  st.visual_effect_cache.actions.clear();
  st.glyphs.clear();
  st.glyph_cache.entries.clear();
  st.glyph_cache.actions.clear();
  st.changes.clear();
  st.command_bounds.clear();
  st.drawn_bounds.clear();
  st.drawn_slots.clear();
  scratch.text_layouts.clear();
  scratch.line_count = 0;
  scratch.text_layout_cache.entries.clear();
  scratch.text_layout_cache.actions.clear();
}

void setDirtyRegion(CanvasFrame& f, const Settled& set, bool full,
                    std::optional<Rect> content, std::optional<Rect> changed) {
  if (full) {
    f.full_repaint = 1;
    const bool has_area = set.width != 0 && set.height != 0;
    f.dirty_bounds = optionalRectOf(has_area ? std::optional<Rect>(standardizedRect({0, 0, set.width, set.height}))
                                             : content);
    return;
  }
  f.dirty_bounds = optionalRectOf(clippedCanvasDirtyBounds(changed, set.width, set.height));
}

}  // namespace

RenderPipelineKind renderPipelineKind(const CanvasCommand& c) {
  switch (c.kind) {
    case K::fill_rect:
    case K::fill_rounded_rect:
      return c.paint.kind == PaintKind::linear_gradient ? RenderPipelineKind::gradient : RenderPipelineKind::solid;
    case K::stroke_rect:
    case K::draw_line:
      return c.stroke.paint.kind == PaintKind::linear_gradient ? RenderPipelineKind::gradient
                                                               : RenderPipelineKind::solid;
    case K::draw_image:
      return RenderPipelineKind::image;
    case K::draw_text:
      return RenderPipelineKind::text;
    case K::fill_path:
    case K::stroke_path:
      return RenderPipelineKind::path;
    case K::shadow:
      return RenderPipelineKind::shadow;
    case K::blur:
      return RenderPipelineKind::blur;
    default:
      return RenderPipelineKind::solid;
  }
}

void summarizeCanvasFrame(const CanvasFrame& frame,
                          BoundedList<CanvasDisplayListSummaryEntry, kDisplayListCommandCapacity>& out) {
  out.clear();
  std::size_t compared = 0;
  for (const CanvasCommand& c : frame.display_list) {
    if (out.full()) break;
    CanvasDisplayListSummaryEntry e;
    e.id = c.diff_id;
    if (isCompared(c)) {
      e.id_present = 1;
      const OptionalRect drawn = compared < frame.drawn_bounds.size() ? frame.drawn_bounds[compared] : OptionalRect{};
      ++compared;
      e.bounds_present = drawn.present;
      e.bounds = drawn.present ? drawn.rect : Rect{};
    }
    (void)out.push(e, Error::NoSpaceLeft);
  }
}

Result<CanvasFrame> planCanvasFrame(const CanvasFramePlanSources& sources, const CanvasFrameInputs& in,
                                    CanvasFrameStorage& st, CanvasFrameScratch& scratch) {
  clearPlans(st, scratch);
  Settled set = settle(sources, in);
  const std::uint64_t fonts_now = sources.fonts != nullptr ? sources.fonts->count() : 0;
  TRY(buildOverrides(sources, in, st.current_overrides));
  set.current = st.current_overrides.span();
  if (unchangedFrame(sources, in, set, fonts_now)) {
    CanvasFrame frame = assemble(sources, in, set);
    frame.font_registrations = fonts_now;
    frame.overrides = set.current;
    attachPlans(frame, st, scratch, std::nullopt);
    frame.unchanged = 1;
    return frame;
  }
  const TextInkPlanScope ink(sources.list_id);
  CanvasFramePlanSources s = sources;
  if (s.loader != nullptr) s.display_list = s.loader->load();
  CanvasFrame frame = assemble(s, in, set);
  frame.font_registrations = fonts_now;
  frame.overrides = set.current;
  const CommandBounds bounds(s.display_list, st.command_bounds, LazyTls<SummaryIdScratch>::get().current_ids);
  TRY(buildRenderList(s.display_list, bounds, st));
  const std::span<RenderCommand> commands = st.render_commands.span();
  const std::optional<Rect> override_dirty = overrideDirtyRegion(commands, set.previous, set.current);
  const std::optional<Rect> animation_dirty = animationDirtyRegion(s.animation_dirty, set.previous, set.current);
  applyOverrides(commands, set.current, st);
  const std::optional<Rect> content = contentBounds(commands);
  TRY(planPathGeometries(commands, st.path_geometries));
  TRY(planBatches(commands, st.batches));
  TRY(planCacheActions(
      st.batches.size(), [&](std::size_t i) { return PipelineIdentity{st.batches[i].pipeline}; },
      residentOf(set.retained, &CanvasRetainedFrame::pipelines), in.frame_index, st.pipelines,
      Error::RenderPipelineCacheListFull));
  TRY(planResourceFamilies(s, set, in.frame_index, st, scratch, in));
  const bool full = isFullRepaint(s, bounds, set, in);
  const std::optional<Rect> region = render::unionOptionalBounds(override_dirty, animation_dirty);
  std::optional<Rect> changed = region;
  // A partial repaint of a list other than the one the surface holds.
  const bool compares_lists = !full && s.revision != set.retained->planned_revision;
  if (compares_lists) {
    TRY(buildChangeList(set.retained->summary.span(), s.display_list, bounds, st.drawn_bounds.span(), st.changes,
                        changed));
  }
  attachPlans(frame, st, scratch, content);
  const CanvasPacketPatchDirty texts_anew =
      full ? CanvasPacketPatchDirty{} : textsInFontsAnew(s, commands, st.changes.span(), set, fonts_now);
  const bool patched = compares_lists && set.retained->retained_packet &&
                       applyPacketPatch(frame, commands, set, content, region, texts_anew, in.painter);
  if (!patched) {
    if (!full) changed = render::unionOptionalBounds(changed, optionalOf(texts_anew.union_bounds));
    setDirtyRegion(frame, set, full, content, full ? changed : blursTakenIntoBox(commands, in.painter, changed));
  }
  return frame;
}

}  // namespace teskar
