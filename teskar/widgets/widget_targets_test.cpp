#include "teskar/widgets/widget_targets.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "tests/support/widget_tree_builder.hpp"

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

TEST(WidgetTargets, HiddenAncestryFollowsOnlyBackwardParentLinks) {
  auto t = layoutTree({{0, WidgetKind::stack, 1}, {1, WidgetKind::button, 2}, {1, WidgetKind::button, 3}});
  t[0].node.hidden = 1;
  EXPECT_TRUE(widgetLayoutNodeHiddenOrInHidden(t, 1));
  t[1].parent_index = {1, true};  // itself
  t[2].parent_index = {9, true};  // past the tree
  EXPECT_FALSE(widgetLayoutNodeHiddenOrInHidden(t, 1));
  EXPECT_FALSE(widgetLayoutNodeHiddenOrInHidden(t, 2));
  EXPECT_TRUE(widgetLayoutNodeHiddenOrInHidden(t, 7));
}

// The view the trees below are drawn in.
constexpr Rect kView{0, 0, 400, 400};

TEST(WidgetTargets, ConcealmentVisibilityAndFocusTargets) {
  using K = WidgetKind;
  auto t = layoutTree({
      {0, K::stack, 0, {0, 0, 400, 400}},
      {1, K::accordion, 1, {0, 0, 100, 40}},        // 1 closed
      {2, K::button, 2, {0, 10, 50, 20}},           // 2
      {1, K::accordion, 3, {0, 50, 100, 40}},       // 3 open, fits
      {2, K::button, 4, {0, 60, 50, 30.5f}},        // 4 bottom 90.5
      {2, K::popover, 5, {0, 60, 50, 300}},         // 5 floating: not counted
      {1, K::scroll_view, 6, {0, 100, 100, 100}},   // 6
      {2, K::button, 7, {0, 200, 50, 20}},          // 7 below the viewport
      {2, K::button, 8, {0, 190, 50, 20}},          // 8 partly inside
      {2, K::popover, 9, {0, 300, 50, 20}},         // 9 floating
      {3, K::button, 10, {0, 300, 50, 20}},         // 10 inside the floating one
      {1, K::button, 11, {200, 0, -50, 20}},        // 11 negative width
      {1, K::button, 12, {200, 50, 0, 20}},         // 12 no area
      {1, K::text, 13, {200, 100, 50, 20}},         // 13 not focusable
      {1, K::text, 14, {200, 100, 50, 20}},         // 14 own focus flag
      {1, K::button, 15, {200, 150, 50, 20}},       // 15 disabled
      {1, K::button, 0, {200, 200, 50, 20}},        // 16 anonymous
      {1, K::list, 17, {300, 0, 50, 50}},           // 17 virtualised, overflowing
  });
  t[3].node.selected = 1;
  t[5].node.floating = 1;
  t[9].node.floating = 1;
  t[14].node.actions.focus = 1;
  t[15].node.disabled = 1;
  t[17].node.virtualised = 1;
  t[17].node.virtual_item_count = 10;
  t[17].node.virtual_item_extent = 20;

  EXPECT_TRUE(isWidgetConcealedByDisclosure(t, 2));
  EXPECT_FALSE(isWidgetConcealedByDisclosure(t, 1));  // the accordion itself is not examined
  EXPECT_FALSE(isWidgetConcealedByDisclosure(t, 4));
  t[4].frame.height = 30.6f;
  EXPECT_TRUE(isWidgetConcealedByDisclosure(t, 4));
  t[4].frame.height = 30.5f;

  const bool visible[] = {true, true, true, true, true, true, true, false, true, true, true, true, false};
  for (std::size_t i = 0; i < std::size(visible); ++i) {
    EXPECT_EQ(canvasWidgetLayoutNodeFrameVisible(t, kView, i), visible[i]) << i;
  }

  std::string focusable;
  for (std::size_t i = 0; i < t.size(); ++i) focusable += focusTargetFromLayoutNode(t, kView, i) ? '1' : '0';
  EXPECT_EQ(focusable, "010110101011001001");
  const auto target = focusTargetFromLayoutNode(t, kView, 3);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->widget_id, 3u);
  EXPECT_EQ(target->state.selected, 1);
  EXPECT_EQ(target->present, 1);
}

