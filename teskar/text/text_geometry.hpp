#pragma once

// Caret, selection and hit-test geometry of a laid-out run, always from a
// fresh walk over its lines so that the answers agree with what is drawn.
// Offsets are byte offsets, limited to the text and moved back to the first
// byte of the character they fall inside.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/text/model/text_run.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {

// The part of a selection on one line.
struct TextSelectionRect {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// A rectangle 1 wide at the caret of `offset`, on the line where a
// character typed there goes: at a soft break (a line ending where the next
// starts) the caret stands at the start of the next line; at a line break,
// or in blanks a wrap skips, at the end of the line before; in blanks a
// wrap skips after a line break, at the start of the line after them. In a
// wrapping layout the caret stays within the layout's width.
std::optional<Rect> layoutTextCaretRect(const TextRun& run, const TextLayoutOptions& options, std::uint64_t offset);

// The same rectangle from a walk's state (its run and options, its origin
// included) that lies at or before the caret's line: the caret of
// layoutTextCaretRectFrom(TextCaretLineSearch::from) equals that of a walk
// from the first line.
std::optional<Rect> layoutTextCaretRectFrom(TextLineIterator lines, std::uint64_t offset);

// Finds the caret's line during a walk over a run's lines made for another
// end (a count of the lines), so that the caret needs no walk of its own.
struct TextCaretLineSearch {
  std::uint64_t at = 0;  // the caret, at the start of its character
  bool found = false;    // `from` holds a state
  bool settled = false;  // a line going past the caret was seen: `from` is final
  std::uint64_t chosen_end = 0;  // the end of the line `from` starts with
  TextLineIterator from{};

  static TextCaretLineSearch of(std::string_view text, std::uint64_t offset);
  // The walk's next line, keeping the walk's state before the line the
  // caret may sit on.
  std::optional<TextLine> next(TextLineIterator& lines);
};

// x of the caret before `offset` within one line.
float textLineCaretX(const TextRun& run, const TextLine& line, std::uint64_t offset);

// Number of characters before `offset`.
std::uint64_t utf8ScalarIndexForOffset(std::string_view text, std::uint64_t offset);

// One rectangle per line the range [min(a, b), max(a, b)) touches; when
// `rects` is full, further lines are merged into its last rectangle. Returns
// the filled part.
std::span<TextSelectionRect> layoutTextSelectionRects(const TextRun& run, const TextLayoutOptions& options,
                                                      std::uint64_t a, std::uint64_t b,
                                                      std::span<TextSelectionRect> rects);

// Byte offset under a point.
std::optional<std::uint64_t> layoutTextOffsetForPoint(const TextRun& run, const TextLayoutOptions& options, float x,
                                                      float y);

}  // namespace teskar
