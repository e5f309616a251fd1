/*
 * Tests how the macOS host creates, shows, resizes, decorates and closes windows, and how it
 * reports those changes. The cases act through the function table `fn` with `handle`, or through
 * simulated user actions on the windows of `world`. Results are read back from the host's window
 * objects and from the events kept in `recorder`. `create()` has to run before a window is
 * touched. Simulated time moves with `run` and `runFor`, so an action given to `world.at` is
 * queued before the run that covers its time.
 */
#include <gtest/gtest.h>

#include "teskar/host/macos/host_fixture.hpp"

namespace teskar {
namespace {

using K = TeskarAppKitEventKind;
using stand_in::Rect;

// Records hold the kind as a plain integer, so expected lists need the enum values converted.
std::uint32_t k(K kind) { return static_cast<std::uint32_t>(kind); }

struct Windows : testing::Test, HostFixture {
  bool createWindow(std::uint64_t id, std::string_view label, HostWindowOptions w) {
    // The title goes over as pointer and length, so the 3 must match "Two"; the label's length
    // comes from the view.
    return fn.createWindow(handle, id, "Two", 3, label.data(), label.size(), w.x, w.y, w.width, w.height,
                           w.restore_frame, w.resizable, w.titlebar_style, w.show_policy);
  }
  // Take `recorder.events().size()` before the action and pass it as `first`, so that earlier
  // events stay out of the comparison.
  std::vector<std::uint32_t> kindsSince(std::size_t first) const {
    std::vector<std::uint32_t> out;
    const auto& events = recorder.events();
    for (std::size_t i = first; i < events.size(); ++i) out.push_back(events[i].record.kind);
    return out;
  }
};

TEST_F(Windows, ContentRectangleIsClampedRestoredOrCentred) {
  // Visible frame of the stand-in's screen: (0, 0, 1920, 1055).
  struct Case {
    const char* name;
    HostWindowOptions options;
    Rect content;
  };
  // Options are x, y, width, height and the restore flag. A restored frame is first cut to the
  // screen, then moved inside it: 1920 - 400 gives x = 1520. Centring counts the 28-point title
  // bar: x = (1920 - 400) / 2 = 760, y = (1055 - 328) / 2 = 363.5.
  std::vector<Case> cases = {
      {"larger than the screen", {-50, -50, 4000, 3000, 1}, {0, 0, 1920, 1055}},
      {"off the right edge", {1800, 100, 400, 300, 1}, {1520, 100, 400, 300}},
      {"inside", {100, 200, 400, 300, 1}, {100, 200, 400, 300}},
      {"not restored: centred", {1800, 900, 400, 300, 0}, {760, 363.5, 400, 300}},
  };
  create();
  // `create()` has already made window 1, so new ids start at 2.
  std::uint64_t id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(createWindow(id, "w", c.options));
    EXPECT_EQ(host().windowForId(id)->contentRect(), c.content);
    ++id;
  }
  // A refused duplicate must leave the first window in place, hence the label is still "w"
  // afterwards.
  EXPECT_FALSE(createWindow(2, "again", {}));  // the id exists
  EXPECT_EQ(host().labelForWindow(2), "w");
}

TEST_F(Windows, TitleBarStylesPickClassMaskAndToolbar) {
  using namespace stand_in;
  struct Case {
    int style;
    std::uint64_t mask;
    bool chromeless;
    bool toolbar;
  };
  const std::uint64_t base = kWindowStyleClosable | kWindowStyleMiniaturizable;
  // Style 3 is the one without the titled bit and the one that uses the chromeless class. The
  // unknown style 9 must give the same window as style 0.
  std::vector<Case> cases = {
      {0, base | kWindowStyleTitled | kWindowStyleResizable, false, false},
      {1, base | kWindowStyleTitled | kWindowStyleFullSizeContentView | kWindowStyleResizable, false, false},
      {2, base | kWindowStyleTitled | kWindowStyleFullSizeContentView | kWindowStyleResizable, false, true},
      {3, base | kWindowStyleResizable, true, false},
      {9, base | kWindowStyleTitled | kWindowStyleResizable, false, false},
  };
  create();
  std::uint64_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    HostWindowOptions options;
    options.titlebar_style = c.style;
    ASSERT_TRUE(createWindow(id, "", options));
    auto window = host().windowForId(id);
    EXPECT_EQ(window->styleMask(), c.mask);
    EXPECT_EQ(window->isChromelessClass(), c.chromeless);
    EXPECT_EQ(window->toolbar().has_value(), c.toolbar);
    if (c.toolbar) {
      EXPECT_EQ(window->toolbar()->identifier, "teskar-tall-titlebar");
      EXPECT_FALSE(window->toolbar()->allows_user_customization);
    }
    // The title is hidden just for the two styles whose content reaches under the title bar.
    EXPECT_EQ(window->titleHidden(), c.style == 1 || c.style == 2);
    EXPECT_EQ(host().labelForWindow(id), "main");  // an empty label is "main"
    ++id;
  }
}

