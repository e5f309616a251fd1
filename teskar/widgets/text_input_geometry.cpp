#include "teskar/widgets/text_input_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "teskar/base/lazy_tls.hpp"
#include "teskar/text/model/text_measure_generation.hpp"
#include "teskar/text/text_edit_ops.hpp"
#include "teskar/text/text_geometry.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/model/scroll_physics.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"

namespace teskar {
namespace {

bool isSearchKind(WidgetKind kind) { return kind == WidgetKind::search_field || kind == WidgetKind::search_input; }

float textWidth(const WidgetRenderTheme& theme, std::string_view text, float size) {
  return measureTextWidthForFont(theme.text_measurer, theme.base_font_id, text, size);
}

// The figures every operation starts from.
struct InputFigures {
  float text_size = 0;
  float inset = 0;
  TextInputLayout layout = TextInputLayout::single_line;
};

InputFigures inputFigures(const WidgetNode& node, const WidgetRenderTheme& theme) {
  return {textInputFontSize(node, theme), widgetTextInputInset(node, theme).inset, textInputLayout(node, theme)};
}

Rect figuresClip(const WidgetNode& node, const WidgetRenderTheme& theme, const InputFigures& f) {
  return widgetTextInputClipRect(node, theme, f.text_size, f.inset, f.layout);
}

Rect singleLineClip(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float inset) {
  return widgetTextInputClipRect(node, theme, text_size, inset, TextInputLayout::single_line);
}

// The line breaks in `text` before `end`: each starts a line of a
// single-line input, which lays its text out without wrapping.
std::uint64_t lineBreaksBefore(std::string_view text, std::uint64_t end) {
  std::uint64_t count = 0;
  const char* at = text.data();
  const char* const stop = text.data() + std::min<std::uint64_t>(end, text.size());
  // memchr rather than a byte loop: a keystroke counts the breaks before
  // the caret, and a long line has none to find.
  while (at < stop) {
    const void* found = memchr(at, '\n', static_cast<std::size_t>(stop - at));
    if (found == nullptr) break;
    ++count;
    at = static_cast<const char*>(found) + 1;
  }
  return count;
}

// The line a single-line input shows: the one its caret stands on (a line
// break starts a line, and the break's own offset ends the line before),
// or its first line without a selection.
std::uint64_t shownSingleLine(const WidgetNode& node) {
  if (!node.selection_range.set) return 0;
  return lineBreaksBefore(node.text, textCharacterStart(node.text, node.selection_range.value.end));
}

// A single-line input lays its text out without wrapping, so a line break
// in it still starts a line of its own at the text's left edge: its text
// is as wide as its widest line, and the caret stands where its own line
// puts it. A text without line breaks is one line, measured whole.
float singleLineTextWidth(const WidgetRenderTheme& theme, std::string_view text, float text_size) {
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return textWidth(theme, text, text_size);
  float widest = 0;
  std::size_t start = 0;
  for (; end != std::string_view::npos; start = end + 1, end = text.find('\n', start)) {
    widest = std::max(widest, textWidth(theme, text.substr(start, end - start), text_size));
  }
  return std::max(widest, textWidth(theme, text.substr(start), text_size));
}

// The caret's x from the start of its line: offset `k` belongs to the line
// after the last line break before it.
float singleLineCaretX(const WidgetRenderTheme& theme, std::string_view text, std::uint64_t k, float text_size) {
  const std::string_view before = text.substr(0, k);
  // memrchr rather than rfind: the caret is measured at every keystroke,
  // and a long line has no break to find.
  const void* newline = before.empty() ? nullptr : memrchr(before.data(), '\n', before.size());
  if (newline == nullptr) return textWidth(theme, before, text_size);
  return textWidth(theme, before.substr(static_cast<const char*>(newline) - before.data() + 1), text_size);
}

// The room a single-line input keeps beside its caret: a quarter of its
// clip, at most 8; a clip too narrow for the caret and both margins keeps
// the caret whole, between smaller margins.
float caretMargin(float clip_width) {
  return std::min({0.25f * clip_width, 8.0f, std::max((clip_width - 1) / 2, 0.0f)});
}

// Largest horizontal scroll: the text plus the caret's width past the clip.
float overflowPast(float text_width, float clip_width) { return std::max(text_width + 1 - clip_width, 0.0f); }

float horizontalOverflow(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float clip_width) {
  return overflowPast(singleLineTextWidth(theme, node.text, text_size), clip_width);
}

// The offsets a single-line input may be scrolled by.
struct ScrollRange {
  float lowest = 0;
  float highest = 0;

