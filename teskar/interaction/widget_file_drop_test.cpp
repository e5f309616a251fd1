/*
 * Sends file drops and view focus changes through the runtime with the interaction hooks
 * installed, then checks what comes out. Drops are judged by the events the harness application
 * recorded, focus changes by the runtime's dirty count. Both tests use the tree built in SetUp, in
 * which two nested widgets accept files and a separate text field does not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/view_registry.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

// Drops and view focus changes reaching the canvas layer through the
// runtime's hooks.
class CanvasHookTest : public GpuSurfaceInputTest {
 protected:
  void SetUp() override {
    GpuSurfaceInputTest::SetUp();
    installInteractionHooks(runtime());
    std::vector<WidgetLayoutNode> nodes = layoutTree({
        {0, WidgetKind::column, 1, {0, 0, 400, 300}},
        {1, WidgetKind::stack, 2, {10, 10, 100, 100}},
        {2, WidgetKind::text_field, 3, {20, 20, 80, 28}, "hello"},
        {1, WidgetKind::text_field, 4, {200, 10, 80, 28}, "there"},
    });
    // The stack and the text field inside it both accept files, so a point over the field has two
    // candidates.
    nodes[1].node.actions.drop_files = 1;
    nodes[2].node.actions.drop_files = 1;
    install(nodes);
  }

  static Status drop(std::string_view label, Point p, bool has_position = true) {
    static constexpr std::string_view kPaths[] = {"/a/one.txt", "/a/two.txt"};
    const FilesDropped files{1, label, kPaths, p.x, p.y, has_position};
    return dispatchPlatformEvent(runtime(), harness().app().handle(), PlatformEvent::filesDropped(files));
  }
};

TEST_F(CanvasHookTest, DropsReachTheAcceptingWidgetUnderThePointBeforeThePlainDrop) {
  ASSERT_TRUE(drop("canvas", {30, 30}).has_value());
  const std::vector<std::string> drops = eventJson(EventKind::canvas_widget_file_drop);
  ASSERT_EQ(drops.size(), 1u);
  // The point (30, 30) lies in both accepting widgets and the inner one, id 3, gets the drop. The
  // route runs from the root down to the target and back up again.
  EXPECT_NE(drops[0].find("\"paths\":[\"/a/one.txt\",\"/a/two.txt\"],\"x\":30,\"y\":30,\"targetId\":3,"
                          "\"targetIndex\":2,\"route\":[{\"id\":1,\"phase\":\"capture\"},{\"id\":2,\"phase\":"
                          "\"capture\"},{\"id\":3,\"phase\":\"target\"},{\"id\":2,\"phase\":\"bubble\"},{\"id\":1,"
                          "\"phase\":\"bubble\"}]"),
            std::string::npos)
      << drops[0];
  EXPECT_EQ(eventJson(EventKind::files_dropped).size(), 1u);
  const std::vector<std::string> names = events();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "canvas_widget_file_drop");

  // Nothing accepting under the point, no position, another kind of view:
  // only the plain drop.
  harness().app().clear();
  RuntimeView& other = harness().addView(1, "native", ViewKind::button);
  other.frame = Rect{0, 0, 400, 300};
  // The point (210, 20) is on field 4, which does not accept files, and outside the accepting
  // stack, which ends at x 110.
  ASSERT_TRUE(drop("canvas", {210, 20}).has_value());
  // The same point reached widget 3 above, so the missing position alone makes the difference.
  ASSERT_TRUE(drop("canvas", {30, 30}, false).has_value());
  ASSERT_TRUE(drop("native", {30, 30}).has_value());
  EXPECT_EQ(eventJson(EventKind::canvas_widget_file_drop).size(), 0u);
  EXPECT_EQ(eventJson(EventKind::files_dropped).size(), 3u);
}

TEST_F(CanvasHookTest, FocusingTheViewRedrawsItsFocusedWidget) {
  view().focused = false;
  view().canvas.focused_widget_id = 3;
  view().canvas.focus_visible_widget_id = 3;
  // Confirms the starting point: the focused id is stored but not shown, so focusing the view must
  // change the drawing.
  ASSERT_FALSE(canvasWidgetRenderState(view()).focused.present);
  runtime().dirty_count = 0;
  ASSERT_TRUE(focusView(runtime(), 1, "canvas").has_value());
  EXPECT_TRUE(view().focused);
  EXPECT_GT(runtime().dirty_count, 0u);

  // Losing focus to another view redraws it again; a view without a focused
  // widget has nothing to redraw.
  harness().addView(1, "other", ViewKind::button);
  runtime().dirty_count = 0;
  ASSERT_TRUE(focusView(runtime(), 1, "other").has_value());
  EXPECT_FALSE(view().focused);
  EXPECT_GT(runtime().dirty_count, 0u);
  // The ids are cleared while the canvas is unfocused, so focusing it again has no widget to show.
  view().canvas.focused_widget_id = 0;
  view().canvas.focus_visible_widget_id = 0;
  runtime().dirty_count = 0;
  ASSERT_TRUE(focusView(runtime(), 1, "canvas").has_value());
  EXPECT_EQ(runtime().dirty_count, 0u);
}

}  // namespace
}  // namespace teskar
