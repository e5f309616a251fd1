#pragma once

// Diff ids of widget drawing: a command of widget w gets w × 16 + part
// (wrapping at 64 bits), the part fixed per emitter and command; widget 0 is
// anonymous and its commands get no id.
#include <cstdint>

#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

constexpr std::uint64_t widgetDiffId(std::uint64_t widget_id, std::uint64_t part) {
  return widget_id == 0 ? 0 : widget_id * 16 + part;
}

// The caret of an editable text widget: part 6 for text_field, input_field
// and text_area, part 11 for search_field and search_input, none otherwise.
constexpr std::uint64_t textCaretCommandId(WidgetKind kind, std::uint64_t widget_id) {
  switch (kind) {
    case WidgetKind::text_field:
    case WidgetKind::input_field:
    case WidgetKind::text_area:
      return widgetDiffId(widget_id, 6);
    case WidgetKind::search_field:
    case WidgetKind::search_input:
      return widgetDiffId(widget_id, 11);
    default:
      return 0;
  }
}

}  // namespace teskar
