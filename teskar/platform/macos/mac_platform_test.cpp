/*
 * Checks how the macOS platform layer turns host records into runtime events and how it runs the
 * host, using a recording host table and a handler that stores copies of what it sees. The run
 * tests go through the platform record's `run`, with host functions replaced so that a scripted
 * run loop calls the installed callbacks. The conversion tests skip the loop: they fill one host
 * record, pass it to `deliver`, and read back the single stored event. Both routes end in the
 * shared `seen` list, so a test that delivers more than once clears it in between. `mac.options`,
 * `mac.limitedHost` and `mac.surface` are the layer's own state, which some tests change before a
 * call or read after it.
 */
#include "teskar/platform/macos/mac_platform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "teskar/automation/automation_hooks.hpp"
#include "teskar/platform/macos/host_values.hpp"
#include "teskar/platform/macos/mac_platform_fixture.hpp"
#include "teskar/runtime/automation_server.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/file_system.hpp"
#include "tests/support/memory_file_system.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using testing::HostRecorder;
using testing::hostRecord;
using testing::MacPlatformFixture;
using testing::SeenEvents;
using HostKind = TeskarAppKitEventKind;
using Kind = PlatformEventKind;
using I = TeskarAppKitInterface;

// Adds a scripted run loop to the shared fixture. The loop and the stop function work as a pair
// through the three fields below: the loop records whom to call, and stop uses that to deliver the
// shutdown.
struct MacPlatformRun : ::testing::Test, MacPlatformFixture {
  // The host's run loop delivers `records` one after the other; stop emits
  // app_shutdown once, like the real host.
  void hostDelivers(std::vector<TeskarAppKitEvent> records) {
    // The callback and context are kept before the first record goes out, because a handler
    // failure on that very record makes the layer call stop from inside the loop. The `stopped`
    // check before each record then keeps the remaining ones from being delivered.
    host.on<&I::run>([this, records](TeskarAppKitHandle, TeskarEventCallback callback, void* context) {
      run_callback = callback;
      run_context = context;
      for (const TeskarAppKitEvent& record : records) {
        if (stopped) break;
        callback(context, &record);
      }
    });
    // `stopped` is set before the shutdown is delivered. If the handler failed on the shutdown
    // itself, the layer would call stop again from within this call, and the early return ends
    // that recursion.
    host.on<&I::stop>([this](TeskarAppKitHandle) {
      if (stopped) return;
      stopped = true;
      TeskarAppKitEvent shutdown = hostRecord(HostKind::app_shutdown);
      run_callback(run_context, &shutdown);
    });
  }

  // Goes through the platform record rather than calling the layer's run function directly, so the
  // record's function and context are checked as the runtime would use them.
  Status run() {
    Platform platform = macPlatformRecord(mac);
    return platform.run(platform.context, SeenEvents::handler, &seen);
  }

  // Null until the scripted loop has started, so the scripted stop may be called only once `run`
  // has been entered.
  TeskarEventCallback run_callback = nullptr;
  void* run_context = nullptr;
  // Stays true after a run. A test that runs twice has to reset it, or the loop breaks before its
  // first record.
  bool stopped = false;
};

// The replaced functions keep the callbacks they are given, and the replaced run loop calls them,
// which shows that both are usable by the time the host runs. The exact list of host calls also
// shows that a run without failures does not call stop.
TEST_F(MacPlatformRun, InstallsItsCallbacksThenRunsTheHost) {
  TeskarBridgeCallback bridge = nullptr;
  void* bridge_context = nullptr;
  TeskarTrayCallback tray = nullptr;
  host.on<&I::setBridgeCallback>([&](TeskarAppKitHandle, TeskarBridgeCallback cb, void* ctx) {
    bridge = cb;
    bridge_context = ctx;
  });
  host.on<&I::setTrayCallback>([&](TeskarAppKitHandle, TeskarTrayCallback cb, void*) { tray = cb; });
  host.on<&I::run>([&](TeskarAppKitHandle, TeskarEventCallback, void*) {
    // These texts live only until the replaced run loop returns. The checks below can still read
    // them because the handler copied them into strings during the call.
    std::string_view label = "side", message = R"({"id":1})", origin = "quor://app";
    bridge(bridge_context, 2, label.data(), label.size(), message.data(), message.size(), origin.data(),
           origin.size());
    // The tray callback gets the context that was installed for the bridge. That works because
    // each of the host callbacks takes the same kind of context, a RunState.
    tray(bridge_context, 7);
  });

  ASSERT_TRUE(run());
  EXPECT_EQ(host.names(), (std::vector<std::string>{"setBridgeCallback", "setTrayCallback", "run"}));
  ASSERT_EQ(seen.kinds(), (std::vector<Kind>{Kind::bridge_message, Kind::tray_action}));
  const auto& message = seen.events[0];
  EXPECT_EQ(message.text, R"({"id":1})");
  EXPECT_EQ(message.extra, "quor://app");
  EXPECT_EQ(message.label, "side");
  EXPECT_EQ(message.event.payload.bridge_message.window_id, 2u);
  EXPECT_EQ(seen.events[1].event.payload.tray_action.item_id, 7u);
}

