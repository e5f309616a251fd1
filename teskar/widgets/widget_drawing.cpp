/*
 * Turns a laid-out widget tree into canvas commands in a Builder. drawChildren orders siblings by
 * z and calls drawNode for each one that does not float; drawNodeContent wraps the node in its
 * opacity, transform and blur, and drawContent runs the emitter that kKindDrawings holds for its
 * kind, then draws the children in that kind's way, which recurses. Walk carries the state of one
 * pass, and PartClaims picks diff id parts for a widget's clips and blur. Floating nodes are drawn
 * after the recursion by emitWidgetTreeDisplayList. The remaining functions measure text, clips,
 * edited lines and focus with the same rules.
 */
#include "teskar/widgets/widget_drawing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "teskar/base/lazy_tls.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/canvas/model/widget_render_scratch.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/chart_emitters.hpp"
#include "teskar/widgets/content_emitters.hpp"
#include "teskar/widgets/control_emitters.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/surface_chrome.hpp"
#include "teskar/widgets/text_draw_form.hpp"
#include "teskar/widgets/text_editing_drawing.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "teskar/widgets/widget_metrics.hpp"
#include "teskar/widgets/widget_semantics.hpp"
#include "teskar/widgets/widget_targets.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// Parts of one widget's block that its commands hold, bit k for part k.
struct PartClaims {
  std::uint16_t used = 0;

  // Parts run from 0 to 15; the cast drops the bit of a larger one.
  void hold(std::uint64_t part) { used |= static_cast<std::uint16_t>(1u << part); }
  bool holds(std::uint64_t part) const { return (used >> part) & 1u; }
  // The wanted part when free, else the lowest free one; holds the answer.
  std::uint64_t claim(std::uint64_t wanted) {
    // With parts 0, 1 and 9 held, claim(9) gives 2, the count of low one bits. With all 16 held
    // there is no free part, and the wanted one is shared.
    std::uint64_t part = wanted;
    if (holds(wanted) && used != 0xFFFF) part = static_cast<std::uint64_t>(std::countr_one(used));
    hold(part);
    return part;
  }
};

// The parts of `widget_id`'s block held by the commands [first, end).
std::uint16_t partsHeld(const Builder& b, std::size_t first, std::uint64_t widget_id) {
  // Widget id 0 is anonymous: its commands have no block of their own, so no part counts as held.
  if (widget_id == 0) return 0;
  std::uint16_t used = 0;
  const std::uint64_t base = widget_id * 16;
  for (std::size_t i = first; i < b.length; ++i) {
    const CanvasCommand& c = b.items[i];
    if (c.diff_id == 0 || !canvasCommandHasDiffId(c.kind)) continue;
    // An id below the block wraps to a huge number and fails the test below, so one comparison
    // checks both ends.
    const std::uint64_t part = c.diff_id - base;  // wraps like the ids
    if (part < 16) used |= static_cast<std::uint16_t>(1u << part);
  }
  return used;
}

// The state of one drawing pass, handed by reference down the recursion. The builder, state and
// form are borrowed and have to outlive it.
struct Walk {
  Builder& builder;
  WidgetLayoutTree tree;
  const CanvasWidgetRenderState& state;
  const WidgetTextDrawForm& form;
  std::uint64_t level = 0;  // nodes being drawn on the current chain
  // The clips and transforms drawn so far, followed in the reduced form.
  DrawnClipTracker clips{};
  // The node being drawn (its index plus one, 0 for none), and how far the
  // list's commands have their node written (form.drawn_by).
  std::uint32_t drawing = 0;
  std::size_t noted = 0;
};

// Writes the node being drawn for the commands appended since the last
// note, where the form asks for them.
void noteDrawnBy(Walk& w) {
  // The span may be shorter than the list, or empty; commands beyond its end are not noted.
  const std::span<std::uint32_t> by = w.form.drawn_by;
  const std::size_t end = std::min(w.builder.length, by.size());
  for (std::size_t i = std::min(w.noted, end); i < end; ++i) by[i] = w.drawing;
  // Moves on even past the end of the span. reduceDrawnTexts rewinds the builder only over the
  // current node's own commands, which come after this mark, so no noted entry goes stale.
  w.noted = w.builder.length;
}

constexpr WidgetTextDrawForm kFullTextForm{};

// ---------------------------------------------------------------- ordering

struct ZEntry {
  std::int32_t z = 0;
  std::uint32_t index = 0;
  // Kept from before the sort, because group positions follow tree order while drawing follows z.
  std::uint32_t visible_rank = 0;  // among the siblings not hidden, in tree order
};

// Sibling lists of every level being drawn share one per-thread stack: the
// lists on one chain are disjoint sets of nodes, so 1024 entries hold them
// all for a tree within the node limit.
struct SiblingStack {
  std::array<ZEntry, kWidgetNodeCapacity> entries;
  // First free entry. A level remembers it as its base, pushes its siblings above it and puts it
  // back when done, so a nested level cannot overwrite a list still being walked.
  std::size_t top = 0;
};

SiblingStack& siblingStack() {
  thread_local SiblingStack stack;
  return stack;
}

std::int32_t nodeZ(const WidgetNode& node, const WidgetRenderTheme& theme) {
  // A z set on the node wins over the kind's default from the theme.
  if (node.z_index.set) return node.z_index.value;
  switch (node.kind) {
    case tooltip: return theme.z_orders[1];
    case popover:
    case menu:
    case popup_menu: return theme.z_orders[2];
    default: return theme.z_orders[0];
  }
}

// End (exclusive) of the subtree of `index`.
std::size_t subtreeEnd(WidgetLayoutTree tree, std::size_t index) {
  // Nodes lie parent first with their depth, so a subtree is the run of deeper nodes straight
  // after its root.
  std::size_t end = index + 1;
  while (end < tree.size() && tree[end].depth > tree[index].depth) ++end;
  return end;
}

bool isChildOf(WidgetLayoutTree tree, std::size_t i, std::size_t parent, bool has_parent) {
  // Without a parent, the nodes asked for are the roots, those with no parent index.
  const std::optional<std::size_t> p = widgetParentIndex(tree, i);
  return has_parent ? p == parent : !p.has_value();
}

bool groupsPositions(WidgetLayoutTree tree, std::size_t parent, bool has_parent, const WidgetRenderTheme& theme) {
  if (!has_parent) return false;
  const WidgetNode& node = tree[parent].node;
  // Only a toolbar numbers its children, and only when they touch (no positive gap) or the theme
  // asks for group corners regardless of the gap.
  return node.kind == toolbar && (theme.keep_group_corners != 0 || !(node.gap > 0));
}

