#pragma once

// Test helpers of the content, span and chart emitter tests.
#include <span>
#include <vector>

#include "tests/support/command_text.hpp"

namespace teskar {

// The kinds of a command list, in order.
inline std::vector<CanvasCommandKind> commandKinds(std::span<const CanvasCommand> commands) {
  std::vector<CanvasCommandKind> out;
  for (const CanvasCommand& c : commands) out.push_back(c.kind);
  return out;
}

}  // namespace teskar
