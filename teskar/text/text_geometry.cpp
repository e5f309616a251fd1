#include "teskar/text/text_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar {
namespace {

// A glyph's width for carets and hits: at least a quarter em and 1 point.
float hitWidth(float size, float glyph_advance) {
  return std::max({0.25f * size, glyph_advance, 1.0f});
}

struct LineBytes {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

LineBytes lineBytes(std::string_view text, const TextLine& line) {
  const std::uint64_t start = std::min<std::uint64_t>(line.byte_start, text.size());
  const std::uint64_t end = line.byte_length < text.size() - start ? start + line.byte_length : text.size();
  return {start, end};
}

bool lineHasGlyphs(const TextRun& run, const TextLine& line) {
  return line.glyph_count > 0 && line.glyph_start < run.glyphs.size();
}

bool truncated(const TextLine& line) { return line.has_kept_bytes != 0 || line.has_kept_glyphs != 0; }

std::uint64_t glyphEnd(const TextRun& run, const TextLine& line) {
  return line.glyph_count < run.glyphs.size() - line.glyph_start ? line.glyph_start + line.glyph_count
                                                                 : run.glyphs.size();
}

// Left edge of each glyph: the line's x less the overhang that its bounds
// add on the left, plus the glyph's offset from the line's first glyph.
struct GlyphEdges {
  float origin = 0;
  float first_x = 0;

  static GlyphEdges of(const TextRun& run, const TextLine& line) {
    const Rect bounds = textLineBounds(run, line.byte_start, line.byte_length, line.glyph_start, line.glyph_count,
                                       line.baseline, line.height);
    return {line.x - (bounds.x - run.x), run.glyphs[line.glyph_start].x};
  }