  // An offset that is not a number is 0.
  float clamp(float offset) const { return std::clamp(std::isnan(offset) ? 0.0f : offset, lowest, highest); }
};

// Within what the text scrolls (0 up to its overflow); with a caret, as far
// as puts the caret anywhere within the clip, its text's start at the
// clip's right or its widest line's end at the clip's left. The wider
// range serves a field partly out of sight, whose caret is scrolled into
// the part that is seen (TextInputSight).
ScrollRange singleLineScrollRange(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size,
                                  float clip_width) {
  // The text is measured once: a keystroke in a long line pays for each measure.
  const float width = singleLineTextWidth(theme, node.text, text_size);
  const float overflow = overflowPast(width, clip_width);
  if (!node.selection_range.set) return {0, overflow};
  const float caret_room = std::min(clip_width, 1.0f);
  return {-std::max(clip_width - 1, 0.0f), std::max(width + 1 - caret_room, overflow)};
}

// The offsets a wrapping input of `lines` lines in `clip` may be scrolled
// by: within what its lines scroll (0 up to their overflow); with a caret,
// as far as puts the first line at the clip's bottom or the last at its
// top. The wider range serves an input partly out of sight, whose caret is
// scrolled into the part that is seen (TextInputSight).
ScrollRange wrappingScrollRange(const WidgetNode& node, float text_size, Rect clip, std::uint64_t lines) {
  const float line = 1.25f * text_size;
  const float extent = line * static_cast<float>(lines);
  const float limit = std::max(extent - clip.height, 0.0f);
  if (!node.selection_range.set) return {0, limit};
  return {-std::max(clip.height - line, 0.0f), std::max(limit, extent - std::min(line, clip.height))};
}

// The origin and the run of an input's text; a text area's line count is
// counted unless `known_lines` gives it.
Point inputOrigin(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float inset,
                  TextInputLayout layout, std::optional<std::uint64_t> known_lines, TextLineMarks* marks = nullptr);
TextRun inputRun(const WidgetNode& node, const WidgetRenderTheme& theme, const InputFigures& f,
                 std::optional<std::uint64_t> known_lines, TextLineMarks* marks = nullptr);

// widgetTextInputLineCount, keeping states of its walk in `marks` when given.
std::uint64_t countLines(std::string_view text, std::uint64_t font_id, const TextLayoutOptions& layout,
                         float text_size, TextLineMarks* marks);

TextLayoutOptions layoutOptionsFor(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size,
                                   float inset, TextInputLayout layout) {
  return TextLayoutOptions{
      .measure = theme.text_measurer,
      .max_width = std::max(widgetTextInputClipRect(node, theme, text_size, inset, layout).width, 1.0f),
      .line_height = 1.25f * text_size,
      .wrap = layout == TextInputLayout::wrapping ? TextWrap::word : TextWrap::none,
      .align = TextAlignment::start,
      .overflow = TextOverflow::visible,
  };
}

std::uint64_t nodeLineCount(const WidgetNode& node, const WidgetRenderTheme& theme, const InputFigures& f) {
  return widgetTextInputLineCount(node.text, theme.base_font_id,
                                  layoutOptionsFor(node, theme, f.text_size, f.inset, f.layout), f.text_size);
}

// The selection's focus end (the caret), limited to the text and moved back
// to the first byte of its character.
std::uint64_t caretOffset(const WidgetNode& node) {
  return textCharacterStart(node.text, node.selection_range.value.end);
}

}  // namespace

float textInputFontSize(const WidgetNode& node, const WidgetRenderTheme& theme) {
  return sizedTextSize(theme.body_text_size, node.size);
}

TextInputLayout textInputLayout(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (node.kind == WidgetKind::text_area) return TextInputLayout::wrapping;
  const float line_height = 1.25f * textInputFontSize(node, theme);
  if (node.kind == WidgetKind::input_field && node.frame.height >= 2.25f * line_height) {
    return TextInputLayout::wrapping;
  }
  return TextInputLayout::single_line;
}

float textInputTrailingInset(const WidgetNode& node, float text_size, float inset) {
  const float box = std::max(text_size - 4, 8.0f);
  if (node.kind == WidgetKind::search_input) return inset + box;
  if (node.kind == WidgetKind::search_field && !node.text.empty() && node.disabled == 0) return inset + box;
  return inset;
}

TextLayoutOptions textInputLayoutOptions(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const InputFigures f = inputFigures(node, theme);
  return layoutOptionsFor(node, theme, f.text_size, f.inset, f.layout);
}

TextRun textInputRun(const WidgetNode& node, const WidgetRenderTheme& theme) {
  return inputRun(node, theme, inputFigures(node, theme), std::nullopt);
}

TextRun textInputRun(const WidgetNode& node, const WidgetRenderTheme& theme, TextLineMarks& marks) {
  marks.clear();
  return inputRun(node, theme, inputFigures(node, theme), std::nullopt, &marks);
}

namespace {

TextRun inputRun(const WidgetNode& node, const WidgetRenderTheme& theme, const InputFigures& f,
                 std::optional<std::uint64_t> known_lines, TextLineMarks* marks) {
  const Point origin = inputOrigin(node, theme, f.text_size, f.inset, f.layout, known_lines, marks);
  TextRun run;
  run.font_id = theme.base_font_id;
  run.text = node.text;
  run.options = layoutOptionsFor(node, theme, f.text_size, f.inset, f.layout);
  run.has_options = 1;
  run.size = f.text_size;
  const Point snapped = snapTextOrigin(theme, origin);
  run.x = snapped.x;
  run.y = snapped.y;
  return run;
}

}  // namespace

TextInputInset widgetTextInputInset(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float df = widgetDensityFactor(theme);
  const float sf = widgetSizeFactor(node.size);
  const float padding = applySizeStep(theme, node.size, theme.spacing_medium);
  float inset = padding * df;
  if (isSearchKind(node.kind)) {
    const float icon_box = std::max(8 * df * sf, textInputFontSize(node, theme) - 2);
    inset += icon_box + applySizeStep(theme, node.size, theme.spacing_small) * df;
  }
  return {inset, padding, sf};
}

Rect widgetTextInputClipRect(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float inset,
                             TextInputLayout layout) {
  const Rect b = standardizedRect(node.frame);
  // The box is at least one line square, or the frame where that is
  // smaller: insets and paddings too wide for the frame give way, in
  // proportion, so that the caret and what is typed still show.
  const float line = 1.25f * text_size;
  const float trailing = textInputTrailingInset(node, text_size, inset);
  float leading = std::min(inset, b.width);
  float width = std::max(b.width - inset - trailing, 0.0f);
  const float least_width = std::min(b.width, line);
  if (width < least_width) {
    leading = inset + trailing > 0 ? inset * (b.width - least_width) / (inset + trailing) : 0.0f;
    width = least_width;
  }
  if (layout == TextInputLayout::single_line) {
    const float v = std::max((node.frame.height - line) / 2, 0.0f);
    return {b.x + leading, b.y + std::min(v, b.height), width, std::max(b.height - 2 * v, 0.0f)};
  }
  float v = applySizeStep(theme, node.size, theme.spacing_small) * widgetDensityFactor(theme);
  float height = std::max(b.height - 2 * v, 0.0f);
  const float least_height = std::min(b.height, line);
  if (height < least_height) {
    v = (b.height - least_height) / 2;
    height = least_height;
  }
  return {b.x + leading, b.y + std::min(v, b.height), width, height};
}

Point widgetTextInputOrigin(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float inset,
                            TextInputLayout layout) {
  return inputOrigin(node, theme, text_size, inset, layout, std::nullopt);
}

namespace {

Point inputOrigin(const WidgetNode& node, const WidgetRenderTheme& theme, float text_size, float inset,
                  TextInputLayout layout, std::optional<std::uint64_t> known_lines, TextLineMarks* marks) {
  const Rect clip = widgetTextInputClipRect(node, theme, text_size, inset, layout);
  const float line = 1.25f * text_size;
  if (layout == TextInputLayout::wrapping) {
    // Every wrapping input scrolls its lines within its clip.
    const std::uint64_t lines =
        known_lines ? *known_lines
                    : countLines(node.text, theme.base_font_id, layoutOptionsFor(node, theme, text_size, inset, layout),
                                 text_size, marks);
    const float scroll = wrappingScrollRange(node, text_size, clip, lines).clamp(node.value);
    return {clip.x, clip.y + text_size - scroll};
  }
  const float scroll = singleLineScrollRange(node, theme, text_size, clip.width).clamp(node.value);
  // The line the input shows stands where its one line is centred.
  const Rect& b = node.frame;
  const float shown = line * static_cast<float>(shownSingleLine(node));
  return {clip.x - scroll, b.y + std::max(text_size, text_size + (b.height - line) / 2) - shown};
}

}  // namespace

bool widgetTextInputClipsText(const WidgetNode& node, const WidgetRenderTheme& theme, TextInputLayout layout,
                              float text_size, float inset) {
  // A wrapping input scrolls its lines within its clip.
  if (node.kind == WidgetKind::text_area || layout == TextInputLayout::wrapping) return true;
  const float clip_width = singleLineClip(node, theme, text_size, inset).width;
  if (!node.text.empty()) {
    // A single line shows one of its lines: one broken by a line break
    // keeps the others out; and a line wider than the clip, with the caret,
    // is cut to it.
    if (node.text.find('\n') != std::string_view::npos) return true;
    return textWidth(theme, node.text, text_size) + 1 > clip_width;
  }
  std::string_view shown = node.placeholder;
  const bool label_stands_in = isSearchKind(node.kind) || node.kind == WidgetKind::select;
  if (shown.empty() && label_stands_in) shown = node.accessibility_label;
  if (shown.empty()) return false;
  return textWidth(theme, shown, text_size) > clip_width;
}

std::optional<Rect> textInputClearButtonRect(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (node.kind != WidgetKind::search_field || node.text.empty() || node.disabled != 0) return std::nullopt;
  const float edge = applySizeStep(theme, node.size, theme.spacing_medium) * widgetDensityFactor(theme);
  const float side = std::max(textInputFontSize(node, theme) - 4, 8.0f);
  const Rect& b = node.frame;
  return Rect{b.x + b.width - edge - side, b.y + std::max((b.height - side) / 2, 0.0f), side, side};
}

std::uint64_t widgetTextInputLineCount(std::string_view text, std::uint64_t font_id, const TextLayoutOptions& layout,
                                       float text_size) {
  return countLines(text, font_id, layout, text_size, nullptr);
}

namespace {

// The lines the last text counted on this thread breaks into: a copy of the
// text, what it was laid out with, its line count and walk states kept
// along the count (they walk the copy). An edit counts a text area's lines
// for its caret's scroll offset and the drawing counts them again for the
// text's origin, most often of one text: the second count is read here.
struct CountedLines {
  char text[kTextEditBufferBytes];
  std::size_t size = 0;
  bool valid = false;
  std::uint64_t font_id = 0;
  float text_size = 0;
  TextLayoutOptions layout{};
  std::uint64_t generation = 0;
  std::uint64_t count = 0;
  TextLineMarks marks;
};

bool sameLayout(const TextLayoutOptions& a, const TextLayoutOptions& b) {
  return a.measure == b.measure && a.max_width == b.max_width && a.line_height == b.line_height &&
         a.wrap == b.wrap && a.align == b.align && a.overflow == b.overflow;
}

bool countedAlready(const CountedLines& c, std::string_view text, std::uint64_t font_id,
                    const TextLayoutOptions& layout, float text_size, std::uint64_t generation) {
  return c.valid && c.size == text.size() && c.font_id == font_id && c.text_size == text_size &&
         sameLayout(c.layout, layout) && c.generation == generation &&
         std::memcmp(c.text, text.data(), text.size()) == 0;
}

// The counted lines of `text`, counted now unless they were last time.
// Texts longer than the copy holds give none.
const CountedLines* countedLines(std::string_view text, std::uint64_t font_id, const TextLayoutOptions& layout,
                                 float text_size) {
  if (text.size() > kTextEditBufferBytes) return nullptr;
  CountedLines& c = LazyTls<CountedLines>::get();
  const std::uint64_t generation = textMeasureGeneration().load(std::memory_order_relaxed);
  if (countedAlready(c, text, font_id, layout, text_size, generation)) return &c;
  c.valid = false;
  std::memcpy(c.text, text.data(), text.size());
  c.size = text.size();
  c.font_id = font_id;
  c.text_size = text_size;
  c.layout = layout;
  c.generation = generation;
  // One walk over the lines, which looks the platform's advances of the
  // text up once rather than once per line.
  const TextRun run{.font_id = font_id,
                    .text = std::string_view(c.text, c.size),
                    .options = layout,
                    .has_options = 1,
                    .size = text_size};
  TextLineIterator lines = TextLineIterator::start(run, layout);
  c.marks.clear();
  c.count = 0;
  while (c.marks.next(lines)) ++c.count;
  c.valid = true;
  return &c;
}

std::uint64_t countLines(std::string_view text, std::uint64_t font_id, const TextLayoutOptions& layout,
                         float text_size, TextLineMarks* marks) {
  if (text.empty()) return 1;
  if (const CountedLines* counted = countedLines(text, font_id, layout, text_size)) {
    if (marks != nullptr) *marks = counted->marks;
    return std::max<std::uint64_t>(counted->count, 1);
  }
  const TextRun run{.font_id = font_id, .text = text, .options = layout, .has_options = 1, .size = text_size};
  TextLineIterator lines = TextLineIterator::start(run, layout);
  std::uint64_t count = 0;
  if (marks != nullptr) {
    while (marks->next(lines)) ++count;
  } else {
    while (lines.next()) ++count;
  }
  return std::max<std::uint64_t>(count, 1);
}

}  // namespace

TextLineIterator textLineWalkStart(const TextLineMarks& marks, TextLineIterator first, std::uint64_t at) {
  std::size_t low = 0;
  std::size_t high = std::min(marks.count, TextLineMarks::kCapacity);
  std::optional<std::size_t> start;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    TextLineIterator probe = marks.states[middle];
    const std::optional<TextLine> line = probe.next();
    if (line && line->byte_start < at) {
      start = middle;
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return start ? marks.states[*start] : first;
}

std::optional<Rect> textInputViewportForWidget(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (!isEditableTextKind(node.kind) || node.disabled != 0) return std::nullopt;
  return figuresClip(node, theme, inputFigures(node, theme));
}

float textInputContentExtentForWidget(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (!isEditableTextKind(node.kind)) return 0;
  const InputFigures f = inputFigures(node, theme);
  return 1.25f * f.text_size * static_cast<float>(nodeLineCount(node, theme, f));
}

namespace {

float maxScrollOffsetForLines(const WidgetNode& node, const WidgetRenderTheme& theme, const InputFigures& f,
                              std::uint64_t lines) {
  const float extent = 1.25f * f.text_size * static_cast<float>(lines);
  return std::max(extent - figuresClip(node, theme, f).height, 0.0f);
}

// The caret of the input scrolled by `offset`, in its own coordinates.
std::optional<Rect> caretAtOffset(WidgetNode node, const WidgetRenderTheme& theme, float offset) {
  node.value = offset;
  const TextRun run = textInputRun(node, theme);
  return layoutTextCaretRect(run, run.options, caretOffset(node));
}

}  // namespace

float textInputMaxScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (!isEditableTextKind(node.kind)) return 0;
  const InputFigures f = inputFigures(node, theme);
  return maxScrollOffsetForLines(node, theme, f, nodeLineCount(node, theme, f));
}

float clampedTextInputHorizontalScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                      float offset) {
  if (!isEditableTextKind(node.kind) || node.text.empty()) return 0;
  const InputFigures f = inputFigures(node, theme);
  if (f.layout == TextInputLayout::wrapping) return 0;
  const float clip_width = singleLineClip(node, theme, f.text_size, f.inset).width;
  return clampScrollOffset(offset, horizontalOverflow(node, theme, f.text_size, clip_width));
}

