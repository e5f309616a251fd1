/*
 * Gives the frame planner a view's display list, images, animations, budget and the record of what
 * its surface holds, then stores the outcome. A successful plan leaves its figures and budget in
 * the view; what was presented goes into a separate record per view, in a table mapped on first
 * use, and the next plan compares against it. The calls go in order: plan,
 * recordPresentedCanvasFrame, then recordPresentedPacket if the frame was sent as a packet,
 * because the second call empties the packet that the third one fills.
 */
#include "teskar/canvas/display_list.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/frame_figures.hpp"
#include "teskar/canvas/model/frame_plan.hpp"
#include "teskar/canvas/model/packet_patch.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/canvas/model/render_fingerprints.hpp"
#include "teskar/runtime/launch_timing.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/text/model/font_registrations.hpp"
#include "teskar/text/text_drawn_bounds.hpp"

namespace teskar {

namespace {

// One record per open view always fits: records of views gone are reused.
static_assert(kRetainedFrameCapacity >= kViewCapacity);
// Every open view's texts keep their ink from plan to plan, and so do those
// of a list of no view.
static_assert(kTextInkMemoLists >= kViewCapacity + 1);

// Copies the view's list into the plan's storage, its slices pointing into
// the view's arenas, only once the plan asks for it.
class ViewDisplayListLoader final : public CanvasDisplayListLoader {
 public:
  // Both arguments are held by reference, so the list and the storage must outlive the loader;
  // planCanvasFrameForView keeps it on the stack for one plan.
  ViewDisplayListLoader(const RetainedDisplayList& list, BoundedList<CanvasCommand, kDisplayListCommandCapacity>& out)
      : list_(list), out_(out) {}

  std::span<const CanvasCommand> load() override {
    out_.clear();
    // The count is capped at the capacity of the list just emptied, so no push below can fail and
    // its result may be dropped.
    const std::size_t count = std::min<std::uint64_t>(list_.count, kDisplayListCommandCapacity);
    for (std::size_t i = 0; i < count; ++i) (void)out_.push(displayListCommand(list_, i), Error::CanvasCommandLimitReached);
    return out_.span();
  }