std::uint8_t positionCode(std::size_t rank, std::size_t visible) {
  // 0 stands alone, 1 is first, 2 in the middle, 3 last: three visible siblings get 1, 2, 3, two
  // get 1, 3 and a single one gets 0.
  if (visible < 2) return 0;
  if (rank == 0) return 1;
  return rank + 1 == visible ? 3 : 2;
}

Status drawNode(Walk& w, std::size_t index, const WidgetRenderTheme& theme, std::uint8_t position);

// Draws the children of `parent`, or the roots when has_parent is false, from low z to high.
// Siblings are gathered first, as the count of visible ones has to be known before a position can
// be given.
Status drawChildren(Walk& w, std::size_t parent, bool has_parent, const WidgetRenderTheme& theme) {
  const std::size_t first = has_parent ? parent + 1 : 0;
  const std::size_t end = has_parent ? subtreeEnd(w.tree, parent) : w.tree.size();
  const bool grouped = groupsPositions(w.tree, parent, has_parent, theme);
  SiblingStack& stack = siblingStack();
  const std::size_t base = stack.top;
  std::size_t visible = 0;
  for (std::size_t i = first; i < end; ++i) {
    if (!isChildOf(w.tree, i, parent, has_parent)) continue;
    if (stack.top >= stack.entries.size()) {
      // Gives back this level's entries before failing; the stack lives as long as the thread, and
      // a raised top would shrink it for later passes.
      stack.top = base;
      return fail(Error::WidgetNodeLimitReached);
    }
    stack.entries[stack.top++] = {nodeZ(w.tree[i].node, theme), static_cast<std::uint32_t>(i),
                                  static_cast<std::uint32_t>(visible)};
    // Hidden siblings take no rank, so the visible neighbours of a hidden button still get first,
    // middle and last without a hole.
    if (w.tree[i].node.hidden == 0) ++visible;
  }
  const std::span<ZEntry> siblings(stack.entries.data() + base, stack.top - base);
  // Entries go in in tree order, so siblings of one z keep it through the
  // index; a stable sort would take a buffer from the heap on every list.
  std::sort(siblings.begin(), siblings.end(),
            [](ZEntry a, ZEntry b) { return a.z != b.z ? a.z < b.z : a.index < b.index; });
  Status status;
  for (const ZEntry& entry : siblings) {
    const WidgetLayoutNode& child = w.tree[entry.index];
    // emitWidgetTreeDisplayList draws these later, above the rest. They were still counted in the
    // ranks.
    if (child.node.floating != 0) continue;
    const std::uint8_t code = grouped ? positionCode(entry.visible_rank, visible) : 0;
    status = drawNode(w, entry.index, theme, code);
    if (!status) break;
  }
  // Reached after a failed child too, since the loop breaks instead of returning.
  stack.top = base;
  return status;
}

// ---------------------------------------------------------------- pieces

Rect snappedFrame(Rect frame, const WidgetRenderTheme& theme) {
  // Without snapping the frame is passed on as it is, negative sizes included; with it, negative
  // sizes are folded before rounding.
  if (!widgetSnapsFrames(theme)) return frame;
  return snapWidgetRect(theme, standardizedRect(frame));
}

float backdropBlurRadius(const WidgetNode& node, const WidgetRenderTheme& theme) {
  float r = 0;
  // A positive radius on the node beats its preset, and the bound of 3 keeps the preset inside the
  // theme's table.
  if (node.backdrop_blur_radius > 0) {
    r = node.backdrop_blur_radius;
  } else if (node.backdrop_blur_preset.set && node.backdrop_blur_preset.value < 3) {
    r = theme.backdrop_blur_presets[node.backdrop_blur_preset.value];
  }
  // A negative or NaN preset becomes 0, which means no blur.
  return r > 0 ? r : 0;
}

Status pushClipWithPart(Builder& b, CanvasClip clip, std::uint64_t widget_id, std::uint64_t part) {
  // Replaces the id the clip came with, such as the fixed part 9 of widgetContentClip, by the part
  // the caller claimed.
  clip.diff_id = widgetDiffId(widget_id, part);
  return pushClip(b, clip);
}

bool drawsScrollBar(const WidgetNode& node) { return node.scroll_bar_hidden == 0; }

Status scrollBarOf(Walk& w, std::size_t index, const WidgetNode& copy, const WidgetRenderTheme& theme) {
  if (!drawsScrollBar(copy)) return {};
  // Called once the children's clip is popped, so the bar lies over the children and outside that
  // clip. Its metrics come from the laid-out tree, its frame from the snapped copy.
  return emitScrollViewScrollbar(w.builder, copy.frame, widgetScrollSemantics(w.tree, index), theme,
                                 copy.widget_id);
}

Status clippedChildren(Walk& w, std::size_t index, const WidgetNode& copy, const WidgetRenderTheme& theme,
                       PartClaims& claims) {
  // Without clipping no part is claimed, and part 9 stays free for a later clip.
  if (copy.clips_children == 0) return drawChildren(w, index, true, theme);
  TRY(pushClipWithPart(w.builder, widgetContentClip(copy, theme), copy.widget_id, claims.claim(9)));
  TRY(drawChildren(w, index, true, theme));
  return popClip(w.builder);
}

Status scrollableChildren(Walk& w, std::size_t index, const WidgetNode& copy, const WidgetRenderTheme& theme,
                          PartClaims& claims) {
  // A virtualised node clips even when clips_children is 0, as its items may reach past the
  // viewport. That clip is the plain frame with square corners under part 1; the rounded content
  // clip has part 9.
  const CanvasClip clip =
      copy.clips_children != 0 ? widgetContentClip(copy, theme) : CanvasClip{0, copy.frame, {}};
  TRY(pushClipWithPart(w.builder, clip, copy.widget_id, claims.claim(copy.clips_children != 0 ? 9 : 1)));
  TRY(drawChildren(w, index, true, theme));
  TRY(popClip(w.builder));
  return scrollBarOf(w, index, copy, theme);
}

Status separators(Walk& w, std::size_t index, const WidgetRenderTheme& theme, const WidgetNode& copy,
                  bool scrollable, PartClaims& claims);

Status bubbleChildren(Walk& w, std::size_t index, const WidgetNode& copy, const WidgetRenderTheme& theme,
                      PartClaims& claims) {
  // The children see the bubble's own tokens, while the reactions keep the surrounding theme and
  // come after the clip is popped.
  const WidgetRenderTheme content = bubbleContentTokens(copy, theme);
  TRY(clippedChildren(w, index, copy, content, claims));
  return emitBubbleWidgetReactions(w.builder, copy, theme);
}

