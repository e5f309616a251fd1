/*
 * Drives the window table through the registry fixture, with a recording platform in place of a
 * real one. Most tests seed records with the fixture's addWindow, which puts a record in the table
 * without a platform call, then call createWindowWithSourceMode or closeWindow and compare three
 * things: the returned result, the records and counters in the runtime, and the calls the platform
 * recorded. Platform behaviour is switched per slot to force errors, so a test that goes on after
 * a failure has to clear that setting first.
 */
#include <cmath>
#include <limits>

#include "teskar/runtime/registry_test_fixture.hpp"
#include "teskar/runtime/shell_views.hpp"

namespace teskar::testing {
namespace {

using WindowTable = RegistryTest;

// Builds a request that passes validation as it stands, so a test changes just the field it is
// about. The options hold a view of `label`, not a copy: a temporary string passed here has to
// live until the create call returns, which it does when both calls stand in one expression.
WindowOptions request(std::uint64_t id, std::string_view label, float width = 400, float height = 300) {
  WindowOptions options;
  options.id = id;
  options.label = label;
  options.title = "T";
  options.width = width;
  options.height = height;
  WindowSource source;
  source.kind = WindowSourceKind::html;
  source.text = "<p>hi</p>";
  options.source = source;
  return options;
}

// The counter is set back to 2, an id in use, so the search has to step over taken ids. From 2 it
// passes 2 and takes 3, leaving the counter at 4; the next request passes 4 and takes 5, leaving
// 6. The four recorded calls are two for each created window.
TEST_F(WindowTable, FreeIdsSkipIdsInUseAndRaiseTheCounter) {
  addWindow(1, "a");
  addWindow(2, "b");
  addWindow(4, "c");
  rt().next_window_id = 2;

  auto third = createWindowWithSourceMode(rt(), request(0, "d"), false, false);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->id, 3u);
  EXPECT_EQ(rt().next_window_id, 4u);
  auto fifth = createWindowWithSourceMode(rt(), request(0, "e"), false, false);
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->id, 5u);
  EXPECT_EQ(rt().next_window_id, 6u);

  // The platform got the window, then its content.
  const auto names = platform().callNames();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "createWindow");
  EXPECT_EQ(names[1], "loadWindowWebView");
}

// With the counter at the largest id a request for a free id is refused, although that id itself
// is not in use and the table has room. The limit belongs to the counter alone, which is why the
// explicit id 7 still goes through.
TEST_F(WindowTable, CounterAtTheLargestIdRefusesInsteadOfWrapping) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  rt().next_window_id = kMax - 1;
  addWindow(kMax - 1, "taken");
  EXPECT_EQ(rt().next_window_id, kMax);  // stops at the largest id
  auto refused = createWindowWithSourceMode(rt(), request(0, "next"), false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::WindowLimitReached);
  EXPECT_EQ(rt().window_count, 1u);
  EXPECT_EQ(rt().next_window_id, kMax);
  // An explicit id is still accepted.
  EXPECT_TRUE(createWindowWithSourceMode(rt(), request(7, "seven"), false, false));
}

// Each case breaks one rule in an otherwise valid request, so the expected error can come from
// that rule alone. The count stays 1 and no call reaches the platform, which shows that the checks
// run before the record is reserved.
TEST_F(WindowTable, RequestsRefusedBeforeAnythingIsReserved) {
  const float inf = std::numeric_limits<float>::infinity();
  // NaN needs its own case beside infinity: it compares false with everything, so a check written
  // as a range comparison could let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    WindowOptions options;
    Error expected;
  };
  WindowOptions infinite_x = request(9, "x");
  infinite_x.x = inf;
  WindowOptions nan_y = request(9, "x");
  nan_y.y = nan;
  const Case cases[] = {
      {"zero height", request(9, "x", 400, 0), Error::InvalidWindowOptions},
      {"negative width", request(9, "x", -1, 10), Error::InvalidWindowOptions},
      {"infinite x", infinite_x, Error::InvalidWindowOptions},
      {"nan y", nan_y, Error::InvalidWindowOptions},
      {"empty label", request(9, ""), Error::InvalidWindowOptions},
      {"open id", request(1, "other"), Error::DuplicateWindowId},
      {"open label", request(9, "main"), Error::DuplicateWindowLabel},
  };
  // Supplies the open window that the last two cases collide with, one by id 1 and one by the
  // label "main".
  addWindow(1, "main");
  for (const Case& c : cases) {
    auto result = createWindowWithSourceMode(rt(), c.options, false, false);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
    EXPECT_EQ(rt().window_count, 1u) << c.name;
  }
  EXPECT_TRUE(platform().calls().empty());
}

