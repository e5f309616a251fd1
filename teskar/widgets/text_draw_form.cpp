#include "teskar/widgets/text_draw_form.hpp"

#include <algorithm>
#include <array>
#include <bit>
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

TextDrawArea TextDrawArea::pushed(Rect rect) const {
  return {transform, pushedRenderClip(transform, rect, clip), surface, by_lines, edited};
}

TextSeenBox TextDrawArea::seen() const {
  const Rect whole = standardizedRect(surface);
  const Rect device = clip ? intersectRects(whole, *clip) : whole;
  const std::optional<Affine> back = inverseAffine(transform);
  if (!back) return {};
  return {true, transformedBox(*back, device), by_lines, edited};
}

void DrawnClipTracker::follow(const Builder& builder) { follow(builtCommands(builder)); }

void DrawnClipTracker::follow(std::span<const CanvasCommand> commands) {
  for (; read_ < commands.size(); ++read_) {
    const CanvasCommand& c = commands[read_];
    switch (c.kind) {
      case CanvasCommandKind::push_clip:
        if (beyond_ > 0 || depth_ == kDepth) {
          ++beyond_;
        } else {
          stack_[depth_++] = clip_;
          clip_ = pushedRenderClip(transform_.current(), c.rect, clip_);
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
        transform_.apply(c.transform);
        break;
      default:
        break;
    }
  }
}

TextDrawArea DrawnClipTracker::area(const WidgetTextDrawForm& form) const {
  return {transform_.current(), beyond_ > 0 ? std::nullopt : clip_, form.surface, form.every_run};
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
  // A long run is drawn by lines when asked to, even wholly seen, and so is
  // a run being edited, whose lines a cut keeps first; any other short one
  // whole, as one more command a line would cost more than it saves.
  const bool by_lines = span.seen.by_lines && (span.seen.edited || run.text.size() >= kLongTextRunBytes);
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

Point textStartInView(const Affine& transform, float x, float top) { return transformedPoint(transform, {x, top}); }

std::optional<TextKeepBand> textKeepBand(const Affine& transform, Rect box, float line_height, std::uint8_t rank,
                                         std::uint32_t drawn_by) {
  const std::optional<Affine> back = inverseAffine(transform);
  if (!back) return std::nullopt;
  return TextKeepBand{*back, standardizedRect(box), line_height, rank, drawn_by};
}

bool textKeepBandHolds(const TextKeepBand& band, float x, float y, float more) {
  const Point local = textStartInView(band.to_local, x, y);
  const float across = 0.5f * band.line_height;
  const float down = across + more;
  const Rect& b = band.box;
  return local.x >= b.x - across && local.x <= b.x + b.width + across && local.y >= b.y - down &&
         local.y <= b.y + b.height + down;
}

float textTopAtViewBottom(const Affine& transform, float bottom) {
  // Lines run down the view only when their x plays no part in how far
  // down they lie, and a lower line lies lower.
  const float scale = transform.m[3];
  const float top = (bottom - transform.m[5]) / scale;
  return transform.m[1] == 0 && scale > 0 && std::isfinite(top) ? top : INFINITY;
}

namespace {

// The bit pattern of a float: what makes texts one line is their exact
// values, and a pattern orders every value (not-a-number too).
std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }

// What makes texts one line: the node that drew them, the transforms they
// are drawn under (changed by every transform command) and their baseline.
std::array<std::uint32_t, 3> lineKeyOf(std::span<const CanvasCommand> list, const TextTop& t) {
  return {t.drawn_by, t.transforms, bitsOf(list[t.index].text.y)};
}

// The top of a text's first character's box down the view (its start, and
// its baseline below it); what cannot be placed counts as lowest.
float startTopInView(const Affine& transform, const TextRun& run) {
  const float a = textStartInView(transform, run.x, run.y - run.size).y;
  const float b = textStartInView(transform, run.x, run.y).y;
  const float top = std::min(a, b);
  return std::isnan(top) ? INFINITY : top;
}

// The texts of `list` that draw something, with their starts and the
// nodes that drew them, in list order; the count.
std::size_t gatherTexts(std::span<const CanvasCommand> list, std::span<const std::uint32_t> drawn_by,
                        std::span<TextTop> tops) {
  TransformTrail trail;
  std::uint32_t transforms = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < list.size() && n < tops.size(); ++i) {
    const CanvasCommand& c = list[i];
    if (c.kind == CanvasCommandKind::transform) {
      trail.apply(c.transform);
      ++transforms;
    }
    const Affine& transform = trail.current();
    if (c.kind != CanvasCommandKind::draw_text || (c.text.text.empty() && c.text.glyphs.empty())) continue;
    const Point start = textStartInView(transform, c.text.x, c.text.y - c.text.size);
    const auto index = static_cast<std::uint32_t>(i);
    const std::uint32_t by = i < drawn_by.size() ? drawn_by[i] : 0;
    tops[n++] = {startTopInView(transform, c.text), start.x, start.y, index, index, transforms, by, false};
  }
  return n;
}

// The texts gathered by line, the lines ordered by the highest top of
// their texts down the view (in list order at one top), the texts of a
// line in list order.
void orderTextsByLine(std::span<const CanvasCommand> list, std::span<TextTop> texts) {
  std::sort(texts.begin(), texts.end(), [&](const TextTop& a, const TextTop& b) {
    const auto ka = lineKeyOf(list, a);
    const auto kb = lineKeyOf(list, b);
    return ka != kb ? ka < kb : a.index < b.index;
  });
  for (std::size_t i = 0; i < texts.size();) {
    std::size_t end = i + 1;
    float top = texts[i].top;
    for (; end < texts.size() && lineKeyOf(list, texts[end]) == lineKeyOf(list, texts[i]); ++end) {
      top = std::min(top, texts[end].top);
    }
    for (std::size_t k = i; k < end; ++k) {
      texts[k].top = top;
      texts[k].line = texts[i].index;
    }
    i = end;
  }
  std::sort(texts.begin(), texts.end(), [](const TextTop& a, const TextTop& b) {
    if (a.top != b.top) return a.top < b.top;
    return a.line != b.line ? a.line < b.line : a.index < b.index;
  });
}

// The texts of one line: the run of `tops` from `begin` to `end`, with the
// bytes they draw.
struct TextLineGroup {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t bytes = 0;
};

TextLineGroup lineAt(std::span<const CanvasCommand> list, std::span<const TextTop> tops, std::size_t begin) {
  TextLineGroup g{begin, begin, 0};
  for (; g.end < tops.size() && tops[g.end].line == tops[begin].line; ++g.end) {
    g.bytes += list[tops[g.end].index].text.text.size();
  }
  return g;
}

// Keeps the texts of `g` when they fit in what is left of `room`; false
// when they do not.
bool keepLine(std::span<TextTop> tops, const TextLineGroup& g, std::size_t room, TextRoomCut& cut) {
  if (cut.drawn_bytes + g.bytes > room) return false;
  cut.drawn_bytes += g.bytes;
  for (std::size_t i = g.begin; i < g.end; ++i) tops[i].kept = true;
  return true;
}

// Keeps each line one of whose texts `band` holds (widened `more`) that
// still fits: of the band's node, when the texts' nodes are known.
void keepBand(std::span<const CanvasCommand> list, std::span<TextTop> tops, const TextKeepBand& band, float more,
              bool nodes_known, std::size_t room, TextRoomCut& cut) {
  const bool any_node = !nodes_known || band.drawn_by == 0;
  for (std::size_t i = 0; i < tops.size();) {
    const TextLineGroup g = lineAt(list, tops, i);
    const bool held = (any_node || tops[i].drawn_by == band.drawn_by) &&
                      std::any_of(tops.begin() + g.begin, tops.begin() + g.end, [&](const TextTop& t) {
                        return textKeepBandHolds(band, t.x, t.y, more);
                      });
    if (held && !tops[i].kept) keepLine(tops, g, room, cut);
    i = g.end;
  }
}

}  // namespace

TextRoomCut cutTextsToRoom(std::span<CanvasCommand> list, std::size_t room, std::span<TextTop> tops,
                           std::span<const TextKeepBand> first, std::span<const std::uint32_t> drawn_by) {
  const std::span<TextTop> ordered = tops.first(gatherTexts(list, drawn_by, tops));
  orderTextsByLine(list, ordered);
  TextRoomCut cut;
  for (const TextTop& t : ordered) cut.seen_bytes += list[t.index].text.text.size();
  // Carets' lines, selections' lines, then the lines either side of carets.
  const struct {
    std::uint8_t rank;
    bool either_side;
  } stages[] = {{0, false}, {1, false}, {0, true}};
  for (const auto& stage : stages) {
    for (const TextKeepBand& band : first) {
      if (band.rank != stage.rank) continue;
      keepBand(list, ordered, band, stage.either_side ? band.line_height : 0, !drawn_by.empty(), room, cut);
    }
  }
  // Then from the top, whole lines while they fit; the first that does not
  // ends the texts kept.
  for (std::size_t i = 0; i < ordered.size();) {
    const TextLineGroup g = lineAt(list, ordered, i);
    if (!ordered[i].kept && !keepLine(ordered, g, room, cut)) break;
    i = g.end;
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
