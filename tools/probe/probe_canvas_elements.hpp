#pragma once

// Accessibility nodes and scroll drivers of GPU surfaces in
// `teskar-probe host`: the records of the `call` rows read from JSON
// objects, the happenings `a11y_action` and `driver_scroll`, and the
// observations `a11y` and `drivers`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/appkit_interface.hpp"

namespace teskar::stand_in {
class World;
}

namespace teskar::probe {

// Accessibility nodes read from a JSON list of objects; the nodes point
// into the strings kept here.
class ProbeNodes {
 public:
  // At most `limit` objects of `raw` are read.
  ProbeNodes(std::string_view raw, std::size_t limit);
  ProbeNodes(const ProbeNodes&) = delete;
  ProbeNodes& operator=(const ProbeNodes&) = delete;
  const std::vector<WidgetAccessibilityNode>& nodes() const { return nodes_; }

 private:
  std::vector<std::string> strings_;
  std::vector<WidgetAccessibilityNode> nodes_;
};

// Scroll-driver records read from a JSON list of objects (at most `limit`).
std::vector<TeskarScrollDriverRecord> probeScrollDrivers(std::string_view raw, std::size_t limit);

// Carries out `what` when it is one of these happenings or observations
// and answers the line to print (empty: nothing); nothing for another.
std::optional<std::string> canvasElementHappening(stand_in::World& world, TeskarAppKitHandle handle,
                                                  std::string_view what, std::string_view line);

}  // namespace teskar::probe