// A closed record gives way to a new window, first through its label and then through its id. In
// both rounds the count stays 2 and the new record is at index 1: the closed one is dropped from
// the end of the table and the new one appended there.
TEST_F(WindowTable, ClosedWindowIsReplacedByLabelAndId) {
  addWindow(1, "main");
  addWindow(2, "tools").open = false;
  auto replaced = createWindowWithSourceMode(rt(), request(0, "tools"), false, false);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(rt().window_count, 2u);
  EXPECT_EQ(rt().windows[1].label.view(), "tools");
  // A request with id 0 draws its id from the counter and does not inherit the id of the closed
  // record it replaces.
  EXPECT_NE(replaced->id, 2u);

  rt().windows[1].open = false;
  // The label differs from the closed record's this time, so the id is the sole match that can
  // cause the replacement.
  auto by_id = createWindowWithSourceMode(rt(), request(replaced->id, "fresh"), false, false);
  ASSERT_TRUE(by_id);
  EXPECT_EQ(rt().window_count, 2u);
  EXPECT_EQ(rt().windows[1].label.view(), "fresh");
}

TEST_F(WindowTable, SeventeenthWindowIsRefused) {
  for (std::uint64_t id = 1; id <= kWindowCapacity; ++id) {
    ASSERT_TRUE(createWindowWithSourceMode(rt(), request(id, "w" + std::to_string(id)), false, false));
  }
  // The label is new and the id is left to the table, so neither a duplicate label nor a duplicate
  // id can be the cause; the full table is.
  auto refused = createWindowWithSourceMode(rt(), request(0, "w17"), false, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::WindowLimitReached);
}

TEST_F(WindowTable, SourcesAndPlatformFailuresLeaveNoRecord) {
  addWindow(1, "main");
  // No request source and no default source.
  WindowOptions bare = request(0, "bare");
  bare.source.reset();
  auto missing = createWindowWithSourceMode(rt(), bare, false, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::MissingWindowSource);
  // Optional: the window is made without content and loads nothing.
  ASSERT_TRUE(createWindowWithSourceMode(rt(), bare, false, true));
  // Index 1 is the window made without content; index 0 holds "main".
  EXPECT_FALSE(rt().windows[1].source.present);
  EXPECT_TRUE(platform().callsOf(PlatformSlot::loadWindowWebView).empty());

  // Loading fails after the platform window has been created, so undoing it takes two steps: one
  // closeWindow call on the platform and removal of the reserved record. The count returns to 2,
  // for "main" and "bare".
  platform().failWith(PlatformSlot::loadWindowWebView, Error::CreateFailed);
  auto failed = createWindowWithSourceMode(rt(), request(0, "broken"), false, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error::CreateFailed);
  EXPECT_EQ(rt().window_count, 2u);
  EXPECT_EQ(platform().callsOf(PlatformSlot::closeWindow).size(), 1u);

  rt().config.has_web_content = false;
  auto no_layer = createWindowWithSourceMode(rt(), request(0, "web"), false, false);
  ASSERT_FALSE(no_layer);
  EXPECT_EQ(no_layer.error(), Error::WebViewLayerNotBuilt);
  EXPECT_EQ(rt().window_count, 2u);
}

// `first` is read again after the second record is added, which relies on appending leaving
// earlier records where they are.
TEST_F(WindowTable, ReserveFocusesOnlyTheFirstWindowAndCopiesTheSource) {
  RuntimeWindow& first = addWindow(1, "main");
  EXPECT_TRUE(first.focused);
  EXPECT_TRUE(first.main_web_view_focused);
  RuntimeWindow& second = addWindow(2, "other");
  EXPECT_FALSE(second.focused);
  EXPECT_EQ(second.source.view().text, "https://example.com/app");
  EXPECT_NE(first.object_id, second.object_id);

  // One byte over the 64-byte label limit. The title is empty and there is no source, so the label
  // is the one thing that can fail.
  auto too_long = reserveWindow(rt(), 3, std::string(65, 'l'), "", nullptr, false);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), Error::NoSpaceLeft);
  EXPECT_EQ(rt().window_count, 2u);
}

