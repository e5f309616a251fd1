/*
 * Delivers one runtime event in a fixed order: log, application handler, extension modules, frame
 * flag. With propagate_dispatch_errors set, a failing handler ends the delivery at once, so the
 * modules are not told and the flag is not set. A module failure is recorded but never returned.
 */
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"

namespace teskar {
namespace {

bool kindMarksFrame(EventKind kind) {
  switch (kind) {
    case EventKind::appearance_changed:
    case EventKind::window_closed:
    case EventKind::command:
    case EventKind::shortcut:
    case EventKind::canvas_widget_context_menu:
    case EventKind::canvas_widget_context_menu_request:
      return true;
    default:
      return false;
  }
}

void deliverToModules(Runtime& runtime, const Event& event) {
  if (event.kind != EventKind::command || runtime.modules.empty()) return;
  // The 0 and false name no target module, so the command is offered to the modules in turn.
  const ModuleCommand command{event.payload.command.name, 0, false};
  if (auto status = runtime.modules.dispatchCommand(runtime.platform.name, command); !status) {
    recordDispatchErrorDetail(runtime, "extension.command", status.error());
  }
}

}  // namespace

Status recordHandlerFailure(Runtime& runtime, std::string_view event_name, const Status& status) {
  if (status) return {};
  recordDispatchErrorDetail(runtime, event_name, status.error());
  if (runtime.propagate_dispatch_errors) return status;
  return {};
}

Status dispatchEvent(Runtime& runtime, const AppHandle& app, const Event& event) {
  if (event.kind != EventKind::gpu_surface_frame || frameEventLogged(runtime)) {
    logAt(runtime, TraceLevel::info, "runtime.event", "", {TraceField::ofText("event", eventDisplayName(event))});
  }
  if (app.event != nullptr) {
    if (auto status = app.event(app.context, runtime, event); !status) {
      // Filed under the kind, so a failure on the command "file.open" is recorded as "command",
      // while the log line above carries its own name.
      recordDispatchErrorDetail(runtime, eventKindName(event.kind), status.error());
      if (runtime.propagate_dispatch_errors) return status;
    }
  }
  deliverToModules(runtime, event);
  if (kindMarksFrame(event.kind)) runtime.frame_needed = true;
  return {};
}

}  // namespace teskar
