#pragma once

// JSON forms of the widget toolkit's records for teskar-probe widgets.
//
// A laid-out node is one object: the widget record's fields in lowerCamel
// ("widgetId", "sizeClass", "fillColor", ...), plus "depth", "parentIndex"
// and "frame" (the laid-out frame, which is also what the emitters' render
// copy holds). Kinds are names ("button"; a number reaches the spare
// values); frames and rectangles [x, y, width, height]; colours
// [r, g, b, a]; an optional value is unset when absent or null; flags are
// booleans; enumerations numbers. A theme is defaultWidgetRenderTheme with
// any field named in the object overridden; palette entries and token blocks
// are given by index ({"17": [...]}) or as an array from index 0.
#include <deque>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "teskar/text/model/text_span.hpp"
#include "teskar/widgets/model/chart_series.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_semantics.hpp"
#include "teskar/widgets/model/widget_tree.hpp"
#include "tools/probe/probe_widgets.hpp"

namespace teskar::probe {

bool readLayoutNode(std::string_view object, WidgetsInput& input, WidgetLayoutNode& node, std::string& problem);
bool readTheme(std::string_view object, WidgetsInput& input, WidgetRenderTheme& theme, std::string& problem);
bool readTokens(std::string_view object, WidgetsInput& input, ControlVisualTokens& tokens, std::string& problem);
bool readColor(std::string_view raw, Color& color);
bool readKind(std::string_view raw, WidgetKind& kind, std::deque<std::string>& texts);

// Member `key` of `members`: the default record when absent. False (with
// the problem recorded in `members`) when it does not read.
bool nodeMember(Members& members, std::string_view key, WidgetsInput& input, WidgetLayoutNode& node);
bool themeMember(Members& members, std::string_view key, WidgetsInput& input, WidgetRenderTheme& theme);

// The chart series, category labels and rich-text spans of one node, and the
// values the series view.
struct NodeData {
  std::deque<std::vector<float>> values;
  std::vector<ChartSeries> series;
  std::vector<std::string_view> labels;
  std::vector<TextSpan> spans;
};
// Members "series" ({"label", "kind" (`line`, `bar`, `band` or a number),
// "color", "area", "values", "secondValues"}), "categoryLabels" (texts) and
// "spans" ({"text", "link", "scale", "weight", "italic", "mono", "color",
// "background", "underline", "strikethrough"}), each optional; the texts are
// kept in `input`. False (with the problem recorded) when one does not read.
bool readNodeData(Members& members, WidgetsInput& input, NodeData& data);

// Member "tree": an array of laid-out node objects (at most 1024), kept in
// `input`; nothing (with the problem recorded) when it does not read.
const std::vector<WidgetLayoutNode>* treeMember(Members& members, WidgetsInput& input);
// Member `key`: a node index inside the tree.
std::optional<std::size_t> indexMember(Members& members, const std::vector<WidgetLayoutNode>& tree,
                                       std::string_view key);

// One record of a semantics list as the line {"semantics": {...}}.
std::string semanticsLine(const WidgetSemantics& semantics);

void writeLayoutNode(JsonLine& line, const WidgetLayoutNode& node);
void writeTheme(JsonLine& line, const WidgetRenderTheme& theme);
void writeTokens(JsonLine& line, const ControlVisualTokens& tokens);
void writeColor(JsonLine& line, Color color);

}  // namespace teskar::probe
