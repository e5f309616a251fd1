/*
 * Turns byte offsets in a text (a caret, a selection, a composition range) into fill, clip and
 * text commands appended to a Builder. The editable functions take a run from the caller, get
 * rectangles from the text geometry, snap them to the theme's pixels and derive a diff id per
 * rectangle. Commands land in call order, so the highlight has to be emitted before the selected
 * glyphs that go over it. emitStaticTextSelection instead rebuilds the layout from the node,
 * through staticTextDrawText for plain text or textNodeSpanLayout for spans, so the highlight fits
 * the glyphs as long as they are drawn from that same layout.
 */
#include "teskar/widgets/text_editing_drawing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/text/text_geometry.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/control_emit_support.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/widget_metrics.hpp"
#include "teskar/widgets/widget_tokens.hpp"

namespace teskar {
namespace {

// Sizes the fixed arrays below alike, so an index valid in the rectangle storage is also valid in
// the clips, the line spans and RectList.
constexpr std::size_t kSelectionRectLimit = 64;

using SelectionRects = std::array<TextSelectionRect, kSelectionRectLimit>;

// Editable-text ids: widget × 16 + part, the widget id itself when that
// wraps to 0, and 0 for anonymous widgets.
std::uint64_t editableDiffId(std::uint64_t widget_id, std::uint64_t part) {
  // With widget 2, part 3 gives 35. Widget 2^60 with part 0 wraps to 0 and yields 2^60, while its
  // part 1 yields plain 1.
  const std::uint64_t id = widgetDiffId(widget_id, part);
  return id == 0 ? widget_id : id;
}

// Maps a rectangle's index to its part. First part 3 with base 12 gives parts 3, 12, 13, 14; a
// base of 0 means none was given, and the parts run on as 3, 4, 5, 6.
std::uint64_t rectPart(std::size_t i, std::uint64_t first_part, std::uint64_t part_base) {
  if (i == 0) return first_part;
  return part_base != 0 ? part_base + i - 1 : first_part + i;
}

// Both edges of each axis on whole device pixels when the theme snaps
// frames; negative sizes are folded first.
Rect snapTextRect(const WidgetRenderTheme& theme, Rect rect) { return snapWidgetRect(theme, standardizedRect(rect)); }

Rect rectOf(const TextSelectionRect& r) { return {r.x, r.y, r.width, r.height}; }

// Changes its own copy, so the caller's run keeps its colour for the glyphs outside the selection.
TextRun withColor(TextRun run, Color color) {
  run.color = color;
  return run;
}

// Cutting the capacity to the array's size keeps first(limit) within bounds. The result is a view
// that owns nothing, so callers keep it and the storage in one scope.
std::span<TextSelectionRect> selectionRects(const TextRun& run, const TextLayoutOptions& options,
                                            std::uint64_t start, std::uint64_t end, std::size_t capacity,
                                            SelectionRects& storage) {
  const std::size_t limit = capacity < kSelectionRectLimit ? capacity : kSelectionRectLimit;
  return layoutTextSelectionRects(run, options, start, end, std::span(storage).first(limit));
}

Color palette(const WidgetRenderTheme& theme, ThemeColor name) { return themeColor(theme, name); }

// The node holds a plain number; one above 2 falls back to start.
TextAlignment nodeAlignment(const WidgetNode& node) {
  return node.text_alignment <= 2 ? static_cast<TextAlignment>(node.text_alignment) : TextAlignment::start;
}

// The scale is tested along with the flag because textNodeSpanLayout divides by snap_scale once
// this holds.
bool snapsText(const WidgetRenderTheme& theme) { return theme.snap_text != 0 && snapScaleUsable(theme.snap_scale); }

// The selection of a static node, limited to its text, on character
// starts and ordered.
struct ByteSpan {
  // Byte offsets into the node's text, end exclusive.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Both ends move back to a character start before they are compared. Offsets 4 and 1 in "hello"
// become 1 to 4. Offsets 2 and 3 inside a three-byte character starting at byte 1 both become 1,
// an empty span that emitStaticTextSelection skips.
ByteSpan normalisedSelection(const WidgetNode& node) {
  const std::uint64_t a = textCharacterStart(node.text, node.selection_range.value.start);
  const std::uint64_t b = textCharacterStart(node.text, node.selection_range.value.end);
  return a <= b ? ByteSpan{a, b} : ByteSpan{b, a};
}

// The first `count` entries are filled. Whoever adds one must keep count at or below
// kSelectionRectLimit.
struct RectList {
  std::array<Rect, kSelectionRectLimit> rects{};
  std::size_t count = 0;
};

void plainSelectionRects(const WidgetNode& node, const WidgetRenderTheme& theme, ByteSpan selection,
                         RectList& out) {
  // Selection geometry comes from the very run and options the text is drawn with, so alignment
  // and overflow apply to both. selectionRects returns at most 64 rectangles, so a list that
  // starts empty cannot overflow.
  const TextRun run = staticTextDrawText(node, theme);
  SelectionRects storage;
  for (const TextSelectionRect& r : selectionRects(run, run.options, selection.start, selection.end,
                                                   kSelectionRectLimit, storage)) {
    out.rects[out.count++] = rectOf(r);
  }
}

// Where each span of a node starts in the node's text (the spans' texts in
// order), and so where each fragment does.
class SpanStarts {
 public:
  // Sums the text sizes of the preceding spans: "ab ", "cd" and "\nef" start at 0, 3 and 5. The
  // node is held by reference and must outlive this object.
  explicit SpanStarts(const WidgetNode& node) : node_(node) {
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < node.spans.size() && i < kTextSpanLimit; ++i) {
      starts_[i] = at;
      at += node.spans[i].text.size();
    }
  }

