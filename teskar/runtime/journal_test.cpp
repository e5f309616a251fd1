/*
 * Checks the session journal byte for byte by driving a recorder into a sink held in memory and
 * comparing its output with records built by hand. The expected bytes come from a small builder,
 * so the tests do not lean on the serialiser they check. A shared fixture pairs the begin and
 * finish of a dispatch, while tests of nesting, limits and failure call the recorder directly.
 * Each journal starts fresh, because failure and the end record are both final for a recorder.
 */
#include "teskar/runtime/journal.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/memory_journal_sink.hpp"

namespace teskar {
namespace {

using testing::MemoryJournalSink;
using testing::ReportLines;
using Bytes = std::vector<std::uint8_t>;

// Expected journal bytes, written out field by field.
struct B {
  Bytes b;
  B& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Appends the low `n` bytes of `v`, lowest first: le(0x01020304, 4) gives 04 03 02 01. `n` must
  // stay within 8, since a larger shift than 56 bits would pass the width of `v`.
  B& le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  B& u16(std::uint16_t v) { return le(v, 2); }
  B& u32(std::uint32_t v) { return le(v, 4); }
  B& u64(std::uint64_t v) { return le(v, 8); }
  // Copies the float's bit pattern instead of converting its value, so 2.0f goes out as
  // 0x40000000, that is 00 00 00 40.
  B& f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  // The length prefix counts bytes and no terminator follows, so "main" becomes 04 00 00 00 and
  // then its four letters.
  B& text(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // Adds no length of its own; a caller that needs one writes it first, as record() does. `more`
  // must not be this builder's own vector, because inserting a vector's range into itself is
  // undefined.
  B& raw(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

// Frames a payload with the five-byte header, whose length excludes the header itself: record(2,
// {1}) is 02 01 00 00 00 01, six bytes in all.
Bytes record(std::uint8_t kind, const Bytes& payload) {
  return B().u8(kind).u32(static_cast<std::uint32_t>(payload.size())).raw(payload).b;
}

struct Journal {
  // On the heap because the eight event buffers alone take 2 MiB, too much for a typical test
  // stack.
  std::unique_ptr<SessionRecorder> recorder = std::make_unique<SessionRecorder>();
  MemoryJournalSink sink;
  ReportLines report;

  Journal() {
    // start() clears recorder state, so the report is attached after it and cannot be lost to that
    // reset.
    recorder->start(sink.sink());
    report.attach(*recorder);
  }
  // Runs one complete dispatch at the current depth. With the default revision 0 a fresh recorder
  // takes no checkpoint; another revision takes one whose fingerprint is 0, as no callback is
  // passed.
  void dispatch(const PlatformEvent& event, std::uint64_t revision = 0) {
    recorder->beginEvent(event);
    recorder->finishEvent(event.kind, revision, nullptr, nullptr);
  }
};

// Static storage keeps the paths valid after eventCases() returns, even if an event merely refers
// to them.
const std::string_view kPaths[] = {"/a.orvf", "/b"};

struct EventCase {
  const char* name;
  PlatformEvent event;
  Bytes fields;  // after the code byte
};

// Builds one case per event kind, with fields mostly given distinct values so that a swapped pair
// changes the bytes. The cases are used after the locals here are gone, so their text comes from
// literals.
std::vector<EventCase> eventCases() {
  std::vector<EventCase> cases;
  using K = PlatformEventKind;
  // These kinds carry no fields, so the whole payload is the code byte.
  for (K k : {K::app_start, K::app_activated, K::app_deactivated, K::frame_requested, K::app_shutdown, K::wake}) {
    cases.push_back({"dataless", PlatformEvent::of(k), {}});
  }
  cases.push_back({"appearance_changed",
                   PlatformEvent::appearanceChanged({.dark = true, .reduce_motion = false, .increase_contrast = true}),
                   B().u8(1).u8(0).u8(1).b});

  PlatformSurface surface;
  surface.surface_id = 1;
  surface.reserved = 99;  // not journaled
  surface.width = 720;
  surface.height = 480;
  surface.scale = 2;
  surface.safe_area_top = 1;
  surface.keyboard_left = 3;
  // After the scale come eight inset floats. Only the first, safe_area_top, and the last,
  // keyboard_left, are non-zero, which pins both ends of the run.
  cases.push_back({"surface_resized", PlatformEvent::surfaceResized(surface),
                   B().u64(1).f32(720).f32(480).f32(2).f32(1).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(3).b});

  WindowStateRecord frame;
  frame.id = 2;
  frame.label = "side";
  frame.title = "Side";
  frame.x = 10;
  frame.y = 20;
  frame.width = 300;
  frame.height = 200;
  frame.scale = 1;
  frame.open = true;
  frame.fullscreen = true;
  // The two strings sit between the id and the floats, so the floats have no fixed offset. Here
  // they start at payload byte 25: one code byte, eight for the id and eight for each string.
  cases.push_back({"window_frame_changed", PlatformEvent::windowFrameChanged(frame),
                   B().u64(2).text("side").text("Side").f32(10).f32(20).f32(300).f32(200).f32(1).u8(1).u8(0).u8(0).u8(1).b});
  cases.push_back({"window_focused", PlatformEvent::windowFocused({.window_id = 5}), B().u64(5).b});

  BridgeMessage bridge;
  bridge.message = R"({"id":"1"})";
  bridge.origin = "quor://app";
  bridge.window_id = 1;
  bridge.label = "main";
  cases.push_back({"bridge_message", PlatformEvent::bridgeMessage(bridge),
                   B().text(R"({"id":"1"})").text("quor://app").u64(1).text("main").b});
  // Four different bytes make the byte order visible: the id must come out as 04 03 02 01.
  cases.push_back({"tray_action", PlatformEvent::trayAction({.item_id = 0x01020304}), B().u32(0x01020304).b});

  ShortcutEvent shortcut;
  shortcut.id = "find";
  shortcut.key = "f";
  shortcut.window_id = 1;
  shortcut.modifiers = {.primary = true, .command = true, .control = false, .option = false, .shift = true};
  // Modifiers are packed into one byte, one bit per flag in the order listed above: primary 0x01,
  // command 0x02 and shift 0x10 add up to 0x13. They precede window_id in the record.
  cases.push_back({"shortcut", PlatformEvent::shortcut(shortcut), B().text("find").text("f").u8(0x13).u64(1).b});

  NativeCommand native;
  native.command = "doc.save";
  native.window_id = 1;
  native.view_label = "toolbar";
  cases.push_back({"native_command", PlatformEvent::nativeCommand(native),
                   B().text("doc.save").u64(1).text("toolbar").b});
  MenuCommand menu;
  menu.command = "app.quit";
  menu.window_id = 3;
  cases.push_back({"menu_command", PlatformEvent::menuCommand(menu), B().text("app.quit").u64(3).b});
  cases.push_back({"timer", PlatformEvent::timer({.timer_id = 7, .timestamp_ns = 123456789}),
                   B().u64(7).u64(123456789).b});

  FilesDropped dropped;
  dropped.window_id = 1;
  dropped.view_label = "canvas";
  dropped.paths = kPaths;
  dropped.x = 4;
  dropped.y = 5.5f;
  dropped.has_position = true;
  // The position flag and both coordinates come before the paths. The path count takes two bytes,
  // unlike the four-byte length in front of each path.
  cases.push_back({"files_dropped", PlatformEvent::filesDropped(dropped),
                   B().u64(1).text("canvas").u8(1).f32(4).f32(5.5f).u16(2).text("/a.orvf").text("/b").b});

  GpuSurfaceFrame gpu;
  gpu.window_id = 1;
  gpu.view_label = "canvas";
  gpu.frame_index = 10;
  gpu.timestamp_ns = 20;
  gpu.frame_interval_ns = 16'666'667;
  gpu.host_decode_ns = 40;
  gpu.host_draw_ns = 50;  // not journaled
  gpu.width = 640;
  gpu.height = 480;
  gpu.scale = 2;
  gpu.status.alpha_mode = 1;
  gpu.status.status = 2;
  // The closing byte is the 1 from alpha_mode; the 2 put in status.status must not appear. The
  // size and scale come before the frame index and times.
  cases.push_back({"gpu_surface_frame", PlatformEvent::gpuSurfaceFrame(gpu),
                   B().u64(1).text("canvas").f32(640).f32(480).f32(2).u64(10).u64(20).u64(16'666'667).u64(40).u8(1).b});

  GpuSurfaceResized resized;
  resized.window_id = 1;
  resized.view_label = "canvas";
  resized.x = 1;
  resized.y = 2;
  resized.width = 3;
  resized.height = 4;
  resized.scale = 2;
  resized.trailing = 77;  // passed on unread
  cases.push_back({"gpu_surface_resized", PlatformEvent::gpuSurfaceResized(resized),
                   B().u64(1).text("canvas").f32(1).f32(2).f32(3).f32(4).f32(2).b});

  GpuSurfaceInput input;
  input.window_id = 1;
  input.view_label = "canvas";
  input.timestamp_ns = 1000;
  input.reserved = 0;
  input.text = "é";
  input.key = "e";
  input.composition_cursor = 2;
  input.has_composition_cursor = true;
  input.x = 12.5f;
  input.y = -3;
  input.button = 1;
  input.delta_x = 0.25f;
  input.delta_y = -8;
  input.kind = InputKind::composition_commit;
  input.modifiers.option = true;
  // The f32(0) between the button and delta_x is a float that nothing above sets. "é" is two bytes
  // in UTF-8, so its length prefix is 2 although it is one character. The modifier byte 0x08 is
  // option alone.
  cases.push_back({"gpu_surface_input", PlatformEvent::gpuSurfaceInput(input),
                   B().u64(1).text("canvas").u8(10).u64(1000).u64(0).f32(12.5f).f32(-3).u32(1).f32(0).f32(0.25f)
                       .f32(-8).text("é").text("e").u8(1).u64(2).u8(0x08).b});

  GpuSurfaceScrollDriverMoved driver;
  driver.window_id = 1;
  driver.view_label = "canvas";
  driver.widget_id = 44;
  driver.timestamp_ns = 55;
  driver.offset_y = 120.5f;
  // The offset is written ahead of the timestamp, the reverse of the order in which they are set
  // above.
  cases.push_back({"gpu_surface_scroll_driver", PlatformEvent::gpuSurfaceScrollDriver(driver),
                   B().u64(1).text("canvas").u64(44).f32(120.5f).u64(55).b});

  ContextMenuAction menuAction;
  menuAction.window_id = 1;
  menuAction.view_label = "canvas";
  menuAction.token = 9;
  menuAction.item_id = 3;
  cases.push_back({"context_menu_action", PlatformEvent::contextMenuAction(menuAction),
                   B().u64(1).text("canvas").u64(9).u32(3).b});

  WidgetAccessibilityAction a11y;
  a11y.window_id = 1;
  a11y.view_label = "canvas";
  a11y.widget_id = 12;
  a11y.text = "hi";
  a11y.selection_start = 1;
  a11y.selection_end = 2;
  a11y.has_selection = true;
  a11y.action = 6;
  cases.push_back({"widget_accessibility_action", PlatformEvent::widgetAccessibilityAction(a11y),
                   B().u64(1).text("canvas").u64(12).u32(6).text("hi").u8(1).u64(1).u64(2).b});

  AudioEvent audio;
  audio.position_ms = 1500;
  audio.duration_ms = 3000;
  audio.kind = 4;
  audio.playing = true;
  // The largest band is 31 * 8 = 248, so each value fits a byte without wrapping. The 32 bands
  // follow the two flag bytes with no count in front.
  for (int i = 0; i < 32; ++i) audio.spectrum[i] = static_cast<std::uint8_t>(i * 8);
  Bytes bands;
  for (int i = 0; i < 32; ++i) bands.push_back(static_cast<std::uint8_t>(i * 8));
  cases.push_back({"audio", PlatformEvent::audio(audio), B().u8(4).u64(1500).u64(3000).u8(1).u8(0).raw(bands).b});
  return cases;
}

TEST(SessionJournal, EachEventAppendsItsRecordBytes) {
  auto cases = eventCases();
  // Fails when an event kind is added without a case here, since the loop below could not notice
  // the gap.
  ASSERT_EQ(cases.size(), kPlatformEventKindCount);
  for (const auto& c : cases) {
    Journal j;
    j.recorder->beginEvent(c.event);
    // Commits directly instead of calling finishEvent(), which would append an end record after
    // the app_shutdown case and spoil the comparison.
    j.recorder->commitEvent();
    Bytes serialized = B().u8(static_cast<std::uint8_t>(c.event.kind) + 1).raw(c.fields).b;
    EXPECT_EQ(j.sink.bytes, record(2, serialized)) << platformEventKindName(c.event.kind);
    EXPECT_EQ(j.recorder->events_committed, 1u);
    EXPECT_EQ(j.recorder->bytes_written, j.sink.bytes.size());
  }
}

TEST(SessionJournal, AppShutdownEndsTheJournalWithItsEndRecord) {
  Journal j;
  j.dispatch(PlatformEvent::of(PlatformEventKind::app_start));
  j.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested), 1);  // state changed: checkpoint
  j.recorder->recordScreenshot(Bytes{'p', 'n', 'g'});
  // The revision is still 1, the one already checkpointed, so only the event record and the end
  // record follow.
  j.dispatch(PlatformEvent::of(PlatformEventKind::app_shutdown), 1);

  Bytes expected;
  B all;
  all.raw(record(2, {1}));
  all.raw(record(2, {5}));
  all.raw(record(4, B().u64(2).u64(1).u64(0).b));  // events so far, revision, fingerprint
  all.raw(record(5, {'p', 'n', 'g'}));
  all.raw(record(2, {6}));
  // End record counts, in order: three events, a further_count of 0, one checkpoint and one
  // screenshot.
  all.raw(record(6, B().u64(3).u64(0).u64(1).u64(1).b));
  EXPECT_EQ(j.sink.bytes, all.b);
  EXPECT_TRUE(j.recorder->ended);
  EXPECT_FALSE(j.recorder->active());

  // Nothing follows the end record.
  auto size = j.sink.bytes.size();
  // Revision 2 would also call for a checkpoint on a live recorder, so this covers both kinds of
  // record.
  j.dispatch(PlatformEvent::of(PlatformEventKind::wake), 2);
  EXPECT_EQ(j.sink.bytes.size(), size);
  EXPECT_TRUE(j.report.lines.empty());
}

TEST(SessionJournal, ANestedShutdownEndsTheJournalAfterTheOuterEvent) {
  Journal j;
  j.recorder->beginEvent(PlatformEvent::of(PlatformEventKind::frame_requested));
  // The inner dispatch finishes at depth 1, so the shutdown is only remembered. The outer finish,
  // though its own kind is frame_requested, then writes the end record.
  j.dispatch(PlatformEvent::of(PlatformEventKind::app_shutdown));
  EXPECT_FALSE(j.recorder->ended);
  j.recorder->finishEvent(PlatformEventKind::frame_requested, 0, nullptr, nullptr);
  EXPECT_TRUE(j.recorder->ended);
  B all;
  // Records follow commit order, not begin order, so the inner shutdown comes before the outer
  // frame.
  all.raw(record(2, {6}));
  all.raw(record(2, {5}));
  all.raw(record(6, B().u64(2).u64(0).u64(0).u64(0).b));
  EXPECT_EQ(j.sink.bytes, all.b);
}

TEST(SessionJournal, CheckpointsOnlyWhenTheRevisionChangesAtDepthZero) {
  Journal j;
  struct Fingerprint {
    int calls = 0;
    static std::uint64_t get(void* context) {
      ++static_cast<Fingerprint*>(context)->calls;
      return 0xfeed;
    }
  } fp;
  auto dispatch = [&](std::uint64_t revision) {
    j.recorder->beginEvent(PlatformEvent::of(PlatformEventKind::frame_requested));
    j.recorder->finishEvent(PlatformEventKind::frame_requested, revision, &Fingerprint::get, &fp);
  };
  // Revision 0 equals the recorder's initial last_checkpoint_revision, so neither call takes a
  // checkpoint.
  dispatch(0);
  dispatch(0);
  EXPECT_EQ(j.recorder->checkpoints_written, 0u);
  dispatch(3);
  dispatch(3);
  EXPECT_EQ(j.recorder->checkpoints_written, 1u);
  // Four dispatches but one call: the fingerprint is computed only when a checkpoint is really
  // written.
  EXPECT_EQ(fp.calls, 1);

  // A nested event commits without a checkpoint; the outer one takes it.
  j.recorder->beginEvent(PlatformEvent::of(PlatformEventKind::frame_requested));
  j.recorder->beginEvent(PlatformEvent::of(PlatformEventKind::wake));
  j.recorder->finishEvent(PlatformEventKind::wake, 4, &Fingerprint::get, &fp);
  EXPECT_EQ(j.recorder->checkpoints_written, 1u);
  j.recorder->finishEvent(PlatformEventKind::frame_requested, 4, &Fingerprint::get, &fp);
  EXPECT_EQ(j.recorder->checkpoints_written, 2u);
  EXPECT_EQ(j.recorder->events_committed, 6u);
  // The checkpoint counts six events: four single dispatches, the nested wake and the outer frame,
  // which is committed before the checkpoint is taken.
  Bytes tail = record(4, B().u64(6).u64(4).u64(0xfeed).b);
  ASSERT_GE(j.sink.bytes.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), j.sink.bytes.end() - tail.size()));
}

TEST(SessionJournal, NestingPastEightLevelsFailsOnceAndStopsRecording) {
  Journal j;
  // Levels 0 to 7 fill the eight buffers and the ninth begin fails. Nothing has reached the sink
  // by then, because events are written at commit.
  for (int level = 0; level < 9; ++level) j.recorder->beginEvent(PlatformEvent::of(PlatformEventKind::wake));
  ASSERT_EQ(j.report.lines.size(), 1u);
  EXPECT_EQ(j.report.lines[0],
            "session recording failed and stopped: dispatch nesting exceeded max_session_event_depth - this is a "
            "runtime bug, not a session shape (the partial journal has no end record; replay will refuse it)\n");
  // Unwinding the dispatches after the failure must neither write the events still held in the
  // buffers nor report again.
  for (int level = 0; level < 9; ++level) j.recorder->commitEvent();
  j.recorder->finishEvent(PlatformEventKind::app_shutdown, 1, nullptr, nullptr);
  j.dispatch(PlatformEvent::of(PlatformEventKind::wake));
  EXPECT_TRUE(j.sink.bytes.empty());
  EXPECT_EQ(j.report.lines.size(), 1u);
}

TEST(SessionJournal, OversizedEventsFailTheRecorder) {
  // 33 short paths would easily fit the buffer in bytes, so this case fails on the path count
  // alone.
  std::vector<std::string_view> paths(33, "/p");
  FilesDropped dropped;
  dropped.paths = paths;
  // The text by itself fills the buffer, leaving no room for the code byte and the length prefix.
  std::string huge(kMaxSessionEventBytes, 'x');
  BridgeMessage bridge;
  bridge.message = huge;

  for (const PlatformEvent& event : {PlatformEvent::filesDropped(dropped), PlatformEvent::bridgeMessage(bridge)}) {
    Journal j;
    j.recorder->beginEvent(event);
    j.recorder->commitEvent();
    EXPECT_TRUE(j.recorder->failed);
    EXPECT_TRUE(j.sink.bytes.empty());
    ASSERT_EQ(j.report.lines.size(), 1u);
    EXPECT_NE(j.report.lines[0].find("a platform event exceeded max_session_event_bytes"), std::string::npos);
  }

  // 32 paths still fit.
  paths.resize(32);
  // Assigned again so that the event covers the shortened list of 32.
  dropped.paths = paths;
  Journal j;
  j.dispatch(PlatformEvent::filesDropped(dropped));
  EXPECT_FALSE(j.recorder->failed);
  EXPECT_EQ(j.recorder->events_committed, 1u);
}

TEST(SessionJournal, RecordAndJournalLimits) {
  {
    Journal j;
    // The record limit applies to the payload without its header, so a payload of exactly this
    // size passes and one more byte fails.
    Bytes payload(kMaxSessionRecordBytes, 0xab);
    j.recorder->recordScreenshot(payload);
    EXPECT_FALSE(j.recorder->failed);
    EXPECT_EQ(j.sink.bytes.size(), kSessionRecordHeaderBytes + kMaxSessionRecordBytes);
    payload.push_back(0);
    j.recorder->recordScreenshot(payload);
    EXPECT_TRUE(j.recorder->failed);
    EXPECT_EQ(j.recorder->screenshots_written, 1u);
    EXPECT_NE(j.report.lines.at(0).find(kSessionRecordTooLarge), std::string::npos);
  }
  {
    Journal j;
    // A journal that is one byte short of room for a dataless event record.
    j.recorder->bytes_written = kMaxSessionJournalBytes - 5;
    j.dispatch(PlatformEvent::of(PlatformEventKind::wake));
    EXPECT_TRUE(j.recorder->failed);
    EXPECT_TRUE(j.sink.bytes.empty());
    EXPECT_EQ(j.recorder->events_committed, 0u);
    EXPECT_NE(j.report.lines.at(0).find(kSessionJournalFull), std::string::npos);
  }
  {
    Journal j;
    j.recorder->bytes_written = kMaxSessionJournalBytes - 6;  // exactly room for it
    j.dispatch(PlatformEvent::of(PlatformEventKind::wake));
    EXPECT_FALSE(j.recorder->failed);
    EXPECT_EQ(j.recorder->bytes_written, kMaxSessionJournalBytes);
  }
}

TEST(SessionJournal, SinkFailureStopsRecordingWithoutCounting) {
  Journal j;
  j.sink.fail_with = Error::NoSpaceLeft;
  j.dispatch(PlatformEvent::of(PlatformEventKind::app_start));
  EXPECT_TRUE(j.recorder->failed);
  EXPECT_EQ(j.recorder->events_committed, 0u);
  // The counters move only after a successful write, so a refused record leaves both at 0.
  EXPECT_EQ(j.recorder->bytes_written, 0u);
  ASSERT_EQ(j.report.lines.size(), 1u);
  EXPECT_NE(j.report.lines[0].find("NoSpaceLeft"), std::string::npos);
  // The sink accepts writes again, yet the recorder stays failed: no later event, end record or
  // second report line appears.
  j.sink.fail_with.reset();
  j.dispatch(PlatformEvent::of(PlatformEventKind::app_shutdown));
  EXPECT_TRUE(j.sink.bytes.empty());
  EXPECT_EQ(j.report.lines.size(), 1u);
}

TEST(SessionJournal, IdleRecorderWritesNothing) {
  auto recorder = std::make_unique<SessionRecorder>();
  MemoryJournalSink sink;
  recorder->sink = sink.sink();  // attached but never started
  recorder->beginEvent(PlatformEvent::of(PlatformEventKind::app_start));
  recorder->finishEvent(PlatformEventKind::app_shutdown, 1, nullptr, nullptr);
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace teskar
