#include "teskar/host/macos/appkit_host.hpp"

namespace teskar {

void TeskarAppKitHost::closeWebViewsInWindow(std::uint64_t) {}

void TeskarAppKitHost::removeAllChildBridgeHandlers() {}

}  // namespace teskar