  // The fragment's first byte in the node's text; none for a fragment
  // without text or of no span.
  std::optional<std::uint64_t> of(const TextSpanFragment& f) const {
    // The index is checked before it is used on the spans and on starts_. The pointer difference
    // below needs f.text to be a view into its span's own text. For a fragment "ef" of the span
    // "\nef" starting at 5, it gives 5 + 1 = 6.
    if (f.span_index >= node_.spans.size() || f.span_index >= kTextSpanLimit || f.text.empty()) return std::nullopt;
    const TextSpan& span = node_.spans[f.span_index];
    return starts_[f.span_index] + static_cast<std::uint64_t>(f.text.data() - span.text.data());
  }

 private:
  const WidgetNode& node_;
  std::array<std::uint64_t, kTextSpanLimit> starts_{};
};

// Pieces of the selection in each laid-out fragment, joined per line.
void spanSelectionRects(const WidgetNode& node, const WidgetRenderTheme& theme, ByteSpan selection,
                        RectList& out) {
  const TextNodeSpanLayout layout = textNodeSpanLayout(node, theme);
  std::array<TextSpanFragment, kTextSpanFragmentLimit> fragments;
  const TextSpanLayout laid_out = layoutTextSpans(node.spans, layout.options, fragments);
  const SpanStarts starts(node);
  const float line_height = laid_out.line_height;
  // last_line has a meaning once out.count is above 0. x1 and x2 are the running extent of the
  // current line, measured from the content origin.
  std::uint64_t last_line = 0;
  float x1 = 0;
  float x2 = 0;
  for (const TextSpanFragment& f : laid_out.fragments) {
    const std::optional<std::uint64_t> start = starts.of(f);
    if (!start) continue;
    const TextSpan& span = node.spans[f.span_index];
    const std::uint64_t fs = *start;
    const std::uint64_t fe = fs + f.text.size();
    // Half-open overlap: a fragment that merely touches an end of the selection is skipped.
    // Otherwise it would add a sliver, since widths are raised to at least 1 below.
    if (!(fs < selection.end && selection.start < fe)) continue;
    // Clips the selection to the fragment and makes it relative to the fragment's start. Selection
    // 1 to 8 over "ab " at 0 gives 1 and 3. At 10 units a character that is x 10 to 30, and "cd"
    // after it on the same line stretches x2 to 50.
    const std::uint64_t before = (selection.start > fs ? selection.start : fs) - fs;
    const std::uint64_t upto = (selection.end < fe ? selection.end : fe) - fs;
    const float a = f.x + measureSpanSlice(span, f.text.substr(0, before), layout.options);
    const float b = f.x + measureSpanSlice(span, f.text.substr(0, upto), layout.options);
    // Joining compares with the latest line alone, so it relies on the fragments of a line coming
    // one after another.
    if (out.count > 0 && f.line_index == last_line) {
      x1 = std::fmin(x1, a);
      x2 = std::fmax(x2, b);
    } else if (out.count < kSelectionRectLimit) {
      ++out.count;
      last_line = f.line_index;
      x1 = a;
      x2 = b;
    } else {
      break;  // further lines are dropped
    }
    // Rewritten for every fragment that joins the line, so the entry is complete whichever
    // fragment turns out to be the last.
    out.rects[out.count - 1] = {layout.content_origin.x + x1,
                                layout.content_origin.y + static_cast<float>(f.line_index) * line_height,
                                std::fmax(x2 - x1, 1.0f), std::fmax(line_height, 1.0f)};
  }
}

}  // namespace

std::uint64_t hashedWidgetDiffId(std::uint64_t state, std::uint64_t widget_id, std::uint64_t index) {
  if (widget_id == 0) return 0;
  unsigned char bytes[16];
  // Writing the bytes by shifts gives the hash the same input on machines of either byte order.
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>(widget_id >> (8 * i));
    bytes[8 + i] = static_cast<unsigned char>(index >> (8 * i));
  }
  const std::uint64_t id = wyhash(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes), state);
  // 0 stays reserved for anonymous widgets, so a hash of 0 must not get through.
  return id < 2 ? 1 : id;
}

