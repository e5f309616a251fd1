#pragma once

// GPU surfaces in `teskar-probe host`: the happenings that change the
// stand-in's screen, occlusion and GPU (`screen`, `occlusion`, `gpu`,
// `gpu_drain`, `clock_step`) and the `surface` observation.
#include <optional>
#include <string>
#include <string_view>

#include "teskar/host/macos/appkit_interface.hpp"

namespace teskar::stand_in {
class World;
}

namespace teskar::probe {

// Carries out `what` when it is one of these happenings and answers the
// line to print (empty: nothing); nothing for another happening.
std::optional<std::string> gpuSurfaceHappening(stand_in::World& world, TeskarAppKitHandle handle,
                                               std::string_view what, std::string_view line);

}  // namespace teskar::probe
