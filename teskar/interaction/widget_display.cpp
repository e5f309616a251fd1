/*
 * Turns changes in a canvas view's interaction state into repaint rectangles, display list
 * refreshes and accessibility publications, and carries text state from one widget tree to the
 * next. A caller takes canvasWidgetRenderState before and after its change and hands both to
 * invalidateForCanvasWidgetRenderStateChange, which unions the affected bounds in view coordinates
 * and records them in window coordinates on the runtime. While the runtime's refresh batch depth
 * is above zero, the invalidation functions set per-view pending flags instead of refreshing at
 * once. For text, the records are collected from the old tree, optionally indexed by id, and then
 * restored node by node into the new layout.
 */
#include "teskar/interaction/widget_display.hpp"

#include <algorithm>

#include "teskar/base/checked.hpp"
#include "teskar/base/hash.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/interaction/model/canvas_widget_reconcile_scratch.hpp"
#include "teskar/interaction/widget_accessibility.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/repaint_bounds.hpp"
#include "teskar/widgets/widget_hit_targets.hpp"
#include "teskar/widgets/widget_semantics.hpp"

namespace teskar {

namespace {

// Id 0 means "no widget" throughout the view's canvas state, so it becomes an absent optional
// here.
OptionalWidgetId optionalId(std::uint64_t id) { return {id, id != 0}; }

// Two absent values are equal whatever their id fields hold.
bool sameOptional(const OptionalWidgetId& a, const OptionalWidgetId& b) {
  return a.present == b.present && (!a.present || a.id == b.id);
}

// The view's frame in window coordinates: its stored frame moved by its
// ancestors' frames; the stored frame when the chain cannot be followed.
Rect windowFrameOfView(const Runtime& runtime, const RuntimeView& view) {
  const Result<Rect> frame = absoluteViewFrame(runtime, view.window_id, view.label.view());
  return frame ? *frame : view.frame;
}

// Appends the region (or the whole view when it is absent) to the runtime's
// dirty list and asks for a frame.
void recordDirtyRegion(Runtime& runtime, const RuntimeView& view, std::optional<Rect> view_local) {
  const Rect frame = windowFrameOfView(runtime, view);
  // An absent rectangle and one that lies wholly outside the view both end as no region, and the
  // fallback below then dirties the whole standardized frame. Callers with nothing to repaint must
  // therefore not call this at all.
  const std::optional<Rect> region = view_local ? canvasDirtyRegionForView(frame, *view_local) : std::nullopt;
  runtime.frame_needed = true;
  runtime.change_marker = 3;
  addDirtyRect(runtime, region ? *region : standardizedRect(frame));
}

// Expects rectangles with non-negative sizes. For {0,0,10,10} and {8,4,10,10} the edges are left
// 8, top 4, right 10, bottom 10, giving {8,4,2,6}.
std::optional<Rect> intersect(Rect a, Rect b) {
  const float left = std::max(a.x, b.x);
  const float top = std::max(a.y, b.y);
  const float right = std::min(a.x + a.width, b.x + b.width);
  const float bottom = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that merely touch have no area and count as disjoint. The negated form also rejects
  // NaN edges, for which both comparisons are false.
  if (!(right > left && bottom > top)) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

// The node as the drawing code reads it: its laid-out frame in the node.
WidgetNode drawnNode(const WidgetLayoutNode& layout) {
  WidgetNode node = layout.node;
  node.frame = layout.frame;
  return node;
}

// The three drawn-state bytes of a node under one render state.
WidgetLayoutNode withDrawnState(const WidgetLayoutNode& layout, std::uint64_t id,
                                const CanvasWidgetRenderState& state) {
  WidgetLayoutNode copy = layout;
  // A field absent from the state leaves the node's own byte as laid out; a present one overrides
  // it, so a node that is not the hovered one is drawn unhovered.
  if (state.hovered.present) copy.node.hovered = state.hovered.id == id;
  if (state.pressed.present) copy.node.pressed = state.pressed.id == id;
  // The drawn focus byte follows focus_visible, not plain focus. With widget 5 focused but not
  // focus-visible, the byte of node 5 becomes false, so no ring shows.
  if (state.focused.present || state.focus_visible.present) {
    copy.node.focused = state.focus_visible.present && state.focus_visible.id == id;
  }
  return copy;
}

// Four fields with a before and an after id give at most eight entries, which is the list's
// capacity, so the push cannot run out of space and its result is ignored.
void addUnique(BoundedList<std::uint64_t, 8>& ids, std::uint64_t id) {
  if (id == 0) return;
  for (std::uint64_t seen : ids) {
    if (seen == id) return;
  }
  (void)ids.push(id, Error::NoSpaceLeft);
}

// Ids whose drawing may differ between the two states: for each changed
// field, its before id, then its after id.
BoundedList<std::uint64_t, 8> changedIds(const CanvasWidgetRenderState& before, const CanvasWidgetRenderState& after) {
  BoundedList<std::uint64_t, 8> ids;
  const OptionalWidgetId CanvasWidgetRenderState::*fields[] = {
      &CanvasWidgetRenderState::focused, &CanvasWidgetRenderState::focus_visible, &CanvasWidgetRenderState::hovered,
      &CanvasWidgetRenderState::pressed};
  // If hover moves from 5 to 7 while the press on 5 ends, hover adds 5 and 7, and the press finds
  // 5 already listed: the result is 5, 7.
  for (const auto field : fields) {
    const OptionalWidgetId& b = before.*field;
    const OptionalWidgetId& a = after.*field;
    if (sameOptional(a, b)) continue;
    if (b.present) addUnique(ids, b.id);
    if (a.present && !(b.present && a.id == b.id)) addUnique(ids, a.id);
  }
  return ids;
}

// The repaint rectangle of one widget between two render states.
std::optional<Rect> widgetStateDirty(const RuntimeView& view, std::uint64_t id, const CanvasWidgetRenderState& before,
                                     const CanvasWidgetRenderState& after) {
  // Both states are applied to the same node of the view's current layout, so the comparison sees
  // interaction changes only. An id that is no longer in the tree contributes nothing.
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, id);
  if (!index) return std::nullopt;
  const WidgetRenderTheme& theme = view.canvas.theme;
  const WidgetNode b = drawnNode(withDrawnState(view.canvas.layout_nodes[*index], id, before));
  const WidgetNode a = drawnNode(withDrawnState(view.canvas.layout_nodes[*index], id, after));
  const bool hover_or_press = a.hovered != b.hovered || a.pressed != b.pressed;
  const bool focus_ring = a.focused != b.focused;
  if (!hover_or_press && !focus_ring) return std::nullopt;
  std::optional<Rect> total;
  // Old and new bounds are both added, here and in the two cases below: the old ones so that the
  // previous look is erased, the new ones so that the next look is painted.
  if (widgetFrameStrokeWidth(a, theme) != widgetFrameStrokeWidth(b, theme)) {
    total = commands::unionOptionalBounds(total, widgetFrameStrokeBounds(b, theme));
    total = commands::unionOptionalBounds(total, widgetFrameStrokeBounds(a, theme));
  }
  if (focus_ring) {
    total = commands::unionOptionalBounds(total, widgetFocusPaintBounds(b, theme));
    total = commands::unionOptionalBounds(total, widgetFocusPaintBounds(a, theme));
  }
  if (hover_or_press) {
    total = commands::unionOptionalBounds(total, widgetInteractiveStatePaintBounds(b, theme));
    total = commands::unionOptionalBounds(total, widgetInteractiveStatePaintBounds(a, theme));
  }
  // The union so far is in the node's own coordinates; this maps it to the view and may still
  // yield none when the node is hidden or clipped away.
  return total ? canvasWidgetDirtyBounds(view, *index, *total) : std::nullopt;
}

// The focus-within outlines of the input groups around a focus-visible widget.
std::optional<Rect> focusWithinDirty(const RuntimeView& view, const OptionalWidgetId& focus_visible) {
  return inputGroupFocusWithinBounds(canvasWidgetTree(view), focus_visible.id, focus_visible.present,
                                     view.canvas.theme);
}

std::optional<Rect> chartHoverDirty(const RuntimeView& view, const CanvasWidgetRenderState& state) {
  return chartHoverDetailDirtyBounds(canvasWidgetTree(view), chartHoverStateOf(state), view.canvas.theme);
}

// Coordinates count only while the pointer position is present, so leftover values in two states
// without a pointer do not cause a repaint.
bool pointerChanged(const CanvasWidgetRenderState& before, const CanvasWidgetRenderState& after) {
  if (before.pointer_position_present != after.pointer_position_present) return true;
  return after.pointer_position_present &&
         (before.pointer_x != after.pointer_x || before.pointer_y != after.pointer_y);
}

// The nearest pressable node (the nodes that take the hover) at or above the
// first node carrying the id; the id itself when there is none.
std::uint64_t resolvePressed(WidgetLayoutTree tree, std::uint64_t pressed) {
  const std::optional<std::size_t> index = widgetNodeIndexById(tree, pressed);
  if (!index) return pressed;
  // The walk starts at the pressed node itself. If a label with id 9 does not take the hover but
  // its parent button with id 4 does, the answer is 4.
  for (std::optional<std::size_t> i = index; i; i = widgetParentIndex(tree, *i)) {
    const WidgetNode& node = tree[*i].node;
    // The kind is range-checked before widgetTakesHover is asked about the node.
    checkIndex(static_cast<std::size_t>(node.kind), kWidgetKindCount);
    // The ancestor found may have id 0, which canvasWidgetRenderState then reports as no press.
    if (widgetTakesHover(node)) return node.widget_id;
  }
  return pressed;
}

// Several nodes may carry the same id, so the scan goes on past a node that gives no focus target
// until one does or the tree ends.
bool nodeIdYieldsFocusTarget(WidgetLayoutTree tree, Rect view, std::uint64_t id) {
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (tree[i].node.widget_id == id && focusTargetFromLayoutNode(tree, view, i)) return true;
  }
  return false;
}

// Publishes accessibility and refreshes the display list of a view outside a
// refresh batch, after a change: a publication the platform refuses stays
// owed and the list is rebuilt all the same.
Status publishAndRefresh(Runtime& runtime, std::uint32_t view_index, bool publish) {
  // Publication comes before the rebuild, and an error it returns ends the function with the
  // display list not refreshed.
  if (publish) TRY(publishCanvasWidgetAccessibilityAfterChange(runtime, view_index));
  if (!isGpuSurface(runtime, view_index) || !runtime.views[view_index].canvas.widget_display) return {};
  TRY(refreshCanvasWidgetDisplayList(runtime, view_index));
  return {};
}

std::size_t reconcileHome(std::uint64_t id) {
  // The mask replaces a modulo and needs the slot count to be a power of two. Building and lookup
  // must both start from this slot, or stored records would not be found.
  return static_cast<std::size_t>(splitmix64Finalize(id) & (kReconcileIndexSlotCount - 1));
}

const RetainedTextRecord* findRetained(std::span<const RetainedTextRecord> records,
                                       const CanvasWidgetReconcileIndexScratch* index, std::uint64_t id,
                                       WidgetKind kind) {
  // `index` must have been built from these same `records`, because its slots hold positions in
  // that span. Without an index the records are scanned in order; when all of them were indexed,
  // both ways give the first match, since earlier records occupy earlier slots of a probe chain.
  if (index != nullptr) {
    for (std::size_t probe = 0, slot = reconcileHome(id); probe < kReconcileIndexSlotCount;
         ++probe, slot = (slot + 1) & (kReconcileIndexSlotCount - 1)) {
      const std::uint32_t position = index->node_indices[slot];
      // Positions are stored plus one, so 0 marks an empty slot. Nothing is removed from the
      // index, so an empty slot proves that the id is not further along the chain.
      if (position == 0) return nullptr;
      const RetainedTextRecord& record = records[position - 1];
      // The kind must match too: a widget that keeps its id but changes from a text to an input
      // takes no state from its former self.
      if (record.widget_id == id && record.kind == kind) return &record;
    }
    return nullptr;
  }
  for (const RetainedTextRecord& record : records) {
    if (record.widget_id == id && record.kind == kind) return &record;
  }
  return nullptr;
}

}  // namespace

