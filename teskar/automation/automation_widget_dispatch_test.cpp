#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "teskar/automation/automation_outputs.hpp"
#include "teskar/automation/automation_widgets.hpp"
#include "teskar/automation/screenshot_files.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/runtime/file_system.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/widgets/control_geometry.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

constexpr std::string_view kDirectory = "/auto";

struct SeenInput {
  InputKind kind;
  float x, y;
  std::int32_t button;
  float dx, dy;
  std::string key, text;
  KeyModifiers modifiers;
  std::uint64_t timestamp_ns;
};

std::vector<SeenInput>& seen() {
  static std::vector<SeenInput> inputs;
  return inputs;
}

std::vector<std::uint64_t>& timers() {
  static std::vector<std::uint64_t> ids;
  return ids;
}

// Widgets of a view with the raw synthetic inputs recorded in place of the
// input dispatch.
class AutomationWidgetTest : public CanvasViewTest {
 protected:
  void SetUp() override {
    CanvasViewTest::SetUp();
    Runtime& r = runtime();
    r.propagate_dispatch_errors = false;
    r.context_menu = PendingContextMenu{};
    installInteractionHooks(r);
    r.hooks.gpu_surface_input = [](Runtime&, const AppHandle&, const PlatformEvent& event) -> Status {
      const GpuSurfaceInput& in = event.payload.gpu_surface_input;
      seen().push_back({in.kind, in.x, in.y, in.button, in.delta_x, in.delta_y, std::string(in.key),
                        std::string(in.text), in.modifiers, in.timestamp_ns});
      return {};
    };
    seen().clear();
    timers().clear();
    ASSERT_TRUE(setAutomationServer(r.automation, 1, fs, kDirectory, "Untitled"));
    r.automation_enabled = true;
    std::vector<WidgetLayoutNode> nodes = layoutTree({
        {0, WidgetKind::column, 1, {0, 0, 400, 300}},
        {1, WidgetKind::checkbox, 42, {10, 20, 120, 24}, "Remember me"},
        {1, WidgetKind::toggle, 15, {10, 220, 60, 24}},
        {1, WidgetKind::button, 9, {10, 140, 80, 28}, "Menu"},
        {1, WidgetKind::button, 5, {200, 20, 80, 28}, "Hidden"},
        {1, WidgetKind::button, 6, {200, 60, 0, 28}, "Empty"},
        {1, WidgetKind::text, 8, {200, 100, 80, 20}, "label"},
    });
    nodes[4].node.hidden = 1;
    nodes[3].node.context_menu = menu;
    install(nodes);
  }

  static AppHandle app() { return AppHandle{}; }

  static inline const WidgetMenuItem menu[] = {{"", 1, 1}, {"Copy", 1, 0}, {"Paste", 0, 0}};
  test::MemoryFileSystem fs;
};

Point centre(Rect r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

TEST_F(AutomationWidgetTest, ClickAimsAtTheCheckBoxAndTheToggleTrack) {
  const WidgetLayoutNode& box = view().canvas.layout_nodes[1];
  const WidgetLayoutNode& toggle = view().canvas.layout_nodes[2];
  const Point box_aim = centre(checkboxWidgetBoxRect(box.node, view().canvas.theme));
  const Point track_aim = centre(toggleWidgetTrackRect(toggle.node, view().canvas.theme));
  ASSERT_NE(box_aim.x, centre(box.frame).x);

  ASSERT_TRUE(dispatchAutomationWidgetClick(runtime(), app(), {"canvas", 42}).has_value());
  ASSERT_TRUE(dispatchAutomationWidgetClick(runtime(), app(), {"canvas", 15}).has_value());
  ASSERT_EQ(seen().size(), 4u);
  const InputKind kinds[] = {InputKind::down, InputKind::up, InputKind::down, InputKind::up};
  const Point aims[] = {box_aim, box_aim, track_aim, track_aim};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen()[i].kind, kinds[i]) << i;
    EXPECT_EQ(seen()[i].button, 0) << i;
    EXPECT_EQ(seen()[i].x, aims[i].x) << i;
    EXPECT_EQ(seen()[i].y, aims[i].y) << i;
  }
  EXPECT_EQ(seen()[0].timestamp_ns, seen()[1].timestamp_ns);
  EXPECT_EQ(runtime().refresh_batch_depth, 0u);
}

TEST_F(AutomationWidgetTest, HoldAndKeySequences) {
  ASSERT_TRUE(dispatchAutomationWidgetHold(runtime(), app(), {"canvas", 9}).has_value());
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].kind, InputKind::down);
  EXPECT_EQ(seen()[1].kind, InputKind::up);
  EXPECT_EQ(kAutomationHoldTimerId, 18446744070193700893ull);
  seen().clear();

  AutomationWidgetKey key{"canvas", "k", "K", 1, 0, 0, 0, 1};
  ASSERT_TRUE(dispatchAutomationWidgetKeyInput(runtime(), app(), key).has_value());
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].kind, InputKind::key_down);
  EXPECT_EQ(seen()[0].key, "k");
  EXPECT_EQ(seen()[0].text, "K");
  EXPECT_TRUE(seen()[0].modifiers.shift);
  EXPECT_TRUE(seen()[0].modifiers.primary);
  EXPECT_FALSE(seen()[0].modifiers.control);
}

