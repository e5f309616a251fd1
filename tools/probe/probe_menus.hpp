#pragma once

// Menus, shortcuts, context menus and the tray in `teskar-probe host`: calls
// of their flat functions, the happenings `menu_choose`, `key`,
// `popup_script` and `tray_click`, and the observations `menus` and `tray`.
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

// Carries out the happening `what` when it is one of this module's (a `call`
// of one of its functions included) and answers the line to print (empty:
// nothing to print); nothing for another happening.
std::optional<std::string> menuHappening(stand_in::World& world, TeskarAppKitHandle handle, std::string_view what,
                                         std::string_view line);

// The `menus` line (the bar as data, the windows menu and the responder
// chain's actions), one line per about panel and pop-up shown, and the
// `tray` line.
std::vector<std::string> menuObservations(stand_in::World& world);

// The tray callback of the probe (context: the world): prints one line per
// click.
void probeTrayCallback(void* context, std::uint32_t item_id);

}  // namespace teskar::probe