CanvasWidgetRenderState canvasWidgetRenderState(const RuntimeView& view) {
  return canvasWidgetRenderState(view, canvasWidgetTree(view));
}

CanvasWidgetRenderState canvasWidgetRenderState(const RuntimeView& view, WidgetLayoutTree tree) {
  const ViewCanvasState& canvas = view.canvas;
  CanvasWidgetRenderState state;
  // A widget counts as focused only while the view itself has focus, so a view losing focus yields
  // a changed state although its stored focused id stays.
  if (view.focused) state.focused = optionalId(canvas.focused_widget_id);
  if (state.focused.present && canvas.focus_visible_widget_id == canvas.focused_widget_id)
    state.focus_visible = state.focused;
  state.hovered = optionalId(canvas.hovered_widget_id);
  if (canvas.pressed_widget_id != 0)
    state.pressed = optionalId(resolvePressed(tree, canvas.pressed_widget_id));
  // The pointer position is reported only over a hovered widget. Movement over empty canvas thus
  // gives equal states and no chart repaint.
  if (state.hovered.present) {
    state.pointer_x = canvas.pointer_x;
    state.pointer_y = canvas.pointer_y;
    state.pointer_position_present = canvas.pointer_present;
  }
  if (canvas.expanded_disclosures_valid) {
    for (std::uint64_t id : canvas.expanded_disclosure_ids) (void)state.expanded_disclosure_ids.push(id, Error::NoSpaceLeft);
  }
  return state;
}

