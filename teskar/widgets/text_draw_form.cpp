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

namespace {

// What a walk for line spans compares each line with: the widening margin,
// and the last bottom a line may start above while every span is bounded.
struct SpanLimits {
  float margin = 0;
  bool bounded = true;
  float last_bottom = -INFINITY;
};

bool lineMeetsSpan(const TextLineSpan& span, float top, float bottom, float margin) {
  return !span.band.bounded || (bottom >= span.band.top - margin && top <= span.band.bottom + margin);
}

// Whether a walk for the spans passes the line by: it ends no walk and
// meets no span.
bool passesLine(std::span<const TextLineSpan> spans, const SpanLimits& limits, float top, float bottom) {
  if (limits.bounded && top > limits.last_bottom) return false;
  for (const TextLineSpan& span : spans) {
    if (lineMeetsSpan(span, top, bottom, limits.margin)) return false;
  }
  return true;
}

}  // namespace

void findTextLineSpans(const TextRun& run, const TextLayoutOptions& options, std::span<TextLineSpan> spans,
                       const TextLineMarks* marks) {
  TextLineIterator lines = TextLineIterator::start(run, options);
  SpanLimits limits{.margin = lines.line_height};
  for (TextLineSpan& span : spans) {
    span.found = false;
    if (!span.band.bounded) {
      limits.bounded = false;
    } else {
      limits.last_bottom = std::max(limits.last_bottom, span.band.bottom + limits.margin);
    }
  }
  const auto top_of = [&](const TextLine& line) { return line.baseline - run.size; };
  if (marks != nullptr && limits.bounded) {
    // Lines only move down the run, so the walk may start at the last kept
    // state whose line it would pass by: every line before it passes too.
    const auto passes = [&](std::size_t i) {
      TextLineIterator probe = marks->states[i];
      probe.moveTo(run.x, run.y);
      const std::optional<TextLine> line = probe.next();
      return line && passesLine(spans, limits, top_of(*line), top_of(*line) + lines.line_height);
    };
    std::size_t low = 0;
    std::size_t high = std::min(marks->count, TextLineMarks::kCapacity);
    std::optional<std::size_t> start;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (passes(middle)) {
        start = middle;
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (start) {
      lines = marks->states[*start];
      lines.moveTo(run.x, run.y);
    }
  }
  while (const std::optional<TextLine> line = lines.next()) {
    const float top = top_of(*line);
    const float bottom = top + lines.line_height;
    if (limits.bounded && top > limits.last_bottom) break;
    const std::uint64_t end = line->byte_start + line->byte_length;
    for (TextLineSpan& span : spans) {
      if (!lineMeetsSpan(span, top, bottom, limits.margin)) continue;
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
