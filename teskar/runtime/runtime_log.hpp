#pragma once

// The runtime's logging entry and its record of handler failures.
#include <initializer_list>
#include <span>
#include <string_view>

#include "teskar/base/error.hpp"
#include "teskar/runtime/trace.hpp"

namespace teskar {

struct Runtime;

// One trace record of kind event through the runtime's sink. Does nothing
// while tracing is disabled; a refused record is counted, never reported.
void logAt(Runtime& runtime, TraceLevel level, std::string_view name, std::string_view message,
           std::span<const TraceField> fields = {});
void logAt(Runtime& runtime, TraceLevel level, std::string_view name, std::string_view message,
           std::initializer_list<TraceField> fields);

// Whether a frame event (the host's frame tick or a view's frame, as a
// platform event and as a runtime event) is logged: only while the runtime
// has a change to publish. Frames that find nothing to do, which come at the
// display's rate while anything moves, leave the log alone.
bool frameEventLogged(const Runtime& runtime);

// Keeps the failure in the ring of the 16 most recent dispatch errors (the
// detail cut to at most 48 bytes, never inside a UTF-8 character), logs "dispatch.error" at level err with the
// error's name as message, and marks the runtime changed. Never fails.
void recordDispatchErrorDetail(Runtime& runtime, std::string_view event_name, Error error,
                               std::string_view detail = {});

}  // namespace teskar