float textInputCaretVisibleScrollOffsetForWidget(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                 float offset) {
  const float current = clampedTextInputHorizontalScrollOffsetForWidget(node, theme, offset);
  if (!isEditableTextKind(node.kind) || !node.selection_range.set) return current;
  const InputFigures f = inputFigures(node, theme);
  if (f.layout == TextInputLayout::wrapping) return current;
  const float clip_width = singleLineClip(node, theme, f.text_size, f.inset).width;
  const float x = singleLineCaretX(theme, node.text, caretOffset(node), f.text_size);
  const float margin = caretMargin(clip_width);
  // The caret keeps its margin on both sides where it can; when the two
  // bounds conflict the left margin wins.
  const float keep_right = std::max(current, x + 1 + margin - clip_width);
  return clampedTextInputHorizontalScrollOffsetForWidget(node, theme, std::min(keep_right, x - margin));
}

float textInputInstalledScrollOffset(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (!isEditableTextKind(node.kind)) return node.value;
  const InputFigures f = inputFigures(node, theme);
  const Rect clip = figuresClip(node, theme, f);
  // An offset within what an input with a caret may scroll stays when it
  // shows the caret within the clip (past what the text scrolls, the caret
  // was last scrolled there, into the part of an input partly out of
  // sight); another is brought to one that shows the caret, within what
  // the text scrolls.
  constexpr float kSlack = 1.0f / 64;
  const auto within = [](const ScrollRange& range, float offset) {
    return offset >= range.lowest - kSlack && offset <= range.highest + kSlack;
  };
  if (f.layout == TextInputLayout::wrapping) {
    const std::uint64_t lines = nodeLineCount(node, theme, f);
    const float limit = maxScrollOffsetForLines(node, theme, f, lines);
    const ScrollRange wide = wrappingScrollRange(node, f.text_size, clip, lines);
    if (!node.selection_range.set || (node.value >= 0 && node.value <= limit) || !within(wide, node.value)) {
      return clampScrollOffset(node.value, limit);
    }
    const float kept = wide.clamp(node.value);
    const std::optional<Rect> caret = caretAtOffset(node, theme, kept);
    if (caret && std::min(caret->y + caret->height, clip.y + clip.height) - std::max(caret->y, clip.y) >=
                     std::min(caret->height, clip.height) - kSlack) {
      return kept;
    }
    return clampScrollOffset(node.value, limit);
  }
  if (!node.selection_range.set) return clampedTextInputHorizontalScrollOffsetForWidget(node, theme, node.value);
  const ScrollRange wide = singleLineScrollRange(node, theme, f.text_size, clip.width);
  if (within(wide, node.value)) {
    const float kept = wide.clamp(node.value);
    const float at = singleLineCaretX(theme, node.text, caretOffset(node), f.text_size) - kept;
    if (at >= -kSlack && at + std::min(clip.width, 1.0f) <= clip.width + kSlack) return kept;
  }
  return textInputCaretVisibleScrollOffsetForWidget(node, theme, node.value);
}

