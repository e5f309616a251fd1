#include "teskar/runtime/view_canvas_state.hpp"

#include <cstdint>

namespace teskar {

namespace {

// Moves a slice that pointed into the old slot by the distance between the
// slots; slices that point elsewhere (a producer's own data) stay.
template <class T>
T* rebased(T* data, std::uintptr_t old_begin, std::uintptr_t old_end, std::intptr_t delta) {
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  if (data == nullptr || address < old_begin || address >= old_end) return data;
  return reinterpret_cast<T*>(address + static_cast<std::uintptr_t>(delta));
}

std::string_view rebasedText(std::string_view text, std::uintptr_t begin, std::uintptr_t end, std::intptr_t delta) {
  return {rebased(text.data(), begin, end, delta), text.size()};
}

}  // namespace

void rebaseViewCanvasSlices(ViewCanvasState& moved, const ViewCanvasState& from) {
  const auto begin = reinterpret_cast<std::uintptr_t>(&from);
  const auto end = begin + sizeof(ViewCanvasState);
  const auto delta = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(&moved) - begin);
  if (delta == 0) return;
  for (WidgetMenuItem& item : moved.context_menu_items) item.label = rebasedText(item.label, begin, end, delta);
  for (std::uint32_t i = 0; i < moved.layout_node_count && i < kWidgetNodeCapacity; ++i) {
    WidgetNode& node = moved.layout_nodes[i].node;
    node.text = rebasedText(node.text, begin, end, delta);
    node.accessibility_label = rebasedText(node.accessibility_label, begin, end, delta);
    node.command = rebasedText(node.command, begin, end, delta);
    node.placeholder = rebasedText(node.placeholder, begin, end, delta);
    node.icon = rebasedText(node.icon, begin, end, delta);
    node.context_menu = {rebased(node.context_menu.data(), begin, end, delta), node.context_menu.size()};
  }
}

}  // namespace teskar
