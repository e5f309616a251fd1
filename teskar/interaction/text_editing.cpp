#include "teskar/interaction/text_editing.hpp"

#include <algorithm>
#include <limits>

#include "teskar/base/lazy_tls.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/interaction/canvas_tree_packing.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "teskar/text/text_edit_ops.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"

namespace teskar {

namespace {

using Op = CanvasWidgetTextEditOperation;
using Movement = CanvasWidgetCaretMovement;

// Per-thread room of one edit: the edited text.
struct TextEditScratch {
  char edited[kTextEditBufferBytes];
};

// A node's edit state after an operation.
struct EditState {
  std::string_view text;
  std::uint64_t anchor = 0;
  std::uint64_t focus = 0;
  OptionalValue<ByteRange> composition;
};

// What an edit starts from: the text, the normalised selection (a caret at
// the end when absent), the normalised and ordered composition, the range
// an edit replaces and the caret.
struct EditStart {
  std::string_view text;
  std::uint64_t anchor = 0;
  std::uint64_t focus = 0;
  OptionalValue<ByteRange> composition;
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
};

EditStart editStart(const WidgetNode& node) {
  EditStart s;
  s.text = node.text;
  const std::uint64_t length = s.text.size();
  s.anchor = node.selection_range.set ? normalizedTextOffset(s.text, node.selection_range.value.start) : length;
  s.focus = node.selection_range.set ? normalizedTextOffset(s.text, node.selection_range.value.end) : length;
  if (node.composition_range.set) {
    const std::uint64_t a = normalizedTextOffset(s.text, node.composition_range.value.start);
    const std::uint64_t b = normalizedTextOffset(s.text, node.composition_range.value.end);
    s.composition = {{std::min(a, b), std::max(a, b)}, true};
    s.lo = s.composition.value.start;
    s.hi = s.composition.value.end;
  } else {
    s.lo = std::min(s.anchor, s.focus);
    s.hi = std::max(s.anchor, s.focus);
  }
  return s;
}

EditState caretAt(std::string_view text, std::uint64_t caret) {
  const std::uint64_t at = normalizedTextOffset(text, caret);
  return EditState{text, at, at, {}};
}

Result<EditState> replaceRange(const EditStart& s, std::uint64_t lo, std::uint64_t hi, std::string_view insert,
                               TextEditScratch& scratch) {
  const TextReplacement r = TRY(replaceTextRange(s.text, lo, hi, insert, scratch.edited));
  return caretAt(r.text, r.inserted_end);
}

// A deletion of [lo, hi); an empty range deletes nothing and only collapses
// the selection at the caret.
Result<EditState> deleteRange(const EditStart& s, std::uint64_t lo, std::uint64_t hi, TextEditScratch& scratch) {
  if (lo == hi) return caretAt(s.text, s.focus);
  const TextReplacement r = TRY(replaceTextRange(s.text, lo, hi, {}, scratch.edited));
  return caretAt(r.text, r.start);
}

// The range a deletion removes: the edit range when it is not empty, else
// the given step from the caret.
Result<EditState> deleteOp(const EditStart& s, Op op, TextEditScratch& scratch) {
  if (s.lo != s.hi) return deleteRange(s, s.lo, s.hi, scratch);
  const std::uint64_t c = s.focus;
  switch (op) {
    case Op::delete_backward:
      return deleteRange(s, previousTextScalarOffset(s.text, c), c, scratch);
    case Op::delete_forward:
      return deleteRange(s, c, nextTextScalarOffset(s.text, c), scratch);
    case Op::delete_word_backward:
      return deleteRange(s, previousTextWordOffset(s.text, c), c, scratch);
    default:
      return deleteRange(s, c, nextTextWordOffset(s.text, c), scratch);
  }
}

// A caret move; none for a movement that does not exist.
std::optional<EditState> moveCaret(const EditStart& s, std::uint8_t movement, bool extend) {
  const std::uint64_t lo = std::min(s.anchor, s.focus);
  const std::uint64_t hi = std::max(s.anchor, s.focus);
  const bool collapse = s.anchor != s.focus && !extend;
  std::uint64_t p = 0;
  switch (static_cast<Movement>(movement)) {
    case Movement::left: p = collapse ? lo : previousTextScalarOffset(s.text, s.focus); break;
    case Movement::right: p = collapse ? hi : nextTextScalarOffset(s.text, s.focus); break;
    case Movement::word_left: p = collapse ? lo : previousTextWordOffset(s.text, s.focus); break;
    case Movement::word_right: p = collapse ? hi : nextTextWordOffset(s.text, s.focus); break;
    case Movement::start: p = 0; break;
    case Movement::end: p = s.text.size(); break;
    default: return std::nullopt;
  }
  p = normalizedTextOffset(s.text, p);
  return EditState{s.text, extend ? s.anchor : p, p, {}};
}

Result<EditState> setComposition(const EditStart& s, const CanvasWidgetTextEditRequest& request,
                                 TextEditScratch& scratch) {
  const TextReplacement r = TRY(replaceTextRange(s.text, s.lo, s.hi, request.text, scratch.edited));
  const std::uint64_t k = request.has_composition_cursor != 0
                              ? normalizedTextOffset(request.text, request.composition_cursor)
                              : request.text.size();
  const std::uint64_t caret = normalizedTextOffset(r.text, r.start + k);
  return EditState{r.text, caret, caret, {{r.start, r.inserted_end}, true}};
}

// The state after the request; none when the request asks nothing that
// exists.
Result<std::optional<EditState>> editedState(const EditStart& s, const CanvasWidgetTextEditRequest& request,
                                             TextEditScratch& scratch) {
  const EditState unchanged_text{s.text, s.anchor, s.focus, {}};
  switch (static_cast<Op>(request.operation)) {
    case Op::insert:
      return TRY(replaceRange(s, s.lo, s.hi, request.text, scratch));
    case Op::delete_backward:
    case Op::delete_forward:
    case Op::delete_word_backward:
    case Op::delete_word_forward:
      return TRY(deleteOp(s, static_cast<Op>(request.operation), scratch));
    case Op::clear:
      return EditState{std::string_view{}, 0, 0, {}};
    case Op::move_caret:
      return moveCaret(s, request.movement, request.extend != 0);
    case Op::set_selection:
      return EditState{s.text, normalizedTextOffset(s.text, request.selection_start),
                       normalizedTextOffset(s.text, request.selection_end), {}};
    case Op::set_composition:
      return TRY(setComposition(s, request, scratch));
    case Op::commit_composition:
      return unchanged_text;
    case Op::cancel_composition:
      if (!s.composition.set) return unchanged_text;
      return TRY(deleteRange(s, s.lo, s.hi, scratch));
  }
  return std::optional<EditState>{};
}

bool changesText(std::uint8_t operation) {
  switch (static_cast<Op>(operation)) {
    case Op::move_caret:
    case Op::set_selection:
    case Op::commit_composition:
      return false;
    default:
      return true;
  }
}

bool sameComposition(const OptionalValue<ByteRange>& a, const OptionalValue<ByteRange>& b) {
  if (a.set != b.set) return false;
  return !a.set || (a.value.start == b.value.start && a.value.end == b.value.end);
}

bool unchanged(const WidgetNode& node, const EditState& next) {
  const std::uint64_t length = node.text.size();
  const std::uint64_t anchor = node.selection_range.set ? node.selection_range.value.start : length;
  const std::uint64_t focus = node.selection_range.set ? node.selection_range.value.end : length;
  return next.text == node.text && next.anchor == anchor && next.focus == focus &&
         sameComposition(next.composition, node.composition_range);
}

// Whether the view's texts, with the node at `edited` holding `text`, fit
// its store (WidgetTextTooLarge otherwise); nothing is written.
Status measureTextStore(ViewCanvasState& canvas, std::size_t count, std::size_t edited, std::string_view text) {
  std::string_view& edited_text = canvas.layout_nodes[edited].node.text;
  const std::string_view before = edited_text;
  edited_text = text;
  PackedCanvasTree& packed = startPackedCanvasTree(true);
  Status fits;
  for (std::size_t i = 0; i < count && fits; ++i) fits = packCanvasWidgetNode(packed, canvas.layout_nodes[i].node);
  edited_text = before;
  return fits;
}

// Packs every node of the view again, in place, and moves the packed store
// and arenas into the view. The texts were measured to fit.
Status packTextStore(ViewCanvasState& canvas, std::size_t count) {
  PackedCanvasTree& packed = startPackedCanvasTree();
  for (std::size_t i = 0; i < count; ++i) TRY(packCanvasWidgetNode(packed, canvas.layout_nodes[i].node));
  movePackedStorageIntoView(packed, canvas);
  return {};
}

// The node an edit or a selection query may act on: the first node with the
// id, when it is an enabled text input.
std::optional<std::size_t> editableNodeIndex(const RuntimeView& view, std::uint64_t widget_id) {
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, widget_id);
  if (!index) return std::nullopt;
  const WidgetNode& node = view.canvas.layout_nodes[*index].node;
  if (!isEditableTextKind(node.kind) || node.disabled != 0) return std::nullopt;
  return index;
}

std::optional<std::string_view> selectedText(const WidgetNode& node) {
  if (!node.selection_range.set) return std::nullopt;
  const std::uint64_t a = normalizedTextOffset(node.text, node.selection_range.value.start);
  const std::uint64_t b = normalizedTextOffset(node.text, node.selection_range.value.end);
  if (a == b) return std::nullopt;
  return node.text.substr(std::min(a, b), std::max(a, b) - std::min(a, b));
}

}  // namespace