// How a kind draws its children.
enum class Children : std::uint8_t { clipped, virtual_list, table, scroll_view, accordion, bubble };

using NodeEmitter = Status (*)(Builder&, const WidgetNode&, const WidgetRenderTheme&);

// What drawContent does for a kind. A null emitter means that the node draws no commands of its
// own before its children.
struct KindDrawing {
  NodeEmitter emit = nullptr;
  Children children = Children::clipped;
};

Status emitDialogNode(Builder& b, const WidgetNode& n, const WidgetRenderTheme& t) {
  // The scrim comes first so that the surface is painted over it; the drawer and the sheet keep
  // the same order.
  TRY(emitModalSurfaceScrim(b, n, t));
  return emitDialogSurfaceWidgetChrome(b, n, t);
}
Status emitDrawerNode(Builder& b, const WidgetNode& n, const WidgetRenderTheme& t) {
  TRY(emitModalSurfaceScrim(b, n, t));
  return emitDrawerSurfaceWidgetChrome(b, n, t);
}
Status emitSheetNode(Builder& b, const WidgetNode& n, const WidgetRenderTheme& t) {
  TRY(emitModalSurfaceScrim(b, n, t));
  return emitSheetSurfaceWidgetChrome(b, n, t);
}

// Indexed by the kind's value and built at compile time. A kind without a line here keeps the
// defaults, so it draws only its children, clipped when the node asks for it.
constexpr std::array<KindDrawing, kWidgetKindCount> kKindDrawings = [] {
  std::array<KindDrawing, kWidgetKindCount> t{};
  const auto set = [&t](WidgetKind k, NodeEmitter e, Children c = Children::clipped) {
    t[static_cast<std::size_t>(k)] = {e, c};
  };
  set(grid, nullptr, Children::virtual_list);
  set(list, nullptr, Children::virtual_list);
  set(table, nullptr, Children::table);
  set(data_grid, nullptr, Children::table);
  set(scroll_view, nullptr, Children::scroll_view);
  set(tabs_list, &emitTabsListWidgetChrome);
  set(accordion, &emitAccordionWidgetChrome, Children::accordion);
  set(message_bubble, &emitBubbleWidgetChrome, Children::bubble);
  set(resizable_panel, &emitPanelWidgetChrome);
  set(panel, &emitPanelWidgetChrome);
  set(alert, &emitAlertWidgetChrome);
  set(card, &emitCardWidgetChrome);
  set(popover, &emitPopoverWidgetChrome);
  set(menu, &emitMenuSurfaceWidgetChrome);
  set(popup_menu, &emitMenuSurfaceWidgetChrome);
  set(dialog, &emitDialogNode);
  set(drawer, &emitDrawerNode);
  set(sheet, &emitSheetNode);
  set(text, &emitTextWidget);
  set(icon, &emitIconWidget);
  set(image, &emitImageWidget);
  set(avatar, &emitAvatarWidget);
  set(badge, &emitBadgeWidget);
  set(separator, &emitSeparatorWidget);
  set(skeleton, &emitSkeletonWidget);
  set(split_divider, &emitSplitDividerWidget);
  set(status_bar, &emitStatusBarWidget);
  set(data_row, &emitDataRowWidgetWash);
  set(data_cell, &emitDataCellContent);
  set(chart, &emitChartWidget);
  set(button, &emitButtonWidget);
  set(toggle_button, &emitButtonWidget);
  set(selectable_button, &emitButtonWidget);
  set(icon_button, &emitIconButtonWidget);
  set(select, &emitSelectWidget);
  set(text_field, &emitTextFieldWidget);
  set(input_field, &emitTextFieldWidget);
  set(text_area, &emitTextFieldWidget);
  set(search_field, &emitSearchFieldWidget);
  set(search_input, &emitSearchFieldWidget);
  set(input_group, &emitInputGroupWidget);
  set(segmented_item, &emitSegmentedControlWidget);
  set(checkbox, &emitCheckboxWidget);
  set(radio, &emitRadioWidget);
  set(toggle, &emitToggleWidget);
  set(slider, &emitSliderWidget);
  set(progress, &emitProgressWidget);
  set(spinner, &emitSpinnerWidget);
  set(tooltip, &emitTooltipWidget);
  set(menu_item, &emitMenuItemWidget);
  set(list_item, &emitListItemWidget);
  return t;
}();

// Whether an input group shows its focus ring.
bool inputGroupFocused(const Walk& w, std::size_t index, const WidgetNode& copy) {
  // The copy already has the render state applied. When that state says anything about focus it
  // alone decides for the descendants too; the focus flags stored in the tree count only when it
  // is silent.
  if (copy.focused != 0) return true;
  if (w.state.focused.present || w.state.focus_visible.present) {
    return layoutSubtreeHasFocusVisible(w.tree, index, w.state.focus_visible.id, w.state.focus_visible.present);
  }
  return layoutSubtreeHasBakedFocus(w.tree, index);
}

// Parts a node's later commands keep for themselves, so a moved clip never
// takes them: the scroll bar, the bubble's reactions, a row's separator.
std::uint16_t laterParts(const WidgetNode& node, Children children) {
  std::uint16_t parts = 0;
  // A list or table scrolls only when virtualised, the same condition under which drawContent
  // calls scrollableChildren.
  const bool scrolls = children == Children::scroll_view ||
                       ((children == Children::virtual_list || children == Children::table) && node.virtualised);
  if (scrolls && drawsScrollBar(node)) parts |= (1u << 2) | (1u << 3);
  if (children == Children::bubble) parts |= (1u << 4) | (1u << 5) | (1u << 6);
  // The row's own drawing does not use this part: the table draws the line later, under the row's
  // widget id (emitTableRowSeparatorsLayout).
  if (node.kind == data_row) parts |= 1u << 2;
  return parts;
}

// The commands one node drew, set aside while its texts are drawn again in
// the reduced form; too large for the stack.
struct NodeCommands {
  CanvasCommand items[kDisplayListCommandCapacity];
};

// One node's own commands, drawn apart from any list to see where its
// texts go; too large for the stack.
struct OwnCommands {
  Builder builder;
  CanvasCommand items[kDisplayListCommandCapacity];
};

