/*
 * Pins the kind numbering, the name table and the kind sets, so that an inserted or reordered kind
 * cannot silently change what a range covers. Sets are compared with lists of names over all 64
 * bit positions, and names are converted to values and back. The last test checks the defaults of
 * a fresh node and of the layout node that embeds one.
 */
#include "teskar/widgets/model/widget_kinds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "teskar/widgets/model/widget_render_theme.hpp"

namespace teskar {
namespace {

using namespace std::string_view_literals;

// Each set written out by name, independently of the ranges in the header.
struct SetCase {
  const char* name;
  // One of the header's is...Kind predicates, called through a pointer so that a single loop can
  // check every listed set.
  bool (*member)(WidgetKind);
  std::vector<std::string_view> kinds;
};

std::vector<SetCase> setCases() {
  return {
      {"interaction target", isInteractionTargetKind,
       {"scroll_view", "accordion", "message_bubble", "resizable_panel", "alert", "card", "dialog", "drawer",
        "sheet", "panel", "popover", "menu", "popup_menu", "text", "button", "toggle_button", "icon_button",
        "select", "text_field", "input_field", "search_field", "search_input", "text_area", "menu_item",
        "list_item", "data_cell", "status_bar", "segmented_item", "checkbox", "radio", "toggle",
        "selectable_button", "slider", "progress", "split_divider"}},
      {"hoverable", isHoverableKind,
       {"scroll_view", "accordion", "resizable_panel", "dialog", "drawer", "sheet", "popover", "menu",
        "popup_menu", "button", "toggle_button", "icon_button", "select", "text_field", "input_field",
        "search_field", "search_input", "text_area", "menu_item", "list_item", "data_cell", "segmented_item",
        "checkbox", "radio", "toggle", "selectable_button", "slider", "split_divider"}},
      {"focus by default", isFocusByDefaultKind,
       {"scroll_view", "accordion", "button", "toggle_button", "icon_button", "select", "text_field",
        "input_field", "search_field", "search_input", "text_area", "menu_item", "list_item", "data_cell",
        "segmented_item", "checkbox", "radio", "toggle", "selectable_button", "slider", "split_divider"}},
      {"focus ring", isFocusRingKind,
       {"button", "toggle_button", "icon_button", "select", "text_field", "input_field", "search_field",
        "search_input", "text_area", "menu_item", "list_item", "data_cell", "segmented_item", "checkbox", "radio",
        "toggle", "selectable_button", "slider", "input_group"}},
      {"editable text", isEditableTextKind,
       {"text_field", "input_field", "search_field", "search_input", "text_area"}},
      {"boolean toggle", isBooleanToggleKind,
       {"accordion", "toggle_button", "checkbox", "toggle", "selectable_button"}},
  };
}

TEST(WidgetKinds, SetMembershipOverEveryKindAndSpareValues) {
  for (const SetCase& set : setCases()) {
    for (std::string_view name : set.kinds) {
      // Reports a misspelt name directly; otherwise it would show up only as a membership mismatch
      // on some kind, or not at all if the set lacks that kind too.
      EXPECT_TRUE(widgetKindFromName(name).has_value()) << set.name << ": unknown kind " << name;
    }
    // Runs through all 64 mask bits, so the spare values 61 to 63 are tested as well; the bound on
    // k makes them expected non-members of every set.
    for (unsigned k = 0; k < 64; ++k) {
      const auto kind = static_cast<WidgetKind>(k);
      const bool expected =
          k < kWidgetKindCount && std::ranges::find(set.kinds, widgetKindName(kind)) != set.kinds.end();
      EXPECT_EQ(set.member(kind), expected) << set.name << ": kind " << k;
    }
  }
}

TEST(WidgetKinds, NamesMatchValuesAndSpareKindsHaveNone) {
  // Fixed pairs are needed because the round trip below would still pass if the whole table were
  // permuted.
  const std::pair<unsigned, std::string_view> anchors[] = {
      {0, "stack"}, {14, "accordion"}, {26, "text"}, {31, "button"}, {44, "data_cell"},
      {50, "selectable_button"}, {58, "split_divider"}, {60, "input_group"},
  };
  for (const auto& [value, name] : anchors) {
    EXPECT_EQ(widgetKindName(static_cast<WidgetKind>(value)), name);
    EXPECT_EQ(widgetKindFromName(name), static_cast<WidgetKind>(value));
  }
  // The lookup returns the first match, so this also proves the names distinct: a name repeated at
  // a later index would come back as the earlier kind.
  for (unsigned k = 0; k < kWidgetKindCount; ++k) {
    EXPECT_EQ(widgetKindFromName(widgetKindName(static_cast<WidgetKind>(k))), static_cast<WidgetKind>(k));
  }
  // 200 lies beyond the mask width, where an unguarded shift would be undefined behaviour; the
  // validity check has to yield 0 first.
  for (unsigned k : {61u, 62u, 63u, 200u}) {
    EXPECT_EQ(widgetKindName(static_cast<WidgetKind>(k)), ""sv);
    EXPECT_EQ(widgetKindBit(static_cast<WidgetKind>(k)), 0u);
  }
  EXPECT_FALSE(widgetKindFromName("Button").has_value());
  // A name left out of the table would be an empty view, and this lookup would then find it.
  EXPECT_FALSE(widgetKindFromName("").has_value());
}

TEST(WidgetNodeDefaults, DrawWithFullOpacityAndIdentityTransform) {
  const WidgetNode node;
  EXPECT_EQ(node.opacity, 1.0f);
  // The first four values are the 2 × 2 identity and the last two a zero translation; an all-zero
  // transform would collapse the drawing to a point.
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(node.transform[i], identity[i]) << i;
  EXPECT_EQ(node.kind, WidgetKind::stack);
  EXPECT_EQ(node.size, WidgetSize::medium);
  EXPECT_FALSE(node.selection_range.set);
  // The embedded node must keep its own defaults, not be zeroed, or laid-out widgets would start
  // fully transparent.
  const WidgetLayoutNode laid_out;
  EXPECT_FALSE(laid_out.parent_index.set);
  EXPECT_EQ(laid_out.node.opacity, 1.0f);
}

}  // namespace
}  // namespace teskar