// The first match wins: disabled, the node's own colour, the control's token, the theme's text
// colour. A disabled node therefore ignores its text_color.
Color textEditingInkColor(const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (node.disabled != 0) return palette(theme, ThemeColor::muted_text);
  if (node.text_color.set) return node.text_color.value;
  const ControlVisualTokens tokens = fieldControlVisualTokens(node.kind, theme);
  return tokens.text.set ? tokens.text.value : palette(theme, ThemeColor::text);
}

Status emitWidgetTextCaret(Builder& builder, const WidgetNode& node, const TextRun& run,
                           const TextLayoutOptions& options, std::uint64_t offset, std::uint64_t part,
                           const WidgetRenderTheme& theme, const TextLineIterator* from) {
  // With `from` given, run and options are not consulted, so the iterator must belong to the same
  // run. An offset without a caret rectangle counts as success and draws nothing.
  const std::optional<Rect> caret =
      from != nullptr ? layoutTextCaretRectFrom(*from, offset) : layoutTextCaretRect(run, options, offset);
  if (!caret) return {};
  return control_emit::fillRect(builder, editableDiffId(node.widget_id, part), snapTextRect(theme, *caret),
                                textEditingInkColor(node, theme));
}

Status emitWidgetTextSelectionRects(Builder& builder, const WidgetNode& node, const TextRun& run,
                                    const TextLayoutOptions& options, std::uint64_t start, std::uint64_t end,
                                    std::uint64_t first_part, std::uint64_t part_base, std::size_t capacity,
                                    const WidgetRenderTheme& theme) {
  SelectionRects storage;
  const auto rects = selectionRects(run, options, start, end, capacity, storage);
  const Color color = node.accent_fill_color.set ? node.accent_fill_color.value : palette(theme, ThemeColor::primary);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const std::uint64_t id = editableDiffId(node.widget_id, rectPart(i, first_part, part_base));
    // An error returns at once and leaves the rectangles already appended in the builder.
    TRY(control_emit::fillRect(builder, id, snapTextRect(theme, rectOf(rects[i])), color));
  }
  return {};
}

namespace {

// Scratch for the reduced form, shared by successive calls on one thread. Entries past the current
// call's rectangle count may be left from an earlier call.
struct SelectedGlyphSpans {
  std::array<TextLineSpan, kSelectionRectLimit> spans;
};

}  // namespace

