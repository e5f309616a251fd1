/*
 * Checks the parsing of command names and tray item ids, the refusals of widget commands, the
 * lookup of a canvas view by label or address, and the size limit of automation paths. The parser
 * and path tests call plain functions; the widget tests fill a RuntimeHarness with windows and
 * views and pass its Runtime on. Views are expected by registry index, so the order of the addView
 * calls is part of each case.
 */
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
  // Blanks and line ends alone hold no token, which is an error and not an empty name.
  EXPECT_EQ(parseAutomationCommandName(" \t\r\n").error(), Error::InvalidCommand);
}

TEST(AutomationCommands, TrayItemIds) {
  struct Case {
    std::string_view text;
    std::uint32_t id;  // 0: refused
  };
  // Outer blanks, a leading plus and an underscore between digits are accepted, so " 4_2 " gives
  // 42. 4294967295 is the largest 32-bit id; one more is refused, not wrapped to 0.
  const Case cases[] = {
      {"1", 1},         {" 4_2 ", 42},      {"+7", 7},          {"4294967295", 4294967295u},
      {"0", 0},         {"4294967296", 0},  {"1 2", 0},         {"", 0},
      {"_1", 0},        {"1_", 0},          {"-1", 0},          {"+", 0},
  };
  for (const Case& c : cases) {
    const Result<std::uint32_t> id = parseAutomationTrayItemId(c.text);
    // Zero can mark a refusal because the text "0" is itself refused.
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
  // The label now resolves, so the error moves on from the view to widget 4, which the canvas does
  // not have.
  EXPECT_EQ(dispatchAutomationWidgetClick(runtime, app, {"canvas", 4}).error(), Error::InvalidCommand);
  // Index 0 is "canvas", the first view added.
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
  harness.addView(1, "@w3/pie", ViewKind::gpu_surface);   // 6: a label that reads as an address
  harness.addView(3, "pie", ViewKind::gpu_surface);       // 7
  struct Case {
    std::string label;
    Result<std::uint32_t> answer;
  };
  const auto refused = [](Error error) { return Result<std::uint32_t>(std::unexpected(error)); };
  // "chart" passes over 0 and 1 and gives 2, although window 1 has a lower id than window 3. The
  // 64-byte limit counts an address's label alone: "@w1/" with 64 bytes after it is 68 long and
  // still gets as far as ViewNotFound. 18446744073709551616 is one more than 64 bits hold, so that
  // text is no address.
  const Case cases[] = {
      {"chart", 2},
      {"Chart", refused(Error::ViewNotFound)},
      {"button", refused(Error::ViewNotFound)},
      {"shut", refused(Error::ViewNotFound)},
      {"", refused(Error::InvalidViewOptions)},
      {std::string(64, 'x'), refused(Error::ViewNotFound)},
      {std::string(65, 'x'), refused(Error::ViewLabelTooLarge)},
      // An address names the view of that window, as the snapshot prints it.
      {"@w1/chart", 3},
      {"@w3/chart", 2},
      {"@w01/chart", 3},
      {"@w2/chart", refused(Error::ViewNotFound)},  // its window is closed
      {"@w9/chart", refused(Error::ViewNotFound)},  // no such window
      {"@w1/button", refused(Error::ViewNotFound)},
      {"@w1/" + std::string(64, 'x'), refused(Error::ViewNotFound)},
      {"@w1/" + std::string(65, 'x'), refused(Error::ViewLabelTooLarge)},
      // A view labelled exactly so is found first.
      {"@w3/pie", 6},
      {"@w3/pie/", refused(Error::ViewNotFound)},
      // Anything else is a label only.
      {"@w+1/chart", refused(Error::ViewNotFound)},
      {"@w/chart", refused(Error::ViewNotFound)},
      {"@w1/", refused(Error::ViewNotFound)},
      {"@w1chart", refused(Error::ViewNotFound)},
      {"@W1/chart", refused(Error::ViewNotFound)},
      {"@w18446744073709551616/chart", refused(Error::ViewNotFound)},
  };
  for (const Case& c : cases) {
    // Comparing whole Results checks the index or the error, whichever the case holds.
    EXPECT_EQ(automationGpuSurfaceViewIndexByLabel(runtime, c.label), c.answer) << c.label;
  }
}

TEST(AutomationOutputs, PathsFitInTheirBuffer) {
  AutomationPath path;
  EXPECT_EQ(automationPath("/auto", "snapshot.txt", path).value(), "/auto/snapshot.txt");
  // Leaves room for the slash and the eight bytes of "abcd.txt", so the joined path fills the
  // buffer to its last byte; "abcde.txt" is one byte too many.
  const std::string exact(kAutomationPathBytes - 1 - 8, 'd');
  EXPECT_EQ(automationPath(exact, "abcd.txt", path).value().size(), kAutomationPathBytes);
  EXPECT_EQ(automationPath(exact, "abcde.txt", path).error(), Error::NoSpaceLeft);
}

}  // namespace
}  // namespace teskar
