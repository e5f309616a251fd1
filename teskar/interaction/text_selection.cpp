/*
 * Turns a routed pointer press or drag into a caret or selection on one node of a view's laid-out
 * widget tree. A press first takes the static selection from its former owner, then tries the
 * search field's clear button, and last selects in an editable input or in static text; a drag
 * goes straight to the selecting step. Both paths bring the pointer into the node's coordinates,
 * map it to a byte offset, store the range on the node, then refresh semantics and repaint. State
 * lasts between events in the node's selection range, the pressed widget id and the view's
 * selection owner id, so a drag relies on what its press left there.
 */
#include "teskar/interaction/text_selection.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_scroll.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/text/text_edit_ops.hpp"
#include "teskar/text/text_geometry.hpp"
#include "teskar/text/text_spans.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/drawn_place.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/text_editing_drawing.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {

namespace {

enum class CharClass : std::uint8_t { word, space, punctuation };

// Sorts by one byte, so callers pass the first byte of a scalar; what is neither a word byte nor
// ASCII white space falls to punctuation.
CharClass classOf(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (isTextEditWordByte(b)) return CharClass::word;
  if (b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r' || b == ' ') return CharClass::space;
  return CharClass::punctuation;
}

// ----------------------------------------------------------------- static text

// The offset of a view point in a laid-out span line: inside a fragment the
// scalar boundary nearest the point, else the line's first or last offset.
std::uint64_t spanOffsetForPoint(const WidgetNode& node, Point point, const WidgetRenderTheme& theme) {
  const TextNodeSpanLayout layout = textNodeSpanLayout(node, theme);
  std::array<TextSpanFragment, kTextSpanFragmentLimit> fragments;
  const TextSpanLayout laid = layoutTextSpans(node.spans, layout.options, fragments);
  // Leaving here on zero lines also keeps `line_count - 1` below from wrapping.
  if (laid.fragments.empty() || laid.line_count == 0) return 0;
  // Offsets count through the span texts joined in order: spans "ab" and "cde" start at 0 and 2.
  // Callers apply the result to `node.text`, so it fits where that text is the same joined string.
  std::array<std::uint64_t, kTextSpanLimit> span_starts{};
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < node.spans.size() && i < kTextSpanLimit; ++i) {
    span_starts[i] = at;
    at += node.spans[i].text.size();
  }
  const float line_height = laid.line_height;
  const float dy = point.y - layout.content_origin.y;
  std::uint64_t line = 0;
  if (line_height > 0 && dy > 0 && std::isfinite(dy / line_height)) {
    line = static_cast<std::uint64_t>(std::min<double>(std::floor(dy / line_height), laid.line_count - 1));
  }
  const float x = point.x - layout.content_origin.x;
  // UINT64_MAX marks that no fragment of the line has been met; `first` and `last` gather the
  // line's bounds for a point outside its fragments.
  std::uint64_t first = UINT64_MAX;
  std::uint64_t last = 0;
  for (const TextSpanFragment& f : laid.fragments) {
    if (f.line_index != line || f.span_index >= node.spans.size() || f.span_index >= kTextSpanLimit) continue;
    const TextSpan& span = node.spans[f.span_index];
    // A fragment's text is a view into its span's text, so the pointer difference is its offset
    // there; a layout that copied the bytes would break this. Three bytes into a span that starts
    // at 2 gives 5.
    const std::uint64_t start = span_starts[f.span_index] + static_cast<std::uint64_t>(f.text.data() - span.text.data());
    first = std::min(first, start);
    last = std::max<std::uint64_t>(last, start + f.text.size());
    // The right edge is left out, so of two fragments that touch, just the one starting at the
    // edge claims the point.
    if (!(f.x <= x && x < f.x + f.width)) continue;
    float before = 0;
    for (std::uint64_t i = 0; i < f.text.size();) {
      const std::uint64_t end = textCharacterEnd(f.text, i);
      // Measures the whole prefix each time instead of adding up single characters. With f.x 0 and
      // one-byte characters ending at 8 and 20, x 13 is left of the second one's middle, 14, and
      // gives its start; x 15 passes it and gives the fragment's end.
      const float after = measureSpanSlice(span, f.text.substr(0, end), layout.options);
      if (f.x + (before + after) / 2 > x) return start + i;
      before = after;
      i = end;
    }
    return start + f.text.size();
  }
  if (first == UINT64_MAX) return 0;
  // A point right of some fragment's start but inside none, as in a gap or past the end, takes the
  // line's last offset.
  const bool left_of_all = std::none_of(laid.fragments.begin(), laid.fragments.end(), [&](const TextSpanFragment& f) {
    return f.line_index == line && f.x <= x;
  });
  return left_of_all ? first : last;
}

// ----------------------------------------------------------------- view changes

// Empties a search field through the text edit operations.
Status clearSearchField(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id) {
  const CanvasWidgetTextEditRequest clear{.operation = static_cast<std::uint8_t>(CanvasWidgetTextEditOperation::clear),
                                          .present = 1};
  TRY(editCanvasWidgetText(runtime, view_index, widget_id, clear));
  return {};
}

// Re-collects the view's semantics and repaints the node where it is
// drawn; with nothing of it on the view, the list still takes the change.
Status noteTextNodeChanged(Runtime& runtime, std::uint32_t view_index, std::size_t node_index) {
  RuntimeView& view = runtime.views[view_index];
  // A failure here returns before the repaint, though the caller's change to the node is already
  // made.
  TRY(refreshCanvasWidgetSemantics(view));
  return invalidateForCanvasWidgetDirty(runtime, view_index,
                                        canvasWidgetDirtyBounds(view, node_index, canvasWidgetDrawnExtent(view, node_index)));
}

// A press elsewhere takes the static selection away from its owner.
Status releaseSelectionOwner(Runtime& runtime, std::uint32_t view_index, std::uint64_t pressed_id) {
  ViewCanvasState& canvas = runtime.views[view_index].canvas;
  const std::uint64_t owner = canvas.text_selection_owner_id;
  // A press on the owner itself keeps its range, which `selectStaticText` then replaces. A pressed
  // id of 0, a press on no widget, releases whoever owns it.
  if (owner == 0 || owner == pressed_id) return {};
  // Cleared before the lookup, so an owner that has left the tree is forgotten too.
  canvas.text_selection_owner_id = 0;
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(runtime.views[view_index], owner);
  if (!index || !canvas.layout_nodes[*index].node.selection_range.set) return {};
  canvas.layout_nodes[*index].node.selection_range = {};
  return noteTextNodeChanged(runtime, view_index, *index);
}

// The anchor stays where the press put it and the focus follows the pointer, so the anchor may be
// the larger. Nodes store the pair unsorted as start and end of their `selection_range`; code that
// needs order must take min and max.
struct Selection {
  std::uint64_t anchor = 0;
  std::uint64_t focus = 0;
};

// The pointer in the coordinates of the node's frame, as the node is drawn.
std::optional<Point> pointerInNode(const RuntimeView& view, std::size_t index, const RoutedPointerInput& routed) {
  return widgetPointInNode(canvasWidgetTree(view), index, {routed.x, routed.y});
}

// The selection a press or drag at `point` (in the node's coordinates) asks
// of a text input; none when no offset lies under the point.
std::optional<Selection> inputSelection(const WidgetNode& node, Point point, const RoutedPointerInput& routed,
                                        const WidgetRenderTheme& theme) {
  const std::optional<std::uint64_t> under = textOffsetForWidgetPoint(node, point, theme);
  if (!under) return std::nullopt;
  const std::string_view text = node.text;
  const std::uint64_t offset = textCharacterStart(text, *under);
  const bool drag = routed.kind == WidgetPointerKind::drag;
  // Read even when no selection is set; the uses below check `set` first.
  const Selection present{node.selection_range.value.start, node.selection_range.value.end};
  // A single press puts a caret, and a drag moves just the focus: press at 3, drag to 8 gives (3,
  // 8), and back to 1 gives (3, 1).
  if (routed.click_count < 2) {
    if (!drag) return Selection{offset, offset};
    return Selection{node.selection_range.set ? present.anchor : offset, offset};
  }
  // Two clicks take a word; three or more take the line in a text area and the whole text in other
  // inputs.
  const ByteRange range = routed.click_count == 2 ? pointerWordRange(text, offset)
                          : node.kind == WidgetKind::text_area ? pointerLineRange(text, offset)
                                                                : ByteRange{0, text.size()};
  if (!drag || !node.selection_range.set) return Selection{range.start, range.end};
  // Dragging after a double or triple click grows the selection by whole
  // ranges, keeping what the press chose.
  const std::uint64_t lo = std::min(present.anchor, present.focus);
  const std::uint64_t hi = std::max(present.anchor, present.focus);
  // The far end becomes the anchor. In "foo bar baz" a double click on "bar" gives (4, 7);
  // dragging to offset 1 finds the word (0, 3) and gives (7, 0). A range inside the present
  // selection changes nothing.
  if (range.start < lo) return Selection{hi, range.start};
  if (range.end > hi) return Selection{lo, range.end};
  return present;
}

Status selectInInput(Runtime& runtime, std::uint32_t view_index, std::size_t index, const RoutedPointerInput& routed) {
  RuntimeView& view = runtime.views[view_index];
  WidgetNode& node = view.canvas.layout_nodes[index].node;
  const std::optional<Point> point = pointerInNode(view, index, routed);
  if (!point) return {};
  const std::optional<Selection> next = inputSelection(node, *point, routed, view.canvas.theme);
  if (!next) return {};
  const bool same = node.selection_range.set && node.selection_range.value.start == next->anchor &&
                    node.selection_range.value.end == next->focus;
  // Dropping a composition needs a repaint even when the selection stays equal.
  const bool changed = !same || node.composition_range.set;
  node.selection_range = {ByteRange{next->anchor, next->focus}, true};
  node.composition_range = {};
  // A caret placed on a line the clip cuts (a press on a text area's
  // padding, or on a line scrolled partly out) is brought whole into view,
  // also where the press left it where it was.
  const float offset = node.value;
  // May move `node.value`, the input's own scroll offset, which is why it is compared with the
  // earlier value below.
  scrollCanvasTextInputCaretIntoView(view, index);
  // Copied out before the repaint, after which `node` and `index` may no longer be valid.
  const std::uint64_t id = node.widget_id;
  if (changed || node.value != offset) TRY(noteTextNodeChanged(runtime, view_index, index));
  // The scroll views holding it follow the caret. Found again: repainting
  // may have called the platform.
  const std::optional<std::size_t> again = canvasWidgetNodeIndexById(runtime.views[view_index], id);
  // A node that is gone by now is no error.
  return again ? revealCanvasTextInputCaret(runtime, view_index, *again) : Status{};
}

Status selectStaticText(Runtime& runtime, std::uint32_t view_index, std::size_t index,
                        const RoutedPointerInput& routed) {
  RuntimeView& view = runtime.views[view_index];
  WidgetNode& node = view.canvas.layout_nodes[index].node;
  const bool drag = routed.kind == WidgetPointerKind::drag;
  // The press made its node the owner; a drag from a node that isn't the owner must not start a
  // selection.
  if (drag && view.canvas.text_selection_owner_id != node.widget_id) return {};
  const std::optional<Point> point = pointerInNode(view, index, routed);
  if (!point) return {};
  const std::uint64_t offset = textCharacterStart(node.text, staticTextOffsetForPoint(node, *point, view.canvas.theme));
  const std::uint64_t anchor = drag && node.selection_range.set ? node.selection_range.value.start : offset;
  const bool same = node.selection_range.set && node.selection_range.value.start == anchor &&
                    node.selection_range.value.end == offset;
  // The owner is compared as well, since a node may hold this range without being recorded as the
  // owner, and the next press elsewhere finds it through that id.
  if (same && view.canvas.text_selection_owner_id == node.widget_id) return {};
  node.selection_range = {ByteRange{anchor, offset}, true};
  // Overwrites the former owner without clearing its range, so `releaseSelectionOwner` has to run
  // earlier in the same press.
  view.canvas.text_selection_owner_id = node.widget_id;
  return noteTextNodeChanged(runtime, view_index, index);
}

// A press on the clear button of a search field with text empties it and
// ends the text stage.
Status pressClearButton(Runtime& runtime, std::uint32_t view_index, std::size_t index,
                        const RoutedPointerInput& routed, bool& handled) {
  const RuntimeView& view = runtime.views[view_index];
  const WidgetNode& node = view.canvas.layout_nodes[index].node;
  handled = false;
  if (node.kind != WidgetKind::search_field || node.text.empty() || node.disabled != 0) return {};
  const std::optional<Rect> button = textInputClearButtonRect(node, view.canvas.theme);
  const std::optional<Point> point = pointerInNode(view, index, routed);
  // Anything but a hit leaves `handled` false, and the press goes on to place the caret.
  if (!button || !point || !containsHalfOpen(*button, *point)) return {};
  handled = true;
  return clearSearchField(runtime, view_index, node.widget_id);
}

// Id 0 is refused because it stands for "no owner" in the view's state.
bool selectableStaticText(const WidgetNode& node) {
  return node.kind == WidgetKind::text && node.widget_id != 0 && node.hidden == 0 && node.disabled == 0 &&
         !node.text.empty();
}

}  // namespace

