/*
 * Runs platform events through a harness with a recorder attached and checks the journal bytes
 * that reach an in-memory sink. The bytes are split into records and reduced to a list of numbers,
 * so one comparison covers both order and kind. Single payload fields are then read by offset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/journal.hpp"
#include "tests/support/memory_journal_sink.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using testing::MemoryJournalSink;
using testing::RuntimeHarness;

struct JournalRecord {
  std::uint8_t kind = 0;
  std::vector<std::uint8_t> payload;
};

// A record is a kind byte, a four-byte length with the lowest byte first, and the payload. The
// bytes 2, 9, 0, 0, 0 announce kind 2 with 9 payload bytes, so the next record starts 14 bytes on.
std::vector<JournalRecord> readRecords(const std::vector<std::uint8_t>& bytes) {
  std::vector<JournalRecord> records;
  std::size_t at = 0;
  while (at + 5 <= bytes.size()) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= std::uint32_t{bytes[at + 1 + i]} << (8 * i);
    records.push_back({bytes[at], {bytes.begin() + at + 5, bytes.begin() + at + 5 + length}});
    at += 5 + length;
  }
  // One to four leftover bytes end the loop without forming a record, and this check reports them.
  EXPECT_EQ(at, bytes.size());
  return records;
}

std::vector<std::uint8_t> kindsOf(const std::vector<JournalRecord>& records) {
  std::vector<std::uint8_t> kinds;
  // Kind 2 is an event record whose first payload byte is the event code: code 9 shows as 109,
  // clear of the other kinds.
  for (const auto& r : records) kinds.push_back(r.kind == 2 ? 100 + r.payload[0] : r.kind);
  return kinds;
}

std::uint64_t u64At(const std::vector<std::uint8_t>& payload, std::size_t offset) {
  std::uint64_t value = 0;
  // memcpy because the value may start at an odd offset, such as 1 after the code byte.
  std::memcpy(&value, payload.data() + offset, 8);
  return value;
}

class JournalHookup : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_unique<SessionRecorder>();
    recorder_->start(sink_.sink());
    h_.runtime().session_recorder = recorder_.get();
    // A fixed fingerprint lets the test recognise it in the checkpoint.
    h_.runtime().hooks.session_fingerprint = [](Runtime&) -> std::uint64_t { return 0xF1F2; };
  }

  RuntimeHarness h_;
  MemoryJournalSink sink_;
  std::unique_ptr<SessionRecorder> recorder_;
};

// Codes are the platform event tag + 1; an event record shows as 100 + code.
TEST_F(JournalHookup, EveryEventIsRecordedAndShutdownEndsTheJournal) {
  ASSERT_TRUE(h_.dispatch(PlatformEvent::windowFocused({7})));
  ASSERT_TRUE(h_.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested)));
  ASSERT_TRUE(h_.dispatch(PlatformEvent::of(PlatformEventKind::wake)));
  ASSERT_TRUE(h_.dispatch(PlatformEvent::of(PlatformEventKind::app_shutdown)));
  // Sent after the shutdown, this event must leave no trace: the list below ends with the end
  // record, 6.
  ASSERT_TRUE(h_.dispatch(PlatformEvent::of(PlatformEventKind::wake)));

  const auto records = readRecords(sink_.bytes);
  // In dispatch order: focus 109, frame request 105 with its checkpoint 4, wake 116, shutdown 106,
  // end 6.
  EXPECT_EQ(kindsOf(records), (std::vector<std::uint8_t>{109, 105, 4, 116, 106, 6}));
  // window_focused: code 9 and the window id.
  ASSERT_EQ(records[0].payload.size(), 9u);
  EXPECT_EQ(u64At(records[0].payload, 1), 7u);
  // The checkpoint follows the published frame: events, revision, fingerprint.
  EXPECT_EQ(u64At(records[2].payload, 0), 2u);
  EXPECT_EQ(u64At(records[2].payload, 8), 1u);
  EXPECT_EQ(u64At(records[2].payload, 16), 0xF1F2u);
  // The end record counts the four events recorded before it.
  EXPECT_EQ(u64At(records[5].payload, 0), 4u);
  EXPECT_TRUE(recorder_->ended);
}

TEST_F(JournalHookup, NestedDispatchCommitsInnerFirstAndFailuresStillCommit) {
  h_.runtime().hooks.gpu_surface_input = [](Runtime& rt, const AppHandle& app, const PlatformEvent&) -> Status {
    TRY(dispatchPlatformEvent(rt, app, PlatformEvent::timer({3, 4})));
    // Gives the later frame request a change to publish, which is what brings the checkpoint.
    rt.frame_needed = true;
    return fail(Error::InvalidCommand);
  };
  // Lets the hook's error come back out of dispatch, so the test can see that the outer event
  // failed.
  h_.runtime().propagate_dispatch_errors = true;
  EXPECT_FALSE(h_.dispatch(PlatformEvent::gpuSurfaceInput({})));
  ASSERT_TRUE(h_.dispatch(PlatformEvent::of(PlatformEventKind::frame_requested)));
  const auto records = readRecords(sink_.bytes);
  // The inner timer (115) is committed before the outer input (120) that contains it. No
  // checkpoint follows them; it comes after the frame request (105).
  EXPECT_EQ(kindsOf(records), (std::vector<std::uint8_t>{115, 120, 105, 4}));
  EXPECT_EQ(recorder_->depth, 0u);
}

}  // namespace
}  // namespace teskar
