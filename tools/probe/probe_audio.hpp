#pragma once

// The audio rows of `teskar-probe host`: `call` rows of the seven flat audio
// functions, the happenings of the stand-in's media player, processing tap
// and download session, and what the stand-in observed of downloads.
#include <string_view>

#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/stand_in/world.hpp"

namespace teskar::probe {

// Carries out `line` when it is an audio row (`what` is its "do" member);
// false when it is not one.
bool audioProbeLine(stand_in::World& world, const TeskarAppKitInterface& fn, TeskarAppKitHandle handle,
                    std::string_view what, std::string_view line);

// One `{"observe": "download", ...}` line per download task.
void observeAudio(stand_in::World& world);

}  // namespace teskar::probe