// Follows one failure through the run: the handler refuses app_start, the layer prints the line
// and calls stop, and the scripted stop delivers app_shutdown. The queued frame_requested is never
// delivered, since the loop sees `stopped` first.
TEST_F(MacPlatformRun, HandlerFailurePrintsStopsTheHostOnceAndFailsTheRun) {
  seen.fail_on = Kind::app_start;
  seen.error = Error::WindowNotFound;
  hostDelivers({hostRecord(HostKind::app_start), hostRecord(HostKind::frame_requested)});

  ::testing::internal::CaptureStderr();
  Status status = run();
  std::string printed = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(printed, "platform callback failed: WindowNotFound (event app_start)\n");
  EXPECT_EQ(host.count("stop"), 1u);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), Error::CallbackFailed);
  // The shutdown the stop emits still reaches the handler; nothing after.
  EXPECT_EQ(seen.kinds(), (std::vector<Kind>{Kind::app_start, Kind::app_shutdown}));
}

// An automation text that cannot be written is logged by the runtime (once
// while the failure lasts), not answered as a failure: the run loop goes on
// and every frame is published.
TEST_F(MacPlatformRun, AFailedAutomationPublicationDoesNotStopTheRunLoop) {
  // The real runtime handler takes the place of the recording one here, so this test checks the
  // runtime's state and log and leaves `seen` unused.
  testing::RuntimeHarness h;
  test::MemoryFileSystem files;
  ASSERT_TRUE(setAutomationServer(h.runtime().automation, 1'000'000'000, files, "/auto", "Untitled"));
  h.runtime().automation_enabled = true;
  installAutomationHooks(h.runtime());
  // Makes a directory where the snapshot text belongs, so that writing this one file fails while
  // its neighbours can still be written.
  ASSERT_TRUE(files.makePath("/auto/snapshot.txt", kPrivateDirectoryMode));
  // Each command asks for a frame, so each frame request publishes.
  files.putFile("/auto/command-1.txt", "profile on\n");
  files.putFile("/auto/command-2.txt", "profile off\n");
  files.putFile("/auto/command-3.txt", "profile on\n");
  const TeskarAppKitEvent frame = hostRecord(HostKind::frame_requested);
  // Three frames against three waiting commands: the frame number must reach 3, while the log
  // holds the failure only once.
  hostDelivers({frame, frame, frame});
  RunContext context{&h.runtime(), {}};

  ::testing::internal::CaptureStderr();
  // Calls the record directly instead of the fixture's `run`, because that helper always installs
  // the recording handler.
  Platform platform = macPlatformRecord(mac);
  const Status status = platform.run(platform.context, &handlePlatformEvent, &context);
  const std::string printed = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(status);
  EXPECT_EQ(printed, "");
  // The scripted stop sets this flag, so false means the layer never asked the host to stop.
  EXPECT_FALSE(stopped);
  EXPECT_EQ(h.runtime().frame_number, 3u);
  EXPECT_EQ(h.log().count("automation.publish_failed"), 1u);
  // The windows text lies beside the blocked snapshot. Its having content shows that one failed
  // write does not keep the other text from being published.
  EXPECT_FALSE(files.contents("/auto/windows.txt").empty());
}

TEST_F(MacPlatformRun, LaterFailuresKeepTheRunFailedAndEachIsPrinted) {
  seen.fail_on = Kind::frame_requested;
  seen.error = Error::NoSpaceLeft;
  // Unlike the scripted loop, this one pays no attention to stop and delivers a second frame after
  // the first has failed. That is how a second failure within the same run is produced.
  host.on<&I::run>([](TeskarAppKitHandle, TeskarEventCallback callback, void* context) {
    TeskarAppKitEvent frame = hostRecord(HostKind::frame_requested);
    callback(context, &frame);
    callback(context, &frame);
  });

  ::testing::internal::CaptureStderr();
  Status status = run();
  std::string printed = ::testing::internal::GetCapturedStderr();

  // One line per failure, so the message is not held back once the run is already marked as
  // failed.
  EXPECT_EQ(printed,
            "platform callback failed: NoSpaceLeft (event frame_requested)\n"
            "platform callback failed: NoSpaceLeft (event frame_requested)\n");
  EXPECT_EQ(status.error(), Error::CallbackFailed);
  EXPECT_EQ(seen.events.size(), 2u);
}

// The failed mark lasts for the rest of a run, so the next run has to begin with a fresh RunState.
// If the mark were carried over, the second run would report CallbackFailed although its handler
// succeeds.
TEST_F(MacPlatformRun, ASecondRunStartsClean) {
  seen.fail_on = Kind::app_start;
  hostDelivers({hostRecord(HostKind::app_start)});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(run());
  (void)::testing::internal::GetCapturedStderr();

  seen.fail_on.reset();
  // Without this the scripted loop would deliver nothing, and the second run would succeed without
  // having called the handler at all.
  stopped = false;
  EXPECT_TRUE(run());
}

struct MacPlatformFeatures : ::testing::Test, MacPlatformFixture {};

// Walks the whole range of features instead of the list alone. A newly added feature is therefore
// expected to be supported on a full host and refused on a limited one until it is put in this
// list.
TEST_F(MacPlatformFeatures, FullHostOffersEverythingLimitedHostItsFixedSet) {
  const std::vector<PlatformFeature> limited_set = {
      PlatformFeature::main_webview,     PlatformFeature::child_webviews,
      PlatformFeature::tray,             PlatformFeature::shortcuts,
      PlatformFeature::dialogs,          PlatformFeature::clipboard_text,
      PlatformFeature::clipboard_rich_data, PlatformFeature::open_url,
      PlatformFeature::reveal_path,      PlatformFeature::notifications,
      PlatformFeature::recent_documents, PlatformFeature::credentials,
      PlatformFeature::app_activation_events, PlatformFeature::context_menus,
  };
  // The record is made once, and the flag is changed afterwards. The answers must follow the flag,
  // so the layer has to read it at each query and not when the record is built.
  Platform platform = macPlatformRecord(mac);
  EXPECT_EQ(platform.name, "macos");
  for (std::size_t i = 0; i < kPlatformFeatureCount; ++i) {
    auto feature = static_cast<PlatformFeature>(i);
    mac.limitedHost = false;
    EXPECT_TRUE(platform.supports(feature)) << platformFeatureName(feature);
    mac.limitedHost = true;
    bool expected = std::find(limited_set.begin(), limited_set.end(), feature) != limited_set.end();
    EXPECT_EQ(platform.supports(feature), expected) << platformFeatureName(feature);
  }
}

// A newly added slot that the layer leaves empty fails here with its name. The context check
// matters because each operation receives that pointer to find its platform.
TEST_F(MacPlatformFeatures, EverySlotButTheReservedOneIsFilled) {
  for (std::size_t i = 0; i < kPlatformSlotCount; ++i) {
    auto slot = static_cast<PlatformSlot>(i);
    EXPECT_EQ(services.has(slot), slot != PlatformSlot::reservedWindowService) << platformSlotName(slot);
  }
  EXPECT_EQ(services.context, &mac);
}

// ------------------------------------------------------------------ conversion

struct MacPlatformEvents : ::testing::Test, MacPlatformFixture {
  // The reference points into `seen.events`, so it is valid only until the next clear or delivery.
  // Tests that deliver several records read it before they go on.
  const testing::SeenEvent& only() {
    EXPECT_EQ(seen.events.size(), 1u);
    return seen.events.back();
  }
};

TEST_F(MacPlatformEvents, DroppedPathsSplitAtZeroBytesSkippingEmptyPieces) {
  struct Case {
    std::string bytes;
    std::vector<std::string> paths;
  };
  // Texts with zero bytes need an explicit length, since a string built from a plain literal ends
  // at the first zero. In the first case the five bytes split into "a", an empty piece, "b" and an
  // empty tail, which leaves "a" and "b". The second case has no zero at all and is one path, and
  // the last shows that a space does not separate paths.
  const Case cases[] = {
      {std::string("a\0\0b\0", 5), {"a", "b"}},
      {"/tmp/one.orvf", {"/tmp/one.orvf"}},
      {std::string("\0x\0\0", 4), {"x"}},
      {std::string("\0\0", 2), {}},
      {std::string("long name\0second", 16), {"long name", "second"}},
  };
  for (const Case& c : cases) {
    seen.events.clear();
    TeskarAppKitEvent record = hostRecord(HostKind::files_dropped);
    record.window_id = 4;
    record.paths = c.bytes.data();
    record.paths_len = c.bytes.size();
    deliver(record);
    const auto& event = only();
    EXPECT_EQ(event.event.kind, Kind::files_dropped);
    EXPECT_EQ(event.paths, c.paths) << c.bytes;
    EXPECT_EQ(event.event.payload.files_dropped.window_id, 4u);
    EXPECT_EQ(event.view_label, "");
  }
}

TEST_F(MacPlatformEvents, DroppedPathsStopAtTheListCapacity) {
  std::string bytes;
  // The zero is appended as a character and so stays in the string, giving "p0", zero, "p1", zero
  // and so on. There are three more paths than the list can hold.
  for (std::size_t i = 0; i < kDroppedPathCapacity + 3; ++i) bytes += "p" + std::to_string(i) + '\0';
  TeskarAppKitEvent record = hostRecord(HostKind::files_dropped);
  record.paths = bytes.data();
  record.paths_len = bytes.size();
  deliver(record);
  const auto& paths = only().paths;
  // The surplus is dropped from the end and the event still goes out: the last path kept is the
  // one numbered capacity minus one.
  ASSERT_EQ(paths.size(), kDroppedPathCapacity);
  EXPECT_EQ(paths.back(), "p" + std::to_string(kDroppedPathCapacity - 1));
}

TEST_F(MacPlatformEvents, EveryHostKindBecomesItsPlatformKind) {
  const std::pair<HostKind, Kind> table[] = {
      {HostKind::app_start, Kind::app_start},
      {HostKind::frame_requested, Kind::frame_requested},
      {HostKind::app_shutdown, Kind::app_shutdown},
      {HostKind::surface_resized, Kind::surface_resized},
      {HostKind::window_frame_changed, Kind::window_frame_changed},
      {HostKind::shortcut, Kind::shortcut},
      {HostKind::native_command, Kind::native_command},
      {HostKind::menu_command, Kind::menu_command},
      {HostKind::app_activated, Kind::app_activated},
      {HostKind::app_deactivated, Kind::app_deactivated},
      {HostKind::files_dropped, Kind::files_dropped},
      {HostKind::gpu_surface_frame, Kind::gpu_surface_frame},
      {HostKind::gpu_surface_resized, Kind::gpu_surface_resized},
      {HostKind::gpu_surface_input, Kind::gpu_surface_input},
      {HostKind::widget_accessibility_action, Kind::widget_accessibility_action},
      {HostKind::appearance_changed, Kind::appearance_changed},
      {HostKind::timer, Kind::timer},
      {HostKind::wake, Kind::wake},
      {HostKind::gpu_surface_scroll_driver, Kind::gpu_surface_scroll_driver},
      {HostKind::context_menu_action, Kind::context_menu_action},
      {HostKind::audio, Kind::audio},
  };
  // Ties the table to the host's number of kinds, so adding a host kind breaks the build until its
  // row is added. It compares only the counts, so a row entered twice would not be noticed here.
  static_assert(std::size(table) == kTeskarAppKitEventKindCount);
  for (auto [host_kind, kind] : table) {
    seen.events.clear();
    // Apart from the kind the record is all zero: null texts with length 0, audio kind 0,
    // accessibility action 0. Each kind must still give exactly one event from that.
    deliver(hostRecord(host_kind));
    ASSERT_EQ(seen.kinds(), std::vector<Kind>{kind}) << static_cast<int>(host_kind);
  }
  // Kinds the host never produces are not converted.
  seen.events.clear();
  TeskarAppKitEvent unknown{};
  // This number has to stay outside the host's kinds. If a kind is ever added with the value 21,
  // the check needs another number.
  unknown.kind = 21;
  deliver(unknown);
  EXPECT_TRUE(seen.events.empty());
}

TEST_F(MacPlatformEvents, DatalessKindsCarryAnAllZeroPayload) {
  // The record's window id, timestamp and width are filled on purpose. If the conversion copied
  // one of them for a kind that carries no data, a byte of the raw payload would differ from zero.
  for (HostKind kind : {HostKind::app_start, HostKind::frame_requested, HostKind::app_shutdown,
                        HostKind::app_activated, HostKind::app_deactivated, HostKind::wake}) {
    seen.events.clear();
    TeskarAppKitEvent record = hostRecord(kind);
    record.window_id = 9;
    record.timestamp_ns = 12345;
    record.width = 10;
    deliver(record);
    const auto& raw = only().event.payload.raw;
    EXPECT_TRUE(std::all_of(std::begin(raw), std::end(raw), [](unsigned char b) { return b == 0; }));
  }
}

TEST_F(MacPlatformEvents, SurfaceResizeIsPassedOnAndKeptAsTheMainSurface) {
  TeskarAppKitEvent record = hostRecord(HostKind::surface_resized);
  record.window_id = 1;
  record.width = 1360;
  // A half is exact in both double and float, so the narrowed value can be compared without a
  // tolerance.
  record.height = 860.5;
  record.scale = 2;
  deliver(record);
  PlatformSurface expected{.surface_id = 1, .reserved = 0, .width = 1360, .height = 860.5f, .scale = 2};
  EXPECT_EQ(only().event.payload.surface_resized, expected);
  // The fixture starts with a surface of 720 x 480 at scale 1, so equality here shows that the
  // resize replaced the stored values as well as being passed on.
  EXPECT_EQ(mac.surface, expected);
}

// The label comes from the record if it has one, then from the window found by id, with "main" or
// "window" standing in for an empty one; an unknown window gets an empty label. The title falls
// back from the application's window title to the main window's title and then to the application
// name. When no windows are declared, window 1 is the main window, and its own title comes before
// the application's window title.
TEST_F(MacPlatformEvents, WindowFrameLabelAndTitleResolution) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::string>> declared;  // id, label; titles empty
    std::string main_title;
    std::string window_title;
    std::uint64_t window_id;
    std::string record_label;
    std::string label;
    std::string title;
  };
  // A declared window with id 0 is known by its position, counted from 1: the first answers to 1,
  // the second to 2. A window with an id of its own answers only to that. With {0, "a"} and {7,
  // "b"}, id 7 finds "b", while id 2 finds nothing although "b" is second in the list.
  const Case cases[] = {
      {"labelled record", {{1, "main"}}, "Main Title", "", 5, "tools", "tools", "Main Title"},
      {"labelled, no titles", {{1, "main"}}, "", "", 5, "tools", "tools", "Orvalis Duvuduz"},
      {"unknown window", {{1, "main"}}, "Main Title", "", 3, "", "", "Main Title"},
      {"first declared unlabelled", {{0, ""}, {0, ""}}, "Main Title", "", 1, "", "main", "Main Title"},
      {"second declared unlabelled", {{0, ""}, {0, ""}}, "Main Title", "", 2, "", "window", "Main Title"},
      {"declared id wins", {{0, "a"}, {7, "b"}}, "", "", 7, "", "b", "Orvalis Duvuduz"},
      {"position id not taken by declared", {{0, "a"}, {7, "b"}}, "", "", 2, "", "", "Orvalis Duvuduz"},
      {"no declared windows: main", {}, "Main Title", "", 1, "", "main", "Main Title"},
      {"no declared windows: other", {}, "", "", 2, "", "", "Orvalis Duvuduz"},
      // The application's window title comes first, for labelled and known windows alike.
      {"labelled, window title", {{1, "main"}}, "Main Title", "App Title", 5, "tools", "tools", "App Title"},
      {"declared untitled, window title", {{0, ""}}, "Main Title", "App Title", 1, "", "main", "App Title"},
      {"unknown, window title", {{1, "main"}}, "", "App Title", 3, "", "", "App Title"},
      {"main untitled, window title", {}, "", "App Title", 1, "", "main", "App Title"},
      {"main titled, window title", {}, "Main Title", "App Title", 1, "", "main", "Main Title"},
  };
  for (const Case& c : cases) {
    // The fixture begins with one declared window and each case pushes its own, so the list is
    // emptied first to keep windows from adding up across cases.
    mac.options.startup_windows.clear();
    for (auto [id, label] : c.declared) {
      WindowConfig window;
      window.id = id;
      (void)window.label.assign(label, Error::NoSpaceLeft);
      (void)mac.options.startup_windows.push(window, Error::NoSpaceLeft);
    }
    (void)mac.options.main_window.title.assign(c.main_title, Error::NoSpaceLeft);
    (void)mac.options.window_title.assign(c.window_title, Error::NoSpaceLeft);
    seen.events.clear();
    TeskarAppKitEvent record = hostRecord(HostKind::window_frame_changed);
    record.window_id = c.window_id;
    record.window_label = c.record_label.data();
    // For an empty label the pointer is still set and only the length is 0, so it is the length
    // that tells the layer to look the window up.
    record.window_label_len = c.record_label.size();
    deliver(record);
    const auto& event = only();
    EXPECT_EQ(event.label, c.label) << c.name;
    EXPECT_EQ(event.title, c.title) << c.name;
    EXPECT_EQ(event.event.payload.window_frame_changed.id, c.window_id) << c.name;
  }
}

