#pragma once

// The platform operations of the macOS layer, split by concern. Each fill
// function sets its slots of the table; the context is the MacPlatform.
#include "teskar/platform/macos/mac_platform.hpp"

namespace teskar {

// Clipboard, web-view loading, bridge completion, windows, native views,
// child web views, dialogs, notifications, credentials, URLs, recent
// documents and tray.
void fillWindowServices(PlatformServices& services);

// Navigation policy, menus, shortcuts, page events, GPU surfaces, timers,
// audio, wake, frames, images, fonts, accessibility, scroll drivers, context
// menus, text measurement and image decoding.
void fillSurfaceServices(PlatformServices& services);

namespace mac {

inline MacPlatform& platformOf(void* context) { return *static_cast<MacPlatform*>(context); }

// A host answer of false becomes `error`.
inline Status check(bool answer, Error error) {
  if (!answer) return fail(error);
  return {};
}

}  // namespace mac
}  // namespace teskar
