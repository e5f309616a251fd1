/*
 * Breaks a run of text into lines within a width, cuts lines that overflow, and gives each line
 * its rectangle. A walk copies the run and its options into an iterator; each step finds the end
 * of one line, by glyph widths when the run has glyphs and by characters otherwise, fits an
 * ellipsis where the options ask for one, and ends in emit, which places the line. The plan and
 * the bounds of a run with options gather such a walk, so they agree with one another. The
 * iterator carries the measured advances and the character cursor from line to line, so a copy of
 * it can resume the walk where it stood. The rest maps glyphs back to byte ranges and folds runs
 * and options into hash keys.
 */
#include "teskar/text/text_layout.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "teskar/base/hash.hpp"
#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar {
namespace {

// Slack for deciding whether a line is cut at all: a width of 100.1 in a limit of 100 stays whole.
// Once a line is cut, the kept part has to fit the exact room.
constexpr float kEllipsisTolerance = 0.125f;

// At least a quarter of the size: at size 10 an advance of 1 counts as 2.5. A NaN advance fails
// the comparison and gives the quarter too.
float glyphWidth(float size, float glyph_advance) {
  const float quarter = 0.25f * size;
  return glyph_advance > quarter ? glyph_advance : quarter;
}

// A zero, negative or NaN max_width means no limit. Callers test the result with isfinite before
// they wrap.
float lineLimit(const TextLayoutOptions& options) {
  return options.max_width > 0 ? options.max_width : std::numeric_limits<float>::infinity();
}

// Looks at the first byte of the glyph's text alone, so a cluster that begins with a blank counts
// as a blank, and a glyph without text does not.
bool glyphStartsWithBlank(std::string_view text, const TextGlyph& glyph) {
  return glyph.text_length > 0 && glyph.text_start < text.size() && isBlank(text[glyph.text_start]);
}

// Compares with the bytes left instead of adding first, so a huge length cannot overflow. Needs
// start <= text.size(), or the subtraction wraps around.
std::uint64_t clampedEnd(std::string_view text, std::uint64_t start, std::uint64_t length) {
  return length < text.size() - start ? start + length : text.size();
}

// fmin and fmax pass over a NaN operand when the other is a number.
Rect unite(const Rect& a, const Rect& b) {
  const float left = std::fmin(a.x, b.x);
  const float top = std::fmin(a.y, b.y);
  const float right = std::fmax(a.x + a.width, b.x + b.width);
  const float bottom = std::fmax(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}


// The union of the line rectangles of a run, gathered line by line: the
// first line's rectangle as it is; while the union has no area, a line with
// area replaces it and one without resets it to nothing; once it has area,
// lines with area are added and lines without are skipped.
struct LineUnion {
  Rect bounds{};
  // Lines added so far, which is also the index the plan stores the next line at.
  std::size_t count = 0;

  void add(const TextLine& line) {
    const Rect rect = standardizedRect({line.x, line.y, line.width, line.height});
    if (count == 0) {
      bounds = {line.x, line.y, line.width, line.height};
    } else if (isEmptyRect(bounds)) {
      bounds = isEmptyRect(rect) ? Rect{} : rect;
    } else if (!isEmptyRect(rect)) {
      bounds = unite(bounds, rect);
    }
    ++count;
  }
};

// --- Widths of lines without glyphs ----------------------------------------

// How the bytes of a run are measured: the platform advances when the
// provider gives them for the whole text (`advances`, held by the caller),
// else the provider's width of each prefix (or the estimates without a
// provider).
struct RunMeasure {
  const TextMeasureProvider* provider = nullptr;
  RunAdvances* advances = nullptr;
  std::string_view text;
  std::uint64_t font_id = 0;
  float size = 0;

  // Advances are looked up by the offset of a character's first byte, so `start` must be the start
  // of a character.
  float width(std::uint64_t start, std::uint64_t end) const {
    if (advances == nullptr) return measureTextWidthForFont(provider, font_id, text.substr(start, end - start), size);
    float sum = 0;
    for (std::uint64_t at = start; at < end; at = textCharacterEnd(text, at)) sum += (*advances)[at];
    return sum;
  }

  // Width of the one character [at, end) in per-character mode.
  float character(std::uint64_t at, std::uint64_t end) const {
    return advances != nullptr ? (*advances)[at]
                               : estimateTextAdvanceForBytes(font_id, text.substr(at, end - at), size);
  }

  // In this mode the width of a prefix is not a sum of characters, so character() must not be used
  // to grow or shrink it.
  bool prefixMode() const { return advances == nullptr && hasMeasureText(provider); }

  // Width of [start, end) given `running`, the width of [start, at), where
  // [at, end) is one character. Advances and estimates are added one
  // character at a time: the same sum in the same order as measuring the
  // whole prefix, without walking it again. Only the provider's own width is
  // asked for the whole prefix.
  float grown(float running, std::uint64_t start, std::uint64_t at, std::uint64_t end) const {
    return prefixMode() ? width(start, end) : running + character(at, end);
  }
};

// Gives the text's end when no newline follows, and also when start is at or past the end.
std::uint64_t firstNewline(std::string_view text, std::uint64_t start) {
  const std::size_t at = text.find('\n', start);
  return at == std::string_view::npos ? text.size() : at;
}

// End of a line that overflows at the character `at` (after `start`).
std::uint64_t breakBefore(std::string_view text, std::uint64_t start, std::uint64_t at, std::uint64_t candidate,
                          bool word) {
  // `candidate` is the offset just after the last blank seen, or start when there was none. In
  // "abc   def" at 10 per character and a limit of 45, the second blank overflows at 4 with
  // candidate 5; stepping back over the blanks ends the line at 3.
  if (!word || candidate <= start) return at;
  std::uint64_t blank_start = candidate;
  while (blank_start > start && isBlank(text[blank_start - 1])) --blank_start;
  // With nothing but blanks before the candidate, stepping back would give an empty line and the
  // walk would not move, so the blanks stay in the line.
  return blank_start == start ? candidate : blank_start;
}

// --- Ellipsis --------------------------------------------------------------

float ellipsisWidth(const TextMeasureProvider* provider, std::uint64_t font_id, float size) {
  return measureTextWidthForFont(provider, font_id, kTextEllipsis, size);
}

// For a box narrower than the ellipsis itself. A kept count of zero with its flag set means "cut
// to nothing", which differs from a line that was not cut, and has_width lets emit skip measuring.
TextLineTruncation keepNothing(bool with_glyphs) {
  TextLineTruncation t;
  t.has_kept_bytes = 1;
  t.has_kept_glyphs = with_glyphs ? 1 : 0;
  t.has_width = 1;
  return t;
}

// With 10 per character and per ellipsis, "abcdef" in 35 is 60 wide; the room is 35 - 10 = 25, so
// "ab" is kept with a width of 20.
TextLineTruncation truncateBytes(const TextRun& run, const TextLayoutOptions& options, const RunMeasure& measure,
                                 std::uint64_t start, std::uint64_t end) {
  const float width = measure.width(start, end);
  // The line fits: its width is handed on so that emit need not measure it again.
  if (width <= options.max_width + kEllipsisTolerance) return {.width = width, .has_width = 1};
  const float ellipsis = ellipsisWidth(options.measure, run.font_id, run.size);
  if (ellipsis > options.max_width) return keepNothing(false);
  const float room = options.max_width - ellipsis;
  std::uint64_t kept = start;
  float kept_width = 0;
  for (std::uint64_t at = start; at < end;) {
    // A character is cut at the line's end: a lead byte before a newline
    // never claims it.
    const std::uint64_t next = std::min(textCharacterEnd(run.text, at), end);
    const float grown = measure.grown(kept_width, start, at, next);
    // Written as a negation so that a NaN width stops the loop instead of keeping everything.
    if (!(grown <= room)) break;
    kept = next;
    kept_width = grown;
    at = next;
  }
  const std::uint64_t before_blanks = kept;
  // Blanks at the cut are dropped so that the ellipsis follows the last visible character. A blank
  // is one byte here, hence kept + 1.
  while (kept > start && isBlank(run.text[kept - 1])) {
    --kept;
    if (!measure.prefixMode()) kept_width -= measure.character(kept, kept + 1);
  }
  // A provider's prefix width cannot be reduced by one character, so it is asked again, once,
  // after all blanks are gone.
  if (measure.prefixMode() && kept != before_blanks) kept_width = measure.width(start, kept);
  return {.kept_bytes = kept - start, .has_kept_bytes = 1, .width = atLeastZero(kept_width), .has_width = 1,
          .ellipsis_width = ellipsis};
}

// The glyph form of truncateBytes, summing advances rather than reading glyph positions. The width
// it returns matters to emit when no glyph is kept; otherwise emit takes the bounds of the kept
// glyphs.
TextLineTruncation truncateGlyphs(const TextRun& run, const TextLayoutOptions& options, std::uint64_t glyph_start,
                                  std::uint64_t glyph_end) {
  float width = 0;
  for (std::uint64_t i = glyph_start; i < glyph_end; ++i) width += glyphWidth(run.size, run.glyphs[i].advance);
  // No width is given for a line that fits, as emit measures it from its glyphs.
  if (width <= options.max_width + kEllipsisTolerance) return {};
  const float ellipsis = ellipsisWidth(options.measure, run.font_id, run.size);
  if (ellipsis > options.max_width) return keepNothing(true);
  const float room = options.max_width - ellipsis;
  std::uint64_t kept = glyph_start;
  float kept_width = 0;
  while (kept < glyph_end && kept_width + glyphWidth(run.size, run.glyphs[kept].advance) <= room) {
    kept_width += glyphWidth(run.size, run.glyphs[kept].advance);
    ++kept;
  }
  while (kept > glyph_start && glyphStartsWithBlank(run.text, run.glyphs[kept - 1])) {
    --kept;
    kept_width -= glyphWidth(run.size, run.glyphs[kept].advance);
  }
  return {.kept_glyphs = kept - glyph_start, .has_kept_glyphs = 1, .width = atLeastZero(kept_width),
          .has_width = 1, .ellipsis_width = ellipsis};
}

// The iterator's advances, looked up once per walk; null when the platform
// gives none.
RunAdvances* heldAdvances(TextLineIterator& it) {
  HeldRunAdvances& held = it.held;
  // State 0 is not asked yet, 1 holds values, 2 means none were given. Remembering the refusal
  // keeps later lines from asking again.
  if (held.state == 0) {
    const auto advances = RunAdvances::of(it.options.measure, it.run.font_id, it.run.text, it.run.size);
    held.state = advances ? 1 : 2;
    if (advances) held.values = *advances;
  }
  if (held.state != 1) return nullptr;
  held.values.refresh();
  // Points into the iterator itself, so it must not outlive or be carried over to a copy of it.
  return &held.values;
}

// The measure of the iterator's run.
RunMeasure heldMeasure(TextLineIterator& it) {
  RunMeasure measure{it.options.measure, nullptr, it.run.text, it.run.font_id, it.run.size};
  // Without a provider there is nothing to look up, and the widths come from the estimates.
  if (measure.provider != nullptr) measure.advances = heldAdvances(it);
  return measure;
}

// nextTextLineEnd with the measure made only when the line has to be walked.
template <class MakeMeasure>
std::uint64_t lineEnd(std::string_view text, std::uint64_t start, const TextLayoutOptions& options,
                      MakeMeasure make_measure) {
  // Returns the offset of the newline, the wrap point or the text's end; stepping over a newline
  // or skipped blanks is left to the caller.
  start = textCharacterStart(text, start);
  const float limit = lineLimit(options);
  // Without wrapping, newlines alone end lines, so no advances are looked up.
  if (options.wrap == TextWrap::none || !std::isfinite(limit)) return firstNewline(text, start);
  const RunMeasure measure = make_measure();
  const bool word = options.wrap == TextWrap::word;
  float running = 0;
  std::uint64_t candidate = start;
  for (std::uint64_t at = start; at < text.size();) {
    if (text[at] == '\n') return at;
    const std::uint64_t end = textCharacterEnd(text, at);
    running = measure.grown(running, start, at, end);
    // Noted before the overflow test, so a blank that itself crosses the limit still offers a
    // place to break.
    if (isBlank(text[at])) candidate = end;
    // A first character wider than the limit is kept on a line of its own, or the walk would stand
    // still. In "abcdefg" with 10 each and a limit of 45, "e" brings the sum to 50 and, with no
    // blank seen, the line ends at 4.
    if (running > limit) return at == start ? end : breakBefore(text, start, at, candidate, word);
    at = end;
  }
  return text.size();
}

// Each glyph of the line placed from the run's left edge.
Rect glyphLineBounds(const TextRun& run, std::uint64_t glyph_start, std::uint64_t glyph_count, float baseline,
                     float line_height) {
  // Needs glyph_start inside the run's glyphs, which both callers check.
  const float size = run.size;
  const std::uint64_t end =
      glyph_count < run.glyphs.size() - glyph_start ? glyph_start + glyph_count : run.glyphs.size();
  const float first_x = run.glyphs[glyph_start].x;
  // Starts at 0, so the rectangle reaches left of run.x just when a later glyph lies left of the
  // first one.
  float left = 0;
  float top = baseline - size;
  float right = -std::numeric_limits<float>::infinity();
  // The line's own height is the minimum; glyphs moved off the baseline extend it. At size 10,
  // baseline 10 and line height 12.5, a glyph with y 4 moves the bottom from 12.5 to 10 + 4 + 2.5
  // = 16.5.
  float bottom = baseline - size + line_height;
  for (std::uint64_t i = glyph_start; i < end; ++i) {
    const TextGlyph& g = run.glyphs[i];
    const float glyph_left = g.x - first_x;
    left = std::fmin(left, glyph_left);
    right = std::fmax(right, glyph_left + glyphWidth(size, g.advance));
    top = std::fmin(top, baseline + g.y - size);
    bottom = std::fmax(bottom, baseline + g.y + 0.25f * size);
  }
  return {run.x + left, top, atLeastZero(right - left), atLeastZero(bottom - top)};
}

// Bounds of a line without glyphs, its width from `advances` when given.
Rect byteLineBounds(const TextRun& run, std::uint64_t byte_start, std::uint64_t byte_length, float baseline,
                    float line_height, RunAdvances* advances) {
  // Limited to the text first, since clampedEnd needs a start within it.
  const std::uint64_t start = byte_start < run.text.size() ? byte_start : run.text.size();
  const std::uint64_t end = clampedEnd(run.text, start, byte_length);
  float width = 0;
  if (advances != nullptr) {
    width = advances->sum(start, end);
  } else {
    width = measureTextWidthForFont(textRunProvider(run), run.font_id, run.text.substr(start, end - start), run.size);
  }
  return {run.x, baseline - run.size, width, line_height};
}

// --- Layout key ------------------------------------------------------------


}  // namespace

// NaN, infinite, zero and negative sizes all become 0, which keeps them out of the sums that
// follow.
float textLayoutSize(float size) { return size > 0 && std::isfinite(size) ? size : 0.0f; }

// --- Iterator --------------------------------------------------------------

TextLineIterator TextLineIterator::start(const TextRun& run, const TextLayoutOptions& options) {
  TextLineIterator it;
  // The copy holds views of the text and glyphs, so their storage must outlive the walk and its
  // copies.
  it.run = run;
  // Set before the line height, which is derived from the cleaned size.
  it.run.size = textLayoutSize(run.size);
  it.options = options;
  it.line_height = textLineHeight(options.line_height, it.run.size);
  return it;
}

// `position` counts glyphs when the run has any and bytes otherwise. Each line moves it to where
// the next one starts before emit is called, so text cut away by an ellipsis does not flow into
// the next line.
std::optional<TextLine> TextLineIterator::next() {
  if (done) return std::nullopt;
  const std::string_view text = run.text;
  if (!run.glyphs.empty()) {
    const std::uint64_t count = run.glyphs.size();
    const bool word = options.wrap == TextWrap::word;
    // Done at the start of each glyph line, the first included; byte lines skip blanks after a
    // break instead and so keep those that open the text.
    if (word) {
      while (position < count && glyphStartsWithBlank(text, run.glyphs[position])) ++position;
    }
    if (position >= count) {
      done = true;
      // A run of nothing but blanks still yields one empty line.
      if (line_count == 0) return emit(0, 0, 0, 0, {});
      return std::nullopt;
    }
    const float limit = lineLimit(options);
    std::uint64_t end = count;
    if (options.wrap != TextWrap::none && std::isfinite(limit)) {
      float sum = 0;
      std::uint64_t candidate = 0;
      bool has_candidate = false;
      for (std::uint64_t i = position; i < count; ++i) {
        if (glyphStartsWithBlank(text, run.glyphs[i])) {
          // The blank glyph itself, not the place after it as in the byte walk. The line ends
          // before the last blank of a row and earlier ones stay in it; the next call skips the
          // rest.
          candidate = i;
          has_candidate = true;
        }
        sum += glyphWidth(run.size, run.glyphs[i].advance);
        if (sum <= limit) continue;
        // A single glyph wider than the limit still makes a line, so that position moves on.
        if (i == position) {
          end = i + 1;
        } else {
          // Three glyphs of 10 in a limit of 25 reach 30 at index 2; without a blank the line ends
          // there and holds two glyphs.
          end = word && has_candidate && candidate > position ? candidate : i;
        }
        break;
      }
    }
    // The shared cursor lets glyphs without text be mapped from where the last line left off
    // rather than from the text's start.
    const TextByteRange bytes = textRangeForGlyphRangeWithGlyphs(text, run.glyphs, position, end - position, characters);
    const std::uint64_t glyph_start = position;
    position = end;
    const TextLineTruncation truncation =
        textTruncatesLines(options) ? truncateGlyphs(run, options, glyph_start, end) : TextLineTruncation{};
    return emit(bytes.start, bytes.end - bytes.start, glyph_start, end - glyph_start, truncation);
  }
  // Empty text gives one empty line, so a caret has a line to stand on.
  if (text.empty()) {
    done = true;
    return emit(0, 0, 0, 0, {});
  }
  const std::uint64_t start = position;
  const std::uint64_t end = lineEnd(text, start, options, [this] { return heldMeasure(*this); });
  if (end < text.size()) {
    // Steps over a newline but over nothing at a soft break. For "ab\n" position becomes 3 with
    // done still false, so the next call yields the empty line after the newline.
    position = end + (text[end] == '\n' ? 1 : 0);
    if (options.wrap == TextWrap::word) {
      while (position < text.size() && isBlank(text[position])) ++position;
    }
  } else {
    done = true;
  }
  const TextLineTruncation truncation =
      textTruncatesLines(options) && end > start ? truncateBytes(run, options, heldMeasure(*this), start, end)
                                                 : TextLineTruncation{};
  // Without glyphs, the glyph fields repeat the byte range. They are no indices into run.glyphs,
  // which is empty here.
  return emit(start, end - start, start, end - start, truncation);
}

TextLine TextLineIterator::emit(std::uint64_t byte_start, std::uint64_t byte_length, std::uint64_t glyph_start,
                                std::uint64_t glyph_count, const TextLineTruncation& truncation) {
  const float baseline = run.y + static_cast<float>(line_count) * line_height;
  // The rectangle covers the kept part, while the line still reports its full range beside the
  // kept counts.
  const std::uint64_t bound_bytes = truncation.has_kept_bytes != 0 ? truncation.kept_bytes : byte_length;
  const std::uint64_t bound_glyphs = truncation.has_kept_glyphs != 0 ? truncation.kept_glyphs : glyph_count;
  const bool glyphs_to_measure = bound_glyphs > 0 && glyph_start < run.glyphs.size();
  Rect rect{run.x, baseline - run.size, truncation.width, line_height};
  if (glyphs_to_measure) {
    rect = glyphLineBounds(run, glyph_start, bound_glyphs, baseline, line_height);
  } else if (truncation.has_width == 0) {
    // The held advances are the ones the bounds would look up when the run
    // measures with the same provider.
    const bool same = textRunProvider(run) == options.measure && options.measure != nullptr && held.state == 1;
    rect = same ? byteLineBounds(run, byte_start, bound_bytes, baseline, line_height, heldAdvances(*this))
                : textLineBounds(run, byte_start, bound_bytes, glyph_start, bound_glyphs, baseline, line_height,
                                 &held.text_key);
  }
  // The width includes the ellipsis, so the alignment below moves text and ellipsis as one: 20
  // kept plus 10 of ellipsis make 30.
  TextLine line{
      .byte_start = byte_start,
      .byte_length = byte_length,
      .glyph_start = glyph_start,
      .glyph_count = glyph_count,
      .kept_bytes = truncation.kept_bytes,
      .has_kept_bytes = truncation.has_kept_bytes,
      .kept_glyphs = truncation.kept_glyphs,
      .has_kept_glyphs = truncation.has_kept_glyphs,
      .x = rect.x,
      .y = rect.y,
      .width = rect.width + truncation.ellipsis_width,
      .height = rect.height,
      .baseline = baseline,
      .ellipsis_width = truncation.ellipsis_width,
  };
  // An infinite box has no end or centre to align to.
  const float available = atLeastZero(options.max_width);
  // A line as wide as the box or wider is not shifted and starts at its left edge. One of 30 in a
  // box of 100 moves by 35 when centred and by 70 at the end.
  if (available > 0 && std::isfinite(available) && line.width < available) {
    if (options.align == TextAlignment::center) line.x += (available - line.width) * 0.5f;
    if (options.align == TextAlignment::end) line.x += available - line.width;
  }
  // Last, because the baseline above is taken from the count of lines before this one.
  ++line_count;
  return line;
}

std::optional<TextLine> TextLineMarks::next(TextLineIterator& lines) {
  // Saves the walk's state before every stride-th line, so that states[i] stands before line i *
  // stride. This holds when the walk's lines are all taken through here from the first.
  if (!lines.done && lines.line_count % stride == 0) {
    if (count == kCapacity) {
      for (std::size_t i = 0; i < kCapacity / 2; ++i) states[i] = states[2 * i];
      count = kCapacity / 2;
      stride *= 2;
    }
    // The line was due under the old stride; it is tested again because the stride may just have
    // doubled.
    if (lines.line_count % stride == 0) states[count++] = lines;
  }
  return lines.next();
}

// --- Plans and bounds ------------------------------------------------------

Result<TextRunPlan> layoutTextRunPlan(const TextRun& run, const TextLayoutOptions& options,
                                      std::span<TextLine> lines) {
  TextLineIterator it = TextLineIterator::start(run, options);
  LineUnion gathered;
  while (const std::optional<TextLine> line = it.next()) {
    // Checked before the write. By then the caller's array already holds the lines that did fit.
    if (gathered.count >= lines.size()) return fail(Error::TextLayoutLineListFull);
    lines[gathered.count] = *line;
    gathered.add(*line);
  }
  const std::size_t count = gathered.count;
  const Rect bounds = gathered.bounds;
  // `lines` views the caller's storage, which must outlive the plan. The size is the run's own,
  // while the lines were laid out with textLayoutSize of it.
  return TextRunPlan{
      .font_id = run.font_id,
      .text_length = run.text.size(),
      .glyph_count = run.glyphs.size(),
      .layout_key = layoutKey(run, options),
      .size = run.size,
      .x = run.x,
      .y = run.y,
      .max_width = atLeastZero(options.max_width),
      .line_height = atLeastZero(options.line_height),
      .wrap = options.wrap,
      .align = options.align,
      .overflow = options.overflow,
      .lines = lines.first(count),
      .bounds = bounds,
      .has_bounds = 1,
  };
}

std::uint64_t nextTextLineEnd(std::string_view text, std::uint64_t start, std::uint64_t font_id,
                              const TextLayoutOptions& options, float size) {
  // Declared outside the lambda because the measure keeps a pointer to it while lineEnd walks.
  std::optional<RunAdvances> advances;
  return lineEnd(text, start, options, [&] {
    if (options.measure != nullptr) advances = RunAdvances::of(options.measure, font_id, text, size);
    return RunMeasure{options.measure, advances ? &*advances : nullptr, text, font_id, size};
  });
}

Rect textLineBounds(const TextRun& run, std::uint64_t byte_start, std::uint64_t byte_length,
                    std::uint64_t glyph_start, std::uint64_t glyph_count, float baseline, float line_height,
                    AdvanceTextKey* text_key) {
  if (glyph_count > 0 && glyph_start < run.glyphs.size()) {
    return glyphLineBounds(run, glyph_start, glyph_count, baseline, line_height);
  }
  // The platform's advances whenever it gives them, as the line walk takes
  // them: the sum of the advances and the provider's width of the whole
  // line can differ in their last bits, so a width taken one way or the
  // other as the thread's cache happens to hold the text would move the
  // line.
  const TextMeasureProvider* provider = textRunProvider(run);
  // Serves callers that pass no key; a walk passes its own, which its lines share.
  AdvanceTextKey own;
  const auto given = provider != nullptr ? textRunAdvances(provider, run.font_id, run.text, run.size,
                                                           text_key != nullptr ? *text_key : own)
                                         : std::nullopt;
  if (!given) return byteLineBounds(run, byte_start, byte_length, baseline, line_height, nullptr);
  RunAdvances advances{provider, run.font_id, run.text, run.size, *given, 0, advanceCacheCounters().fills};
  return byteLineBounds(run, byte_start, byte_length, baseline, line_height, &advances);
}

std::optional<Rect> textBounds(const TextRun& run) {
  if (run.text.empty() && run.glyphs.empty()) return std::nullopt;
  const float size = textLayoutSize(run.size);
  Rect box;
  // With options, the lines decide the box; without, the run is one line with its baseline at
  // run.y.
  if (run.has_options != 0) {
    // Every line counts, however many there are; none is kept.
    TextLineIterator it = TextLineIterator::start(run, run.options);
    LineUnion gathered;
    while (const std::optional<TextLine> line = it.next()) gathered.add(*line);
    box = gathered.bounds;
  } else {
    float left = run.x;
    float right = run.x;
    float top = run.y - size;
    float bottom = run.y + 0.25f * size;
    if (!run.glyphs.empty()) {
      // NaN gives way to any number in fmin and fmax, so the first glyph sets the edges and run.x
      // does not pull them.
      left = right = top = bottom = std::numeric_limits<float>::quiet_NaN();
      for (const TextGlyph& g : run.glyphs) {
        left = std::fmin(left, run.x + g.x);
        right = std::fmax(right, run.x + g.x + glyphWidth(size, g.advance));
        top = std::fmin(top, run.y + g.y - size);
        bottom = std::fmax(bottom, run.y + g.y + 0.25f * size);
      }
    } else {
      right = run.x + measureTextWidthForFont(textRunProvider(run), run.font_id, run.text, size);
    }
    const float quarter = 0.25f * size;
    const float line = 1.25f * size;
    // At least a quarter of the size wide and 1.25 times the size high, so a run of thin glyphs
    // still has an area.
    box = {left, top, right - left > quarter ? right - left : quarter, bottom - top > line ? bottom - top : line};
  }
  const float f = atLeastZero(size);
  // A margin for ink outside the advances. At size 10, a box of 0, 0, 20, 12.5 becomes -1, 0,
  // 24.5, 13.5: 1 more on the left, 3.5 on the right and 1 below.
  return Rect{box.x - 0.1f * f, box.y, box.width + 0.45f * f, box.height + 0.1f * f};
}

// --- Glyphs to text --------------------------------------------------------

TextByteRange textRangeForGlyph(std::string_view text, std::span<const TextGlyph> glyphs, std::uint64_t index) {
  if (index >= glyphs.size()) return {text.size(), text.size()};
  const TextGlyph& g = glyphs[index];
  // A glyph that names no text gets its proportional share of the characters.
  if (g.text_length == 0) return textRangeForGlyphRange(text, index, 1, glyphs.size());
  const std::uint64_t start = textCharacterStart(text, g.text_start);
  // Both ends move back to the start of a character. A text_start past the end is caught before
  // clampedEnd, whose subtraction would wrap around, and gives an empty range at the text's end.
  const std::uint64_t end =
      textCharacterStart(text, g.text_start < text.size() ? clampedEnd(text, g.text_start, g.text_length) : text.size());
  return start <= end ? TextByteRange{start, end} : TextByteRange{end, start};
}

std::uint64_t TextCharacterCursor::characters(std::string_view text) {
  // Counted once and kept, so a cursor must serve one text only.
  if (counted == 0) {
    total = textCharacterCount(text, 0, text.size());
    counted = 1;
  }
  return total;
}

std::uint64_t TextCharacterCursor::offsetAfter(std::string_view text, std::uint64_t count) {
  // The cursor moves forward; a smaller count than the last sends it back to the text's start.
  // Ascending requests are the cheap ones.
  if (count < index) {
    index = 0;
    offset = 0;
  }
  while (index < count && offset < text.size()) {
    offset = textCharacterEnd(text, offset);
    ++index;
  }
  return offset;
}

TextByteRange textRangeForGlyphRange(std::string_view text, std::uint64_t glyph_start, std::uint64_t glyph_count,
                                     std::uint64_t total_glyphs) {
  TextCharacterCursor cursor;
  return textRangeForGlyphRange(text, glyph_start, glyph_count, total_glyphs, cursor);
}

TextByteRange textRangeForGlyphRange(std::string_view text, std::uint64_t glyph_start, std::uint64_t glyph_count,
                                     std::uint64_t total_glyphs, TextCharacterCursor& cursor) {
  if (text.empty() || glyph_count == 0 || total_glyphs == 0) return {};
  using Wide = unsigned __int128;
  // Characters are shared evenly among the glyphs, rounding the start down and the end up. With 4
  // characters and 3 glyphs, glyph 1 gets 1 * 4 / 3 = 1 to (2 * 4 + 2) / 3 = 3. Neighbours may
  // overlap, but no character is left out.
  const std::uint64_t n = cursor.characters(text);
  const std::uint64_t end_glyph = glyph_count < total_glyphs - std::min(glyph_start, total_glyphs)
                                      ? glyph_start + glyph_count
                                      : total_glyphs;
  // The product of two 64-bit counts may need more than 64 bits.
  const Wide first = Wide(glyph_start) * n / total_glyphs;
  const Wide last = (Wide(end_glyph) * n + total_glyphs - 1) / total_glyphs;
  const std::uint64_t first_char = first < n ? std::uint64_t(first) : n;
  const std::uint64_t last_char = last < n ? std::uint64_t(last) : n;
  const std::uint64_t start = cursor.offsetAfter(text, first_char);
  // Asked after the start, and never for less, so the cursor goes on from there.
  const std::uint64_t end = cursor.offsetAfter(text, std::max(first_char, last_char));
  return {start, end};
}

TextByteRange textRangeForGlyphRangeWithGlyphs(std::string_view text, std::span<const TextGlyph> glyphs,
                                               std::uint64_t glyph_start, std::uint64_t glyph_count) {
  TextCharacterCursor cursor;
  return textRangeForGlyphRangeWithGlyphs(text, glyphs, glyph_start, glyph_count, cursor);
}

TextByteRange textRangeForGlyphRangeWithGlyphs(std::string_view text, std::span<const TextGlyph> glyphs,
                                               std::uint64_t glyph_start, std::uint64_t glyph_count,
                                               TextCharacterCursor& cursor) {
  if (glyph_count == 0 || glyph_start >= glyphs.size()) {
    return textRangeForGlyphRange(text, glyph_start, glyph_count, glyphs.size(), cursor);
  }
  const std::uint64_t end = glyph_count < glyphs.size() - glyph_start ? glyph_start + glyph_count : glyphs.size();
  for (std::uint64_t i = glyph_start; i < end; ++i) {
    // One glyph without text makes the whole range proportional, so that exact and estimated
    // ranges are not mixed.
    if (glyphs[i].text_length == 0) return textRangeForGlyphRange(text, glyph_start, glyph_count, glyphs.size(), cursor);
  }
  TextByteRange range = textRangeForGlyph(text, glyphs, glyph_start);
  for (std::uint64_t i = glyph_start + 1; i < end; ++i) {
    const TextByteRange r = textRangeForGlyph(text, glyphs, i);
    // Smallest start and largest end, as glyphs need not follow the order of the text: [4, 5) then
    // [3, 4) gives [3, 5).
    range.start = std::min(range.start, r.start);
    range.end = std::max(range.end, r.end);
  }
  return range;
}

void foldTextLayoutOptions(Fnv1a64Fold& f, const TextLayoutOptions& options) {
  // A negative width and zero both mean no limit, so they fold alike. The measure provider is not
  // folded: options that differ only in it give the same key.
  f.f32(atLeastZero(options.max_width));
  f.f32(atLeastZero(options.line_height));
  f.flag(static_cast<std::uint64_t>(options.wrap));
  f.flag(static_cast<std::uint64_t>(options.align));
  // Folded for visible overflow alone, under a word of its own; any other value adds nothing to
  // the hash.
  if (options.overflow == TextOverflow::visible) {
    f.word("text_overflow");
    f.flag(1);
  }
}

// The order of the folds is part of the value: moving, adding or dropping one changes every
// fingerprint.
std::uint64_t textRunFingerprint(const TextRun& run) {
  Fnv1a64Fold f;
  f.word("glyph_run");
  f.u64(run.font_id);
  f.f32(run.size);
  f.f32(run.x);
  f.f32(run.y);
  f.word(run.text);
  f.u64(run.glyphs.size());
  for (const TextGlyph& g : run.glyphs) {
    f.u32(g.glyph_id);
    // A glyph font of 0 stands for the run's font, so both spellings hash the same.
    f.u64(g.font_id == 0 ? run.font_id : g.font_id);
    f.f32(g.x);
    f.f32(g.y);
    f.f32(g.advance);
    f.u64(g.text_start);
    f.u64(g.text_length);
  }
  f.byte(run.has_options != 0);
  if (run.has_options != 0) foldTextLayoutOptions(f, run.options);
  return f.h;
}

std::uint64_t layoutKey(const TextRun& run, const TextLayoutOptions& options) {
  Fnv1a64Fold f;
  f.word("text_layout");
  // The run's fingerprint already covers its own options when it has them; those passed in are
  // folded on top, since a layout may use others.
  f.u64(textRunFingerprint(run));
  foldTextLayoutOptions(f, options);
  return f.h;
}

}  // namespace teskar
