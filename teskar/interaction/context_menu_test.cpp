/*
 * Checks what the application hears after a context menu is answered. The tests plant a pending
 * menu straight into the runtime, without showMenu, then send an answer to the handler or through
 * the harness's event dispatch and read the recorded events. Besides the choices that work, they
 * cover answers that must be ignored, pastes that must change nothing, and the name under which a
 * failed delivery is recorded.
 */
#include "teskar/interaction/context_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/interaction/gpu_surface_input_fixture.hpp"

namespace teskar {
namespace {

using enum WidgetKind;
using Names = std::vector<std::string>;

// Card 2 with a declared menu, text field 3 holding "hello" with "ell"
// selected.
std::vector<WidgetLayoutNode> menuTree() {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                                                    {1, card, 2, {0, 0, 100, 100}},
                                                    {1, text_field, 3, {200, 0, 100, 30}, "hello"}});
  // The field must stay at index 2 of the tree, because the paste test reaches it by that index to
  // switch its read-only flag.
  nodes[2].node.selection_range = {{1, 4}, true};
  return nodes;
}

// The fixture shares its name with the answer struct, so the struct has to be written as
// teskar::ContextMenuAction inside the tests.
class ContextMenuAction : public GpuSurfaceInputTest {
 protected:
  void SetUp() override {
    GpuSurfaceInputTest::SetUp();
    install(menuTree());
  }

  // Puts the runtime in the state that a successfully shown menu leaves behind, for window 1.
  static void pend(std::uint64_t token, CanvasContextMenuKind kind) {
    runtime().context_menu =
        PendingContextMenu{.present = true, .window_id = 1, .token = token, .kind = static_cast<std::uint8_t>(kind)};
  }

  static Status choose(std::uint64_t token, std::uint32_t item, std::uint64_t window_id = 1) {
    const AppHandle app = harness().app().handle();
    return handleContextMenuAction(
        runtime(), app, teskar::ContextMenuAction{.window_id = window_id, .view_label = "canvas", .token = token, .item_id = item});
  }
};

// Item id 3 must come out as itemIndex 2, because ids start at 1 and indexes at 0.
TEST_F(ContextMenuAction, ADeclaredMenuItemIsReportedByItsIndex) {
  pend(2, CanvasContextMenuKind::declared);
  ASSERT_TRUE(choose(2, 3).has_value());
  EXPECT_EQ(events(), (Names{"canvas_widget_context_menu"}));
  EXPECT_NE(harness().app().events()[0].json.find(R"("widgetId":2,"itemIndex":2)"), std::string::npos);
  EXPECT_FALSE(runtime().context_menu.present);
}

TEST_F(ContextMenuAction, AnythingButTheChoiceOfThePendingMenuIsIgnoredAndClearsIt) {
  // The pending menu has window 1 and token 2. Each row departs from a valid answer in one
  // respect, so a failure points to a single check.
  const struct {
    bool pending;
    std::uint64_t token;
    std::uint32_t item;
    std::uint64_t window_id;
  } cases[] = {
      {false, 2, 1, 1},  // no menu pending
      {true, 2, 0, 1},   // closed without a choice
      {true, 7, 1, 1},   // another token
      {true, 2, 1, 5},   // another window
  };
  for (const auto& c : cases) {
    runtime().context_menu = {};
    if (c.pending) pend(2, CanvasContextMenuKind::declared);
    ASSERT_TRUE(choose(c.token, c.item, c.window_id).has_value());
    EXPECT_TRUE(events().empty()) << c.token << " " << c.item;
    EXPECT_FALSE(runtime().context_menu.present);
    // A second answer, now for the right menu, finds nothing pending.
    ASSERT_TRUE(choose(2, 1).has_value());
    // The first answer has used up the slot even though it was rejected, so the matching answer is
    // ignored as well.
    EXPECT_TRUE(events().empty());
  }
}

TEST_F(ContextMenuAction, EditMenuPasteAndSelectAllAreAppliedAndAnnounced) {
  platform().system().clipboard["text/plain"] = "xyz";
  pend(3, CanvasContextMenuKind::edit);
  ASSERT_TRUE(choose(3, kEditMenuPasteId).has_value());
  ASSERT_EQ(events(), (Names{"canvas_widget_keyboard"}));
  EXPECT_NE(harness().app().events()[0].json.find(R"("focusId":3,"key":"","text":"","edit":{"op":0,"text":"xyz"})"),
            std::string::npos)
      << harness().app().events()[0].json;

  // The recorded paste event is cleared so that the exact comparison below sees Select All alone.
  // The menu is planted again because the previous answer consumed it.
  harness().app().clear();
  pend(3, CanvasContextMenuKind::edit);
  ASSERT_TRUE(choose(3, kEditMenuSelectAllId).has_value());
  ASSERT_EQ(events(), (Names{"canvas_widget_keyboard"}));
  EXPECT_NE(harness().app().events()[0].json.find(R"("key":"a")"), std::string::npos);
  EXPECT_NE(harness().app().events()[0].json.find(R"("primaryOrCommand":true)"), std::string::npos);

  // Paste into a read-only input, or with an empty clipboard, does nothing.
  for (const bool read_only : {true, false}) {
    // The second round makes the field writable again, so only the empty clipboard can be what
    // stops the paste.
    view().canvas.layout_nodes[2].node.read_only = read_only;
    platform().system().clipboard["text/plain"] = read_only ? "xyz" : "";
    harness().app().clear();
    pend(3, CanvasContextMenuKind::edit);
    ASSERT_TRUE(choose(3, kEditMenuPasteId).has_value());
    EXPECT_TRUE(events().empty()) << read_only;
  }
}

TEST_F(ContextMenuAction, DeliveryErrorsAreFiledUnderTheEventName) {
  // This test dispatches a platform event instead of calling the handler directly, so the hooks
  // have to be in place for the answer to reach it.
  installInteractionHooks(runtime());
  runtime().dispatch_errors = DispatchErrorRing{};
  harness().app().failWith(Error::InvalidCommand);
  pend(2, CanvasContextMenuKind::declared);
  const PlatformEvent event = PlatformEvent::contextMenuAction(
      teskar::ContextMenuAction{.window_id = 1, .view_label = "canvas", .token = 2, .item_id = 1});
  EXPECT_EQ(harness().dispatch(event).error(), Error::InvalidCommand);
  const auto recent = runtime().dispatch_errors.recent();
  ASSERT_FALSE(recent.empty());
  // The error is filed under the platform event that was being handled, not under
  // canvas_widget_context_menu, the application event whose delivery failed.
  EXPECT_EQ(recent.back().event_name.view(), "context_menu_action");
  EXPECT_EQ(recent.back().error_name.view(), "InvalidCommand");
  runtime().hooks = RuntimeHooks{};
}

}  // namespace
}  // namespace teskar
