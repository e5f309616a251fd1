#pragma once

// The stand-in's string drawing: one line at a point, and text laid out in
// a box with a line-break mode, an alignment and an optional fixed line
// height. Glyph outlines are filled with the winding rule through the
// drawing context, so they honour its transform and clip.
//
// A line box is `size` points high above its baseline: a line drawn with its
// box's top-left corner at (x, y) has its baseline at y + size. Box layout
// is the text engine's line layout measuring with the font's own advances;
// lines are 1.25 × size apart unless a line height is given.
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/host/macos/stand_in/drawing.hpp"
#include "teskar/host/macos/stand_in/fonts.hpp"
#include "teskar/text/model/text_run.hpp"

namespace teskar::stand_in {

// Draws the text as one line, its line box's top-left corner at (x, y), in
// `color`.
Status drawStringAtPoint(BitmapContext& context, const Font& font, std::string_view text, double x, double y,
                         const DeviceColor& color);

// A paragraph style: line-break mode, alignment and fixed line height (not
// above 0: the natural height).
struct ParagraphStyle {
  TextWrap line_break = TextWrap::word;  // none clips at the box's edge
  TextAlignment alignment = TextAlignment::start;
  double line_height = 0;
};

// The height of the text laid out in a box `width` points wide with
// unbounded height: its line count times the line height.
double boundingHeight(const Font& font, std::string_view text, double width, const ParagraphStyle& style);

// Draws the text laid out in the box; with line break none each line is cut
// at the box's right edge.
Status drawStringInRect(BitmapContext& context, const Font& font, std::string_view text, const Rect& box,
                        const ParagraphStyle& style, const DeviceColor& color);

}  // namespace teskar::stand_in
