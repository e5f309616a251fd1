#pragma once

// Records host event records as they are handed to the event callback, with
// their strings copied, for tests and the probe.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "teskar/host/macos/appkit_interface.hpp"
#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar {

struct RecordedEvent {
  TeskarAppKitEvent record{};  // string pointers cleared; see the copies below
  std::uint64_t at_ns = 0;     // world clock when emitted
  std::string window_label;
  std::string shortcut_id;
  std::string shortcut_key;
  std::string command;
  std::string view_label;
  std::string key_text;
  std::string input_text;
  std::string paths;
  std::string action_text;

  TeskarAppKitEventKind kind() const { return static_cast<TeskarAppKitEventKind>(record.kind); }
};

class EventRecorder {
 public:
  explicit EventRecorder(const stand_in::World& world) : world_(world) {}

  // The event callback; the context is the recorder.
  static void callback(void* context, const TeskarAppKitEvent* event);

  // Called after each recorded event (may call back into the host).
  std::function<void(const RecordedEvent&)> on_event;

  const std::vector<RecordedEvent>& events() const { return events_; }
  std::vector<std::uint32_t> kinds() const;
  std::size_t count(TeskarAppKitEventKind kind) const;
  void clear() { events_.clear(); }

 private:
  const stand_in::World& world_;
  std::vector<RecordedEvent> events_;
};

// The name of a host event kind ("app_start", ...).
const char* eventKindName(std::uint32_t kind);

// One JSON object for a recorded event (the fields its kind fills).
std::string eventJson(const RecordedEvent& event);

}  // namespace teskar
