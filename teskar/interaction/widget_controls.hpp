#pragma once

// The state of interactive canvas controls, kept in their layout nodes:
// values, boolean toggles, selection within a group, sliders, split views and
// resizable panels; the keys of a focused control, a toggle's knob travel,
// layout tween removal and the queued change and resize events.
#include <cstdint>
#include <optional>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;

// What an operation changed. The record with every field 0 means nothing did;
// a change whose rectangle is clipped away keeps `changed` with an empty rect.
struct CanvasWidgetControlChange {
  Rect dirty;
  std::uint8_t changed = 0;

  bool operator==(const CanvasWidgetControlChange&) const = default;
};

// The knob travel of a toggle's animation; every field 0 when there is none.
struct CanvasWidgetToggleTravel {
  std::uint64_t widget_id = 0;
  float travel = 0;
  Rect dirty;
  std::uint8_t on = 0;
  std::uint8_t present = 0;

  bool operator==(const CanvasWidgetToggleTravel&) const = default;
};

// A boolean control or selectable item is on while selected or at a value of
// at least 0.5.
bool isCanvasWidgetControlOn(const WidgetNode& node);

// Errors of every operation come only from the semantics collection, after
// the node state was written.

// Stores the value clamped to [0, 1] (NaN becomes 1).
Result<CanvasWidgetControlChange> setCanvasWidgetValue(RuntimeView& view, std::size_t node_index, float value);
// Flips an enabled accordion, toggle button, checkbox, toggle or selectable
// button; accordions are remembered in the view's toggled list.
Result<CanvasWidgetControlChange> toggleCanvasWidgetBooleanControl(RuntimeView& view, std::uint64_t widget_id);
// Selects the item and turns off the others of its group: tree rows of the
// same tree; list items, data cells, segmented items and radios of the same
// parent; menu items only where one is already on.
Result<CanvasWidgetControlChange> setCanvasWidgetSelected(RuntimeView& view, std::uint64_t widget_id);
// The slider's value at pointer x; a change queues the slider's change event.
// A pointer x that is not finite changes nothing.
Result<CanvasWidgetControlChange> applyCanvasWidgetSliderValue(RuntimeView& view, std::uint64_t widget_id,
                                                               float pointer_x);
// Moves the divider of the split view at `split_index` to `fraction`, kept
// within the panes' minimum widths, and lays the two panes out again. With
// `note_event` the split's resize event is queued.
Result<CanvasWidgetControlChange> applyCanvasWidgetSplitFractionMoved(RuntimeView& view, std::size_t split_index,
                                                                      float fraction, bool note_event);
// A press or drag on a split divider at pointer x: the running tween of its
// split view is dropped and the fraction applied with its event queued. A
// pointer x that is not finite changes nothing (the tween keeps running).
Result<CanvasWidgetControlChange> applyCanvasWidgetSplitDividerPointer(RuntimeView& view, std::uint64_t divider_id,
                                                                       float pointer_x);
// Moves every descendant of the node by dx (frames and drawn bounds).
void translateCanvasWidgetDescendantsX(RuntimeView& view, std::size_t node_index, float dx);
// Queues the split view's resize event (once; at most four splits).
void noteCanvasWidgetResizeEvent(RuntimeView& view, std::uint64_t split_id);
// Widens or narrows a resizable panel by dx, never below max(its height, 48).
Result<CanvasWidgetControlChange> applyCanvasWidgetResizableDelta(RuntimeView& view, std::uint64_t widget_id,
                                                                  float dx);
// How far a toggle's knob travels between off and on in the view's theme.
CanvasWidgetToggleTravel canvasWidgetToggleAnimation(const RuntimeView& view, std::uint64_t widget_id);

// New values from a key down without Control, Option or Command: arrows step
// by 0.05 (0.1 with Shift), Home 0, End 1; a split divider takes only the
// horizontal arrows. The caller clamps to [0, 1].
std::optional<float> widgetSliderKeyboardValue(float current, const CanvasWidgetKeyboardInput& input);
std::optional<float> widgetSplitDividerKeyboardValue(float current, const CanvasWidgetKeyboardInput& input);

// The keys of the view's focused, enabled control: tree rows select and
// expand or collapse, boolean controls toggle, items select, sliders and
// split dividers step. `focus_moved` tells that this key already moved focus
// (a tree row newly focused by Home, End or a vertical arrow is selected).
// Scroll keys of scroll containers are the scrolling code's.
Result<CanvasWidgetControlChange> applyCanvasWidgetFocusedControlKey(RuntimeView& view,
                                                                     const CanvasWidgetKeyboardInput& input,
                                                                     bool focus_moved);

// Drops the first layout tween of the widget (the last one takes its slot).
void removeCanvasWidgetLayoutTween(RuntimeView& view, std::uint64_t widget_id);

// Sends and clears the queued events of a GPU-surface view:
// canvas_widget_resize for each split view still present (with the target of
// its running tween, else its fraction) and canvas_widget_change for each
// slider still present (with its value). An error of the delivery ends the
// loop; ids not yet sent are lost.
Status dispatchPendingCanvasWidgetResizeEvents(Runtime& runtime, const AppHandle& app, std::uint32_t view_index);
Status dispatchPendingCanvasWidgetChangeEvents(Runtime& runtime, const AppHandle& app, std::uint32_t view_index);

}  // namespace teskar