TEST_F(MacPlatformEvents, WindowFrameGeometryAndFlags) {
  TeskarAppKitEvent record = hostRecord(HostKind::window_frame_changed);
  record.window_id = 1;
  record.x = 10.5;
  record.y = -20;
  record.width = 800;
  record.height = 600;
  record.scale = 2;
  record.open = 1;
  // Any nonzero number counts as true for this flag, not only 1.
  record.focused = 7;
  deliver(record);
  const WindowStateRecord& frame = only().event.payload.window_frame_changed;
  EXPECT_EQ(frame.x, 10.5f);
  EXPECT_EQ(frame.y, -20.f);
  EXPECT_EQ(frame.width, 800.f);
  EXPECT_EQ(frame.height, 600.f);
  EXPECT_EQ(frame.scale, 2.f);
  EXPECT_TRUE(frame.open);
  EXPECT_TRUE(frame.focused);
  EXPECT_FALSE(frame.maximized);

  // Without the back pointer (outside a run) nothing is emitted.
  seen.events.clear();
  // The handler is set here, so the missing platform pointer alone is what keeps the event back.
  RunState detached{.platform = nullptr, .handler = SeenEvents::handler, .handlerContext = &seen};
  appkitCallback(&detached, &record);
  EXPECT_TRUE(seen.events.empty());
}

