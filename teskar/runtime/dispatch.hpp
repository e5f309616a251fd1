#pragma once

// The runtime's event flow: platform events in, runtime events out.
#include "teskar/base/result.hpp"
#include "teskar/platform/platform_event.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/runtime/event.hpp"

namespace teskar {

struct Runtime;

// The handler given to Platform.run; `context` is a RunContext. The
// application record is copied for each event.
Status handlePlatformEvent(void* context, const PlatformEvent& event);

// Journals and logs the event, handles it by kind and closes its journal
// frame. Answers the error that must stop the application: handler failures
// of other subsystems are recorded as dispatch errors and returned only while
// the propagate flag is set.
Status dispatchPlatformEvent(Runtime& runtime, const AppHandle& app, const PlatformEvent& event);

// Delivers one runtime event: logs it, hands it to the application's event
// handler and command events to the extension modules, and marks the runtime
// changed for the kinds that alter the next frame. Fails only when the
// propagate flag is set and the application's handler failed.
Status dispatchEvent(Runtime& runtime, const AppHandle& app, const Event& event);

// Records a handler failure of another subsystem under `event_name`; answers
// the error only while dispatch errors propagate.
Status recordHandlerFailure(Runtime& runtime, std::string_view event_name, const Status& status);

}  // namespace teskar