  float left(const TextGlyph& glyph) const { return origin + (glyph.x - first_x); }
};

bool anyGlyphWithoutText(const TextRun& run, const TextLine& line) {
  for (std::uint64_t i = line.glyph_start; i < glyphEnd(run, line); ++i) {
    if (run.glyphs[i].text_length == 0) return true;
  }
  return false;
}

float glyphCaretX(const TextRun& run, const TextLine& line, LineBytes bytes, std::uint64_t offset, float right) {
  if (offset <= bytes.start) return line.x;
  if (offset >= bytes.end) return right;
  const GlyphEdges edges = GlyphEdges::of(run, line);
  if (anyGlyphWithoutText(run, line)) {
    const std::uint64_t n = textCharacterCount(run.text, bytes.start, bytes.end);
    const std::uint64_t k = textCharacterCount(run.text, bytes.start, offset);
    const std::uint64_t index = n == 0 ? 0 : line.glyph_count * k / n;
    if (index >= line.glyph_count || line.glyph_start + index >= run.glyphs.size()) return right;
    return edges.left(run.glyphs[line.glyph_start + index]);
  }
  for (std::uint64_t i = line.glyph_start; i < glyphEnd(run, line); ++i) {
    const TextByteRange range = textRangeForGlyph(run.text, run.glyphs, i);
    if (!(range.start < bytes.end && range.end > bytes.start)) continue;
    const float left = edges.left(run.glyphs[i]);
    if (range.start >= offset) return left;
    if (offset < range.end) {
      const float characters = float(textCharacterCount(run.text, range.start, range.end));
      const float before = float(textCharacterCount(run.text, range.start, offset));
      return left + hitWidth(run.size, run.glyphs[i].advance) * (before / characters);
    }
  }
  return right;
}

// Offset under x within a line with glyphs.
std::uint64_t glyphOffsetAt(const TextRun& run, const TextLine& line, LineBytes bytes, float x) {
  const GlyphEdges edges = GlyphEdges::of(run, line);
  const bool ranged = !anyGlyphWithoutText(run, line);
  for (std::uint64_t i = line.glyph_start; i < glyphEnd(run, line); ++i) {
    const TextGlyph& glyph = run.glyphs[i];
    const TextByteRange range = textRangeForGlyph(run.text, run.glyphs, i);
    const float left = edges.left(glyph);
    const float width = hitWidth(run.size, glyph.advance);
    if (!ranged) {
      if (left + width * 0.5f > x) return std::clamp(range.start, bytes.start, bytes.end);
      continue;
    }
    if (x <= left) return std::max(range.start, bytes.start);
    if (x >= left + width) continue;
    const std::uint64_t n = textCharacterCount(run.text, range.start, range.end);
    if (n == 0) return range.start;
    float fraction = (x - left) / width;
    if (std::isnan(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    const std::uint64_t k = std::min<std::uint64_t>(std::uint64_t(std::floor(fraction * float(n) + 0.5f)), n);
    return textOffsetAfterCharacters(run.text, range.start, range.end, k);
  }
  return bytes.end;
}

// Offset under x within a line without glyphs: the first character whose
// middle lies right of x.
std::uint64_t characterOffsetAt(const TextRun& run, const TextLine& line, LineBytes bytes, float x) {
  float left = line.x;
  for (std::uint64_t at = bytes.start; at < bytes.end;) {
    const std::uint64_t end = textCharacterEnd(run.text, at);
    const float width =
        std::max(measureTextAdvance(textRunProvider(run), run.font_id, run.text, bytes.start, at, end, run.size), 1.0f);
    if (left + width * 0.5f > x) return at;
    left += width;
    at = end;
  }
  return bytes.end;
}

// Offset under x within one laid-out line.
std::uint64_t offsetInLine(const TextRun& run, const TextLine& line, float x) {
  const LineBytes bytes = lineBytes(run.text, line);
  if (x <= line.x) return bytes.start;
  if (truncated(line)) {
    const float right = line.x + line.width;
    if (x >= right) return bytes.end;
    if (x >= right - line.ellipsis_width) {
      const std::uint64_t kept = textLineShownBytes(line);
      const std::uint64_t visible_end = kept < bytes.end - bytes.start ? bytes.start + kept : bytes.end;
      return textCharacterStart(run.text, visible_end);
    }
  }
  if (lineHasGlyphs(run, line)) return glyphOffsetAt(run, line, bytes, x);
  return characterOffsetAt(run, line, bytes, x);
}

}  // namespace

std::optional<Rect> layoutTextCaretRect(const TextRun& run, const TextLayoutOptions& options, std::uint64_t offset) {
  return layoutTextCaretRectFrom(TextLineIterator::start(run, options), offset);
}

namespace {

// Whether a line break stands in the gap between a line's end and the
// caret: the blanks a word wrap skips after a line break lead into the next
// line, which a character typed there starts.
bool lineBreakBefore(std::string_view text, std::uint64_t line_end, std::uint64_t at) {
  return line_end < at && at <= text.size() && memchr(text.data() + line_end, '\n', at - line_end) != nullptr;
}

}  // namespace

// The caret sits on the last line starting at or before it, among the lines
// up to the first that goes past it; or on that first line, when a line
// break stands between the line before's end and the caret. A line ending
// at the caret does not end the search: where the next line starts at the
// same offset (a word broken without a blank or a line break), that next
// line holds the caret, at its start, where the next character goes; where
// it starts later (the blanks a wrap skips), the caret ends the line before.
std::optional<Rect> layoutTextCaretRectFrom(TextLineIterator it, std::uint64_t offset) {
  const std::string_view text = it.run.text;
  const std::uint64_t at = textCharacterStart(text, offset);
  std::optional<TextLine> chosen;
  while (const std::optional<TextLine> line = it.next()) {
    if (!chosen || at >= line->byte_start || lineBreakBefore(text, lineBytes(text, *chosen).end, at)) chosen = line;
    if (lineBytes(text, *line).end > at) break;
  }
  if (!chosen) return std::nullopt;
  // The walk's copy of the run carries the size the lines were laid out with.
  float x = textLineCaretX(it.run, *chosen, offset);
  // A wrapping layout fills no more than its width: past the end of a line
  // that does (blanks a wrap keeps at a line's end, a character wider than
  // the layout), the caret stands at its right edge.
  const TextLayoutOptions& options = it.options;
  if (options.wrap != TextWrap::none && options.max_width > 0 && std::isfinite(options.max_width)) {
    x = std::max(std::min(x, it.run.x + options.max_width - 1), it.run.x);
  }
  return Rect{x, chosen->y, 1, std::max(chosen->height, 1.0f)};
}

TextCaretLineSearch TextCaretLineSearch::of(std::string_view text, std::uint64_t offset) {
  return {.at = textCharacterStart(text, offset)};
}

std::optional<TextLine> TextCaretLineSearch::next(TextLineIterator& lines) {
  if (settled) return lines.next();
  const TextLineIterator before = lines;
  const std::optional<TextLine> line = lines.next();
  if (!line) return line;
  // A walk from `before` chooses its first line, as the walk from the start
  // would have chosen this one.
  const std::string_view text = before.run.text;
  if (!found || at >= line->byte_start || lineBreakBefore(text, chosen_end, at)) {
    from = before;
    found = true;
    chosen_end = lineBytes(text, *line).end;
  }
  settled = lineBytes(text, *line).end > at;
  return line;
}

float textLineCaretX(const TextRun& run, const TextLine& line, std::uint64_t offset) {
  const LineBytes bytes = lineBytes(run.text, line);
  const std::uint64_t at = std::clamp(textCharacterStart(run.text, offset), bytes.start, bytes.end);
  const float right = line.x + line.width;
  const float x = lineHasGlyphs(run, line)
                      ? glyphCaretX(run, line, bytes, at, right)
                      : line.x + measureTextWidthForFont(textRunProvider(run), run.font_id,
                                                         run.text.substr(bytes.start, at - bytes.start), run.size);
  return truncated(line) ? std::min(x, right) : x;
}

std::uint64_t utf8ScalarIndexForOffset(std::string_view text, std::uint64_t offset) {
  return textCharacterCount(text, 0, textCharacterStart(text, offset));
}

std::span<TextSelectionRect> layoutTextSelectionRects(const TextRun& run, const TextLayoutOptions& options,
                                                      std::uint64_t a, std::uint64_t b,
                                                      std::span<TextSelectionRect> rects) {
  const std::uint64_t start = std::min(textCharacterStart(run.text, a), textCharacterStart(run.text, b));
  const std::uint64_t end = std::max(textCharacterStart(run.text, a), textCharacterStart(run.text, b));
  // Without room for one rectangle there is no last one to merge into.
  if (start == end || rects.empty()) return rects.first(0);
  std::size_t count = 0;
  TextLineIterator it = TextLineIterator::start(run, options);
  while (const std::optional<TextLine> line = it.next()) {
    const LineBytes bytes = lineBytes(run.text, *line);
    const std::uint64_t part_start = std::max(bytes.start, start);
    const std::uint64_t part_end = std::min(bytes.end, end);
    if (part_start >= part_end) continue;
    const float x1 = textLineCaretX(it.run, *line, part_start);
    const float x2 = textLineCaretX(it.run, *line, part_end);
    const TextSelectionRect rect{part_start, part_end, std::min(x1, x2), line->y, std::max(std::fabs(x2 - x1), 1.0f),
                                 std::max(line->height, 1.0f)};
    if (count < rects.size()) {
      rects[count++] = rect;
      continue;
    }
    TextSelectionRect& last = rects[count - 1];
    last.end = rect.end;
    if (!(last.width > 0 && last.height > 0)) {
      last = TextSelectionRect{last.start, rect.end, rect.x, rect.y, rect.width, rect.height};
      continue;
    }
    const float left = std::min(last.x, rect.x);
    const float top = std::min(last.y, rect.y);
    const float right = std::max(last.x + last.width, rect.x + rect.width);
    const float bottom = std::max(last.y + last.height, rect.y + rect.height);
    last = TextSelectionRect{last.start, rect.end, left, top, right - left, bottom - top};
  }
  return rects.first(count);
}

std::optional<std::uint64_t> layoutTextOffsetForPoint(const TextRun& run, const TextLayoutOptions& options, float x,
                                                      float y) {
  TextLineIterator it = TextLineIterator::start(run, options);
  std::optional<TextLine> hit;
  while (const std::optional<TextLine> line = it.next()) {
    hit = line;
    if (line->y + line->height > y) break;
  }
  if (!hit) return std::nullopt;
  return offsetInLine(it.run, *hit, x);
}

}  // namespace teskar