// Host numbers 0 to 11 each have a kind of their own. Numbers outside that range, here 42 and -1,
// are not dropped but arrive as a plain move.
TEST_F(MacPlatformEvents, InputKindsAreRenumbered) {
  const std::pair<std::int32_t, InputKind> table[] = {
      {0, InputKind::down},           {1, InputKind::up},
      {2, InputKind::move},           {3, InputKind::drag},
      {4, InputKind::wheel},          {5, InputKind::key_down},
      {6, InputKind::key_up},         {7, InputKind::text},
      {8, InputKind::composition_update}, {9, InputKind::composition_commit},
      {10, InputKind::composition_cancel}, {11, InputKind::leave},
      {42, InputKind::move},          {-1, InputKind::move},
  };
  for (auto [host_kind, kind] : table) {
    seen.events.clear();
    TeskarAppKitEvent record = hostRecord(HostKind::gpu_surface_input);
    record.input_kind = host_kind;
    deliver(record);
    EXPECT_EQ(only().event.payload.gpu_surface_input.kind, kind) << host_kind;
  }
}

TEST_F(MacPlatformEvents, ModifierBitsBecomeFlagsAndUnknownBitsAreIgnored) {
  // The five lowest bits carry the modifiers. 0x18 is 0x08 plus 0x10, which gives option and
  // shift; 0x03 sets primary and command together. 0xffffffe0 has every bit except those five and
  // must come out as no modifier, while 0xffffffff must equal all five flags with the rest
  // ignored.
  const std::pair<std::uint32_t, KeyModifiers> table[] = {
      {0x00, {}},
      {0x03, {.primary = true, .command = true}},
      {0x04, {.control = true}},
      {0x18, {.option = true, .shift = true}},
      {0xffffffe0, {}},
      {0xffffffff, {true, true, true, true, true}},
  };
  for (auto [bits, modifiers] : table) {
    seen.events.clear();
    TeskarAppKitEvent record = hostRecord(HostKind::shortcut);
    record.modifiers = bits;
    deliver(record);
    EXPECT_EQ(only().event.payload.shortcut.modifiers, modifiers) << bits;
  }
}

