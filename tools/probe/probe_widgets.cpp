// teskar-probe widgets: the widget toolkit's functions called directly. Each
// input line is one operation {"op": "<function>", ...}; each answers one
// JSON line. Operations and emitters come from registration tables, so each
// family of widgets adds its own from its own file.
#include "tools/probe/probe_widgets.hpp"

#include <cstdio>
#include <memory>

#include "teskar/widgets/control_geometry.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/widget_tokens.hpp"
#include "tools/probe/probe.hpp"
#include "tools/probe/probe_lines.hpp"
#include "tools/probe/probe_widgets_json.hpp"

namespace teskar::probe {
namespace {

// Shared by the tables of all files that register operations, not a limit for each table.
constexpr std::size_t kOperationCapacity = 256;

// Holds what the registration objects collect. Only the first `operation_count` operations are
// filled in; an emitter slot is null until some table sets it.
struct Registry {
  WidgetsOperationEntry operations[kOperationCapacity];
  std::size_t operation_count = 0;
  WidgetEmitter emitters[64] = {};
};

// Made on first use, so registration objects in any file may run first.
Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

// Copies the entries to the end of the shared list. Names are not checked for duplicates: runLine
// takes the first match, and for tables in different files the order depends on static
// initialization, so names should be unique.
WidgetsOperations::WidgetsOperations(std::initializer_list<WidgetsOperationEntry> entries) {
  Registry& r = registry();
  for (const WidgetsOperationEntry& entry : entries) {
    // Tested before the write, so 256 entries fit and the next one ends the process. Tables are
    // built during static initialization, where there is no caller to hand an error to.
    if (r.operation_count == kOperationCapacity) {
      std::fprintf(stderr, "teskar-probe widgets: too many operations\n");
      std::abort();
    }
    r.operations[r.operation_count++] = entry;
  }
}

// A later entry for the same kind replaces the earlier one, unlike operations, where the first is
// used. The remainder keeps the index inside the 64 slots, so kinds need values below 64 to have a
// slot of their own.
WidgetEmitters::WidgetEmitters(std::initializer_list<WidgetEmitterEntry> entries) {
  for (const WidgetEmitterEntry& entry : entries) {
    registry().emitters[static_cast<std::size_t>(entry.kind) % 64] = entry.emit;
  }
}

// Null for a kind that no table has registered; callers have to test for it, as emitOp does.
WidgetEmitter widgetEmitterFor(WidgetKind kind) { return registry().emitters[static_cast<std::size_t>(kind) % 64]; }

// For errors the toolkit itself returns; input that cannot be read is answered by errorLine
// instead. The name goes in unescaped, so it must hold no quotes or backslashes.
std::string failedLine(Error error) {
  return std::string("{\"failed\":\"") + std::string(errorName(error)) + "\"}";
}

std::string colorAnswer(Color color) {
  JsonLine j;
  j.raw("{").key("color");
  writeColor(j, color);
  return j.raw("}").take();
}

// Prepares a display list that may already be partly full, so that running out of room can be
// tried. Capacity 10 with 8 used leaves space for two commands.
bool startProbeBuilder(Members& members, ProbeBuilder& out) {
  const std::uint64_t capacity = members.u64("capacity", kDisplayListCommandCapacity);
  const std::uint64_t used = members.u64("used", 0);
  // Refused before the allocation below, so the input cannot ask for more than the normal
  // capacity, nor for more used slots than there are.
  if (capacity > kDisplayListCommandCapacity || used > capacity) {
    members.problem("capacity or used is out of range");
    return false;
  }
  // The builder is started on this storage, so `items` must not be resized afterwards.
  out.items.assign(capacity, CanvasCommand{});
  startBuilder(out.builder, out.items);
  // Set after startBuilder. The slots counted as used hold blank commands, which commandsAnswer
  // skips through its `first` argument.
  out.builder.length = used;
  // Catches a capacity or used member that could not be read as a number.
  return members.problem().empty();
}

// Prints the commands from `first` up to the builder's length: with 8 before and 10 after, two are
// shown. A failed status prints only the error, even if some commands were written before it.
std::string commandsAnswer(const ProbeBuilder& probe_builder, std::size_t first, Status status) {
  if (!status) return failedLine(status.error());
  JsonLine j;
  j.raw("{").key("commands").raw("[");
  for (std::size_t i = first; i < probe_builder.builder.length; ++i) {
    if (i > first) j.raw(",");
    writeCanvasCommand(j, probe_builder.items[i]);
  }
  return j.raw("]}").take();
}

namespace {

// ---------------------------------------------------------------- helpers

struct NodeAndTheme {
  // Read as a laid-out record; the rules under test take the node that renderNode makes of it.
  WidgetLayoutNode laid_out;
  WidgetRenderTheme theme;
  // Runs renderNode anew on each call and returns by value, so a caller that needs the node
  // several times should keep it, as controlRulesOp does.
  WidgetNode node() const { return renderNode(laid_out); }
};

// A bad node ends the reading before the theme is looked at. The message is left in `m` for the
// caller to print.
bool readNodeAndTheme(Members& m, WidgetsInput& in, NodeAndTheme& out) {
  return nodeMember(m, "node", in, out.laid_out) && themeMember(m, "theme", in, out.theme);
}

std::string rectAnswer(Rect rect) {
  JsonLine j;
  j.raw("{").key("rect");
  writeRect(j, rect);
  return j.raw("}").take();
}

std::string tokensAnswer(const ControlVisualTokens& tokens) {
  JsonLine j;
  j.raw("{").key("tokens");
  writeTokens(j, tokens);
  return j.raw("}").take();
}

// ---------------------------------------------------------------- records

std::string nodeOp(Members& m, WidgetsInput& in) {
  // Writes back what was read, which shows how the reader understood the members and what it left
  // at defaults.
  WidgetLayoutNode node;
  if (!nodeMember(m, "node", in, node)) return errorLine(m.problem());
  JsonLine j;
  j.raw("{").key("node");
  writeLayoutNode(j, node);
  return j.raw("}").take();
}

std::string themeOp(Members& m, WidgetsInput& in) {
  auto theme = std::make_unique<WidgetRenderTheme>();
  if (!themeMember(m, "theme", in, *theme)) return errorLine(m.problem());
  JsonLine j;
  j.raw("{").key("theme");
  writeTheme(j, *theme);
  return j.raw("}").take();
}

// Parent links of a laid-out tree, member "tree", as the one bounded accessor
// reads them.
std::string parentsOp(Members& m, WidgetsInput& in) {
  const auto raw = m.raw("tree");
  if (!raw) return errorLine("tree is missing");
  // Kept in `in` for the length of the operation, as is other storage the readers fill.
  std::vector<WidgetLayoutNode>& tree = in.trees.emplace_back();
  std::string problem;
  // Later elements are skipped once one has failed, so the first message is the one answered.
  const bool shaped = forEachElement(*raw, [&](std::string_view element) {
    WidgetLayoutNode node;
    if (problem.empty() && readLayoutNode(element, in, node, problem)) tree.push_back(node);
  });
  if (!shaped) return errorLine("tree is not an array");
  if (!problem.empty()) return errorLine(problem);
  if (tree.size() > kWidgetNodeCapacity) return errorLine("tree has more than 1024 nodes");
  JsonLine j;
  j.raw("{").key("parents").raw("[");
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (i) j.raw(",");
    // A node without a parent prints null, so a root with one child gives [null,0].
    const auto parent = widgetParentIndex(tree, i);
    parent ? void(j.u64(*parent)) : void(j.raw("null"));
  }
  return j.raw("]}").take();
}

std::string kindSetsOp(Members& m, WidgetsInput& in) {
  // Only a starting value: a missing or unknown kind is refused below.
  WidgetKind kind = WidgetKind::stack;
  const auto raw = m.raw("kind");
  if (!raw || !readKind(*raw, kind, in.texts)) return errorLine("kind names no kind");
  JsonLine j;
  j.raw("{").key("name").str(widgetKindName(kind));
  j.key("interactionTarget").boolean(isInteractionTargetKind(kind));
  j.key("hoverable").boolean(isHoverableKind(kind));
  j.key("focusByDefault").boolean(isFocusByDefaultKind(kind));
  j.key("focusRing").boolean(isFocusRingKind(kind));
  j.key("editableText").boolean(isEditableTextKind(kind));
  j.key("booleanToggle").boolean(isBooleanToggleKind(kind));
  return j.raw("}").take();
}

// ---------------------------------------------------------------- colour rules

template <Color (*Rule)(const WidgetNode&, const WidgetRenderTheme&)>
std::string nodeColorOp(Members& m, WidgetsInput& in) {
  // The rule is a template argument, so each one yields a plain function with the signature the
  // operation table needs, at no cost in wrappers written by hand.
  NodeAndTheme args;
  if (!readNodeAndTheme(m, in, args)) return errorLine(m.problem());
  return colorAnswer(Rule(args.node(), args.theme));
}

std::string buttonStrokeWidthOp(Members& m, WidgetsInput& in) {
  NodeAndTheme args;
  if (!readNodeAndTheme(m, in, args)) return errorLine(m.problem());
  JsonLine j;
  return j.raw("{").key("width").f32(buttonStrokeWidth(args.node(), args.theme)).raw("}").take();
}

std::string buttonTokensOp(Members& m, WidgetsInput& in) {
  NodeAndTheme args;
  if (!readNodeAndTheme(m, in, args)) return errorLine(m.problem());
  return tokensAnswer(buttonControlVisualTokens(args.node(), args.theme));
}

template <ControlVisualTokens (*Rule)(WidgetKind, const WidgetRenderTheme&)>
std::string kindTokensOp(Members& m, WidgetsInput& in) {
  // The theme is read before the kind, so when both are bad the theme's problem is the one
  // answered.
  WidgetRenderTheme theme;
  if (!themeMember(m, "theme", in, theme)) return errorLine(m.problem());
  WidgetKind kind = WidgetKind::stack;
  const auto raw = m.raw("kind");
  if (!raw || !readKind(*raw, kind, in.texts)) return errorLine("kind names no kind");
  return tokensAnswer(Rule(kind, theme));
}

std::string mergeTokensOp(Members& m, WidgetsInput& in) {
  // Either member may be absent, which leaves that side at its default tokens; a member that is
  // present has to be readable.
  ControlVisualTokens primary;
  ControlVisualTokens fallback;
  std::string problem;
  if (const auto raw = m.raw("primary"); raw && !readTokens(*raw, in, primary, problem)) return errorLine(problem);
  if (const auto raw = m.raw("fallback"); raw && !readTokens(*raw, in, fallback, problem)) return errorLine(problem);
  return tokensAnswer(controlVisualTokensWithFallback(primary, fallback));
}

std::string listItemFillOp(Members& m, WidgetsInput& in) {
  WidgetRenderTheme theme;
  if (!themeMember(m, "theme", in, theme)) return errorLine(m.problem());
  // Here the kind may be left out and is then a list item, unlike in kindTokensOp, where it is
  // required.
  WidgetKind kind = WidgetKind::list_item;
  if (const auto raw = m.raw("kind"); raw && !readKind(*raw, kind, in.texts)) return errorLine("kind names no kind");
  const bool suppressed = m.boolean("hoverSuppressed");
  // Filled by position: hovered, pressed, selected. The order has to follow the fields of
  // ListItemState.
  const ListItemState state{m.boolean("hovered"), m.boolean("pressed"), m.boolean("selected")};
  // One check after the reads covers the four flags together.
  if (!m.problem().empty()) return errorLine(m.problem());
  return colorAnswer(listItemFillColor(suppressed, kind, theme, state));
}

std::string snapHairlineOp(Members& m, WidgetsInput& in) {
  const auto raw = m.raw("command");
  if (!raw) return errorLine("command is missing");
  CanvasCommand command;
  std::string problem;
  if (!readCanvasCommand(*raw, in.commands, command, problem)) return errorLine(problem);
  const bool snap = m.boolean("snap");
  // A scale of 1 is assumed when the member is absent.
  const float scale = static_cast<float>(m.number("scale", 1));
  if (!m.problem().empty()) return errorLine(m.problem());
  JsonLine j;
  j.raw("{").key("command");
  writeCanvasCommand(j, snapHairlineStrokeRect(command, snap, scale));
  return j.raw("}").take();
}

// ---------------------------------------------------------------- control rules

template <Rect (*Geometry)(const WidgetNode&, const WidgetRenderTheme&)>
std::string geometryOp(Members& m, WidgetsInput& in) {
  NodeAndTheme args;
  if (!readNodeAndTheme(m, in, args)) return errorLine(m.problem());
  return rectAnswer(Geometry(args.node(), args.theme));
}

// The common control rules for one node and theme in one answer.
std::string controlRulesOp(Members& m, WidgetsInput& in) {
  NodeAndTheme args;
  if (!readNodeAndTheme(m, in, args)) return errorLine(m.problem());
  const WidgetNode node = args.node();
  const WidgetRenderTheme& theme = args.theme;
  // Used by "sizeStep" alone; the other answers depend on the node and theme.
  const float value = static_cast<float>(m.number("value"));
  if (!m.problem().empty()) return errorLine(m.problem());
  const Point origin = snapTextOrigin(theme, {node.frame.x, node.frame.y});
  JsonLine j;
  j.raw("{").key("densityFactor").f32(widgetDensityFactor(theme));
  j.key("sizeFactor").f32(widgetSizeFactor(node.size));
  j.key("controlTextSize").f32(controlTextSize(theme, node.size));
  j.key("labelTextSize").f32(labelTextSize(theme, node.size));
  // Uses the same text size as "controlTextSize" above, placed in the node's frame by its y and
  // height.
  j.key("controlBaseline").f32(textBaselineInBox(controlTextSize(theme, node.size), node.frame.y, node.frame.height));
  j.key("controlFontId").u64(controlFontId(theme));
  j.key("snappedOrigin").raw("[").f32(origin.x).raw(",").f32(origin.y).raw("]");
  j.key("snappedFrame");
  writeRect(j, snapWidgetRect(theme, node.frame));
  j.key("sizeStep").f32(applySizeStep(theme, node.size, value));
  j.key("iconButtonGlyphSize").f32(iconButtonGlyphSize(node, theme));
  return j.raw("}").take();
}

std::string emitOp(Members& m, WidgetsInput& in) {
  NodeAndTheme args;
  if (!readNodeAndTheme(m, in, args)) return errorLine(m.problem());
  auto probe_builder = std::make_unique<ProbeBuilder>();
  if (!startProbeBuilder(m, *probe_builder)) return errorLine(m.problem());
  // Taken before the emitter runs, so the answer leaves out the slots that "used" marked as
  // filled.
  const std::size_t first = probe_builder->builder.length;
  // Chosen by the kind as read from the input, while the emitter is given the node from
  // renderNode.
  const WidgetEmitter emit = widgetEmitterFor(args.laid_out.node.kind);
  // A kind without an emitter draws nothing.
  const Status status = emit == nullptr ? Status{} : emit(probe_builder->builder, args.node(), args.theme);
  return commandsAnswer(*probe_builder, first, status);
}

// The names on the left are what the "op" member has to spell exactly. Constructing the object
// registers them.
const WidgetsOperations kFoundationOperations({
    {"node", &nodeOp},
    {"theme", &themeOp},
    {"widgetParentIndex", &parentsOp},
    {"kindSets", &kindSetsOp},
    {"buttonFillColor", &nodeColorOp<&buttonFillColor>},
    {"buttonTextColorForWidget", &nodeColorOp<&buttonTextColorForWidget>},
    {"buttonStrokeWidth", &buttonStrokeWidthOp},
    {"buttonControlVisualTokens", &buttonTokensOp},
    {"componentControlVisualTokens", &kindTokensOp<&componentControlVisualTokens>},
    {"surfaceControlVisualTokens", &kindTokensOp<&surfaceControlVisualTokens>},
    {"selectionControlVisualTokens", &kindTokensOp<&selectionControlVisualTokens>},
    {"listItemControlVisualTokens", &kindTokensOp<&listItemControlVisualTokens>},
    {"controlVisualTokensWithFallback", &mergeTokensOp},
    {"listItemFillColor", &listItemFillOp},
    {"snapHairlineStrokeRect", &snapHairlineOp},
    {"toggleWidgetTrackRect", &geometryOp<&toggleWidgetTrackRect>},
    {"checkboxWidgetBoxRect", &geometryOp<&checkboxWidgetBoxRect>},
    {"sliderWidgetKnobRect", &geometryOp<&sliderWidgetKnobRect>},
    {"controlRules", &controlRulesOp},
    {"emit", &emitOp},
});

// ---------------------------------------------------------------- the mode

std::string runLine(std::string_view line, const TextMeasureProvider* provider) {
  std::string_view object;
  std::string error_answer;
  // On failure the function has already put the complete answer line in `error_answer`.
  if (!operationObject(line, object, error_answer)) return error_answer;
  // Made afresh for each line, so nothing read for one operation carries over to the next. It owns
  // the storage the readers fill, and the answer is a string of its own that outlives it.
  WidgetsInput in;
  in.provider = provider;
  // Declared after `in`, whose text storage it uses, so it is destroyed first.
  Members members(object, in.texts);
  const std::string_view name = members.text("op");
  if (!members.problem().empty()) return errorLine(members.problem());
  const Registry& r = registry();
  // A linear search by exact name over the filled part of the array. The operation gets the same
  // members and input, and reads its own arguments from them.
  for (std::size_t i = 0; i < r.operation_count; ++i) {
    if (r.operations[i].name == name) return r.operations[i].run(members, in);
  }
  return errorLine("unknown op");
}

int runProbe(int argc, char** argv) { return runMeasuredLines(argc, argv, "widgets", &runLine); }

// Registers the mode under the word given on the command line, as in "teskar-probe widgets".
const ProbeMode kWidgetsMode("widgets", &runProbe);

}  // namespace
}  // namespace teskar::probe
