#include "teskar/widgets/text_draw_form.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar {

std::optional<Affine> inverseAffine(const Affine& t) {
  const float* m = t.m;
  const float det = m[0] * m[3] - m[1] * m[2];
  if (!(det != 0) || !std::isfinite(det)) return std::nullopt;
  return Affine{{m[3] / det, -m[1] / det, -m[2] / det, m[0] / det, (m[2] * m[5] - m[3] * m[4]) / det,
                 (m[1] * m[4] - m[0] * m[5]) / det}};
}

TextDrawArea TextDrawArea::pushed(Rect rect) const { return {transform, pushedRenderClip(transform, rect, clip), surface}; }

TextSeenBox TextDrawArea::seen() const {
  const Rect whole = standardizedRect(surface);
  const Rect device = clip ? intersectRects(whole, *clip) : whole;
  const std::optional<Affine> back = inverseAffine(transform);
  if (!back) return {};
  return {true, transformedBox(*back, device)};
}

void DrawnClipTracker::follow(const Builder& builder) {
  for (; read_ < builder.length; ++read_) {
    const CanvasCommand& c = builder.items[read_];
    switch (c.kind) {
      case CanvasCommandKind::push_clip:
        if (beyond_ > 0 || depth_ == kDepth) {
          ++beyond_;
        } else {
          stack_[depth_++] = clip_;
          clip_ = pushedRenderClip(transform_, c.rect, clip_);
        }
        break;
      case CanvasCommandKind::pop_clip:
        if (beyond_ > 0) {
          --beyond_;
        } else if (depth_ > 0) {
          clip_ = stack_[--depth_];
        }
        break;
      case CanvasCommandKind::transform:
        transform_ = composeAffine(transform_, affineOf(c.transform));
        break;
      default:
        break;
    }
  }
}

TextDrawArea DrawnClipTracker::area(Rect surface) const {
  return {transform_, beyond_ > 0 ? std::nullopt : clip_, surface};
}

namespace {

float seenTop(const TextSeenBox& s) { return s.box.y; }
float seenBottom(const TextSeenBox& s) { return s.box.y + s.box.height; }

// What a walk for line spans compares each line with: the widening margin,
// and the last bottom a line may start above while every span is bounded.
struct SpanLimits {
  float margin = 0;
  bool bounded = true;
  float last_bottom = -INFINITY;
};

bool lineMeetsSpan(const TextLineSpan& span, float top, float bottom, float margin) {
  return !span.seen.bounded ||
         (bottom >= seenTop(span.seen) - margin && top <= seenBottom(span.seen) + margin);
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

// The walk starts from the last kept state whose line it would pass by:
// lines only move down the run, so every line before it passes too.
void startFromMarks(TextLineIterator& lines, const TextRun& run, std::span<const TextLineSpan> spans,
                    const SpanLimits& limits, const TextLineMarks& marks) {
  const auto passes = [&](std::size_t i) {
    TextLineIterator probe = marks.states[i];
    probe.moveTo(run.x, run.y);
    const std::optional<TextLine> line = probe.next();
    if (!line) return false;
    const float top = line->baseline - run.size;
    return passesLine(spans, limits, top, top + lines.line_height);
  };
  std::size_t low = 0;
  std::size_t high = std::min(marks.count, TextLineMarks::kCapacity);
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
  if (!start) return;
  lines = marks.states[*start];
  lines.moveTo(run.x, run.y);
}

}  // namespace

void findTextLineSpans(const TextRun& run, const TextLayoutOptions& options, std::span<TextLineSpan> spans,
                       const TextLineMarks* marks) {
  TextLineIterator lines = TextLineIterator::start(run, options);
  SpanLimits limits{.margin = lines.line_height};
  for (TextLineSpan& span : spans) {
    span.found = false;
    span.line_count = 0;
    if (!span.seen.bounded) {
      limits.bounded = false;
    } else {
      limits.last_bottom = std::max(limits.last_bottom, seenBottom(span.seen) + limits.margin);
    }
  }
  if (marks != nullptr && limits.bounded) startFromMarks(lines, run, spans, limits, *marks);
  std::size_t unfound = spans.size();
  TextLineIterator before = lines;
  while (const std::optional<TextLine> line = lines.next()) {
    const float top = line->baseline - run.size;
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
        span.first = before;
        --unfound;
      }
      ++span.line_count;
      span.byte_end = end;
    }
    // Only a span still to find needs the state before a line.
    if (unfound > 0) before = lines;
  }
}

namespace {

// The characters of one line whose boxes meet [left, right], and the x the
// whole run draws the first of them at.
struct LineCut {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  float x = 0;
};

// Steps through a line's characters as the reference drawing does: each
// character's advance measured from the line's start, added to x in turn.
// With a provider that gives whole-text widths the steps are the provider's
// per-byte advances, and the x of a character is the line's x plus the
// width of the bytes before it, as a caret there is placed.
class LineSteps {
 public:
  LineSteps(const TextRun& run, const TextLine& line, RunAdvances* advances)
      : run_(run), advances_(advances), measure_(run.has_options != 0 ? run.options.measure : nullptr) {
    start_ = std::min<std::uint64_t>(line.byte_start, run.text.size());
    end_ = std::min<std::uint64_t>(start_ + std::min<std::uint64_t>(line.byte_length, run.text.size()),
                                   run.text.size());
    at_ = start_;
    x_ = line.x;
    line_x_ = line.x;
  }

