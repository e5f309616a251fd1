/*
 * Exercises the tokenizer, the two number readers and the argument parsers built on them. Accepted
 * texts are checked field by field, while refusals, action words and key combos run through tables
 * with one row per case. The functions under test keep no state, so the tests share no fixture and
 * can run in any order. Where a result is dereferenced several times, an ASSERT_TRUE comes first
 * to end the test before an absent value is read.
 */
#include "teskar/automation/automation_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace teskar {
namespace {

// Parses with `parse` and answers the record or its error's name.
template <class Record>
std::string failure(const Result<Record>& result) {
  // The answer is a plain string so that results of different record types fit in one table; an
  // argument accepted by mistake shows up as "ok" in the comparison.
  return result ? std::string("ok") : std::string(errorName(result.error()));
}

TEST(AutomationTokens, RunsOfWhiteSpaceSeparateTokens) {
  // Mixes spaces, tabs and line ends. The remainder loses its outer white space, but the two
  // spaces inside "42  extra" must survive, since free-text arguments are taken from it.
  const auto first = takeAutomationToken(" \t main \r\n 42  extra \n");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->token, "main");
  EXPECT_EQ(first->rest, "42  extra");
  const auto last = takeAutomationToken("solo");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->token, "solo");
  EXPECT_EQ(last->rest, "");
  // Blank text gives no token at all, which differs from a token that is empty.
  EXPECT_FALSE(takeAutomationToken(" \t\r\n"));
}

TEST(AutomationNumbers, DecimalAndFloatForms) {
  // An absent value means that the reader must refuse the text; max is the limit passed in with
  // it.
  struct IntCase {
    std::string_view text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
  };
  // An underscore counts only between two digits, and one leading plus is allowed but no minus,
  // not even before 0. The long numbers sit on either side of the 64-bit limit: the largest value
  // is read, and one more is refused instead of wrapping round to 0.
  const IntCase ints[] = {
      {"42", UINT64_MAX, 42},
      {"+4_2", UINT64_MAX, 42},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"4294967296", UINT32_MAX, std::nullopt},
      {"_1", UINT64_MAX, std::nullopt},
      {"1_", UINT64_MAX, std::nullopt},
      {"1__2", UINT64_MAX, std::nullopt},
      {"+_1", UINT64_MAX, std::nullopt},
      {"-0", UINT64_MAX, std::nullopt},
      {"4x2", UINT64_MAX, std::nullopt},
      {"+", UINT64_MAX, std::nullopt},
      {"", UINT64_MAX, std::nullopt},
  };
  // The failure message carries the input text, as the loop would otherwise not show which row
  // failed.
  for (const IntCase& c : ints) EXPECT_EQ(parseAutomationDecimal(c.text, c.max), c.value) << c.text;

  struct FloatCase {
    std::string_view text;
    std::optional<float> value;
  };
  // Hexadecimal rows follow the same sign and underscore rules: "0xA_B" is 10 * 16 + 11 = 171, and
  // "-0x1.8p1" is 1.5 * 2 negated, so -3. The sign must stand before the prefix, hence "0x-1" is
  // refused. "1e39" is beyond the largest float, about 3.4e38, and is refused rather than read as
  // infinity.
  const FloatCase floats[] = {
      {"0.5", 0.5f},          {"+2", 2.0f},          {"-1.25", -1.25f},     {"1e3", 1000.0f},
      {"1_000.5", 1000.5f},   {"0x10", 16.0f},       {"-0x1.8p1", -3.0f},   {"0xA_B", 171.0f},
      {".5", 0.5f},           {"0.1", 0.1f},         {"inf", std::nullopt}, {"-inf", std::nullopt},
      {"nan", std::nullopt},  {"1e39", std::nullopt}, {"+-1", std::nullopt}, {"0x-1", std::nullopt},
      {"1_", std::nullopt},   {"_1", std::nullopt},  {"1._5", std::nullopt}, {"0x", std::nullopt},
      {"1.5x", std::nullopt}, {"", std::nullopt},    {"-", std::nullopt},
  };
  for (const FloatCase& c : floats) EXPECT_EQ(parseAutomationNumber(c.text), c.value) << c.text;
  // Read straight to the nearest f32, not through a double.
  EXPECT_EQ(parseAutomationNumber("16777217"), 16777216.0f);
}

