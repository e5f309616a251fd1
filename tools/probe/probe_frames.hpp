#pragma once

// Frame-planning operations of the runtime probe: store a view's display
// list, add render animations, layout tweens and a layout transition, plan frames, record what the surface holds
// after one (its caches, and the packet it was given), and print a view's
// JSON object.
#include <string>

#include "tools/probe/probe_members.hpp"

namespace teskar {
struct Runtime;
}

namespace teskar::probe {

std::string storeDisplayListOp(Runtime& runtime, Members& m);
std::string addAnimationOp(Runtime& runtime, Members& m);
// A layout tween, or the view's layout transition, as the producer of a
// widget tree would start one.
std::string addTweenOp(Runtime& runtime, Members& m);
std::string startTransitionOp(Runtime& runtime, Members& m);
std::string recordPresentedOp(Runtime& runtime, Members& m);
std::string recordPresentedPacketOp(Runtime& runtime, Members& m);
std::string planOp(Runtime& runtime, Members& m);
std::string viewInfoOp(Runtime& runtime, Members& m);

}  // namespace teskar::probe
