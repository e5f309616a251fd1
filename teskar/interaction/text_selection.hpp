#pragma once

// Selecting text with the pointer: the caret, drags, word and line
// selection in text inputs, the clear button of a search field, and the
// selection of static text with the one widget per view that owns it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/interaction/model/widget_input.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

struct Runtime;

// The run of scalars of one class around `offset` (word characters, white
// space or punctuation); at or past the end, the run of the last scalar.
// Empty text gives (0, 0).
ByteRange pointerWordRange(std::string_view text, std::uint64_t offset);

// The line holding `offset`, without its line feed.
ByteRange pointerLineRange(std::string_view text, std::uint64_t offset);

// The byte offset nearest a view point in a static text node, laid out as it
// is drawn (its rich-text spans, else its plain text).
std::uint64_t staticTextOffsetForPoint(const WidgetNode& node, Point point, const WidgetRenderTheme& theme);

// The text stage of a routed press or drag on the view at `view_index`.
Status applyPointerTextSelection(Runtime& runtime, std::uint32_t view_index, const RoutedPointerInput& routed);

}  // namespace teskar
