#pragma once

// Canvas input in `teskar-probe host`: the happenings `mouse`, `wheel`,
// `key`, `ime` and `edit_menu`, delivered to a GPU surface view as the
// platform would.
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
std::optional<std::string> canvasInputHappening(stand_in::World& world, TeskarAppKitHandle handle,
                                                std::string_view what, std::string_view line);

}  // namespace teskar::probe
