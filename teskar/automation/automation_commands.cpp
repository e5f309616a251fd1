#include "teskar/automation/automation_commands.hpp"

#include <limits>

namespace teskar {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view firstToken(std::string_view text) {
  text = trim(text);
  std::size_t end = 0;
  while (end < text.size() && !isSpace(text[end])) ++end;
  return text.substr(0, end);
}

}  // namespace

Result<std::string_view> parseAutomationCommandName(std::string_view text) {
  const std::string_view name = firstToken(text);
  if (name.empty()) return fail(Error::InvalidCommand);
  return name;
}

// Decimal digits with an optional leading '+' and '_' between digits.
Result<std::uint32_t> parseAutomationTrayItemId(std::string_view text) {
  text = trim(text);
  const std::string_view token = firstToken(text);
  if (token.empty() || token.size() != text.size()) return fail(Error::InvalidCommand);
  std::string_view digits = token;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '_' || digits.back() == '_') return fail(Error::InvalidCommand);
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return fail(Error::InvalidCommand);
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return fail(Error::InvalidCommand);
  }
  if (value == 0) return fail(Error::InvalidCommand);
  return static_cast<std::uint32_t>(value);
}

// The remaining grammars land with the automation command loop; until then
// every argument is refused.
Result<AutomationResizeCommand> parseAutomationResizeCommand(std::string_view) { return fail(Error::InvalidCommand); }
Result<AutomationNativeCommand> parseAutomationNativeCommand(std::string_view) { return fail(Error::InvalidCommand); }
Result<AutomationWidgetAction> parseAutomationWidgetAction(std::string_view) { return fail(Error::InvalidCommand); }
Result<AutomationWidgetTarget> parseAutomationWidgetTarget(std::string_view) { return fail(Error::InvalidCommand); }
Result<AutomationWidgetContextMenuItem> parseAutomationWidgetContextMenuItem(std::string_view) {
  return fail(Error::InvalidCommand);
}
Result<AutomationWidgetPointerDrag> parseAutomationWidgetPointerDrag(std::string_view) {
  return fail(Error::InvalidCommand);
}
Result<AutomationWidgetWheel> parseAutomationWidgetWheel(std::string_view) { return fail(Error::InvalidCommand); }
Result<AutomationWidgetKey> parseAutomationWidgetKey(std::string_view) { return fail(Error::InvalidCommand); }
Result<AutomationProvenanceTarget> parseAutomationProvenanceTarget(std::string_view) {
  return fail(Error::InvalidCommand);
}

}  // namespace teskar
