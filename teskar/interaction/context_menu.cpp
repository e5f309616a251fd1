/*
 * Presents a native context menu through the platform and later carries out the item picked from
 * it. The two halves meet in runtime.context_menu: showMenu fills that single slot once the
 * platform accepts the menu, and handleContextMenuAction empties it, compares window and token,
 * and branches on the stored kind. A declared menu ends in an application event, an edit menu in a
 * keyboard record or a clipboard write for its text input, and a Copy menu in a clipboard write.
 * Views and nodes are found again by id when the answer arrives, because no index is kept from the
 * time the menu was shown.
 */
#include "teskar/interaction/context_menu.hpp"

#include <algorithm>

#include "teskar/base/scoped_log.hpp"
#include "teskar/bridge/clipboard_services.hpp"
#include "teskar/interaction/input_support.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {

namespace {

constexpr std::string_view kContextMenuScope = "quor_context_menu";

// Builds the message in a fixed buffer and cuts the error name to fit: the prefix takes 34 of the
// 128 bytes, so at most 94 bytes of the name are kept. No terminator is written, which is why the
// text is passed on with its length.
void warnPresentationFailed(Error error) {
  char text[128];
  const std::string_view prefix = "context menu presentation failed: ";
  const std::string_view name = errorName(error);
  const std::size_t count = std::min(name.size(), sizeof text - prefix.size());
  std::copy(prefix.begin(), prefix.end(), text);
  std::copy_n(name.begin(), count, text + prefix.size());
  writeScopedWarning(kContextMenuScope, std::string_view(text, prefix.size() + count));
}

// Everything an edit-menu item needs of the menu's text input.
struct EditTarget {
  Runtime& runtime;
  const AppHandle& app;
  std::uint64_t window_id = 0;
  std::string_view label;  // the action's own copy
  std::uint64_t widget_id = 0;
};

// A key-down record for the edit target, addressed to its node; none when
// the node is gone or cannot take focus.
Result<std::optional<CanvasWidgetKeyboardInput>> editRecord(const EditTarget& target, std::string_view key) {
  // A vanished view or node gives an empty optional inside a successful result, so callers can
  // treat it as nothing to do, while a failure in addressing the record still travels up as an
  // error.
  const std::optional<std::uint32_t> view = findGpuSurfaceView(target.runtime, target.window_id, target.label);
  if (!view) return std::optional<CanvasWidgetKeyboardInput>{};
  const std::optional<std::size_t> node = canvasWidgetNodeIndexById(target.runtime.views[*view], target.widget_id);
  if (!node) return std::optional<CanvasWidgetKeyboardInput>{};
  CanvasWidgetKeyboardInput record;
  record.window_id = target.window_id;
  record.view_label = target.label;
  record.key = key;
  record.phase = CanvasWidgetKeyboardPhase::key_down;
  if (!TRY(addressKeyboardRecord(target.runtime, *view, *node, record))) {
    return std::optional<CanvasWidgetKeyboardInput>{};
  }
  return std::optional<CanvasWidgetKeyboardInput>{record};
}

// Applies a key record made for the target and announces it.
Status applyEditKey(const EditTarget& target, std::string_view key, bool primary) {
  std::optional<CanvasWidgetKeyboardInput> record = TRY(editRecord(target, key));
  if (!record) return {};
  // Select All passes true here with the key "a", so the record reads like the keyboard shortcut
  // and takes the same path as typed input.
  record->primary_or_command = primary;
  return applyEditKeyboardEvent(target.runtime, target.app, *record);
}

// Writes the input's selected text to the clipboard; false when there was
// nothing to write or the write failed.
bool copyEditableSelection(const EditTarget& target) {
  const std::optional<std::uint32_t> view = findGpuSurfaceView(target.runtime, target.window_id, target.label);
  if (!view) return false;
  const std::optional<std::string_view> text = editableSelectionText(target.runtime, *view, target.widget_id);
  // An empty selection counts as nothing to write, so the clipboard keeps what it held and a cut
  // stops before it deletes anything.
  if (!text || text->empty()) return false;
  return writeClipboardData(target.runtime.platform.services, kPlainTextType, *text).has_value();
}

// Inserts the clipboard's text as an explicit text edit on a record with an empty key, not as a
// simulated shortcut. A missing target, an unreadable or empty clipboard and a text that fits down
// to nothing all end in success without an event; errors come only from addressing, applying or
// announcing the record.
Status pasteIntoEditTarget(const EditTarget& target) {
  const std::optional<std::uint32_t> view = findGpuSurfaceView(target.runtime, target.window_id, target.label);
  if (!view) return {};
  const RuntimeView& v = target.runtime.views[*view];
  const std::optional<std::size_t> node = canvasWidgetNodeIndexById(v, target.widget_id);
  if (!node) return {};
  const WidgetNode& n = v.canvas.layout_nodes[*node].node;
  // The menu's enabled flags date from when it was shown, so the node's state is tested again
  // before it is changed.
  if (!isEditableTextKind(n.kind) || n.read_only != 0 || n.disabled != 0) return {};
  const Result<std::string_view> read = readClipboard(target.runtime.platform.services, clipboardReadBuffer());
  if (!read || read->empty()) return {};
  const PasteText paste = fitPasteText(v, *node, *read);
  std::optional<CanvasWidgetKeyboardInput> record = TRY(editRecord(target, {}));
  if (!record) return {};
  record->paste_truncated = paste.truncated;
  if (paste.text.empty()) return {};
  record->edit = CanvasWidgetTextEditRequest{.text = paste.text, .operation = 0, .present = 1};
  return applyEditKeyboardEvent(target.runtime, target.app, *record);
}

Status runEditMenuItem(const EditTarget& target, std::uint32_t item) {
  switch (item) {
    case kEditMenuCutId: {
      // Only a widget that can take focus is cut from, and its selection
      // goes only once it is on the clipboard.
      std::optional<CanvasWidgetKeyboardInput> record = TRY(editRecord(target, "backspace"));
      if (!record || !copyEditableSelection(target)) return {};
      // copyEditableSelection has just found a non-empty selection, so this backspace has a range
      // to remove and not just the character before the caret.
      return applyEditKeyboardEvent(target.runtime, target.app, *record);
    }
    case kEditMenuCopyId:
      (void)copyEditableSelection(target);
      return {};
    case kEditMenuPasteId:
      return pasteIntoEditTarget(target);
    case kEditMenuSelectAllId:
      return applyEditKey(target, "a", true);
    default:
      return {};
  }
}

// Copy of the Copy menu: the selection of the view's text-selection owner,
// else of its focused widget.
void copyViewSelection(Runtime& runtime, std::uint32_t view_index) {
  const RuntimeView& view = runtime.views[view_index];
  std::optional<std::string_view> text;
  if (view.canvas.text_selection_owner_id != 0) {
    text = canvasWidgetSelectionSliceById(view, view.canvas.text_selection_owner_id, 0);
  }
  // The fallback runs when there is no owner and also when the owner yields no slice. An owner
  // with an empty slice ends the search, and then nothing is written.
  if (!text && view.canvas.focused_widget_id != 0) {
    text = canvasWidgetSelectionSliceById(view, view.canvas.focused_widget_id, 1);
  }
  if (text && !text->empty()) (void)writeClipboardData(runtime.platform.services, kPlainTextType, *text);
}

}  // namespace