namespace {

// The values t for which lo <= k·t + c <= hi.
struct Span {
  float lo = -std::numeric_limits<float>::infinity();
  float hi = std::numeric_limits<float>::infinity();

  void keep(float k, float c, float low, float high) {
    if (k > 0) {
      lo = std::max(lo, (low - c) / k);
      hi = std::min(hi, (high - c) / k);
    } else if (k < 0) {
      lo = std::max(lo, (high - c) / k);
      hi = std::min(hi, (low - c) / k);
    } else if (!(low <= c && c <= high)) {
      lo = std::numeric_limits<float>::infinity();
    }
  }
  void keep(const Span& other) {
    lo = std::max(lo, other.lo);
    hi = std::min(hi, other.hi);
  }
  bool empty() const { return !(lo <= hi); }
};

// The moves t along x (or y) that keep `rect`, moved by t, within `inside`
// along that axis.
Span movesWithin(Rect rect, Rect inside, bool along_x) {
  const Rect r = standardizedRect(rect);
  const Rect box = standardizedRect(inside);
  Span span;
  if (along_x) {
    span.keep(1, r.x, box.x, box.x + box.width - r.width);
  } else {
    span.keep(1, r.y, box.y, box.y + box.height - r.height);
  }
  return span;
}

// The moves t along x (or y) of the sight's own coordinates that keep each
// corner of `rect`, moved by t, through the sight's transform within the
// part of the view the sight shows.
Span movesInSight(const TextInputSight& sight, Rect rect, bool along_x) {
  const float* m = sight.transform.m;
  const Rect shown = standardizedRect(sight.shown);
  const Rect r = standardizedRect(rect);
  const Point corners[] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}};
  Span span;
  for (const Point c : corners) {
    // The corner moved by t: (c.x + t, c.y) or (c.x, c.y + t), in the view.
    span.keep(along_x ? m[0] : m[2], m[0] * c.x + m[2] * c.y + m[4], shown.x, shown.x + shown.width);
    span.keep(along_x ? m[1] : m[3], m[1] * c.x + m[3] * c.y + m[5], shown.y, shown.y + shown.height);
  }
  return span;
}

