// The editing keys of a focused text input: which edit request a key or text
// record stands for.
#include <limits>
#include <optional>

#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {

namespace {

using Op = CanvasWidgetTextEditOperation;
using Movement = CanvasWidgetCaretMovement;
using Record = CanvasWidgetKeyboardInput;

// Only the letters A to Z of `key` are folded, so `name` has to be given in lower case: "ArrowUp"
// matches "arrowup", but no key would match a `name` of "Enter". The sizes are compared first,
// which keeps name[i] in range.
bool keyIs(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] - 'A' + 'a') : key[i];
    if (c != name[i]) return false;
  }
  return true;
}

bool noCommandModifiers(const Record& k) { return k.control == 0 && k.option == 0 && k.primary_or_command == 0; }

bool isKeyDown(const Record& k) { return k.phase == CanvasWidgetKeyboardPhase::key_down; }

CanvasWidgetTextEditRequest request(Op op) {
  CanvasWidgetTextEditRequest r;
  r.operation = static_cast<std::uint8_t>(op);
  r.present = 1;
  return r;
}

CanvasWidgetTextEditRequest insert(std::string_view text) {
  CanvasWidgetTextEditRequest r = request(Op::insert);
  r.text = text;
  return r;
}

CanvasWidgetTextEditRequest move(Movement movement, bool extend) {
  CanvasWidgetTextEditRequest r = request(Op::move_caret);
  r.movement = static_cast<std::uint8_t>(movement);
  r.extend = extend;
  return r;
}

// The end is the largest offset there is, so no text length is needed here; the edit cuts it to
// the text, to 5 for "hello".
CanvasWidgetTextEditRequest selectAll() {
  CanvasWidgetTextEditRequest r = request(Op::set_selection);
  r.selection_start = 0;
  r.selection_end = std::numeric_limits<std::uint64_t>::max();
  return r;
}

// The key-down table: the first matching row decides.
std::optional<CanvasWidgetTextEditRequest> keyDownRequest(const Record& k) {
  const bool command = k.primary_or_command != 0;
  const bool option = k.option != 0;
  const bool control = k.control != 0;
  const bool shift = k.shift != 0;
  // Control and command both select all. With Shift or Option held the key falls through and,
  // since "a" has no row below, asks nothing.
  if ((control || command) && !option && !shift && keyIs(k.key, "a")) return selectAll();
  if (command && !option) {
    if (keyIs(k.key, "arrowleft")) return move(Movement::start, shift);
    if (keyIs(k.key, "arrowright")) return move(Movement::end, shift);
  }
  // Exactly one of Option and Control makes a word key; with both held the key falls to the check
  // below, which answers none.
  if (option != control && !command) {
    if (keyIs(k.key, "arrowleft")) return move(Movement::word_left, shift);
    if (keyIs(k.key, "arrowright")) return move(Movement::word_right, shift);
    if (!shift && keyIs(k.key, "backspace")) return request(Op::delete_word_backward);
    if (!shift && keyIs(k.key, "delete")) return request(Op::delete_word_forward);
  }
  // From here on only Shift can be held, so the plain rows do not answer for a shortcut such as
  // Control+Home.
  if (control || option || command) return std::nullopt;
  // Built anew for each call because `shift` goes into the movements. The two delete rows take no
  // notice of it: Shift+Backspace deletes just as Backspace does.
  const struct {
    std::string_view key;
    CanvasWidgetTextEditRequest request;
  } plain[] = {
      {"delete", request(Op::delete_forward)},    {"backspace", request(Op::delete_backward)},
      {"arrowleft", move(Movement::left, shift)}, {"arrowright", move(Movement::right, shift)},
      {"home", move(Movement::start, shift)},     {"end", move(Movement::end, shift)},
  };
  for (const auto& row : plain) {
    if (keyIs(k.key, row.key)) return row.request;
  }
  return std::nullopt;
}

