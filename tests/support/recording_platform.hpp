#pragma once

// A platform for tests: every operation slot can be present or absent, every
// call is recorded as data (slot name plus one JSON text per argument), and
// each slot can be told to fail with an error or to fill the caller's buffer.
// Arguments are recorded by value, so records whose texts point into the
// caller's storage (accessibility elements and the like) are copied whole.
// Generated from the one slot list, so names and order follow the table.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/platform/platform.hpp"

namespace teskar::testing {

struct RecordedCall {
  PlatformSlot slot{};
  std::string_view name;           // "createWindow"
  std::vector<std::string> args;   // one JSON value per argument after the context

  // {"slot":"createWindow","args":[...]}
  std::string json() const;
};

// What a slot answers. Defaults: success, nothing filled, numbers 0.
struct SlotBehavior {
  bool present = true;
  std::optional<Error> error;
  // Copied into the caller's buffer (text slots, dialog paths, credentials,
  // decoded pixels); longer than the buffer gives NoSpaceLeft (ImageTooLarge
  // for decodeImage).
  std::string fill;
  // measureText's width, each advance of measureTextAdvances, the button of
  // showMessageDialog.
  double number = 0;
  // audioLoadUrl's flag; measureTextAdvances answers false when clear.
  bool flag = true;
  DecodedImage image;
  WindowChrome chrome;
  // Asked after each call is recorded: an error it gives is answered for
  // that call alone (`error`, when set, still wins).
  std::function<std::optional<Error>(const RecordedCall&)> refuse;
};

// Stateful stand-ins for the system services, used instead of the slot
// behaviours while `enabled` is set (a slot's error still wins). Everything
// stays in memory: credentials are never written to a file or a log.
struct RecordedNotification {
  std::string title;
  std::string subtitle;
  std::string body;
};

struct SystemServices {
  bool enabled = false;
  // Clipboard contents by MIME type; the plain-text slots use "text/plain".
  std::map<std::string, std::string, std::less<>> clipboard;
  // (service, account) -> secret.
  std::map<std::pair<std::string, std::string>, std::string> credentials;
  // Scripted dialog answers, taken in order. An open or save answer of
  // nothing is a cancelled panel; open answers are line-feed separated
  // paths. An empty queue cancels (or presses the first button).
  std::deque<std::optional<std::string>> open_dialog_answers;
  std::deque<std::optional<std::string>> save_dialog_answers;
  std::deque<std::uint32_t> message_dialog_answers;
  // What the page asked of the system.
  std::vector<std::string> opened_urls;
  std::vector<RecordedNotification> notifications;
  std::vector<std::string> revealed_paths;
  std::vector<std::string> recent_documents;
  std::size_t recent_document_clears = 0;
};

class RecordingPlatform {
 public:
  // All slots present, or all absent.
  explicit RecordingPlatform(bool all_present = true);

  // The table to hand to the code under test. Take it again after changing
  // slot presence.
  PlatformServices services();
  // A platform record named "recording" with this table and no feature hook.
  Platform platform();

  SlotBehavior& behavior(PlatformSlot slot) { return behaviors_[static_cast<std::size_t>(slot)]; }
  void setPresent(PlatformSlot slot, bool present) { behavior(slot).present = present; }
  void setAllPresent(bool present);
  void failWith(PlatformSlot slot, Error error) { behavior(slot).error = error; }
  void fillWith(PlatformSlot slot, std::string_view bytes) { behavior(slot).fill = std::string(bytes); }

  SystemServices& system() { return system_; }

  const std::vector<RecordedCall>& calls() const { return calls_; }
  std::vector<std::string_view> callNames() const;
  // Calls of one slot, in order.
  std::vector<RecordedCall> callsOf(PlatformSlot slot) const;
  // A JSON array of every call's json().
  std::string callsJson() const;
  void clearCalls() { calls_.clear(); }

  // requestGpuSurfaceFrame calls so far, whatever they answered; the slot
  // may be called from any thread.
  std::uint64_t gpuFrameRequests() const { return gpu_frame_requests_.load(std::memory_order_relaxed); }

  // Used by the generated slot functions; safe from any thread.
  void record(RecordedCall call) {
    if (call.slot == PlatformSlot::requestGpuSurfaceFrame) gpu_frame_requests_.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(calls_mutex_);
    calls_.push_back(std::move(call));
  }

 private:
  std::array<SlotBehavior, kPlatformSlotCount> behaviors_;
  std::vector<RecordedCall> calls_;
  std::mutex calls_mutex_;
  std::atomic<std::uint64_t> gpu_frame_requests_{0};
  SystemServices system_;
};

}  // namespace teskar::testing
