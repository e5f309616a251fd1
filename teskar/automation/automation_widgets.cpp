/*
 * Turns automation commands into the pointer, wheel, key, timer and menu events a user would have
 * caused, and sends them through the runtime's own dispatch. A command resolves its view label to
 * an open GPU-surface view and checks its target first, so a refused command has delivered no
 * input. Delivery can run app code that changes the views, so events are addressed by window id
 * and label, and indexes, view references and layout nodes are read before the first delivery.
 * Provenance requests instead ask the app's event handler, and report a failure in a one-line
 * file.
 */
#include "teskar/automation/automation_widgets.hpp"

#include <algorithm>
#include <array>

#include "teskar/base/byte_writer.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/runtime/window_table.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/widget_semantics.hpp"

namespace teskar {

namespace {

// Must equal the extent of the span that provenanceErrorLine takes: an array of another size does
// not convert to it.
constexpr std::size_t kProvenanceLineBytes = 1024;

// One command's synthetic inputs: the view found by label, its address kept
// to find it again after every nested delivery, one timestamp for all.
struct CommandView {
  // Good only until the first delivery, which may reorder or close views; later steps go by
  // window_id and label.
  std::uint32_t index = 0;
  std::uint64_t window_id = 0;
  // A copy, so the command still names its view if that view is closed or changed while input is
  // being delivered.
  FixedString<kViewLabelBytes> label;
  std::uint64_t timestamp_ns = 0;
};

Result<CommandView> lookUp(const Runtime& runtime, std::string_view label) {
  CommandView found;
  found.index = TRY(automationGpuSurfaceViewIndexByLabel(runtime, label));
  const RuntimeView& view = runtime.views[found.index];
  // The view's own label is kept, not the text of the command: for "@w7/main" this stores "main".
  // The copy fits, because the lookup matches no label longer than kViewLabelBytes.
  found.window_id = view.window_id;
  (void)found.label.assign(view.label.view(), Error::ViewLabelTooLarge);
  found.timestamp_ns = automationInputTimestampNs(runtime);
  return found;
}

// Fails once the view can no longer be found under its window and label, which tells a caller that
// a nested delivery removed it.
Result<std::uint32_t> findAgain(const Runtime& runtime, const CommandView& command) {
  const std::optional<std::uint32_t> index = findAutomationView(runtime, command.window_id, command.label.view());
  if (!index) return fail(Error::ViewNotFound);
  return *index;
}

GpuSurfaceInput inputOf(const CommandView& command, InputKind kind) {
  GpuSurfaceInput input;
  input.window_id = command.window_id;
  input.view_label = command.label.view();
  input.timestamp_ns = command.timestamp_ns;
  input.kind = kind;
  return input;
}

// Sends one event only. The commands here pass button 0 for click, hold and drag, and 1 for a
// context press.
Status pointer(Runtime& runtime, const AppHandle& app, const CommandView& command, InputKind kind, Point at,
               std::int32_t button) {
  GpuSurfaceInput input = inputOf(command, kind);
  input.x = at.x;
  input.y = at.y;
  input.button = button;
  return dispatchAutomationInput(runtime, app, input);
}

// A press and release at one point.
Status pressAndRelease(Runtime& runtime, const AppHandle& app, const CommandView& command, Point at,
                       std::int32_t button) {
  // If the press fails, its error is returned and no release is sent.
  TRY(pointer(runtime, app, command, InputKind::down, at, button));
  return pointer(runtime, app, command, InputKind::up, at, button);
}

// Id 0 means no widget and never matches. The pointer leads into the view's own layout nodes, so
// use it before delivering input, which may rebuild them.
const WidgetLayoutNode* nodeOf(const RuntimeView& view, std::uint64_t widget_id) {
  if (widget_id == 0) return nullptr;
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, widget_id);
  return index ? &view.canvas.layout_nodes[*index] : nullptr;
}

bool publishesAction(const WidgetSemanticActions& actions, WidgetAction action) {
  return canvasWidgetAccessibilityActionSupported(actions, static_cast<std::uint8_t>(action));
}

Result<std::string_view> writeProvenanceLine(ByteWriter& out, std::string_view view_label, std::uint64_t widget_id,
                                             std::string_view message) {
  // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
  char digits[20];
  std::size_t n = 0;
  std::uint64_t v = widget_id;
  // Digits come out lowest first and are stored from the end of the array backwards: 407 fills the
  // last three places, n is 3, and the text starts at index 17. The loop body runs before the test
  // so that 0 still gives "0".
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  // For label main and id 7 the line starts: provenance error view=main id=7. A write that fails
  // ends the function with its error, so no partial line is returned.
  TRY(out.write("provenance error view="));
  TRY(out.write(view_label));
  TRY(out.write(" id="));
  TRY(out.write(std::string_view(digits + sizeof digits - n, n)));
  TRY(out.write(" message=\""));
  TRY(out.write(message));
  TRY(out.write("\"\n"));
  return out.view();
}

// The provenance failure: the line is written, and its write error wins.
Status provenanceFailure(const Runtime& runtime, std::string_view label, std::uint64_t widget_id,
                         std::string_view message, Error error) {
  TRY(publishAutomationProvenanceError(runtime.automation, label, widget_id, message));
  return fail(error);
}

}  // namespace