// The moves t along x (or y), within `within`, that bring some point of
// the segment down the middle of `rect` into the part of the view the
// sight shows. They are the t of the points (t, y) that keep the segment's
// point at y, moved by t, within the shown part: a convex polygon cut by
// eight half-planes, whose least and greatest t stand at corners where two
// of their edges meet.
Span movesPartlyInSight(const TextInputSight& sight, Rect rect, bool along_x, Span within) {
  if (within.empty()) return within;
  const Rect r = standardizedRect(rect);
  const Rect shown = standardizedRect(sight.shown);
  const float* m = sight.transform.m;
  const double mx = r.x + r.width / 2;
  const double ex = along_x ? 1 : 0;
  const double ey = along_x ? 0 : 1;
  // The view's x and y of the point at y moved by t: k_t·t + k_y·y + k.
  const double xt = m[0] * ex + m[2] * ey, xy = m[2], xk = m[0] * mx + m[4];
  const double yt = m[1] * ex + m[3] * ey, yy = m[3], yk = m[1] * mx + m[5];
  struct Half {
    double a, b, c;  // a·t + b·y <= c
  };
  const Half halves[] = {
      {xt, xy, shown.x + shown.width - xk}, {-xt, -xy, xk - shown.x},
      {yt, yy, shown.y + shown.height - yk}, {-yt, -yy, yk - shown.y},
      {0, 1, r.y + r.height}, {0, -1, -r.y},
      {1, 0, within.hi}, {-1, 0, -within.lo},
  };
  const auto holds = [&](double t, double y) {
    for (const Half& h : halves) {
      const double v = h.a * t + h.b * y;
      if (v > h.c + 1e-9 * (std::fabs(h.a * t) + std::fabs(h.b * y) + std::fabs(h.c)) + 1e-9) return false;
    }
    return true;
  };
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < std::size(halves); ++i) {
    for (std::size_t j = i + 1; j < std::size(halves); ++j) {
      const Half& p = halves[i];
      const Half& q = halves[j];
      const double det = p.a * q.b - q.a * p.b;
      if (!(std::fabs(det) > 1e-12 * (std::fabs(p.a * q.b) + std::fabs(q.a * p.b)))) continue;
      const double t = (p.c * q.b - q.c * p.b) / det;
      const double y = (p.a * q.c - q.a * p.c) / det;
      if (!std::isfinite(t) || !std::isfinite(y) || !holds(t, y)) continue;
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
  }
  if (!(lo <= hi)) return {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  return {std::max(static_cast<float>(lo), within.lo), std::min(static_cast<float>(hi), within.hi)};
}

// The caret's rectangle as drawn within the clip: a line taller than its
// clip shows as much as the clip holds.
Rect caretWithinClip(Rect caret, Rect clip) {
  const float top = std::max(caret.y, clip.y);
  caret.height = std::max(std::min(caret.y + caret.height, clip.y + clip.height) - top, 0.0f);
  caret.y = top;
  return caret;
}

// `offset`, which brings the caret into the clip, moved as little as keeps
// the caret within the part of the input the sight shows, `room` (at most
// half the part) inside its edges; unchanged when no offset can.
float caretOffsetInSight(const WidgetNode& node, const WidgetRenderTheme& theme, const TextInputSight& sight,
                         float offset, float room) {
  const InputFigures f = inputFigures(node, theme);
  const Rect clip = figuresClip(node, theme, f);
  if (textInputRectInSight(sight, clip)) return offset;
  const std::optional<Rect> caret = caretAtOffset(node, theme, offset);
  if (!caret) return offset;
  const bool single = f.layout == TextInputLayout::single_line;
  const Rect seen = single ? caretWithinClip(*caret, clip) : *caret;
  const std::optional<float> moved = textInputMoveIntoSight(sight, seen, clip, single, room);
  if (!moved || *moved == 0) return offset;
  const float move = *moved;
  // The text moves with the caret: scrolling by d moves it by -d.
  if (single) return singleLineScrollRange(node, theme, f.text_size, clip.width).clamp(offset - move);
  return wrappingScrollRange(node, f.text_size, clip, nodeLineCount(node, theme, f)).clamp(offset - move);
}

}  // namespace