// Draws again, in the reduced form, the runs of the commands the node drew
// from `from` on that the form draws in pieces (text_draw_form.hpp), each
// where the clips and transforms drawn before it let it be seen; `edited`
// when the node has a selection.
Status reduceDrawnTexts(Walk& w, std::size_t from, std::uint64_t widget_id, bool edited) {
  Builder& b = w.builder;
  const auto cut = [&](const CanvasCommand& c) {
    return c.kind == CanvasCommandKind::draw_text && drawsTextInPieces(c.text, w.form);
  };
  // Leaves at once when no run needs cutting, which spares the copy and the replay.
  if (std::none_of(b.items + from, b.items + b.length, cut)) return {};
  // One buffer per thread is enough, because the replay ends before the node's children are drawn
  // and so is not entered twice at a time.
  NodeCommands& drawn = LazyTls<NodeCommands>::get();
  const std::size_t count = b.length - from;
  std::copy_n(b.items + from, count, drawn.items);
  // The commands are replayed from the copy: one text may become several pieces, and writing in
  // place would overwrite commands not read yet.
  b.length = from;
  std::uint64_t run = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const CanvasCommand& c = drawn.items[i];
    if (!cut(c)) {
      TRY(append(b, c));
      continue;
    }
    // Catches up with what has been replayed so far, so the area reflects the clips and transforms
    // in force at this run and not those at the end of the node.
    w.clips.follow(b);
    TextDrawArea area = w.clips.area(w.form);
    area.edited = edited;
    // Numbers the cut runs of this node from 0; commands passed through unchanged do not count.
    TRY(appendTextInPieces(b, c, area, {.widget_id = widget_id, .run = run++}));
  }
  return {};
}

Status drawContent(Walk& w, std::size_t index, WidgetNode& copy, const WidgetRenderTheme& theme,
                   std::optional<std::size_t> blur_at) {
  const std::size_t kind_index = static_cast<std::size_t>(copy.kind);
  // A kind value outside the table gets the defaults and draws only its children.
  const KindDrawing drawing = kind_index < kKindDrawings.size() ? kKindDrawings[kind_index] : KindDrawing{};
  // Taken after the opacity, transform and blur commands, so only the emitter's commands are
  // looked at and replayed below.
  const std::size_t emit_start = w.builder.length;
  // A text being edited is drawn by lines, whose lines a cut to the room
  // keeps first (editedTextBands).
  const bool edited = w.tree[index].node.selection_range.set;
  if (drawing.emit != nullptr) {
    if (copy.kind == input_group) {
      // A group shows its ring when a field inside it has the focus. The change is made on a
      // second copy, so the steps after the emitter still see the node's own flag.
      WidgetNode group = copy;
      group.focused = inputGroupFocused(w, index, copy) ? 1 : 0;
      TRY(drawing.emit(w.builder, group, theme));
    } else if (w.form.reduced && isEditableTextKind(copy.kind)) {
      // Editable kinds have emitters that reduce their text while drawing it, so the area is
      // worked out beforehand; the other kinds are drawn in full and then cut by reduceDrawnTexts.
      w.clips.follow(w.builder);
      TextDrawArea area = w.clips.area(w.form);
      area.edited = edited;
      const bool search = copy.kind == search_field || copy.kind == search_input;
      TRY(search ? emitReducedSearchFieldWidget(w.builder, copy, theme, area, w.form)
                 : emitReducedTextFieldWidget(w.builder, copy, theme, area, w.form));
    } else if (w.form.reduced) {
      w.clips.follow(w.builder);
      TRY(drawing.emit(w.builder, copy, theme));
      TRY(reduceDrawnTexts(w, emit_start, copy.widget_id, edited));
    } else {
      TRY(drawing.emit(w.builder, copy, theme));
    }
  }
  // Measured here, before the children add commands to the same list, so the bounds hold this
  // node's own texts only.
  if (WidgetOwnTextsSeen* seen = w.form.seen; seen != nullptr && seen->index == index) {
    seen->drawn = true;
    seen->texts = widgetOwnTextBoundsIn(std::span(w.builder.items + emit_start, w.builder.length - emit_start));
  }
  // The parts the emitter really used, read back from its commands; the clips below have to avoid
  // them.
  PartClaims claims{partsHeld(w.builder, emit_start, copy.widget_id)};
  if (blur_at) {
    // The blur went in before the emitter ran, with part 12 assumed free. It is numbered again now
    // that the used parts are known; the replay above starts after it, so its index still holds.
    CanvasCommand& blur = w.builder.items[*blur_at];
    blur.diff_id = widgetDiffId(copy.widget_id, claims.claim(12));
  }
  claims.used |= laterParts(copy, drawing.children);
  switch (drawing.children) {
    case Children::clipped: return clippedChildren(w, index, copy, theme, claims);
    case Children::bubble: return bubbleChildren(w, index, copy, theme, claims);
    case Children::virtual_list:
      if (copy.virtualised) return scrollableChildren(w, index, copy, theme, claims);
      return clippedChildren(w, index, copy, theme, claims);
    case Children::table:
      if (copy.virtualised) {
        TRY(scrollableChildren(w, index, copy, theme, claims));
      } else {
        // The separators come after the children in both cases, so the row backgrounds do not
        // cover them.
        TRY(clippedChildren(w, index, copy, theme, claims));
      }
      return separators(w, index, theme, copy, copy.virtualised != 0, claims);
    case Children::scroll_view:
      // A scroll view clips to its frame with square corners whatever clips_children says.
      TRY(pushClipWithPart(w.builder, {0, copy.frame, {}}, copy.widget_id, claims.claim(1)));
      TRY(drawChildren(w, index, true, theme));
      TRY(popClip(w.builder));
      return scrollBarOf(w, index, copy, theme);
    case Children::accordion:
      // Collapsed skips the whole subtree. The clip is pushed only where the content may reach
      // past the frame.
      switch (accordionLayoutDisclosure(w.tree, index, copy, w.state)) {
        case AccordionDisclosure::collapsed: return {};
        case AccordionDisclosure::unclipped: return drawChildren(w, index, true, theme);
        case AccordionDisclosure::clipped:
          TRY(pushClipWithPart(w.builder, {0, copy.frame, {}}, copy.widget_id, claims.claim(9)));
          TRY(drawChildren(w, index, true, theme));
          return popClip(w.builder);
      }
  }
  return {};
}

// Whether a transform of finite values flattens what it draws: a
// determinant of 1e-6 or less in magnitude.
bool flattens(const float (&m)[6]) {
  // A scale of 0.0005 both ways gives 2.5e-7 and flattens; 0.01 both ways gives 1e-4 and does not.
  // A non-finite matrix or determinant gives false, which drawNodeContent treats as a hidden node.
  const float det = m[0] * m[3] - m[1] * m[2];
  return isFiniteAffine(affineOf(m)) && std::isfinite(det) && !(std::fabs(det) > 0.000001f);
}