// A vertical arrow in a text area: the caret to the line above or below,
// the selection's anchor kept when extending.
CanvasWidgetTextEditRequest lineMove(const WidgetNode& node, const WidgetRenderTheme& theme, bool down, bool extend) {
  const std::uint64_t target = textInputVerticalCaretOffset(node, theme, down);
  // An unset selection means a caret at the end of the text. The anchor may lie after the target:
  // the pair keeps its direction, so the caret stays at selection_end and the next extending key
  // moves that end.
  const std::uint64_t anchor = node.selection_range.set ? node.selection_range.value.start : node.text.size();
  CanvasWidgetTextEditRequest r = request(Op::set_selection);
  r.selection_start = extend ? anchor : target;
  r.selection_end = target;
  return r;
}

// The request a record stands for on `node` (an enabled text input, drawn
// with `theme`); none when it asks nothing.
std::optional<CanvasWidgetTextEditRequest> editRequest(const Record& k, const WidgetNode& node,
                                                       const WidgetRenderTheme& theme) {
  const WidgetKind kind = node.kind;
  const bool plain_down = isKeyDown(k) && noCommandModifiers(k);
  // Escape is settled before an attached request is looked at, and a composition is cancelled
  // before a search input is cleared, so the first Escape gives up only the marked text.
  if (plain_down && k.shift == 0 && (keyIs(k.key, "escape") || keyIs(k.key, "esc"))) {
    if (node.composition_range.set) return request(Op::cancel_composition);
    if (kind == WidgetKind::search_field || kind == WidgetKind::search_input) return request(Op::clear);
    return std::nullopt;
  }
  if (plain_down && k.text.empty()) {
    if (kind == WidgetKind::text_area) {
      if (keyIs(k.key, "enter") || keyIs(k.key, "return")) return insert("\n");
      if (keyIs(k.key, "arrowup")) return lineMove(node, theme, false, k.shift != 0);
      if (keyIs(k.key, "arrowdown")) return lineMove(node, theme, true, k.shift != 0);
    } else {
      if (keyIs(k.key, "arrowup")) return move(Movement::start, k.shift != 0);
      if (keyIs(k.key, "arrowdown")) return move(Movement::end, k.shift != 0);
    }
  }
  // Stands after the rows above, which therefore win over an attached request, but before the
  // phase is looked at, so even a key-up record with a request edits.
  if (k.edit.present != 0) return k.edit;
  switch (k.phase) {
    case CanvasWidgetKeyboardPhase::key_up:
      return std::nullopt;
    case CanvasWidgetKeyboardPhase::text:
      // Option and Shift do not stop typed text; with Control or command held the record is a
      // shortcut, not typing.
      if (k.text.empty() || k.control != 0 || k.primary_or_command != 0) return std::nullopt;
      return insert(k.text);
    case CanvasWidgetKeyboardPhase::key_down:
      return keyDownRequest(k);
  }
  return std::nullopt;
}

}  // namespace

// A record that reaches no enabled text input of a GPU view is answered as success, not as an
// error. Read-only inputs pass: the edit itself refuses to change their text and still moves their
// caret.
Status updateCanvasWidgetTextFromKeyboard(Runtime& runtime, const CanvasWidgetKeyboardInput& k) {
  const std::optional<std::uint32_t> view_index = findViewIndex(runtime, k.window_id, k.view_label);
  if (!view_index || !isGpuSurface(runtime, *view_index)) return {};
  const std::uint64_t id = k.focus_target.widget_id;
  if (k.focus_target.present == 0 || id == 0) return {};
  RuntimeView& view = runtime.views[*view_index];
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, id);
  if (!index) return {};
  const WidgetNode& node = view.canvas.layout_nodes[*index].node;
  if (!isEditableTextKind(node.kind) || node.disabled != 0) return {};
  const std::optional<CanvasWidgetTextEditRequest> edit = editRequest(k, node, view.canvas.theme);
  if (!edit) return {};
  TRY(editCanvasWidgetText(runtime, *view_index, id, *edit));
  // The scroll views holding the input follow its caret where its own
  // scroll could not bring it into sight. Found again: the edit's repaint
  // may have called the platform.
  const std::optional<std::size_t> again = canvasWidgetNodeIndexById(runtime.views[*view_index], id);
  return again ? revealCanvasTextInputCaret(runtime, *view_index, *again) : Status{};
}

}  // namespace teskar