 private:
  const RetainedDisplayList& list_;
  BoundedList<CanvasCommand, kDisplayListCommandCapacity>& out_;
};

// The registered images as frame resources; each image's fingerprint is
// folded on its first frame and kept in its record.
void registeredImages(Runtime& runtime, BoundedList<RenderImageResource, 16>& out) {
  out.clear();
  const std::size_t count = std::min<std::size_t>(runtime.canvas_image_count, kCanvasImageCapacity);
  // Stops at the last registered image or at the sixteenth, whichever comes first.
  for (std::size_t i = 0; i < count && !out.full(); ++i) {
    RegisteredCanvasImage& image = runtime.canvas_images[i];
    RenderImageResource r;
    r.image = image.id;
    std::memcpy(r.description, image.description, sizeof r.description);
    std::memcpy(&r.extra, image.extra, sizeof r.extra);
    r.pixels = {image.pixels, static_cast<std::size_t>(std::min<std::uint64_t>(image.byte_count, kCanvasImageBytes))};
    // The fingerprint is taken from r, so r's description, extra and pixels must be filled in
    // before this. Code that replaces an image's pixels has to clear the flag, or later frames go
    // on using the old fingerprint.
    if (!image.pixel_fingerprint_present) {
      image.pixel_fingerprint = renderImageFingerprintForResource(r.image, &r);
      image.pixel_fingerprint_present = 1;
    }
    r.fingerprint = image.pixel_fingerprint;
    r.fingerprint_present = 1;
    (void)out.push(r, Error::NoSpaceLeft);
  }
}

CanvasRetainedFrame* findRetained(const Runtime& runtime, std::uint64_t view_id) {
  // Id 0 marks a free record, so a search for it would otherwise return a record that belongs to
  // no view.
  if (runtime.canvas_retained_frames == nullptr || view_id == 0) return nullptr;
  for (CanvasRetainedFrame& r : runtime.canvas_retained_frames->frames) {
    if (r.view_id == view_id) return &r;
  }
  return nullptr;
}

bool viewIdInUse(const Runtime& runtime, std::uint64_t view_id) {
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    if (runtime.views[i].id == view_id) return true;
  }
  return false;
}

// Empties a record in place (it is too large for a temporary).
void clearRetained(CanvasRetainedFrame& r) {
  // view_id is left as it is; claimRetained sets it right after.
  r.planned_revision = 0;
  r.width = r.height = r.scale = 0;
  r.retained_packet = r.force_full = 0;
  r.font_registrations = 0;
  r.summary.clear();
  r.overrides.clear();
  r.pipelines.clear();
  r.path_geometries.clear();
  r.images.clear();
  r.layers.clear();
  r.resources.clear();
  r.visual_effects.clear();
  r.text_layouts.clear();
  r.glyphs.clear();
  r.packet.clear();
}

// Looks for the view's own record before taking over another, so that one view never gets two.
// Otherwise the first record that is free or whose view is gone is used: if view 7 has closed, a
// new view 9 may get its record, emptied.
Result<CanvasRetainedFrame*> claimRetained(Runtime& runtime, std::uint64_t view_id) {
  if (runtime.canvas_retained_frames == nullptr) {
    void* pages = mmap(nullptr, sizeof(CanvasRetainedFrames), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The runtime's pointer is set only after the mapping succeeded, so after a failure it is
    // still null and the next call tries again.
    if (pages == MAP_FAILED) return fail(Error::OutOfMemory);
    runtime.canvas_retained_frames = ::new (pages) CanvasRetainedFrames();
  }
  if (CanvasRetainedFrame* held = findRetained(runtime, view_id)) return held;
  for (CanvasRetainedFrame& r : runtime.canvas_retained_frames->frames) {
    if (r.view_id == 0 || !viewIdInUse(runtime, r.view_id)) {
      // Without this the new view would be planned against what the old view's surface held.
      clearRetained(r);
      r.view_id = view_id;
      return &r;
    }
  }
  return fail(Error::OutOfMemory);
}

// Replaces the resident entries with the first N of the new ones, so no push can fail. With N = 4
// and six entries, the last two are not recorded as held.
template <class Identity, std::size_t N>
void keep(BoundedList<CacheEntry<Identity>, N>& resident, std::span<const CacheEntry<Identity>> entries) {
  resident.clear();
  for (const CacheEntry<Identity>& e : entries.first(std::min(entries.size(), N))) {
    (void)resident.push(e, Error::NoSpaceLeft);
  }
}

}  // namespace

Result<CanvasFrame> planCanvasFrameForView(Runtime& runtime, std::uint32_t view_index, const CanvasFrameInputs& inputs,
                                           CanvasFrameStorage& storage) {
  lapOnce("first_plan_begin");
  if (view_index >= runtime.view_count) {
    lapOnce("first_plan_done");
    return fail(Error::ViewNotFound);
  }
  RuntimeView& view = runtime.views[view_index];
  const ViewCanvasState& canvas = view.canvas;
  // Nothing is copied yet: a plan that takes the unchanged-frame shortcut never asks for the
  // commands.
  ViewDisplayListLoader loader(canvas.display_list, storage.display_list);
  registeredImages(runtime, storage.runtime_images);
  const CanvasRenderAnimations& animations = canvas.render_animations;
  CanvasFramePlanSources sources;
  sources.revision = canvas.display_list.revision;
  sources.loader = &loader;
  // Stored counts are clamped to the array's capacity before they become the length of a span,
  // here and for the dirty bounds below.
  sources.animations = {animations.items, static_cast<std::size_t>(std::min<std::uint64_t>(animations.count, kRenderAnimationCapacity))};
  sources.animation_dirty = {animations.dirty,
                             static_cast<std::size_t>(std::min<std::uint64_t>(animations.dirty_count, kAnimationDirtyBoundsCapacity))};
  // The flag and the record are passed separately: the flag can be cleared while the record still
  // exists, and the record is null until something was presented.
  sources.retained_frame = canvas.retained_frame;
  sources.retained = findRetained(runtime, view.id);
  sources.view_budget = canvas.frame_budget;
  sources.gpu_width = view.gpu_width;
  sources.gpu_height = view.gpu_height;
  sources.view_frame = view.frame;
  sources.runtime_images = storage.runtime_images.span();
  sources.runtime_pass_through = runtime.canvas_pass_through.span();
  sources.fonts = &fontRegistrations();
  sources.list_id = view.id;
  sources.text_budget_failure = &view.canvas.text_budget_failure;
  Result<CanvasFrame> frame = planCanvasFrame(sources, inputs, storage, canvasFrameScratch());
  if (frame) recordCanvasFrame(runtime, view_index, *frame);
  lapOnce("first_plan_done");
  return frame;
}

Result<CanvasFrame> planCanvasFrameForView(Runtime& runtime, std::uint32_t view_index,
                                           const CanvasFrameInputs& inputs) {
  // Views planned this way share one storage, so a frame's lists last only until the next such
  // plan. Record a frame as presented before planning another view.
  return planCanvasFrameForView(runtime, view_index, inputs, runtime.canvas_frame_storage);
}

// The stored budget serves later plans whose inputs carry none: after a plan limited to 1 render
// command, a list of two fills is still over budget when planned without a budget.
void recordCanvasFrame(Runtime& runtime, std::uint32_t view_index, const CanvasFrame& frame) {
  if (view_index >= runtime.view_count) return;
  ViewCanvasState& canvas = runtime.views[view_index].canvas;
  canvas.frame_budget = frame.budget;
  canvas.frame_figures = canvasFrameFigures(frame);
}

Status recordPresentedCanvasFrame(Runtime& runtime, std::uint32_t view_index, const CanvasFrame& frame) {
  if (view_index >= runtime.view_count) return fail(Error::ViewNotFound);
  RuntimeView& view = runtime.views[view_index];
  // Claimed before the view is touched, so a failure here leaves its retained-frame flag as it
  // was.
  CanvasRetainedFrame* r = TRY(claimRetained(runtime, view.id));
  view.canvas.retained_frame = true;
  // The revision of the plan, not the list's present one: a list stored anew since then must not
  // pass for the one presented.
  r->planned_revision = frame.revision;
  r->width = frame.width;
  r->height = frame.height;
  r->scale = frame.scale;
  // An unchanged frame was planned from the list, size, overrides (none)
  // and fonts of the frame the surface holds: all of that is kept already.
  r->font_registrations = frame.font_registrations;
  // Going on would also do harm: an unchanged frame comes with empty lists, which would wipe the
  // summary and the cache entries kept here.
  if (frame.unchanged) return {};
  // The surface now shows a frame that did not come as a packet: the packet
  // it held is no longer what it shows, so the next frame is no patch of it.
  // recordPresentedPacket, called after this, keeps the frame's own packet.
  r->retained_packet = 0;
  r->packet.clear();
  // Mirrors the size of the record's packet for the view's information, so the two must change
  // together.
  view.canvas.retained_packet_count = 0;
  r->overrides.clear();
  for (const RenderOverride& o : frame.overrides) (void)r->overrides.push(o, Error::NoSpaceLeft);
  // The next plan's change list is worked out against this summary.
  summarizeCanvasFrame(frame, r->summary);
  keep(r->pipelines, frame.pass.pipelines);
  keep(r->path_geometries, frame.path_geometries.entries);
  keep(r->images, frame.images.entries);
  keep(r->layers, frame.layers.entries);
  keep(r->resources, frame.resources.entries);
  keep(r->visual_effects, frame.visual_effects.entries);
  keep(r->glyphs, frame.glyphs.entries);
  keep(r->text_layouts, frame.text_layouts.entries);
  return {};
}

Status recordPresentedPacket(Runtime& runtime, std::uint32_t view_index, const CanvasFrame& frame) {
  if (view_index >= runtime.view_count) return fail(Error::ViewNotFound);
  RuntimeView& view = runtime.views[view_index];
  CanvasRetainedFrame* r = TRY(claimRetained(runtime, view.id));
  // An unchanged frame sends nothing new: the surface keeps the packet it
  // holds.
  if (frame.unchanged) return {};
  // Empty when the commands cannot all be sent as one packet.
  const auto gathered = gatherCanvasPacketCurrentCommandsFromPlan(frame.pass.commands, frame.width, frame.height,
                                                                  optionalOf(frame.pass.command_bounds));
  r->packet.clear();
  // Tells a packet of no commands from no packet at all, since both leave the list empty.
  r->retained_packet = gathered.has_value();
  r->width = frame.width;
  r->height = frame.height;
  r->scale = frame.scale;
  if (gathered) {
    // The bounds are kept so that a command missing from the next frame can still be repainted
    // where it was: a fill at (150, 50, 10, 10) that is removed makes that rectangle dirty.
    for (const CanvasPacketCommand& c : *gathered) {
      (void)r->packet.push({c.key, c.fingerprint, c.bounds}, Error::NoSpaceLeft);
    }
  }
  view.canvas.retained_packet_count = r->packet.size();
  return {};
}

// Null both for a slot out of range and for a view with nothing recorded. The record can be handed
// to another view once this one closes, so don't hold on to the pointer.
const CanvasRetainedFrame* retainedCanvasFrame(const Runtime& runtime, std::uint32_t view_index) {
  if (view_index >= runtime.view_count) return nullptr;
  return findRetained(runtime, runtime.views[view_index].id);
}

}  // namespace teskar
