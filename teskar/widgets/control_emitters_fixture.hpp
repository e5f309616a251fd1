#pragma once

// Runs one control emitter over a node into a fresh builder and shows the
// result as text (tests/support/command_text) or as commands.
#include <vector>

#include "teskar/widgets/control_emitters.hpp"
#include "tests/support/command_text.hpp"

namespace teskar {

struct EmitterRun : CommandTarget {
  Status status;

  EmitterRun(ControlEmitter emitter, const WidgetNode& node,
             const WidgetRenderTheme& theme = defaultWidgetRenderTheme, std::size_t capacity = 256)
      : CommandTarget(capacity) {
    status = emitter(*builder, node, theme);
  }

  // The commands of one kind, in order.
  std::vector<CanvasCommand> ofKind(CanvasCommandKind kind) const {
    std::vector<CanvasCommand> out;
    for (const CanvasCommand& c : commands()) {
      if (c.kind == kind) out.push_back(c);
    }
    return out;
  }
};

inline WidgetNode controlNode(WidgetKind kind, std::uint64_t id, Rect frame, std::string_view text = "") {
  WidgetNode node;
  node.kind = kind;
  node.widget_id = id;
  node.frame = frame;
  node.text = text;
  return node;
}

}  // namespace teskar