ByteRange pointerWordRange(std::string_view text, std::uint64_t offset) {
  if (text.empty()) return {};
  // Empty text has left already, so `size() - 1` can't wrap. In "foo_bar baz" offset 11 becomes
  // 10, the "z", and the run is (8, 11).
  const std::uint64_t at = textCharacterStart(text, std::min<std::uint64_t>(offset, text.size() - 1));
  const CharClass cls = classOf(text[at]);
  std::uint64_t lo = at;
  while (lo > 0) {
    // Steps back by whole scalars, so `lo` stays on a character boundary and the class is read
    // from a first byte.
    const std::uint64_t previous = textCharacterStart(text, lo - 1);
    if (classOf(text[previous]) != cls) break;
    lo = previous;
  }
  std::uint64_t hi = textCharacterEnd(text, at);
  while (hi < text.size() && classOf(text[hi]) == cls) hi = textCharacterEnd(text, hi);
  return {lo, hi};
}

ByteRange pointerLineRange(std::string_view text, std::uint64_t offset) {
  offset = std::min<std::uint64_t>(offset, text.size());
  // Searching from `offset - 1` keeps an offset that sits on a line feed with the line it ends: in
  // "one\ntwo", 3 gives (0, 3) and 4 gives (4, 7). Offset 0 is split off because the subtraction
  // would wrap.
  const std::size_t before = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  const std::size_t after = text.find('\n', offset);
  return {before == std::string_view::npos ? 0 : before + 1, after == std::string_view::npos ? text.size() : after};
}