// "@w12/main" gives window 12 and label "main". The first slash splits, so "@w3/a/b" gives label
// "a/b". The label points into the given text, which must outlive the result.
std::optional<AutomationViewAddress> parseAutomationViewAddress(std::string_view text) {
  constexpr std::string_view kPrefix = "@w";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const std::size_t slash = text.find('/');
  // Refuses "@w5", "@w/main" and "@w5/". The text starts with "@w", so a slash is never found
  // before the end of the prefix and the length below cannot wrap.
  if (slash == std::string_view::npos || slash == kPrefix.size() || slash + 1 == text.size()) return std::nullopt;
  const std::string_view digits = text.substr(kPrefix.size(), slash - kPrefix.size());
  // Settles here that a sign or a space is not part of a window number, whatever the number parser
  // would accept.
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const std::optional<std::uint64_t> window_id = parseAutomationDecimal(digits, UINT64_MAX);
  if (!window_id) return std::nullopt;
  return AutomationViewAddress{*window_id, text.substr(slash + 1)};
}

namespace {

// The first open GPU-surface view in registry order with exactly this label
// whose window is in the window table and open; of window `window_id` only
// when one is given.
std::optional<std::uint32_t> firstOpenGpuSurface(const Runtime& runtime, std::string_view label,
                                                 std::optional<std::uint64_t> window_id) {
  for (std::uint32_t i = 0; i < runtime.view_count; ++i) {
    const RuntimeView& view = runtime.views[i];
    if (!view.open || view.kind != ViewKind::gpu_surface || view.label.view() != label) continue;
    if (window_id && view.window_id != *window_id) continue;
    // A match whose window is gone or closed is passed over, so a later view with the same label
    // can still be found.
    const RuntimeWindow* window = findWindowById(runtime, view.window_id);
    if (window != nullptr && window->open) return i;
  }
  return std::nullopt;
}

}  // namespace

// Reads the text as a plain label first and as an address second, so a view really labelled
// "@w2/main" wins over view "main" in window 2. When several windows share a label, the plain form
// takes the first in registry order and the address form chooses the window.
Result<std::uint32_t> automationGpuSurfaceViewIndexByLabel(const Runtime& runtime, std::string_view label) {
  if (label.empty()) return fail(Error::InvalidViewOptions);
  // Text too long for a label may still be a good address, since the window part does not count
  // towards the limit.
  if (label.size() <= kViewLabelBytes) {
    if (const auto found = firstOpenGpuSurface(runtime, label, std::nullopt)) return *found;
  }
  const std::optional<AutomationViewAddress> address = parseAutomationViewAddress(label);
  const std::string_view own_label = address ? address->label : label;
  // Measures only the label part, so an overlong label is told apart from one that is merely
  // unknown.
  if (own_label.size() > kViewLabelBytes) return fail(Error::ViewLabelTooLarge);
  if (!address) return fail(Error::ViewNotFound);
  if (const auto found = firstOpenGpuSurface(runtime, address->label, address->window_id)) return *found;
  return fail(Error::ViewNotFound);
}