namespace {

// An edit the node shows before the view's store takes it: the node's text
// views the edit's scratch, its selection, composition and scroll offset are
// the edit's. What the node held before is kept to undo it.
struct TextEditTrial {
  std::size_t index = 0;
  std::size_t count = 0;  // nodes of the view
  std::string_view text;
  OptionalValue<ByteRange> selection;
  OptionalValue<ByteRange> composition;
  float value = 0;
  Rect bounds_before;
};

// What the node draws itself before an edit: as the stored list draws it,
// when the list kept that.
Rect drawnBefore(const RuntimeView& view, std::size_t index) {
  if (const std::optional<Rect> kept = keptCanvasWidgetDrawnExtent(view, index)) return *kept;
  return canvasWidgetDrawnExtent(view, index);
}

// Whether the input's caret stands where its scroll would not keep it:
// scrolled out of view by the wheel, say.
bool caretScrolledAway(const RuntimeView& view, std::size_t index) {
  const WidgetNode& node = view.canvas.layout_nodes[index].node;
  if (!node.selection_range.set) return false;
  const std::optional<TextInputSight> sight = canvasTextInputSight(view, index);
  return textInputCaretIntoViewScrollOffset(node, view.canvas.theme, sight ? &*sight : nullptr) != node.value;
}

// Shows the edit in its node; none when it changes nothing. Errors leave
// the node as it was.
Result<std::optional<TextEditTrial>> showTextEdit(RuntimeView& view, std::uint64_t widget_id,
                                                  const CanvasWidgetTextEditRequest& request) {
  const std::optional<std::size_t> found = editableNodeIndex(view, widget_id);
  if (!found) return std::optional<TextEditTrial>{};
  const std::size_t index = *found;
  ViewCanvasState& canvas = view.canvas;
  WidgetNode& node = canvas.layout_nodes[index].node;
  // A read-only input keeps its text; caret moves, selections and commits apply.
  if (node.read_only != 0 && changesText(request.operation)) return std::optional<TextEditTrial>{};

  TextEditScratch& scratch = LazyTls<TextEditScratch>::get();
  const EditStart start = editStart(node);
  const std::optional<EditState> next = TRY(editedState(start, request, scratch));
  if (!next) return std::optional<TextEditTrial>{};
  // A caret key that leaves the text and the selection as they were (an
  // arrow at the text's end) still brings back a caret scrolled out of view.
  if (unchanged(node, *next) && (changesText(request.operation) || !caretScrolledAway(view, index))) {
    return std::optional<TextEditTrial>{};
  }
  const std::size_t count = canvasWidgetTree(view).size();
  TRY(measureTextStore(canvas, count, index, next->text));

  const TextEditTrial trial{index, count, node.text, node.selection_range, node.composition_range, node.value,
                            drawnBefore(view, index)};
  node.text = next->text;
  node.selection_range = {{next->anchor, next->focus}, true};
  node.composition_range = next->composition;
  scrollCanvasTextInputCaretIntoView(view, index);
  return std::optional<TextEditTrial>{trial};
}

void undoTextEdit(RuntimeView& view, const TextEditTrial& trial) {
  WidgetNode& node = view.canvas.layout_nodes[trial.index].node;
  node.text = trial.text;
  node.selection_range = trial.selection;
  node.composition_range = trial.composition;
  node.value = trial.value;
}

// The view's store takes the shown edit; semantics are collected again.
Status keepTextEdit(RuntimeView& view, const TextEditTrial& trial) {
  TRY(packTextStore(view.canvas, trial.count));
  return refreshCanvasWidgetSemantics(view);
}

// The rectangle to repaint: where the node was drawn and is drawn now.
std::optional<Rect> textEditDirty(const RuntimeView& view, const TextEditTrial& trial) {
  const Rect now = canvasWidgetDrawnExtent(view, trial.index);
  return canvasWidgetDirtyBounds(view, trial.index, *commands::unionOptionalBounds(trial.bounds_before, now));
}

struct TextEditCommit {
  const TextEditTrial& trial;
  std::uint64_t input_ns = 0;

