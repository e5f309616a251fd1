#pragma once

// Argument records and parsers of the automation command words. Parsers are
// pure: texts in the records are slices of the argument text, and every
// malformed argument is InvalidCommand.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/action_arguments.hpp"
#include "teskar/interaction/model/widget_action.hpp"

namespace teskar {

struct AutomationResizeCommand {
  float width = 0;
  float height = 0;
  float scale = 1;
};

struct AutomationNativeCommand {
  std::string_view command;
  std::string_view view_label;  // may be empty
};

struct AutomationWidgetAction {
  std::string_view view_label;
  std::uint64_t widget_id = 0;
  std::string_view argument;  // may be empty
  WidgetAction action = WidgetAction::focus;
};

struct AutomationWidgetTarget {
  std::string_view view_label;
  std::uint64_t widget_id = 0;
};

struct AutomationWidgetContextMenuItem {
  std::string_view view_label;
  std::uint64_t widget_id = 0;
  std::uint64_t item_index = 0;
};

// Coordinates are fractions of the widget's width and height.
struct AutomationWidgetPointerDrag {
  std::string_view view_label;
  std::uint64_t widget_id = 0;
  float from_x = 0;
  float to_x = 0;
  float from_y = 0.5f;
  float to_y = 0.5f;
};

struct AutomationWidgetWheel {
  std::string_view view_label;
  std::uint64_t widget_id = 0;
  float delta = 0;
};

struct AutomationWidgetKey {
  std::string_view view_label;
  std::string_view key;
  std::string_view text;  // may be empty
  std::uint8_t shift = 0;
  std::uint8_t control = 0;
  std::uint8_t option = 0;
  std::uint8_t command = 0;
  std::uint8_t primary = 0;
};

struct AutomationProvenanceTarget {
  std::string_view view_label;
  std::uint64_t widget_id = 0;  // 0 for a point target
  float x = 0;
  float y = 0;
  std::uint8_t has_point = 0;
};

// The action word in either form, any ASCII letter case.
std::optional<WidgetAction> widgetActionFromWord(std::string_view word);

// First whitespace-delimited token of the trimmed text.
Result<std::string_view> parseAutomationCommandName(std::string_view text);
Result<AutomationResizeCommand> parseAutomationResizeCommand(std::string_view text);
Result<AutomationNativeCommand> parseAutomationNativeCommand(std::string_view text);
Result<AutomationWidgetAction> parseAutomationWidgetAction(std::string_view text);
Result<AutomationWidgetTarget> parseAutomationWidgetTarget(std::string_view text);
Result<AutomationWidgetContextMenuItem> parseAutomationWidgetContextMenuItem(std::string_view text);
Result<AutomationWidgetPointerDrag> parseAutomationWidgetPointerDrag(std::string_view text);
Result<AutomationWidgetWheel> parseAutomationWidgetWheel(std::string_view text);
Result<AutomationWidgetKey> parseAutomationWidgetKey(std::string_view text);
// An integer of 32 unsigned bits other than 0.
Result<std::uint32_t> parseAutomationTrayItemId(std::string_view text);
Result<AutomationProvenanceTarget> parseAutomationProvenanceTarget(std::string_view text);

}  // namespace teskar
