#pragma once

// Start-up windows: the main window record and the windows the application
// opens with.
#include "teskar/base/result.hpp"
#include "teskar/runtime/app_handle.hpp"

namespace teskar {

struct Runtime;

// Makes sure the main window (id 1) has its record in the window table.
Status ensureMainWindow(Runtime& runtime, const AppHandle& app);

// Creates the start-up windows when the application declares no scene.
Status loadStartupWindows(Runtime& runtime, const AppHandle& app);

// Creates the windows and shells of the application's declared scene.
Status loadSceneWindows(Runtime& runtime, const AppHandle& app, const AppScene& scene);

}  // namespace teskar