// Sends no pointer input: the action runs directly, and only if the widget publishes it in its
// semantic actions.
Status dispatchAutomationWidgetAction(Runtime& runtime, const AppHandle& app, const AutomationWidgetAction& command) {
  const std::uint32_t view_index = TRY(automationGpuSurfaceViewIndexByLabel(runtime, command.view_label));
  if (command.widget_id == 0) return fail(Error::InvalidCommand);
  const std::optional<WidgetSemanticActions> actions =
      canvasWidgetActionsForId(runtime, view_index, command.widget_id);
  if (!actions || !publishesAction(*actions, command.action)) return fail(Error::InvalidCommand);
  const CanvasWidgetActionInput input{.text = command.argument, .selection = std::nullopt, .selection_from_text = true};
  return runCanvasWidgetAction(runtime, app, view_index, command.widget_id, command.action, input);
}

Status dispatchAutomationWidgetClick(Runtime& runtime, const AppHandle& app, const AutomationWidgetTarget& target) {
  const CommandView command = TRY(lookUp(runtime, target.view_label));
  // Worked out once, before the press, so that the release lands on the same point even if the
  // press moves the widget.
  const Point aim = TRY(automationWidgetAimPoint(runtime, command.index, target.widget_id));
  // Must come before the batch begins: an early return after that point would leave the batch
  // open.
  TRY(checkCanvasInputHook(runtime));
  beginCanvasWidgetDisplayListRefreshBatch(runtime);
  const Status clicked = pressAndRelease(runtime, app, command, aim, 0);
  // Checked by hand instead of with TRY, because the batch has to be cancelled before the error is
  // returned.
  if (!clicked) {
    cancelCanvasWidgetDisplayListRefreshBatch(runtime);
    return clicked;
  }
  return finishCanvasWidgetDisplayListRefreshBatch(runtime);
}

Status dispatchAutomationWidgetHold(Runtime& runtime, const AppHandle& app, const AutomationWidgetTarget& target) {
  const CommandView command = TRY(lookUp(runtime, target.view_label));
  const Point aim = TRY(automationWidgetAimPoint(runtime, command.index, target.widget_id));
  TRY(checkCanvasInputHook(runtime));
  TRY(pointer(runtime, app, command, InputKind::down, aim, 0));
  // The hold timer's event is delivered by hand between press and release, so the hold does not
  // depend on real time passing.
  TRY(dispatchPlatformEvent(runtime, app, PlatformEvent::timer(TimerEvent{kAutomationHoldTimerId, command.timestamp_ns})));
  TRY(pointer(runtime, app, command, InputKind::up, aim, 0));
  const PlatformServices& services = runtime.platform.services;
  // Keeps a timer still pending under this id from firing after the hold is over. The result is
  // dropped because the input has already been delivered.
  if (services.cancelTimer != nullptr) (void)services.cancelTimer(services.context, kAutomationHoldTimerId);
  return {};
}

// Follows the path of a click, but with button 1 and without a refresh batch.
Status dispatchAutomationWidgetContextPress(Runtime& runtime, const AppHandle& app,
                                            const AutomationWidgetTarget& target) {
  const CommandView command = TRY(lookUp(runtime, target.view_label));
  const Point aim = TRY(automationWidgetAimPoint(runtime, command.index, target.widget_id));
  TRY(checkCanvasInputHook(runtime));
  return pressAndRelease(runtime, app, command, aim, 1);
}

// Picks an item without showing a menu. The checks go from the menu to the item, each with its own
// error: no menu, index out of range, separator, disabled.
Status dispatchAutomationWidgetContextMenuItem(Runtime& runtime, const AppHandle& app,
                                               const AutomationWidgetContextMenuItem& item) {
  const CommandView command = TRY(lookUp(runtime, item.view_label));
  const WidgetLayoutNode* node = nodeOf(runtime.views[command.index], item.widget_id);
  if (node == nullptr) return fail(Error::InvalidCommand);
  const std::span<const WidgetMenuItem> menu = node->node.context_menu;
  if (menu.empty()) return fail(Error::ContextMenuUndeclared);
  if (item.item_index >= menu.size()) return fail(Error::ContextMenuItemOutOfRange);
  const WidgetMenuItem& chosen = menu[item.item_index];
  if (chosen.separator != 0) return fail(Error::ContextMenuItemSeparator);
  if (chosen.enabled == 0) return fail(Error::ContextMenuItemDisabled);
  // Without the hook nothing would take the choice.
  if (runtime.hooks.context_menu_action == nullptr) return fail(Error::UnsupportedService);
  // Replaces whatever menu was pending, and is set before the event so that the choice arrives
  // with a menu on record for the same window and token.
  runtime.context_menu =
      PendingContextMenu{.present = true, .window_id = command.window_id, .token = item.widget_id, .kind = 0};
  // The command counts items from zero and the event from one: index 2 is sent as 3.
  const ContextMenuAction action{command.window_id, command.label.view(), item.widget_id,
                                 static_cast<std::uint32_t>(item.item_index + 1)};
  return dispatchPlatformEvent(runtime, app, PlatformEvent::contextMenuAction(action));
}

