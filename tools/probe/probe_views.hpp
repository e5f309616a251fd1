#pragma once

// Window-table, view-registry and shell operations the runtime probe takes
// beside platform events: an input line whose "op" member names one.
#include <string>
#include <string_view>

namespace teskar {
struct Runtime;
struct AppHandle;
}

namespace teskar::probe {

// True when the line is an object with an "op" member.
bool isRegistryOperation(std::string_view line);

// Runs the operation and answers the one JSON line to print: {"result":
// view}, {"views": [...]}, {"window": {...}}, {"ok": true}, {"failed":
// "<Error>"} or {"error": "<problem>"} for a line it cannot read. Events an
// operation raises go to `app`.
std::string runRegistryOperation(Runtime& runtime, std::string_view line, const AppHandle& app);

}  // namespace teskar::probe
