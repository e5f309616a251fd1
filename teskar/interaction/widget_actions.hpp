#pragma once

// Semantic actions on the canvas widgets of a view, shared by the automation
// commands and the host's accessibility actions: each is turned into the
// inputs a user would cause (re-entering the platform-event dispatch) or into
// a direct operation on widget state. Views are addressed by slot index on
// entry and found again by window and label after every nested dispatch.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_action.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/platform/platform_event.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_targets.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;

// The wall clock in nanoseconds as synthetic input carries it (0 when it
// cannot be read or is negative, saturated beyond 64 bits).
std::uint64_t automationInputTimestampNs(const Runtime& runtime);

// A synthetic input of the view in slot `view_index`: its window id and its
// record's label, the timestamp, every other field 0.
GpuSurfaceInput automationViewInput(const RuntimeView& view, InputKind kind, std::uint64_t timestamp_ns);

// Synthetic input reaches the widgets only through the runtime's input hook
// (installInteractionHooks): UnsupportedService without it, when the input
// would change nothing.
Status checkCanvasInputHook(const Runtime& runtime);
// The same for an action: the input hook for the actions sent as input
// (press, toggle, increment, decrement, set_text, drag), the drop hook for
// drop_files; the others change widget state directly and need none.
Status checkCanvasWidgetActionHooks(const Runtime& runtime, WidgetAction action);

// Re-enters the platform-event dispatch with one input; UnsupportedService,
// without dispatching it, when no input hook would handle it.
Status dispatchAutomationInput(Runtime& runtime, const AppHandle& app, const GpuSurfaceInput& input);

// The first open view with this window id and label; none when it is gone.
std::optional<std::uint32_t> findAutomationView(const Runtime& runtime, std::uint64_t window_id,
                                                std::string_view label);

// The point a pointer command aims at: the centre of a checkbox or radio's
// box, of a toggle's track, else of the normalised frame. InvalidCommand for
// id 0, a widget that is not an interaction target, no node, or a frame with
// no width or height.
Result<Point> automationWidgetAimPoint(const Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id);

// The eleven action flags of the first semantics record with the id; none
// for a stale view index, id 0 or no record.
std::optional<WidgetSemanticActions> canvasWidgetActionsForId(const Runtime& runtime, std::uint32_t view_index,
                                                              std::uint64_t widget_id);

// Moves keyboard focus to the widget's focus target (focus-visible for text
// inputs), focusing the view first.
Status focusAutomationCanvasWidget(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id);
// Focuses the widget and sends one key down (no key up).
Status dispatchAutomationWidgetKey(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                   std::uint64_t widget_id, std::string_view key_name);
// Select-all then the text (or a backspace for an empty text).
Status setAutomationCanvasWidgetText(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                     std::uint64_t widget_id, std::string_view text);
Status editAutomationCanvasWidgetText(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id,
                                      const CanvasWidgetTextEditRequest& request);
Status selectAutomationCanvasWidget(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id);
// One drag input by the argument's "dx dy" (empty: 16, 0) with the widget
// held pressed for its length.
Status dispatchAutomationCanvasWidgetDrag(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                          std::uint64_t widget_id, std::string_view argument);
// A files_dropped event of the argument's white-space separated paths at the
// widget's centre.
Status dispatchAutomationCanvasWidgetFileDrop(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                              std::uint64_t widget_id, std::string_view argument);
Status dismissAutomationCanvasWidget(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                                     std::uint64_t widget_id);

// What an action needs besides its widget: the argument text, and for
// set_selection from an accessibility action the range (the automation
// command parses it from the text instead).
struct CanvasWidgetActionInput {
  std::string_view text;
  std::optional<ByteRange> selection;
  bool selection_from_text = true;
};

// Runs one action on a widget whose published flags were already checked,
// inside one refresh batch: what it changed is drawn when it ends, also
// when it fails, and a publication the platform refuses stays owed without
// failing it. An action whose hook is missing
// (checkCanvasWidgetActionHooks) fails before it changes anything.
Status runCanvasWidgetAction(Runtime& runtime, const AppHandle& app, std::uint32_t view_index,
                             std::uint64_t widget_id, WidgetAction action, const CanvasWidgetActionInput& input);

}  // namespace teskar
