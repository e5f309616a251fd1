#pragma once

// The shader programs compiled into the stand-in device: the GPU surface's
// shader files, built as C++ from the very text the device is handed.
#include <span>

#include "teskar/host/macos/stand_in/gpu.hpp"

namespace teskar::stand_in {

// The presenter's and the compositor's programs.
std::span<const ShaderProgram> builtInShaderPrograms();

}  // namespace teskar::stand_in