TEST_F(Windows, DeferredWindowIsShownByFallbackOrFocus) {
  world.setEnv("TESKAR_WINDOW_TIMING", "1");
  create();
  HostWindowOptions deferred;
  // With this policy a new window stays hidden until it is focused or its fallback deadline
  // passes.
  deferred.show_policy = 1;
  ASSERT_TRUE(createWindow(2, "late", deferred));
  ASSERT_TRUE(createWindow(3, "focused", deferred));
  // Times for `world.at` are in nanoseconds, those for `run` in milliseconds: this focus comes at
  // 200 ms, inside the 500 ms run below.
  world.at(200'000'000, [&] { fn.focusWindow(handle, 3); });
  run(500);
  EXPECT_FALSE(host().windowForId(2)->isVisible());
  EXPECT_TRUE(host().windowForId(3)->isVisible());
  // Focusing has to drop the pending show as well, or the fallback would act on window 3 a second
  // time.
  EXPECT_FALSE(host().hasDeferredShow(3));

  // 500 + 600 = 1100 ms, which is past the fallback deadline at 1000 ms.
  runFor(600);
  EXPECT_TRUE(host().windowForId(2)->isVisible());
  ASSERT_EQ(world.stderrLines().size(), 1u);  // window 3's fallback did nothing
  // `rfind` with position 0 tests for a prefix; the wall clock value after it differs from run to
  // run.
  EXPECT_EQ(world.stderrLines()[0].rfind("teskar: window 2 shown (fallback-deadline) 1000.0 ms after create wall_ns=", 0),
            0u);
}

TEST_F(Windows, ClosingTheOnlyWindowShutsDownOnce) {
  create();
  world.at(30'000'000, [&] { fn.closeWindow(handle, 1); });
  run(5000);
  // Stops here if there are fewer than two events, because `size() - 2` below is unsigned and
  // would wrap.
  ASSERT_GE(recorder.events().size(), 2u);
  const auto& events = recorder.events();
  // The close is reported as a frame change with `open` 0, and it must come before the shutdown
  // event, while listeners can still handle it.
  const RecordedEvent& closed = events[events.size() - 2];
  EXPECT_EQ(closed.kind(), K::window_frame_changed);
  EXPECT_EQ(closed.record.open, 0);
  EXPECT_EQ(closed.window_label, "main");
  EXPECT_EQ(events.back().kind(), K::app_shutdown);
  EXPECT_EQ(recorder.count(K::app_shutdown), 1u);
  EXPECT_FALSE(world.application().isRunning());
  // The run was allowed 5000 ms, but the clock stands at the 30 ms of the close.
  EXPECT_EQ(world.nowNs(), 30'000'000u);  // run returned at once
  EXPECT_FALSE(host().hasWindow(1));
}

