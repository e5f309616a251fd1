/*
 * Pins the rules for command names and the exact text given for event kinds, command sources,
 * lifecycle phases and whole events, so a change to any string compared here fails a test.
 */
#include "teskar/runtime/event.hpp"

#include <gtest/gtest.h>

#include <string>

namespace teskar {
namespace {

TEST(CommandName, ValidationTable) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The length limit is inclusive: 128 characters pass, 129 fail. Dots are refused only as the
  // whole name "." or "..", so "..." passes. The explicit length 8 keeps the NUL and the four
  // characters after it; built from the literal alone, the string would end at "nul" and test no
  // NUL.
  const Case cases[] = {
      {"app.save", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"...", true},
      {"a/b", false},
      {"a\\b", false},
      {"tab\there", false},
      {"line\nfeed", false},
      {"carriage\rreturn", false},
      {std::string("nul\0byte", 8), false},
      {"spaces are fine", true},
  };
  for (const auto& c : cases) {
    auto status = validateCommandName(c.name);
    EXPECT_EQ(status.has_value(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(status.error(), Error::InvalidCommand);
    }
  }
}

TEST(EventNames, KindsPhasesAndSources) {
  EXPECT_EQ(eventKindName(EventKind::lifecycle), "lifecycle");
  EXPECT_EQ(eventKindName(EventKind::canvas_widget_context_menu_request), "canvas_widget_context_menu_request");
  EXPECT_EQ(eventKindName(EventKind::automation_provenance), "automation_provenance");
  EXPECT_EQ(commandSourceName(CommandSource::native_view), "native_view");
  EXPECT_EQ(commandSourceName(CommandSource::bridge), "bridge");
  EXPECT_EQ(lifecyclePhaseName(LifecyclePhase::deactivate), "deactivate");
}

TEST(EventNames, DisplayNameUsesPhaseOrCommandName) {
  EXPECT_EQ(eventDisplayName(Event::lifecycle(LifecyclePhase::stop)), "stop");
  CommandEvent command;
  command.name = "doc.open";
  command.source = CommandSource::menu;
  EXPECT_EQ(eventDisplayName(Event::command(command)), "doc.open");
  // With neither a phase nor a command name, the text is fixed per event: the window's id 2 and
  // label "w" below do not show in it.
  EXPECT_EQ(eventDisplayName(Event::effectsWake()), "effects_wake");
  EXPECT_EQ(eventDisplayName(Event::windowClosed({.window_id = 2, .label = "w"})), "window_closed");
}

}  // namespace
}  // namespace teskar