Status invalidateForCanvasWidgetRenderStateChange(Runtime& runtime, std::uint32_t view_index,
                                                  const CanvasWidgetRenderState& before,
                                                  const CanvasWidgetRenderState& after) {
  if (!isGpuSurface(runtime, view_index)) return {};
  const RuntimeView& view = runtime.views[view_index];
  std::optional<Rect> total;
  // Each widget is measured once, however many of its fields changed, because changedIds drops
  // duplicates.
  for (std::uint64_t id : changedIds(before, after)) total = commands::unionOptionalBounds(total, widgetStateDirty(view, id, before, after));
  if (!sameOptional(before.focus_visible, after.focus_visible)) {
    total = commands::unionOptionalBounds(total, focusWithinDirty(view, before.focus_visible));
    total = commands::unionOptionalBounds(total, focusWithinDirty(view, after.focus_visible));
  }
  // Chart details can change while the pointer moves within one hovered widget, so a new position
  // is enough even when the hovered id stays the same.
  if (!sameOptional(before.hovered, after.hovered) || pointerChanged(before, after)) {
    total = commands::unionOptionalBounds(total, chartHoverDirty(view, before));
    total = commands::unionOptionalBounds(total, chartHoverDirty(view, after));
  }
  // The check on `total` matters: passing none on would dirty the whole view.
  if (total) recordDirtyRegion(runtime, view, total);
  const bool focus_moved = !sameOptional(before.focused, after.focused);
  // Inside a batch the dirty rectangle is already recorded; the rebuild is left pending, and
  // accessibility is marked only for a focus move. Flags are set and not cleared here, so an
  // earlier change's mark survives.
  if (runtime.refresh_batch_depth > 0) {
    runtime.refresh_pending[view_index] = true;
    if (focus_moved) runtime.accessibility_pending[view_index] = true;
    return {};
  }
  return publishAndRefresh(runtime, view_index, focus_moved);
}

