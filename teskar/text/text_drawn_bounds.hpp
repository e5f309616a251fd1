#pragma once

// Where the painters of a frame put the ink of a text run.
//
// The renderer of screenshots draws the run's own layout (its lines at the
// widths they were laid out with) in the embedded faces. A surface draws the
// run's text with the platform's text system, which lays text out with the
// faces it draws: as one line at the origin (a run without options), as the
// run's lines each at its own place, or wrapped and aligned anew in a box of
// its own (the box below). It draws a font id in the face the platform told
// for it (surfaceTextFaces: a face registered under the id, or the face its
// name lookups find), else in the embedded face, the italic ids slanted.
//
// So a character reaches as far as the larger of the estimate and the
// surface face's advance, and a glyph as far as its outline's points in
// either face (slanted as the surface slants it): the bounds below hold
// every pixel either painter draws for the run.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "teskar/text/model/text_run.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {

// The box a surface lays a text out in when it wraps and aligns it itself,
// from the font size, the text's single-line width w0, the given maximum
// width and line height, and the height Hm of the laid-out lines:
// W = max_width when above 0, else max(size, ⌈size + w0⌉);
// R = 1.25 × size, or max(line height, 1.25 × size) for a line height above 0;
// H = max(R, ⌈Hm + 1⌉).
double textBoxWidth(double size, double single_line_width, double max_width);
double textBoxRowHeight(double size, double line_height);
double textBoxHeight(double row_height, double laid_out_height);

// The run's text bounds (`text_bounds`, from textBounds) grown to hold
// every pixel a painter draws for the run: the screenshot's layout and a
// surface's three ways of drawing it, its box included. A run whose size
// lays out as nothing keeps its bounds.
Rect textDrawnBounds(const TextRun& run, Rect text_bounds);

// The ink of texts laid out by the estimates is kept from one plan of a
// display list to its next: while a scope of a list's plan is open on a
// thread, textDrawnBounds takes a text that the list's previous plan, or
// this one, met with the same faces, font id, size and bytes from the
// list's memo, and measures only the others. Lists are told apart by an id
// (a view's, 0 for a list of no view); a thread keeps the memos of
// kTextInkMemoLists lists, the one planned longest ago given up for
// another. Outside a scope every text is measured.
inline constexpr std::size_t kTextInkMemoLists = 33;

class TextInkPlanScope {
 public:
  explicit TextInkPlanScope(std::uint64_t list_id);
  ~TextInkPlanScope();
  TextInkPlanScope(const TextInkPlanScope&) = delete;
  TextInkPlanScope& operator=(const TextInkPlanScope&) = delete;

 private:
  void* outer_;  // the scope open before this one on the thread, if any
};

// How many texts laid out by the estimates this thread measured the ink of.
std::uint64_t textInkMeasureCount();

}  // namespace teskar
