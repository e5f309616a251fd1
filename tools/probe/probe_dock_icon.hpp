#pragma once

// teskar-probe host: the dock_icon happening and the app_icon observation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "teskar/host/macos/appkit_interface.hpp"

namespace teskar::stand_in {
class World;
}

namespace teskar::probe {

// At most this many pixels are asked for in one line.
inline constexpr std::size_t kMaxRequestedPixels = 4096;

// The unsigned numbers of `text` (e.g. [[x, y], ...]), in order, paired up.
std::vector<std::pair<std::uint64_t, std::uint64_t>> numberPairs(std::string_view text);

// The icon pixels the app_icon observation prints.
struct DockIconProbe {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pixels;
};

// Runs the dock-icon builder, on a thread of its own and through a watching
// handle as the program does, on the PNG file at `path` (none: the embedded
// artwork). `pixels` is the raw JSON of [[x, y], ...], the pixels to print.
void runDockIconHappening(const TeskarAppKitInterface& fn, TeskarAppKitHandle host,
                          const std::optional<std::string>& path, std::string_view pixels, DockIconProbe& probe);

// {"observe":"app_icon",...} for the application icon, when there is one.
std::optional<std::string> appIconObservation(stand_in::World& world, const DockIconProbe& probe);

}  // namespace teskar::probe