TEST(AutomationGrammar, RecordsAndRefusals) {
  const auto resize = parseAutomationResizeCommand("800 600");
  ASSERT_TRUE(resize);
  EXPECT_EQ(resize->width, 800.0f);
  EXPECT_EQ(resize->height, 600.0f);
  EXPECT_EQ(resize->scale, 1.0f);
  // The third token replaces the default scale checked just above.
  EXPECT_EQ(parseAutomationResizeCommand("800 600 2")->scale, 2.0f);

  // The id goes through the decimal reader, so its plus sign and underscore are accepted here too.
  const auto target = parseAutomationWidgetTarget("main +4_2");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->view_label, "main");
  EXPECT_EQ(target->widget_id, 42u);

  // Four tokens leave both vertical positions at 0.5, halfway down the widget.
  const auto drag = parseAutomationWidgetPointerDrag("canvas 7 0.1 0.9");
  ASSERT_TRUE(drag);
  EXPECT_EQ(drag->from_x, 0.1f);
  EXPECT_EQ(drag->to_x, 0.9f);
  EXPECT_EQ(drag->from_y, 0.5f);
  EXPECT_EQ(drag->to_y, 0.5f);
  // Six tokens replace both vertical defaults; the 0 must come through as a given value and not
  // fall back to 0.5.
  const auto corners = parseAutomationWidgetPointerDrag("canvas 7 0 1 0 1");
  ASSERT_TRUE(corners);
  EXPECT_EQ(corners->from_y, 0.0f);
  EXPECT_EQ(corners->to_y, 1.0f);

  // The hyphen form in mixed case finds the same action as set_text, and the argument keeps both
  // of its words.
  const auto action = parseAutomationWidgetAction("canvas 7 Set-Text hello world");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->action, WidgetAction::set_text);
  EXPECT_EQ(action->argument, "hello world");
  // The argument of set_text is optional, so leaving it out is a valid command with an empty text.
  const auto cleared = parseAutomationWidgetAction("canvas 7 set_text");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->argument, "");

  // Index 0 is valid, although a widget id of 0 is refused.
  const auto item = parseAutomationWidgetContextMenuItem("canvas 7 0");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->item_index, 0u);
  EXPECT_EQ(parseAutomationWidgetWheel("canvas 7 -2.5")->delta, -2.5f);

  // Only the first token is the command; the label keeps its space.
  const auto native = parseAutomationNativeCommand("open.settings side bar");
  ASSERT_TRUE(native);
  EXPECT_EQ(native->command, "open.settings");
  EXPECT_EQ(native->view_label, "side bar");
  EXPECT_EQ(parseAutomationNativeCommand("open.settings")->view_label, "");
  EXPECT_EQ(parseAutomationCommandName("file.open extra words").value(), "file.open");
  // The largest 32-bit value still passes; the refused rows below hold the next one up.
  EXPECT_EQ(parseAutomationTrayItemId("4294967295").value(), 4294967295u);

  // A point leaves the widget id at 0, and a widget leaves has_point at 0, so exactly one form is
  // set.
  const auto point = parseAutomationProvenanceTarget("canvas at 10 20");
  ASSERT_TRUE(point);
  EXPECT_EQ(point->has_point, 1);
  EXPECT_EQ(point->widget_id, 0u);
  EXPECT_EQ(point->x, 10.0f);
  EXPECT_EQ(point->y, 20.0f);
  const auto widget = parseAutomationProvenanceTarget("canvas 9");
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->has_point, 0);
  EXPECT_EQ(widget->widget_id, 9u);

  // Every malformed argument is InvalidCommand.
  struct Refused {
    // The grammar and text columns serve only the failure message, so some rows hold a description
    // such as "5 tokens" instead of the input.
    std::string_view grammar;
    std::string_view text;
    std::string name;
  };
  // The parsers run while this array is being built, and the loop after it only compares names.
  // Rows cover too few and too many tokens, numbers out of range, and arguments that are forbidden
  // or required by the action word.
  const Refused refused[] = {
      {"resize", "800 0", failure(parseAutomationResizeCommand("800 0"))},
      {"resize", "800 600 inf", failure(parseAutomationResizeCommand("800 600 inf"))},
      {"resize", "800", failure(parseAutomationResizeCommand("800"))},
      {"resize", "1 2 3 4", failure(parseAutomationResizeCommand("1 2 3 4"))},
      {"resize", "800 -600", failure(parseAutomationResizeCommand("800 -600"))},
      {"target", "main 0", failure(parseAutomationWidgetTarget("main 0"))},
      {"target", "main -0", failure(parseAutomationWidgetTarget("main -0"))},
      {"target", "main 4x2", failure(parseAutomationWidgetTarget("main 4x2"))},
      {"target", "main 42 extra", failure(parseAutomationWidgetTarget("main 42 extra"))},
      {"target", "main", failure(parseAutomationWidgetTarget("main"))},
      {"drag", "5 tokens", failure(parseAutomationWidgetPointerDrag("canvas 7 0.1 0.9 0.2"))},
      {"drag", "7 tokens", failure(parseAutomationWidgetPointerDrag("canvas 7 0 1 0 1 1"))},
      {"action", "press now", failure(parseAutomationWidgetAction("canvas 7 press now"))},
      {"action", "set_selection", failure(parseAutomationWidgetAction("canvas 7 set_selection"))},
      {"action", "drop-files", failure(parseAutomationWidgetAction("canvas 7 drop-files"))},
      {"action", "unknown", failure(parseAutomationWidgetAction("canvas 7 explode"))},
      {"action", "no word", failure(parseAutomationWidgetAction("canvas 7"))},
      {"menu item", "no index", failure(parseAutomationWidgetContextMenuItem("canvas 7"))},
      {"wheel", "nan", failure(parseAutomationWidgetWheel("canvas 7 nan"))},
      {"key", "no combo", failure(parseAutomationWidgetKey("canvas"))},
      {"name", "empty", failure(parseAutomationCommandName(" \t"))},
      {"native", "empty", failure(parseAutomationNativeCommand(""))},
      {"tray", "0", failure(parseAutomationTrayItemId("0"))},
      {"tray", "1 2", failure(parseAutomationTrayItemId("1 2"))},
      {"tray", "4294967296", failure(parseAutomationTrayItemId("4294967296"))},
      {"provenance", "AT 10 20", failure(parseAutomationProvenanceTarget("canvas AT 10 20"))},
      {"provenance", "at 10", failure(parseAutomationProvenanceTarget("canvas at 10"))},
      {"provenance", "at 10 20 30", failure(parseAutomationProvenanceTarget("canvas at 10 20 30"))},
      {"provenance", "9 extra", failure(parseAutomationProvenanceTarget("canvas 9 extra"))},
  };
  for (const Refused& r : refused) EXPECT_EQ(r.name, "InvalidCommand") << r.grammar << ": " << r.text;
}

