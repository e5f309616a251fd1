/*
 * Decides what a node of a laid-out tree can do by joining checks on the node itself, on its
 * ancestors and on where it is drawn. Hidden and concealed states are found by walking parent
 * links upward, while accordion content is measured by scanning forward over the nodes that
 * follow. Focus and file-drop targets use both walks and then ask the drawn-place functions about
 * the surface. Default actions look at the node alone, so being hidden or concealed does not
 * change them. Nothing is kept between calls.
 */
#include "teskar/widgets/widget_targets.hpp"

#include <algorithm>

#include "teskar/widgets/drawn_place.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_semantics.hpp"

namespace teskar {

namespace {

// An accordion from 50 to 90 still fits content ending at 90.5; content ending at 90.6 overflows.
constexpr float kAccordionOverflowSlack = 0.5f;

// Only the role decides, so a node of a plain kind such as text becomes focusable and selectable
// through it.
bool isTreeItem(const WidgetNode& node) {
  return node.role_override == static_cast<std::uint8_t>(SemanticRole::treeitem);
}

// Adds what the kind alone offers; focus is left to the caller, and kinds not listed add nothing.
void addKindActions(WidgetSemanticActions& actions, WidgetKind kind, bool has_command) {
  switch (kind) {
    case WidgetKind::dialog:
    case WidgetKind::drawer:
    case WidgetKind::sheet:
    case WidgetKind::popover:
    case WidgetKind::menu:
    case WidgetKind::popup_menu:
    case WidgetKind::tooltip:
      actions.dismiss = true;
      break;
    case WidgetKind::accordion:
    case WidgetKind::toggle_button:
    case WidgetKind::checkbox:
    case WidgetKind::toggle:
    case WidgetKind::selectable_button:
      actions.toggle = true;
      break;
    case WidgetKind::list_item:
    case WidgetKind::data_cell:
    case WidgetKind::segmented_item:
    case WidgetKind::radio:
      actions.select = true;
      // This assignment also writes false, so a press granted for another reason has to be added
      // after this function has run.
      actions.press = has_command;
      break;
    case WidgetKind::button:
    case WidgetKind::icon_button:
    case WidgetKind::select:
      actions.press = true;
      break;
    case WidgetKind::search_input:
      actions.press = true;
      actions.set_text = true;
      actions.set_selection = true;
      break;
    case WidgetKind::text_field:
    case WidgetKind::input_field:
    case WidgetKind::search_field:
    case WidgetKind::text_area:
      actions.set_text = true;
      actions.set_selection = true;
      break;
    case WidgetKind::split_divider:
      actions.drag = true;
      actions.increment = true;
      actions.decrement = true;
      break;
    case WidgetKind::slider:
      actions.increment = true;
      actions.decrement = true;
      break;
    case WidgetKind::menu_item:
      actions.press = true;
      actions.select = true;
      break;
    case WidgetKind::resizable_panel:
      actions.drag = true;
      break;
    default:
      break;
  }
}

}  // namespace

// An index outside the tree counts as hidden, so a caller that gets false may index the tree with
// it. The walk includes the node itself and ends when widgetParentIndex gives no parent.
bool widgetLayoutNodeHiddenOrInHidden(WidgetLayoutTree tree, std::size_t node_index) {
  if (node_index >= tree.size()) return true;
  for (std::optional<std::size_t> i = node_index; i; i = widgetParentIndex(tree, *i)) {
    if (tree[*i].node.hidden != 0) return true;
  }
  return false;
}

bool widgetAccordionOpen(const WidgetNode& node) { return node.selected != 0 || node.value >= 0.5f; }

// Checks neither the kind nor whether the accordion is open; widgetAccordionConcealsContent does
// that first.
bool widgetAccordionOverflows(WidgetLayoutTree tree, std::size_t accordion_index) {
  if (accordion_index >= tree.size()) return false;
  const WidgetLayoutNode& accordion = tree[accordion_index];
  const Rect own = standardizedRect(accordion.frame);
  bool any = false;
  float lowest = 0;
  // Descendants follow their ancestor directly and lie deeper, so the first node at the
  // accordion's depth or above ends its content.
  for (std::size_t i = accordion_index + 1; i < tree.size() && tree[i].depth > accordion.depth; ++i) {
    if (tree[i].node.floating != 0) continue;
    const Rect r = standardizedRect(tree[i].frame);
    // The first bottom edge found replaces the starting 0, which would otherwise win over content
    // lying wholly at negative coordinates.
    lowest = any ? std::max(lowest, r.y + r.height) : r.y + r.height;
    any = true;
  }
  // An accordion with nothing measured does not overflow. Without that test, one ending at -60
  // would seem to, as 0 is greater than -59.5.
  return any && lowest > own.y + own.height + kAccordionOverflowSlack;
}

bool widgetAccordionConcealsContent(WidgetLayoutTree tree, std::size_t accordion_index) {
  // The kind has to be checked because every ancestor is passed in here: a plain stack with value
  // 0 would otherwise look like a closed accordion.
  if (accordion_index >= tree.size() || tree[accordion_index].node.kind != WidgetKind::accordion) return false;
  return !widgetAccordionOpen(tree[accordion_index].node) || widgetAccordionOverflows(tree, accordion_index);
}

bool isWidgetConcealedByDisclosure(WidgetLayoutTree tree, std::size_t node_index) {
  // Starts at the parent, so a closed accordion does not conceal itself. All ancestors count: an
  // open accordion inside a closed one is still concealed.
  for (std::optional<std::size_t> i = widgetParentIndex(tree, node_index); i; i = widgetParentIndex(tree, *i)) {
    if (widgetAccordionConcealsContent(tree, *i)) return true;
  }
  return false;
}

bool canvasWidgetLayoutNodeFrameVisible(WidgetLayoutTree tree, Rect view, std::size_t node_index) {
  return widgetFrameOnSurface(tree, view, node_index);
}

namespace {

// The index must be inside the tree. The node's own flags are tested before the ancestor walks and
// the geometry, and drop_files must be declared on the node, as no kind gets it by default.
bool acceptsFileDrop(WidgetLayoutTree tree, Rect view, std::size_t i, Point point) {
  const WidgetNode& node = tree[i].node;
  if (node.widget_id == 0 || node.disabled != 0 || node.actions.drop_files == 0) return false;
  if (widgetLayoutNodeHiddenOrInHidden(tree, i) || isWidgetConcealedByDisclosure(tree, i)) return false;
  return widgetHoldsSurfacePoint(tree, view, i, point);
}

}  // namespace

std::optional<std::size_t> widgetFileDropTarget(WidgetLayoutTree tree, Rect view, Point point) {
  // Running backward lets the later of two overlapping nodes win. The index is kept one too high
  // so that the unsigned count can stop at 0, which also covers an empty tree.
  for (std::size_t i = tree.size(); i > 0; --i) {
    if (acceptsFileDrop(tree, view, i - 1, point)) return i - 1;
  }
  return std::nullopt;
}

WidgetStateBytes widgetStateBytes(const WidgetNode& node) {
  // expanded_present tells a collapsed node (0 with 1) from one that has no expanded state (0 with
  // 0).
  return {.hovered = node.hovered,
          .pressed = node.pressed,
          .focused = node.focused,
          .disabled = node.disabled,
          .selected = node.selected,
          .expanded = static_cast<std::uint8_t>(node.expanded.set && node.expanded.value ? 1 : 0),
          .expanded_present = static_cast<std::uint8_t>(node.expanded.set ? 1 : 0),
          .required = node.required,
          .read_only = node.read_only,
          .invalid = node.invalid};
}

std::optional<WidgetFocusTarget> focusTargetFromLayoutNode(WidgetLayoutTree tree, Rect view, std::size_t node_index) {
  // Has to come first: it turns away indexes outside the tree before tree[node_index] is read.
  if (widgetLayoutNodeHiddenOrInHidden(tree, node_index)) return std::nullopt;
  const WidgetLayoutNode& layout = tree[node_index];
  const WidgetNode& node = layout.node;
  if (node.widget_id == 0 || node.disabled != 0) return std::nullopt;
  if (isWidgetConcealedByDisclosure(tree, node_index)) return std::nullopt;
  if (!canvasWidgetLayoutNodeFrameVisible(tree, view, node_index)) return std::nullopt;
  // Any one of these is enough. Overflowing content makes a node focusable even when its kind and
  // flags do not, so the user can reach it to scroll.
  const bool focusable = node.focusable != 0 || node.actions.focus != 0 || isTreeItem(node) ||
                         isFocusByDefaultKind(node.kind) ||
                         widgetScrollSemantics(tree, node_index).scrollable != 0;
  if (!focusable) return std::nullopt;
  // The frame is the one from layout, without the transforms that the visibility check takes into
  // account.
  return WidgetFocusTarget{.widget_id = node.widget_id,
                           .node_index = node_index,
                           .frame = layout.frame,
                           .kind = static_cast<std::uint8_t>(node.kind),
                           .state = widgetStateBytes(node),
                           .present = 1};
}

WidgetSemanticActions defaultSemanticActions(const WidgetNode& node) {
  WidgetSemanticActions actions;
  if (node.disabled) return actions;
  const bool tree_item = isTreeItem(node);
  const bool has_command = !node.command.empty();
  actions.focus = node.focusable || tree_item || isFocusByDefaultKind(node.kind);
  addKindActions(actions, node.kind, has_command);
  // Runs after addKindActions, which may overwrite press. The "or" keeps a press the kind gave, so
  // a button with this role stays pressable without a command.
  if (tree_item) {
    actions.select = true;
    actions.press = actions.press || has_command;
  }
  return actions;
}

}  // namespace teskar
