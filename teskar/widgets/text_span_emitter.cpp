/*
 * Turns the spans of a text widget into canvas commands. The entry point lays the spans out once
 * into a stack array of fragments, then passes that one layout through separate passes, so what
 * each pass draws lines up with the others. The passes append to the same builder, and their order
 * decides what covers what: span backgrounds, static selection, glyphs, then underline and
 * strikethrough bars. Diff ids are hashed from the widget id, a start state per purpose and an
 * index within the pass.
 */
#include "teskar/widgets/text_span_emitter.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/canvas/model/builder.hpp"
#include "teskar/text/text_spans.hpp"
#include "teskar/widgets/control_emit_support.hpp"
#include "teskar/widgets/control_rules.hpp"
#include "teskar/widgets/text_editing_drawing.hpp"

namespace teskar {
namespace {

// Indexed by the numeric value of TextSpanIdPurpose, so the rows must keep the order of that enum.
// Separate states let fragment 0 have different ids for its background and its text.
constexpr std::uint64_t kTextSpanIdStates[] = {
    0x872FC124E2503516ull,  // backgrounds
    0x4A21455FDFB4BE86ull,  // texts
    0xB126C789BCF8E7A0ull,  // decorations
};

Status appendSpanRect(Builder& builder, const WidgetRenderTheme& theme, std::uint64_t diff_id, Rect rect,
                      Color color) {
  return control_emit::fillRect(builder, diff_id, snapWidgetRect(theme, rect), color);
}

// The colour a span's text and decorations are drawn in.
Color spanTextColor(const TextSpan& span, const WidgetNode& node, const WidgetRenderTheme& theme) {
  // A span's own colour wins even in a disabled widget. Muted text in turn beats the node colour,
  // and a link gets the primary colour only when neither applies.
  if (span.has_color) return textSpanColorValue(theme.palette, span.color);
  if (node.disabled) return themeColor(theme, ThemeColor::muted_text);
  if (node.text_color.set) return node.text_color.value;
  return themeColor(theme, span.link.empty() ? ThemeColor::text : ThemeColor::primary);
}

// Holds references and a view of the fragments, so it must not outlive the node, the theme or the
// fragment array.
struct SpanDrawing {
  const WidgetNode& node;
  const WidgetRenderTheme& theme;
  TextNodeSpanLayout layout;
  std::span<const TextSpanFragment> fragments;
  float line_height;
};

Status emitSpanBackgrounds(Builder& builder, const SpanDrawing& d) {
  for (std::size_t i = 0; i < d.fragments.size(); ++i) {
    const TextSpanFragment& f = d.fragments[i];
    const TextSpan& span = d.node.spans[f.span_index];
    // Skipped fragments still use up their index, so ids follow the position in the layout, not
    // the number of rectangles drawn.
    if (f.text.empty() || !span.has_background) continue;
    const Rect rect{d.layout.content_origin.x + f.x, d.layout.content_origin.y + static_cast<float>(f.line_index) * d.line_height,
                    f.width, d.line_height};
    TRY(appendSpanRect(builder, d.theme, textSpanDiffId(TextSpanIdPurpose::background, d.node.widget_id, i), rect,
                       textSpanColorValue(d.theme.palette, span.background)));
  }
  return {};
}

Status emitSpanTexts(Builder& builder, const SpanDrawing& d) {
  for (std::size_t i = 0; i < d.fragments.size(); ++i) {
    const TextSpanFragment& f = d.fragments[i];
    if (f.text.empty()) continue;
    CanvasCommand command;
    command.kind = CanvasCommandKind::draw_text;
    command.diff_id = textSpanDiffId(TextSpanIdPurpose::text, d.node.widget_id, i);
    command.text.font_id = f.font_id;
    command.text.text = f.text;
    // The layout has already broken the lines, so each fragment is drawn unwrapped from its own
    // start.
    command.text.options = {.measure = d.theme.text_measurer,
                            .line_height = d.line_height,
                            .wrap = TextWrap::none,
                            .align = TextAlignment::start,
                            .overflow = TextOverflow::ellipsis};
    command.text.has_options = 1;
    command.text.size = f.size;
    // Unlike the line index used for backgrounds, the baseline is added without a line offset, so
    // it has to be measured from the content top.
    const Point origin = snapTextOrigin(d.theme, {d.layout.content_origin.x + f.x, d.layout.content_origin.y + f.baseline});
    command.text.x = origin.x;
    command.text.y = origin.y;
    command.text.color = spanTextColor(d.node.spans[f.span_index], d.node, d.theme);
    TRY(append(builder, command));
  }
  return {};
}

Status emitSpanDecorations(Builder& builder, const SpanDrawing& d) {
  const float thickness = std::max(d.theme.stroke_thickness, 1.0f);
  // One fragment can yield two bars, so ids count bars instead of fragments.
  std::uint64_t count = 0;
  for (const TextSpanFragment& f : d.fragments) {
    const TextSpan& span = d.node.spans[f.span_index];
    if (f.text.empty()) continue;
    const Color color = spanTextColor(span, d.node, d.theme);
    const float baseline = d.layout.content_origin.y + f.baseline;
    const float x = d.layout.content_origin.x + f.x;
    if (span.underline || !span.link.empty()) {
      // At size 14 the bar starts 1.4 below the baseline; sizes under 10 use the minimum of 1.
      const Rect bar{x, baseline + std::max(0.1f * f.size, 1.0f), f.width, thickness};
      TRY(appendSpanRect(builder, d.theme, textSpanDiffId(TextSpanIdPurpose::decoration, d.node.widget_id, count++), bar,
                         color));
    }
    if (span.strikethrough) {
      const Rect bar{x, baseline - 0.3f * f.size, f.width, thickness};
      TRY(appendSpanRect(builder, d.theme, textSpanDiffId(TextSpanIdPurpose::decoration, d.node.widget_id, count++), bar,
                         color));
    }
  }
  return {};
}

}  // namespace

Color textSpanColorValue(std::span<const Color, kThemePaletteSize> palette, std::uint8_t index) {
  if (index >= kThemePaletteSize) return palette[static_cast<std::size_t>(ThemeColor::text)];
  return palette[index];
}

std::uint64_t textSpanDiffId(TextSpanIdPurpose purpose, std::uint64_t widget_id, std::uint64_t index) {
  if (widget_id == 0) return 0;  // anonymous widgets get no diff ids
  return hashedWidgetDiffId(kTextSpanIdStates[static_cast<std::size_t>(purpose) % 3], widget_id, index);
}

}  // namespace teskar

namespace teskar {

Status emitTextSpansWidget(Builder& builder, const WidgetNode& node, const WidgetRenderTheme& theme) {
  const TextNodeSpanLayout layout = textNodeSpanLayout(node, theme);
  TextSpanFragment fragments[kTextSpanFragmentLimit];
  const TextSpanLayout laid = layoutTextSpans(node.spans, layout.options, fragments);
  // With no fragments there is nothing to paint around, but the selection is still emitted.
  if (laid.fragments.empty()) return emitStaticTextSelection(builder, node, theme);
  const SpanDrawing d{.node = node,
                      .theme = theme,
                      .layout = layout,
                      .fragments = laid.fragments,
                      .line_height = laid.line_height};
  TRY(emitSpanBackgrounds(builder, d));
  // Placed here so the highlight covers span backgrounds yet stays beneath the glyphs.
  TRY(emitStaticTextSelection(builder, node, theme));
  TRY(emitSpanTexts(builder, d));
  return emitSpanDecorations(builder, d);
}

}  // namespace teskar
