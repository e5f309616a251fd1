#include "teskar/interaction/widget_display.hpp"

#include <gtest/gtest.h>

#include <string>

#include "teskar/interaction/widget_targets.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

TEST(WidgetTargets, EmptyTreeHitsNothingAndFocusesNothing) {
  EXPECT_FALSE(hitTestWidgetLayout(WidgetLayoutTree{}, Point{10, 10}).has_value());
  EXPECT_FALSE(focusTargetFromLayoutNode(WidgetLayoutTree{}, 0).has_value());
  WidgetRoute route;
  ASSERT_TRUE(routeWidgetEventPath(nullptr, 0, 0, route).has_value());
  EXPECT_TRUE(route.empty());
}

TEST(WidgetTargets, StepKeyOfAnUnknownWidgetIsAnArrow) {
  testing::RuntimeHarness harness;
  RuntimeView& view = harness.addView(1, "canvas", ViewKind::gpu_surface);
  EXPECT_EQ(canvasWidgetStepKey(view, 0, false), "arrowright");
  EXPECT_EQ(canvasWidgetStepKey(view, 42, true), "arrowleft");
}

TEST(WidgetDisplay, RenderStateShowsFocusOnlyWhileTheViewHoldsIt) {
  testing::RuntimeHarness harness;
  RuntimeView& view = harness.addView(1, "canvas", ViewKind::gpu_surface);
  view.canvas.focused_widget_id = 7;
  view.canvas.focus_visible_widget_id = 7;
  view.canvas.hovered_widget_id = 9;
  EXPECT_FALSE(canvasWidgetRenderState(view).focused.present);
  EXPECT_EQ(canvasWidgetRenderState(view).hovered, (OptionalWidgetId{9, true}));
  view.focused = true;
  const CanvasWidgetRenderState state = canvasWidgetRenderState(view);
  EXPECT_EQ(state.focused, (OptionalWidgetId{7, true}));
  EXPECT_EQ(state.focus_visible, (OptionalWidgetId{7, true}));
  EXPECT_FALSE(state.pressed.present);
}

TEST(WidgetDisplay, DirtyRectangleIsClippedToTheViewAndAsksForAFrame) {
  testing::RuntimeHarness harness;
  Runtime& runtime = harness.runtime();
  RuntimeView& view = harness.addView(1, "canvas", ViewKind::gpu_surface);
  view.frame = Rect{0, 0, 100, 50};
  runtime.frame_needed = false;
  runtime.dirty_count = 0;
  ASSERT_TRUE(invalidateForCanvasWidgetDirty(runtime, 0, Rect{-10, 40, 50, 30}).has_value());
  EXPECT_TRUE(runtime.frame_needed);
  ASSERT_EQ(runtime.dirty_count, 1u);
  EXPECT_EQ(runtime.dirty_rects[0], (Rect{0, 40, 40, 10}));
  // An index past the views changes nothing.
  ASSERT_TRUE(invalidateForCanvasWidgetDirty(runtime, 5, Rect{0, 0, 1, 1}).has_value());
  EXPECT_EQ(runtime.dirty_count, 1u);
}

TEST(WidgetDisplay, PasteTextIsCutAtACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t current;
    std::size_t expected;
  };
  const Case cases[] = {
      {"abc", 0, 3},
      {"abc", kEditableTextLimitBytes - 2, 2},
      {"abc", kEditableTextLimitBytes, 0},
      {"abc", kEditableTextLimitBytes + 5, 0},
      {"a\xC3\xA9", kEditableTextLimitBytes - 2, 1},          // é would be split
      {"\xE2\x82\xAC" "x", kEditableTextLimitBytes - 3, 3},  // € fits whole
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clampCanvasWidgetPasteText(c.text, c.current).size(), c.expected) << c.text << " " << c.current;
  }
}

TEST(WidgetDisplay, VirtualListContentExtent) {
  EXPECT_EQ(virtualListRange({.item_count = 4, .item_extent = 10, .gap = 2, .viewport_extent = 30}).content_extent, 46);
  EXPECT_EQ(virtualListRange({.item_count = 4, .item_extent = 10, .gap = -2, .viewport_extent = 30}).content_extent, 40);
  EXPECT_EQ(virtualListRange({.item_count = 0, .item_extent = 10, .viewport_extent = 30}).content_extent, 0);
  EXPECT_EQ(virtualListRange({.item_count = 4, .item_extent = 10, .viewport_extent = 0}).content_extent, 0);
}

}  // namespace
}  // namespace teskar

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
