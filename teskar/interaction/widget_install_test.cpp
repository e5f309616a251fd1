#include "teskar/interaction/widget_install.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/widget_targets.hpp"
#include "teskar/runtime/view_registry.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

class InstallTest : public CanvasViewTest {};

TEST_F(InstallTest, RefusesBrokenTreesAndLeavesTheViewUnchanged) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, button, 2, {0, 0, 50, 20}}}));
  const std::uint64_t revision = view().canvas.widget_revision;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    void (*breakTree)(std::vector<WidgetLayoutNode>&);
    Error error;
  } cases[] = {
      {"forward parent", [](auto& n) { n[1].parent_index = {2, true}; }, Error::InvalidViewOptions},
      {"parent not one level up", [](auto& n) { n[2].parent_index = {0, true}; }, Error::InvalidViewOptions},
      {"depth 32", [](auto& n) { n[0].depth = 32; }, Error::WidgetDepthExceeded},
      {"kind past the last", [](auto& n) { n[1].node.kind = static_cast<WidgetKind>(61); }, Error::InvalidViewOptions},
      {"negative width", [](auto& n) { n[2].frame.width = -1; }, Error::InvalidViewOptions},
      {"infinite height", [](auto& n) { n[2].frame.height = std::numeric_limits<float>::infinity(); },
       Error::InvalidViewOptions},
  };
  for (const auto& c : cases) {
    std::vector<WidgetLayoutNode> nodes = layoutTree(
        {{0, stack, 10, {0, 0, 10, 10}}, {1, row, 11, {0, 0, 10, 10}}, {2, button, 12, {0, 0, 10, 10}}});
    c.breakTree(nodes);
    const Status status = installCanvasWidgetTree(runtime(), 0, nodes);
    ASSERT_FALSE(status.has_value()) << c.what;
    EXPECT_EQ(status.error(), c.error) << c.what;
    EXPECT_EQ(view().canvas.layout_node_count, 2u) << c.what;
    EXPECT_EQ(view().canvas.layout_nodes[1].node.widget_id, 2u) << c.what;
    EXPECT_EQ(view().canvas.widget_revision, revision) << c.what;
  }
  std::vector<WidgetLayoutNode> nan_frame = layoutTree({{0, button, 1, {nan, 0, 10, 10}}});
  EXPECT_EQ(installCanvasWidgetTree(runtime(), 0, nan_frame).error(), Error::InvalidViewOptions);

  std::vector<WidgetLayoutNode> too_much_text = layoutTree({{0, text, 1, {0, 0, 10, 10}}});
  const std::string big(kViewTextStoreBytes + 1, 'x');
  too_much_text[0].node.text = big;
  EXPECT_EQ(installCanvasWidgetTree(runtime(), 0, too_much_text).error(), Error::WidgetTextTooLarge);
  harness().addView(1, "web", ViewKind::webview);
  EXPECT_EQ(installCanvasWidgetTree(runtime(), 1, nan_frame).error(), Error::InvalidViewOptions);
  EXPECT_EQ(installCanvasWidgetTree(runtime(), 7, nan_frame).error(), Error::ViewNotFound);
}

TEST_F(InstallTest, CopiesTextsAndMenusIntoTheViewAndInvalidatesIt) {
  {
    std::string label = "Save";
    std::string command = "file.save";
    const WidgetMenuItem items[] = {{"Cut", 1, 0}, {"", 1, 1}};
    std::vector<WidgetLayoutNode> nodes =
        layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, button, 2, {0, 0, 50, 20}, label}});
    nodes[1].node.command = command;
    nodes[1].node.context_menu = items;
    ASSERT_TRUE(installCanvasWidgetTree(runtime(), 0, nodes).has_value());
    label.assign("XXXX");  // the producer's buffers change after the copy
    command.assign("XXXXXXXXX");
  }
  const WidgetNode& button_node = view().canvas.layout_nodes[1].node;
  EXPECT_EQ(button_node.text, "Save");
  EXPECT_EQ(button_node.command, "file.save");
  ASSERT_EQ(button_node.context_menu.size(), 2u);
  EXPECT_EQ(button_node.context_menu[0].label, "Cut");
  EXPECT_EQ(button_node.context_menu[1].separator, 1);
  EXPECT_EQ(view().canvas.context_menu_item_count, 2u);
  EXPECT_EQ(view().canvas.text_store_length, 4u + 9u + 3u);
  EXPECT_TRUE(view().canvas.widget_display);
  EXPECT_GT(view().canvas.widget_revision, 0u);
  EXPECT_EQ(view().canvas.semantics_count, 2u);
  // The whole view first; the refresh then adds what it drew.
  ASSERT_GE(runtime().dirty_count, 1u);
  EXPECT_EQ(runtime().dirty_rects[0], (Rect{0, 0, 400, 300}));

  // Removing an earlier view moves this one down a slot; its slices follow.
  harness().addView(1, "second", ViewKind::gpu_surface);
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, button, 9, {0, 0, 50, 20}, "Moved"}});
  ASSERT_TRUE(installCanvasWidgetTree(runtime(), 1, nodes).has_value());
  removeViewAt(runtime(), 0);
  view(1).canvas.text_store[0] = '!';  // the old slot's bytes no longer matter
  EXPECT_EQ(view(0).canvas.layout_nodes[0].node.text, "Moved");
  EXPECT_EQ(view(0).canvas.layout_nodes[0].node.text.data(), view(0).canvas.text_store);
}

TEST_F(InstallTest, EditedTextSurvivesWhileTheProducerSuppliesTheSameText) {
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, text_field, 2, {0, 0, 200, 30}, "ab"}}));
  // The user typed "c": the view's copy now differs from what was supplied.
  WidgetNode& field = view().canvas.layout_nodes[1].node;
  std::memcpy(view().canvas.text_store + view().canvas.text_store_length, "abc", 3);
  field.text = std::string_view(view().canvas.text_store + view().canvas.text_store_length, 3);
  view().canvas.text_store_length += 3;
  field.selection_range = {{3, 3}, true};

  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, text_field, 2, {0, 0, 200, 30}, "ab"}}));
  const WidgetNode& kept = view().canvas.layout_nodes[1].node;
  EXPECT_EQ(kept.text, "abc");
  ASSERT_TRUE(kept.selection_range.set);
  EXPECT_EQ(kept.selection_range.value.end, 3u);

  // Supplying the same text again still keeps the edit.
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, text_field, 2, {0, 0, 200, 30}, "ab"}}));
  EXPECT_EQ(view().canvas.layout_nodes[1].node.text, "abc");

  // A new text from the producer wins, with the tree's own (empty) state.
  install(layoutTree({{0, stack, 1, {0, 0, 400, 300}}, {1, text_field, 2, {0, 0, 200, 30}, "xy"}}));
  EXPECT_EQ(view().canvas.layout_nodes[1].node.text, "xy");
  EXPECT_FALSE(view().canvas.layout_nodes[1].node.selection_range.set);
}

TEST_F(InstallTest, TextSelectionStaysOnTheSameText) {
  install(layoutTree({{0, text, 5, {0, 0, 200, 30}, "hello"}}));
  view().canvas.layout_nodes[0].node.selection_range = {{1, 4}, true};
  install(layoutTree({{0, text, 5, {0, 0, 200, 30}, "hello"}}));
  EXPECT_TRUE(view().canvas.layout_nodes[0].node.selection_range.set);
  install(layoutTree({{0, text, 5, {0, 0, 200, 30}, "world"}}));
  EXPECT_FALSE(view().canvas.layout_nodes[0].node.selection_range.set);
}

}  // namespace
}  // namespace teskar