TEST_F(MacPlatformEvents, SurfaceInputCarriesItsFields) {
  std::string view = "canvas", key = "arrowup", text = "é";
  TeskarAppKitEvent record = hostRecord(HostKind::gpu_surface_input);
  record.window_id = 2;
  record.view_label = view.data();
  record.view_label_len = view.size();
  record.key_text = key.data();
  record.key_text_len = key.size();
  record.input_text = text.data();
  record.input_text_len = text.size();
  record.timestamp_ns = 99;
  record.x = 1.5;
  record.y = 2.5;
  record.button = 1;
  record.delta_x = -3;
  record.delta_y = 4;
  record.input_kind = 8;
  record.modifiers = 0x10;
  record.has_composition_cursor = 1;
  record.composition_cursor = 1;
  deliver(record);
  const auto& event = only();
  const GpuSurfaceInput& input = event.event.payload.gpu_surface_input;
  EXPECT_EQ(event.view_label, "canvas");
  EXPECT_EQ(event.text, "arrowup");
  EXPECT_EQ(event.extra, "é");
  EXPECT_EQ(input.window_id, 2u);
  EXPECT_EQ(input.timestamp_ns, 99u);
  EXPECT_EQ(input.x, 1.5f);
  EXPECT_EQ(input.y, 2.5f);
  EXPECT_EQ(input.button, 1);
  EXPECT_EQ(input.delta_x, -3.f);
  EXPECT_EQ(input.delta_y, 4.f);
  EXPECT_EQ(input.kind, InputKind::composition_update);
  EXPECT_TRUE(input.modifiers.shift);
  EXPECT_TRUE(input.has_composition_cursor);
  EXPECT_EQ(input.composition_cursor, 1u);

  // A cursor value without its flag is absent.
  seen.events.clear();
  record.has_composition_cursor = 0;
  // A nonzero cursor is left in the record on purpose: the event must show 0, so the value is
  // cleared along with the flag.
  record.composition_cursor = 5;
  deliver(record);
  EXPECT_FALSE(only().event.payload.gpu_surface_input.has_composition_cursor);
  EXPECT_EQ(only().event.payload.gpu_surface_input.composition_cursor, 0u);
}

