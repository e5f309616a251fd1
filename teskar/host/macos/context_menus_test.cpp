/*
 * Checks context menus from the flat call to the reported event. A test may script which item the
 * next pop-up chooses, then asks for a menu and advances time so that the queued turns run. The
 * pop-up records show what was displayed and where, and the event recorder shows what was
 * reported.
 */
#include <gtest/gtest.h>

#include "teskar/host/macos/menu_fixture.hpp"
#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar {
namespace {

using K = TeskarAppKitEventKind;

struct ContextMenus : MenuHostFixture {
  void SetUp() override {
    createApp({});
    run(20);
    // The height of 100 is what the flipped-point test counts on.
    ASSERT_TRUE(fn.createWindow(handle, 2, "Two", 3, "two", 3, 0, 0, 300, 100, 0, 1, 0, 0));
  }

  bool show(std::uint64_t window, std::string_view label, double x, double y, std::uint64_t token,
            const std::vector<TeskarContextMenuItem>& items) {
    return fn.showContextMenu(handle, window, label.data(), label.size(), x, y, token, items.data(), items.size());
  }

  // Returns pointers into the recorder's own list, so they should be used before more events are
  // recorded.
  std::vector<const RecordedEvent*> actions() const {
    std::vector<const RecordedEvent*> out;
    for (const auto& e : recorder.events()) {
      if (e.kind() == K::context_menu_action) out.push_back(&e);
    }
    return out;
  }
};

TeskarContextMenuItem entry(std::uint32_t id, const char* label, bool enabled = true) {
  // A null label gets length 0, since strlen must not be called on null.
  return {id, label, label ? std::strlen(label) : 0, enabled ? 1 : 0, 0};
}

// Carries an id, a label and an enabled flag on purpose, to show that a separator ignores them.
TeskarContextMenuItem separatorWithLabel() { return {9, "ignored", 7, 1, 1}; }

TEST_F(ContextMenus, DismissalIsReportedTwoTurnsAfterTheCall) {
  ASSERT_TRUE(show(2, "", 10, 20, 42, {entry(1, "Copy"), entry(2, "Paste")}));
  EXPECT_TRUE(menus().popUps().empty());  // nothing shown during the call
  bool checked_one = false;
  // Queued after the host's own task, so it runs right behind the pop-up. The inner check is
  // queued behind the report in the same way.
  world.dispatchAsyncMain([&] {
    // One turn later: shown, not yet reported.
    EXPECT_EQ(menus().popUps().size(), 1u);
    EXPECT_TRUE(actions().empty());
    checked_one = true;
    world.dispatchAsyncMain([&] { EXPECT_EQ(actions().size(), 1u); });
  });
  runFor(5);
  ASSERT_TRUE(checked_one);
  ASSERT_EQ(actions().size(), 1u);
  const RecordedEvent& e = *actions().front();
  EXPECT_EQ(e.record.target_id, 42u);
  EXPECT_EQ(e.record.menu_item_id, 0u);
  EXPECT_EQ(e.record.window_id, 2u);
  // Both turns run before the clock moves, so the stamp is 5 ms older than the time after
  // runFor(5).
  EXPECT_EQ(e.record.timestamp_ns, world.wallNs() - 5'000'000);
}

TEST_F(ContextMenus, ChosenItemIsReportedWithTheCopiedLabel) {
  // The index counts from 0, so 1 picks "Paste", whose id is 12.
  ASSERT_TRUE(menus().scriptPopUp(1));
  std::string label = "canvas";
  ASSERT_TRUE(show(2, label, 10, 20, 7, {entry(11, "Copy"), entry(12, "Paste")}));
  // Changed before the queued turns run; the event must still say "canvas".
  label = "changed";
  runFor(5);
  ASSERT_EQ(actions().size(), 1u);
  EXPECT_EQ(actions().front()->record.menu_item_id, 12u);
  // No native view has that label: the window's content view is the anchor.
  EXPECT_EQ(actions().front()->view_label, "canvas");
  EXPECT_EQ(menus().popUps().front().view, host().windowForId(2)->contentView().get());
}

TEST_F(ContextMenus, PointIsFlippedIntoTheAnchor) {
  ASSERT_TRUE(show(2, "", 10, 20, 1, {entry(1, "A")}));
  runFor(5);
  ASSERT_EQ(menus().popUps().size(), 1u);
  EXPECT_EQ(menus().popUps().front().x, 10);
  // The content view is 100 high and not flipped: 100 - 20 = 80.
  EXPECT_EQ(menus().popUps().front().y, 80);
}

TEST_F(ContextMenus, ItemsKeepTheirFlagsAndSeparatorsShowOnlyALine) {
  ASSERT_TRUE(menus().scriptPopUp(0));  // the disabled item cannot be chosen
  ASSERT_TRUE(show(2, "", 0, 0, 3, {entry(5, "Off", false), separatorWithLabel(), entry(6, nullptr)}));
  runFor(5);
  const stand_in::PopUpRecord& shown = menus().popUps().front();
  EXPECT_FALSE(shown.autoenables);
  EXPECT_EQ(shown.titles, (std::vector<std::string>{"Off", "-", ""}));
  // The separator is listed as disabled although its record had the flag set, and the null label
  // gives an enabled item with an empty title.
  EXPECT_EQ(shown.enabled, (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(shown.chosen.has_value());
  EXPECT_EQ(actions().front()->record.menu_item_id, 0u);
}

TEST_F(ContextMenus, RefusedCallsShowAndReportNothing) {
  // The first case passes a good item pointer with count 0, so the count alone must refuse it.
  struct Case {
    const char* name;
    std::uint64_t window;
    std::size_t count;
  };
  // Window 1 is in the table; window 9 is not, and no window falls back.
  const std::vector<Case> cases = {{"count 0", 2, 0}, {"unknown window", 9, 1}};
  const std::vector<TeskarContextMenuItem> items = {entry(1, "A")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fn.showContextMenu(handle, c.window, nullptr, 0, 0, 0, 1, items.data(), c.count));
  }
  runFor(5);
  EXPECT_TRUE(menus().popUps().empty());
  EXPECT_TRUE(actions().empty());
}

TEST_F(ContextMenus, NothingFollowsOnceTheHostIsGone) {
  ASSERT_TRUE(show(2, "", 0, 0, 3, {entry(1, "A")}));
  // Destroyed while the pop-up is still queued; the queued task finds its weak reference expired
  // and returns.
  fn.destroy(handle);
  handle = nullptr;
  runFor(5);
  EXPECT_TRUE(menus().popUps().empty());
  EXPECT_TRUE(actions().empty());
}

}  // namespace
}  // namespace teskar
