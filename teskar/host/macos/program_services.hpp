#pragma once

// What the application's entry point asks of the platform outside the flat
// host table: where the main bundle keeps its resources, the program's own
// file, the process environment, and handing a link to the default browser.
#include <string>
#include <string_view>
#include <vector>

#include "teskar/runtime/known_folders.hpp"

namespace teskar {

// The main bundle's resource folder; empty when the program has none.
std::string mainBundleResourcePath();

// The running program's file path; empty when it cannot be found.
std::string programExecutablePath();

// The process environment as name and value pairs, in its order; an entry
// without "=" is skipped. The texts stay the process's.
std::vector<EnvironmentEntry> processEnvironmentEntries();

// Opens `url` with the shared workspace; the workspace's answer. Main thread.
bool openURLWithWorkspace(std::string_view url);

}  // namespace teskar