TEST_F(MacPlatformEvents, AccessibilityActionsPassUpToTenAndAreDroppedAbove) {
  std::string view = "canvas", text = "new value";
  TeskarAppKitEvent record = hostRecord(HostKind::widget_accessibility_action);
  record.window_id = 3;
  record.view_label = view.data();
  record.view_label_len = view.size();
  record.target_id = 77;
  record.action_text = text.data();
  record.action_text_len = text.size();
  record.has_selection = 1;
  record.selection_start = 2;
  // The largest value must arrive unchanged, which shows that the selection is not clamped to the
  // length of the text.
  record.selection_end = UINT64_MAX;
  for (std::int32_t action : {0, 5, 10}) {
    seen.events.clear();
    record.action = action;
    deliver(record);
    const auto& event = only();
    const WidgetAccessibilityAction& a = event.event.payload.widget_accessibility_action;
    EXPECT_EQ(a.action, static_cast<std::uint32_t>(action));
    EXPECT_EQ(a.widget_id, 77u);
    EXPECT_EQ(a.window_id, 3u);
    EXPECT_EQ(event.view_label, "canvas");
    EXPECT_EQ(event.text, "new value");
    EXPECT_TRUE(a.has_selection);
    EXPECT_EQ(a.selection_start, 2u);
    EXPECT_EQ(a.selection_end, UINT64_MAX);
  }
  // An unknown action gives no event at all, in contrast to input and audio kinds, where an
  // unknown number is replaced by a known one.
  for (std::int32_t action : {11, 42, -1}) {
    seen.events.clear();
    record.action = action;
    deliver(record);
    EXPECT_TRUE(seen.events.empty()) << action;
  }
  // Without the flag the selection is absent; an empty text stays empty.
  seen.events.clear();
  // The record still holds -1 from the loop above, which would be dropped, so a valid action is
  // put back first. The old selection and the text pointer stay in place: the cleared flag and the
  // zero length alone must make them vanish from the event.
  record.action = 1;
  record.has_selection = 0;
  record.action_text_len = 0;
  deliver(record);
  EXPECT_FALSE(only().event.payload.widget_accessibility_action.has_selection);
  EXPECT_EQ(only().event.payload.widget_accessibility_action.selection_end, 0u);
  EXPECT_EQ(only().text, "");
}