Status drawNodeContent(Walk& w, std::size_t index, const WidgetRenderTheme& theme, std::uint8_t position) {
  const WidgetNode& node = w.tree[index].node;
  // Checked first, so a hidden subtree costs nothing and cannot fail on its depth or its
  // transform.
  if (node.hidden != 0) return {};
  // `level` counts the ancestors being drawn, so the recursion stops before it can grow past the
  // limit.
  if (w.level >= kWidgetDepthLimit) return fail(Error::WidgetDepthExceeded);
  WidgetNode copy = widgetRenderCopy(w.tree, index, w.state, position);
  // A frame that is not a finite rectangle has no place on the canvas: the
  // node and its subtree draw nothing.
  if (!isFiniteRect(copy.frame)) return {};
  const float opacity = std::clamp(node.opacity, 0.0f, 1.0f);
  // Also catches NaN, which passes through the clamp. An opacity above 1 was clamped to 1 and
  // pushes nothing.
  if (!(opacity > 0)) return {};
  const bool transformed = !isIdentity(node.transform);
  if (transformed && !widgetTransformInvertible(node)) {
    // A flattened transform refuses the list; one that cannot be drawn at
    // all (not finite, or overflowing) hides its node, as hit tests and
    // focus take it.
    if (flattens(node.transform)) return fail(Error::InvalidTransform);
    return {};
  }
  // Pushed before the transform and popped after it is undone, so that the two nest.
  if (opacity < 1) {
    CanvasCommand push;
    push.kind = CanvasCommandKind::push_opacity;
    push.opacity = opacity;
    TRY(append(w.builder, push));
  }
  if (transformed) TRY(appendTransform(w.builder, node.transform));
  // Snapped only here, after the finite check; the emitter, the clips and the scroll bar all take
  // this frame from the copy.
  copy.frame = snappedFrame(copy.frame, theme);
  std::optional<std::size_t> blur_at;
  const float blur_radius = backdropBlurRadius(node, theme);
  if (blur_radius > 0 && copy.frame.width != 0 && copy.frame.height != 0) {
    CanvasCommand blur;
    blur.kind = CanvasCommandKind::blur;
    blur.diff_id = widgetDiffId(copy.widget_id, 12);
    blur.rect = copy.frame;
    blur.radius = blur_radius;
    // Appended before the node's own commands, so the blur works on what is already painted behind
    // it.
    TRY(append(w.builder, blur));
    // Kept so that drawContent can number this command again once the emitter's parts are known.
    blur_at = w.builder.length - 1;
  }
  ++w.level;
  const Status drawn = drawContent(w, index, copy, theme, blur_at);
  // Lowered before the status is looked at, so a failure leaves the level as it was found.
  --w.level;
  TRY(drawn);
  // Undone by the command that restores the transform in force before.
  if (transformed) TRY(appendUndoTransform(w.builder, node.transform));
  if (opacity < 1) {
    CanvasCommand pop;
    pop.kind = CanvasCommandKind::pop_opacity;
    TRY(append(w.builder, pop));
  }
  return {};
}

// Draws the node at `index`, noting it as the node that drew its own
// commands (its children's are theirs).
Status drawNode(Walk& w, std::size_t index, const WidgetRenderTheme& theme, std::uint8_t position) {
  const std::uint32_t outer = w.drawing;
  // Commands still pending belong to the outer node and are written before `drawing` changes. If
  // node 0 draws three commands, its child 1 two and node 0 then pops its clip, the notes read 1,
  // 1, 1, 2, 2, 1.
  noteDrawnBy(w);
  w.drawing = static_cast<std::uint32_t>(index + 1);
  const Status drawn = drawNodeContent(w, index, theme, position);
  noteDrawnBy(w);
  // Restored on failure too; what the outer node appends from here on is its own again.
  w.drawing = outer;
  return drawn;
}

Status separators(Walk& w, std::size_t index, const WidgetRenderTheme& theme, const WidgetNode& copy,
                  bool scrollable, PartClaims& claims) {
  if (scrollable) {
    // A second clip, as the children's is already popped. If that one took part 9, this claim
    // falls to the lowest free part: with 2, 3 and 9 held, part 0.
    TRY(pushClipWithPart(w.builder, {0, copy.frame, {}}, copy.widget_id, claims.claim(9)));
  }
  // Passes false because the clip is handled here with a claimed part; the function's own clip
  // uses the fixed part 9.
  TRY(emitTableRowSeparatorsLayout(w.builder, w.tree, index, theme, copy, false));
  if (scrollable) TRY(popClip(w.builder));
  return {};
}

float snapIfOn(const WidgetRenderTheme& theme, float v) {
  return widgetSnapsFrames(theme) ? snapToPixel(v, theme.snap_scale) : v;
}

}  // namespace

WidgetNode widgetRenderCopy(WidgetLayoutTree tree, std::size_t index, const CanvasWidgetRenderState& state,
                            std::uint8_t position_code) {
  const WidgetLayoutNode& laid_out = tree[index];
  WidgetNode copy = laid_out.node;
  // The frame comes from the layout, not from the one stored in the node.
  copy.frame = laid_out.frame;
  const std::uint64_t id = copy.widget_id;
  // Id 0 matches nothing, so anonymous widgets do not all light up together.
  const auto is = [id](const OptionalWidgetId& s) -> std::uint8_t { return id != 0 && s.id == id ? 1 : 0; };
  // State that is present replaces the node's flag, also with 0 when it names another widget;
  // absent state leaves the flag alone.
  if (state.hovered.present) copy.hovered = is(state.hovered);
  if (state.pressed.present) copy.pressed = is(state.pressed);
  if (state.focused.present || state.focus_visible.present) {
    // The drawn focus follows focus_visible alone: a widget that is focused without it shows no
    // focus.
    copy.focused = state.focus_visible.present ? is(state.focus_visible) : 0;
  }
  // Keeps the two bits that hold the codes 0 to 3 of positionCode.
  copy.group_position = position_code & 3;
  return copy;
}

Status emitWidgetLayoutChildren(Builder& builder, WidgetLayoutTree tree, std::size_t parent_index, bool has_parent,
                                const WidgetRenderTheme& theme, const CanvasWidgetRenderState& state) {
  // An index outside the tree draws nothing and is a success. Floating descendants are left out
  // here, as only the whole-tree pass draws them.
  if (has_parent && parent_index >= tree.size()) return {};
  Walk walk{builder, tree, state, kFullTextForm};
  return drawChildren(walk, parent_index, has_parent, theme);
}

Status emitWidgetLayoutNode(Builder& builder, WidgetLayoutTree tree, std::size_t index,
                            const WidgetRenderTheme& theme, const CanvasWidgetRenderState& state,
                            std::uint8_t position_code) {
  if (index >= tree.size()) return {};
  // A fresh walk starts at level 0, so the depth limit counts from this node and not from the
  // tree's root.
  Walk walk{builder, tree, state, kFullTextForm};
  return drawNode(walk, index, theme, position_code);
}