Status emitWidgetTextSelectedGlyphs(Builder& builder, const WidgetNode& node, const TextRun& run,
                                    const TextLayoutOptions& options, std::uint64_t start, std::uint64_t end,
                                    std::size_t capacity, const WidgetRenderTheme& theme, const TextDrawArea* area,
                                    const TextLineMarks* marks, WholeRunBounds* bounds) {
  SelectionRects storage;
  const auto rects = selectionRects(run, options, start, end, capacity, storage);
  // Snapped in the same way as the highlight, so with the same range and capacity the redrawn
  // glyphs end exactly where the highlight does.
  std::array<Rect, kSelectionRectLimit> clips;
  for (std::size_t i = 0; i < rects.size(); ++i) clips[i] = snapTextRect(theme, rectOf(rects[i]));
  // In the reduced form, the lines each rectangle can show, found in one
  // walk; too large for the stack.
  SelectedGlyphSpans* reduced = area != nullptr ? &LazyTls<SelectedGlyphSpans>::get() : nullptr;
  if (reduced != nullptr) {
    // `seen` is set for all of this call's rectangles before the walk, which is handed just those
    // entries and no stale ones.
    for (std::size_t i = 0; i < rects.size(); ++i) reduced->spans[i].seen = area->pushed(clips[i]).seen();
    findTextLineSpans(run, options, std::span(reduced->spans).first(rects.size()), marks);
  }
  // One bounds object, the caller's if given, goes through the whole loop, so bounds found for one
  // piece can serve the next.
  WholeRunBounds own;
  WholeRunBounds& whole = bounds != nullptr ? *bounds : own;
  const Color ink =
      node.accent_text_color.set ? node.accent_text_color.value : palette(theme, ThemeColor::primary_text);
  // Built once; in the loop just the diff id changes. The whole run is redrawn for every
  // rectangle, and the clip cuts it to the selected part.
  CanvasCommand text;
  text.kind = CanvasCommandKind::draw_text;
  text.text = withColor(run, ink);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // The clip only scopes the redrawn run; the run carries the id.
    TRY(pushClip(builder, {.diff_id = 0, .rect = clips[i], .radii = {}}));
    text.diff_id = hashedWidgetDiffId(kSelectedGlyphsDiffIdState, node.widget_id, i);
    if (reduced == nullptr) {
      TRY(append(builder, text));
    } else {
      TRY(appendTextPiecesOfSpan(builder, text, reduced->spans[i], {.widget_id = node.widget_id, .run = i + 1},
                                 whole));
    }
    TRY(popClip(builder));
  }
  return {};
}

Status emitWidgetTextCompositionLines(Builder& builder, const WidgetNode& node, const TextRun& run,
                                      const TextLayoutOptions& options, std::uint64_t start, std::uint64_t end,
                                      std::uint64_t first_part, std::uint64_t part_base, std::size_t capacity,
                                      const WidgetRenderTheme& theme) {
  SelectionRects storage;
  const auto rects = selectionRects(run, options, start, end, capacity, storage);
  const Color ink = textEditingInkColor(node, theme);
  const float t = theme.control_stroke_width;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // The line box is snapped first so that the underline hangs from its snapped bottom. The
    // thickness need not be a whole number of device pixels, hence the second snap. A box from 0
    // to 12.5 with thickness 2 puts the underline at 10.5.
    const Rect r = snapTextRect(theme, rectOf(rects[i]));
    const Rect line = snapTextRect(theme, {r.x, r.y + r.height - t, r.width, t});
    const std::uint64_t id = editableDiffId(node.widget_id, rectPart(i, first_part, part_base));
    TRY(control_emit::fillRect(builder, id, line, ink));
  }
  return {};
}

TextRun staticTextDrawText(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const float size = widgetBodyTextSize(node, theme);
  const Rect& frame = node.frame;
  TextRun run;
  run.font_id = theme.base_font_id;
  run.text = node.text;
  run.size = size;
  // The line height of 1.25 × size is used again in the centring below, so the two must change
  // together.
  run.options = {.measure = theme.text_measurer,
                 .max_width = frame.width,
                 .line_height = 1.25f * size,
                 .wrap = TextWrap::none,
                 .align = nodeAlignment(node),
                 .overflow = node.text_overflow != 0 ? TextOverflow::visible : TextOverflow::ellipsis};
  run.has_options = 1;
  // Centres the line box and places the baseline one size below its top. Size 14 in a frame at y
  // 20, 30 high, gives 20 + 14 + (30 − 17.5) / 2 = 40.25. In a frame 10 high the sum would be
  // 10.25, and fmax keeps it at 14 so the text does not rise above the frame's top.
  const Point origin = snapTextOrigin(
      theme, {frame.x, frame.y + std::fmax(size, size + (frame.height - 1.25f * size) * 0.5f)});
  run.x = origin.x;
  run.y = origin.y;
  run.color = palette(theme, ThemeColor::text);
  return run;
}