TEST_F(AutomationWidgetTest, WheelErrorsInTestingOrder) {
  struct Case {
    std::uint64_t id;
    Error error;
  };
  const Case cases[] = {{77, Error::WheelTargetUnknown},
                        {0, Error::WheelTargetUnknown},
                        {5, Error::WheelTargetNotInteractive},
                        // A frame without area is no interaction target,
                        // which is tested first.
                        {6, Error::WheelTargetNotInteractive}};
  for (const Case& c : cases) {
    EXPECT_EQ(dispatchAutomationWidgetWheel(runtime(), app(), {"canvas", c.id, 3}).error(), c.error) << c.id;
  }
  EXPECT_TRUE(seen().empty());
}

TEST_F(AutomationWidgetTest, ContextMenuItemsInTestingOrder) {
  struct Case {
    std::uint64_t id;
    std::uint64_t index;
    Error error;
  };
  const Case cases[] = {{77, 0, Error::InvalidCommand},
                        {42, 0, Error::ContextMenuUndeclared},
                        {9, 3, Error::ContextMenuItemOutOfRange},
                        {9, 0, Error::ContextMenuItemSeparator},
                        {9, 2, Error::ContextMenuItemDisabled}};
  for (const Case& c : cases) {
    EXPECT_EQ(dispatchAutomationWidgetContextMenuItem(runtime(), app(), {"canvas", c.id, c.index}).error(), c.error)
        << c.id << " " << c.index;
  }
  // A valid item is shown and chosen: the pending menu is consumed by the
  // answer that carries tag index + 1.
  runtime().hooks.context_menu_action = [](Runtime& rt, const AppHandle&, const PlatformEvent& event) -> Status {
    const ContextMenuAction& a = event.payload.context_menu_action;
    EXPECT_TRUE(rt.context_menu.present);
    EXPECT_EQ(rt.context_menu.window_id, 1u);
    EXPECT_EQ(rt.context_menu.token, 9u);
    EXPECT_EQ(rt.context_menu.kind, 0);
    EXPECT_EQ(a.token, 9u);
    EXPECT_EQ(a.item_id, 2u);
    EXPECT_EQ(a.view_label, "canvas");
    timers().push_back(a.item_id);
    return {};
  };
  ASSERT_TRUE(dispatchAutomationWidgetContextMenuItem(runtime(), app(), {"canvas", 9, 1}).has_value());
  EXPECT_EQ(timers().size(), 1u);
}

TEST_F(AutomationWidgetTest, ActionsRefusedByFlagsAndArguments) {
  struct Case {
    std::uint64_t id;
    WidgetAction action;
    std::string_view argument;
    Error error;
  };
  const Case cases[] = {
      {8, WidgetAction::press, "", Error::InvalidCommand},     // a text publishes no press
      {8, WidgetAction::set_text, "x", Error::InvalidCommand},  // nor set_text
      {9, WidgetAction::drag, "1 2 3", Error::InvalidCommand},
      {0, WidgetAction::focus, "", Error::InvalidCommand},
      {77, WidgetAction::focus, "", Error::InvalidCommand},
  };
  for (const Case& c : cases) {
    const AutomationWidgetAction command{"canvas", c.id, c.argument, c.action};
    EXPECT_EQ(dispatchAutomationWidgetAction(runtime(), app(), command).error(), c.error) << c.id;
  }
  // The drag of the shared operation: (16, 0) from the centre, timestamp 0,
  // the pressed id put back afterwards.
  ASSERT_TRUE(dispatchAutomationCanvasWidgetDrag(runtime(), app(), 0, 9, "").has_value());
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].kind, InputKind::drag);
  EXPECT_EQ(seen()[0].x, 10 + 40 + 16);
  EXPECT_EQ(seen()[0].dx, 16);
  EXPECT_EQ(seen()[0].dy, 0);
  EXPECT_EQ(seen()[0].timestamp_ns, 0u);
  EXPECT_EQ(view().canvas.pressed_widget_id, 0u);
  EXPECT_EQ(dispatchAutomationCanvasWidgetDrag(runtime(), app(), 0, 9, "1 2 3").error(), Error::InvalidCommand);
}

