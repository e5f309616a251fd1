#include "teskar/widgets/widget_targets.hpp"

#include "teskar/widgets/model/widget_kinds.hpp"

namespace teskar {

bool isWidgetConcealedByDisclosure(const WidgetLayoutNode*, std::size_t, std::size_t) { return false; }

std::optional<WidgetFocusTarget> focusTargetFromLayoutNode(WidgetLayoutTree, std::size_t) { return std::nullopt; }

namespace {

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

WidgetSemanticActions defaultSemanticActions(const WidgetNode& node) {
  WidgetSemanticActions actions;
  if (node.disabled) return actions;
  const bool tree_item = node.role_override == static_cast<std::uint8_t>(SemanticRole::treeitem);
  const bool has_command = !node.command.empty();
  actions.focus = node.focusable || tree_item || isFocusByDefaultKind(node.kind);
  addKindActions(actions, node.kind, has_command);
  if (tree_item) {
    actions.select = true;
    actions.press = actions.press || has_command;
  }
  return actions;
}

}  // namespace teskar