Status emitWidgetTreeDisplayList(Builder& builder, WidgetLayoutTree tree, const WidgetRenderTheme& theme,
                                 const CanvasWidgetRenderState& state) {
  return emitWidgetTreeDisplayList(builder, tree, theme, state, kFullTextForm);
}

Status emitWidgetTreeDisplayList(Builder& builder, WidgetLayoutTree tree, const WidgetRenderTheme& theme,
                                 const CanvasWidgetRenderState& state, const WidgetTextDrawForm& form) {
  // Per-pass state kept outside the walk is set before the first node is drawn.
  resetFrameLabels(widgetRenderScratch());
  scrimViewport() = widgetLayoutRootBounds(tree);
  Walk walk{builder, tree, state, form};
  // Clears notes of an earlier pass, so entries that no node writes read 0.
  std::fill(form.drawn_by.begin(), form.drawn_by.end(), 0u);
  // Commands already in the builder were drawn by no node of this tree and keep their 0.
  walk.noted = builder.length;
  TRY(drawChildren(walk, 0, false, theme));
  // Floating nodes go on top in tree order, without regard to z. They are drawn straight from the
  // tree, outside the clips, opacities and transforms that their ancestors push.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (tree[i].node.floating == 0) continue;
    // drawNode looks only at the node's own hidden flag, so hidden ancestors and closed
    // disclosures have to be asked about here.
    if (widgetLayoutNodeHiddenOrInHidden(tree, i) || isWidgetConcealedByDisclosure(tree, i)) continue;
    TRY(drawNode(walk, i, theme, 0));
  }
  return {};
}

namespace {

// Each byte offset lies on the last line starting at or before it; a line
// starting below `bottom` ends the walk and stands for every offset after
// it. The walk goes on from `lines`, a state before the line of `low`.
EditedLineTops editedLineTops(const TextRun& run, TextLineIterator lines, std::uint64_t caret, std::uint64_t low,
                              std::uint64_t high, float bottom) {
  // Stands in for both boxes when the walk yields no line. Boxes have height 0: they mark tops,
  // and the line height travels beside them.
  const Rect first{run.x, run.y - run.size, 0, 0};
  EditedLineTops tops{first, first, lines.line_height};
  const std::uint64_t last = std::max(caret, high);
  while (const std::optional<TextLine> line = lines.next()) {
    // With lines starting at 0, 10 and 20, low 5 and high 12, the selection joins the first two
    // lines and the third ends the walk.
    if (line->byte_start > last) break;
    const float top = line->baseline - run.size;
    const Rect box{line->x, top, line->width, 0};
    // Overwritten by each later line that still starts at or before the caret, so the last such
    // line stays.
    if (line->byte_start <= caret) tops.caret = box;
    if (line->byte_start <= low) {
      tops.selected = box;
    } else if (line->byte_start <= high) {
      tops.selected = boundingBox(tops.selected, box);
    }
    // Tested after the line is recorded, so the first line below the bottom still counts.
    if (top > bottom) break;
  }
  return tops;
}

// The line tops of a node with a selection, as it draws its text: a text
// input's run, its lines found from the states the count of its lines kept
// (so an edit far down a long text walks a few lines, not all above it);
// a plain text's run (lines split at line breaks only); a text drawn in
// rich spans by its fragments. None for other kinds.
std::optional<EditedLineTops> editedLineTopsOf(const WidgetNode& copy, const WidgetRenderTheme& theme,
                                               std::uint64_t caret, std::uint64_t low, std::uint64_t high,
                                               float bottom) {
  if (isEditableTextKind(copy.kind)) {
    TextLineMarks& marks = LazyTls<TextLineMarks>::get();
    const TextRun run = textInputRun(copy, theme, marks);
    // textInputRun has to come first, as it is handed the marks that this start is looked up in.
    TextLineIterator lines = textLineWalkStart(marks, TextLineIterator::start(run, run.options), low);
    lines.moveTo(run.x, run.y);
    return editedLineTops(run, lines, caret, low, high, bottom);
  }
  if (copy.kind != text) return std::nullopt;
  if (!copy.spans.empty()) return textSpanEditedLineTops(copy, theme, caret, low, high);
  const TextRun run = staticTextDrawText(copy, theme);
  return editedLineTops(run, TextLineIterator::start(run, run.options), caret, low, high, bottom);
}

// Appends the bands of the node at `index` that `out` has room for, placed
// down the view through the transforms the node is drawn under.
void appendEditedBands(WidgetLayoutTree tree, std::size_t index, const WidgetRenderTheme& theme,
                       const CanvasWidgetRenderState& state, float bottom, std::span<TextKeepBand> out,
                       std::size_t& count) {
  const WidgetNode& node = tree[index].node;
  // A node takes part by having a selection; a bare caret is a selection whose two ends are equal.
  if (!node.selection_range.set || widgetLayoutNodeHiddenOrInHidden(tree, index)) return;
  WidgetNode copy = widgetRenderCopy(tree, index, state, kWidgetGroupAlone);
  copy.frame = snappedFrame(copy.frame, theme);
  // Both offsets are moved to the start of a character, so neither falls inside a multi-byte one.
  const std::uint64_t anchor = textCharacterStart(copy.text, node.selection_range.value.start);
  const std::uint64_t caret = textCharacterStart(copy.text, node.selection_range.value.end);
  // The selection may run backwards: start 12 and end 5 give caret 5, low 5 and high 12.
  const std::uint64_t low = std::min(anchor, caret);
  const std::uint64_t high = std::max(anchor, caret);
  const Affine transform = widgetDrawnTransform(tree, index);
  const std::optional<EditedLineTops> tops =
      editedLineTopsOf(copy, theme, caret, low, high, textTopAtViewBottom(transform, bottom));
  if (!tops) return;
  const auto put = [&](Rect box, std::uint8_t rank) {
    const std::optional<TextKeepBand> band =
        textKeepBand(transform, box, tops->line_height, rank, static_cast<std::uint32_t>(index + 1));
    // Once `out` is full, further bands are dropped without an error, so the order of the calls
    // decides which are kept.
    if (band && count < out.size()) out[count++] = *band;
  };
  // The caret's line has rank 0 and goes in before the selection's lines with rank 1; a bare caret
  // adds just the one band.
  put(tops->caret, 0);
  if (low != high) put(tops->selected, 1);
}

}  // namespace

