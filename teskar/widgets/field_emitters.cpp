// Text fields, search fields, input groups and closed selects. The text of
// the five text inputs is drawn with the input geometry that hit testing and
// scrolling use (text_input_geometry), so the drawn text, the caret and a
// click always agree.
#include <algorithm>
#include <array>

#include "teskar/base/lazy_tls.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/control_emit_support.hpp"
#include "teskar/widgets/control_emitters.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/focus_ring.hpp"
#include "teskar/widgets/text_draw_form.hpp"
#include "teskar/widgets/text_editing_drawing.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "teskar/widgets/vector_icons.hpp"
#include "teskar/widgets/widget_tokens.hpp"

namespace teskar {
namespace {

using control_emit::firstSet;

// A part tells the commands of one widget apart: widgetDiffId joins it to widget_id, so two
// commands emitted together under one part would share an id. Parts 1 and 2 are taken in every
// family here, because the fields, the input group and the select all draw a fill and a border.
constexpr std::uint64_t kFieldFillPart = 1;
constexpr std::uint64_t kFieldBorderPart = 2;

// Parts of the text-field family. The content clip takes 8, which no other
// command of the family uses.
struct TextLayerParts {
  // Handed to emitFieldBox, which draws the ring before any text layer; the other parts are used
  // in emitTextInputLayers.
  std::uint64_t focus_ring;
  std::uint64_t clip;
  std::uint64_t selection;
  std::uint64_t selection_base;
  // Used when neither a selection nor a composition is set. It may therefore equal `selection`, as
  // it does in kTextFieldParts, where both are 3.
  std::uint64_t text;
  // Used as soon as a selection or a composition is set, even an empty one, so it must differ from
  // `selection`: the highlight and the text are then emitted together.
  std::uint64_t text_with_selection;
  std::uint64_t composition;
  std::uint64_t composition_base;
  std::uint64_t caret;
  // One limit for three steps: the selection rectangles, the selected glyphs and the composition
  // lines are all given this number.
  std::size_t rect_capacity;
};
constexpr TextLayerParts kTextFieldParts{7, 8, 3, 13, 3, 4, 5, 10, 6, 4};
// Here the clip is 7 and 8 is the selection. The text keeps part 9 whether or not anything is
// selected, since no other entry of this table uses 9.
constexpr TextLayerParts kSearchFieldParts{14, 7, 8, 0, 9, 9, 10, 0, 11, 1};

// The icon numbers go to emitVectorIcon, which derives the parts of the strokes from them; check
// the derived parts, not just these values, before taking a new one.
constexpr std::uint64_t kSearchIconPart = 3;
constexpr std::uint64_t kSearchChevronPart = 12;
// The clear button's "x" strokes then take parts 3 and 5, free in the
// search family and inside the widget's own sixteen.
constexpr std::uint64_t kSearchClearPart = 2;

// The group draws only its box, so its ring follows directly on the fill (1) and the border (2).
constexpr std::uint64_t kInputGroupFocusPart = 3;

constexpr std::uint64_t kSelectTextPart = 3;
constexpr std::uint64_t kSelectChevronPart = 4;
constexpr std::uint64_t kSelectFocusPart = 6;

// Takes the kind rather than the node, so the input group and the select can name theirs outright.
// Kinds with two blocks put their own first and the more general one second.
ControlVisualTokens fieldTokens(WidgetKind kind, const WidgetRenderTheme& theme) {
  const auto block = [&](ControlTokenBlock b) { return tokenBlock(theme, b); };
  switch (kind) {
    case WidgetKind::text_field:
      return controlVisualTokensWithFallback(block(ControlTokenBlock::text_field),
                                             block(ControlTokenBlock::input_field));
    case WidgetKind::search_field:
      return block(ControlTokenBlock::search_field);
    case WidgetKind::search_input:
      return controlVisualTokensWithFallback(block(ControlTokenBlock::search_input),
                                             block(ControlTokenBlock::search_field));
    case WidgetKind::text_area:
    case WidgetKind::input_group:
      return block(ControlTokenBlock::text_area);
    case WidgetKind::select:
      return controlVisualTokensWithFallback(block(ControlTokenBlock::select),
                                             block(ControlTokenBlock::button_variant_3));
    // Every kind not named above is styled by the plain input block, which is also the second
    // block of text_field.
    default:
      return block(ControlTokenBlock::input_field);
  }
}

// A radius set on the node is used as given, without the size step; only the token's or the
// theme's radius is scaled by node.size. Both ways end at 0 or more, so a node radius of -3 gives
// square corners.
float fieldCornerRadius(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& tokens) {
  if (node.corner_radius.set) return std::max(node.corner_radius.value, 0.0f);
  const float r = tokens.radius.set ? tokens.radius.value : theme.corner_radius_small;
  return std::max(applySizeStep(theme, node.size, r), 0.0f);
}

// A disabled field returns first, so the node's own fill_color does not show on it. Otherwise
// fill_color beats the hover fill too: a field with its own colour looks the same hovered or not.
Color fieldFillColor(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& tokens) {
  if (node.disabled != 0) return firstSet(tokens.disabled_fill, themeColor(theme, ThemeColor::disabled_field_background));
  const Color surface = themeColor(theme, ThemeColor::surface);
  const bool hovered = node.hovered != 0 && node.hover_fill_suppressed == 0;
  const Color fill = hovered ? firstSet(tokens.hover_fill, tokens.fill, surface) : firstSet(tokens.fill, surface);
  return firstSet(node.fill_color, fill);
}

// The colour and the width are chosen separately, each from the node, then the tokens, then the
// theme, so a node may set one and inherit the other. Hover, focus and disabled play no part, and
// a negative width becomes 0.
Status emitFieldBorder(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                       const ControlVisualTokens& tokens, CornerRadii radii) {
  const Color color = firstSet(node.border_color, tokens.border, themeColor(theme, ThemeColor::border));
  float width = theme.control_stroke_width;
  if (node.stroke_width.set) {
    width = node.stroke_width.value;
  } else if (tokens.stroke.set) {
    width = tokens.stroke.value;
  }
  return control_emit::strokeRect(builder, widgetDiffId(node.widget_id, kFieldBorderPart), node.frame, radii,
                                  std::max(width, 0.0f), color, theme);
}

// Fill, border and focus ring of a field box.
Status emitFieldBox(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                    const ControlVisualTokens& tokens, CornerRadii radii, std::uint64_t focus_part) {
  TRY(control_emit::fillRoundedRect(builder, widgetDiffId(node.widget_id, kFieldFillPart), node.frame, radii,
                                    fieldFillColor(node, theme, tokens)));
  TRY(emitFieldBorder(builder, node, theme, tokens, radii));
  // The ring follows the frame and radii of the box itself. Its part comes from the caller because
  // each family keeps a different one free: 7 for text fields, 14 for search fields, 3 for the
  // input group.
  if (node.focused != 0) TRY(emitWidgetFocusRingForRect(builder, node, theme, focus_part, node.frame, radii));
  return {};
}

// Disabled wins over the node's own text_color, as it does in fieldMutedColor, so a disabled field
// shows its text and its placeholder in the same colour.
Color fieldTextColor(const WidgetNode& node, const WidgetRenderTheme& theme, const ControlVisualTokens& tokens) {
  if (node.disabled != 0) return themeColor(theme, ThemeColor::muted_text);
  return firstSet(node.text_color, tokens.text, themeColor(theme, ThemeColor::text));
}

// Placeholders, icons and the select's chevron: the muted colour unless
// the node or (for icons) the block says otherwise.
Color fieldMutedColor(const WidgetNode& node, const WidgetRenderTheme& theme, const OptionalValue<Color>& slot) {
  // Callers drawing a placeholder pass an empty `slot`, so it goes from the node's text_color
  // straight to the muted colour; callers drawing icons pass the block's text colour.
  if (node.disabled != 0) return themeColor(theme, ThemeColor::muted_text);
  return firstSet(node.text_color, slot, themeColor(theme, ThemeColor::muted_text));
}

// The text a search field or select shows when empty.
std::string_view placeholderOrLabel(const WidgetNode& node) {
  // Plain text fields do not come here: they pass node.placeholder alone, so their accessibility
  // label is not drawn as a placeholder.
  return node.placeholder.empty() ? node.accessibility_label : node.placeholder;
}

// `present` and `empty` are separate questions. Present with start 3 and end 7 is a highlight,
// present with 3 and 3 is a caret position, and not present gives neither, whatever the offsets
// hold.
struct ByteSelection {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool present = false;
  bool empty() const { return start == end; }
};

// Each end is moved to a character start on its own, so two ends that land on the same offset make
// the range empty, and a selection then draws a caret rather than a highlight. The ends are not
// put in order here.
ByteSelection clampedRange(const WidgetNode& node, const OptionalValue<ByteRange>& range) {
  return {textCharacterStart(node.text, range.value.start), textCharacterStart(node.text, range.value.end),
          range.set};
}

// The text of an input in the reduced form (text_draw_form.hpp): the lines
// that can be seen of its run, found from the states the walk placing the
// run kept, drawn in pieces (run 0 of the widget's pieces).
Status appendReducedText(Builder& builder, const CanvasCommand& text, std::uint64_t widget_id,
                         const TextDrawArea& seen, const TextLineMarks* marks, TextLineSpan& span,
                         WholeRunBounds& bounds) {
  // The visible part must be in the span before the search, which fills the same span in place.
  // The caller reads it again afterwards to place the caret.
  span.seen = seen.seen();
  findTextLineSpans(text.text, text.text.options, std::span(&span, 1), marks);
  return appendTextPiecesOfSpan(builder, text, span, {.widget_id = widget_id, .run = 0}, bounds);
}

// Where a text input drawn in the reduced form can be seen, and the form.
struct ReducedInput {
  // The area before the field's own clip; emitTextInputLayers narrows a copy of it.
  TextDrawArea area;
  // Decides, together with the text, whether the run is long enough to be drawn in pieces.
  WidgetTextDrawForm form;
};

// Clip, selection, text or placeholder, selected glyphs, composition lines
// and caret of one text input, in that order. Given `reduced`, the text is
// drawn in the reduced form.
Status emitTextInputLayers(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                           const ControlVisualTokens& tokens, CornerRadii radii, const TextLayerParts& parts,
                           std::string_view placeholder, const ReducedInput* reduced) {
  const float size = textInputFontSize(node, theme);
  const TextInputLayout layout = textInputLayout(node, theme);
  const float inset = widgetTextInputInset(node, theme).inset;
  // In the reduced form a long text is drawn in pieces, found from states
  // the walk that places the run keeps rather than from the first line; one
  // too short to cut is drawn whole, as the full form draws it.
  TextRun probe;
  // The question is put to a stand-alone run holding only the text and the options flag, because
  // the answer decides how the real run is built below.
  probe.text = node.text;
  probe.has_options = 1;
  const bool pieces = reduced != nullptr && drawsTextInPieces(probe, reduced->form);
  // The marks belong to the thread and not to this call, so they describe this run only until
  // another one is placed with them; use them within this call.
  TextLineMarks* marks = pieces ? &LazyTls<TextLineMarks>::get() : nullptr;
  // Placing the run with marks also fills them, so this must come before appendReducedText and the
  // selected glyphs, which read them.
  TextRun run = marks != nullptr ? textInputRun(node, theme, *marks) : textInputRun(node, theme);
  run.color = fieldTextColor(node, theme, tokens);
  // A reference into `run`, not a copy: replacing `run` later would change the options the
  // selection, composition and caret steps use.
  const TextLayoutOptions& options = run.options;
  const ByteSelection selection = clampedRange(node, node.selection_range);
  const ByteSelection composition = clampedRange(node, node.composition_range);
  const std::uint64_t id = node.widget_id;
  const bool highlighted = selection.present && !selection.empty();
  const bool clips = widgetTextInputClipsText(node, theme, layout, size, inset);
  // What can be seen of the text: the area, within the field's own clip.
  std::optional<TextDrawArea> seen;
  // Set exactly when the text is drawn in pieces; the two places below that dereference `seen`
  // rely on this.
  if (pieces) seen = reduced->area;
  // The clip has the box's corner radii and is pushed before the highlight, so every layer down to
  // the caret is cut by it, while the fill, border and focus ring are not.
  if (clips) {
    const Rect clip_rect = widgetTextInputClipRect(node, theme, size, inset, layout);
    TRY(pushClip(builder, {.diff_id = widgetDiffId(id, parts.clip), .rect = clip_rect, .radii = radii}));
    if (seen) seen = seen->pushed(clip_rect);
  }
  // The highlight goes in before the text so that the glyphs are drawn over it; the selected
  // glyphs are then drawn again after the text.
  if (highlighted) {
    TRY(emitWidgetTextSelectionRects(builder, node, run, options, selection.start, selection.end, parts.selection,
                                     parts.selection_base, parts.rect_capacity, theme));
  }
  // Declared outside the block below because later steps need them: the selected glyphs take the
  // bounds and the caret takes the span. Only appendReducedText fills them.
  TextLineSpan span;
  WholeRunBounds bounds;
  // With neither text nor placeholder no text command is added, but a focused field still gets its
  // caret.
  if (!node.text.empty() || !placeholder.empty()) {
    CanvasCommand text;
    text.kind = CanvasCommandKind::draw_text;
    // In a text field this moves the text from part 3 to part 4, leaving 3 to the first step's
    // highlight. A composition alone is enough to move it.
    const bool marked = selection.present || composition.present;
    text.diff_id = widgetDiffId(id, marked ? parts.text_with_selection : parts.text);
    text.text = run;
    // The placeholder replaces only the string and the colour of the copied run, so it sits where
    // the field's own text would start. `run` stays as it was for the caret.
    if (node.text.empty()) {
      text.text.text = placeholder;
      text.text.color = fieldMutedColor(node, theme, {});
      TRY(append(builder, text));
    } else if (pieces) {
      TRY(appendReducedText(builder, text, id, *seen, marks, span, bounds));
    } else {
      TRY(append(builder, text));
    }
  }
  if (highlighted) {
    // For a text drawn whole, the area and the marks are both null, and the bounds are as they
    // were declared.
    TRY(emitWidgetTextSelectedGlyphs(builder, node, run, options, selection.start, selection.end,
                                     parts.rect_capacity, theme, pieces ? &*seen : nullptr, marks, &bounds));
  }
  if (composition.present && !composition.empty()) {
    TRY(emitWidgetTextCompositionLines(builder, node, run, options, composition.start, composition.end,
                                       parts.composition, parts.composition_base, parts.rect_capacity, theme));
  }
  // A caret needs focus and an empty selection that is set; a highlighted range gets none. A
  // composition does not hide it.
  if (selection.present && node.focused != 0 && selection.empty()) {
    // In the reduced form the caret's line is found from the walk's state
    // before the first line drawn, when the caret lies after that line's
    // start: every line before it ends before the caret.
    const std::uint64_t at = selection.start;
    // If the first line drawn starts at byte 120, a caret at 200 is looked up from that line,
    // while one at 120 or 50 gets null and is looked up without the shortcut. The pointer is into
    // the local `span`, so it must not be kept after the call.
    const TextLineIterator* from = span.found && span.byte_start < at ? &span.first : nullptr;
    TRY(emitWidgetTextCaret(builder, node, run, options, at, parts.caret, theme, from));
  }
  // Tests the same flag as the push, so pushes and pops stay paired; `clips` must not change in
  // between.
  if (clips) TRY(popClip(builder));
  return {};
}

// One distance used in several places: left of the search icon, right of the chevrons, and as the
// select's text inset. Changing it moves all of them.
float searchIconOffset(const WidgetNode& node, const WidgetRenderTheme& theme) {
  return applySizeStep(theme, node.size, theme.spacing_medium) * widgetDensityFactor(theme);
}

// Both forms of the widget come through here, with a null `reduced` for the full form, so the box
// is the same in each and only the drawing of the text can differ.
Status textFieldIn(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                   const ReducedInput* reduced) {
  const ControlVisualTokens tokens = fieldTokens(node.kind, theme);
  const CornerRadii radii = control_emit::uniformRadii(fieldCornerRadius(node, theme, tokens));
  TRY(emitFieldBox(builder, node, theme, tokens, radii, kTextFieldParts.focus_ring));
  return emitTextInputLayers(builder, node, theme, tokens, radii, kTextFieldParts, node.placeholder, reduced);
}

Status searchFieldIn(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                     const ReducedInput* reduced) {
  const ControlVisualTokens tokens = fieldTokens(node.kind, theme);
  const CornerRadii radii = control_emit::uniformRadii(fieldCornerRadius(node, theme, tokens));
  TRY(emitFieldBox(builder, node, theme, tokens, radii, kSearchFieldParts.focus_ring));
  const Rect& f = node.frame;
  const float size = textInputFontSize(node, theme);
  const float offset = searchIconOffset(node, theme);
  const Color icon_color = fieldMutedColor(node, theme, tokens.text);
  // An icon that is not found is left out and the rest of the field is still drawn.
  if (const VectorIcon* search = findVectorIcon("search")) {
    // Two units smaller than the text but at least 8: text of 14 gives 12, text of 9 gives 8. In a
    // frame 32 high the icon of 12 starts 10 down; in a frame lower than the icon it starts at the
    // top edge, not above it.
    const float side = std::max(size - 2, 8.0f);
    const Rect rect{f.x + offset, f.y + std::max((f.height - side) / 2, 0.0f), side, side};
    TRY(emitVectorIcon(builder, node.widget_id, kSearchIconPart, rect, icon_color, *search));
  }
  TRY(emitTextInputLayers(builder, node, theme, tokens, radii, kSearchFieldParts, placeholderOrLabel(node), reduced));
  if (node.kind == WidgetKind::search_input) {
    if (const VectorIcon* chevron = findVectorIcon("chevron-down")) {
      // Wider than the text, unlike the search icon. In a frame 200 wide with an offset of 8 and a
      // side of 16 it covers x 176..192, so the gap at the right equals the one left of the search
      // icon.
      const float side = size + theme.icon_size_over_text;
      const Rect rect{f.x + f.width - offset - side, f.y + (f.height - side) / 2, side, side};
      TRY(emitVectorIcon(builder, node.widget_id, kSearchChevronPart, rect, icon_color, *chevron));
    }
  }
  // The geometry code decides whether there is a clear button and where; without a rectangle
  // nothing is drawn. It comes after the text layers, so outside the text's clip.
  const std::optional<Rect> clear = textInputClearButtonRect(node, theme);
  const VectorIcon* x = findVectorIcon("x");
  if (clear && x != nullptr) TRY(emitVectorIcon(builder, node.widget_id, kSearchClearPart, *clear, icon_color, *x));
  return {};
}

}  // namespace

Status emitTextFieldWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  return textFieldIn(builder, node, theme, nullptr);
}

