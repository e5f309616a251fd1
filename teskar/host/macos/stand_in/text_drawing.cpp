/*
 * Turns UTF-8 text into one filled path: each character becomes a glyph whose outline is scaled
 * and placed at a pen position, and the pen then moves on by the glyph's advance. Single-line
 * drawing starts straight from a baseline, while box drawing takes its lines from the text layout
 * and appends each line's bytes at the position given there. Height measuring walks the same
 * layout without outlines. Both drawing functions share one path per thread, and they change
 * colour and clip only between saving and restoring the graphics state.
 */
#include "teskar/host/macos/stand_in/text_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "teskar/base/utf8.hpp"
#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar::stand_in {
namespace {

// --- Outlines ------------------------------------------------------------------------

// Appends a glyph outline (closed quadratic contours) to `path`, quadratic
// segments raised to cubics.
void appendOutline(const GlyphPath& outline, BezierPath& path) {
  // A quadratic is raised using the point where the previous segment ended, and a close goes back
  // to the contour's first point, so both are tracked here.
  Point current{};
  Point start{};
  for (std::uint32_t i = 0; i < outline.count; ++i) {
    const PathElement& e = outline.elements[i];
    const Point* p = e.points;
    switch (e.verb) {
      case PathVerb::move_to:
        path.moveTo(p[0].x, p[0].y);
        current = start = p[0];
        break;
      case PathVerb::line_to:
        path.lineTo(p[0].x, p[0].y);
        current = p[0];
        break;
      case PathVerb::quad_to: {
        // Each cubic control lies two thirds of the way from an end point to the quadratic's
        // control. From (0,0) through (3,3) to (6,0) the controls are (2,2) and (4,2), which gives
        // the same curve.
        const double c1x = current.x + 2.0 / 3.0 * (p[0].x - current.x);
        const double c1y = current.y + 2.0 / 3.0 * (p[0].y - current.y);
        const double c2x = p[1].x + 2.0 / 3.0 * (p[0].x - p[1].x);
        const double c2y = p[1].y + 2.0 / 3.0 * (p[0].y - p[1].y);
        // curveTo takes the end point first, then the two controls.
        path.curveTo(p[1].x, p[1].y, c1x, c1y, c2x, c2y);
        current = p[1];
        break;
      }
      case PathVerb::cubic_to:
        path.curveTo(p[2].x, p[2].y, p[0].x, p[0].y, p[1].x, p[1].y);
        current = p[2];
        break;
      case PathVerb::close:
        path.closePath();
        current = start;
        break;
      default: break;
    }
  }
}

// Gives glyph 0 when the lead byte's sequence length differs from the slice's length or the slice
// does not decode. `at` must be inside the text.
std::uint32_t glyphAt(const Face& face, std::string_view text, std::size_t at, std::size_t length) {
  if (utf8SequenceLength(static_cast<unsigned char>(text[at])) != length) return 0;
  const Result<char32_t> decoded = utf8Decode(text.substr(at, length));
  return decoded ? glyphIndex(face, *decoded) : 0;
}

// Outlines of a line's glyphs into `path`, the pen starting at (x,
// baseline); glyphs whose outline cannot be read are left out.
void appendLine(const Font& font, std::string_view text, double x, double baseline, BezierPath& path) {
  const Face& face = font.face->face();
  // Scale from font units to points: at size 16 with 2048 units per em it is 1/128, so an advance
  // of 1024 moves the pen by 8.
  const double q = font.size / face.units_per_em;
  GlyphPath outline{};
  double pen = x;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = textCharacterEnd(text, at);
    const std::uint32_t glyph = glyphAt(face, text, at, next - at);
    // The negative y scale turns the font's upward axis into the downward one used for drawing.
    const GlyphTransform transform{static_cast<float>(q), 0, static_cast<float>(font.shear * q), static_cast<float>(-q),
                                   static_cast<float>(pen), static_cast<float>(baseline)};
    outline = GlyphPath{};
    if (glyphOutlineInner(face, glyph, transform, outline, 0)) appendOutline(outline, path);
    // The pen moves even when the outline could not be read, so a glyph left out leaves its gap
    // and later ones keep their place.
    pen += static_cast<double>(advance(face, glyph)) * q;
    at = next;
  }
}

