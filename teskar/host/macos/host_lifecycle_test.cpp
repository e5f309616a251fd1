/*
 * Drives a host through start-up, activation changes, shutdown and destruction on the fixture's
 * virtual clock, then checks the events it recorded and the state of the world around it. A
 * typical test calls create(), schedules actions at chosen nanoseconds with world.at, and calls
 * run with a budget in milliseconds; nothing scheduled happens until that run. The Dock icon tests
 * add real worker threads, and there the order of join, destroy and the next run decides what the
 * host can still receive. The launch timing test starts a second process and reads its output
 * through a pipe.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "teskar/host/macos/app_icon.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/host_fixture.hpp"
#include "teskar/image/png_fixture.hpp"

namespace teskar {
namespace {

using K = TeskarAppKitEventKind;

// Records store the kind as a plain integer, so expected lists are built from converted
// enumerators.
std::uint32_t k(K kind) { return static_cast<std::uint32_t>(kind); }

// One frame at 60 Hz: 1,000,000,000 / 60 rounded to the nearest nanosecond.
constexpr std::uint64_t kFrameNs = 16'666'667;

// The shutdown test also builds HostFixture alone, to get a fresh host for each case within one
// test body.
struct HostLifecycle : testing::Test, HostFixture {};

TEST_F(HostLifecycle, StartUpFollowsTheFixedOrder) {
  create();
  // 50 ms has room for two frame intervals (16.7 and 33.3 ms), yet one frame_requested is
  // expected: the tick must not arm the next one by itself.
  run(50);

  // app_start, appearance, resize and frame of window 1; then, on the next
  // turns, activation and the key window (reported at once and deferred);
  // then one frame tick.
  std::vector<std::uint32_t> expected = {k(K::app_start),       k(K::appearance_changed),   k(K::surface_resized),
                                         k(K::window_frame_changed), k(K::app_activated),  k(K::window_frame_changed),
                                         k(K::surface_resized), k(K::window_frame_changed), k(K::surface_resized),
                                         k(K::frame_requested)};
  EXPECT_EQ(recorder.kinds(), expected);

  const auto& events = recorder.events();
  const RecordedEvent& frame = events[3];
  EXPECT_EQ(frame.record.window_id, 1u);
  EXPECT_EQ(frame.window_label, "main");
  EXPECT_EQ(frame.record.open, 1);
  // Focus follows activation: the frame event at index 3 comes before app_activated at index 4,
  // the one at index 5 after it.
  EXPECT_EQ(frame.record.focused, 0);
  EXPECT_EQ(events[5].record.focused, 1);
  EXPECT_EQ(events[2].record.width, 1360);
  EXPECT_EQ(events[2].record.height, 860);
  EXPECT_EQ(events[2].record.scale, 2);

  // Everything but the tick happens at time 0; the tick one interval later.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].at_ns, 0u) << i;
  EXPECT_EQ(events.back().at_ns, kFrameNs);
  EXPECT_FALSE(host().frameTimerArmed());
  EXPECT_TRUE(world.application().isActive());
}

TEST_F(HostLifecycle, StopFromTheFirstEventEndsTheRunAtOnce) {
  create();
  // The stop is re-entrant here: it is called from inside the callback that delivers app_start,
  // while run is still starting up.
  recorder.on_event = [&](const RecordedEvent& e) {
    if (e.kind() == K::app_start) fn.stop(handle);
  };
  run(1000);

  EXPECT_EQ(recorder.kinds(), (std::vector<std::uint32_t>{k(K::app_start), k(K::app_shutdown)}));
  EXPECT_EQ(world.application().runCount(), 0);  // the run loop was never entered
  // NSApplication notices a stop only after handling an event, so stopping posts one
  // application-defined event to wake the loop, even when the loop was not entered.
  ASSERT_EQ(world.application().postedEvents().size(), 1u);
  EXPECT_EQ(world.application().postedEvents()[0].type, stand_in::kEventTypeApplicationDefined);

  // A stop after shutdown must add nothing, so the count stays at the two events above.
  fn.stop(handle);
  EXPECT_EQ(recorder.events().size(), 2u);
}

// Every way the application ends emits app_shutdown exactly once.
TEST_F(HostLifecycle, ShutdownIsEmittedOnceWhateverEndsTheApplication) {
  struct Case {
    const char* name;
    // Takes the fixture as an argument because each case acts on its own host, made later in the
    // loop.
    std::function<void(HostFixture&)> end;
  };
  std::vector<Case> cases = {
      {"quit", [](HostFixture& f) { f.world.application().userChoosesQuit(); }},
      {"sigterm", [](HostFixture& f) { f.world.raiseSignal(SIGTERM); }},
      {"stop", [](HostFixture& f) { f.fn.stop(f.handle); }},
      {"stop twice", [](HostFixture& f) {
         f.fn.stop(f.handle);
         f.fn.stop(f.handle);
       }},
      {"last window closed", [](HostFixture& f) { f.fn.closeWindow(f.handle, 1); }},
      {"stop then close", [](HostFixture& f) {
         // Two causes of shutdown meet in one turn: the stop, and the closing of the only window.
         f.fn.stop(f.handle);
         f.fn.closeWindow(f.handle, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture f;
    f.create();
    // 20 ms lies after the first frame tick at 16.7 ms, so each ending meets a host that has
    // finished starting. The lambda holds c and f by reference, which both outlive the run below.
    f.world.at(20'000'000, [&] { c.end(f); });
    f.run(1000);
    EXPECT_EQ(f.recorder.count(K::app_shutdown), 1u);
    EXPECT_TRUE(f.host().didShutdown());
    EXPECT_FALSE(f.world.application().isRunning());  // run returned
    EXPECT_LT(f.world.nowNs(), 1'000'000'000u);       // well before the budget
  }
}

TEST_F(HostLifecycle, StopRemovesObserversTimersAndTheSignalSource) {
  create();
  // The timer is due at 500 ms but the stop comes at 10 ms, so it has to be cancelled before its
  // first expiry.
  fn.startTimer(handle, 3, 500'000'000, 1);
  world.at(10'000'000, [&] { fn.stop(handle); });
  run(1000);

  EXPECT_EQ(world.activeSignalSources(SIGTERM), 0u);
  // A signal source needs the signal's default action switched off. Removing the source leaves
  // SIGTERM ignored, and this pins that behaviour.
  EXPECT_TRUE(world.signalIgnored(SIGTERM));
  EXPECT_EQ(world.application().monitorCount(), 0u);
  EXPECT_EQ(world.application().appearanceObserverCount(), 0u);
  EXPECT_EQ(world.application().notifications().observerCount(stand_in::kApplicationDidBecomeActive), 0u);
  EXPECT_EQ(world.application().notifications().observerCount(stand_in::kApplicationWillTerminate), 0u);
  EXPECT_EQ(host().appTimerCount(), 0u);
  EXPECT_FALSE(host().frameTimerArmed());
  // Moves the clock well past the 500 ms at which a surviving timer would have fired.
  runFor(2000);
  EXPECT_EQ(recorder.count(K::timer), 0u);
}

TEST_F(HostLifecycle, ActivationAndAppearanceChangesAreReported) {
  create();
  world.at(10'000'000, [&] { world.application().userDeactivates(); });
  world.at(20'000'000, [&] { world.application().userActivates(); });
  world.at(30'000'000, [&] { world.application().setDarkAppearance(true); });
  world.at(40'000'000, [&] { world.workspace().setAccessibilityDisplayOptions(true, false); });
  run(50);

  std::vector<std::uint32_t> late;
  std::vector<RecordedEvent> appearance;
  for (const auto& e : recorder.events()) {
    // Start-up events carry time 0 and drop out here; the deactivation at exactly 10 ms is kept by
    // the >= comparison. Frame ticks are left out because they are not what this test orders.
    if (e.at_ns >= 10'000'000 && e.kind() != K::frame_requested) late.push_back(e.record.kind);
    if (e.kind() == K::appearance_changed) appearance.push_back(e);
  }
  EXPECT_EQ(late, (std::vector<std::uint32_t>{k(K::app_deactivated), k(K::app_activated), k(K::appearance_changed),
                                               k(K::appearance_changed)}));
  // One report from start-up, one from the dark switch at 30 ms and one from the accessibility
  // change at 40 ms.
  ASSERT_EQ(appearance.size(), 3u);
  EXPECT_EQ(appearance[0].record.dark, 0);
  EXPECT_EQ(appearance[1].record.dark, 1);
  EXPECT_EQ(appearance[2].record.reduce_motion, 1);
  EXPECT_EQ(appearance[2].record.increase_contrast, 0);
}

TEST_F(HostLifecycle, CreationDefaults) {
  // An empty application name gives "teskar" for the name, display name and
  // window title; invalid UTF-8 counts as absent.
  const char bad[] = {'\xff', 'x'};
  // The byte 0xff cannot occur in UTF-8, so each argument given as bad has to fall back like a
  // missing one. The last of them is the window label, which therefore becomes "main".
  handle = fn.create("", 0, bad, 2, nullptr, 0, nullptr, 0, 0, 0, 800, 600, 0, nullptr, 0, bad, 2, nullptr, 0, bad,
                     2, 0, 1, 0, 0);
  EXPECT_EQ(host().appName(), "teskar");
  EXPECT_EQ(host().displayName(), "teskar");
  EXPECT_EQ(host().bundleIdentifier(), kTeskarDefaultBundleIdentifier);
  EXPECT_EQ(host().windowLabel(), "main");
  EXPECT_EQ(host().windowForId(1)->title(), "teskar");
  EXPECT_EQ(world.application().processName(), "teskar");
  EXPECT_EQ(world.application().activationPolicy(), stand_in::kActivationPolicyRegular);
  fn.destroy(nullptr);  // ignored
}

// --- Launch milestones ------------------------------------------------------------

// Milestones are printed once per process, and whether they are printed at
// all is settled by the first one, so the test runs its body in a fresh run
// of this test program (only this test, with TESKAR_WINDOW_TIMING set) and
// reads what that run wrote to standard error.
constexpr const char* kTimingChildVariable = "TESKAR_LAUNCH_TIMING_CHILD";

// Forks, then executes this same binary with a filter for one test, and returns all that the child
// wrote to standard error. A failed pipe gives an empty string, which the caller sees as a run
// without milestones.
std::string stderrOfFreshRun(const char* test_filter) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 2);
    // The child's own gtest report goes to standard output; discarding it keeps it out of the
    // parent's report.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    ::setenv("TESKAR_WINDOW_TIMING", "1", 1);
    ::setenv(kTimingChildVariable, "1", 1);
    // Room for the 15 characters of the flag, up to 240 of the test name and the terminator; a
    // longer name would be cut and select something else.
    char filter[256];
    std::snprintf(filter, sizeof filter, "--gtest_filter=%s", test_filter);
    char* const argv[] = {const_cast<char*>("host_tests"), filter, nullptr};
    ::execv("/proc/self/exe", argv);
    // Reached only when execv fails. _Exit skips the exit handlers and stream buffers inherited
    // from the parent, which would otherwise run or print twice.
    std::_Exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[512];
  // Drains the pipe before waiting, since a child blocked on a full pipe would never exit. End of
  // file comes only because the parent has closed its own write end.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

TEST(HostLaunchTiming, MilestonesArePrintedOnceEach) {
  // The variable marks the child, which only produces output. Without this branch each run would
  // start another one.
  if (std::getenv(kTimingChildVariable) != nullptr) {
    // The second host must print nothing: milestones counted per host would give twelve names
    // instead of six.
    for (int i = 0; i < 2; ++i) {
      HostFixture f;
      f.create();
      f.run(20);
    }
    std::fflush(stderr);
    return;
  }
  const std::string out = stderrOfFreshRun("HostLaunchTiming.MilestonesArePrintedOnceEach");
  std::vector<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    constexpr std::string_view kPrefix = "teskar: launch ";
    // rfind from position 0 is a starts-with test, so a stray line on standard error fails the
    // test instead of being skipped.
    ASSERT_EQ(line.rfind(kPrefix, 0), 0u) << line;
    std::size_t space = line.find(' ', kPrefix.size());
    ASSERT_NE(space, std::string::npos);
    // In "teskar: launch host_init wall_ns=…" the prefix takes 15 characters and the next space is
    // at 24, so the name is the 9 characters from 15.
    names.push_back(line.substr(kPrefix.size(), space - kPrefix.size()));
    std::string_view tail = std::string_view(line).substr(space + 1);
    ASSERT_EQ(tail.rfind("wall_ns=", 0), 0u) << line;
    // Skips the 8 characters of "wall_ns=". The bound is one that nanoseconds since the Unix epoch
    // exceed, while microseconds or a time since boot fall far below it.
    EXPECT_GT(std::strtoull(std::string(tail.substr(8)).c_str(), nullptr, 10), 1'600'000'000'000'000'000ull);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"host_init", "nsapp_ready", "fonts_registered", "menu_built",
                                             "app_configured", "window_chrome_ready"}));
}

}  // namespace
}  // namespace teskar

namespace teskar {
namespace {

TEST_F(HostLifecycle, DockIconIsAdoptedOnTheMainQueue) {
  create();
  std::vector<std::uint8_t> pixels(2 * 3 * 4, 0x80);
  std::thread worker([&] {
    fn.setDockIconRgba(handle, pixels.data(), 0, 3);  // ignored
    fn.setDockIconRgba(handle, pixels.data(), 2, 3);
  });
  worker.join();
  // The worker has finished, yet the icon is still unset: the call only queues the adoption, and
  // the main queue turns in the run below.
  EXPECT_FALSE(world.application().iconImage());
  run(5);
  auto icon = world.application().iconImage();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 2u);
  EXPECT_EQ(icon->height, 3u);
  EXPECT_EQ(icon->rgba, pixels);

  // A host released before the hop runs is skipped.
  // Sides above 8,192, which the image decoder refuses too, are ignored
  // before any copy is made (these pixels hold far fewer bytes).
  for (auto [w, h] : {std::pair<std::uint64_t, std::uint64_t>{8193, 1}, {1, 8193}, {65536, 65536},
                      {UINT64_MAX / 4 + 1, 4}}) {
    // The last pair is 2^62 by 4, whose product wraps to 0 in 64 bits. A limit on the area alone
    // would let it pass, so each side has to be tested.
    fn.setDockIconRgba(handle, pixels.data(), w, h);
  }
  run(5);
  EXPECT_EQ(world.application().iconImage(), icon);

  // This size is valid, so the icon is queued; destroying the host before the queue turns must
  // leave the 2-wide icon in place.
  fn.setDockIconRgba(handle, pixels.data(), 1, 1);
  fn.destroy(handle);
  handle = nullptr;
  world.runUntilIdle();
  EXPECT_EQ(world.application().iconImage()->width, 2u);
}

TEST_F(HostLifecycle, DockIconBuildOutlivesTheHostWithoutLateAdoption) {
  create();
  const png_fixture::Bytes artwork =
      png_fixture::rgbaFile(64, 64, png_fixture::solid(64, 64, {255, 0, 0, 255}));

  // Through a watching handle the icon reaches the host like any other.
  TeskarAppKitHandle watching = watchingHandle(handle);
  ASSERT_NE(watching, nullptr);
  std::thread first([&] { app_icon::buildDockIcon(fn, watching, artwork); });
  first.join();
  run(5);
  ASSERT_TRUE(world.application().iconImage());
  // The artwork is 64 pixels wide, so 1024 shows that the built icon arrived and not the artwork
  // itself.
  EXPECT_EQ(world.application().iconImage()->width, 1024u);
  releaseWatchingHandle(watching);

  // A build still running when the host is destroyed hands its icon to
  // nobody.
  world.application().setApplicationIconImage(nullptr);
  watching = watchingHandle(handle);
  std::thread late([&, watching] {
    app_icon::buildDockIcon(fn, watching, artwork);
    // The thread releases its own watching handle, which may happen after the host is gone.
    releaseWatchingHandle(watching);
  });
  // Races with the build on purpose. Either order gives the same result, because the main queue
  // does not turn until runUntilIdle, after the destroy.
  fn.destroy(handle);
  handle = nullptr;
  // Joining first makes sure that whatever the build queued is there for runUntilIdle to process.
  late.join();
  world.runUntilIdle();
  EXPECT_FALSE(world.application().iconImage());
}

}  // namespace
}  // namespace teskar

namespace teskar {
namespace {

TEST_F(HostLifecycle, DeferredMainWindowIsNotShownByTheRunLoop) {
  HostWindowOptions deferred;
  deferred.show_policy = 1;
  create("Orvalis Duvuduz", deferred);
  // Stops short of the one-second fallback; the 600 ms that follow bring the total to 1,100 ms and
  // pass it.
  run(500);
  EXPECT_FALSE(world.windowWithNumber(1)->isVisible());
  EXPECT_TRUE(host().hasDeferredShow(1));
  runFor(600);  // the one-second fallback
  EXPECT_TRUE(world.windowWithNumber(1)->isVisible());
  EXPECT_FALSE(host().hasDeferredShow(1));
}

}  // namespace
}  // namespace teskar
