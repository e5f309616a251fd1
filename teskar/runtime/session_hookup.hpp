#pragma once

// Framing of dispatched platform events in an attached session journal.
#include "teskar/platform/platform_event.hpp"

namespace teskar {

struct Runtime;

// Start of a dispatch: serialises the event at the current nesting depth.
void journalOpenEvent(Runtime& runtime, const PlatformEvent& event);

// End of a dispatch (error paths included): commits the event, writes a
// checkpoint at depth 0 when the state revision changed, and after
// app_shutdown the end record.
void journalCloseEvent(Runtime& runtime, const PlatformEvent& event);

}  // namespace teskar
