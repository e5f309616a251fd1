/*
 * Answers view and focus questions by asking the host, so callers can do without its full class
 * definition.
 */
#include "teskar/host/macos/view_lookup.hpp"

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/stand_in/window.hpp"

namespace teskar {

std::shared_ptr<stand_in::View> nativeViewForKey(const TeskarAppKitHost& host, std::uint64_t window_id,
                                                 std::string_view label) {
  return host.nativeView(window_id, label);
}

bool keyFocusInAdoptedSurface(const TeskarAppKitHost& host, std::uint64_t window_number) {
  std::shared_ptr<stand_in::Window> window = host.world().windowWithNumber(window_number);
  // An unknown window gives false, as does a null first responder, whose superview walk ends at
  // once.
  return window && host.viewIsAdoptedSurfaceDescendant(window->firstResponder());
}

}  // namespace teskar