bool textInputRectInSight(const TextInputSight& sight, Rect rect) {
  const Span span = movesInSight(sight, rect, true);
  return !span.empty() && span.lo <= 0 && 0 <= span.hi;
}

std::optional<float> textInputMoveIntoSight(const TextInputSight& sight, Rect rect, Rect inside, bool along_x,
                                            float room) {
  const Span within = movesWithin(rect, inside, along_x);
  Span moves = within;
  moves.keep(movesInSight(sight, rect, along_x));
  // Where no move within `inside` brings the whole rectangle into sight,
  // part of it comes in.
  if (moves.empty()) moves = movesPartlyInSight(sight, rect, along_x, within);
  if (moves.empty()) return std::nullopt;
  const float margin = std::clamp(room, 0.0f, (moves.hi - moves.lo) / 2);
  return std::clamp(0.0f, moves.lo + margin, moves.hi - margin);
}

std::optional<Rect> textInputShownCaret(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (!isEditableTextKind(node.kind) || !node.selection_range.set) return std::nullopt;
  const InputFigures f = inputFigures(node, theme);
  const std::optional<Rect> caret = caretAtOffset(node, theme, node.value);
  if (!caret) return std::nullopt;
  return caretWithinClip(*caret, figuresClip(node, theme, f));
}

