/*
 * Turns the argument text of automation commands into small records, or refuses it with
 * InvalidCommand. A parser cuts the text into tokens, checks how many it got and whether anything
 * follows them, then converts them one after another and stops at the first bad one. Two constant
 * tables translate action words and key modifiers. No state is kept between calls, but tokens and
 * labels are views into the caller's text, so that text must outlive the records.
 */
#include "teskar/automation/automation_commands.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "teskar/base/ascii_text.hpp"

namespace teskar {

namespace {

// Limits handed to the decimal reader: widget ids and menu indexes may use all 64 bits, tray item
// ids only 32.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Takes up to out.size() tokens; `rest` is what follows the last one.
std::size_t takeTokens(std::string_view text, std::span<std::string_view> out, std::string_view& rest) {
  std::size_t count = 0;
  // Set before the loop, so rest holds a value even when no token is found.
  rest = trimAutomationSpace(text);
  // A full array ends the loop, so a surplus token stays in rest: "1 2 3 4" read into three slots
  // gives 3 with "4" left over.
  while (count < out.size()) {
    const auto taken = takeAutomationToken(rest);
    if (!taken) break;
    out[count++] = taken->token;
    rest = taken->rest;
  }
  return count;
}

// From `least` to out.size() tokens and nothing after them: their count.
std::optional<std::size_t> takeBetween(std::string_view text, std::span<std::string_view> out, std::size_t least) {
  std::string_view rest;
  const std::size_t count = takeTokens(text, out, rest);
  // Leftover text is a surplus argument: "main 42 extra" fills two slots with the right count and
  // still fails here.
  if (count < least || !rest.empty()) return std::nullopt;
  return count;
}

// Exactly out.size() tokens and nothing after them.
bool takeExactly(std::string_view text, std::span<std::string_view> out) {
  // With the minimum equal to the capacity, too few tokens fail on the count and too many on the
  // leftover text.
  return takeBetween(text, out, out.size()).has_value();
}

// Zero is refused like malformed text, which leaves 0 free to mean "no widget" in a provenance
// target.
Result<std::uint64_t> widgetId(std::string_view token) {
  const auto id = parseAutomationDecimal(token, kU64Max);
  if (!id || *id == 0) return fail(Error::InvalidCommand);
  return *id;
}

// Accepts negative values and zero; a caller that needs more, such as a size, checks the range
// itself.
Result<float> number(std::string_view token) {
  const auto value = parseAutomationNumber(token);
  if (!value) return fail(Error::InvalidCommand);
  return *value;
}

Result<float> positiveNumber(std::string_view token) {
  const float value = TRY(number(token));
  // Written as a negated comparison so that a NaN would fail too, as 0 and -600 do.
  if (!(value > 0)) return fail(Error::InvalidCommand);
  return value;
}

// What may follow an action word: none refuses any further text, required refuses its absence,
// optional takes both.
enum class ArgumentRule : std::uint8_t { none, optional, required };

struct ActionWord {
  std::string_view word;
  std::string_view hyphen_word;  // empty when there is no second form
  WidgetAction action;
  ArgumentRule argument;
};

// Both the word lookup and the argument check read this table, so an action without a row cannot
// be named in a command. The rule column covers only the presence of an argument; its content is
// not examined here.
constexpr ActionWord kActionWords[] = {
    {"focus", "", WidgetAction::focus, ArgumentRule::none},
    {"press", "", WidgetAction::press, ArgumentRule::none},
    {"toggle", "", WidgetAction::toggle, ArgumentRule::none},
    {"increment", "", WidgetAction::increment, ArgumentRule::none},
    {"decrement", "", WidgetAction::decrement, ArgumentRule::none},
    {"set_text", "set-text", WidgetAction::set_text, ArgumentRule::optional},
    {"set_selection", "set-selection", WidgetAction::set_selection, ArgumentRule::required},
    {"set_composition", "set-composition", WidgetAction::set_composition, ArgumentRule::optional},
    {"commit_composition", "commit-composition", WidgetAction::commit_composition, ArgumentRule::none},
    {"cancel_composition", "cancel-composition", WidgetAction::cancel_composition, ArgumentRule::none},
    {"select", "", WidgetAction::select, ArgumentRule::none},
    {"drag", "", WidgetAction::drag, ArgumentRule::optional},
    {"drop_files", "drop-files", WidgetAction::drop_files, ArgumentRule::required},
    {"dismiss", "", WidgetAction::dismiss, ArgumentRule::none},
};

// The pointer leads into the constant table, so it stays valid for the whole program; an unknown
// word gives null.
const ActionWord* findActionWord(std::string_view word) {
  for (const ActionWord& entry : kActionWords) {
    if (equalsIgnoringCase(word, entry.word)) return &entry;
    // Rows without a second form are kept out of this comparison, or an empty word could match
    // them.
    if (!entry.hyphen_word.empty() && equalsIgnoringCase(word, entry.hyphen_word)) return &entry;
  }
  return nullptr;
}

// Separate bits, so readKeyCombo can merge modifiers in any order and a repeated one changes
// nothing.
enum ModifierBit : std::uint8_t { kShift = 1, kControl = 2, kOption = 4, kCommand = 8 };

struct ModifierWord {
  std::string_view word;
  std::uint8_t bits;
};

// Several words share a bit: cmd, meta and super all give kCommand.
constexpr ModifierWord kModifierWords[] = {
    {"cmd", kCommand}, {"meta", kCommand},    {"super", kCommand}, {"ctrl", kControl},
    {"control", kControl}, {"alt", kOption}, {"option", kOption}, {"shift", kShift},
};

std::optional<std::uint8_t> modifierBits(std::string_view word) {
  for (const ModifierWord& entry : kModifierWords) {
    if (equalsIgnoringCase(word, entry.word)) return entry.bits;
  }
  return std::nullopt;
}

// Splits "mod+mod+key" into the key and its modifier bits; a piece that is
// not a modifier word makes the whole combo the key.
void readKeyCombo(std::string_view combo, AutomationWidgetKey& key) {
  std::uint8_t bits = 0;
  std::string_view remaining = combo;
  for (;;) {
    const std::size_t plus = remaining.find('+');
    // A plus at the very front or end belongs to the key. "ctrl++" loses "ctrl+" in the first
    // round, and the "+" that remains stops the second and becomes the key; "cmd+" stops at once
    // and stays whole.
    if (plus == std::string_view::npos || plus == 0 || plus + 1 == remaining.size()) break;
    const auto piece = modifierBits(remaining.substr(0, plus));
    if (!piece) {
      // Modifiers already collected are dropped as well: "cmd+foo+a" has kCommand set when it
      // meets "foo", yet ends as the key "cmd+foo+a" without modifiers.
      bits = 0;
      remaining = combo;
      break;
    }
    bits |= *piece;
    remaining.remove_prefix(plus + 1);
  }
  key.key = remaining;
  key.shift = (bits & kShift) != 0;
  key.control = (bits & kControl) != 0;
  key.option = (bits & kOption) != 0;
  key.command = (bits & kCommand) != 0;
  // The primary flag follows command alone; control does not set it.
  key.primary = key.command;
}

}  // namespace

std::optional<WidgetAction> widgetActionFromWord(std::string_view word) {
  const ActionWord* entry = findActionWord(word);
  if (entry == nullptr) return std::nullopt;
  return entry->action;
}

// Words after the first are ignored rather than refused, so "file.open extra words" gives
// "file.open".
Result<std::string_view> parseAutomationCommandName(std::string_view text) {
  const auto taken = takeAutomationToken(text);
  if (!taken) return fail(Error::InvalidCommand);
  return taken->token;
}

Result<std::uint32_t> parseAutomationTrayItemId(std::string_view text) {
  std::string_view token[1];
  if (!takeExactly(text, token)) return fail(Error::InvalidCommand);
  const auto id = parseAutomationDecimal(token[0], kU32Max);
  if (!id || *id == 0) return fail(Error::InvalidCommand);
  // The value was read with a 32-bit limit, so this cast cannot lose bits.
  return static_cast<std::uint32_t>(*id);
}

Result<AutomationResizeCommand> parseAutomationResizeCommand(std::string_view text) {
  std::string_view tokens[3];
  const auto count = takeBetween(text, tokens, 2);
  if (!count) return fail(Error::InvalidCommand);
  AutomationResizeCommand command;
  command.width = TRY(positiveNumber(tokens[0]));
  command.height = TRY(positiveNumber(tokens[1]));
  // With two tokens the scale keeps the record's default of 1.
  if (*count == 3) command.scale = TRY(positiveNumber(tokens[2]));
  return command;
}

Result<AutomationNativeCommand> parseAutomationNativeCommand(std::string_view text) {
  const auto taken = takeAutomationToken(text);
  if (!taken) return fail(Error::InvalidCommand);
  // The label is the whole remainder, not one token, so it may contain spaces: "open.settings side
  // bar" names the view "side bar".
  return AutomationNativeCommand{taken->token, taken->rest};
}

Result<AutomationWidgetAction> parseAutomationWidgetAction(std::string_view text) {
  std::string_view tokens[3];
  std::string_view rest;
  // Only three tokens are cut off; the remainder becomes the argument with its inner spaces, as in
  // "canvas 7 set_text hello world".
  if (takeTokens(text, tokens, rest) != 3) return fail(Error::InvalidCommand);
  AutomationWidgetAction command;
  command.view_label = tokens[0];
  command.widget_id = TRY(widgetId(tokens[1]));
  const ActionWord* entry = findActionWord(tokens[2]);
  if (entry == nullptr) return fail(Error::InvalidCommand);
  if (entry->argument == ArgumentRule::none && !rest.empty()) return fail(Error::InvalidCommand);
  if (entry->argument == ArgumentRule::required && rest.empty()) return fail(Error::InvalidCommand);
  command.action = entry->action;
  command.argument = rest;
  return command;
}

Result<AutomationWidgetTarget> parseAutomationWidgetTarget(std::string_view text) {
  std::string_view tokens[2];
  if (!takeExactly(text, tokens)) return fail(Error::InvalidCommand);
  return AutomationWidgetTarget{tokens[0], TRY(widgetId(tokens[1]))};
}

Result<AutomationWidgetContextMenuItem> parseAutomationWidgetContextMenuItem(std::string_view text) {
  std::string_view tokens[3];
  if (!takeExactly(text, tokens)) return fail(Error::InvalidCommand);
  const std::uint64_t id = TRY(widgetId(tokens[1]));
  const auto index = parseAutomationDecimal(tokens[2], kU64Max);
  // Unlike a widget id, an index of 0 is accepted.
  if (!index) return fail(Error::InvalidCommand);
  return AutomationWidgetContextMenuItem{tokens[0], id, *index};
}

Result<AutomationWidgetPointerDrag> parseAutomationWidgetPointerDrag(std::string_view text) {
  std::string_view tokens[6];
  const auto count = takeBetween(text, tokens, 4);
  // The vertical pair comes whole or not at all: five tokens would give from_y without to_y.
  if (!count || *count == 5) return fail(Error::InvalidCommand);
  AutomationWidgetPointerDrag drag;
  drag.view_label = tokens[0];
  drag.widget_id = TRY(widgetId(tokens[1]));
  drag.from_x = TRY(number(tokens[2]));
  drag.to_x = TRY(number(tokens[3]));
  if (*count == 6) {
    drag.from_y = TRY(number(tokens[4]));
    drag.to_y = TRY(number(tokens[5]));
  }
  return drag;
}

Result<AutomationWidgetWheel> parseAutomationWidgetWheel(std::string_view text) {
  std::string_view tokens[3];
  if (!takeExactly(text, tokens)) return fail(Error::InvalidCommand);
  const std::uint64_t id = TRY(widgetId(tokens[1]));
  return AutomationWidgetWheel{tokens[0], id, TRY(number(tokens[2]))};
}

Result<AutomationWidgetKey> parseAutomationWidgetKey(std::string_view text) {
  std::string_view tokens[2];
  std::string_view rest;
  // Text after the combo is optional and keeps its inner spaces; the combo itself is required.
  if (takeTokens(text, tokens, rest) != 2) return fail(Error::InvalidCommand);
  AutomationWidgetKey key;
  key.view_label = tokens[0];
  key.text = rest;
  readKeyCombo(tokens[1], key);
  return key;
}

Result<AutomationProvenanceTarget> parseAutomationProvenanceTarget(std::string_view text) {
  std::string_view tokens[4];
  const auto count = takeBetween(text, tokens, 2);
  if (!count) return fail(Error::InvalidCommand);
  AutomationProvenanceTarget target;
  target.view_label = tokens[0];
  // This word is matched exactly. "canvas AT 10 20" goes on to the widget form and fails there,
  // because four tokens are not two.
  if (tokens[1] == "at") {
    if (*count != 4) return fail(Error::InvalidCommand);
    target.x = TRY(number(tokens[2]));
    target.y = TRY(number(tokens[3]));
    // Tells the two forms apart, since a point at 0, 0 looks like the default coordinates;
    // widget_id stays 0 here.
    target.has_point = 1;
    return target;
  }
  if (*count != 2) return fail(Error::InvalidCommand);
  target.widget_id = TRY(widgetId(tokens[1]));
  return target;
}

}  // namespace teskar