std::uint64_t staticTextOffsetForPoint(const WidgetNode& node, Point point, const WidgetRenderTheme& theme) {
  if (!node.spans.empty()) return spanOffsetForPoint(node, point, theme);
  const TextRun run = staticTextDrawText(node, theme);
  // A point for which the layout has no offset counts as the start of the text.
  return layoutTextOffsetForPoint(run, run.options, point.x, point.y).value_or(0);
}

Status applyPointerTextSelection(Runtime& runtime, std::uint32_t view_index, const RoutedPointerInput& routed) {
  std::uint64_t id = 0;
  if (routed.kind == WidgetPointerKind::down) {
    id = routed.target.present != 0 ? routed.target.widget_id : 0;
    // Runs before the index lookup below, since its repaint may call the platform, and also for
    // presses on no widget or on one without text.
    TRY(releaseSelectionOwner(runtime, view_index, id));
  } else if (routed.kind == WidgetPointerKind::drag) {
    // The pressed widget, not the one under the pointer, so a drag that leaves the text still
    // extends its selection.
    id = runtime.views[view_index].canvas.pressed_widget_id;
  }
  // Ends presses on no widget, drags without a pressed one, and the other pointer kinds.
  if (id == 0) return {};
  const std::optional<std::size_t> index = canvasWidgetNodeIndexById(runtime.views[view_index], id);
  if (!index) return {};
  if (routed.kind == WidgetPointerKind::down) {
    bool handled = false;
    TRY(pressClearButton(runtime, view_index, *index, routed, handled));
    if (handled) return {};
  }
  const WidgetNode& node = runtime.views[view_index].canvas.layout_nodes[*index].node;
  if (isEditableTextKind(node.kind)) {
    // A disabled input takes no caret, though a press on it has already released the static
    // selection.
    if (node.disabled != 0) return {};
    return selectInInput(runtime, view_index, *index, routed);
  }
  if (selectableStaticText(node)) return selectStaticText(runtime, view_index, *index, routed);
  return {};
}

}  // namespace teskar
