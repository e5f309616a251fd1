/*
 * Gives a test an application handle whose handler stores each event as kind, display name and
 * JSON, then succeeds or fails as told.
 */
#include "tests/support/app_recorder.hpp"

#include "tests/support/event_json.hpp"

namespace teskar::testing {

AppHandle AppRecorder::handle() {
  AppHandle app;
  // onEvent casts this back, so the recorder must outlive the handle and stay in place.
  app.context = this;
  app.name = name_;
  app.event = &AppRecorder::onEvent;
  return app;
}

std::size_t AppRecorder::count(EventKind kind) const {
  std::size_t n = 0;
  for (const RecordedEvent& e : events_) n += e.kind == kind ? 1 : 0;
  return n;
}

std::size_t AppRecorder::count(EventKind kind, std::string_view name) const {
  std::size_t n = 0;
  for (const RecordedEvent& e : events_) n += e.kind == kind && e.name == name ? 1 : 0;
  return n;
}

Status AppRecorder::onEvent(void* context, Runtime&, const Event& event) {
  auto* self = static_cast<AppRecorder*>(context);
  self->events_.push_back({event.kind, std::string(eventDisplayName(event)), eventToJson(event)});
  // Checked after the push, so a failed event is recorded too.
  if (self->fail_error_ && (!self->fail_kind_ || *self->fail_kind_ == event.kind)) return fail(*self->fail_error_);
  return {};
}

}  // namespace teskar::testing
