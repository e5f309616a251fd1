#pragma once

// Frame-planning operations of the runtime probe: store a view's display
// list, add render animations, plan frames and record what the surface
// holds after one.
#include <string>

#include "tools/probe/probe_members.hpp"

namespace teskar {
struct Runtime;
}

namespace teskar::probe {

std::string storeDisplayListOp(Runtime& runtime, Members& m);
std::string addAnimationOp(Runtime& runtime, Members& m);
std::string recordPresentedOp(Runtime& runtime, Members& m);
std::string planOp(Runtime& runtime, Members& m);

}  // namespace teskar::probe