TEST_F(MacPlatformEvents, AudioKindsOutsideTheRangeBecomeFailed) {
  // Kinds 0 to 4 keep their number, and anything outside becomes 3. So 4 stays 4, while 5, 9 and
  // -2 all turn into 3.
  const std::pair<std::int32_t, std::uint8_t> table[] = {{0, 0}, {2, 2}, {4, 4}, {5, 3}, {9, 3}, {-2, 3}};
  for (auto [host_kind, kind] : table) {
    seen.events.clear();
    TeskarAppKitEvent record = hostRecord(HostKind::audio);
    record.audio_kind = host_kind;
    record.audio_position_ms = 1500;
    record.audio_duration_ms = 60000;
    record.audio_playing = 2;
    record.spectrum[0] = 255;
    // Setting the entries at 0 and 31 makes a copy of fewer than 32 entries show up.
    record.spectrum[31] = 9;
    deliver(record);
    const AudioEvent& audio = only().event.payload.audio;
    EXPECT_EQ(audio.kind, kind) << host_kind;
    EXPECT_EQ(audio.position_ms, 1500u);
    EXPECT_EQ(audio.duration_ms, 60000u);
    EXPECT_TRUE(audio.playing);
    EXPECT_FALSE(audio.buffering);
    EXPECT_EQ(audio.spectrum[0], 255);
    EXPECT_EQ(audio.spectrum[31], 9);
  }
}

TEST_F(MacPlatformEvents, GpuSurfaceFrameIsAReadyMetalFrame) {
  std::string view = "canvas";
  TeskarAppKitEvent record = hostRecord(HostKind::gpu_surface_frame);
  record.window_id = 2;
  record.view_label = view.data();
  record.view_label_len = view.size();
  record.width = 300;
  record.height = 200;
  record.scale = 2;
  record.frame_index = 12;
  record.timestamp_ns = 5000;
  record.frame_interval_ns = 8'333'333;
  record.decode_ns = 11;
  record.draw_ns = 22;
  record.nonblank = 1;
  record.sample_color = 0xff00ff00;
  record.occluded = 0;
  deliver(record);
  const auto& event = only();
  const GpuSurfaceFrame& f = event.event.payload.gpu_surface_frame;
  EXPECT_EQ(event.view_label, "canvas");
  EXPECT_EQ(f.window_id, 2u);
  EXPECT_EQ(f.frame_index, 12u);
  EXPECT_EQ(f.timestamp_ns, 5000u);
  EXPECT_EQ(f.frame_interval_ns, 8'333'333u);
  EXPECT_EQ(f.host_decode_ns, 11u);
  EXPECT_EQ(f.host_draw_ns, 22u);
  // The latency budget does not follow the record: it stays at 16'666'667 although the frame
  // interval given above is 8'333'333.
  EXPECT_EQ(f.input_latency_budget_ns, 16'666'667u);
  EXPECT_EQ(f.first_frame_latency_budget_ns, 150'000'000u);
  EXPECT_EQ(f.width, 300.f);
  EXPECT_EQ(f.height, 200.f);
  EXPECT_EQ(f.scale, 2.f);
  EXPECT_EQ(f.sample_color, 0xff00ff00u);
  GpuSurfaceFrameStatus expected{.nonblank = 1, .occluded = 0, .backend = 1, .pixel_format = 1,
                                 .present_mode = 1, .alpha_mode = 1, .color_space = 1, .vsync = 1,
                                 .status = 2, .input_latency_budget_ok = 1, .first_frame_latency_budget_ok = 1,
                                 .gpu_packet_representable = 1, .budget_ok = 1, .requires_render = 0,
                                 .full_repaint = 0, .has_dirty_bounds = 0};
  // Compares the status as raw bytes, which needs a type without padding. Of these fields the
  // record above sets only `nonblank` and `occluded`; the other nonzero values are supplied by the
  // layer. A field added to the status with a nonzero value has to be listed in `expected` too.
  EXPECT_EQ(std::memcmp(&f.status, &expected, sizeof(expected)), 0);
  EXPECT_EQ(f.counts.batch_count, 0u);
  EXPECT_EQ(f.input_timestamp_ns, 0u);
}

