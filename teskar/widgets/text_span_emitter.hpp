#pragma once

// Drawing of a text widget's rich-text spans: backgrounds, the static
// selection, one draw_text per fragment and underline and strikethrough
// bars, with hashed diff ids so fragments match between frames.
#include <cstdint>
#include <span>

#include "teskar/base/result.hpp"
#include "teskar/vector/color.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"

namespace teskar {

struct Builder;

// Colour number `index` of the palette; an index past the palette (outside
// the data model) reads as the text colour.
Color textSpanColorValue(std::span<const Color, kThemePaletteSize> palette, std::uint8_t index);

// Diff ids of span drawing: wyhash of the widget id and an index from a
// start state per purpose; values below 2 become 1. Widget id 0 is
// anonymous and gets 0 (no id), so two anonymous texts never clash.
enum class TextSpanIdPurpose : std::uint8_t { background, text, decoration };
std::uint64_t textSpanDiffId(TextSpanIdPurpose purpose, std::uint64_t widget_id, std::uint64_t index);

// Draws a text node's spans inside its padding, wrapped by words.
Status emitTextSpansWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

}  // namespace teskar