TEST(WidgetTargets, FileDropTargetIsTheLastAcceptingNodeUnderThePoint) {
  using K = WidgetKind;
  auto t = layoutTree({
      {0, K::stack, 1, {0, 0, 400, 400}},          // 0
      {1, K::stack, 2, {0, 0, 100, 100}},          // 1 accepts, under 2
      {1, K::stack, 3, {50, 50, 100, 100}},        // 2 accepts, later: wins in the overlap
      {1, K::scroll_view, 4, {200, 0, 100, 100}},  // 3
      {2, K::stack, 5, {200, 50, 100, 100}},       // 4 accepts, half outside the scroll view
      {2, K::popover, 6, {200, 150, 50, 50}},      // 5 floating, accepts: the scroll view does not clip it
      {1, K::stack, 7, {0, 300, 100, -50}},        // 6 accepts, negative height
      {1, K::stack, 8, {300, 300, 50, 50}},        // 7 accepts but disabled
      {1, K::stack, 0, {300, 200, 50, 50}},        // 8 accepts, no id
      {1, K::stack, 9, {200, 300, 50, 50}},        // 9 accepts, hidden parent below
      {1, K::accordion, 10, {100, 300, 50, 50}},   // 10 closed
      {2, K::stack, 11, {100, 300, 50, 50}},       // 11 accepts, concealed
  });
  for (std::size_t i : {1, 2, 4, 5, 6, 7, 8, 9, 11}) t[i].node.actions.drop_files = 1;
  t[5].node.floating = 1;
  t[7].node.disabled = 1;
  t[9].node.hidden = 1;
  struct Case {
    Point point;
    std::optional<std::size_t> target;
  };
  const Case cases[] = {
      {{10, 10}, 1},       {{60, 60}, 2},         {{100, 100}, 2},  // right and bottom edges of 1 lie outside
      {{149.9f, 10}, std::nullopt},  // inside no accepting frame but the root's, which does not accept
      {{210, 60}, 4},      {{210, 120}, std::nullopt},  // clipped by the scroll view
      {{210, 160}, 5},     {{10, 260}, 6},        {{310, 310}, std::nullopt}, {{310, 210}, std::nullopt},
      {{210, 310}, std::nullopt}, {{110, 310}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widgetFileDropTarget(t, kView, c.point), c.target) << c.point.x << "," << c.point.y;
  }
}

// A drop lands where the node is drawn: through its own and its ancestors'
// transforms, within its clipping ancestors as drawn.
TEST(WidgetTargets, FileDropsLandWhereTheNodeIsDrawn) {
  using K = WidgetKind;
  auto t = layoutTree({
      {0, K::stack, 1, {0, 0, 1500, 450}},
      {1, K::panel, 2, {50, 50, 800, 380}},        // 1 clips
      {2, K::stack, 3, {1300, 100, 300, 100}},     // 2 accepts, moved in by -1200
      {2, K::column, 4, {100, 300, 300, 100}},     // 3 turned a half turn about (250, 350)
      {3, K::stack, 5, {100, 300, 100, 100}},      // 4 accepts: drawn at (300, 300)-(400, 400)
      {2, K::stack, 6, {100, 200, 300, 50}},       // 5 accepts, moved out by +800
  });
  t[1].node.clips_children = 1;
  for (std::size_t i : {2, 4, 5}) t[i].node.actions.drop_files = 1;
  const float moved_in[6] = {1, 0, 0, 1, -1200, 0};
  const float half_turn[6] = {-1, 0, 0, -1, 500, 700};
  const float moved_out[6] = {1, 0, 0, 1, 800, 0};
  std::copy(moved_in, moved_in + 6, t[2].node.transform);
  std::copy(half_turn, half_turn + 6, t[3].node.transform);
  std::copy(moved_out, moved_out + 6, t[5].node.transform);
  struct Case {
    Point point;
    std::optional<std::size_t> target;
  };
  const Case cases[] = {
      {{150, 150}, 2},  {{1350, 150}, std::nullopt},  // where it is drawn, not where it is laid out
      {{350, 350}, 4},  {{150, 350}, std::nullopt},   // the half turn put it on the right
      {{950, 220}, std::nullopt},                     // drawn there, but outside the panel
      {{150, 220}, std::nullopt},                     // laid out there, drawn elsewhere
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widgetFileDropTarget(t, {0, 0, 1500, 450}, c.point), c.target) << c.point.x << "," << c.point.y;
  }
}

}  // namespace
}  // namespace teskar
