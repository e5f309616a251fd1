#pragma once

// Text caret, selection and composition drawing. Editable fields draw their
// caret, opaque selection highlight, the selected glyphs redrawn over it and
// composition underlines from the geometry of their laid-out run; static
// `text` nodes draw a translucent rounded highlight under their selection,
// for plain text and for rich-text spans alike.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "teskar/base/result.hpp"
#include "teskar/canvas/model/builder.hpp"
#include "teskar/text/model/text_run.hpp"
#include "teskar/text/text_spans.hpp"
#include "teskar/widgets/text_draw_form.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// Start states of the hashed diff ids (wyhash seeds) of a static selection's
// rectangles and of the selected glyphs redrawn in an editable field.
inline constexpr std::uint64_t kStaticSelectionDiffIdState = 0x51E1'EC7E'D7E8'7A11ull;
inline constexpr std::uint64_t kSelectedGlyphsDiffIdState = 0x6C1F'5E1E'C7ED'A3B5ull;
// The same for the further pieces of a text drawn in the reduced form
// (text_draw_form.hpp): piece j of a widget's run r takes index r × 2^32 + j;
// an input's text is run 0 and its selected-glyph redraw i run i + 1.
inline constexpr std::uint64_t kReducedTextPieceDiffIdState = 0x2E7C'91D4'0B5A'F163ull;

// wyhash from `state` of the widget id and `index` (8 little-endian bytes
// each); a value below 2 becomes 1. Widget 0 is anonymous and gets 0.
std::uint64_t hashedWidgetDiffId(std::uint64_t state, std::uint64_t widget_id, std::uint64_t index);

// Colour of caret and composition underlines.
Color textEditingInkColor(const WidgetNode& node, const WidgetRenderTheme& theme);

// `from` (optional) is a walk's state over the run's lines at or before the
// caret's line, where the caret's line is looked for instead of from the
// first line.
Status emitWidgetTextCaret(Builder& builder, const WidgetNode& node, const TextRun& run,
                           const TextLayoutOptions& options, std::uint64_t offset, std::uint64_t part,
                           const WidgetRenderTheme& theme, const TextLineIterator* from = nullptr);

// One opaque rectangle per selected line (at most `capacity`; further lines
// merge into the last). The first takes `first_part`, rectangle i after it
// `part_base` + i − 1, or `first_part` + i when the base is 0.
Status emitWidgetTextSelectionRects(Builder& builder, const WidgetNode& node, const TextRun& run,
                                    const TextLayoutOptions& options, std::uint64_t start, std::uint64_t end,
                                    std::uint64_t first_part, std::uint64_t part_base, std::size_t capacity,
                                    const WidgetRenderTheme& theme);

// Per selection rectangle: clip to it, redraw the run in the selected-text
// colour, end the clip. Given `area` (the reduced form, text_draw_form.hpp:
// where the run can be seen before the rectangles' clips), each redraw is
// drawn in pieces of what can be seen of its rectangle; `marks` (optional)
// are states of a walk over the run's lines, `bounds` (optional) the whole
// run's bounds found for other pieces of it.
Status emitWidgetTextSelectedGlyphs(Builder& builder, const WidgetNode& node, const TextRun& run,
                                    const TextLayoutOptions& options, std::uint64_t start, std::uint64_t end,
                                    std::size_t capacity, const WidgetRenderTheme& theme,
                                    const TextDrawArea* area = nullptr, const TextLineMarks* marks = nullptr,
                                    WholeRunBounds* bounds = nullptr);

// An underline at the bottom of each line of the composition range, as thick
// as the theme's control stroke.
Status emitWidgetTextCompositionLines(Builder& builder, const WidgetNode& node, const TextRun& run,
                                      const TextLayoutOptions& options, std::uint64_t start, std::uint64_t end,
                                      std::uint64_t first_part, std::uint64_t part_base, std::size_t capacity,
                                      const WidgetRenderTheme& theme);

// The run a static `text` node is drawn with: one line centred in its frame.
TextRun staticTextDrawText(const WidgetNode& node, const WidgetRenderTheme& theme);

// Where and how a `text` node's spans are laid out: the content origin
// (frame inset by the left and top padding) and the options.
struct TextNodeSpanLayout {
  Point content_origin;
  TextSpanLayoutOptions options;
};
TextNodeSpanLayout textNodeSpanLayout(const WidgetNode& node, const WidgetRenderTheme& theme);

// Where the lines holding a caret and a selection start, in the text's own
// coordinates, as a cut of a list's texts takes a text's start (its x, and
// its baseline less its size): `caret` the caret's line, `selected` the
// lines from the selection's first end to its last, each from their left
// to their right across and from the first top to the last down; and the
// height of a line.
struct EditedLineTops {
  Rect caret{};
  Rect selected{};
  float line_height = 0;
};

// Those of a `text` node drawn in rich spans: each offset lies in the last
// fragment starting at or before it (the first when none does), on that
// fragment's line, which all its fragments make. None when the spans lay
// out no fragment with text.
std::optional<EditedLineTops> textSpanEditedLineTops(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                     std::uint64_t caret, std::uint64_t low, std::uint64_t high);

// The translucent highlight of a static `text` node's selection.
Status emitStaticTextSelection(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme);

}  // namespace teskar