TEST_F(AutomationWidgetTest, AccessibilityErrorsAreRecordedAndReturnedOnlyWhenStrict) {
  WidgetAccessibilityAction action;
  action.window_id = 1;
  action.view_label = "canvas";
  action.widget_id = 8;
  action.action = 1;  // press, which a text does not publish
  const std::uint64_t before = runtime().dispatch_errors.total;
  EXPECT_TRUE(handleWidgetAccessibilityAction(runtime(), app(), action).has_value());
  ASSERT_EQ(runtime().dispatch_errors.total, before + 1);
  const DispatchErrorRecord& recorded = runtime().dispatch_errors.recent().back();
  EXPECT_EQ(recorded.event_name.view(), "widget_accessibility_action");
  EXPECT_EQ(recorded.error_name.view(), "InvalidCommand");
  EXPECT_EQ(recorded.detail_length, 0);
  runtime().propagate_dispatch_errors = true;
  EXPECT_EQ(handleWidgetAccessibilityAction(runtime(), app(), action).error(), Error::InvalidCommand);
  action.window_id = 4;
  EXPECT_EQ(handleWidgetAccessibilityAction(runtime(), app(), action).error(), Error::WindowNotFound);
  EXPECT_EQ(widgetActionFromAccessibilityNumber(7), WidgetAction::select);
  EXPECT_EQ(widgetActionFromAccessibilityNumber(10), WidgetAction::dismiss);
  EXPECT_EQ(widgetActionFromAccessibilityNumber(6), WidgetAction::set_selection);
}

TEST_F(AutomationWidgetTest, ProvenanceLines) {
  const std::string path = std::string(kDirectory) + "/provenance.txt";
  ASSERT_TRUE(dispatchAutomationProvenance(runtime(), app(), {.view_label = "canvas", .widget_id = 42}).has_value());
  EXPECT_EQ(fs.contents(path), "provenance error view=canvas id=42 message=\"" + std::string(kNoProvenanceMessage) +
                                   "\"\n");
  EXPECT_EQ(fs.mode(path), 0600u);

  const AutomationProvenanceTarget nothing_there{.view_label = "canvas", .x = 390, .y = 290, .has_point = 1};
  EXPECT_EQ(dispatchAutomationProvenance(runtime(), app(), nothing_there).error(), Error::InvalidCommand);
  EXPECT_EQ(fs.contents(path), "provenance error view=canvas id=0 message=\"" + std::string(kNoWidgetAtPointMessage) +
                                   "\"\n");

  EXPECT_EQ(dispatchAutomationProvenance(runtime(), app(), {.view_label = "nope", .widget_id = 4}).error(),
            Error::ViewNotFound);
  EXPECT_NE(fs.contents(path).find("`teskar automate list`"), std::string::npos);

  // An application that answers leaves the file as it was.
  ASSERT_TRUE(fs.remove(path).has_value());
  AppHandle answering;
  answering.event = [](void*, Runtime& rt, const Event&) -> Status {
    rt.provenance_answered = true;
    return {};
  };
  ASSERT_TRUE(dispatchAutomationProvenance(runtime(), answering, {.view_label = "canvas", .widget_id = 9}));
  EXPECT_FALSE(fs.exists(path));
}

TEST(ScreenshotFiles, NamesAndJournalRecord) {
  FixedString<kScreenshotNameBytes> name;
  EXPECT_EQ(screenshotFileName("a b/c", name).value(), "screenshot-a-b-c.png");
  EXPECT_EQ(screenshotFileName("x\xC3\xA9.y_z", name).value(), "screenshot-x--.y_z.png");
  EXPECT_EQ(screenshotFileName(std::string(114, 'a'), name).error(), Error::CommandTooLarge);

  std::uint8_t payload[64 + 32];
  const std::size_t n = screenshotJournalPayload(0x0102030405060708, "ab", 2.0f, 0x1122334455667788, 73, payload);
  const std::uint8_t expected[] = {8, 7, 6, 5, 4, 3, 2, 1, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0x40,
                                   0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 73, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(n, 2u + 32);
  EXPECT_EQ(std::memcmp(payload, expected, n), 0);
}

TEST_F(AutomationWidgetTest, ScreenshotSizeScaleAndReplacement) {
  view().frame = Rect{0, 0, 100.5f, 20};
  const std::string png = std::string(kDirectory) + "/screenshot-canvas.png";
  ASSERT_TRUE(publishAutomationScreenshot(runtime(), app(), {"canvas", 1}).has_value());
  const std::string first = fs.contents(png);
  ASSERT_GT(first.size(), 24u);
  const auto be32 = [](const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
  };
  EXPECT_EQ(be32(first, 16), 101u);
  EXPECT_EQ(be32(first, 20), 20u);
  EXPECT_EQ(fs.mode(png), 0600u);
  EXPECT_FALSE(fs.exists(png + ".tmp"));

  ASSERT_TRUE(publishAutomationScreenshot(runtime(), app(), {"canvas", 2}).has_value());
  EXPECT_EQ(be32(fs.contents(png), 16), 201u);

  for (const float scale : {0.0f, -1.0f, NAN, INFINITY}) {
    EXPECT_EQ(publishAutomationScreenshot(runtime(), app(), {"canvas", scale}).error(), Error::InvalidCommand);
  }
  view().frame = Rect{0, 0, 16384.5f, 20};
  EXPECT_EQ(publishAutomationScreenshot(runtime(), app(), {"canvas", 1}).error(), Error::InvalidGpuSurfacePixels);
}

}  // namespace
}  // namespace teskar
