/*
 * Checks how platform events travel through the dispatcher: frame requests are published or
 * dropped, focus moves between windows, hooks run, and failures reach the dispatch error ring or
 * the caller. Each test builds its own RuntimeHarness, which joins a runtime to a recording
 * application, a captured log and a clock that can be stepped, so flags and counters never carry
 * over from one test to the next. The ring and logging tests call the recording functions directly
 * instead of dispatching an event.
 */
#include "teskar/runtime/dispatch.hpp"

#include <gtest/gtest.h>

#include <string>

#include "teskar/runtime/runtime_log.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using testing::RuntimeHarness;

PlatformEvent frameRequested() { return PlatformEvent::of(PlatformEventKind::frame_requested); }

TEST(FramePublication, FrameRequestWithoutChangesIsSilent) {
  RuntimeHarness h;
  ASSERT_TRUE(h.dispatch(frameRequested()));
  EXPECT_EQ(h.log().count("platform.event"), 0u);
  EXPECT_EQ(h.log().count("runtime.frame"), 0u);
  EXPECT_TRUE(h.app().events().empty());
  EXPECT_EQ(h.runtime().frame_number, 0u);
}

// The frame record's time, from the request to the publication, is taken
// on the monotonic clock: with the wall clock stepped a second or an hour
// either way at every reading, it is neither 0 (the steps back) nor an
// hour long (the steps forward).
TEST(FramePublication, TheFramesTimeIsNotTheWallClocksSteps) {
  // The steps are in nanoseconds: one second, then one hour, each forward and back.
  for (const __int128 step : {__int128{1'000'000'000}, __int128{-1'000'000'000}, __int128{3'600'000'000'000},
                              __int128{-3'600'000'000'000}}) {
    RuntimeHarness h;
    h.clock().step_ns = step;
    // The flag is set by hand so that the very next request publishes; without it the request
    // would be dropped and last_frame left unfilled.
    h.runtime().frame_needed = true;
    ASSERT_TRUE(h.dispatch(frameRequested()));
    ASSERT_EQ(h.runtime().last_frame.frame_number, 1u);
    EXPECT_GT(h.runtime().last_frame.elapsed_ns, 0u);
    EXPECT_LT(h.runtime().last_frame.elapsed_ns, 3'600'000'000'000u) << "a frame publication is not an hour long";
  }
}

TEST(FramePublication, ChangePublishesOneFrameAndTellsTheApplicationOnce) {
  RuntimeHarness h;
  h.addWindow(1, "main");
  // Nothing has changed yet, so this request must leave no trace. If it published, the frame below
  // would be number 2 and the log would hold three platform events.
  ASSERT_TRUE(h.dispatch(frameRequested()));
  // The focus event is what sets frame_needed here.
  ASSERT_TRUE(h.dispatch(PlatformEvent::windowFocused({1})));
  addDirtyRect(h.runtime(), {0, 0, 10, 10});
  // A planted count: publication must move the 3 into last_frame and set the live counter back to
  // 0.
  h.runtime().pending_change_count = 3;
  h.clock().step_ns = 5;
  ASSERT_TRUE(h.dispatch(frameRequested()));
  // The request before this one cleared frame_needed, so this one finds nothing to do; that is how
  // the single frame record and the single "frame" event below come about.
  ASSERT_TRUE(h.dispatch(frameRequested()));

  // Four dispatches leave two records, because the first and the last frame request had nothing to
  // publish and are not logged.
  const auto events = h.log().named("platform.event");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->text("event"), "window_focused");
  EXPECT_EQ(events[1]->text("event"), "frame_requested");
  EXPECT_EQ(events[0]->message, "");

  const auto frames = h.log().named("runtime.frame");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->message, "frame published");
  EXPECT_EQ(frames[0]->field("frame")->u64, 1u);
  EXPECT_EQ(frames[0]->field("dirty_regions")->u64, 1u);

  EXPECT_EQ(h.app().count(EventKind::lifecycle, "frame"), 1u);
  const Runtime& rt = h.runtime();
  EXPECT_FALSE(rt.frame_needed);
  EXPECT_EQ(rt.frame_number, 1u);
  EXPECT_EQ(rt.last_frame.frame_number, 1u);
  EXPECT_EQ(rt.last_frame.pending_change_count, 3u);
  EXPECT_EQ(rt.last_frame.dirty_region_count, 1u);
  EXPECT_GT(rt.last_frame.elapsed_ns, 0u);
  // The counts now live in last_frame only; were they not reset, the next frame would report these
  // changes again.
  EXPECT_EQ(rt.pending_change_count, 0u);
  EXPECT_EQ(rt.dirty_count, 0u);
}

