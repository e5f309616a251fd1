#pragma once

// Laid-out widget trees for tests, written as a short list of nodes in tree
// order with their depths: parent indexes are filled in from the depths and
// each node's frame is both its declared and its laid-out frame. Adjust any
// field of the returned nodes afterwards.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct LayoutEntry {
  std::uint64_t depth = 0;
  WidgetKind kind = WidgetKind::stack;
  std::uint64_t widget_id = 0;
  Rect frame{};
  std::string_view text{};
};

std::vector<WidgetLayoutNode> layoutTree(std::initializer_list<LayoutEntry> entries);

// The probe's widget fixture in a 720 × 480 view: a column id 1 holding a
// checked checkbox id 42, a slider id 7 at 0.5, a button id 9 with a
// three-item context menu, a text field id 12 holding "hello" and a toggle
// id 15.
std::vector<WidgetLayoutNode> widgetFixtureTree();

// A stack (id 1, 800 × 600) holding `count` buttons (ids 2 on) of 24 × 16
// in rows of 32, each with the text `text`.
std::vector<WidgetLayoutNode> buttonGridTree(std::size_t count, std::string_view text = {});

}  // namespace teskar
