#pragma once

// Line layout of one text run: line breaking, alignment, ellipsis
// truncation of a single over-long line, line and run bounds, the mapping of
// glyphs to the bytes they show, and the layout key of a run.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/text/model/text_run.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {

struct Fnv1a64Fold;

// The ellipsis a shortened line ends in.
inline constexpr std::string_view kTextEllipsis = "\xE2\x80\xA6";

// How much of a line stays visible after truncation, and the width measured
// for it (without glyphs).
struct TextLineTruncation {
  std::uint64_t kept_bytes = 0;
  std::uint8_t has_kept_bytes = 0;
  std::uint64_t kept_glyphs = 0;
  std::uint8_t has_kept_glyphs = 0;
  float width = 0;
  std::uint8_t has_width = 0;
  float ellipsis_width = 0;
};

// The platform advances of a run held for one walk over its lines, so that
// the text is looked up once rather than once per line.
struct HeldRunAdvances {
  RunAdvances values{};
  std::uint8_t state = 0;  // 0 not looked up, 1 held, 2 none given
  // The run's text hashed once for the lines' bounds (textLineBounds).
  AdvanceTextKey text_key{};
};

// Byte offsets after a number of characters of one text, each walked on from
// the previous answer: asking for rising counts costs one pass over the text.
struct TextCharacterCursor {
  std::uint64_t total = 0;  // characters in the whole text, once counted
  std::uint8_t counted = 0;
  std::uint64_t index = 0;   // characters before `offset`
  std::uint64_t offset = 0;

  std::uint64_t characters(std::string_view text);
  // textOffsetAfterCharacters(text, 0, text size, count).
  std::uint64_t offsetAfter(std::string_view text, std::uint64_t count);
};

// One walk over the lines of a run. A run yields at least one line (an empty
// one for empty text).
struct TextLineIterator {
  TextRun run{};
  TextLayoutOptions options{};
  std::uint64_t line_count = 0;
  std::uint64_t position = 0;  // next glyph with glyphs, next byte without
  float line_height = 0;
  bool done = false;
  HeldRunAdvances held;
  TextCharacterCursor characters;  // for glyphs without text ranges

  // Starts a walk: the line height is the options' when above 0, else 1.25 × size.
  static TextLineIterator start(const TextRun& run, const TextLayoutOptions& options);

  std::optional<TextLine> next();
  // Places the lines still to come as if the walk had started from a run at
  // (x, y): where a line breaks never depends on the run's origin.
  void moveTo(float x, float y) {
    run.x = x;
    run.y = y;
  }
  TextLine emit(std::uint64_t byte_start, std::uint64_t byte_length, std::uint64_t glyph_start,
                std::uint64_t glyph_count, const TextLineTruncation& truncation);
};

// Walk states kept along one walk over a run's lines, so that a later walk
// over the same lines can start near where it is needed instead of at the
// first line. At most kCapacity states are kept, spread evenly: when the
// array is full every other state is let go and states are kept half as
// often. A full array only costs a later walk more lines, never a result.
struct TextLineMarks {
  static constexpr std::size_t kCapacity = 32;
  std::array<TextLineIterator, kCapacity> states{};
  std::size_t count = 0;
  std::uint64_t stride = 1;  // lines between two kept states

  void clear() {
    count = 0;
    stride = 1;
  }
  // The walk's next line, keeping the walk's state before it when it falls
  // on the stride.
  std::optional<TextLine> next(TextLineIterator& lines);
};

// The size text lays out at: one that is not a finite number above 0 lays
// out as 0, with no width and no height.
float textLayoutSize(float size);

// A line height that is not a finite number above 0 is automatic.
inline bool hasOwnLineHeight(float line_height) { return line_height > 0 && std::isfinite(line_height); }

// The height of a line at `size`: `line_height` when it is its own, else
// 1.25 times the size.
inline float textLineHeight(float line_height, float size) {
  return hasOwnLineHeight(line_height) ? line_height : 1.25f * size;
}

// Whether the options shorten a line too wide for them with an ellipsis: no
// wrapping, an ellipsis overflow and a finite width above 0.
inline bool textTruncatesLines(const TextLayoutOptions& options) {
  return options.wrap == TextWrap::none && options.overflow == TextOverflow::ellipsis && options.max_width > 0 &&
         std::isfinite(options.max_width);
}

// Lays out every line of `run` under `options` into `lines`.
// TextLayoutLineListFull when they do not all fit.
Result<TextRunPlan> layoutTextRunPlan(const TextRun& run, const TextLayoutOptions& options,
                                      std::span<TextLine> lines);

// End (exclusive) of the line that begins at `start`.
std::uint64_t nextTextLineEnd(std::string_view text, std::uint64_t start, std::uint64_t font_id,
                              const TextLayoutOptions& options, float size);

// The box of one line of `run`. A line of text without glyphs is as wide as
// the platform's advances of its characters when the run's provider gives
// them for the whole text, else as the provider measures it, whatever the
// thread's advance cache holds. A walk over the run's lines passes one
// `text_key` for them all, so that the run's text is hashed once.
Rect textLineBounds(const TextRun& run, std::uint64_t byte_start, std::uint64_t byte_length,
                    std::uint64_t glyph_start, std::uint64_t glyph_count, float baseline, float line_height,
                    AdvanceTextKey* text_key = nullptr);

// Padded bounds of the whole run, for repaint and cache bounds; nothing for
// a run with neither text nor glyphs.
std::optional<Rect> textBounds(const TextRun& run);

struct TextByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  bool operator==(const TextByteRange&) const = default;
};

TextByteRange textRangeForGlyph(std::string_view text, std::span<const TextGlyph> glyphs, std::uint64_t index);
// Spreads the characters evenly over all glyphs.
TextByteRange textRangeForGlyphRange(std::string_view text, std::uint64_t glyph_start, std::uint64_t glyph_count,
                                     std::uint64_t total_glyphs);
TextByteRange textRangeForGlyphRangeWithGlyphs(std::string_view text, std::span<const TextGlyph> glyphs,
                                               std::uint64_t glyph_start, std::uint64_t glyph_count);
// The same two with the character positions walked on by `cursor`, which
// belongs to `text`: one pass over the text for ranges asked in order.
TextByteRange textRangeForGlyphRange(std::string_view text, std::uint64_t glyph_start, std::uint64_t glyph_count,
                                     std::uint64_t total_glyphs, TextCharacterCursor& cursor);
TextByteRange textRangeForGlyphRangeWithGlyphs(std::string_view text, std::span<const TextGlyph> glyphs,
                                               std::uint64_t glyph_start, std::uint64_t glyph_count,
                                               TextCharacterCursor& cursor);

// Folds what of the options decides a layout: max width and line height (a
// negative or NaN one as 0), wrap, alignment and a visible overflow.
void foldTextLayoutOptions(Fnv1a64Fold& f, const TextLayoutOptions& options);

// The identity of a shaped run: font, size, origin, text, glyphs and layout
// options; colour and measurer left out.
std::uint64_t textRunFingerprint(const TextRun& run);

// FNV-1a key of a run laid out under `options`.
std::uint64_t layoutKey(const TextRun& run, const TextLayoutOptions& options);

}  // namespace teskar
