#include <gtest/gtest.h>

#include "teskar/host/macos/menu_fixture.hpp"
#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar {
namespace {

using K = TeskarAppKitEventKind;
using namespace stand_in;

constexpr std::uint32_t kPrimary = kTeskarModifierPrimary;
constexpr std::uint32_t kCmd = kTeskarModifierCommand;
constexpr std::uint32_t kShift = kTeskarModifierShift;

struct Declared {
  std::string id;
  std::string key;
  std::uint32_t modifiers;
};

struct Shortcuts : MenuHostFixture {
  void SetUp() override {
    createApp({});
    run(20);
  }

  // Turns the set into the parallel arrays the function table takes; entry i of each array
  // describes the same shortcut.
  void declare(const std::vector<Declared>& set) {
    std::vector<const char*> ids, keys;
    std::vector<std::uint64_t> id_lens, key_lens;
    std::vector<std::uint32_t> modifiers;
    for (const Declared& d : set) {
      // The arrays hold pointers into the strings of `set`, which therefore has to outlive the
      // setShortcuts call.
      ids.push_back(d.id.data()), id_lens.push_back(d.id.size());
      keys.push_back(d.key.data()), key_lens.push_back(d.key.size());
      modifiers.push_back(d.modifiers);
    }
    fn.setShortcuts(handle, ids.data(), id_lens.data(), keys.data(), key_lens.data(), modifiers.data(), set.size());
  }

  // Presses a key in window 1; answers the id of the shortcut that fired
  // ("" when none did).
  std::string press(std::string characters, std::uint64_t flags) {
    KeyEvent event;
    // Window 1 must be present in the host, since the result is dereferenced unchecked.
    event.window_number = host().windowForId(1)->windowNumber();
    event.characters = characters;
    event.characters_ignoring_modifiers = characters;
    event.modifier_flags = flags;
    // The count taken before the press tells a new event from one left by an earlier press in the
    // same test.
    const std::size_t before = recorder.events().size();
    const bool consumed = world.application().pressKey(event);
    const auto& events = recorder.events();
    if (events.size() == before) {
      EXPECT_FALSE(consumed);
      return "";
    }
    EXPECT_TRUE(consumed);
    EXPECT_EQ(events.back().kind(), K::shortcut);
    return events.back().shortcut_id;
  }
};

TEST_F(Shortcuts, MatchingFollowsModifiersAndTheShiftPass) {
  struct Case {
    const char* name;
    std::vector<Declared> set;
    std::string characters;
    std::uint64_t flags;
    std::string fires;
  };
  const std::uint64_t cmd = kModifierFlagCommand;
  const std::uint64_t shift = kModifierFlagShift;
  const std::vector<Case> cases = {
      {"capital key is stored lower case", {{"k", "K", kCmd}}, "k", cmd, "k"},
      {"primary is command", {{"k", "k", kPrimary}}, "k", cmd, "k"},
      {"no command held", {{"k", "k", kPrimary}}, "k", 0, ""},
      {"letters take no shift pass", {{"k", "k", kCmd}}, "K", cmd | shift, ""},
      {"shifted digit in pass 2", {{"one", "1", kCmd}}, "!", cmd | shift, "one"},
      {"declared shift wins pass 1", {{"one", "1", kCmd}, {"one-shift", "1", kCmd | kShift}}, "!", cmd | shift,
       "one-shift"},
      {"plus fires equals", {{"zoom", "=", kCmd}}, "+", cmd | shift, "zoom"},
      {"first of two equal wins", {{"first", "s", kCmd}, {"second", "s", kCmd}}, "s", cmd, "first"},
      {"option must match", {{"o", "o", kCmd}}, "o", cmd | kModifierFlagOption, ""},
      {"caps lock is ignored", {{"k", "k", kCmd}}, "k", cmd | (1ull << 16), "k"},
      {"empty id is skipped", {{"", "a", kCmd}, {"b", "b", kCmd}}, "b", cmd, "b"},
  };
  // In the "K" case only one pass runs, because a letter is not a shifted-symbol key, and the
  // undeclared Shift then fails it. "+" does match "=", since that key gets the second pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    declare(c.set);
    EXPECT_EQ(press(c.characters, c.flags), c.fires);
  }
}

TEST_F(Shortcuts, RecordCarriesDeclaredModifiersAndTheWindow) {
  declare({{"zoom", "=", kCmd}});
  // The assertion guards the next line: back() needs at least one recorded event.
  ASSERT_EQ(press("+", kModifierFlagCommand | kModifierFlagShift), "zoom");
  const RecordedEvent& e = recorder.events().back();
  EXPECT_EQ(e.shortcut_key, "=");
  // The record carries the modifiers as declared, so the Shift held for "+" is absent.
  EXPECT_EQ(e.record.modifiers, kCmd);
  EXPECT_EQ(e.record.window_id, 1u);
  EXPECT_EQ(host().shortcuts().size(), 1u);
  declare({});
  EXPECT_TRUE(host().shortcuts().empty());
}

TEST_F(Shortcuts, MatchedKeyNeverReachesTheResponder) {
  declare({{"k", "k", kCmd}});
  ASSERT_EQ(press("k", kModifierFlagCommand), "k");
  EXPECT_TRUE(world.application().deliveredKeys().empty());
  // "j" matches nothing, so it travels on to the responder and becomes the only delivered key.
  ASSERT_EQ(press("j", kModifierFlagCommand), "");
  ASSERT_EQ(world.application().deliveredKeys().size(), 1u);
  EXPECT_EQ(world.application().deliveredKeys().back().characters, "j");
}

TEST_F(Shortcuts, OnlyKeyDownEventsTakePart) {
  declare({{"k", "k", kCmd}});
  KeyEvent up;
  // Key and modifiers match the declared shortcut, so the event type alone can cause the refusal.
  up.type = 11;
  up.characters_ignoring_modifiers = "k";
  up.modifier_flags = kModifierFlagCommand;
  EXPECT_FALSE(host().handleShortcutEvent(up));
  EXPECT_EQ(recorder.count(K::shortcut), 0u);
}

TEST_F(Shortcuts, NoKeyIsConsumedOnceTheHostStopped) {
  declare({{"k", "k", kCmd}});
  fn.stop(handle);
  EXPECT_EQ(world.application().monitorCount(), 0u);
  // The set is still declared, but with no monitor left the press reaches no shortcut matching.
  EXPECT_EQ(press("k", kModifierFlagCommand), "");
}

}  // namespace
}  // namespace teskar
