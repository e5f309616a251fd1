#pragma once

// Start-up windows: the main window record and the windows the application
// opens with, either from its configuration or from its declared scene.
#include <cstdint>

#include "teskar/base/result.hpp"
#include "teskar/runtime/app_handle.hpp"
#include "teskar/runtime/app_scene.hpp"

namespace teskar {

struct Runtime;

// Makes sure the main window (the first configured window, id 1 unless it
// names a larger one) has its record in the window table.
Status ensureMainWindow(Runtime& runtime, const AppHandle& app);

// Creates the configured start-up windows and loads the application's
// content source into each; logs "webview.load".
Status loadStartupWindows(Runtime& runtime, const AppHandle& app);

// Validates the application's declared scene, then creates its windows and
// shells; logs "scene.load".
Status loadSceneWindows(Runtime& runtime, const AppHandle& app, const AppScene& scene);

// The scene checks alone, in the order they are made.
Status validateAppScene(const AppScene& scene);

// Pushes a window's stored main-web-view frame, layer and zoom to the
// platform where they differ from the defaults.
Status applyMainWebViewState(Runtime& runtime, std::uint64_t window_id);

}  // namespace teskar
