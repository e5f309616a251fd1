#pragma once

// Scrolling of canvas views: wheel and keyboard scrolling of scroll views and
// text areas, the content extent of a scroll view, moving a scroll view's
// content, the pending scroll events, and keeping a text input's caret in
// view. A scroll view's offset is its node's value; its content moves by
// moving the frames of its descendants.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/interaction/widget_controls.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_tree.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {

struct RuntimeView;

enum class ScrollKeyAction : std::uint8_t { none = 0, by_delta = 4, to_start = 5, to_end = 6 };

struct ScrollKeyIntent {
  ScrollKeyAction action = ScrollKeyAction::none;
  float delta = 0;
  std::uint8_t down = 0;  // towards the end
  std::uint8_t up = 0;    // towards the start
  std::uint8_t present = 0;
};

// The viewport of a scroll view: its frame inside its padding, each inset at
// most the frame's size.
Rect canvasWidgetScrollViewport(const WidgetLayoutNode& layout);

// Scrolls node `node_index` by `delta` points. A scroll view (not a virtual
// one with an explicit item count of 0) moves its content and stores its
// scroll state; from the wheel with elastic allowed it may overscroll as its
// override or the theme says. A text area changes only its value. Other
// kinds, an empty viewport and an unchanged offset answer the empty result.
// The error of collecting semantics again comes after the change was written.
Result<CanvasWidgetControlChange> applyCanvasWidgetScroll(RuntimeView& view, std::size_t node_index, float delta,
                                                  bool from_wheel, bool elastic_allowed);

// The scroll a key down asks of a node: Home and End jump, the arrows move
// a line (35% of the page, at least 24 points), Page Up and Page Down a page
// (85%, at least a line). None with Control, Option or Command held, on a
// disabled node, and for other keys and phases.
ScrollKeyIntent widgetScrollKeyboardIntent(const WidgetNode& node, const CanvasWidgetKeyboardInput& key);

// Scrolls a scroll view to its start or end and stops its velocity.
Result<CanvasWidgetControlChange> applyCanvasWidgetScrollKeyboardTarget(RuntimeView& view, std::size_t node_index,
                                                                        bool to_end);

// Moves the subtree below node `node_index` (the following deeper nodes)
// down by `dy`; each moved node's own frame follows its laid-out frame.
void translateCanvasWidgetScrollDescendants(RuntimeView& view, std::size_t node_index, float dy);

// Lists a scroll view for a canvas_widget_scroll event, once.
void noteCanvasWidgetScrollEvent(RuntimeView& view, std::uint64_t widget_id);

// Where a node is seen on the view: the transform it is drawn under and
// the part of the view its clipping ancestors and the view's bounds leave
// it (widgetDrawnPlace); none when it draws nothing.
std::optional<TextInputSight> canvasTextInputSight(const RuntimeView& view, std::size_t node_index);

// Scrolls the scroll views holding a focused text input, innermost first,
// as far as brings its caret into the part of the view that shows it, when
// the input's own scroll cannot; then the input's own scroll follows, and
// what moved is repainted. Nothing for an input whose clip is seen whole.
Status revealCanvasTextInputCaret(Runtime& runtime, std::uint32_t view_index, std::size_t node_index);

// Moves a text input's scroll offset so that its caret shows, within the
// part of the input that is seen where an offset can put it there. Neither
// collects semantics nor invalidates.
void scrollCanvasTextInputCaretIntoView(RuntimeView& view, std::size_t node_index);

}  // namespace teskar