// A second call on the same thread empties the path returned by the first, so a path must be
// filled before the next call.
BezierPath& linePath() {
  thread_local BezierPath path;  // keeps its storage between calls
  path.reset();
  return path;
}

// --- Layout ----------------------------------------------------------------------------------

float measureWidth(void* context, std::uint64_t, std::string_view text, float) {
  return static_cast<float>(singleLineWidth(*static_cast<const Font*>(context), text));
}

bool measureAdvances(void* context, std::uint64_t, std::string_view text, std::span<float> out, float) {
  characterAdvances(*static_cast<const Font*>(context), text, out);
  return true;
}

// The layout of the text in a box `width` wide, its first line box's top
// at `top`. The run's font id is the face's serial, so advances cached for
// one face are never taken for another.
struct BoxLayout {
  // Held by reference, and the provider points at it too, so the font must outlive the layout.
  const Font& font;
  TextMeasureProvider provider;
  TextRun run;
  TextLayoutOptions options;

  BoxLayout(const Font& f, std::string_view text, double x, double top, double width, const ParagraphStyle& style)
      : font(f),
        provider{const_cast<Font*>(&f), &measureWidth, &measureAdvances, 1},
        run{},
        options{} {
    // Points into this object, so a copied BoxLayout would still measure through the original's
    // provider.
    options.measure = &provider;
    options.max_width = static_cast<float>(width);
    options.line_height = style.line_height > 0 ? static_cast<float>(style.line_height) : 0.0f;
    options.wrap = style.line_break;
    options.align = style.alignment;
    options.overflow = TextOverflow::visible;
    run.font_id = f.face->serial();
    run.text = text;
    // The run takes its own copy, so the options must be complete before this line.
    run.options = options;
    run.has_options = 1;
    run.size = static_cast<float>(f.size);
    run.x = static_cast<float>(x);
    // The run is placed by its first baseline: top 10 and size 16 give 26.
    run.y = static_cast<float>(top + f.size);
  }

  template <class Visit>
  std::uint64_t forEachLine(Visit&& visit) {
    TextLineIterator it = TextLineIterator::start(run, options);
    std::uint64_t count = 0;
    while (const std::optional<TextLine> line = it.next()) {
      visit(*line, it.line_height);
      ++count;
    }
    return count;
  }
};

}  // namespace

Status drawStringAtPoint(BitmapContext& context, const Font& font, std::string_view text, double x, double y,
                         const DeviceColor& color) {
  if (!font.face || text.empty()) return {};
  BezierPath& path = linePath();
  appendLine(font, text, x, y + font.size, path);
  context.saveGState();
  context.setFillColor(color);
  // The status is kept rather than returned at once, so the graphics state is restored even when
  // filling fails.
  const Status drawn = context.fillPath(path);
  context.restoreGState();
  return drawn;
}

double boundingHeight(const Font& font, std::string_view text, double width, const ParagraphStyle& style) {
  if (!font.face) return 0;
  BoxLayout layout(font, text, 0, 0, width, style);
  double height = 0;
  layout.forEachLine([&](const TextLine&, float line_height) { height += line_height; });
  return height;
}

Status drawStringInRect(BitmapContext& context, const Font& font, std::string_view text, const Rect& box,
                        const ParagraphStyle& style, const DeviceColor& color) {
  if (!font.face || text.empty()) return {};
  BezierPath& path = linePath();
  BoxLayout layout(font, text, box.x, box.y, box.width, style);
  layout.forEachLine([&](const TextLine& line, float) {
    // Both values are clamped to the text, since substr throws when its start lies past the end.
    const std::uint64_t start = std::min<std::uint64_t>(line.byte_start, text.size());
    const std::uint64_t length = std::min<std::uint64_t>(line.byte_length, text.size() - start);
    appendLine(font, text.substr(start, length), line.x, line.baseline, path);
  });
  context.saveGState();
  // Wrapped text is not clipped, so lines that do not fit run on below the box. If clipping fails
  // nothing is filled, but the state is still restored.
  Status drawn = style.line_break == TextWrap::none ? context.clipToRect(box.x, box.y, box.width, box.height)
                                                    : Status{};
  if (drawn) {
    context.setFillColor(color);
    drawn = context.fillPath(path);
  }
  context.restoreGState();
  return drawn;
}

}  // namespace teskar::stand_in