TEST(FramePublication, FailingFrameHandlerIsRecordedUnderLifecycle) {
  for (bool propagate : {false, true}) {
    RuntimeHarness h;
    h.runtime().propagate_dispatch_errors = propagate;
    h.runtime().frame_needed = true;
    h.app().failWith(Error::InvalidCommand);
    const Status result = h.dispatch(frameRequested());
    // The flag decides only whether the caller sees the error; the record checked next exists in
    // both runs.
    EXPECT_EQ(result.has_value(), !propagate);
    ASSERT_EQ(h.runtime().dispatch_errors.count, 1u);
    // dispatchEvent files failures under the kind name, so the record says "lifecycle" although
    // the log shows the phase name "frame" for the same event.
    EXPECT_EQ(h.runtime().dispatch_errors.records[0].event_name.view(), "lifecycle");
    // The frame number advances even when the handler fails, with or without propagation.
    EXPECT_EQ(h.runtime().frame_number, 1u);
  }
}

TEST(FramePublication, AutomationHooksRunOnlyWhileEnabled) {
  // The hooks below are lambdas without captures, so their counters have to be static. They are
  // zeroed by hand because statics keep their values if the test is repeated in one process.
  static int commands = 0;
  static int outputs = 0;
  commands = outputs = 0;
  RuntimeHarness h;
  h.runtime().hooks.automation_commands = [](Runtime& rt, const AppHandle&) -> Status {
    ++commands;
    // Nothing else sets the flag in this test, so the frame published by the same request shows
    // that commands run before the runtime decides whether to publish.
    rt.frame_needed = true;
    return {};
  };
  h.runtime().hooks.automation_outputs = [](Runtime&) -> Status {
    ++outputs;
    return fail(Error::NoSpaceLeft);
  };
  ASSERT_TRUE(h.dispatch(frameRequested()));
  EXPECT_EQ(commands, 0);

  h.runtime().automation_enabled = true;
  // An output failure does not end the dispatch: the frame is published.
  ASSERT_TRUE(h.dispatch(frameRequested()));
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(outputs, 1);
  EXPECT_EQ(h.runtime().frame_number, 1u);
  EXPECT_FALSE(h.runtime().frame_needed);
  EXPECT_EQ(h.log().count("runtime.frame"), 1u);
}

TEST(WindowFocus, OnlyTheNamedWindowIsFocused) {
  RuntimeHarness h;
  // Two windows start out focused, so the event has to clear the flag on all others, not just on
  // the first focused one it meets.
  h.addWindow(1, "main").focused = true;
  h.addWindow(2, "second");
  h.addWindow(3, "third").focused = true;
  ASSERT_TRUE(h.dispatch(PlatformEvent::windowFocused({2})));
  EXPECT_FALSE(h.runtime().windows[0].focused);
  EXPECT_TRUE(h.runtime().windows[1].focused);
  EXPECT_FALSE(h.runtime().windows[2].focused);

  // No window has id 9: the focus stays with window 2, yet a frame is still marked as needed.
  h.runtime().frame_needed = false;
  ASSERT_TRUE(h.dispatch(PlatformEvent::windowFocused({9})));
  EXPECT_TRUE(h.runtime().windows[1].focused);
  EXPECT_TRUE(h.runtime().frame_needed);
}

