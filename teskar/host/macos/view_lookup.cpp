#include "teskar/host/macos/view_lookup.hpp"

namespace teskar {

// The host keeps no native views or adopted surfaces yet: no view is found
// and the keyboard focus is never inside an adopted surface.
std::shared_ptr<stand_in::View> nativeViewForKey(const TeskarAppKitHost&, std::uint64_t, std::string_view) {
  return nullptr;
}

bool keyFocusInAdoptedSurface(const TeskarAppKitHost&, std::uint64_t) { return false; }

}  // namespace teskar
