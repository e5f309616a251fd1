#include "teskar/runtime/startup_windows.hpp"

#include "teskar/runtime/runtime.hpp"

namespace teskar {

// The window table and the start-up loader fill these in; until then the
// runtime starts without window records of its own.
Status ensureMainWindow(Runtime&, const AppHandle&) { return {}; }

Status loadStartupWindows(Runtime&, const AppHandle&) { return {}; }

Status loadSceneWindows(Runtime&, const AppHandle&, const AppScene&) { return {}; }

}  // namespace teskar
