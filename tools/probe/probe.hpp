#pragma once

// teskar-probe modes. Each mode lives in its own probe_<mode>.cpp and
// registers itself with a static ProbeMode object.
#include <string_view>

#include "teskar/runtime/app_config.hpp"

namespace teskar::probe {

using ProbeMain = int (*)(int argc, char** argv);

struct ProbeMode {
  ProbeMode(std::string_view name, ProbeMain main);
};

// The application the modes run: Orvalis Duvuduz with its main window.
AppConfig applicationConfig();

}  // namespace teskar::probe