TEST_F(Windows, ClosingOneOfTwoWindowsKeepsRunning) {
  create();
  ASSERT_TRUE(createWindow(2, "second", {}));
  // Closes by the window's own button instead of `fn.closeWindow`, so the host has to notice a
  // close it did not start.
  world.at(30'000'000, [&] { world.windowWithNumber(2)->userClicksCloseButton(); });
  run(100);
  EXPECT_EQ(recorder.count(K::app_shutdown), 0u);
  EXPECT_FALSE(host().hasWindow(2));
  EXPECT_FALSE(fn.focusWindow(handle, 2));  // gone: refused
  EXPECT_EQ(world.nowNs(), 100'000'000u);  // the run went on to its end
  // Its id can be used again.
  EXPECT_TRUE(createWindow(2, "again", {}));
}

TEST_F(Windows, ResizeIsReportedAtOnceAndOnTheNextTurn) {
  create();
  run(50);
  // Leaves out the events of startup, which the first run has already delivered.
  std::size_t first = recorder.events().size();
  // 60 ms lies after the first run's end at 50 ms and before the second one's at 80 ms.
  world.at(60'000'000, [&] { host().windowForId(1)->userResizes(1000, 700); });
  runFor(30);
  // The first pair comes from the resize itself; the second pair and the frame request come on the
  // next turn.
  EXPECT_EQ(kindsSince(first), (std::vector<std::uint32_t>{k(K::window_frame_changed), k(K::surface_resized),
                                                           k(K::window_frame_changed), k(K::surface_resized),
                                                           k(K::frame_requested)}));
  // 700 - 28 = 672.
  EXPECT_EQ(recorder.events()[first + 1].record.height, 672);  // content below the title bar
}

TEST_F(Windows, ChromeInsetsReportTitleBarAndButtons) {
  create();
  HostWindowOptions transparent;
  transparent.titlebar_style = 1;
  ASSERT_TRUE(createWindow(2, "t", transparent));
  double v[8];
  auto insets = [&](std::uint64_t id) {
    // Filled with -1 so that an output the call leaves unwritten can't pass for the zeros expected
    // of window 1.
    std::fill(std::begin(v), std::end(v), -1.0);
    return fn.windowChromeInsets(handle, id, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  };
  ASSERT_TRUE(insets(1));
  EXPECT_EQ(std::vector<double>(v, v + 8), std::vector<double>(8, 0.0));
  // The buttons end at 7 + 54 = 61, and the left margin of 7 once more makes the left inset 68.
  ASSERT_TRUE(insets(2));
  // top, left (buttons' right edge plus their left margin), bottom, right,
  // then the buttons' rectangle from the top-left.
  EXPECT_EQ(std::vector<double>(v, v + 8), (std::vector<double>{28, 68, 0, 0, 7, 6, 54, 16}));
  EXPECT_FALSE(insets(99));
}

TEST_F(Windows, DroppedFilesJoinPathsWithZeroBytes) {
  create();
  run(10);
  auto window = world.windowWithNumber(1);
  // A drop without a single file URL is refused and sends no event.
  EXPECT_FALSE(window->userDropsFiles({"https://site.test/a"}));
  EXPECT_EQ(recorder.count(K::files_dropped), 0u);
  // Escapes are decoded; a path that decodes to a 0 byte would split into
  // two paths and is skipped.
  EXPECT_TRUE(window->userDropsFiles(
      {"file:///tmp/a.orvf", "https://x.test/", "file:///tmp/x%00/etc/passwd", "file://localhost/tmp/b%20c.txt"}));
  ASSERT_EQ(recorder.count(K::files_dropped), 1u);
  const RecordedEvent& drop = recorder.events().back();
  EXPECT_EQ(drop.record.window_id, 1u);
  // The length is given because a plain literal would end at the first 0 byte: 11 characters, the
  // separator and 12 characters make 24.
  EXPECT_EQ(drop.paths, std::string("/tmp/a.orvf\0/tmp/b c.txt", 24));
}

TEST_F(Windows, DragAreaFollowsTheDoubleClickDefault) {
  create();
  struct Case {
    const char* name;
    int type;
    int clicks;
    std::optional<std::string_view> preference;
    bool minimised, zoomed;
    int drags;
  };
  // Without a default a double click zooms; "None" neither zooms, minimises nor drags. A single
  // click or a drag event starts a drag, and a key press does nothing.
  std::vector<Case> cases = {
      {"double click, no default", stand_in::kEventTypeLeftMouseDown, 2, std::nullopt, false, true, 0},
      {"double click, Minimize", stand_in::kEventTypeLeftMouseDown, 2, "Minimize", true, false, 0},
      {"double click, None", stand_in::kEventTypeLeftMouseDown, 2, "None", false, false, 0},
      {"single click", stand_in::kEventTypeLeftMouseDown, 1, std::nullopt, false, false, 1},
      {"dragged", stand_in::kEventTypeLeftMouseDragged, 0, std::nullopt, false, false, 1},
      {"key press", stand_in::kEventTypeKeyDown, 0, std::nullopt, false, false, 0},
  };
  std::uint64_t id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(createWindow(id, "d", {}));
    // Set anew for each case, `nullopt` included, so that no case sees the preference of the one
    // before.
    world.setUserDefault("AppleActionOnDoubleClick", c.preference);
    world.application().setCurrentEvent(stand_in::CurrentEvent{c.type, c.clicks});
    // True means that the window exists, not that a drag began: the cases with 0 drags return it
    // too.
    EXPECT_TRUE(fn.startWindowDrag(handle, id));
    auto window = host().windowForId(id);
    EXPECT_EQ(window->isMiniaturized(), c.minimised);
    EXPECT_EQ(window->isZoomed(), c.zoomed);
    EXPECT_EQ(window->dragCount(), c.drags);
    ++id;
  }
  EXPECT_FALSE(fn.startWindowDrag(handle, 99));
}