// Events handled by upper libraries through hooks.
struct HookCase {
  PlatformEvent event;
  std::string_view name;
  // A pointer to member, so one test body can fill a different hook slot for each case.
  PlatformEventHook RuntimeHooks::*hook;
};

// Serves as every hook under test; the name of its error is what the log and the ring are compared
// with.
Status failingHook(Runtime&, const AppHandle&, const PlatformEvent&) { return fail(Error::WidgetDepthExceeded); }

// bridge_message is not in the list because its failures are returned without being recorded; it
// has its own test below.
std::vector<HookCase> hookCases() {
  return {
      {PlatformEvent::gpuSurfaceFrame({}), "gpu_surface_frame", &RuntimeHooks::gpu_surface_frame},
      {PlatformEvent::gpuSurfaceInput({}), "gpu_surface_input", &RuntimeHooks::gpu_surface_input},
      {PlatformEvent::gpuSurfaceScrollDriver({}), "gpu_surface_scroll_driver",
       &RuntimeHooks::gpu_surface_scroll_driver},
      {PlatformEvent::contextMenuAction({}), "context_menu_action", &RuntimeHooks::context_menu_action},
      {PlatformEvent::widgetAccessibilityAction({}), "widget_accessibility_action",
       &RuntimeHooks::widget_accessibility_action},
  };
}

