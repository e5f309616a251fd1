#pragma once

// Host services whose full behaviour lives with other parts of the host
// (fonts).
// Until those land, these entry points keep the host's start-up order and do
// the least that is safe.
#include "teskar/host/macos/appkit_host.hpp"

namespace teskar {

// Registers the application bundle's font files, once per process.
void registerBundledFontsOnce();

}  // namespace teskar