bool textInputClipInSight(const WidgetNode& node, const WidgetRenderTheme& theme, const TextInputSight& sight) {
  return textInputRectInSight(sight, figuresClip(node, theme, inputFigures(node, theme)));
}

float textInputCaretIntoViewScrollOffset(const WidgetNode& node, const WidgetRenderTheme& theme,
                                         const TextInputSight* sight) {
  const float offset = textInputCaretIntoViewScrollOffset(node, theme);
  if (sight == nullptr || !isEditableTextKind(node.kind) || !node.selection_range.set || node.disabled != 0) {
    return offset;
  }
  const InputFigures f = inputFigures(node, theme);
  if (f.layout == TextInputLayout::single_line) {
    const float clip_width = singleLineClip(node, theme, f.text_size, f.inset).width;
    return caretOffsetInSight(node, theme, *sight, offset, caretMargin(clip_width));
  }
  return caretOffsetInSight(node, theme, *sight, offset, 2);
}

float textInputCaretIntoViewScrollOffset(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (!isEditableTextKind(node.kind)) return node.value;
  if (textInputLayout(node, theme) == TextInputLayout::single_line) {
    return textInputCaretVisibleScrollOffsetForWidget(node, theme, node.value);
  }
  if (!node.selection_range.set) return node.value;
  const std::optional<Rect> viewport = textInputViewportForWidget(node, theme);
  if (!viewport) return node.value;
  // The selection's focus end is followed, whether or not the selection
  // is collapsed: it is where the caret is drawn, and where a selection
  // that is extended grows.
  const std::uint64_t focus = caretOffset(node);
  // The lines are counted once, for the run's origin and the scroll limit
  // (and kept for the drawing, which counts them again); the caret's line is
  // then found from the walk state kept nearest before it, and the caret
  // laid out from there, at the origin the count gives.
  const InputFigures f = inputFigures(node, theme);
  const TextRun placed = inputRun(node, theme, f, 1);
  const CountedLines* counted =
      node.text.empty() ? nullptr : countedLines(node.text, theme.base_font_id, placed.options, f.text_size);
  const std::uint64_t lines = counted != nullptr ? std::max<std::uint64_t>(counted->count, 1)
                                                 : countLines(node.text, theme.base_font_id, placed.options,
                                                              f.text_size, nullptr);
  TextLineIterator walk = TextLineIterator::start(placed, placed.options);
  if (counted != nullptr) walk = textLineWalkStart(counted->marks, walk, focus);
  walk.moveTo(placed.x, placed.y);
  TextCaretLineSearch search = TextCaretLineSearch::of(node.text, focus);
  while (!search.settled && search.next(walk)) {
  }
  if (!search.found) return node.value;
  // The caret where the text stands once its offset is within what its
  // lines scroll.
  const float limit = maxScrollOffsetForLines(node, theme, f, lines);
  float scroll = clampScrollOffset(node.value, limit);
  WidgetNode within = node;
  within.value = scroll;
  const TextRun run = inputRun(within, theme, f, lines);
  search.from.moveTo(run.x, run.y);
  const std::optional<Rect> caret = layoutTextCaretRectFrom(search.from, focus);
  if (!caret) return node.value;
  // The caret comes 2 points inside the edge it passed, or less where the
  // viewport has less room around it.
  const float slack = std::clamp((viewport->height - caret->height) / 2, 0.0f, 2.0f);
  if (caret->y < viewport->y) {
    scroll -= viewport->y - caret->y + slack;
  } else if (caret->y + caret->height > viewport->y + viewport->height) {
    scroll += caret->y + caret->height - (viewport->y + viewport->height) + slack;
  }
  return clampScrollOffset(scroll, limit);
}

