// The keyboard stage of the input dispatch: surface dismissals and focus
// moves by key, the key and text records of the focused widget, the
// clipboard shortcuts, the focused control's key, text editing, and at the
// tail the key command and the keyboard events.
#include "teskar/bridge/clipboard_services.hpp"
#include "teskar/interaction/gpu_surface_dispatch.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_focus.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/interaction/widget_surfaces.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/window_table.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"

namespace teskar {

namespace {

// Edit operations the keyboard stage asks for.
constexpr std::uint8_t kEditInsert = 0;
constexpr std::uint8_t kEditSetComposition = 8;
constexpr std::uint8_t kEditCommitComposition = 9;
constexpr std::uint8_t kEditCancelComposition = 10;

enum class ClipboardShortcut : std::uint8_t { none, copy, cut, paste };

bool holdsCommand(const KeyModifiers& m) { return m.primary || m.command || m.control; }
// Not the opposite of holdsCommand, because Option counts here and not there. With Option alone
// both answer false: the key neither works the focused control nor counts as a command, yet its
// text may still be inserted.
bool noCommandModifiers(const KeyModifiers& m) { return !m.primary && !m.command && !m.control && !m.option; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

ClipboardShortcut clipboardShortcut(const GpuSurfaceInput& input) {
  const KeyModifiers& m = input.modifiers;
  // The key must be a single byte, so named keys never match. Letter case is ignored, but Shift is
  // not: Control with "C" copies when Shift is reported up, and does nothing when it is held.
  if (!holdsCommand(m) || m.option || m.shift || input.key.size() != 1) return ClipboardShortcut::none;
  switch (lowerAscii(input.key[0])) {
    case 'c': return ClipboardShortcut::copy;
    case 'x': return ClipboardShortcut::cut;
    case 'v': return ClipboardShortcut::paste;
    default: return ClipboardShortcut::none;
  }
}

// The addressed view when it is a GPU surface holding its window's focus.
std::optional<std::uint32_t> focusedView(const GpuSurfaceDispatch& d) {
  const std::optional<std::uint32_t> view = d.view();
  if (!view || !d.runtime.views[*view].focused) return std::nullopt;
  return view;
}

// ------------------------------------------------------------ dismissals, focus moves, control keys

// The input's own fields of a keyboard record; no widget, the empty route.
void fillFromInput(const GpuSurfaceDispatch& d, CanvasWidgetKeyboardInput& record) {
  record.window_id = d.input.window_id;
  record.view_label = d.label.view();
  record.key = d.input.key;
  record.text = d.input.text;
  setKeyboardModifiers(record, d.input.modifiers);
  record.route = std::span<const WidgetRouteEntry>(d.runtime.widget_route.items, 0);
}

// The key down as the focus and surface operations read it.
CanvasWidgetKeyboardInput keyDownRecord(const GpuSurfaceDispatch& d) {
  CanvasWidgetKeyboardInput record;
  fillFromInput(d, record);
  record.phase = CanvasWidgetKeyboardPhase::key_down;
  return record;
}

// Escape closes the surface that holds the focus, Tab a menu the focus
// leaves; either ends the keyboard handling of the input.
Status dismissByKey(GpuSurfaceDispatch& d) {
  const std::optional<std::uint32_t> view = d.view();
  if (!view) return {};
  const CanvasWidgetDismissal dismissal = TRY(dismissCanvasWidgetSurfaceForKey(d.runtime, *view, keyDownRecord(d)));
  if (dismissal.dismissed == 0) return {};
  d.dismissed = true;
  d.dismissed_id = dismissal.widget_id;
  // runKeyboardPhases stops on this flag before it moves the focus or builds a record, and
  // deliverKeyboardEvents then raises nothing. The key that closed a surface therefore doesn't
  // also act on the widget focused afterwards.
  d.keyboard_continues = false;
  return {};
}

// Tab, the arrows, Home and End move the focus among the widgets.
Status moveFocusByKey(GpuSurfaceDispatch& d) {
  const std::optional<std::uint32_t> view = d.view();
  if (!view) return {};
  const CanvasWidgetFocusKeyResult result = TRY(moveCanvasWidgetFocusForKey(d.runtime, *view, keyDownRecord(d)));
  // Kept for three later readers: the key record, the focused control's key handling, and the test
  // that lets an arrow open a menu. It keeps one arrow press from both moving the focus and
  // opening what it landed on.
  d.focus_moved = result.moved;
  return {};
}

// Kinds listed here take their keys through scrollByKey instead of
// applyCanvasWidgetFocusedControlKey. A grid belongs here only when it is virtualised; an ordinary
// grid has its keys handled as a control.
bool isKeyScrolledKind(const WidgetNode& node) {
  switch (node.kind) {
    case WidgetKind::table:
    case WidgetKind::data_grid:
    case WidgetKind::scroll_view:
    case WidgetKind::list:
      return true;
    case WidgetKind::grid:
      return node.virtualised != 0;
    default:
      return false;
  }
}

// The scroll a key asks of a focused scroll container.
CanvasWidgetControlChange scrollByKey(RuntimeView& view, std::size_t index, const CanvasWidgetKeyboardInput& record) {
  const ScrollKeyIntent intent = widgetScrollKeyboardIntent(view.canvas.layout_nodes[index].node, record);
  if (intent.present == 0) return {};
  switch (intent.action) {
    case ScrollKeyAction::by_delta: return applyCanvasWidgetScroll(view, index, intent.delta, false, false);
    case ScrollKeyAction::to_start: return applyCanvasWidgetScrollKeyboardTarget(view, index, false);
    case ScrollKeyAction::to_end: return applyCanvasWidgetScrollKeyboardTarget(view, index, true);
    case ScrollKeyAction::none: return {};
  }
  return {};
}

// The focused control's own key: toggles, selection, values, scrolling.
Status applyFocusedControlKey(GpuSurfaceDispatch& d) {
  const std::optional<std::uint32_t> view_index = d.view();
  if (!view_index) return {};
  RuntimeView& view = d.runtime.views[*view_index];
  const CanvasWidgetKeyboardInput& record = d.key_record;
  const bool plain_key_down =
      record.phase == CanvasWidgetKeyboardPhase::key_down && noCommandModifiers(d.input.modifiers);
  CanvasWidgetToggleTravel travel;
  if (plain_key_down && isWidgetActivationKey(record.key)) {
    // Taken before the key is applied, while the toggle still has its old state. The animation is
    // scheduled further down, and only if the control reports a change.
    travel = canvasWidgetToggleAnimation(view, record.focus_target.widget_id);
  }
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, record.focus_target.widget_id);
  // The node is looked up by id in the current layout, as the record holds no index. Key up, a
  // held command modifier or Option, and a disabled widget all end here without an error; the
  // keyboard event is still raised later.
  if (!index || !plain_key_down || view.canvas.layout_nodes[*index].node.disabled != 0) return {};
  const bool scrolled = isKeyScrolledKind(view.canvas.layout_nodes[*index].node);
  const CanvasWidgetControlChange change =
      scrolled ? scrollByKey(view, *index, record) : TRY(applyCanvasWidgetFocusedControlKey(view, record, d.focus_moved));
  if (change.has_error != 0) return fail(change.error);
  if (change.changed == 0) return {};
  if (travel.present != 0) TRY(scheduleToggleAnimation(d.runtime, *view_index, travel));
  // Only a scroll_view needs this: its content has moved under a resting pointer, so the render
  // state is reconciled and the cursor may differ. The platform cursor is synced only when it
  // really changed. Tables, lists and grids go straight to the invalidation.
  if (view.canvas.layout_nodes[*index].node.kind == WidgetKind::scroll_view) {
    const std::uint8_t cursor = view.canvas.cursor;
    reconcileCanvasWidgetRenderStateAfterScroll(view, {}, false);
    if (view.canvas.cursor != cursor) TRY(syncCanvasWidgetCursorForView(d.runtime, *view_index));
  }
  return invalidateForCanvasWidgetDirty(d.runtime, *view_index, change.dirty);
}

// ------------------------------------------------------------ records

// Addresses a record to the focused widget of the focused view; false
// leaves the record absent. A list item focused by the pointer takes no
// key record (`skip_pointer_list_item`).
Result<bool> addressFocused(GpuSurfaceDispatch& d, CanvasWidgetKeyboardInput& record, bool skip_pointer_list_item) {
  const RuntimeWindow* window = findWindowById(d.runtime, d.input.window_id);
  if (window == nullptr || !window->open) return false;
  // Checked after the window, so a 65-byte label is an error for an open window but is quietly
  // ignored for a closed or unknown one. An empty label is no error in either case.
  if (d.label.view().size() > kInputLabelBytes) return fail(Error::ViewLabelTooLarge);
  if (d.label.view().empty()) return false;
  const std::optional<std::uint32_t> view = focusedView(d);
  if (!view) return false;
  const RuntimeView& v = d.runtime.views[*view];
  const std::uint64_t focused = v.canvas.focused_widget_id;
  if (focused == 0) return false;
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(v, focused);
  if (!index) return false;
  const WidgetNode& node = v.canvas.layout_nodes[*index].node;
  // The focus counts as the pointer's when the focused id isn't also the focus-visible id. Tree
  // items are exempt and take keys either way. For a skipped list item, a key down still reaches
  // the application as a bare record, while text records pass false here and are addressed as
  // usual.
  if (skip_pointer_list_item && v.canvas.focus_visible_widget_id != focused && node.kind == WidgetKind::list_item &&
      node.role_override != static_cast<std::uint8_t>(SemanticRole::treeitem)) {
    return false;
  }
  fillFromInput(d, record);
  return addressKeyboardRecord(d.runtime, *view, *index, record);
}

// Called after moveFocusByKey, so the record goes to the widget that has the focus after the move,
// with focus_moved telling that this key caused it. The record is built locally and stored only
// once addressed; d never holds a half-filled one.
Status buildKeyRecord(GpuSurfaceDispatch& d) {
  CanvasWidgetKeyboardInput record;
  const bool down = d.input.kind == InputKind::key_down;
  record.phase = down ? CanvasWidgetKeyboardPhase::key_down : CanvasWidgetKeyboardPhase::key_up;
  record.focus_moved = down && d.focus_moved;
  if (!TRY(addressFocused(d, record, true))) return {};
  d.key_record = record;
  d.key_record_present = true;
  return {};
}

// The edit a text or composition input asks for; none for key up, for an
// empty text and for text typed with a command modifier.
std::optional<CanvasWidgetTextEditRequest> textEdit(const GpuSurfaceInput& input) {
  switch (input.kind) {
    case InputKind::key_down:
    case InputKind::text:
      // Keeps a shortcut from typing its letter: Control+V arriving with the text "v" pastes
      // through the key record and yields no edit here. Option isn't tested, so characters typed
      // with it are inserted.
      if (input.text.empty() || holdsCommand(input.modifiers)) return std::nullopt;
      return CanvasWidgetTextEditRequest{.text = input.text, .operation = kEditInsert, .present = 1};
    // Unlike typed text, an empty composition text still gives an edit, since the composition can
    // shrink to nothing without being committed or cancelled.
    case InputKind::composition_update:
      return CanvasWidgetTextEditRequest{.text = input.text,
                                         .composition_cursor = input.composition_cursor,
                                         .has_composition_cursor = input.has_composition_cursor,
                                         .operation = kEditSetComposition,
                                         .present = 1};
    case InputKind::composition_commit:
      return CanvasWidgetTextEditRequest{.operation = kEditCommitComposition, .present = 1};
    case InputKind::composition_cancel:
      return CanvasWidgetTextEditRequest{.operation = kEditCancelComposition, .present = 1};
    default:
      return std::nullopt;
  }
}

// Stays separate from the key record because one key down can yield both: the key itself, then the
// text it typed. The edit is set after addressing, which fills in only the input's fields and the
// widget's.
Status buildTextRecord(GpuSurfaceDispatch& d) {
  const std::optional<CanvasWidgetTextEditRequest> edit = textEdit(d.input);
  if (!edit) return {};
  CanvasWidgetKeyboardInput record;
  record.phase = CanvasWidgetKeyboardPhase::text;
  if (!TRY(addressFocused(d, record, false))) return {};
  record.edit = *edit;
  d.text_record = record;
  d.text_record_present = true;
  return {};
}

// ------------------------------------------------------------ clipboard shortcuts

// What Copy takes from a view: the focused input's selection, else the
// static text selected by the pointer.
std::optional<std::string_view> viewCopyText(const RuntimeView& view) {
  if (view.canvas.focused_widget_id != 0) {
    if (auto text = canvasWidgetSelectionSliceById(view, view.canvas.focused_widget_id, 1)) return text;
  }
  if (view.canvas.text_selection_owner_id == 0) return std::nullopt;
  return canvasWidgetSelectionSliceById(view, view.canvas.text_selection_owner_id, 0);
}

// Needs no key record, so static text can be copied when no widget has the focus or a
// pointer-focused list item was skipped. A failed write is ignored and changes nothing in the
// view.
void copyShortcut(GpuSurfaceDispatch& d, std::uint32_t view) {
  const std::optional<std::string_view> text = viewCopyText(d.runtime.views[view]);
  if (text) (void)writeClipboardData(d.runtime.platform.services, kPlainTextType, *text);
}

// Cut clears the selection only once it is on the clipboard.
void cutShortcut(GpuSurfaceDispatch& d, std::uint32_t view) {
  if (!d.key_record_present) return;
  const std::optional<std::string_view> text =
      editableSelectionText(d.runtime, view, d.key_record.focus_target.widget_id);
  if (!text) return;
  if (!writeClipboardData(d.runtime.platform.services, kPlainTextType, *text)) return;
  // An insert without text replaces the selection with nothing. It is only requested here;
  // runKeyboardPhases applies it through updateCanvasWidgetTextFromKeyboard, and the same record
  // later goes out as the keyboard event.
  d.key_record.edit = CanvasWidgetTextEditRequest{.operation = kEditInsert, .present = 1};
}

// Paste into an enabled, writable text input, cut to what it can take.
void pasteShortcut(GpuSurfaceDispatch& d, std::uint32_t view) {
  if (!d.key_record_present) return;
  const RuntimeView& v = d.runtime.views[view];
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(v, d.key_record.focus_target.widget_id);
  if (!index) return;
  const WidgetNode& node = v.canvas.layout_nodes[*index].node;
  if (!isEditableTextKind(node.kind) || node.disabled != 0 || node.read_only != 0) return;
  // Reads into the calling thread's shared buffer, which the next clipboard read on this thread
  // overwrites. A failed or empty read leaves the record without an edit, so the key is still
  // delivered as a plain key.
  const Result<std::string_view> read = readClipboard(d.runtime.platform.services, clipboardReadBuffer());
  if (!read || read->empty()) return;
  const PasteText paste = fitPasteText(v, *index, *read);
  // Set before the empty check, so that a field with no room left still reports the cut in its
  // keyboard event although no edit is made.
  d.key_record.paste_truncated = paste.truncated;
  if (paste.text.empty()) return;
  d.key_record.edit = CanvasWidgetTextEditRequest{.text = paste.text, .operation = kEditInsert, .present = 1};
}

void runClipboardShortcut(GpuSurfaceDispatch& d) {
  const ClipboardShortcut shortcut = clipboardShortcut(d.input);
  if (shortcut == ClipboardShortcut::none) return;
  const std::optional<std::uint32_t> view = focusedView(d);
  if (!view) return;
  switch (shortcut) {
    case ClipboardShortcut::copy: return copyShortcut(d, *view);
    case ClipboardShortcut::cut: return cutShortcut(d, *view);
    case ClipboardShortcut::paste: return pasteShortcut(d, *view);
    case ClipboardShortcut::none: return;
  }
}

// ------------------------------------------------------------ key command

bool activatesFocusedWidget(const GpuSurfaceDispatch& d) {
  const CanvasWidgetKeyboardInput& record = d.key_record;
  if (record.phase != CanvasWidgetKeyboardPhase::key_down || !noCommandModifiers(d.input.modifiers)) return false;
  if (isWidgetActivationKey(record.key)) return true;
  const auto kind = static_cast<WidgetKind>(record.focus_target.kind);
  if (kind != WidgetKind::select && kind != WidgetKind::search_input) return false;
  const WidgetStateBytes& state = record.focus_target.state;
  // A widget that reports no expanded state counts as closed. The state was copied when the record
  // was built, before the control handled the key, so a select that was closed at that time can
  // still be opened by the arrow.
  const bool open = state.expanded_present != 0 && state.expanded != 0;
  return isWidgetMenuOpenArrowKey(record.key) && !open && !d.focus_moved;
}

Status raise(GpuSurfaceDispatch& d, const CanvasWidgetKeyboardInput& record) {
  return dispatchEvent(d.runtime, d.app, Event::canvasWidgetKeyboard(record));
}

}  // namespace

// The order matters. Dismissal comes first as it can end the stage, and the focus moves before the
// key record is addressed. The clipboard shortcut follows, because cut and paste write their edit
// into that record, and the text update then applies it. Typed text comes last, addressed to the
// widget focused by then.
Status runKeyboardPhases(GpuSurfaceDispatch& d) {
  const InputKind kind = d.input.kind;
  if (kind == InputKind::key_down) {
    TRY(dismissByKey(d));
    if (!d.keyboard_continues) return {};
    TRY(moveFocusByKey(d));
  }
  if (kind == InputKind::key_down || kind == InputKind::key_up) TRY(buildKeyRecord(d));
  if (kind == InputKind::key_down) runClipboardShortcut(d);
  if (d.key_record_present) {
    TRY(applyFocusedControlKey(d));
    TRY(updateCanvasWidgetTextFromKeyboard(d.runtime, d.key_record));
  }
  TRY(buildTextRecord(d));
  if (d.text_record_present) TRY(updateCanvasWidgetTextFromKeyboard(d.runtime, d.text_record));
  return {};
}

// Runs on the records left by runKeyboardPhases, after the widgets have changed. The order is the
// widget's command, the key event, then the text event; an error from one stops those after it.
Status deliverKeyboardEvents(GpuSurfaceDispatch& d) {
  if (!d.keyboard_continues) return {};
  if (d.key_record_present) {
    if (activatesFocusedWidget(d)) {
      if (const std::optional<std::uint32_t> view = d.view()) {
        TRY(dispatchCanvasWidgetCommandForId(d.runtime, d.app, *view, d.key_record.focus_target.widget_id));
      }
    }
    // Handles a key down for which no widget took a record, such as a shortcut pressed with
    // nothing focused in the view. The view must still hold the focus. A key up without a record
    // raises nothing.
    TRY(raise(d, d.key_record));
  } else if (d.input.kind == InputKind::key_down && focusedView(d)) {
    CanvasWidgetKeyboardInput bare;
    fillFromInput(d, bare);
    TRY(raise(d, bare));
  }
  if (d.text_record_present) TRY(raise(d, d.text_record));
  return {};
}

}  // namespace teskar