TEST_F(WindowTable, ShellBoundsUseInsetsOnlyOfTheSurfaceThatNamesTheWindow) {
  RuntimeWindow& window = addWindow(3, "w");
  window.width = 800;
  window.height = 600;
  // The surface names window 1 while the window has id 3, so its top inset of 20 must not shift
  // the result.
  rt().last_main_surface.surface_id = 1;
  rt().last_main_surface.safe_area_top = 20;
  EXPECT_EQ(shellBoundsForWindow(rt(), 3), (Rect{0, 0, 800, 600}));

  rt().last_main_surface.surface_id = 3;
  rt().last_main_surface.keyboard_top = 30;
  rt().last_main_surface.safe_area_left = 10;
  rt().last_main_surface.keyboard_bottom = 700;
  // The larger of the safe area and keyboard insets counts on a side, not their sum: the top is 30
  // from 20 and 30. The width is 800 - 10 = 790. The height would be 600 - 30 - 700 = -130 and is
  // held at 0.
  EXPECT_EQ(shellBoundsForWindow(rt(), 3), (Rect{10, 30, 790, 0}));
  EXPECT_EQ(shellBoundsForWindow(rt(), 99), (Rect{}));
}

// A close answers what happened: refused (an unknown id, a platform that
// refuses or lacks the call) it changes nothing; done, the window is closed.
TEST_F(WindowTable, CloseWindowAnswersWhatHappened) {
  addWindow(1, "main");
  make(view(1, "tool"));
  // Checked after each refused close. The view count matters as much as the flags: a close that
  // dropped the views before asking the platform would show up here.
  const auto unchanged = [&] {
    EXPECT_TRUE(rt().windows[0].open);
    EXPECT_TRUE(rt().windows[0].focused);
    EXPECT_EQ(rt().view_count, 1u);
  };
  EXPECT_EQ(closeWindow(rt(), 9).error(), Error::WindowNotFound);
  unchanged();
  platform().failWith(PlatformSlot::closeWindow, Error::CloseFailed);
  EXPECT_EQ(closeWindow(rt(), 1).error(), Error::CloseFailed);
  unchanged();
  // The forced error has to go before the slot is taken away, so that the next refusal comes from
  // the absent call. usePlatform runs again after each presence change to give the runtime the
  // changed platform.
  platform().behavior(PlatformSlot::closeWindow).error.reset();
  platform().setPresent(PlatformSlot::closeWindow, false);
  usePlatform();
  EXPECT_EQ(closeWindow(rt(), 1).error(), Error::UnsupportedService);
  unchanged();

  platform().setPresent(PlatformSlot::closeWindow, true);
  usePlatform();
  EXPECT_TRUE(closeWindow(rt(), 1));
  EXPECT_FALSE(rt().windows[0].open);
  EXPECT_FALSE(rt().windows[0].focused);
  EXPECT_EQ(rt().view_count, 0u);
  EXPECT_EQ(rt().window_count, 1u);  // the record stays, closed

  // Closed, the window is not found again, and the platform is not asked.
  platform().clearCalls();
  EXPECT_EQ(closeWindow(rt(), 1).error(), Error::WindowNotFound);
  EXPECT_TRUE(platform().callsOf(PlatformSlot::closeWindow).empty());
  EXPECT_FALSE(rt().windows[0].open);
  EXPECT_FALSE(rt().windows[0].focused);
}

// The host reports the window it closes while the call runs, still as the
// key window: the closed record is still not focused.
TEST_F(WindowTable, AWindowClosedWhileReportedFocusedIsNotFocused) {
  addWindow(1, "main");
  addWindow(2, "side");
  rt().windows[0].focused = false;
  rt().windows[1].focused = true;
  // The refusal hook serves as a callback that runs inside the platform call. It writes the state
  // a host would report during the close, then returns no error so that the close succeeds.
  // closeWindow therefore has to clear the focus after the platform call returns, not just before
  // it.
  platform().behavior(PlatformSlot::closeWindow).refuse = [&](const RecordedCall&) -> std::optional<Error> {
    rt().windows[1].open = false;
    rt().windows[1].focused = true;
    return std::nullopt;
  };
  ASSERT_TRUE(closeWindow(rt(), 2));
  EXPECT_FALSE(rt().windows[1].open);
  EXPECT_FALSE(rt().windows[1].focused);
}

}  // namespace
}  // namespace teskar::testing