std::size_t editedTextBands(WidgetLayoutTree tree, const WidgetRenderTheme& theme,
                            const CanvasWidgetRenderState& state, std::optional<std::size_t> focused, float bottom,
                            std::span<TextKeepBand> out) {
  std::size_t count = 0;
  // The focused node goes first, so its bands find room before those of other nodes. An index
  // outside the tree is ignored.
  if (focused && *focused < tree.size()) appendEditedBands(tree, *focused, theme, state, bottom, out, count);
  for (std::size_t i = 0; i < tree.size(); ++i) {
    // Without a focused node the comparison holds for each index, so the whole tree is walked.
    if (i != focused) appendEditedBands(tree, i, theme, state, bottom, out, count);
  }
  return count;
}

std::optional<Rect> widgetOwnTextBounds(const WidgetNode& copy, const WidgetRenderTheme& theme) {
  const std::size_t kind_index = static_cast<std::size_t>(copy.kind);
  const KindDrawing drawing = kind_index < kKindDrawings.size() ? kKindDrawings[kind_index] : KindDrawing{};
  if (drawing.emit == nullptr) return std::nullopt;
  // Draws into a per-thread buffer instead of a list, so measuring leaves the caller's commands
  // untouched.
  OwnCommands& own = LazyTls<OwnCommands>::get();
  Builder& b = own.builder;
  startBuilder(b, own.items);
  // A node whose commands do not fit draws nothing (the list refuses it).
  if (!drawing.emit(b, copy, theme)) return std::nullopt;
  return widgetOwnTextBoundsIn(builtCommands(b));
}

std::optional<Rect> widgetOwnTextBoundsIn(std::span<const CanvasCommand> own) {
  DrawnClipTracker clips;
  std::optional<Rect> bounds;
  for (std::size_t i = 0; i < own.size(); ++i) {
    const CanvasCommand& c = own[i];
    if (c.kind != CanvasCommandKind::draw_text) continue;
    // Follows only the commands before this text; a clip pushed later does not confine it.
    clips.follow(own.first(i));
    // The tracker starts empty, so the bounds are in the node's own space, without the transforms
    // of its ancestors.
    const TextDrawArea area = clips.area(kFullTextForm);
    // A clipped text is drawn within its clip: the clip stands for it
    // without laying the text out again.
    if (area.clip) {
      bounds = commands::unionOptionalBounds(bounds, *area.clip);
      continue;
    }
    const std::optional<Rect> local = canvasCommandBounds(c);
    if (local) bounds = commands::unionOptionalBounds(bounds, drawnCommandBox(c, *local, area.transform));
  }
  return bounds;
}

std::optional<Rect> widgetLayoutRootBounds(WidgetLayoutTree tree) {
  std::optional<Rect> bounds;
  // Joins the frames of the nodes without a parent; an empty tree gives no bounds.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (!widgetParentIndex(tree, i)) bounds = commands::unionOptionalBounds(bounds, tree[i].frame);
  }
  return bounds;
}

CanvasClip widgetContentClip(const WidgetNode& copy, const WidgetRenderTheme& theme) {
  // Corners stay square for a node that does not clip and for kinds not listed, so children are
  // not cut by a curve their surface does not have.
  float r = 0;
  if (copy.clips_children != 0) {
    switch (copy.kind) {
      case resizable_panel:
      case alert:
      case card:
      case drawer:
      case sheet:
      case panel:
      case menu:
      case popup_menu: r = theme.corner_radius; break;
      case dialog:
      case popover: r = theme.corner_radius_large; break;
      case tooltip: r = theme.corner_radius_small; break;
      case message_bubble:
        // A set radius is used with negatives read as 0; otherwise a theme radius of 8 gives 20.
        r = copy.corner_radius.set ? std::max(copy.corner_radius.value, 0.0f) : theme.corner_radius + 12;
        break;
      default: break;
    }
  }
  return {widgetDiffId(copy.widget_id, 9), copy.frame, {r, r, r, r}};
}

Status emitWidgetLayoutClippedChildren(Builder& builder, WidgetLayoutTree tree, std::size_t index,
                                       const WidgetRenderTheme& theme, const CanvasWidgetRenderState& state,
                                       const WidgetNode& copy) {
  Walk walk{builder, tree, state, kFullTextForm};
  // Nothing is held yet, so the clip gets part 9.
  PartClaims claims;
  return clippedChildren(walk, index, copy, theme, claims);
}

Status emitWidgetLayoutScrollableChildren(Builder& builder, WidgetLayoutTree tree, std::size_t index,
                                          const WidgetRenderTheme& theme, const CanvasWidgetRenderState& state,
                                          const WidgetNode& copy) {
  Walk walk{builder, tree, state, kFullTextForm};
  PartClaims claims;
  // Holds the scroll bar's parts in the way drawContent does for a virtualised list.
  claims.used = laterParts(copy, Children::virtual_list);
  return scrollableChildren(walk, index, copy, theme, claims);
}

Status emitTableRowSeparatorsLayout(Builder& builder, WidgetLayoutTree tree, std::size_t parent_index,
                                    const WidgetRenderTheme& theme, const WidgetNode& copy, bool scrollable) {
  if (parent_index >= tree.size()) return {};
  if (scrollable) TRY(pushClip(builder, {widgetDiffId(copy.widget_id, 9), copy.frame, {}}));
  const std::size_t end = subtreeEnd(tree, parent_index);
  std::optional<std::size_t> last;
  const auto is_row = [&](std::size_t i) {
    // Only direct, visible data rows count; rows nested deeper belong to another parent.
    return widgetParentIndex(tree, i) == parent_index && tree[i].node.kind == data_row && tree[i].node.hidden == 0;
  };
  for (std::size_t i = parent_index + 1; i < end; ++i) {
    // The last row has no line below it, so three visible rows give two separators. It has to be
    // found first, as hidden rows may follow it.
    if (is_row(i)) last = i;
  }
  for (std::size_t i = parent_index + 1; last && i < *last; ++i) {
    if (!is_row(i) || !(tree[i].frame.width > 0) || !(tree[i].frame.height > 0)) continue;
    const Rect f = standardizedRect(tree[i].frame);
    const float bottom = snapIfOn(theme, f.y + f.height);
    CanvasCommand line;
    line.kind = CanvasCommandKind::draw_line;
    // The line belongs to the row's block, not the table's, so it keeps its id when other rows
    // come or go.
    line.diff_id = widgetDiffId(tree[i].node.widget_id, 2);
    line.stroke.paint.color = themeColor(theme, ThemeColor::border);
    line.stroke.width = theme.stroke_thickness;
    line.from = {snapIfOn(theme, f.x), bottom};
    line.to = {snapIfOn(theme, f.x + f.width), bottom};
    TRY(append(builder, line));
  }
  if (scrollable) TRY(popClip(builder));
  return {};
}