bool showMenu(Runtime& runtime, std::uint32_t view_index, const CanvasContextMenuRequest& request, Point point,
              std::span<const ContextMenuItem> items) {
  if (view_index >= runtime.view_count) return false;
  const PlatformServices& services = runtime.platform.services;
  if (services.showContextMenu == nullptr) return false;
  const InputLabel label(runtime.views[view_index].label.view());
  // The widget id doubles as the token, so the answer can be matched to this request without a
  // separate counter.
  const ContextMenuRequest presentation{.window_id = request.window_id,
                                        .label = label.view(),
                                        .token = request.widget_id,
                                        .items = items.first(std::min(items.size(), kContextMenuItemCapacity)),
                                        .x = point.x,
                                        .y = point.y};
  const Status shown = services.showContextMenu(services.context, presentation);
  if (!shown) {
    // UnsupportedService only means that this platform has no such menu, so it gives false without
    // a warning. In either case the pending slot keeps its earlier content.
    if (shown.error() != Error::UnsupportedService) warnPresentationFailed(shown.error());
    return false;
  }
  // There is one slot, so a newer menu replaces an older one, whose late answer then fails the
  // window or token comparison unless both are equal. The slot is filled after the platform call
  // returns, so the answer has to come later than that call.
  runtime.context_menu = PendingContextMenu{.present = true,
                                            .window_id = request.window_id,
                                            .token = request.widget_id,
                                            .kind = static_cast<std::uint8_t>(request.kind)};
  return true;
}

Status applyEditKeyboardEvent(Runtime& runtime, const AppHandle& app, CanvasWidgetKeyboardInput& record) {
  TRY(updateCanvasWidgetTextFromKeyboard(runtime, record));
  return dispatchEvent(runtime, app, Event::canvasWidgetKeyboard(record));
}

Status handleContextMenuAction(Runtime& runtime, const AppHandle& app, const ContextMenuAction& action) {
  // The slot is taken and cleared before any check, so even a mismatched answer uses it up.
  // Clearing it first also means that a menu opened by a handler during the dispatch below is not
  // wiped afterwards.
  const PendingContextMenu menu = runtime.context_menu;
  runtime.context_menu = PendingContextMenu{};
  // Item id 0 means that nothing was chosen. Rejecting it here also keeps the subtraction for
  // item_index from wrapping around.
  if (!menu.present || action.window_id != menu.window_id || action.token != menu.token || action.item_id == 0) {
    return {};
  }
  const InputLabel label(action.view_label);
  const std::optional<std::uint32_t> view = findGpuSurfaceView(runtime, action.window_id, label.view());
  if (!view || !label.addressable()) return {};
  switch (static_cast<CanvasContextMenuKind>(menu.kind)) {
    case CanvasContextMenuKind::declared: {
      // Declared items are numbered from 1 when shown, so item id 3 is reported as item_index 2.
      const CanvasWidgetContextMenu chosen{.window_id = action.window_id,
                                           .view_label = label.view(),
                                           .widget_id = menu.token,
                                           .item_index = action.item_id - 1};
      return dispatchEvent(runtime, app, Event::canvasWidgetContextMenu(chosen));
    }
    case CanvasContextMenuKind::edit:
      return runEditMenuItem(EditTarget{runtime, app, action.window_id, label.view(), menu.token}, action.item_id);
    case CanvasContextMenuKind::copy:
      if (action.item_id == kEditMenuCopyId) copyViewSelection(runtime, *view);
      return {};
  }
  return {};
}

}  // namespace teskar
