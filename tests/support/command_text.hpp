#pragma once

// A readable text form of canvas command lists for expected outputs in
// tests: one line per command with its kind, diff id, rectangle, radii,
// colour (as n/255 when it is one, else the float), stroke width, text and
// origin, only the members the kind reads.
#include <span>
#include <string>

#include "teskar/canvas/model/canvas_command.hpp"

namespace teskar {

std::string commandText(const CanvasCommand& command);
// One line per command, each ended by a newline.
std::string commandListText(std::span<const CanvasCommand> commands);

}  // namespace teskar