Status emitScrollViewScrollbar(Builder& builder, Rect frame, const WidgetScrollSemantics& scroll,
                               const WidgetRenderTheme& theme, std::uint64_t widget_id) {
  const float v = scroll.viewport;
  const float c = scroll.content;
  // Content that fits the viewport gets no bar, and c > v also keeps the division below from
  // dividing by zero. NaN fails these tests too.
  if (scroll.present == 0 || !(frame.width > 0) || !(frame.height > 0) || !(v > 0) || !(c > v)) return {};
  const float density = widgetDensityFactor(theme);
  const float e = 3 * density;
  const float m = 18 * density;
  // One eightieth of the frame's width, held between one and two insets: at density 1 a width of
  // 400 gives 5, within 3 and 6.
  const float thickness = std::min(std::max(0.0125f * frame.width, e), 2 * e);
  const float length = std::max(frame.height - 2 * e, 0.0f);
  if (!(length > 0)) return {};
  Rect track{frame.x + frame.width - e - thickness, frame.y + e, thickness, length};
  // The thumb shows the visible share of the content but does not shrink below `m` unless the
  // track itself is shorter. A frame 200 high with viewport 200 and content 800 has a track of 194
  // and a thumb of 0.25 * 194 = 48.5.
  const float thumb_length = std::min(length, std::max(std::min(length, m), std::clamp(v / c, 0.0f, 1.0f) * length));
  // An offset or extent that is not a number leaves the thumb at the start.
  const float fraction = std::max(scroll.offset, 0.0f) / (c - v);
  // Scrolling past either end holds the thumb at that end. In the example above, offset 300 of 600
  // gives 0.5 and moves the thumb by 0.5 * (194 - 48.5) = 72.75.
  const float travel = fraction > 0 ? std::min(fraction, 1.0f) : 0.0f;
  Rect thumb{track.x, track.y + travel * std::max(length - thumb_length, 0.0f), track.width, thumb_length};
  if (widgetSnapsFrames(theme)) {
    const auto snap = [&](Rect& r) {
      r = {snapIfOn(theme, r.x), snapIfOn(theme, r.y), snapIfOn(theme, r.width), snapIfOn(theme, r.height)};
    };
    snap(track);
    snap(thumb);
  }
  const ControlVisualTokens& tokens = tokenBlock(theme, ControlTokenBlock::scroll_bar);
  // Half the width, taken after snapping, makes round ends when the theme sets no radius.
  const float r = tokens.radius.set ? std::max(tokens.radius.value, 0.0f) : track.width / 2;
  Color track_color = themeColor(theme, ThemeColor::border);
  // The cap applies to the border colour only; a fill token replaces the colour together with its
  // alpha.
  track_color.a = std::min(track_color.a, 0.22f);
  if (tokens.fill.set) track_color = tokens.fill.value;
  Color thumb_color = themeColor(theme, ThemeColor::muted_text);
  thumb_color.a = 0.55f;
  if (tokens.active_fill.set) thumb_color = tokens.active_fill.value;
  // Comes last, so a text token wins over active_fill when both are set.
  if (tokens.text.set) thumb_color = tokens.text.value;
  CanvasCommand fill;
  fill.kind = CanvasCommandKind::fill_rounded_rect;
  fill.radii = {r, r, r, r};
  // Parts 2 and 3 are the ones laterParts holds back. The track goes first so that the thumb lies
  // over it.
  fill.diff_id = widgetDiffId(widget_id, 2);
  fill.rect = track;
  fill.paint.color = track_color;
  TRY(append(builder, fill));
  fill.diff_id = widgetDiffId(widget_id, 3);
  fill.rect = thumb;
  fill.paint.color = thumb_color;
  return append(builder, fill);
}

AccordionDisclosure accordionLayoutDisclosure(WidgetLayoutTree tree, std::size_t index, const WidgetNode& copy,
                                              const CanvasWidgetRenderState& state) {
  if (!widgetAccordionOpen(copy)) {
    // A closed accordion that the state still lists as expanded keeps drawing its children, cut to
    // its frame.
    return state.isExpanded(copy.widget_id) ? AccordionDisclosure::clipped : AccordionDisclosure::collapsed;
  }
  if (index >= tree.size()) return AccordionDisclosure::unclipped;
  std::optional<float> lowest;
  for (std::size_t j = index + 1; j < tree.size() && tree[j].depth > tree[index].depth; ++j) {
    // A floating node is drawn outside this subtree's clip, so its own frame does not call for
    // one.
    if (tree[j].node.floating != 0) continue;
    const Rect f = standardizedRect(tree[j].frame);
    lowest = std::max(lowest.value_or(f.y + f.height), f.y + f.height);
  }
  if (!lowest) return AccordionDisclosure::unclipped;
  const Rect own = standardizedRect(tree[index].frame);
  // Half a unit of slack absorbs rounding: with the accordion's bottom at 100, content down to
  // 100.4 stays unclipped and content down to 101 is clipped.
  return *lowest > own.y + own.height + 0.5f ? AccordionDisclosure::clipped : AccordionDisclosure::unclipped;
}

namespace {

bool chainReaches(WidgetLayoutTree tree, std::size_t from, std::size_t target) {
  // Starts at `from` itself, so a node reaches itself.
  for (std::optional<std::size_t> i = from; i; i = widgetParentIndex(tree, *i)) {
    if (*i == target) return true;
  }
  return false;
}

}  // namespace

bool layoutSubtreeHasBakedFocus(WidgetLayoutTree tree, std::size_t index) {
  if (index >= tree.size()) return false;
  const std::size_t end = subtreeEnd(tree, index);
  // Starts after the node, so its own flag does not count; inputGroupFocused has tested that
  // already.
  for (std::size_t i = index + 1; i < end; ++i) {
    if (tree[i].node.focused != 0 && chainReaches(tree, i, index)) return true;
  }
  return false;
}

bool layoutSubtreeHasFocusVisible(WidgetLayoutTree tree, std::size_t index, std::uint64_t focus_visible_id,
                                  bool present) {
  // Id 0 would match the first anonymous widget, so it counts as no focus.
  if (!present || focus_visible_id == 0 || index >= tree.size()) return false;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    // The first node with the id settles the answer, even if a later one repeats it. Unlike the
    // search for stored focus, the node at `index` counts itself.
    if (tree[i].node.widget_id == focus_visible_id) return chainReaches(tree, i, index);
  }
  return false;
}

}  // namespace teskar
