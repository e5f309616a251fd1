#pragma once

// Operation lines of `teskar-probe runtime` that scroll and edit the widgets
// of a canvas view: scroll, flushScroll and textEdit.
#include <optional>
#include <string>
#include <string_view>

#include "tools/probe/probe_members.hpp"

namespace teskar {
struct Runtime;
struct AppHandle;
}  // namespace teskar

namespace teskar::probe {

// The answer line of the operation `name`, or none when it is not one of
// these. Events the operation delivers reach `app` first.
std::optional<std::string> runCanvasEditingOperation(Runtime& runtime, const AppHandle& app, std::string_view name,
                                                     Members& members);

}  // namespace teskar::probe
