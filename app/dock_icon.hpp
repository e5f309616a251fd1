#pragma once

// The dock icon built from the artwork compiled into the program, for the
// thread the entry point starts when there is no icon file.
#include <cstdint>
#include <span>

#include "teskar/host/macos/appkit_interface.hpp"

namespace teskar::orvalis {

// The bytes of the application's "assets/icon.png" at build time.
std::span<const std::uint8_t> embeddedIconArtwork();

// Builds the icon from the embedded artwork and hands it to the host behind
// `host` (a watching handle), at most once.
void buildEmbeddedDockIcon(TeskarAppKitHandle host);

}  // namespace teskar::orvalis
