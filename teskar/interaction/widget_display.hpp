#pragma once

// Render state, display refresh, invalidation, scrolling and text editing of
// canvas views, as the runtime and the widget drawing layer call them.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/platform/platform.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/model/widget_render_state.hpp"
#include "teskar/widgets/model/widget_tree.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "teskar/widgets/virtual_list.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;
struct WidgetRenderTheme;

// The interaction state the view's drawing depends on.
CanvasWidgetRenderState canvasWidgetRenderState(const RuntimeView& view);
// The same for `tree` about to become the view's (press resolved in it).
CanvasWidgetRenderState canvasWidgetRenderState(const RuntimeView& view, WidgetLayoutTree tree);

// Repaints what differs between two render states of a view: the widgets
// whose hover, press or focus-ring look changed, focus-within outlines and
// chart hover details. Publishes accessibility when focus moved.
Status invalidateForCanvasWidgetRenderStateChange(Runtime& runtime, std::uint32_t view_index,
                                                  const CanvasWidgetRenderState& old_state,
                                                  const CanvasWidgetRenderState& new_state);

// Rebuilds the view's display list from its widget tree, stores it (its
// revision rises on every success), keeps the widget animations in step,
// dirties what changed and asks for a frame (a refused request is only
// logged: requestCanvasWidgetFrame). True when something changed. The
// stored list is replaced only after a successful rebuild.
Result<bool> refreshCanvasWidgetDisplayList(Runtime& runtime, std::uint32_t view_index);

// Records a view-local rectangle as dirty (in window coordinates; the whole
// view when it lies outside), asks for a frame, and refreshes the view now or
// marks it pending inside a refresh batch. For a change with nothing of it
// on the view (none), no rectangle of its own is recorded, but the view's
// list still takes the change (the refresh dirties what the list's changes
// cover).
Status invalidateForCanvasWidgetDirty(Runtime& runtime, std::uint32_t view_index, std::optional<Rect> rect);

// Appends the view-local rectangle (the whole view when absent or outside)
// to the runtime's dirty list in window coordinates and asks for a frame.
void recordCanvasWidgetDirtyRegion(Runtime& runtime, std::uint32_t view_index, std::optional<Rect> rect);

// `dirty` clipped to a view of frame `view_frame` and moved to the frame's
// coordinates; none when nothing of it lies inside.
std::optional<Rect> canvasDirtyRegionForView(Rect view_frame, Rect dirty);

// Where a rectangle of a node (in the node's own coordinates) is drawn on
// the view: through the node's and its ancestors' transforms, clipped by
// its clipping ancestors up to the first floating one; none when hidden,
// empty or clipped away.
std::optional<Rect> canvasWidgetDirtyBounds(const RuntimeView& view, std::size_t node_index, Rect rect);

// What the node draws itself as it stands, in its own coordinates: its
// laid-out frame and its texts where they reach past it.
Rect canvasWidgetDrawnExtent(const RuntimeView& view, std::size_t node_index);

// Rebuilds the view's semantics list; on success the widget revision rises,
// on failure the previous count stays.
Status refreshCanvasWidgetSemantics(RuntimeView& view);

// Whether the widget can take text now: an enabled, visible text input.
bool canEditCanvasWidgetText(const RuntimeView& view, std::uint64_t widget_id);

// Whether the view keeps the text state of a widget of this kind across
// tree installs: texts and the text inputs.
constexpr bool keepsTextStateAcrossInstalls(WidgetKind kind) {
  return kind == WidgetKind::text || isEditableTextKind(kind);
}

// The text state a view keeps of one text or text-input widget across tree
// installs. `text` views bytes the caller keeps alive for the call.
struct RetainedTextRecord {
  std::uint64_t widget_id = 0;
  WidgetKind kind = WidgetKind::text;
  std::string_view text;
  std::uint64_t supplied_length = 0;
  std::uint64_t supplied_hash = 0;
  OptionalValue<ByteRange> selection;
  OptionalValue<ByteRange> composition;
  float value = 0;
};

// The records of the view's texts and text inputs that have an id, in tree
// order, at most `out.size()`; they view the view's store.
std::size_t collectRetainedTextRecords(const RuntimeView& view, std::span<RetainedTextRecord> out);

// Restores in `layout` (node `node_index` of `tree`) the retained text
// state: a text keeps a selection made on the same text; a text input whose
// incoming text is the one last supplied (or equal to the current one)
// takes the current text, value, selection and composition, unless it
// brings its own selection or composition. `index` (optional) finds records
// by id.
struct CanvasWidgetReconcileIndexScratch;
void restoreRetainedTextState(WidgetLayoutNode& layout, WidgetLayoutTree tree, std::size_t node_index,
                              std::span<const RetainedTextRecord> records,
                              const CanvasWidgetReconcileIndexScratch* index);
// A copy of `node` with the retained text state restored.
WidgetLayoutNode canvasWidgetLayoutNodeWithTextReconcileState(const WidgetLayoutNode& node, WidgetLayoutTree tree,
                                                              std::size_t node_index,
                                                              std::span<const RetainedTextRecord> records,
                                                              const CanvasWidgetReconcileIndexScratch* index);
// Fills `index` for `records` (at most 2048).
void buildCanvasWidgetReconcileIndex(std::span<const RetainedTextRecord> records,
                                     CanvasWidgetReconcileIndexScratch& index);

// Publishes, without deferring, every view whose accessibility publication
// was postponed, for callers whose changes are made (a frame tick, a batch
// end, an action). A view the platform refuses stays postponed, recorded as
// publishCanvasWidgetAccessibilityMaybeDeferred says, and is no error of
// the pass; the others are still published, and the first other error is
// answered.
Status flushDeferredCanvasWidgetAccessibility(Runtime& runtime);

// Scrolling (the rest in widget_scroll.hpp). The content extent of a scroll
// view or text area for viewport `viewport`.
float canvasWidgetScrollContentExtent(const RuntimeView& view, std::size_t node_index, Rect viewport);

// Repairs focus, hover, press and cursor after content moved under a pointer
// at `point` (when `has_point`). Invalidates nothing: callers compare render
// states taken before and after.
void reconcileCanvasWidgetRenderStateAfterScroll(RuntimeView& view, Point point, bool has_point);

// Sends a canvas_widget_scroll event for each scroll view listed since the
// last call (the list empties first); the first delivery error ends the loop
// and is returned.
Status dispatchPendingCanvasWidgetScrollEvents(Runtime& runtime, const AppHandle& app, std::uint32_t view_index);

// Text editing (the rest in text_editing.hpp).

// The selected text of an enabled, editable input (as
// canvasWidgetEditableSelectionText), for the context menu's Cut.
std::optional<std::string_view> editableSelectionText(Runtime& runtime, std::uint32_t view_index,
                                                      std::uint64_t widget_id);
// The selected text of the first node carrying the id: an enabled text
// input, or also a static text unless `text_inputs_only`; none without a
// non-empty selection.
std::optional<std::string_view> canvasWidgetSelectionSliceById(const RuntimeView& view, std::uint64_t widget_id,
                                                               bool text_inputs_only);
// Maps a key or text record to one edit of the focused text input of its
// view, applies it and invalidates what changed. Answers the edit's and the
// invalidation's errors only.
Status updateCanvasWidgetTextFromKeyboard(Runtime& runtime, const CanvasWidgetKeyboardInput& event);

}  // namespace teskar