  // Semantics collected ahead view the texts that packing the store moves:
  // they are collected again from the packed tree.
  static Status run(void* context, RuntimeView& view, CollectedWidgetSemantics) {
    const TextEditCommit& c = *static_cast<const TextEditCommit*>(context);
    if (c.input_ns != 0) {
      view.canvas.pending_input_ns = c.input_ns;
      view.canvas.last_input_ns = c.input_ns;
    }
    return keepTextEdit(view, c.trial);
  }
};

}  // namespace

Result<std::optional<Rect>> applyCanvasWidgetTextEdit(RuntimeView& view, std::uint64_t widget_id,
                                                      const CanvasWidgetTextEditRequest& request) {
  const WidgetChangeGuard guard;
  TRY(guard.taken());
  const std::optional<TextEditTrial> trial = TRY(showTextEdit(view, widget_id, request));
  if (!trial) return std::optional<Rect>{};
  TRY(keepTextEdit(view, *trial));
  return textEditDirty(view, *trial);
}

Result<std::optional<Rect>> editCanvasWidgetText(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id,
                                                 const CanvasWidgetTextEditRequest& request, std::uint64_t input_ns) {
  const WidgetChangeGuard guard;
  TRY(guard.taken());
  if (view_index >= runtime.view_count) return std::optional<Rect>{};
  RuntimeView& view = runtime.views[view_index];
  const std::optional<TextEditTrial> trial = TRY(showTextEdit(view, widget_id, request));
  if (!trial) return std::optional<Rect>{};
  // Where the node was and is drawn, what the edit's list draws of it
  // taken for the latter. With nothing of the node on the view (clipped
  // away, hidden) the list still takes the edit, so that it draws what the
  // tree holds when the node comes into sight without a rebuild.
  std::optional<Rect> dirty;
  TextEditCommit commit{*trial, input_ns};
  const CanvasWidgetDrawnChange change{.tree = canvasWidgetTree(view),
                                       .commit = &TextEditCommit::run,
                                       .context = &commit,
                                       .drawn_node = trial->index,
                                       .drawn_before = trial->bounds_before,
                                       .dirtied = &dirty};
  bool committed = false;
  const Result<bool> refreshed = refreshCanvasWidgetDisplayListForChange(runtime, view_index, change, committed);
  if (!refreshed) {
    if (!committed && view_index < runtime.view_count) undoTextEdit(runtime.views[view_index], *trial);
    return fail(refreshed.error());
  }
  return dirty;
}