Status invalidateForCanvasWidgetDirty(Runtime& runtime, std::uint32_t view_index, std::optional<Rect> rect) {
  if (view_index >= runtime.view_count) return {};
  // The rectangle is recorded before the GPU surface check below, so a view without such a surface
  // still gets its repaint. An absent `rect` records nothing here, unlike in
  // recordCanvasWidgetDirtyRegion, where it means the whole view.
  if (rect) recordDirtyRegion(runtime, runtime.views[view_index], rect);
  if (runtime.refresh_batch_depth > 0) {
    runtime.refresh_pending[view_index] = true;
    runtime.accessibility_pending[view_index] = true;
    return {};
  }
  if (!isGpuSurface(runtime, view_index)) return {};
  return publishAndRefresh(runtime, view_index, true);
}

void recordCanvasWidgetDirtyRegion(Runtime& runtime, std::uint32_t view_index, std::optional<Rect> rect) {
  if (view_index >= runtime.view_count) return;
  recordDirtyRegion(runtime, runtime.views[view_index], rect);
}

std::optional<Rect> canvasDirtyRegionForView(Rect view_frame, Rect dirty) {
  const Rect frame = standardizedRect(view_frame);
  // The view's own area starts at 0,0 because `dirty` is view-local. With frame {100,50,200,100}
  // and dirty {-10,20,30,40}, the clipped part is {0,20,20,40}, and moving it by the frame's
  // origin gives {100,70,20,40}.
  const std::optional<Rect> inside = intersect(standardizedRect(dirty), Rect{0, 0, frame.width, frame.height});
  if (!inside) return std::nullopt;
  return Rect{inside->x + frame.x, inside->y + frame.y, inside->width, inside->height};
}

std::optional<Rect> canvasWidgetDirtyBounds(const RuntimeView& view, std::size_t node_index, Rect rect) {
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  if (node_index >= tree.size()) return std::nullopt;
  const Rect standard = standardizedRect(rect);
  // Empty rectangles stop here; written as a negation, the test also stops NaN sizes.
  if (!(standard.width > 0 && standard.height > 0)) return std::nullopt;
  return widgetClippedDirtyBounds(tree, node_index, standard);
}