TEST_F(Windows, ContentMinimumSizeKeepsAxesGivenAsZero) {
  create();
  ASSERT_TRUE(fn.setWindowContentMinSize(handle, 1, 500, 400));
  // The 0 leaves the width at 500 from the call before, while the height goes from 400 to 300.
  ASSERT_TRUE(fn.setWindowContentMinSize(handle, 1, 0, 300));
  EXPECT_EQ(host().windowForId(1)->contentMinSizeOrZero(), (Rect{0, 0, 500, 300}));
  EXPECT_FALSE(fn.setWindowContentMinSize(handle, 5, 1, 1));
}

TEST_F(Windows, ClearColourIsAppliedOnlyWhenItChanges) {
  create();
  host().applyWindowClearColor(1, 10, 20, 30, 255);
  // The same colour again must not count as a change, so the count below stays at 1.
  host().applyWindowClearColor(1, 10, 20, 30, 255);
  host().applyWindowClearColor(7, 1, 2, 3, 4);  // no such window
  EXPECT_EQ(host().windowForId(1)->backgroundColorChanges(), 1);
  // Packed as red, green, blue, alpha from the high byte: 10, 20, 30, 255 are 0A, 14, 1E, FF.
  EXPECT_EQ(host().windowForId(1)->backgroundColor(), 0x0A141EFFu);
}

}  // namespace
}  // namespace teskar

namespace teskar {
namespace {

TEST_F(Windows, FocusAndMinimiseActOnlyOnExistingWindows) {
  create();
  ASSERT_TRUE(createWindow(2, "second", {}));
  run(10);
  std::size_t first = recorder.events().size();
  EXPECT_TRUE(fn.focusWindow(handle, 1));
  // Read before the loop runs again: the event is recorded during the `focusWindow` call itself.
  // Key status is checked after one more millisecond.
  EXPECT_EQ(recorder.events()[first].kind(), K::window_frame_changed);
  EXPECT_EQ(recorder.events()[first].record.window_id, 1u);
  runFor(1);
  EXPECT_TRUE(host().windowForId(1)->isKeyWindow());
  EXPECT_TRUE(fn.minimizeWindow(handle, 2));
  EXPECT_TRUE(host().windowForId(2)->isMiniaturized());
  EXPECT_FALSE(fn.minimizeWindow(handle, 3));
  EXPECT_FALSE(fn.focusWindow(handle, 3));
  EXPECT_FALSE(fn.closeWindow(handle, 3));
}

}  // namespace
}  // namespace teskar