Status emitReducedTextFieldWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                                  const TextDrawArea& area, const WidgetTextDrawForm& form) {
  // Lives on this stack frame and is passed by address, which is enough because nothing below
  // keeps it beyond the call.
  const ReducedInput reduced{area, form};
  return textFieldIn(builder, node, theme, &reduced);
}

Status emitSearchFieldWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  return searchFieldIn(builder, node, theme, nullptr);
}

Status emitReducedSearchFieldWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme,
                                    const TextDrawArea& area, const WidgetTextDrawForm& form) {
  const ReducedInput reduced{area, form};
  return searchFieldIn(builder, node, theme, &reduced);
}

Status emitInputGroupWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  // The kind is fixed here, so the group takes the text area's token block whatever node.kind
  // holds.
  const ControlVisualTokens tokens = fieldTokens(WidgetKind::input_group, theme);
  const CornerRadii radii = control_emit::uniformRadii(fieldCornerRadius(node, theme, tokens));
  return emitFieldBox(builder, node, theme, tokens, radii, kInputGroupFocusPart);
}

Status emitSelectWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const ControlVisualTokens tokens = fieldTokens(WidgetKind::select, theme);
  const CornerRadii radii = control_emit::uniformRadii(fieldCornerRadius(node, theme, tokens));
  const Color surface = themeColor(theme, ThemeColor::surface);
  // The fill is worked out here and not by fieldFillColor, which knows no pressed state. The
  // node's own fill_color still wins over all three results.
  Color fill = firstSet(tokens.fill, surface);
  // Pressed is tested before hover, so a select that is both shows the active fill, and
  // hover_fill_suppressed does not hold it back. Without an active fill it falls to the hover
  // fill.
  if (node.pressed != 0) {
    fill = firstSet(tokens.active_fill, tokens.hover_fill, tokens.fill, surface);
  } else if (node.hovered != 0 && node.hover_fill_suppressed == 0) {
    fill = firstSet(tokens.hover_fill, tokens.fill, surface);
  }
  const std::uint64_t id = node.widget_id;
  TRY(control_emit::fillRoundedRect(builder, widgetDiffId(id, kFieldFillPart), node.frame, radii,
                                    firstSet(node.fill_color, fill)));
  TRY(emitFieldBorder(builder, node, theme, tokens, radii));
  if (node.focused != 0) TRY(emitWidgetFocusRingForRect(builder, node, theme, kSelectFocusPart, node.frame, radii));
  const Rect& f = node.frame;
  const float size = textInputFontSize(node, theme);
  // Worked out before the text because the text's width must leave room for it.
  const float chevron_side = theme.icon_size_over_text + size;
  const float inset = searchIconOffset(node, theme);
  const std::string_view shown = node.text.empty() ? placeholderOrLabel(node) : node.text;
  if (!shown.empty()) {
    // The three insets are the gaps left of the text, between text and chevron, and right of the
    // chevron. With a width of 200, an inset of 8 and a chevron of 18 the text gets 158, ending at
    // 166 before snapping, and the chevron starts at 174. A frame too narrow for this still gives
    // a width of 1.
    const control_emit::LineText line{
        .font_id = theme.base_font_id,
        .text = shown,
        .size = size,
        .origin = snapTextOrigin(theme, {f.x + inset, textBaselineInBox(size, f.y, f.height)}),
        .max_width = std::max(f.width - 3 * inset - chevron_side, 1.0f),
        .overflow = control_emit::nodeOverflow(node),
        .color = node.text.empty() ? fieldMutedColor(node, theme, {}) : fieldTextColor(node, theme, tokens),
    };
    TRY(control_emit::drawLineText(builder, widgetDiffId(id, kSelectTextPart), line, theme));
  }
  // Drawn even when there is no text to show. Its height is not limited by the frame: a chevron of
  // 18 in a frame 10 high reaches 4 past the top and the bottom.
  if (const VectorIcon* chevron = findVectorIcon("chevron-down")) {
    const Rect rect{f.x + f.width - inset - chevron_side, f.y + (f.height - chevron_side) / 2, chevron_side,
                    chevron_side};
    TRY(emitVectorIcon(builder, id, kSelectChevronPart, rect, fieldMutedColor(node, theme, tokens.text), *chevron));
  }
  return {};
}

}  // namespace teskar
