#pragma once

// Operation lines of `teskar-probe runtime` on the widget tree of a canvas
// view: installTree, hitTest, invalidate and widgets; focus, dismiss and
// control.
#include <optional>
#include <string>
#include <string_view>

#include "teskar/base/result.hpp"
#include "tools/probe/probe_members.hpp"

namespace teskar {
struct Runtime;
}

namespace teskar::probe {

// The answer line of the operation `name`, or none when it is not one of
// these.
std::optional<std::string> runCanvasWidgetOperation(Runtime& runtime, std::string_view name, Members& members);
// The same for focus, dismiss and control.
std::optional<std::string> runCanvasControlOperation(Runtime& runtime, std::string_view name, Members& members);

// Installs the fixed tree of the widgetFixture line into the view at
// `view_index` (see the README).
Status installWidgetFixture(Runtime& runtime, std::uint32_t view_index);

// Shared pieces of the canvas operation lines.
std::string canvasOperationFailed(Error error);
// The view named by the line's "windowId" and "label".
std::optional<std::uint32_t> addressedView(Runtime& runtime, Members& m);

}  // namespace teskar::probe
