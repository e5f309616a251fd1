/*
 * Takes a platform event from its callback to the code that answers it. handlePlatformEvent
 * unpacks the run context and calls dispatchPlatformEvent, which opens a journal entry, logs the
 * event and lets handleByKind choose by kind. Some kinds go to handler functions with the payload
 * they need, others through hooks kept in the runtime block. The status chosen there travels back
 * to the caller once the journal entry is closed.
 */
#include "teskar/runtime/dispatch.hpp"
#include "teskar/runtime/event_handlers.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/runtime/runtime_log.hpp"
#include "teskar/runtime/session_hookup.hpp"

namespace teskar {
namespace {

// For these kinds logPlatformEvent asks frameEventLogged whether to write a record; the other
// kinds are logged without that question.
bool loggedOnlyWhileFrameNeeded(PlatformEventKind kind) {
  return kind == PlatformEventKind::frame_requested || kind == PlatformEventKind::gpu_surface_frame;
}

void logPlatformEvent(Runtime& runtime, const PlatformEvent& event) {
  if (loggedOnlyWhileFrameNeeded(event.kind) && !frameEventLogged(runtime)) return;
  logAt(runtime, TraceLevel::info, "platform.event", "",
        {TraceField::ofText("event", platformEventKindName(event.kind))});
}

// Events handled by an upper library: a missing hook leaves the event logged
// only; a failure is a dispatch error filed under the kind's name.
Status runHook(Runtime& runtime, const AppHandle& app, const PlatformEvent& event, PlatformEventHook hook) {
  // Success is returned here too, so the caller cannot tell a missing hook from one that ran well.
  if (hook == nullptr) return {};
  return recordHandlerFailure(runtime, platformEventKindName(event.kind), hook(runtime, app, event));
}

// The kind decides which payload member has meaning, so a case passes on only the member named
// like its kind. Cases that call a hook pass the whole event and leave that choice to the hook.
Status handleByKind(Runtime& runtime, const AppHandle& app, const PlatformEvent& event) {
  const auto& payload = event.payload;
  // Copied so that a hook tested for null below is the same one that is called, even if
  // runtime.hooks is replaced while the event is handled.
  const RuntimeHooks hooks = runtime.hooks;
  switch (event.kind) {
    case PlatformEventKind::app_start:
      return handleAppStart(runtime, app);
    case PlatformEventKind::app_activated:
      return handleAppActivation(runtime, app, true);
    case PlatformEventKind::app_deactivated:
      return handleAppActivation(runtime, app, false);
    case PlatformEventKind::appearance_changed:
      return handleAppearanceChanged(runtime, app, payload.appearance_changed);
    case PlatformEventKind::frame_requested:
      return handleFrameRequested(runtime, app);
    case PlatformEventKind::app_shutdown:
      return handleAppShutdown(runtime, app);
    case PlatformEventKind::surface_resized:
      return handleSurfaceResized(runtime, app, payload.surface_resized);
    case PlatformEventKind::window_frame_changed:
      return handleWindowFrameChanged(runtime, app, payload.window_frame_changed);
    case PlatformEventKind::window_focused:
      // Nothing from this handler is passed on, so a focus event reports success.
      handleWindowFocused(runtime, payload.window_focused);
      return {};
    case PlatformEventKind::bridge_message:
      // The bridge answers every request itself; what it returns stops the
      // application.
      return hooks.bridge_message != nullptr ? hooks.bridge_message(runtime, app, event) : Status{};
    case PlatformEventKind::tray_action:
      return handleTrayAction(runtime, app, payload.tray_action);
    case PlatformEventKind::shortcut:
      return handleShortcut(runtime, app, payload.shortcut);
    case PlatformEventKind::native_command:
      return handleNativeCommand(runtime, app, payload.native_command);
    case PlatformEventKind::menu_command:
      return handleMenuCommand(runtime, app, payload.menu_command);
    case PlatformEventKind::timer:
      return handleTimer(runtime, app, payload.timer);
    case PlatformEventKind::wake:
      return handleWake(runtime, app);
    case PlatformEventKind::files_dropped:
      return handleFilesDropped(runtime, app, payload.files_dropped);
    case PlatformEventKind::gpu_surface_frame:
      return runHook(runtime, app, event, hooks.gpu_surface_frame);
    case PlatformEventKind::gpu_surface_resized:
      // This goes to a runtime handler because hooks.gpu_surface_resized does not fit runHook: it
      // takes a view slot and not the event.
      return handleGpuSurfaceResized(runtime, app, payload.gpu_surface_resized);
    case PlatformEventKind::gpu_surface_input:
      return runHook(runtime, app, event, hooks.gpu_surface_input);
    case PlatformEventKind::gpu_surface_scroll_driver:
      return runHook(runtime, app, event, hooks.gpu_surface_scroll_driver);
    case PlatformEventKind::context_menu_action:
      return runHook(runtime, app, event, hooks.context_menu_action);
    case PlatformEventKind::widget_accessibility_action:
      return runHook(runtime, app, event, hooks.widget_accessibility_action);
    case PlatformEventKind::audio:
      return handleAudio(runtime, app, payload.audio);
  }
  // A kind with no case above ends here as success, journalled but not handled.
  return {};
}

}  // namespace

// The result is held until the depth is restored and the journal entry closed, so a failed status
// leaves both balanced. If a handler dispatches a second event, the outer one runs at depth 1 and
// the inner at 2, and the inner entry closes first.
Status dispatchPlatformEvent(Runtime& runtime, const AppHandle& app, const PlatformEvent& event) {
  journalOpenEvent(runtime, event);
  logPlatformEvent(runtime, event);
  ++runtime.dispatch_depth;
  const Status result = handleByKind(runtime, app, event);
  --runtime.dispatch_depth;
  journalCloseEvent(runtime, event);
  return result;
}

Status handlePlatformEvent(void* context, const PlatformEvent& event) {
  // The context must be a RunContext pointer with its runtime set; a cast from void* cannot check
  // that.
  auto* run = static_cast<RunContext*>(context);
  // A local copy, so the reference given to handlers does not depend on the RunContext's own
  // field.
  const AppHandle app = run->app;
  return dispatchPlatformEvent(*run->runtime, app, event);
}

}  // namespace teskar