Status dispatchAutomationWidgetPointerDrag(Runtime& runtime, const AppHandle& app,
                                           const AutomationWidgetPointerDrag& drag) {
  const CommandView command = TRY(lookUp(runtime, drag.view_label));
  const RuntimeView& view = runtime.views[command.index];
  if (drag.widget_id == 0 ||
      !canvasWidgetInteractionTargetExists(canvasWidgetTree(view), canvasWidgetViewBounds(view), drag.widget_id)) {
    return fail(Error::InvalidCommand);
  }
  const WidgetLayoutNode* node = nodeOf(view, drag.widget_id);
  if (node == nullptr || !hasArea(node->frame)) return fail(Error::InvalidCommand);
  const Rect f = standardizedRect(node->frame);
  // Positions are fractions of the widget's frame. With x 100 and width 200, from_x 0.25 starts at
  // 150 and to_x 0.75 ends at 250, a delta_x of 100. A fraction above 1 ends the drag outside the
  // frame.
  const Point start{f.x + drag.from_x * f.width, f.y + drag.from_y * f.height};
  const Point end{f.x + drag.to_x * f.width, f.y + drag.to_y * f.height};
  TRY(checkCanvasInputHook(runtime));
  TRY(pointer(runtime, app, command, InputKind::down, start, 0));
  // The whole distance travels in a single drag event, with no steps in between.
  GpuSurfaceInput moved = inputOf(command, InputKind::drag);
  moved.x = end.x;
  moved.y = end.y;
  moved.delta_x = end.x - start.x;
  moved.delta_y = end.y - start.y;
  TRY(dispatchAutomationInput(runtime, app, moved));
  return pointer(runtime, app, command, InputKind::up, end, 0);
}

// Gives each reason for refusal its own error, where the drag answers InvalidCommand for all of
// them.
Status dispatchAutomationWidgetWheel(Runtime& runtime, const AppHandle& app, const AutomationWidgetWheel& wheel) {
  const CommandView command = TRY(lookUp(runtime, wheel.view_label));
  const RuntimeView& view = runtime.views[command.index];
  const WidgetLayoutNode* node = nodeOf(view, wheel.widget_id);
  if (node == nullptr) return fail(Error::WheelTargetUnknown);
  if (!canvasWidgetInteractionTargetExists(canvasWidgetTree(view), canvasWidgetViewBounds(view), wheel.widget_id)) {
    return fail(Error::WheelTargetNotInteractive);
  }
  if (!hasArea(node->frame)) return fail(Error::WheelTargetHasEmptyBounds);
  TRY(checkCanvasInputHook(runtime));
  const Point at = centre(standardizedRect(node->frame));
  GpuSurfaceInput input = inputOf(command, InputKind::wheel);
  input.x = at.x;
  input.y = at.y;
  input.delta_y = wheel.delta;
  return dispatchAutomationInput(runtime, app, input);
}

Status dispatchAutomationWidgetKeyInput(Runtime& runtime, const AppHandle& app, const AutomationWidgetKey& key) {
  const CommandView command = TRY(lookUp(runtime, key.view_label));
  TRY(checkCanvasInputHook(runtime));
  // Focus moves to the view before the key is sent, and an error in doing so stops the command.
  TRY(focusView(runtime, command.window_id, command.label.view()));
  // Changing focus may lead to the view being closed. Only the failure matters here; the index is
  // dropped, since the input is addressed by window id and label.
  TRY(findAgain(runtime, command));
  GpuSurfaceInput input = inputOf(command, InputKind::key_down);
  input.key = key.key;
  input.text = key.text;
  input.modifiers = KeyModifiers{.primary = key.primary != 0,
                                 .command = key.command != 0,
                                 .control = key.control != 0,
                                 .option = key.option != 0,
                                 .shift = key.shift != 0};
  return dispatchAutomationInput(runtime, app, input);
}

