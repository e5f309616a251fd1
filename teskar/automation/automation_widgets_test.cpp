#include "teskar/automation/automation_widgets.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "teskar/automation/automation_commands.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

TEST(AutomationCommands, CommandNameIsTheFirstToken) {
  EXPECT_EQ(parseAutomationCommandName("  widget-click main 42\n").value(), "widget-click");
  EXPECT_EQ(parseAutomationCommandName("wait").value(), "wait");
  EXPECT_EQ(parseAutomationCommandName(" \t\r\n").error(), Error::InvalidCommand);
}

TEST(AutomationCommands, TrayItemIds) {
  struct Case {
    std::string_view text;
    std::uint32_t id;  // 0: refused
  };
  const Case cases[] = {
      {"1", 1},         {" 4_2 ", 42},      {"+7", 7},          {"4294967295", 4294967295u},
      {"0", 0},         {"4294967296", 0},  {"1 2", 0},         {"", 0},
      {"_1", 0},        {"1_", 0},          {"-1", 0},          {"+", 0},
  };
  for (const Case& c : cases) {
    const Result<std::uint32_t> id = parseAutomationTrayItemId(c.text);
    if (c.id == 0) {
      EXPECT_EQ(id.error(), Error::InvalidCommand) << c.text;
    } else {
      EXPECT_EQ(id.value(), c.id) << c.text;
    }
  }
}

TEST(AutomationWidgets, MissingViewsAndWidgetsAreRefused) {
  testing::RuntimeHarness harness;
  Runtime& runtime = harness.runtime();
  harness.addWindow(1, "main");
  harness.addView(1, "canvas", ViewKind::gpu_surface);
  harness.addView(1, "button", ViewKind::button);

  AppHandle app;
  EXPECT_EQ(dispatchAutomationWidgetClick(runtime, app, {"nope", 4}).error(), Error::ViewNotFound);
  EXPECT_EQ(dispatchAutomationWidgetClick(runtime, app, {"canvas", 4}).error(), Error::InvalidCommand);
  EXPECT_FALSE(canvasWidgetActionsForId(runtime, 0, 4).has_value());
  EXPECT_EQ(focusAutomationCanvasWidget(runtime, 0, 4).error(), Error::InvalidCommand);

}

TEST(AutomationWidgets, ViewLookupTakesTheFirstOpenCanvasOfAnOpenWindow) {
  testing::RuntimeHarness harness;
  Runtime& runtime = harness.runtime();
  harness.addWindow(1, "main");
  harness.addWindow(2, "closed", false);
  harness.addWindow(3, "other");
  harness.addView(2, "chart", ViewKind::gpu_surface);     // 0: window closed
  harness.addView(9, "chart", ViewKind::gpu_surface);     // 1: window unknown
  harness.addView(3, "chart", ViewKind::gpu_surface);     // 2
  harness.addView(1, "chart", ViewKind::gpu_surface);     // 3: later in the registry
  harness.addView(1, "button", ViewKind::button);         // 4
  harness.addView(1, "shut", ViewKind::gpu_surface).open = false;  // 5
  struct Case {
    std::string label;
    std::optional<Error> error;  // none: the lookup answers view 2
  };
  const Case cases[] = {
      {"chart", std::nullopt},
      {"Chart", Error::ViewNotFound},
      {"button", Error::ViewNotFound},
      {"shut", Error::ViewNotFound},
      {"", Error::InvalidViewOptions},
      {std::string(64, 'x'), Error::ViewNotFound},
      {std::string(65, 'x'), Error::ViewLabelTooLarge},
  };
  for (const Case& c : cases) {
    const auto index = automationGpuSurfaceViewIndexByLabel(runtime, c.label);
    if (!c.error) {
      EXPECT_EQ(index.value(), 2u) << c.label;
    } else {
      EXPECT_EQ(index.error(), *c.error) << c.label;
    }
  }
}

TEST(AutomationOutputs, PathsFitInTheirBuffer) {
  AutomationPath path;
  EXPECT_EQ(automationPath("/auto", "snapshot.txt", path).value(), "/auto/snapshot.txt");
  const std::string exact(kAutomationPathBytes - 1 - 8, 'd');
  EXPECT_EQ(automationPath(exact, "abcd.txt", path).value().size(), kAutomationPathBytes);
  EXPECT_EQ(automationPath(exact, "abcde.txt", path).error(), Error::NoSpaceLeft);
}

}  // namespace
}  // namespace teskar
