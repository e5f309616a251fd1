/*
 * Wires a fresh runtime to the harness's own clock, log sink and recording platform, then lets
 * tests append window and view records directly and send events to the recording application.
 */
#include "tests/support/runtime_harness.hpp"

#include <cstdlib>

namespace teskar::testing {

RuntimeHarness::RuntimeHarness() {
  auto created = createRuntime();
  // A constructor has no status to return, and no test could go on without a runtime.
  if (!created) std::abort();
  runtime_ = *created;
  runtime_->clock = clock_.clock();
  runtime_->trace_sink = log_.sink();
  runtime_->tracing_enabled = true;
  refreshPlatform();
}

// Replaces the whole platform record, so changes a test made to it directly are lost and the name
// must be set again.
void RuntimeHarness::refreshPlatform() {
  runtime_->platform = platform_.platform();
  runtime_->platform.name = "test";
}

// Runs before the members are destroyed, so the clock, sink and platform outlive the runtime using
// them.
RuntimeHarness::~RuntimeHarness() { destroyRuntime(runtime_); }

Status RuntimeHarness::dispatch(const PlatformEvent& event) {
  const AppHandle handle = app_.handle();
  return dispatchPlatformEvent(*runtime_, handle, event);
}

RuntimeWindow& RuntimeHarness::addWindow(std::uint64_t id, std::string_view label, bool open) {
  RuntimeWindow& window = runtime_->windows[runtime_->window_count++];
  window = RuntimeWindow{};
  window.id = id;
  (void)window.label.assign(label, Error::NoSpaceLeft);
  window.open = open;
  window.source.clear();
  return window;
}

RuntimeView& RuntimeHarness::addView(std::uint64_t window_id, std::string_view label, ViewKind kind,
                                     std::string_view parent) {
  RuntimeView& view = runtime_->views[runtime_->view_count++];
  view = RuntimeView{};
  // Views draw ids from the runtime's counter, while windows take the caller's.
  view.id = runtime_->next_object_id++;
  view.window_id = window_id;
  view.kind = kind;
  (void)view.label.assign(label, Error::NoSpaceLeft);
  view.has_parent = !parent.empty();
  (void)view.parent.assign(parent, Error::NoSpaceLeft);
  view.open = true;
  return view;
}

}  // namespace teskar::testing
