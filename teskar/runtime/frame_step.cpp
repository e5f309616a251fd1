#include "teskar/runtime/event_handlers.hpp"
#include "teskar/base/clock.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/event.hpp"
#include "teskar/runtime/runtime_log.hpp"

namespace teskar {
namespace {

void publishFrame(Runtime& runtime, std::uint64_t start_ns) {
  const std::uint64_t dirty_regions = runtime.dirty_count;
  ++runtime.frame_number;
  runtime.last_frame = FrameRecord{runtime.frame_number, runtime.pending_change_count, dirty_regions, 0,
                                   elapsedNs(start_ns, monotonicClockNs(runtime))};
  runtime.pending_change_count = 0;
  runtime.dirty_count = 0;
  runtime.frame_needed = false;
  logAt(runtime, TraceLevel::info, "runtime.frame", "frame published",
        {TraceField::ofU64("frame", runtime.frame_number), TraceField::ofU64("dirty_regions", dirty_regions)});
}

// The lifecycle frame event goes straight to the application's handler.
Status deliverFrameEvent(Runtime& runtime, const AppHandle& app) {
  if (app.event == nullptr) return {};
  const Status status = app.event(app.context, runtime, Event::lifecycle(LifecyclePhase::frame));
  if (status) return {};
  recordDispatchErrorDetail(runtime, "lifecycle", status.error());
  if (runtime.propagate_dispatch_errors) return status;
  return {};
}

}  // namespace

Status handleFrameRequested(Runtime& runtime, const AppHandle& app) {
  const std::uint64_t start_ns = monotonicClockNs(runtime);
  const RuntimeHooks hooks = runtime.hooks;
  if (runtime.automation_enabled && hooks.automation_commands != nullptr) {
    TRY(hooks.automation_commands(runtime, app));
  }
  if (!runtime.frame_needed) return {};
  // Losing a diagnostics file must not end the frame, nor the session: the
  // publication logs what it could not write, and the next one tries again.
  if (runtime.automation_enabled && hooks.automation_outputs != nullptr) (void)hooks.automation_outputs(runtime);
  publishFrame(runtime, start_ns);
  return deliverFrameEvent(runtime, app);
}

}  // namespace teskar