TEST(AutomationGrammar, ActionWordsInEitherFormAndAnyCase) {
  struct Case {
    std::string_view word;
    std::optional<WidgetAction> action;
  };
  // The last three rows are near misses: a trailing hyphen does not make a second form, and a
  // space cannot stand in for the underscore.
  const Case cases[] = {
      {"focus", WidgetAction::focus},
      {"PRESS", WidgetAction::press},
      {"set-selection", WidgetAction::set_selection},
      {"Commit_Composition", WidgetAction::commit_composition},
      {"cancel-composition", WidgetAction::cancel_composition},
      {"drop_files", WidgetAction::drop_files},
      {"Dismiss", WidgetAction::dismiss},
      {"toggle-", std::nullopt},
      {"select-", std::nullopt},
      {"set text", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(widgetActionFromWord(c.word), c.action) << c.word;
}

TEST(AutomationGrammar, KeyCombos) {
  // The typed column is the text left after the combo, empty where nothing follows it.
  struct Case {
    std::string_view text;
    std::string_view key;
    std::string_view typed;
    // shift, control, option, command (command implies primary)
    bool shift, control, option, command;
  };
  // Rows cover each way a combo can end: a plain key after modifiers, a plus that is itself the
  // key, and an unknown piece that turns the whole combo into the key. "Shift+Tab" also shows that
  // modifiers ignore letter case while the key keeps its own, and "option+option+y" that a
  // repeated modifier is harmless.
  const Case cases[] = {
      {"canvas cmd+shift+k", "k", "", true, false, false, true},
      {"canvas ctrl++", "+", "", false, true, false, false},
      {"canvas +", "+", "", false, false, false, false},
      {"canvas cmd+", "cmd+", "", false, false, false, false},
      {"canvas foo+a", "foo+a", "", false, false, false, false},
      {"canvas cmd+foo+a", "cmd+foo+a", "", false, false, false, false},
      {"canvas Shift+Tab", "Tab", "", true, false, false, false},
      {"canvas cmd+a", "a", "", false, false, false, true},
      {"canvas Meta+Alt+Control+x", "x", "", false, true, true, true},
      {"canvas option+option+y", "y", "", false, false, true, false},
      {"canvas enter  hello  world ", "enter", "hello  world", false, false, false, false},
  };
  for (const Case& c : cases) {
    const auto key = parseAutomationWidgetKey(c.text);
    ASSERT_TRUE(key) << c.text;
    EXPECT_EQ(key->view_label, "canvas");
    EXPECT_EQ(key->key, c.key) << c.text;
    EXPECT_EQ(key->text, c.typed) << c.text;
    // The flags are integers compared with bools, so each must be exactly 0 or 1; a raw modifier
    // bit such as 4 would fail.
    EXPECT_EQ(key->shift, c.shift) << c.text;
    EXPECT_EQ(key->control, c.control) << c.text;
    EXPECT_EQ(key->option, c.option) << c.text;
    EXPECT_EQ(key->command, c.command) << c.text;
    EXPECT_EQ(key->primary, c.command) << c.text;
  }
}

}  // namespace
}  // namespace teskar
