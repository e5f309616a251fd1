#pragma once

// Geometry of the five text inputs (text_field, input_field, search_field,
// search_input, text_area), shared by the field emitters and by hit testing,
// scrolling and editing so that the painted text, a click and the caret
// always agree. Every function is pure: it reads one laid-out node (its
// frame, text, selection and scroll offset, the node's value) and the theme.
#include <cstdint>
#include <optional>
#include <string_view>

#include "teskar/canvas/model/canvas_frame.hpp"
#include "teskar/text/model/text_run.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/vector/geometry.hpp"
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "teskar/widgets/model/widget_tree.hpp"

namespace teskar {

// Single line, or wrapping by words (a text_area, or an input_field at least
// 2.25 line heights tall). A wrapping input scrolls its lines (the node's
// value is the vertical offset); a single-line input scrolls its text
// sideways and shows one line: the one its caret stands on.
enum class TextInputLayout : std::uint8_t { single_line = 0, wrapping = 1 };

struct TextInputInset {
  float inset = 0;        // leading inset L
  float padding = 0;      // horizontal padding after the size step, unscaled by density
  float size_factor = 1;  // 0.875 small, 1.125 large, else 1
};

// Font size of the input's text: the body size, small max(t − 1, 8), large t + 1.
float textInputFontSize(const WidgetNode& node, const WidgetRenderTheme& theme);

TextInputLayout textInputLayout(const WidgetNode& node, const WidgetRenderTheme& theme);

// The trailing inset R: L, plus the trailing box max(fs − 4, 8) for a
// search_input and for a search_field with text that is not disabled.
float textInputTrailingInset(const WidgetNode& node, float text_size, float inset);

// The layout every text input draws and measures its text with: text
// overflowing visibly (the field's clip cuts it), never an ellipsis.
TextLayoutOptions textInputLayoutOptions(const WidgetNode& node, const WidgetRenderTheme& theme);

// The run of the node's text as drawn: base font, field size, the snapped
// origin with the scroll offset applied, the input layout.
TextRun textInputRun(const WidgetNode& node, const WidgetRenderTheme& theme);
// The same run, keeping in `marks` (cleared first) states of the walk that
// counts a text area's lines; other inputs leave it empty.
TextRun textInputRun(const WidgetNode& node, const WidgetRenderTheme& theme, TextLineMarks& marks);
// Where a walk for the line holding byte `at` may start: the last state of
// `marks` whose line starts before `at` (a line the walk from the first one
// would reach on its way), else `first`.
TextLineIterator textLineWalkStart(const TextLineMarks& marks, TextLineIterator first, std::uint64_t at);

TextInputInset widgetTextInputInset(const WidgetNode& node, const WidgetRenderTheme& theme);
// The box the input's text shows in: the frame less its insets, at least
// one line height square (or the frame, where that is smaller).
Rect widgetTextInputClipRect(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float inset,
                             TextInputLayout layout);
// x of the line start and y of the first baseline, scroll applied.
Point widgetTextInputOrigin(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float inset,
                            TextInputLayout layout);
bool widgetTextInputClipsText(const WidgetNode& node, const WidgetRenderTheme& theme, TextInputLayout layout,
                              float text_size, float inset);
std::optional<Rect> textInputClearButtonRect(const WidgetNode& node, const WidgetRenderTheme& theme);
// Lines of `text` under `layout`, at least 1; a trailing newline adds an
// empty last line.
std::uint64_t widgetTextInputLineCount(std::string_view text, std::uint64_t font_id, const TextLayoutOptions& layout,
                                       float text_size);

// The clip rectangle of an enabled text input; nothing for other kinds.
std::optional<Rect> textInputViewportForWidget(const WidgetNode& node, const WidgetRenderTheme& theme);
float textInputContentExtentForWidget(const WidgetNode& node, const WidgetRenderTheme& theme);
float textInputMaxScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme);
// `offset` within what a single-line input scrolls: up to its text's
// widest line (each line break starts a line) and the caret past the clip.
float clampedTextInputHorizontalScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                      float offset);
// The horizontal offset nearest `offset` that keeps the caret (the
// selection's focus end, measured from the start of its line) visible with
// a margin on both sides.
float textInputCaretVisibleScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                 float offset);
// The scroll offset that brings the caret into view: the caret-visible
// offset of a single-line input, the vertical offset of a wrapping input (a
// text_area, or a tall input_field) that brings its selection's focus end
// into its clip, else the node's value unchanged.
float textInputCaretIntoViewScrollOffset(const WidgetNode& node, const WidgetRenderTheme& theme);

// Where an input is seen: `transform` takes its own coordinates to the
// view's, `shown` (view coordinates) is the part of the view that shows it:
// the clips in force on it, within the view's bounds.
struct TextInputSight {
  Affine transform{};
  Rect shown{};
};

// The same offset, moved as little as keeps the caret within the part of
// the input's clip that `sight` shows, where an offset can: the input then
// scrolls as far as puts the caret anywhere in its clip, past what its text
// scrolls otherwise.
float textInputCaretIntoViewScrollOffset(const WidgetNode& node, const WidgetRenderTheme& theme,
                                         const TextInputSight* sight);

// Whether `rect` (the sight's own coordinates) lies wholly in the part of
// the view the sight shows.
bool textInputRectInSight(const TextInputSight& sight, Rect rect);

// The move along the x (or y) axis of the sight's own coordinates, nearest
// 0, that brings `rect` (given in those coordinates) within `inside` along
// that axis and, through the transform, into the part of the view the
// sight shows, `room` from the edges where there is twice as much; none
// when no move does.
std::optional<float> textInputMoveIntoSight(const TextInputSight& sight, Rect rect, Rect inside, bool along_x,
                                            float room);

// The caret of an input with a selection as drawn, in its own coordinates,
// cut to the height of its clip.
std::optional<Rect> textInputShownCaret(const WidgetNode& node, const WidgetRenderTheme& theme);

// Whether the input's clip lies wholly in the part of the view `sight`
// shows (and so does its caret).
bool textInputClipInSight(const WidgetNode& node, const WidgetRenderTheme& theme, const TextInputSight& sight);
// The scroll offset a view takes a text input with when it is given a
// tree: a wrapping input's within what its lines scroll, a single-line
// input's keeping its caret in view when it has a selection, else within
// what its text scrolls.
float textInputInstalledScrollOffset(const WidgetNode& node, const WidgetRenderTheme& theme);

// Where a vertical arrow takes the caret of a wrapping input: the offset
// on the line below (`down`) or above, nearest the caret's x; from the last
// line down the text's end, from the first line up its start.
std::uint64_t textInputVerticalCaretOffset(const WidgetNode& node, const WidgetRenderTheme& theme, bool down);

struct TextRangeBounds {
  std::uint64_t line_count = 0;
  Rect rect;
  bool present = false;
};

// The union of the line rectangles that the byte range [a, b) covers.
TextRangeBounds textRangeBounds(const TextRun& run, const TextLayoutOptions& layout, std::uint64_t a,
                                std::uint64_t b);

// Byte offset of the node's text under a view point; nothing for other
// kinds and for a disabled input. When the input clips its text, a point
// above or below its clip rectangle is taken at the nearest edge (half a
// point inside), where the text is shown.
std::optional<std::uint64_t> textOffsetForWidgetPoint(const WidgetNode& node, Point point,
                                                      const WidgetRenderTheme& theme);

}  // namespace teskar