// The returned text lies in the caller's buffer, not in the local writer, so it is good for as
// long as that buffer is.
Result<std::string_view> provenanceErrorLine(std::string_view view_label, std::uint64_t widget_id,
                                             std::string_view message, std::span<char, 1024> buffer) {
  ByteWriter out(buffer);
  return writeProvenanceLine(out, view_label, widget_id, message);
}

namespace {

Status writeProvenanceErrorLine(const Server& server, std::string_view view_label, std::uint64_t widget_id,
                                std::string_view message) {
  std::array<char, kProvenanceLineBytes> buffer;
  const std::string_view line = TRY(provenanceErrorLine(view_label, widget_id, message, buffer));
  // Reached only with a complete line, so a line that could not be built never replaces the file.
  return replaceAutomationFile(server, kProvenanceFileName, line);
}

}  // namespace

Status publishAutomationProvenanceError(const Server& server, std::string_view view_label, std::uint64_t widget_id,
                                        std::string_view message) {
  // Building the line and replacing the file sit in one helper so that a failure of either leads
  // to the removal below. The caller gets the write error, not the result of the removal.
  const Status written = writeProvenanceErrorLine(server, view_label, widget_id, message);
  // The answer of an earlier request must not stand for this one.
  if (!written) (void)removeAutomationFile(server, kProvenanceFileName);
  return written;
}

Status dispatchAutomationProvenance(Runtime& runtime, const AppHandle& app, const AutomationProvenanceTarget& target) {
  // With automation off the request succeeds, is not counted and touches no file.
  if (!runtime.automation_enabled) return {};
  ++runtime.bridge_request_count;
  const auto found = automationGpuSurfaceViewIndexByLabel(runtime, target.view_label);
  if (!found) {
    // Every lookup error is reported as ViewNotFound, even the InvalidViewOptions that an empty
    // label gives.
    return provenanceFailure(runtime, target.view_label, target.widget_id, kNoViewProvenanceMessage,
                             Error::ViewNotFound);
  }
  const RuntimeView& view = runtime.views[*found];
  std::uint64_t widget_id = target.widget_id;
  // A point takes precedence over the widget id in the request: the widget hit there replaces it.
  // When nothing is hit the line carries id 0.
  if (target.has_point != 0) {
    const WidgetHit hit = hitTestWidgetLayout(canvasWidgetTree(view), canvasWidgetViewBounds(view),
                                              Point{target.x, target.y}, defaultWidgetRenderTheme);
    if (hit.present == 0) {
      return provenanceFailure(runtime, target.view_label, 0, kNoWidgetAtPointMessage, Error::InvalidCommand);
    }
    widget_id = hit.widget_id;
  } else if (nodeOf(view, widget_id) == nullptr) {
    return provenanceFailure(runtime, target.view_label, widget_id, kNoWidgetWithIdMessage, Error::InvalidCommand);
  }
  // Copied because the handler gets the runtime and may change the view while it is still using
  // the label.
  FixedString<kViewLabelBytes> label;
  (void)label.assign(view.label.view(), Error::ViewLabelTooLarge);
  // Cleared before the handler runs, so that an answer to an earlier request is not taken for this
  // one.
  runtime.provenance_answered = false;
  if (app.event != nullptr) {
    const CanvasWidgetTarget asked{view.window_id, label.view(), widget_id};
    const Status handled = app.event(app.context, runtime, Event::automationProvenance(asked));
    // Tested before the answered flag, so a handler that fails is reported even if it had already
    // answered.
    if (!handled) {
      return provenanceFailure(runtime, target.view_label, widget_id, kProvenanceHandlerFailedMessage,
                               handled.error());
    }
    if (runtime.provenance_answered) return {};
  }
  // Reached without a handler, or with one that succeeded but gave no answer. Unlike the failures
  // above, this returns only the result of the write, so the request succeeds once the line is in
  // the file.
  return publishAutomationProvenanceError(runtime.automation, target.view_label, widget_id, kNoProvenanceMessage);
}

}  // namespace teskar
