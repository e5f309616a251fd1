// draw_text: the run laid out into lines (or, without options, taken as one
// line), every glyph drawn from the command's font by code point through the
// rasterizer, and a solid box of the text colour wherever a glyph cannot be
// drawn.
#include <cmath>

#include "teskar/base/utf8.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_context.hpp"
#include "teskar/reference/render_steps.hpp"
#include "teskar/text/font_face.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar {
namespace {

using render_steps::Step;

// A single character, so a face without it gets one box as wide as the ellipsis and not three.
constexpr char32_t kEllipsis = 0x2026;

// Fonts attached to the surface win over the embedded faces, and the first entry with this id and
// a face is taken; an entry without a face is passed over and the search goes on. The result is a
// reference, so an attached face has to outlive the drawing.
const Face& faceFor(const ReferenceRenderSurface& surface, std::uint64_t font_id) {
  for (const ReferenceFont& font : surface.fonts()) {
    if (font.font_id == font_id && font.face != nullptr) return *font.face;
  }
  return faceForFontId(font_id);
}

// Font units (y up) to device pixels: the glyph placed at the origin, scaled
// by q and shifted right by dx, then the command transform.
GlyphTransform glyphTransform(const AffineTransform& t, float q, float origin_x, float origin_y) {
  // The signs of c and d are turned because font units count upwards and pixels downwards. With no
  // command transform, q = 0.02 and origin (10, 40), the font point (500, 500) lands on (20, 30).
  return {t.a * q, t.b * q, -t.c * q, -t.d * q, t.a * origin_x + t.c * origin_y + t.tx,
          t.b * origin_x + t.d * origin_y + t.ty};
}

void fillBox(ReferenceRenderSurface& surface, const RenderCommand& command, const TextRun& text, Rect area,
             Rect box) {
  const Rect device = referenceDeviceRect(box, render_steps::transformOf(command));
  const auto rect = render_steps::pixelRectOf(surface, render_steps::intersect(device, area));
  if (!rect) return;
  render_steps::forEachPixel(*rect, [&](std::uint64_t x, std::uint64_t y, float, float) {
    surface.setPixel(x, y, blendRgba8(surface.pixel(x, y), text.color, command.opacity));
  });
}

// The value drawn also covers glyphs that leave no pixel, such as a blank one or one whose area
// misses the surface; a box there would show ink where none belongs.
enum class GlyphDrawn : std::uint8_t { drawn, needs_box };

// Builds the outline directly in device pixels and fills it with the shared rasterizer. It paints
// no box itself but reports that one is needed, so drawGlyphBox holds the fallback for each way
// this can fail.
GlyphDrawn drawOutline(ReferenceRenderSurface& surface, const RenderCommand& command, const TextRun& text, Rect area,
                       char32_t code_point, Rect box, float origin_x, float origin_y) {
  const Face& face = faceFor(surface, text.font_id);
  const std::uint16_t glyph = glyphIndex(face, code_point);
  // Index 0 is the font format's missing glyph. The negated comparison also catches a NaN and
  // keeps the divisions below from dividing by zero.
  if (glyph == 0 || !(face.units_per_em > 0)) return GlyphDrawn::needs_box;
  const float z = text.size;
  const float q = z / face.units_per_em;
  // Centres a glyph narrower than its box: at size 20 an advance of 500 in 1000 units is 10 wide,
  // so a box of 15 shifts it by 2.5. A wider glyph keeps its origin, since the shift is never
  // negative.
  const float dx = std::fmax((box.width - z * advance(face, glyph) / face.units_per_em) * 0.5f, 0.0f);
  ReferenceRenderContext& context = surface.context();
  GlyphPath& outline = context.outline;
  // The outline and the rasterizer belong to the surface's context and are reused for each glyph;
  // without clear and reset, the contours of the previous glyph would be drawn again.
  outline.clear();
  const AffineTransform transform = render_steps::transformOf(command);
  if (!glyphOutlineInner(face, glyph, glyphTransform(transform, q, origin_x + dx, origin_y), outline, 0)) {
    return GlyphDrawn::needs_box;
  }
  // A space has a glyph but no contour. This has to count as drawn, or a box would fill the gap
  // between words.
  if (outline.count == 0) return GlyphDrawn::drawn;
  const auto rect = render_steps::pixelRectOf(surface, area);
  if (!rect) return GlyphDrawn::drawn;
  Rasterizer& rasterizer = context.rasterizer;
  rasterizer.reset();
  // The identity is passed because the outline already includes the command's transform; passing
  // that transform here would apply it twice.
  if (!accumulateFillEdges(rasterizer, std::span(outline.elements, outline.count), AffineTransform{})) {
    return GlyphDrawn::needs_box;
  }
  Paint paint;
  paint.color = text.color;
  render_steps::PaintSink sink(surface, paint, transform, command.opacity, true);
  // Glyphs use the winding rule, unlike the even-odd fill_path, so overlapping contours of one
  // glyph stay filled.
  if (!rasterizer.sweep(FillRule::winding, render_steps::rasterClipOf(*rect), sink, context.sweep.view())) {
    return GlyphDrawn::needs_box;
  }
  return GlyphDrawn::drawn;
}

// The glyphs of a line that stay visible: the shortened count when it ends
// in an ellipsis.
std::uint64_t lineGlyphs(const TextLine& line) { return line.has_kept_glyphs ? line.kept_glyphs : line.glyph_count; }

// Places each glyph by its record but takes its character from the text bytes, so the font and
// glyph ids in the record are not used. The caller guarantees that glyph_start lies within the
// glyph array.
void drawGlyphLine(ReferenceRenderSurface& surface, const RenderCommand& command, const TextRun& text, Rect area,
                   const TextLine& line) {
  const float z = text.size;
  const float b = line.baseline;
  const std::uint64_t count = lineGlyphs(line);
  const std::uint64_t bytes = textLineShownBytes(line);
  const Rect ink = textLineBounds(text, line.byte_start, bytes, line.glyph_start, count, b, line.height);
  // Moves the glyphs so that the left edge of the line's bounds lands on line.x, where the layout
  // placed the line.
  const float shift = line.x - ink.x;
  // Comparing with the glyphs that remain, rather than adding first, keeps glyph_start + count
  // from overflowing when the count is too large.
  const std::uint64_t end =
      count < text.glyphs.size() - line.glyph_start ? line.glyph_start + count : text.glyphs.size();
  const float first_x = text.glyphs[line.glyph_start].x;
  for (std::uint64_t i = line.glyph_start; i < end; ++i) {
    const TextGlyph& g = text.glyphs[i];
    // The box reaches from one size above the baseline down to it and is at least a quarter of the
    // size wide, so a glyph without an advance can still show: at size 20 an advance of 2 gives a
    // box 5 wide.
    const Rect box{shift + text.x + g.x - first_x, b + g.y - z, std::fmax(g.advance, z * 0.25f), z};
    drawGlyphBox(surface, command, text, area, referenceGlyphCodepoint(text.text, g.text_start, g.text_length), box,
                 box.x, b + g.y);
  }
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Used when the line has no glyph records to show. It walks the bytes one character at a time and
// moves x by the measured advance, taking the measurer from the options so that drawing and layout
// agree.
void drawByteLine(ReferenceRenderSurface& surface, const RenderCommand& command, const TextRun& text, Rect area,
                  const TextLine& line) {
  const float z = text.size;
  const float b = line.baseline;
  const TextMeasureProvider* measure = text.has_options ? text.options.measure : nullptr;
  const std::uint64_t start = std::min<std::uint64_t>(line.byte_start, text.text.size());
  const std::uint64_t end = textLineShownEnd(text.text, line);
  float x = line.x;
  for (std::uint64_t at = start; at < end;) {
    const std::uint64_t length = textCharacterLength(static_cast<unsigned char>(text.text[at]));
    // A character cut off at the end of the line is shortened to the bytes that are left, so the
    // walk never leaves the shown part.
    const std::uint64_t next = length < end - at ? at + length : end;
    const float step = measureTextAdvance(measure, text.font_id, text.text, start, at, next, z);
    // White space only advances. A face may have no glyph for a tab or a line break, and
    // drawGlyphBox would then paint a box for it.
    if (!isWhiteSpace(text.text[at])) {
      drawGlyphBox(surface, command, text, area, referenceGlyphCodepoint(text.text, at, next - at), {x, b - z, step, z},
                   x, b);
    }
    x += step;
    at = next;
  }
}

}  // namespace

std::optional<char32_t> referenceGlyphCodepoint(std::string_view text, std::uint64_t offset, std::uint64_t length) {
  if (length == 0 || offset >= text.size()) return std::nullopt;
  // The offset is already known to lie within the text, so the subtraction cannot wrap, and a
  // length past the end is cut to what exists.
  const std::uint64_t available = std::min<std::uint64_t>(length, text.size() - offset);
  const std::uint8_t scalar = utf8SequenceLength(static_cast<unsigned char>(text[offset]));
  // A length of 0 marks a byte that cannot start a character. The three bytes of a euro sign with
  // a length of 2 stop here too, before the decoder, which then rejects bad continuation bytes and
  // overlong forms.
  if (scalar == 0 || available < scalar) return std::nullopt;
  const Result<char32_t> decoded = utf8Decode(text.substr(offset, scalar));
  if (!decoded) return std::nullopt;
  return *decoded;
}

void drawGlyphBox(ReferenceRenderSurface& surface, const RenderCommand& command, const TextRun& text, Rect area,
                  std::optional<char32_t> code_point, Rect box, float origin_x, float origin_y) {
  if (code_point && drawOutline(surface, command, text, area, *code_point, box, origin_x, origin_y) ==
                        GlyphDrawn::drawn) {
    return;
  }
  fillBox(surface, command, text, area, box);
}

void drawTextLine(ReferenceRenderSurface& surface, const RenderCommand& command, const TextRun& text, Rect area,
                  const TextLine& line) {
  // This check is what makes the first glyph access in drawGlyphLine valid. A line shortened to no
  // glyphs goes by its bytes instead, which stop at the shown end.
  if (lineGlyphs(line) > 0 && line.glyph_start < text.glyphs.size()) {
    drawGlyphLine(surface, command, text, area, line);
  } else {
    drawByteLine(surface, command, text, area, line);
  }
  const float e = line.ellipsis_width;
  if ((line.has_kept_bytes || line.has_kept_glyphs) && e > 0) {
    const float z = text.size;
    // The line's width includes the ellipsis, so its box ends at the right edge: x = 10, width 60
    // and e = 20 put it from 50 to 70.
    const Rect box{line.x + line.width - e, line.baseline - z, e, z};
    drawGlyphBox(surface, command, text, area, kEllipsis, box, box.x, line.baseline);
  }
}

namespace render_steps {

Status drawText(const Step& step) {
  const TextRun& text = step.command.text;
  // Written as a negation so that a NaN size is turned away along with 0 and negative ones, as a
  // success with nothing drawn.
  if (!(text.size > 0)) return {};
  if (text.has_options) {
    // Every line is drawn, however many the text has.
    TextLineIterator lines = TextLineIterator::start(text, text.options);
    // Lines are produced and drawn one at a time, so no line array limits how long the text may
    // be.
    while (const std::optional<TextLine> line = lines.next()) {
      drawTextLine(step.surface, step.render, text, step.area, *line);
    }
    return {};
  }
  TextLine line;
  line.byte_length = text.text.size();
  line.glyph_count = text.glyphs.size();
  line.baseline = text.y;
  line.height = 1.25f * text.size;
  // These are the same bounds that drawGlyphLine computes for this line, so its shift comes to 0
  // and the glyphs keep the positions given in the run.
  line.x = textLineBounds(text, 0, line.byte_length, 0, line.glyph_count, text.y, line.height).x;
  drawTextLine(step.surface, step.render, text, step.area, line);
  return {};
}

}  // namespace render_steps
}  // namespace teskar
