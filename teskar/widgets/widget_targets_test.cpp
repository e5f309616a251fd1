#include "teskar/widgets/widget_targets.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace teskar {
namespace {

WidgetSemanticActions actionsOf(std::string_view flags) {
  WidgetSemanticActions a;
  for (char c : flags) {
    switch (c) {
      case 'F': a.focus = true; break;
      case 'P': a.press = true; break;
      case 'T': a.toggle = true; break;
      case '+': a.increment = true; break;
      case '-': a.decrement = true; break;
      case 'X': a.set_text = true; break;
      case 'S': a.set_selection = true; break;
      case 'L': a.select = true; break;
      case 'D': a.drag = true; break;
      case 'O': a.drop_files = true; break;
      case 'M': a.dismiss = true; break;
    }
  }
  return a;
}

TEST(WidgetTargets, DefaultSemanticActionsByKind) {
  struct Case {
    WidgetKind kind;
    std::string_view command;
    std::uint8_t role;
    bool focusable;
    std::string_view expected;
  };
  const auto treeitem = static_cast<std::uint8_t>(SemanticRole::treeitem);
  const Case cases[] = {
      {WidgetKind::stack, "", 0, false, ""},
      {WidgetKind::stack, "", 0, true, "F"},
      {WidgetKind::text, "", treeitem, false, "FL"},
      {WidgetKind::text, "open", treeitem, false, "FLP"},
      {WidgetKind::scroll_view, "", 0, false, "F"},
      {WidgetKind::dialog, "", 0, false, "M"},
      {WidgetKind::tooltip, "", 0, false, "M"},
      {WidgetKind::accordion, "", 0, false, "FT"},
      {WidgetKind::checkbox, "", 0, false, "FT"},
      {WidgetKind::list_item, "", 0, false, "FL"},
      {WidgetKind::radio, "pick", 0, false, "FLP"},
      {WidgetKind::select, "", 0, false, "FP"},
      {WidgetKind::search_input, "", 0, false, "FPXS"},
      {WidgetKind::text_area, "", 0, false, "FXS"},
      {WidgetKind::split_divider, "", 0, false, "FD+-"},
      {WidgetKind::slider, "", 0, false, "F+-"},
      {WidgetKind::menu_item, "", 0, false, "FPL"},
      {WidgetKind::resizable_panel, "", 0, false, "D"},
  };
  for (const Case& c : cases) {
    WidgetNode node;
    node.kind = c.kind;
    node.command = c.command;
    node.role_override = c.role;
    node.focusable = c.focusable;
    EXPECT_EQ(defaultSemanticActions(node), actionsOf(c.expected)) << static_cast<int>(c.kind) << " " << c.expected;
    node.disabled = 1;
    EXPECT_EQ(defaultSemanticActions(node), WidgetSemanticActions{}) << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace teskar
