#pragma once

// teskar-probe widgets: the widget toolkit's functions called directly. The
// mode's operations and the emitters behind its "emit" verb are two tables
// that any probe file extends by defining a static registration object:
//
//   const WidgetsOperations kMyOps({{"myFunction", &myOp}});
//   const WidgetEmitters kMyEmitters({{WidgetKind::button, &emitButtonWidget}});
//
// Each answer is one JSON line. The JSON forms of nodes, themes and colours
// are in probe_widgets_json.hpp.
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"
#include "tools/probe/probe_canvas_json.hpp"
#include "tools/probe/probe_members.hpp"
#include "tools/probe/probe_text_json.hpp"

namespace teskar::probe {

// Everything one operation reads: decoded texts, glyphs, the slices of
// nodes and commands, and the text-measure provider of the run (the test fake with
// --fake-measure, else none).
struct WidgetsInput : TextRunInput {
  CanvasCommandStore commands;
  std::deque<std::vector<WidgetLayoutNode>> trees;
};

using WidgetsOperation = std::string (*)(Members& members, WidgetsInput& input);

struct WidgetsOperationEntry {
  std::string_view name;
  WidgetsOperation run;
};

struct WidgetsOperations {
  WidgetsOperations(std::initializer_list<WidgetsOperationEntry> entries);
};

using WidgetEmitter = Status (*)(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

struct WidgetEmitterEntry {
  WidgetKind kind;
  WidgetEmitter emit;
};

struct WidgetEmitters {
  WidgetEmitters(std::initializer_list<WidgetEmitterEntry> entries);
};

// The registered emitter of `kind`, if any.
WidgetEmitter widgetEmitterFor(WidgetKind kind);

// The render copy emitters and rules read: the node with its laid-out frame.
inline WidgetNode renderNode(const WidgetLayoutNode& laid_out) {
  WidgetNode copy = laid_out.node;
  copy.frame = laid_out.frame;
  return copy;
}

// ---------------------------------------------------------------- answers

// {"failed":"<Error>"}
std::string failedLine(Error error);
// {"color":[r,g,b,a]}
std::string colorAnswer(Color color);

// A builder over `capacity` commands (member "capacity", default 2048, at
// most 2048), of which the first `used` (member "used", default 0) are
// already taken by blank commands.
struct ProbeBuilder {
  std::vector<CanvasCommand> items;
  Builder builder;
};
bool startProbeBuilder(Members& members, ProbeBuilder& out);

// {"commands":[...]} of everything the builder holds past the blank
// commands; a failed status answers {"failed":"<Error>"}.
std::string commandsAnswer(const ProbeBuilder& probe_builder, std::size_t first, Status status);

}  // namespace teskar::probe
