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

}  // namespace
}  // namespace teskar
