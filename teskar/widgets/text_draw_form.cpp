#include "teskar/widgets/text_draw_form.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/text/text_layout.hpp"

namespace teskar {

TextBand intersectTextBands(TextBand a, TextBand b) {
  if (!a.bounded) return b;
  if (!b.bounded) return a;
  return {true, std::max(a.top, b.top), std::min(a.bottom, b.bottom)};
}

WidgetTextDrawForm& widgetTextDrawForm() {
  thread_local WidgetTextDrawForm form;
  return form;
}

WidgetTextDrawFormScope::WidgetTextDrawFormScope(bool reduced, bool stop_when_too_large, TextBand view)
    : saved_(widgetTextDrawForm()) {
  widgetTextDrawForm() = {.reduced = reduced, .stop_when_too_large = stop_when_too_large, .view = view, .node = view};
}

WidgetTextDrawFormScope::~WidgetTextDrawFormScope() { widgetTextDrawForm() = saved_; }

TextBand widgetVisibleTextBand(WidgetLayoutTree tree, std::size_t index, TextBand view) {
  if (index >= tree.size()) return {};
  if (!isIdentity(tree[index].node.transform)) return {};
  TextBand band = view;
  const bool floating = tree[index].node.floating != 0;
  bool clipping = !floating;
  for (std::optional<std::size_t> p = widgetParentIndex(tree, index); p; p = widgetParentIndex(tree, *p)) {
    const WidgetNode& parent = tree[*p].node;
    if (!isIdentity(parent.transform)) return {};
    if (clipping && (parent.kind == WidgetKind::scroll_view || parent.clips_children != 0)) {
      const Rect frame = standardizedRect(tree[*p].frame);
      band = intersectTextBands(band, {true, frame.y, frame.y + frame.height});
    }
    if (parent.floating != 0) clipping = false;
  }
  return band;
}

void findTextLineSpans(const TextRun& run, const TextLayoutOptions& options, std::span<TextLineSpan> spans) {
  TextLineIterator lines = TextLineIterator::start(run, options);
  const float margin = lines.line_height;
  bool bounded = true;
  float last_bottom = -INFINITY;
  for (TextLineSpan& span : spans) {
    span.found = false;
    if (!span.band.bounded) {
      bounded = false;
    } else {
      last_bottom = std::max(last_bottom, span.band.bottom + margin);
    }
  }
  while (const std::optional<TextLine> line = lines.next()) {
    const float top = line->baseline - run.size;
    const float bottom = top + lines.line_height;
    if (bounded && top > last_bottom) break;
    const std::uint64_t end = line->byte_start + line->byte_length;
    for (TextLineSpan& span : spans) {
      if (span.band.bounded && !(bottom >= span.band.top - margin && top <= span.band.bottom + margin)) continue;
      if (!span.found) {
        span.found = true;
        span.first_line = lines.line_count - 1;
        span.first_baseline = line->baseline;
        span.byte_start = line->byte_start;
      }
      span.byte_end = end;
    }
  }
}

TextRun textRunOfLineSpan(const TextRun& run, const TextLineSpan& span) {
  TextRun part = run;
  if (!span.found) {
    part.text = run.text.substr(0, 0);
    return part;
  }
  const std::uint64_t start = std::min<std::uint64_t>(span.byte_start, run.text.size());
  const std::uint64_t end = std::clamp<std::uint64_t>(span.byte_end, start, run.text.size());
  part.text = run.text.substr(start, end - start);
  part.y = span.first_baseline;
  return part;
}

}  // namespace teskar
