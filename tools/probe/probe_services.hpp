#pragma once

// The desktop services of `teskar-probe host`: calls of the fifteen
// system-service functions, scripts and preloads of the stand-in's panels,
// alerts, pasteboard and keychain, and what those services observed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace teskar::stand_in {
class World;
}

namespace teskar::probe {

// Carries out the happening `what` when it is one of `call`, `panel_script`,
// `alert_script`, `pasteboard` and `keychain_status`, and answers the line
// to print (empty: nothing to print); nothing when `what` is another
// happening. Never prints a secret.
std::optional<std::string> systemServiceHappening(stand_in::World& world, std::string_view what,
                                                  std::string_view line);

// One line per pasteboard type, keychain item (service, account and secret
// length), panel or alert shown, notification delivered, file URL revealed
// and recent document.
std::vector<std::string> systemServiceObservations(stand_in::World& world);

}  // namespace teskar::probe