std::uint64_t textInputVerticalCaretOffset(const WidgetNode& node, const WidgetRenderTheme& theme, bool down) {
  const std::uint64_t length = node.text.size();
  const std::uint64_t focus = node.selection_range.set ? caretOffset(node) : length;
  const TextRun run = textInputRun(node, theme);
  const std::optional<Rect> caret = layoutTextCaretRect(run, run.options, focus);
  if (!caret) return focus;
  const float line = textLineHeight(run.options.line_height, run.size);
  // The caret's line, counted from the first line's top.
  const float first_top = run.y - run.size;
  const float index = line > 0 ? std::round((caret->y - first_top) / line) : 0;
  if (!down && !(index > 0)) return 0;
  const std::uint64_t lines = widgetTextInputLineCount(node.text, run.font_id, run.options, run.size);
  if (down && !(index + 1 < static_cast<float>(lines))) return length;
  // The middle of the line above or below, at the caret's x.
  const float y = caret->y + (down ? 1.5f : -0.5f) * line;
  return textCharacterStart(node.text, layoutTextOffsetForPoint(run, run.options, caret->x, y).value_or(focus));
}

TextRangeBounds textRangeBounds(const TextRun& run, const TextLayoutOptions& layout, std::uint64_t a,
                                std::uint64_t b) {
  const std::uint64_t first = textCharacterStart(run.text, a);
  const std::uint64_t second = textCharacterStart(run.text, b);
  const std::uint64_t lo = std::min(first, second);
  const std::uint64_t hi = std::max(first, second);
  TextRangeBounds bounds;
  if (lo == hi) return bounds;
  const std::uint64_t length = run.text.size();
  TextLineIterator lines = TextLineIterator::start(run, layout);
  const float line_height = lines.line_height;
  while (const std::optional<TextLine> line = lines.next()) {
    const std::uint64_t start = std::min(line->byte_start, length);
    const std::uint64_t end = std::min(line->byte_start + line->byte_length, length);
    if (end <= lo || start >= hi) continue;
    const float x0 = textLineCaretX(run, *line, std::max(start, lo));
    const float x1 = textLineCaretX(run, *line, std::min(end, hi));
    const Rect piece{std::min(x0, x1), line->y, std::max(std::fabs(x1 - x0), 1.0f), std::max(line_height, 1.0f)};
    if (bounds.line_count == 0) {
      bounds.rect = piece;
    } else {
      const float left = std::min(bounds.rect.x, piece.x);
      const float top = std::min(bounds.rect.y, piece.y);
      const float right = std::max(bounds.rect.x + bounds.rect.width, piece.x + piece.width);
      const float bottom = std::max(bounds.rect.y + bounds.rect.height, piece.y + piece.height);
      bounds.rect = {left, top, right - left, bottom - top};
    }
    ++bounds.line_count;
  }
  bounds.present = bounds.line_count > 0;
  return bounds;
}

std::optional<std::uint64_t> textOffsetForWidgetPoint(const WidgetNode& node, Point point,
                                                      const WidgetRenderTheme& theme) {
  if (!isEditableTextKind(node.kind) || node.disabled != 0) return std::nullopt;
  const InputFigures f = inputFigures(node, theme);
  const TextRun run = inputRun(node, theme, f, std::nullopt);
  if (!widgetTextInputClipsText(node, theme, f.layout, f.text_size, f.inset)) {
    return layoutTextOffsetForPoint(run, run.options, point.x, point.y);
  }
  // An input that clips shows its text only within its clip: a point above
  // or below it (on the padding) is taken at the clip's nearest edge, half a
  // point inside, so it lands on a line shown there rather than on one
  // scrolled or laid out past the clip.
  const Rect clip = figuresClip(node, theme, f);
  const float bottom = clip.y + std::max(clip.height - 0.5f, 0.0f);
  const float y = point.y < clip.y ? clip.y : point.y > bottom ? bottom : point.y;
  return layoutTextOffsetForPoint(run, run.options, point.x, y);
}

}  // namespace teskar
