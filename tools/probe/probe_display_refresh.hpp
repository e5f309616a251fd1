#pragma once

// Operation lines of `teskar-probe runtime` on the refreshed display list of
// a canvas view: displayList.
#include <optional>
#include <string>
#include <string_view>

#include "tools/probe/probe_members.hpp"

namespace teskar {
struct Runtime;
}

namespace teskar::probe {

// The answer line of the operation `name`, or none when it is not one of
// these.
std::optional<std::string> runDisplayRefreshOperation(Runtime& runtime, std::string_view name, Members& members);

}  // namespace teskar::probe