Rect canvasWidgetDrawnExtent(const RuntimeView& view, std::size_t node_index) {
  // `node_index` is not checked here and must name a laid-out node of the view.
  return widgetDrawnExtent(drawnNode(view.canvas.layout_nodes[node_index]), view.canvas.theme);
}

Status refreshCanvasWidgetSemantics(RuntimeView& view) {
  ViewCanvasState& canvas = view.canvas;
  // A failed collection returns from here, before the count and the revision change, so a new
  // revision stands for a completed list.
  const std::size_t count = TRY(collectSemantics(canvasWidgetTree(view), canvas.semantics));
  canvas.semantics_count = static_cast<std::uint32_t>(count);
  ++canvas.widget_revision;
  return {};
}

bool canEditCanvasWidgetText(const RuntimeView& view, std::uint64_t widget_id) {
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const std::optional<std::size_t> index = widgetNodeIndexById(tree, widget_id);
  // Hidden ancestors count as well as the node's own flag, while the disabled test below looks at
  // the node alone. Focus plays no part in the answer.
  if (!index || widgetLayoutNodeHiddenOrInHidden(tree, *index)) return false;
  if (!canvasWidgetLayoutNodeFrameVisible(tree, canvasWidgetViewBounds(view), *index)) return false;
  const WidgetNode& node = tree[*index].node;
  return node.disabled == 0 && isEditableTextKind(node.kind);
}

void reconcileCanvasWidgetRenderStateAfterScroll(RuntimeView& view, Point point, bool has_point) {
  ViewCanvasState& canvas = view.canvas;
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  const Rect bounds = canvasWidgetViewBounds(view);
  // Losing the focus target clears both ids together, since a focus-visible widget must also be
  // the focused one.
  if (canvas.focused_widget_id != 0 && !nodeIdYieldsFocusTarget(tree, bounds, canvas.focused_widget_id)) {
    canvas.focused_widget_id = 0;
    canvas.focus_visible_widget_id = 0;
  }
  // Catches a focus-visible id that had already drifted from the focused id while the focus itself
  // is still valid.
  if (canvas.focus_visible_widget_id != 0 && (canvas.focus_visible_widget_id != canvas.focused_widget_id ||
                                              !nodeIdYieldsFocusTarget(tree, bounds, canvas.focus_visible_widget_id))) {
    canvas.focus_visible_widget_id = 0;
  }
  if (has_point) {
    // With a known pointer the hover is computed afresh, because scrolling can bring another
    // widget under a pointer that did not move. The cursor is set from the same hit so that the
    // two agree.
    const WidgetHit hover = hoverTargetForHit(tree, hitTestWidgetLayout(tree, bounds, point, canvas.theme));
    canvas.hovered_widget_id = hover.present != 0 ? hover.widget_id : 0;
    canvas.cursor = static_cast<std::uint8_t>(canvasWidgetCursorForHover(hover));
  } else if (!canvasWidgetInteractionTargetExists(tree, bounds, canvas.hovered_widget_id)) {
    // Without a pointer position the old hover is kept as long as its target still exists; only
    // when it is gone do hover and cursor reset.
    canvas.hovered_widget_id = 0;
    canvas.cursor = static_cast<std::uint8_t>(ViewCursor::arrow);
  }
  // The press is kept while its target exists, even if the pointer is now over another widget, and
  // it is never moved to a different one.
  if (!canvasWidgetInteractionTargetExists(tree, bounds, canvas.pressed_widget_id)) canvas.pressed_widget_id = 0;
}

std::size_t collectRetainedTextRecords(const RuntimeView& view, std::span<RetainedTextRecord> out) {
  const ViewCanvasState& canvas = view.canvas;
  std::size_t count = 0;
  const std::size_t nodes = std::min<std::size_t>(canvas.layout_node_count, kWidgetNodeCapacity);
  for (std::size_t i = 0; i < nodes && count < out.size(); ++i) {
    const WidgetNode& node = canvas.layout_nodes[i].node;
    // Nodes without an id are skipped because nothing could match them to a node of the next tree.
    if (node.widget_id == 0 || !keepsTextStateAcrossInstalls(node.kind)) continue;
    // The supplied length and hash arrays run parallel to the layout nodes, so they are read at
    // `i`, not at the output position: if node 5 is the first text, out[0] takes the values stored
    // at 5.
    out[count++] = RetainedTextRecord{.widget_id = node.widget_id,
                                      .kind = node.kind,
                                      .text = node.text,
                                      .supplied_length = canvas.supplied_text_length[i],
                                      .supplied_hash = canvas.supplied_text_hash[i],
                                      .selection = node.selection_range,
                                      .composition = node.composition_range,
                                      .value = node.value};
  }
  return count;
}