std::optional<std::string_view> canvasWidgetSelectionSliceById(const RuntimeView& view, std::uint64_t widget_id,
                                                               bool text_inputs_only) {
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(view, widget_id);
  if (!index) return std::nullopt;
  const WidgetNode& node = view.canvas.layout_nodes[*index].node;
  if (node.disabled != 0) return std::nullopt;
  const bool text_widget = !text_inputs_only && node.kind == WidgetKind::text;
  if (!isEditableTextKind(node.kind) && !text_widget) return std::nullopt;
  return selectedText(node);
}

std::optional<std::string_view> canvasWidgetCopyText(const RuntimeView& view) {
  const ViewCanvasState& canvas = view.canvas;
  if (canvas.focused_widget_id != 0) {
    if (const auto text = canvasWidgetSelectionSliceById(view, canvas.focused_widget_id, true)) return text;
  }
  if (canvas.text_selection_owner_id == 0) return std::nullopt;
  return canvasWidgetSelectionSliceById(view, canvas.text_selection_owner_id, false);
}

std::optional<std::string_view> canvasWidgetEditableSelectionText(Runtime& runtime, std::uint32_t view_index,
                                                                  std::uint64_t widget_id) {
  if (view_index >= runtime.view_count) return std::nullopt;
  const RuntimeView& view = runtime.views[view_index];
  const std::optional<std::size_t> index = editableNodeIndex(view, widget_id);
  if (!index) return std::nullopt;
  return selectedText(view.canvas.layout_nodes[*index].node);
}

std::optional<std::string_view> editableSelectionText(Runtime& runtime, std::uint32_t view_index,
                                                      std::uint64_t widget_id) {
  return canvasWidgetEditableSelectionText(runtime, view_index, widget_id);
}

PasteText clampCanvasWidgetPasteText(const WidgetNode& node, std::uint64_t used, std::string_view text) {
  std::uint64_t replaced = 0;
  if (node.composition_range.set) {
    const std::uint64_t a = normalizedTextOffset(node.text, node.composition_range.value.start);
    const std::uint64_t b = normalizedTextOffset(node.text, node.composition_range.value.end);
    replaced = std::max(a, b) - std::min(a, b);
  } else if ((isEditableTextKind(node.kind) || node.kind == WidgetKind::text) && node.selection_range.set) {
    const std::uint64_t a = normalizedTextOffset(node.text, node.selection_range.value.start);
    const std::uint64_t b = normalizedTextOffset(node.text, node.selection_range.value.end);
    replaced = std::max(a, b) - std::min(a, b);
  }
  const std::uint64_t base = used > replaced ? used - replaced : 0;
  const std::uint64_t room = base > kViewTextStoreBytes ? 0 : kViewTextStoreBytes - base;
  if (text.size() <= room) return PasteText{text, false};
  // Cut before the character that would be split.
  std::uint64_t end = room;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return PasteText{text.substr(0, end), true};
}

}  // namespace teskar
