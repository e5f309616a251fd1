#pragma once

// Editing the text inputs of a canvas view (text_field, input_field,
// search_field, search_input, text_area): the edit operations on a node's
// text, selection and composition, the editing keys, and the selections the
// clipboard takes. Every applied change rebuilds the view's text store, so
// slices of node texts stay valid only until the next edit of that view.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct Runtime;
struct RuntimeView;

// Applies one edit request to the first node carrying `widget_id` and
// answers the rectangle to repaint; none when nothing changed, for id 0, an
// unknown id, a node that is not an enabled text input, and a text-changing
// request on a read-only input. Errors: TextEditBufferTooSmall (the text
// would pass 65,536 bytes), WidgetTextTooLarge (the view's texts would) and
// WidgetChangeInProgress (called from inside a platform call of another
// install or edit on this thread: WidgetChangeGuard) leave everything
// unchanged; an error collecting semantics is answered after the edit was
// written.
Result<std::optional<Rect>> applyCanvasWidgetTextEdit(RuntimeView& view, std::uint64_t widget_id,
                                                      const CanvasWidgetTextEditRequest& request);

// The same edit on the view at `view_index`, kept only when the view can draw
// it: the node shows the edit while the view's display list is rebuilt, and
// the view's store takes it once the list is stored
// (refreshCanvasWidgetDisplayListForChange, which then dirties the answered
// rectangle, publishes and asks for a frame). A refused rebuild undoes the
// edit: text, caret, selection, composition, scroll offset, store, list and
// revisions are as they were, and its error is answered. A change stamps
// the view's input times with `input_ns` when it is not 0.
Result<std::optional<Rect>> editCanvasWidgetText(Runtime& runtime, std::uint32_t view_index, std::uint64_t widget_id,
                                                 const CanvasWidgetTextEditRequest& request,
                                                 std::uint64_t input_ns = 0);

// The text Copy takes from a view: the focused input's selection, else the
// selection of the view's selected static text.
std::optional<std::string_view> canvasWidgetCopyText(const RuntimeView& view);

struct PasteText {
  std::string_view text;
  bool truncated = false;
};

// `text` cut, at a character start, to what the view's text store (`used`
// bytes) can take once the node's composition or selection is replaced.
PasteText clampCanvasWidgetPasteText(const WidgetNode& node, std::uint64_t used, std::string_view text);

// The selected text of an enabled, editable input, for Cut; none without a
// non-empty selection.
std::optional<std::string_view> canvasWidgetEditableSelectionText(Runtime& runtime, std::uint32_t view_index,
                                                                  std::uint64_t widget_id);

}  // namespace teskar
