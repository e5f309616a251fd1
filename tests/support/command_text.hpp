#pragma once

// A readable text form of canvas command lists for expected outputs in
// tests: one line per command with its kind, diff id, rectangle, radii,
// colour (as n/255 when it is one, else the float), stroke width, text and
// origin, only the members the kind reads.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "teskar/canvas/model/builder.hpp"
#include "teskar/canvas/model/canvas_command.hpp"

namespace teskar {

std::string commandText(const CanvasCommand& command);
// One line per command, each ended by a newline.
std::string commandListText(std::span<const CanvasCommand> commands);

// A builder over a buffer of its own, for tests of emitters.
struct CommandTarget {
  explicit CommandTarget(std::size_t capacity = kDisplayListCommandCapacity) { reset(capacity); }
  // Empty again, with room for `capacity` commands.
  void reset(std::size_t capacity) {
    items.assign(capacity, CanvasCommand{});
    startBuilder(*builder, items);
  }
  void reset() { reset(items.size()); }
  std::span<const CanvasCommand> commands() const { return builtCommands(*builder); }
  std::string text() const { return commandListText(commands()); }

  std::vector<CanvasCommand> items;
  std::unique_ptr<Builder> builder = std::make_unique<Builder>();
};

}  // namespace teskar
