#pragma once

// Native views of `teskar-probe host`: `call` rows of the native-view,
// GPU-surface, adopted-surface and image-store functions, the happenings
// `click`, `mouse_down` and `external_view`, and the `views` observation.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/appkit_interface.hpp"

namespace teskar::stand_in {
class World;
class View;
}  // namespace teskar::stand_in

namespace teskar::probe {

class NativeViewProbe {
 public:
  NativeViewProbe(stand_in::World& world, const TeskarAppKitInterface& fn) : world_(world), fn_(fn) {}

  // Carries out `what` when it is one of this file's happenings (for `call`,
  // only this file's functions) and answers the line to print (empty:
  // nothing); nothing for another happening.
  std::optional<std::string> happen(TeskarAppKitHandle handle, std::string_view what, std::string_view line);

  // One line per view of every window, parents first, back to front.
  std::vector<std::string> observeViews() const;

 private:
  std::optional<std::string> call(TeskarAppKitHandle handle, std::string_view name, std::string_view args);

  stand_in::World& world_;
  const TeskarAppKitInterface& fn_;
  // External views made by `external_view`, by name; the probe owns them.
  std::map<std::string, std::shared_ptr<stand_in::View>, std::less<>> external_views_;
};

}  // namespace teskar::probe
