/*
 * Builds single commands for tests from a default command, each maker setting only what its kind
 * needs and borrowing the slices passed in, so stops, path elements, text and glyphs must outlive
 * the command.
 */
#pragma once

// Small command makers for tests.
#include <span>
#include <string_view>

#include "teskar/canvas/model/canvas_command.hpp"

namespace teskar::testing {

inline CanvasCommand makeCommand(CanvasCommandKind kind, std::uint64_t diff_id = 0) {
  CanvasCommand c;
  c.kind = kind;
  c.diff_id = diff_id;
  return c;
}

inline CanvasCommand fillRect(std::uint64_t diff_id, Rect rect, Color color = {1, 0, 0, 1}) {
  CanvasCommand c = makeCommand(CanvasCommandKind::fill_rect, diff_id);
  c.rect = rect;
  c.paint.color = color;
  return c;
}

inline CanvasCommand gradientRect(std::uint64_t diff_id, std::span<const GradientStop> stops) {
  CanvasCommand c = fillRect(diff_id, {0, 0, 10, 10});
  // The solid colour left by fillRect is ignored once the kind is linear_gradient. The gradient
  // line spans the rect's width, so a point at x = 5 projects to 0.5.
  c.paint.kind = PaintKind::linear_gradient;
  c.paint.gradient = {{0, 0}, {10, 0}, stops};
  return c;
}

inline CanvasCommand fillPath(std::uint64_t diff_id, std::span<const PathElement> elements) {
  CanvasCommand c = makeCommand(CanvasCommandKind::fill_path, diff_id);
  c.elements = elements;
  c.paint.color = {0, 0, 1, 1};
  return c;
}

inline CanvasCommand drawText(std::uint64_t diff_id, std::string_view text, std::span<const TextGlyph> glyphs = {}) {
  CanvasCommand c = makeCommand(CanvasCommandKind::draw_text, diff_id);
  c.text.font_id = 1;
  c.text.size = 14;
  c.text.x = 4;
  c.text.y = 18;
  c.text.text = text;
  c.text.glyphs = glyphs;
  c.text.color.a = 1;
  return c;
}

}  // namespace teskar::testing