// Takes one record per kind, with the same few texts shared between them. The list is cleared
// before each, both because `only` expects a single event and so that the references taken from it
// are read before they go stale.
TEST_F(MacPlatformEvents, CommandAndViewEventsCarryTheirFields) {
  std::string command = "file.save", view = "toolbar:save", id = "quick", key = "k";

  TeskarAppKitEvent native = hostRecord(HostKind::native_command);
  native.window_id = 2;
  native.command = command.data();
  native.command_len = command.size();
  native.view_label = view.data();
  native.view_label_len = view.size();
  deliver(native);
  EXPECT_EQ(only().text, "file.save");
  EXPECT_EQ(only().view_label, "toolbar:save");
  EXPECT_EQ(only().event.payload.native_command.window_id, 2u);

  seen.events.clear();
  TeskarAppKitEvent menu = hostRecord(HostKind::menu_command);
  menu.window_id = 3;
  menu.command = command.data();
  menu.command_len = command.size();
  deliver(menu);
  EXPECT_EQ(only().text, "file.save");
  EXPECT_EQ(only().event.payload.menu_command.window_id, 3u);

  seen.events.clear();
  TeskarAppKitEvent shortcut = hostRecord(HostKind::shortcut);
  shortcut.window_id = 1;
  shortcut.shortcut_id = id.data();
  shortcut.shortcut_id_len = id.size();
  shortcut.shortcut_key = key.data();
  shortcut.shortcut_key_len = key.size();
  shortcut.modifiers = 0x03;
  deliver(shortcut);
  // The recording handler stores a shortcut's id as `text` and its key as `extra`.
  EXPECT_EQ(only().text, "quick");
  EXPECT_EQ(only().extra, "k");

  seen.events.clear();
  TeskarAppKitEvent resized = hostRecord(HostKind::gpu_surface_resized);
  resized.window_id = 2;
  resized.view_label = view.data();
  resized.view_label_len = view.size();
  resized.x = 4;
  resized.y = 5;
  resized.width = 6;
  resized.height = 7;
  resized.scale = 2;
  deliver(resized);
  const GpuSurfaceResized& r = only().event.payload.gpu_surface_resized;
  EXPECT_EQ(only().view_label, "toolbar:save");
  EXPECT_EQ(r.x, 4.f);
  EXPECT_EQ(r.y, 5.f);
  EXPECT_EQ(r.width, 6.f);
  EXPECT_EQ(r.height, 7.f);
  EXPECT_EQ(r.scale, 2.f);

  seen.events.clear();
  TeskarAppKitEvent scroll = hostRecord(HostKind::gpu_surface_scroll_driver);
  scroll.window_id = 2;
  scroll.view_label = view.data();
  scroll.view_label_len = view.size();
  // The host has one target field for several kinds. Here it holds the widget's id; for a context
  // menu action further down the same field holds the menu's token.
  scroll.target_id = 31;
  scroll.timestamp_ns = 8;
  scroll.scroll_offset_y = 120.25;
  deliver(scroll);
  const GpuSurfaceScrollDriverMoved& s = only().event.payload.gpu_surface_scroll_driver;
  EXPECT_EQ(s.widget_id, 31u);
  EXPECT_EQ(s.timestamp_ns, 8u);
  EXPECT_EQ(s.offset_y, 120.25f);

  seen.events.clear();
  TeskarAppKitEvent menu_action = hostRecord(HostKind::context_menu_action);
  menu_action.window_id = 2;
  menu_action.view_label = view.data();
  menu_action.view_label_len = view.size();
  menu_action.target_id = 0xabcdef;
  menu_action.menu_item_id = 4;
  deliver(menu_action);
  const ContextMenuAction& m = only().event.payload.context_menu_action;
  EXPECT_EQ(m.token, 0xabcdefu);
  EXPECT_EQ(m.item_id, 4u);
  EXPECT_EQ(only().view_label, "toolbar:save");

  seen.events.clear();
  TeskarAppKitEvent timer = hostRecord(HostKind::timer);
  timer.timer_id = 6;
  timer.timestamp_ns = 1234;
  deliver(timer);
  EXPECT_EQ(only().event.payload.timer.timer_id, 6u);
  EXPECT_EQ(only().event.payload.timer.timestamp_ns, 1234u);
}

// The three numbers are not read alike. For `dark` only 1 means true, so 2 is not dark, while for
// the other two any nonzero number does, so 3 and -1 both switch them on.
TEST_F(MacPlatformEvents, AppearanceDarkMeansExactlyOne) {
  const std::tuple<std::int32_t, std::int32_t, std::int32_t, AppearanceChanged> table[] = {
      {1, 0, 0, {true, false, false}},
      {2, 0, 0, {false, false, false}},
      {0, 3, -1, {false, true, true}},
  };
  for (auto [dark, reduce, contrast, expected] : table) {
    seen.events.clear();
    TeskarAppKitEvent record = hostRecord(HostKind::appearance_changed);
    record.dark = dark;
    record.reduce_motion = reduce;
    record.increase_contrast = contrast;
    deliver(record);
    const AppearanceChanged& a = only().event.payload.appearance_changed;
    EXPECT_EQ(a.dark, expected.dark) << dark;
    EXPECT_EQ(a.reduce_motion, expected.reduce_motion);
    EXPECT_EQ(a.increase_contrast, expected.increase_contrast);
  }
}

TEST_F(MacPlatformEvents, WithoutAHandlerEventsAreDropped) {
  // The platform is set and only the handler is missing. A dropped event does not count as a
  // failure: the run is not marked as failed and the host is not stopped, for the event callback
  // and the tray callback alike.
  RunState idle{.platform = &mac};
  TeskarAppKitEvent record = hostRecord(HostKind::app_start);
  appkitCallback(&idle, &record);
  appkitTrayCallback(&idle, 1);
  EXPECT_FALSE(idle.failed);
  EXPECT_EQ(host.count("stop"), 0u);
}

}  // namespace
}  // namespace teskar
