/*
 * Hands the compiled-in artwork, the AppKit functions and the caller's handle to the shared icon
 * builder.
 */
#include "app/dock_icon.hpp"

#include "teskar/host/macos/app_icon.hpp"
#include "teskar/host/macos/flat_interface.hpp"

namespace teskar::orvalis {

void buildEmbeddedDockIcon(TeskarAppKitHandle host) {
  app_icon::buildDockIcon(teskarAppKitFunctions(), host, embeddedIconArtwork());
}

}  // namespace teskar::orvalis
