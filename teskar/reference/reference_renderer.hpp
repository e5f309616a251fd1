#pragma once

// Draws planned render commands into a reference surface, in device pixels,
// without GPU or platform services: whole-pixel rectangles and lines,
// distance-based rounded rectangles and shadows, the vector rasterizer for
// paths, strokes and glyph outlines from the embedded faces, per-pixel image
// sampling and a Gaussian blur of what is already drawn. Deterministic; no
// allocation per command.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/render_command.hpp"
#include "teskar/reference/pixel_rules.hpp"
#include "teskar/text/model/text_run.hpp"
#include "teskar/vector/affine.hpp"

namespace teskar {

class ReferenceRenderSurface;

// Draws one render command (transform, bounds and clip already in device
// pixels) within its bounds and `clip`. Errors:
// ReferenceRenderUnsupportedCommand for the state kinds, paths beyond the
// rasterizer's limits, an image whose pixels are shorter than its size says
// and a blur on a surface without scratch; text layout errors other than
// TextLayoutLineListFull. Pixels drawn before a failure stay.
Status renderCommand(ReferenceRenderSurface& surface, const RenderCommand& command, std::optional<Rect> clip);

// A rectangle in points as device pixels at `scale` pixels per point.
Rect referenceScaledRect(Rect rect, float scale);
// A render command planned in points as drawn at `scale` device pixels per
// point: its transform, clip and bounds scaled.
RenderCommand referenceScaledCommand(const RenderCommand& command, float scale);

// One laid-out line of a draw_text: from its glyph records when it has any,
// else character by character from its bytes; then its ellipsis.
void drawTextLine(ReferenceRenderSurface& surface, const RenderCommand& command, const TextRun& text, Rect area,
                  const TextLine& line);

// One glyph of `text`'s font by code point, centred in `box` when narrower,
// its baseline origin at (origin_x, origin_y); the box filled with the text
// colour when the glyph cannot be drawn.
void drawGlyphBox(ReferenceRenderSurface& surface, const RenderCommand& command, const TextRun& text, Rect area,
                  std::optional<char32_t> code_point, Rect box, float origin_x, float origin_y);

// The first UTF-8 scalar of text[offset, offset + length), or nothing when
// the bytes do not start with a complete valid one.
std::optional<char32_t> referenceGlyphCodepoint(std::string_view text, std::uint64_t offset, std::uint64_t length);

// A blurred pixel from its weighted sums: colour channels over the alpha
// sum, alpha over the weight sum; transparent when either is not above 0.
Rgba8 referenceBlurOutput(const float (&color_sums)[3], float alpha_sum, float weight_sum);

// The axis-aligned box of the standardised rectangle's transformed corners.
Rect referenceDeviceRect(Rect rect, const AffineTransform& transform);
// The factor turning the command's lengths into device pixels:
// max(|(a, b)|, |(c, d)|, 0.0001).
float referenceTransformScale(const AffineTransform& transform);

}  // namespace teskar