  bool done() const { return at_ >= end_; }
  std::uint64_t at() const { return at_; }
  float x() const { return x_; }
  std::uint64_t lineStart() const { return start_; }
  std::uint64_t lineEnd() const { return end_; }

  // The advance of the character at the position.
  float step() {
    next_ = nextCharacter();
    if (advances_ == nullptr) return measureTextAdvance(measure_, run_.font_id, run_.text, start_, at_, next_, run_.size);
    return advances_->sum(at_, next_);
  }
  void advance(float step) {
    x_ += step;
    at_ = next_;
  }
  // Puts x where the run draws the character at the position.
  void settle() {
    if (advances_ == nullptr) return;
    x_ = line_x_ + measureTextWidthForFont(measure_, run_.font_id, run_.text.substr(start_, at_ - start_), run_.size);
  }

 private:
  std::uint64_t nextCharacter() const {
    const std::uint64_t length = textCharacterLength(static_cast<unsigned char>(run_.text[at_]));
    return length < end_ - at_ ? at_ + length : end_;
  }

  const TextRun& run_;
  RunAdvances* advances_;
  const TextMeasureProvider* measure_;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = 0;
  std::uint64_t at_ = 0;
  std::uint64_t next_ = 0;
  float x_ = 0;
  float line_x_ = 0;
};

LineCut cutLine(const TextRun& run, const TextLine& line, float left, float right, RunAdvances* advances) {
  LineSteps steps(run, line, advances);
  while (!steps.done()) {
    const float step = steps.step();
    if (steps.x() + step >= left) break;
    steps.advance(step);
  }
  steps.settle();
  LineCut cut{steps.at(), steps.at(), steps.x()};
  while (!steps.done() && steps.x() <= right) steps.advance(steps.step());
  cut.end = steps.at();
  return cut;
}

// The per-byte advances a cut walks with, when the run measures through a
// provider; none when it measures by estimates. False when the provider
// gives no advances, and lines cannot be cut.
bool cutAdvances(const TextRun& run, std::optional<RunAdvances>& advances) {
  const TextMeasureProvider* measure = run.has_options != 0 ? run.options.measure : nullptr;
  if (!hasMeasureText(measure)) return true;
  advances = RunAdvances::of(measure, run.font_id, run.text, run.size);
  return advances.has_value();
}

TextPiece wholeLines(const TextRun& run, const TextLineSpan& span) {
  return {span.byte_start, span.byte_end, run.x, span.first_baseline, false};
}

}  // namespace

std::size_t textPiecesOfSpan(const TextRun& run, const TextLineSpan& span, std::span<TextPiece> out) {
  if (!span.found || out.empty()) return 0;
  if (!span.seen.bounded) {
    out[0] = wholeLines(run, span);
    return 1;
  }
  TextLineIterator lines = span.first;
  const float margin = lines.line_height;
  const float left = span.seen.box.x - margin;
  const float right = span.seen.box.x + span.seen.box.width + margin;
  std::optional<RunAdvances> advances;
  bool cut_any = false;
  std::size_t count = 0;
  for (std::uint64_t i = 0; i < span.line_count; ++i) {
    const std::optional<TextLine> line = lines.next();
    if (!line) break;
    const std::uint64_t start = line->byte_start;
    const std::uint64_t end = start + line->byte_length;
    LineCut cut{start, end, line->x};
    const bool inside = line->x >= left && line->x + line->width <= right;
    if (!inside && start != end) {
      if (!cut_any && !cutAdvances(run, advances)) break;
      if (advances) advances->refresh();
      cut = cutLine(run, *line, left, right, advances ? &*advances : nullptr);
    }
    cut_any = cut_any || cut.start != start || cut.end != end;
    if (cut.start == cut.end) continue;
    if (count == out.size() || count == kTextPieceCapacity) {
      cut_any = false;  // more pieces than kept: the span is drawn whole
      break;
    }
    out[count++] = {cut.start, cut.end, cut.x, line->baseline, true};
  }
  if (cut_any) return count;
  out[0] = wholeLines(run, span);
  return 1;
}

TextRun textRunOfPiece(const TextRun& run, const TextPiece& piece) {
  TextRun part = run;
  const std::uint64_t start = std::min<std::uint64_t>(piece.byte_start, run.text.size());
  const std::uint64_t end = std::clamp<std::uint64_t>(piece.byte_end, start, run.text.size());
  part.text = run.text.substr(start, end - start);
  part.x = piece.x;
  part.y = piece.y;
  if (piece.cut) part.options.wrap = TextWrap::none;
  return part;
}

TextRun textRunOfLineSpan(const TextRun& run, const TextLineSpan& span) {
  if (!span.found) {
    TextRun part = run;
    part.text = run.text.substr(0, 0);
    return part;
  }
  return textRunOfPiece(run, wholeLines(run, span));
}

}  // namespace teskar
