#include "teskar/widgets/text_draw_form.hpp"

#include <algorithm>
#include <cmath>

#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/text_editing_drawing.hpp"

namespace teskar {

bool drawsTextInPieces(const TextRun& run, const WidgetTextDrawForm& form) {
  if (!form.reduced || run.has_options == 0 || !run.glyphs.empty()) return false;
  return form.every_run || run.text.size() >= kLongTextRunBytes;
}

std::optional<Affine> inverseAffine(const Affine& t) {
  const float* m = t.m;
  const float det = m[0] * m[3] - m[1] * m[2];
  if (!(det != 0) || !std::isfinite(det)) return std::nullopt;
  return Affine{{m[3] / det, -m[1] / det, -m[2] / det, m[0] / det, (m[2] * m[5] - m[3] * m[4]) / det,
                 (m[1] * m[4] - m[0] * m[5]) / det}};
}

TextDrawArea TextDrawArea::pushed(Rect rect) const {
  return {transform, pushedRenderClip(transform, rect, clip), surface, by_lines};
}

TextSeenBox TextDrawArea::seen() const {
  const Rect whole = standardizedRect(surface);
  const Rect device = clip ? intersectRects(whole, *clip) : whole;
  const std::optional<Affine> back = inverseAffine(transform);
  if (!back) return {};
  return {true, transformedBox(*back, device), by_lines};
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

TextDrawArea DrawnClipTracker::area(const WidgetTextDrawForm& form) const {
  return {transform_, beyond_ > 0 ? std::nullopt : clip_, form.surface, form.every_run};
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

// Steps through the characters a line draws (up to `end`) as the reference
// drawing does: each character's advance measured from the line's start,
// added to x in turn. With a provider that gives whole-text widths the steps
// are the provider's per-byte advances, and the x of a character is the
// line's x plus the width of the bytes before it, as a caret there is
// placed.
class LineSteps {
 public:
  LineSteps(const TextRun& run, const TextLine& line, std::uint64_t end, RunAdvances* advances)
      : run_(run), advances_(advances), measure_(run.has_options != 0 ? run.options.measure : nullptr) {
    start_ = std::min<std::uint64_t>(line.byte_start, run.text.size());
    end_ = std::clamp<std::uint64_t>(end, start_, run.text.size());
    at_ = start_;
    x_ = line.x;
    line_x_ = line.x;
  }

  bool done() const { return at_ >= end_; }
  std::uint64_t at() const { return at_; }
  float x() const { return x_; }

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

LineCut cutLine(const TextRun& run, const TextLine& line, std::uint64_t end, float left, float right,
                RunAdvances* advances) {
  LineSteps steps(run, line, end, advances);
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

// The x of the ellipsis a shortened line ends in; none without one.
std::optional<float> ellipsisX(const TextLine& line) {
  const float e = line.ellipsis_width;
  if (line.has_kept_bytes == 0 || !(e > 0)) return std::nullopt;
  return line.x + line.width - e;
}

// Horizontal reach of what can be seen, widened by one line height.
struct SeenColumns {
  float left = 0;
  float right = 0;

  bool holds(const TextLine& line) const {
    return line.byte_length == 0 || (line.x >= left && line.x + line.width <= right);
  }
};

// A one-line run of `text` (a part of the run's line, or the ellipsis)
// drawn from (x, baseline): no width limit, no wrapping, from its start, so
// it draws its characters exactly as the whole run draws them there.
TextRun pieceRun(const TextRun& run, std::string_view text, float x, float baseline) {
  TextRun part = run;
  part.text = text;
  part.x = x;
  part.y = baseline;
  part.options.max_width = 0;
  part.options.wrap = TextWrap::none;
  part.options.align = TextAlignment::start;
  return part;
}

class PieceWriter {
 public:
  PieceWriter(Builder& builder, const CanvasCommand& text, TextPieceIds ids, WholeRunBounds& bounds)
      : builder_(builder), text_(text), ids_(ids), bounds_(bounds) {}

  bool any() const { return count_ > 0; }

  Status put(const TextRun& part) {
    CanvasCommand c = text_;
    c.text = part;
    const std::optional<Rect> whole = bounds_.of(text_.text);
    c.rect = whole.value_or(Rect{});
    if (count_ > 0) c.diff_id = hashedWidgetDiffId(kReducedTextPieceDiffIdState, ids_.widget_id, (ids_.run << 32) + count_);
    ++count_;
    return append(builder_, c);
  }

 private:
  Builder& builder_;
  const CanvasCommand& text_;
  TextPieceIds ids_;
  WholeRunBounds& bounds_;
  std::uint64_t count_ = 0;
};

// Whether the span holds every line of the run, each within what can be
// seen across and none shortened (which draws fewer bytes than it holds).
bool spanDrawsRunWhole(const TextRun& run, const TextLineSpan& span, const SeenColumns& columns) {
  if (span.first_line != 0 || span.byte_end < run.text.size()) return false;
  TextLineIterator lines = span.first;
  for (std::uint64_t i = 0; i < span.line_count; ++i) {
    const std::optional<TextLine> line = lines.next();
    if (!line) break;
    if (line->has_kept_bytes != 0 || !columns.holds(*line)) return false;
  }
  return true;
}

}  // namespace

std::optional<Rect> WholeRunBounds::of(const TextRun& run) {
  if (!known) {
    value = textBounds(run);
    known = true;
  }
  return value;
}

namespace {

// The run emptied, so that its id stays in the list while nothing of it can
// be seen.
Status appendEmptied(Builder& builder, const CanvasCommand& text) {
  CanvasCommand empty = text;
  empty.text.text = text.text.text.substr(0, 0);
  return append(builder, empty);
}

}  // namespace

Status appendTextPiecesOfSpan(Builder& builder, const CanvasCommand& text, const TextLineSpan& span,
                              TextPieceIds ids, WholeRunBounds& bounds) {
  const TextRun& run = text.text;
  if (!span.seen.bounded) return append(builder, text);
  if (!span.found) return appendEmptied(builder, text);
  const float margin = span.first.line_height;
  const SeenColumns columns{span.seen.box.x - margin, span.seen.box.x + span.seen.box.width + margin};
  // A long run is drawn by lines when asked to, even wholly seen; a short
  // one whole, as one more command a line would cost more than it saves.
  const bool by_lines = span.seen.by_lines && run.text.size() >= kLongTextRunBytes;
  if (!by_lines && spanDrawsRunWhole(run, span, columns)) return append(builder, text);
  // Lines are cut with the platform's advances when the run measures
  // through it; without them the run is drawn whole.
  std::optional<RunAdvances> advances;
  if (!cutAdvances(run, advances)) return append(builder, text);
  PieceWriter pieces(builder, text, ids, bounds);
  TextLineIterator lines = span.first;
  for (std::uint64_t i = 0; i < span.line_count; ++i) {
    const std::optional<TextLine> line = lines.next();
    if (!line) break;
    const std::uint64_t start = std::min<std::uint64_t>(line->byte_start, run.text.size());
    const std::uint64_t end = textLineShownEnd(run.text, *line);
    LineCut cut{start, end, line->x};
    const bool whole = line->has_kept_bytes == 0 && columns.holds(*line);
    if (!whole && start < end) {
      if (advances) advances->refresh();
      cut = cutLine(run, *line, end, columns.left, columns.right, advances ? &*advances : nullptr);
    }
    if (cut.start < cut.end) {
      TRY(pieces.put(pieceRun(run, run.text.substr(cut.start, cut.end - cut.start), cut.x, line->baseline)));
    }
    const std::optional<float> ellipsis = ellipsisX(*line);
    if (ellipsis && *ellipsis + line->ellipsis_width >= columns.left && *ellipsis <= columns.right) {
      TRY(pieces.put(pieceRun(run, kTextEllipsis, *ellipsis, line->baseline)));
    }
  }
  return pieces.any() ? Status{} : appendEmptied(builder, text);
}

Status appendTextInPieces(Builder& builder, const CanvasCommand& text, const TextDrawArea& area, TextPieceIds ids) {
  TextLineSpan span{.seen = area.seen()};
  findTextLineSpans(text.text, text.text.options, std::span(&span, 1));
  WholeRunBounds bounds;
  return appendTextPiecesOfSpan(builder, text, span, ids, bounds);
}

float textTopInView(const Affine& transform, float y) {
  const float top = transform.m[3] * y + transform.m[5];
  return std::isnan(top) ? INFINITY : top;
}

TextKeepBand textKeepBandInView(const Affine& transform, float top, float bottom, std::uint8_t rank) {
  const float a = textTopInView(transform, top);
  const float b = textTopInView(transform, bottom);
  return {std::min(a, b), std::max(a, b), rank};
}

float textTopAtViewBottom(const Affine& transform, float bottom) {
  const float scale = transform.m[3];
  const float top = (bottom - transform.m[5]) / scale;
  return scale > 0 && std::isfinite(top) ? top : INFINITY;
}

namespace {

// The texts of `list` that draw something, with their tops, ordered from
// the top of the view down (in list order at one height); the count.
std::size_t orderTextsByTop(std::span<const CanvasCommand> list, std::span<TextTop> tops) {
  Affine transform{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < list.size() && n < tops.size(); ++i) {
    const CanvasCommand& c = list[i];
    if (c.kind == CanvasCommandKind::transform) transform = composeAffine(transform, affineOf(c.transform));
    if (c.kind != CanvasCommandKind::draw_text || (c.text.text.empty() && c.text.glyphs.empty())) continue;
    tops[n++] = {textTopInView(transform, c.text.y - c.text.size), static_cast<std::uint32_t>(i), false};
  }
  std::sort(tops.begin(), tops.begin() + n, [](const TextTop& a, const TextTop& b) {
    return a.top != b.top ? a.top < b.top : a.index < b.index;
  });
  return n;
}

}  // namespace

namespace {

// The texts of one height: the run of `tops` from `begin` to `end`, with
// the bytes they draw.
struct TextHeight {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t bytes = 0;
};

TextHeight heightAt(std::span<const CanvasCommand> list, std::span<const TextTop> tops, std::size_t begin) {
  TextHeight h{begin, begin, 0};
  for (; h.end < tops.size() && tops[h.end].top == tops[begin].top; ++h.end) {
    h.bytes += list[tops[h.end].index].text.text.size();
  }
  return h;
}

// Keeps the texts of `h` when they fit in what is left of `room`; false
// when they do not.
bool keepHeight(std::span<TextTop> tops, const TextHeight& h, std::size_t room, TextRoomCut& cut) {
  if (cut.drawn_bytes + h.bytes > room) return false;
  cut.drawn_bytes += h.bytes;
  for (std::size_t i = h.begin; i < h.end; ++i) tops[i].kept = true;
  return true;
}

// Keeps each height starting within `band` that is not kept yet and fits.
void keepBand(std::span<const CanvasCommand> list, std::span<TextTop> tops, const TextKeepBand& band,
              std::size_t room, TextRoomCut& cut) {
  const auto below = [](const TextTop& t, float y) { return t.top < y; };
  std::size_t i = static_cast<std::size_t>(std::lower_bound(tops.begin(), tops.end(), band.top, below) - tops.begin());
  while (i < tops.size() && tops[i].top <= band.bottom) {
    const TextHeight h = heightAt(list, tops, i);
    if (!tops[i].kept) keepHeight(tops, h, room, cut);
    i = h.end;
  }
}

}  // namespace

TextRoomCut cutTextsToRoom(std::span<CanvasCommand> list, std::size_t room, std::span<TextTop> tops,
                           std::span<const TextKeepBand> first) {
  const std::span<TextTop> ordered = tops.first(orderTextsByTop(list, tops));
  TextRoomCut cut;
  for (const TextTop& t : ordered) cut.seen_bytes += list[t.index].text.text.size();
  for (const std::uint8_t rank : {std::uint8_t{0}, std::uint8_t{1}}) {
    for (const TextKeepBand& band : first) {
      if (band.rank == rank) keepBand(list, ordered, band, room, cut);
    }
  }
  // From the top, whole heights are kept while they fit; the first that
  // does not ends the texts kept.
  for (std::size_t i = 0; i < ordered.size();) {
    const TextHeight h = heightAt(list, ordered, i);
    if (!ordered[i].kept && !keepHeight(ordered, h, room, cut)) break;
    i = h.end;
  }
  for (const TextTop& t : ordered) {
    if (t.kept) continue;
    TextRun& run = list[t.index].text;
    run.text = run.text.substr(0, 0);
    run.glyphs = {};
  }
  return cut;
}

}  // namespace teskar