TEST(HandlerFailures, AreDispatchErrorsThatStopNothingUnlessPropagated) {
  for (const HookCase& c : hookCases()) {
    SCOPED_TRACE(std::string(c.name));
    RuntimeHarness h;
    // c.hook is evaluated before the .* operator, so this assigns the slot that the case names.
    h.runtime().hooks.*c.hook = failingHook;
    ASSERT_TRUE(h.dispatch(c.event));
    const auto errors = h.log().named("dispatch.error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->level, TraceLevel::err);
    EXPECT_EQ(errors[0]->message, "WidgetDepthExceeded");
    EXPECT_EQ(errors[0]->text("event"), c.name);
    const DispatchErrorRecord& record = h.runtime().dispatch_errors.records[0];
    EXPECT_EQ(record.event_name.view(), c.name);
    EXPECT_EQ(record.error_name.view(), "WidgetDepthExceeded");
    EXPECT_EQ(record.timestamp_ns, 1700000000000000000u);
    EXPECT_TRUE(h.runtime().frame_needed);

    h.runtime().propagate_dispatch_errors = true;
    const Status propagated = h.dispatch(c.event);
    ASSERT_FALSE(propagated);
    EXPECT_EQ(propagated.error(), Error::WidgetDepthExceeded);
    // The second failure is recorded as well as returned: propagation adds the return and does not
    // replace the record.
    EXPECT_EQ(h.runtime().dispatch_errors.total, 2u);
  }
}

TEST(HandlerFailures, AbsentHookOnlyLogsTheEvent) {
  for (const HookCase& c : hookCases()) {
    RuntimeHarness h;
    h.runtime().frame_needed = true;  // gpu_surface_frame is logged only then
    ASSERT_TRUE(h.dispatch(c.event));
    ASSERT_EQ(h.log().count("platform.event"), 1u);
    EXPECT_EQ(h.log().named("platform.event")[0]->text("event"), c.name);
    EXPECT_EQ(h.runtime().dispatch_errors.total, 0u);
  }
}

TEST(HandlerFailures, BridgeErrorsAreReturnedNotRecorded) {
  RuntimeHarness h;
  // The propagate flag is not touched here, yet the error comes back to the caller, unlike the
  // hooks in the cases above.
  h.runtime().hooks.bridge_message = failingHook;
  const Status result = h.dispatch(PlatformEvent::bridgeMessage({"{}", "quor://app", 1, "main"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::WidgetDepthExceeded);
  EXPECT_EQ(h.runtime().dispatch_errors.total, 0u);
}

TEST(DispatchErrorRing, KeepsTheLastSixteenInOrder) {
  RuntimeHarness h;
  for (int i = 1; i <= 17; ++i) {
    recordDispatchErrorDetail(h.runtime(), "automation.command", Error::InvalidCommand, std::to_string(i));
  }
  const DispatchErrorRing& ring = h.runtime().dispatch_errors;
  EXPECT_EQ(ring.total, 17u);
  ASSERT_EQ(ring.count, 16u);
  // Seventeen entries in sixteen places push out the first one, so records[0] holds "2" and
  // records[15] holds "17": index 0 is the oldest entry kept. total still counts the lost entry,
  // and the log below is not bounded by the ring.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ring.records[i].detailText(), std::to_string(i + 2));
  EXPECT_EQ(h.log().count("dispatch.error"), 17u);
}

TEST(DispatchErrorRing, DetailIsCutAtFortyEightBytes) {
  RuntimeHarness h;
  const std::string detail(100, 'd');
  recordDispatchErrorDetail(h.runtime(), "automation.command", Error::InvalidCommand, detail);
  const DispatchErrorRecord& record = h.runtime().dispatch_errors.records[0];
  // The stored length is that of the cut text, not the 100 bytes passed in.
  EXPECT_EQ(record.detail_length, 48u);
  EXPECT_EQ(record.detailText(), detail.substr(0, 48));
}

// A character of 2, 3 or 4 bytes across the 48-byte boundary is left out
// whole; one that ends exactly at the boundary stays.
TEST(DispatchErrorRing, DetailIsCutBetweenCharacters) {
  const std::string characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (const std::string& character : characters) {
    // The first lead is 48 minus the character's size, where the character ends exactly at the
    // boundary; the last is 48, where it starts there. For three bytes the leads run 45 to 48: 45
    // keeps the character (45 + 3 = 48), 46 and 47 would split it and keep only the letters, and
    // 48 leaves no room for it.
    for (std::size_t lead = 47 - character.size() + 1; lead <= 48; ++lead) {
      RuntimeHarness h;
      const std::string detail = std::string(lead, 'a') + character + "tail";
      recordDispatchErrorDetail(h.runtime(), "automation.command", Error::InvalidCommand, detail);
      const std::string_view kept = h.runtime().dispatch_errors.records[0].detailText();
      const bool fits = lead + character.size() <= 48;
      EXPECT_EQ(kept, std::string_view(detail).substr(0, fits ? lead + character.size() : lead))
          << character.size() << "-byte character after " << lead << " bytes";
    }
  }
}

TEST(Logging, DisabledTracingLeavesNoTraceAndRefusalsAreCounted) {
  RuntimeHarness h;
  h.runtime().tracing_enabled = false;
  logAt(h.runtime(), TraceLevel::info, "x", "y");
  // With tracing off, logAt gives up before it stores a timestamp, so the field keeps its initial
  // 0.
  EXPECT_EQ(h.runtime().last_log_timestamp_ns, 0);
  EXPECT_TRUE(h.log().records().empty());

  h.runtime().tracing_enabled = true;
  h.log().refuse(true);
  logAt(h.runtime(), TraceLevel::warn, "x", "y");
  // The timestamp is stored even though the sink refuses the record; the loss shows only in the
  // dropped counter.
  EXPECT_EQ(h.runtime().last_log_timestamp_ns, 1700000000000000000);
  EXPECT_EQ(h.runtime().dropped_trace_records, 1u);
}

TEST(HandlePlatformEvent, UsesTheRunContext) {
  RuntimeHarness h;
  // The handler receives this through an untyped pointer. The wake arriving at the application
  // shows that both the runtime and the application handle were taken from it.
  RunContext context{&h.runtime(), h.app().handle()};
  ASSERT_TRUE(handlePlatformEvent(&context, PlatformEvent::of(PlatformEventKind::wake)));
  EXPECT_EQ(h.app().count(EventKind::effects_wake), 1u);
}

}  // namespace
}  // namespace teskar
