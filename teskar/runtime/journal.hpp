#pragma once

// The session journal: a binary stream of every dispatched platform event,
// checkpoints of the runtime's observable state, automation screenshots and
// an end record, written through a byte sink.
//
// Record: kind (u8), payload length (u32), payload; integers little-endian.
// A failure stops recording for good and leaves the journal without its end
// record, which tells a reader the journal is partial.
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/platform/platform_event.hpp"

namespace teskar {

inline constexpr std::size_t kMaxSessionEventDepth = 8;
inline constexpr std::size_t kMaxSessionEventBytes = 262'144;
inline constexpr std::size_t kMaxSessionRecordBytes = 1'114'112;
inline constexpr std::uint64_t kMaxSessionJournalBytes = 134'217'728;
inline constexpr std::size_t kMaxSessionDroppedPaths = 32;
inline constexpr std::size_t kSessionRecordHeaderBytes = 5;

enum class SessionRecordKind : std::uint8_t { event = 2, checkpoint = 4, screenshot = 5, end = 6 };

struct SessionSink {
  void* context = nullptr;
  Status (*write)(void* context, std::span<const std::uint8_t> bytes) = nullptr;
};

// Where the one failure line goes; standard error unless replaced.
using SessionReportFn = void (*)(void* context, std::string_view line);

// Serialises one platform event (code byte = kind + 1, then its fields) into
// `out`; returns the length, or fails with NoSpaceLeft when it does not fit
// or when a files_dropped event has more than 32 paths.
Result<std::size_t> serializeSessionEvent(const PlatformEvent& event, std::span<std::uint8_t> out);

// Writes a session journal. Large (eight 256 KiB event buffers): allocate it
// once, outside the runtime block, and attach it by pointer.
struct SessionRecorder {
  SessionSink sink;
  std::uint64_t bytes_written = 0;
  std::uint64_t events_committed = 0;
  // Written into the end record after the committed-event count; nothing in
  // the journal itself raises it.
  std::uint64_t further_count = 0;
  std::uint64_t checkpoints_written = 0;
  std::uint64_t screenshots_written = 0;
  std::uint64_t last_checkpoint_revision = 0;
  std::uint32_t depth = 0;
  std::uint64_t lengths[kMaxSessionEventDepth] = {};
  bool recording = false;
  bool ended = false;
  bool failed = false;
  // An app_shutdown was committed; the end record waits for depth 0.
  bool end_pending = false;
  SessionReportFn report = nullptr;
  void* report_context = nullptr;
  std::uint8_t scratch[64] = {};
  std::uint8_t event_buffers[kMaxSessionEventDepth][kMaxSessionEventBytes];

  // Clears the state and starts recording into `sink`.
  void start(SessionSink sink);

  bool active() const { return recording && !failed && !ended; }

  // Start of a platform-event dispatch: serialises the event at the current
  // nesting depth. Fails the recorder past 8 levels or when the event does
  // not fit; the event is then dispatched unrecorded.
  void beginEvent(const PlatformEvent& event);
  // End of a dispatch (error paths included): writes the innermost pending
  // event as an event record and counts it.
  void commitEvent();
  // After the commit: a checkpoint when back at depth 0 and the state
  // revision differs from the last checkpoint's. `fingerprint` is asked only
  // then.
  void checkpointIfChanged(std::uint64_t revision, std::uint64_t (*fingerprint)(void* context),
                           void* fingerprint_context);
  void recordCheckpoint(std::uint64_t revision, std::uint64_t fingerprint);
  // A screenshot record written by automation; counted unless writing failed.
  void recordScreenshot(std::span<const std::uint8_t> payload);
  // After app_shutdown: marks the journal ended and writes the end record.
  void end();

  // The whole tail of a dispatch: commit, checkpoint, and the end record
  // once an app_shutdown has been committed and the depth is back at 0.
  void finishEvent(PlatformEventKind kind, std::uint64_t revision, std::uint64_t (*fingerprint)(void* context),
                   void* fingerprint_context);

  void writeRecord(SessionRecordKind kind, std::span<const std::uint8_t> payload);
  // Ends recording with a message on the report line; once only.
  void fail(std::string_view reason);
};

inline constexpr std::string_view kSessionDepthExceeded =
    "dispatch nesting exceeded max_session_event_depth - this is a runtime bug, not a session shape";
inline constexpr std::string_view kSessionEventTooLarge = "a platform event exceeded max_session_event_bytes";
inline constexpr std::string_view kSessionRecordTooLarge = "a record exceeded max_session_record_bytes";
inline constexpr std::string_view kSessionJournalFull =
    "the journal exceeded max_session_journal_bytes - recording stopped";

}  // namespace teskar
