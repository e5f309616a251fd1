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

// A stack (id 1, 800 × 600) holding `count` buttons (ids 2 on) of 24 × 16
// in rows of 32, each with the text `text`.
std::vector<WidgetLayoutNode> buttonGridTree(std::size_t count, std::string_view text = {});

}  // namespace teskar