void buildCanvasWidgetReconcileIndex(std::span<const RetainedTextRecord> records,
                                     CanvasWidgetReconcileIndexScratch& index) {
  std::fill(std::begin(index.node_indices), std::end(index.node_indices), 0u);
  std::fill(std::begin(index.widget_ids), std::end(index.widget_ids), 0u);
  index.used_count = 0;
  // Capping the count at the number of slots guarantees that the probing loop below finds a free
  // slot and ends.
  const std::size_t count = std::min(records.size(), kReconcileIndexSlotCount);
  for (std::size_t r = 0; r < count; ++r) {
    // A taken home slot sends the record to the next one, wrapping from the last slot to 0.
    // Records with equal ids are not merged; each takes its own slot, in record order.
    std::size_t slot = reconcileHome(records[r].widget_id);
    while (index.node_indices[slot] != 0) slot = (slot + 1) & (kReconcileIndexSlotCount - 1);
    // Record 0 is stored as 1, keeping 0 free to mean empty.
    index.node_indices[slot] = static_cast<std::uint32_t>(r + 1);
    index.widget_ids[slot] = records[r].widget_id;
    ++index.used_count;
  }
}

void restoreRetainedTextState(WidgetLayoutNode& layout, WidgetLayoutTree tree, std::size_t node_index,
                              std::span<const RetainedTextRecord> records,
                              const CanvasWidgetReconcileIndexScratch* index) {
  WidgetNode& node = layout.node;
  if (node.widget_id == 0 || node.disabled != 0 || !keepsTextStateAcrossInstalls(node.kind)) return;
  // The tree check covers hidden ancestors but needs an index inside the tree; the node's own flag
  // is tested separately below, so it holds for an index past the end too.
  if (node_index < tree.size() && widgetLayoutNodeHiddenOrInHidden(tree, node_index)) return;
  if (node.hidden != 0) return;
  const RetainedTextRecord* record = findRetained(records, index, node.widget_id, node.kind);
  if (node.kind == WidgetKind::text) {
    // A selection that arrives with the new tree wins over the retained one.
    if (node.selection_range.set) return;
    // The selection is a byte range into the text, so it is kept only for identical text; without
    // a matching record it is cleared.
    node.selection_range = (record != nullptr && record->text == node.text) ? record->selection
                                                                              : OptionalValue<ByteRange>{};
    return;
  }
  if (record == nullptr) return;
  // Compares the incoming text with what was last supplied, not with what the user has since
  // typed. If "abc" was supplied and edited to "abcd", another "abc" matches by length 3 and hash,
  // and "abcd" is kept. The stored hash must come from wyhash with the same seed 0.
  const bool supplied_again =
      record->supplied_length == node.text.size() && record->supplied_hash == wyhash(node.text, 0);
  // Text that is neither the last supplied nor the current one is a real change: in the same
  // example "xyz" replaces the edit, and the old value, selection and composition are dropped with
  // it.
  if (!supplied_again && record->text != node.text) return;
  if (supplied_again) node.text = record->text;
  // The value is restored even when the node brings its own selection or composition.
  node.value = record->value;
  // Selection and composition are restored as a pair: if the node brings either one, neither
  // retained range is used, so ranges from two sources are not mixed.
  if (node.selection_range.set) return;
  if (node.composition_range.set) return;
  node.selection_range = record->selection;
  node.composition_range = record->composition;
}

WidgetLayoutNode canvasWidgetLayoutNodeWithTextReconcileState(const WidgetLayoutNode& layout, WidgetLayoutTree tree,
                                                              std::size_t node_index,
                                                              std::span<const RetainedTextRecord> records,
                                                              const CanvasWidgetReconcileIndexScratch* index) {
  // The restore works on the copy, so the caller's `layout` stays as it was.
  WidgetLayoutNode copy = layout;
  restoreRetainedTextState(copy, tree, node_index, records, index);
  return copy;
}

}  // namespace teskar