std::optional<EditedLineTops> textSpanEditedLineTops(const WidgetNode& node, const WidgetRenderTheme& theme,
                                                     std::uint64_t caret, std::uint64_t low, std::uint64_t high) {
  const TextNodeSpanLayout layout = textNodeSpanLayout(node, theme);
  std::array<TextSpanFragment, kTextSpanFragmentLimit> fragments;
  const TextSpanLayout laid_out = layoutTextSpans(node.spans, layout.options, fragments);
  const SpanStarts starts(node);
  // The lines holding each offset: the line of the last fragment with text
  // starting at or before it, else of the first.
  std::optional<std::uint64_t> lines[3];
  // The order is shared with `lines`: caret first, then the selection's low and high ends.
  const std::uint64_t offsets[3] = {caret, low, high};
  for (const TextSpanFragment& f : laid_out.fragments) {
    const std::optional<std::uint64_t> start = starts.of(f);
    if (!start) continue;
    for (int i = 0; i < 3; ++i) {
      // The first fragment with text claims every offset, and later ones take over those they
      // start at or before, so fragments must come in text order. With fragments at 0, 3 and 6,
      // offset 5 stays with the one at 3.
      if (!lines[i] || *start <= offsets[i]) lines[i] = f.line_index;
    }
  }
  // One check covers all three, since the first fragment with text sets them together.
  if (!lines[0]) return std::nullopt;
  // Where the fragments of those lines start, as their draw_texts do.
  std::optional<Rect> boxes[2];
  for (const TextSpanFragment& f : laid_out.fragments) {
    if (!starts.of(f)) continue;
    // The height is 0 so that a union spans from the first line's top to the last line's top; the
    // line height is returned separately.
    const Rect box{layout.content_origin.x + f.x, layout.content_origin.y + f.baseline - f.size, f.width, 0};
    const bool on[2] = {f.line_index == *lines[0], f.line_index >= *lines[1] && f.line_index <= *lines[2]};
    for (int i = 0; i < 2; ++i) {
      if (on[i]) boxes[i] = boxes[i] ? boundingBox(*boxes[i], box) : box;
    }
  }
  // If the low end's line lies after the high end's, no fragment matches and the caret's box
  // stands in for the selection.
  return EditedLineTops{boxes[0].value_or(Rect{}), boxes[1].value_or(boxes[0].value_or(Rect{})),
                        laid_out.line_height};
}

TextNodeSpanLayout textNodeSpanLayout(const WidgetNode& node, const WidgetRenderTheme& theme) {
  const Rect& frame = node.frame;
  // Padding runs top at 0, right at 1, left at 3. The origin's insets are limited to the frame,
  // while the width subtracts the full paddings and stops at 0.
  const float top = std::fmin(node.padding[0], frame.height);
  const float left = std::fmin(node.padding[3], frame.width);
  float max_width = std::fmax(frame.width - node.padding[3] - node.padding[1], 0.0f);
  // Half a device pixel of slack lets a line that rounding made slightly too wide still fit
  // without wrapping.
  if (snapsText(theme)) max_width += 0.5f / theme.snap_scale;
  TextNodeSpanLayout out;
  out.content_origin = {frame.x + left, frame.y + top};
  out.options = {.base_font_id = theme.base_font_id,
                 .mono_font_id = theme.monospace_font_id,
                 .measure = theme.text_measurer,
                 .size = widgetBodyTextSize(node, theme),
                 .line_height = 0,
                 .max_width = max_width,
                 .wrap = TextWrap::word,
                 .align = nodeAlignment(node)};
  return out;
}

Status emitStaticTextSelection(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  if (node.kind != WidgetKind::text || node.text.empty() || !node.selection_range.set) return {};
  // Tested for emptiness after normalising, since two different offsets can fall on the same
  // character.
  const ByteSpan selection = normalisedSelection(node);
  if (selection.start == selection.end) return {};
  RectList rects;
  if (node.spans.empty()) {
    plainSelectionRects(node, theme, selection, rects);
  } else {
    spanSelectionRects(node, theme, selection, rects);
  }
  Color color = node.accent_fill_color.set ? node.accent_fill_color.value : palette(theme, ThemeColor::primary);
  // The opacity replaces the colour's own alpha instead of scaling it. A NaN opacity ends up as 0,
  // because fmax returns its other operand.
  color.a = std::fmin(std::fmax(theme.selection_opacity, 0.0f), 1.0f);
  const float radius = theme.menu_corner_radius;
  for (std::size_t i = 0; i < rects.count; ++i) {
    // The index counts highlighted rectangles from the first selected line, not lines of the text.
    TRY(control_emit::fillRoundedRect(builder, hashedWidgetDiffId(kStaticSelectionDiffIdState, node.widget_id, i),
                                      snapTextRect(theme, rects.rects[i]), control_emit::uniformRadii(radius), color));
  }
  return {};
}

}  // namespace teskar
