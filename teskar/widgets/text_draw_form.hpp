#pragma once

// How the text widgets of one rebuild draw their text. In the full form each
// text input draws its whole run, and each redraw of its selected glyphs
// repeats the whole run under the selection rectangle's clip. A display list
// holds a bounded number of text bytes, so when the full form does not fit,
// the rebuild draws the reduced form instead: a text input draws only the
// lines that can be seen of it (its frame inside the view and inside every
// clipping ancestor), and each selected-glyph redraw only the lines its
// rectangle covers. Every reduced run is placed where the whole run puts its
// lines, so both forms paint the same pixels.
#include <cstdint>
#include <span>

#include "teskar/text/model/text_run.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// A horizontal band of the canvas, [top, bottom]; unbounded when `bounded`
// is clear.
struct TextBand {
  bool bounded = false;
  float top = 0;
  float bottom = 0;
};

// The band both bands cover (empty bands keep bottom < top).
TextBand intersectTextBands(TextBand a, TextBand b);

struct WidgetTextDrawForm {
  bool reduced = false;
  // In the full form: a text input whose own text cannot fit a display list
  // (drawn once, twice over a selection) stops the rebuild at once with
  // CanvasTextTooLarge, so that the rebuild can turn to the reduced form
  // without laying out a text it cannot use.
  bool stop_when_too_large = false;
  // The view's area in tree coordinates (set by the rebuild).
  TextBand view{};
  // Where the node being drawn can be seen, before its own clip (set by the
  // traversal for each text input while the form is reduced).
  TextBand node{};
};

// This thread's form for the rebuild under way: the full form unless the
// rebuild asked for the reduced one.
WidgetTextDrawForm& widgetTextDrawForm();

// Sets the thread's form for one rebuild and puts the previous one back at
// the end of the scope.
class WidgetTextDrawFormScope {
 public:
  WidgetTextDrawFormScope(bool reduced, bool stop_when_too_large, TextBand view);
  ~WidgetTextDrawFormScope();
  WidgetTextDrawFormScope(const WidgetTextDrawFormScope&) = delete;
  WidgetTextDrawFormScope& operator=(const WidgetTextDrawFormScope&) = delete;

 private:
  WidgetTextDrawForm saved_;
};

// Where node `index` can be seen: `view` narrowed by the frames of its
// clipping ancestors (scroll views and nodes clipping their children, up to
// the first floating one). Unbounded when a transform on the node or an
// ancestor places its frame in other coordinates.
TextBand widgetVisibleTextBand(WidgetLayoutTree tree, std::size_t index, TextBand view);

// The lines of a run meeting a band, widened by one line height each way so
// that ink reaching past a line's box is kept.
struct TextLineSpan {
  TextBand band{};
  bool found = false;
  std::uint64_t first_line = 0;
  float first_baseline = 0;
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;
};

// Fills every span in one walk over the lines of `run` (laid out under
// `options`), stopping after the last line any bounded span can meet. When
// `marks` holds states of an earlier walk over the same lines (at any
// origin), the walk starts from the last one before the spans.
void findTextLineSpans(const TextRun& run, const TextLayoutOptions& options, std::span<TextLineSpan> spans,
                       const TextLineMarks* marks = nullptr);

// The lines of `span` as a run of their own: the same font, size, colour and
// options, the first line's baseline as origin. A span that found no line
// gives an empty text.
TextRun textRunOfLineSpan(const TextRun& run, const TextLineSpan& span);

}  // namespace teskar
