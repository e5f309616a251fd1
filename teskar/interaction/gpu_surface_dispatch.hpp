#pragma once

// The input dispatch of GPU-surface views, shared by its stages: the state
// of one input while it is handled (the kept label, the routed record, the
// records derived from it) and the stages the dispatch runs in order.
// dispatchGpuSurfaceInput itself is declared with the runtime's hooks.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/interaction/input_support.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/platform/platform_event.hpp"
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

struct Runtime;
struct CanvasWidgetToggleTravel;

// Marks the view with `label` as the one holding its window's keyboard
// focus: the main web view exactly for "main", every view and child web
// view of the window exactly when its label matches. Views whose drawn
// focus changes are repainted. Calls no platform operation.
Status setFocusedView(Runtime& runtime, std::uint64_t window_id, std::string_view label);

// One input while it is dispatched. Records hold spans of the runtime's
// route buffer and of `label`, never of the view tables.
struct GpuSurfaceDispatch {
  GpuSurfaceDispatch(Runtime& runtime, const AppHandle& app, const GpuSurfaceInput& input);
  GpuSurfaceDispatch(const GpuSurfaceDispatch&) = delete;
  GpuSurfaceDispatch& operator=(const GpuSurfaceDispatch&) = delete;

  Runtime& runtime;
  const AppHandle& app;
  InputLabel label;
  GpuSurfaceInput input;  // as given, with the label read from `label`
  RoutedPointerInput routed;
  // The pointer phases ran to their end (no window drag started).
  bool pointer_done = false;
  // A surface dismissed by this input (light dismissal, Escape or Tab).
  std::uint64_t dismissed_id = 0;
  bool dismissed = false;
  CanvasWidgetDragInput drag;
  CanvasWidgetKeyboardInput key_record;
  bool key_record_present = false;
  CanvasWidgetKeyboardInput text_record;
  bool text_record_present = false;
  bool keyboard_continues = true;
  bool focus_moved = false;

  // The addressed GPU-surface view, looked up afresh.
  std::optional<std::uint32_t> view() const;
};

// Pointer phases of a valid routed record: click count, light dismissal,
// window drag, controls, hover and cursor, text selection, wheel, focus.
Status runPointerPhases(GpuSurfaceDispatch& d);
// Focus from a routed press (also before the edit menu of a text input).
Status focusFromPointer(GpuSurfaceDispatch& d);
// The drag record of a drag input.
Status buildDragRecord(GpuSurfaceDispatch& d);
// The command a completed click raises, at the tail.
Status runClickActivation(GpuSurfaceDispatch& d);

// Starts the knob animation of a toggle that flipped.
Status scheduleToggleAnimation(Runtime& runtime, std::uint32_t view_index, const CanvasWidgetToggleTravel& travel);

// Keyboard phases: dismissals, focus moves, the key record, clipboard
// shortcuts, the focused control's key and the text records.
Status runKeyboardPhases(GpuSurfaceDispatch& d);
// The key command and the keyboard events, at the tail.
Status deliverKeyboardEvents(GpuSurfaceDispatch& d);

}  // namespace teskar
