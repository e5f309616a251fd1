#pragma once

// An application whose event handler records every runtime event it is
// given, as data, and can be told to fail.
#include <optional>
#include <string>
#include <vector>

#include "teskar/runtime/app_handle.hpp"
#include "teskar/runtime/event.hpp"

namespace teskar::testing {

struct RecordedEvent {
  EventKind kind = EventKind::lifecycle;
  // The display name ("frame", a command's name, or the kind name).
  std::string name;
  // The whole event as JSON (see eventToJson).
  std::string json;
};

class AppRecorder {
 public:
  explicit AppRecorder(std::string_view name = "Orvalis Duvuduz") : name_(name) {}

  // The application record; its texts live in this recorder.
  AppHandle handle();

  // Makes the handler fail with `error` for every event of `kind` (or every
  // event when `kind` is absent).
  void failWith(Error error, std::optional<EventKind> kind = std::nullopt) {
    fail_error_ = error;
    fail_kind_ = kind;
  }
  void succeed() { fail_error_.reset(); }

  const std::vector<RecordedEvent>& events() const { return events_; }
  std::size_t count(EventKind kind) const;
  std::size_t count(EventKind kind, std::string_view name) const;
  void clear() { events_.clear(); }

 private:
  static Status onEvent(void* context, Runtime& runtime, const Event& event);

  std::string name_;
  std::vector<RecordedEvent> events_;
  std::optional<Error> fail_error_;
  std::optional<EventKind> fail_kind_;
};

}  // namespace teskar::testing
