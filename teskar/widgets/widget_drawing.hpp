#pragma once

// Drawing a laid-out widget tree into canvas commands: siblings in z order,
// each node's opacity, transform, pixel snapping and backdrop blur, the
// emitter of its kind, its children (clipped, scrolled or hidden by a closed
// disclosure) and the restore of what it pushed. Emitters get a render copy
// of the node with hover, press and focus taken from the view's render state.
//
// Within one widget every diff id lies in its block (widget id × 16 + 0 … 15)
// and is distinct: the commands the traversal adds for a node (backdrop
// blur, children clip, the table separators' re-clip) take their usual part
// unless a command of the same widget already holds it, and then the lowest
// part of the block none holds. Emitter ids are never moved.
#include <cstdint>
#include <optional>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/widgets/drawn_place.hpp"
#include "teskar/widgets/model/widget_render_state.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct TextKeepBand;
struct WidgetScrollSemantics;
struct WidgetTextDrawForm;

// Group position codes: 0 alone, 1 first, 2 middle, 3 last.
inline constexpr std::uint8_t kWidgetGroupAlone = 0;

// One rebuild's widget part: empties this thread's label scratch, stores
// the union of the root frames as the scrim viewport, draws the roots, then
// every floating node that is neither hidden, under a hidden ancestor nor
// concealed by a collapsed disclosure, in tree order, above everything else.
Status emitWidgetTreeDisplayList(Builder& builder, WidgetLayoutTree tree, const WidgetRenderTheme& theme,
                                 const CanvasWidgetRenderState& state);
// The same with the text in `form` (text_draw_form.hpp): in the reduced form
// every widget draws what can be seen of its long texts, by the clips and
// transforms drawn before them.
Status emitWidgetTreeDisplayList(Builder& builder, WidgetLayoutTree tree, const WidgetRenderTheme& theme,
                                 const CanvasWidgetRenderState& state, const WidgetTextDrawForm& form);

// The children of the node at `parent_index` (or the roots when `has_parent`
// is false) in (z, tree index) order; floating children are left to the
// floating pass.
Status emitWidgetLayoutChildren(Builder& builder, WidgetLayoutTree tree, std::size_t parent_index, bool has_parent,
                                const WidgetRenderTheme& theme, const CanvasWidgetRenderState& state);

// One node and its subtree. Errors: DisplayListFull, InvalidTransform,
// WidgetDepthExceeded (a chain of 32 or more nested nodes) and any error of
// an emitter; a failed node may leave an unmatched push behind.
Status emitWidgetLayoutNode(Builder& builder, WidgetLayoutTree tree, std::size_t index,
                            const WidgetRenderTheme& theme, const CanvasWidgetRenderState& state,
                            std::uint8_t position_code);

// The copy of a node its emitter reads: laid-out frame (unsnapped), hover,
// press and focus ring from the render state, and the group position.
WidgetNode widgetRenderCopy(WidgetLayoutTree tree, std::size_t index, const CanvasWidgetRenderState& state,
                            std::uint8_t position_code);

// Where the texts being edited are drawn, for a cut of a list's texts to
// its room (text_draw_form.hpp): for each text input and text (plain or in
// rich spans) with a selection, the line of its caret (the selection's
// focus end; rank 0), and for a selection that is not collapsed its lines
// (rank 1), each taken back from the view through the transforms the node
// is drawn under and holding only the node's own texts (its index plus one,
// as WidgetTextDrawForm::drawn_by counts nodes); the node at `focused`
// first, then in tree order. Hidden nodes give none. Lines are walked down
// to the caret and the selection's ends (a text input's from the states
// kept by the count of its lines), or to the first line starting below
// `bottom` (view coordinates). Writes at most `out.size()` bands; answers
// the count.
std::size_t editedTextBands(WidgetLayoutTree tree, const WidgetRenderTheme& theme,
                            const CanvasWidgetRenderState& state, std::optional<std::size_t> focused, float bottom,
                            std::span<TextKeepBand> out);

// Where the texts of a node's own drawing go (not its children's), in the
// node's coordinates before its transform: the box of each text its
// emitter draws, or the clip it draws the text within; none when it draws
// no text. `copy` is the node as its emitter reads it (widgetRenderCopy).
std::optional<Rect> widgetOwnTextBounds(const WidgetNode& copy, const WidgetRenderTheme& theme);
// The same of the commands a node's emitter drew, `own`.
std::optional<Rect> widgetOwnTextBoundsIn(std::span<const CanvasCommand> own);

// The union of the root frames; none without roots.
std::optional<Rect> widgetLayoutRootBounds(WidgetLayoutTree tree);

// The clip a clipping node applies to its children (diff part 9).
CanvasClip widgetContentClip(const WidgetNode& copy, const WidgetRenderTheme& theme);

Status emitWidgetLayoutClippedChildren(Builder& builder, WidgetLayoutTree tree, std::size_t index,
                                       const WidgetRenderTheme& theme, const CanvasWidgetRenderState& state,
                                       const WidgetNode& copy);
Status emitWidgetLayoutScrollableChildren(Builder& builder, WidgetLayoutTree tree, std::size_t index,
                                          const WidgetRenderTheme& theme, const CanvasWidgetRenderState& state,
                                          const WidgetNode& copy);
// A line under every visible data row but the last.
Status emitTableRowSeparatorsLayout(Builder& builder, WidgetLayoutTree tree, std::size_t parent_index,
                                    const WidgetRenderTheme& theme, const WidgetNode& copy, bool scrollable);
// Track (part 2) and thumb (part 3) of a scroll container's vertical bar.
Status emitScrollViewScrollbar(Builder& builder, Rect frame, const WidgetScrollSemantics& scroll,
                               const WidgetRenderTheme& theme, std::uint64_t widget_id);

enum class AccordionDisclosure : std::uint8_t { collapsed = 0, clipped = 1, unclipped = 2 };
AccordionDisclosure accordionLayoutDisclosure(WidgetLayoutTree tree, std::size_t index, const WidgetNode& copy,
                                              const CanvasWidgetRenderState& state);

// Whether a node below the group, by its own focus flag, lights the group.
bool layoutSubtreeHasBakedFocus(WidgetLayoutTree tree, std::size_t index);
// Whether the first node with the focus-visible id is the group or below it.
bool layoutSubtreeHasFocusVisible(WidgetLayoutTree tree, std::size_t index, std::uint64_t focus_visible_id,
                                  bool present);

}  // namespace teskar
