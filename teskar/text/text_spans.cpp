/*
 * Turns styled text spans into positioned fragments. layoutTextSpansUncached reads the spans as
 * blank runs, newlines and words, and keeps the pen, the current line and the output count in one
 * LayoutState. A word may join pieces of several spans; placePiece puts each one down and breaks
 * it by characters where the line is too narrow. layoutTextSpans puts a per-thread cache of
 * finished layouts in front, stored as offsets so that a hit can be rebuilt over the caller's
 * current text. The fragments view the spans' text, which must outlive them.
 */
#include "teskar/text/text_spans.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "teskar/base/hash.hpp"
#include "teskar/base/lazy_tls.hpp"
#include "teskar/text/model/text_measure_generation.hpp"
#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar {
namespace {

// Slack of 1/64 for float sums that land a hair above the limit: under a limit of 100, a width of
// 100.01 still fits and 100.02 does not.
constexpr float kWidthTolerance = 0.015625f;

bool isBreak(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Zero, negative, NaN and infinite scales count as 1; a NaN already fails the first comparison.
float effectiveScale(const TextSpan& span) { return span.scale > 0 && std::isfinite(span.scale) ? span.scale : 1.0f; }

// Compares addresses, not characters, so equal text stored elsewhere is not inside. A part that
// ends exactly where the whole ends is.
bool inside(std::string_view whole, std::string_view part) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

bool hasAdvances(const TextSpanLayoutOptions& options) {
  return options.measure != nullptr && options.measure->measureTextAdvances != nullptr;
}

bool hasMeasureText(const TextSpanLayoutOptions& options) { return hasMeasureText(options.measure); }

// The slice must lie inside `whole`, because its byte offset there selects the advances to add.
// Both callers check with inside() first.
float sumAdvances(RunAdvances& advances, std::string_view whole, std::string_view slice) {
  const std::size_t start = std::size_t(slice.data() - whole.data());
  return advances.sum(start, start + slice.size());
}

// --- Layout state ----------------------------------------------------------

struct LayoutState {
  std::span<const TextSpan> spans;
  const TextSpanLayoutOptions& options;
  std::span<TextSpanFragment> fragments;
  std::size_t count = 0;
  // Index of the current line's first fragment. It bounds what alignLine shifts and what place may
  // extend.
  std::size_t line_first_fragment = 0;
  std::uint64_t line_index = 0;
  std::uint64_t finished_lines = 0;
  float pen = 0;
  float widest = 0;
  // Stays infinite when there is no usable maximum width; then every finite width fits and
  // alignLine moves nothing.
  float limit = std::numeric_limits<float>::infinity();
  float line_height = 0;
  float first_baseline = 0;
  bool line_has_content = false;
  bool truncated = false;
  // The platform advances of one span, so that a span's text is looked up
  // once rather than once per word.
  std::uint64_t held_span = UINT64_MAX;
  // State 1 means the advances are there, 2 that none were given. Remembering 2 avoids asking
  // again for each word of the same span.
  HeldRunAdvances held{};

  // Written as a negated comparison, so a NaN width counts as fitting.
  bool fits(float width) const { return !(width > limit + kWidthTolerance); }

  // The advances of span `span_index`; null when the platform gives none.
  RunAdvances* advances(std::uint64_t span_index) {
    if (!hasAdvances(options)) return nullptr;
    // Only one span is held at a time. Asking for another overwrites it, so a returned pointer is
    // good only until a different span is asked for.
    if (held_span != span_index) {
      const TextSpan& span = spans[span_index];
      const auto values =
          RunAdvances::of(options.measure, textSpanFontId(span, options), span.text, textSpanSize(span, options));
      held_span = span_index;
      held.state = values ? 1 : 2;
      if (values) held.values = *values;
    }
    if (held.state != 1) return nullptr;
    held.values.refresh();
    return &held.values;
  }

  // measureSpanSlice of a slice of span `span_index` with its held advances.
  float measure(std::uint64_t span_index, std::string_view slice) {
    if (slice.empty()) return 0;
    const TextSpan& span = spans[span_index];
    if (RunAdvances* values = advances(span_index); values != nullptr && inside(span.text, slice)) {
      return sumAdvances(*values, span.text, slice);
    }
    return measureTextWidthForFont(options.measure, textSpanFontId(span, options), slice,
                                   textSpanSize(span, options));
  }

  // Appends (or extends) a fragment at the pen and moves the pen on.
  void place(std::uint64_t span_index, std::string_view text, float width) {
    // placePiece passes an empty prefix when not even one character fits behind existing content.
    if (text.empty()) return;
    // Only a fragment of the current line may be extended. Without this check the rest of a broken
    // word, which follows its prefix byte for byte, would join the fragment on the line above.
    TextSpanFragment* last = count > line_first_fragment ? &fragments[count - 1] : nullptr;
    if (last != nullptr && last->span_index == span_index && last->text.data() + last->text.size() == text.data()) {
      last->text = std::string_view(last->text.data(), last->text.size() + text.size());
      last->width += width;
    } else if (count >= fragments.size() || line_index >= kTextSpanLineLimit) {
      // Only the fragment is left out. The pen and line state below still move on, so the text
      // that follows keeps wrapping and its lines are still counted.
      truncated = true;
    } else {
      const TextSpan& span = spans[span_index];
      fragments[count++] = TextSpanFragment{
          .span_index = span_index,
          .text = text,
          .line_index = line_index,
          .font_id = textSpanFontId(span, options),
          .x = pen,
          .width = width,
          .baseline = first_baseline + float(line_index) * line_height,
          .size = textSpanSize(span, options),
      };
    }
    pen += width;
    widest = std::max(widest, pen);
    line_has_content = true;
  }

  void alignLine() {
    // Nothing moves without a finite limit, or when the line already fills it, as a single
    // character wider than the limit does.
    if (options.align == TextAlignment::start || !std::isfinite(limit) || !(limit > pen)) return;
    const float shift = options.align == TextAlignment::center ? (limit - pen) * 0.5f : limit - pen;
    for (std::size_t i = line_first_fragment; i < count; ++i) fragments[i].x += shift;
  }

  void newLine() {
    // Must come first: it needs the pen and the first fragment of the line being finished, and
    // both are reset below.
    alignLine();
    ++finished_lines;
    ++line_index;
    pen = 0;
    line_has_content = false;
    line_first_fragment = count;
  }
};

// Width of growing prefixes of one piece: platform advances of the span,
// else the provider's width of each prefix, else estimates per character.
struct PrefixMeasure {
  const TextSpan& span;
  const TextSpanLayoutOptions& options;
  RunAdvances* advances = nullptr;

  bool prefixMode() const { return advances == nullptr && hasMeasureText(options); }

  // `at` and `end` bound the next character, and `width` is that of the text before it. Advances
  // and estimates add one character to it, while a provider without advances measures the whole
  // prefix again and ignores `width`.
  float grow(float width, std::string_view piece, std::size_t end, std::size_t at) const {
    // Takes the advance at the character's first byte. The advances cover the whole span, so the
    // index is shifted by where the piece starts in it.
    if (advances != nullptr) return width + (*advances)[std::size_t(piece.data() - span.text.data()) + at];
    if (hasMeasureText(options)) return measureSpanSlice(span, piece.substr(0, end), options);
    return width + estimateTextAdvanceForBytes(textSpanFontId(span, options), piece.substr(at, end - at),
                                               textSpanSize(span, options));
  }
};

// Places one piece, breaking it by characters wherever it passes the limit.
// The piece goes whole onto the line when its whole width fits; otherwise
// its longest fitting prefix does (at least one character on a line
// without content) and the rest starts a new line.
//
// Each line grows its prefix first and measures the whole rest only when
// the prefix reached the end of the piece: advances and estimates are not
// negative, so a prefix that passes the limit means the whole does too.
// Only a provider's own widths, which need not grow with the text, are
// asked for the whole rest on every line.
void placePiece(LayoutState& state, std::uint64_t span_index, std::string_view piece) {
  const TextSpan& span = state.spans[span_index];
  while (!piece.empty()) {
    // The advances stay valid for the whole round, because state.measure below asks for the same
    // span.
    const PrefixMeasure measure{span, state.options, state.advances(span_index)};
    std::size_t kept = 0;
    float kept_width = 0;
    for (std::size_t at = 0; at < piece.size();) {
      const std::size_t end = textCharacterEnd(piece, at);
      const float grown = measure.grow(kept_width, piece, end, at);
      // The first character of a line without content is taken even when it is too wide. Otherwise
      // a limit of 5 and characters 10 wide would start new lines forever.
      if (!state.fits(state.pen + grown) && !(kept == 0 && !state.line_has_content)) break;
      kept = end;
      kept_width = grown;
      at = end;
    }
    // Without advances, a prefix that reached the end already has the full width in kept_width.
    // With them, the piece is summed afresh. In prefix mode a rest whose prefix was too wide may
    // still fit as a whole, so it is measured.
    if (kept == piece.size() || measure.prefixMode()) {
      const float width =
          kept == piece.size() && measure.advances == nullptr ? kept_width : state.measure(span_index, piece);
      if (state.fits(state.pen + width)) {
        state.place(span_index, piece, width);
        return;
      }
    }
    // `kept` can be 0 behind existing content. Then nothing is placed, the line ends, and the next
    // round takes at least one character, so the loop always finishes.
    state.place(span_index, piece.substr(0, kept), kept_width);
    if (kept == piece.size()) return;
    state.newLine();
    piece.remove_prefix(kept);
  }
}

struct Piece {
  std::uint64_t span_index = 0;
  std::string_view text;
};

// The pieces of the word starting at text[at] of span `span_index`: it goes
// on into the following spans while no break character intervenes.
std::size_t collectWord(std::span<const TextSpan> spans, std::uint64_t span_index, std::size_t at, Piece* pieces) {
  // A start on a character that is not a break gives at least one piece, which the caller relies
  // on when it reads the last one. Empty spans add no piece and do not end the word.
  std::size_t count = 0;
  for (std::uint64_t s = span_index; s < spans.size() && count < kTextSpanWordPieceLimit; ++s) {
    const std::string_view text = spans[s].text;
    const std::size_t start = s == span_index ? at : 0;
    std::size_t end = start;
    while (end < text.size() && !isBreak(text[end])) ++end;
    if (end > start) pieces[count++] = {s, text.substr(start, end - start)};
    if (end < text.size()) break;
  }
  return count;
}

// A run of blanks waits here until the next word shows whether it stays on the line. A wrap, a
// newline or the end of the text drops it, so it adds no width there.
struct PendingSpace {
  std::uint64_t span_index = 0;
  std::string_view text;
  float width = 0;
  bool present = false;
};

}  // namespace

// Mono wins over everything, and a base font other than 1 then serves all weights and slants. Only
// base font 1 has variants, where medium italic and bold italic share id 6.
std::uint64_t textSpanFontId(const TextSpan& span, const TextSpanLayoutOptions& options) {
  if (span.mono != 0) return options.mono_font_id;
  if (options.base_font_id != 1) return options.base_font_id;
  switch (span.weight) {
    case TextSpanWeight::medium:
      return span.italic != 0 ? 6 : 3;
    case TextSpanWeight::bold:
      return span.italic != 0 ? 6 : 4;
    default:
      return span.italic != 0 ? 5 : 1;
  }
}

float textSpanSize(const TextSpan& span, const TextSpanLayoutOptions& options) {
  return textLayoutSize(options.size * effectiveScale(span));
}

// Looks the advances up on each call, unlike LayoutState::measure, which holds them while the span
// stays the same.
float measureSpanSlice(const TextSpan& span, std::string_view slice, const TextSpanLayoutOptions& options) {
  if (slice.empty()) return 0;
  const std::uint64_t font_id = textSpanFontId(span, options);
  const float size = textSpanSize(span, options);
  if (hasAdvances(options) && inside(span.text, slice)) {
    auto advances = RunAdvances::of(options.measure, font_id, span.text, size);
    if (advances) return sumAdvances(*advances, span.text, slice);
  }
  return measureTextWidthForFont(options.measure, font_id, slice, size);
}

TextSpanLayout layoutTextSpansUncached(std::span<const TextSpan> spans, const TextSpanLayoutOptions& options,
                                       std::span<TextSpanFragment> fragments) {
  LayoutState state{.spans = spans.first(std::min(spans.size(), kTextSpanLimit)),
                    .options = options,
                    .fragments = fragments.first(std::min(fragments.size(), kTextSpanFragmentLimit))};
  state.truncated = spans.size() > kTextSpanLimit;
  // Starts at 1, so spans that are all scaled down do not lower the lines. With size 10, one span
  // at scale 2 puts the first baseline at 20 and makes the automatic line height 25.
  float max_scale = 1;
  for (const TextSpan& span : state.spans) max_scale = std::max(max_scale, effectiveScale(span));
  state.first_baseline = textLayoutSize(options.size * max_scale);
  state.line_height =
      hasOwnLineHeight(options.line_height) ? options.line_height : textLayoutSize(state.first_baseline * 1.25f);
  // A NaN, infinite, zero or negative maximum width means no limit, just as TextWrap::none does.
  const bool bounded = std::isfinite(options.max_width) && options.max_width > 0 && options.wrap != TextWrap::none;
  if (bounded) state.limit = options.max_width;

  PendingSpace pending;
  Piece pieces[kTextSpanWordPieceLimit];
  std::uint64_t s = 0;
  std::size_t at = 0;
  while (s < state.spans.size()) {
    const std::string_view text = state.spans[s].text;
    if (at >= text.size()) {
      ++s;
      at = 0;
      continue;
    }
    if (isBlank(text[at])) {
      std::size_t end = at;
      while (end < text.size() && isBlank(text[end])) ++end;
      // Blanks at the start of a line are skipped, including those after a newline.
      if (state.line_has_content) {
        // Blanks that go on into another span need a separate fragment, so the earlier run is put
        // down before the new one replaces it.
        if (pending.present) state.place(pending.span_index, pending.text, pending.width);
        const std::string_view blanks = text.substr(at, end - at);
        pending = {s, blanks, state.measure(s, blanks), true};
      }
      at = end;
      continue;
    }
    if (text[at] == '\n') {
      pending = {};
      state.newLine();
      ++at;
      continue;
    }
    const std::size_t piece_count = collectWord(state.spans, s, at, pieces);
    // The word is measured across all its spans before any piece is put down, so that a word split
    // over two spans wraps as one.
    float word_width = 0;
    for (std::size_t i = 0; i < piece_count; ++i) {
      word_width += state.measure(pieces[i].span_index, pieces[i].text);
    }
    const float space = pending.present ? pending.width : 0;
    // Asks for existing content, as a new line gains nothing when the current one is empty;
    // placePiece breaks the word instead. Under a limit of 45, pen 10, space 10 and word 40 make
    // 60, so the space is dropped and the word starts the next line.
    if (options.wrap == TextWrap::word && state.line_has_content && !state.fits(state.pen + space + word_width)) {
      pending = {};
      state.newLine();
    } else if (pending.present) {
      state.place(pending.span_index, pending.text, pending.width);
      pending = {};
    }
    for (std::size_t i = 0; i < piece_count; ++i) placePiece(state, pieces[i].span_index, pieces[i].text);
    // Scanning resumes right after the last piece, which may lie several spans further on.
    const Piece& last = pieces[piece_count - 1];
    s = last.span_index;
    at = std::size_t(last.text.data() + last.text.size() - state.spans[s].text.data());
  }
  // No newLine follows the last line, so it is aligned here.
  state.alignLine();
  // A closing newline adds no extra empty line: two newlines alone give 2 lines. Text without
  // anything to place still gives 1.
  const bool last_line_counts =
      state.line_has_content || state.count > state.line_first_fragment || state.finished_lines == 0;
  TextSpanLayout layout;
  layout.fragments = state.fragments.first(state.count);
  layout.line_count = state.finished_lines + (last_line_counts ? 1 : 0);
  layout.line_height = state.line_height;
  layout.width = state.widest;
  layout.height = state.line_height * float(layout.line_count);
  layout.truncated = state.truncated;
  return layout;
}

// --- Cache -----------------------------------------------------------------

namespace {

constexpr std::size_t kSpanWrapEntries = 256;
constexpr std::uint64_t kSpanKeySeed = 0x7370616E77726170;

// Floats are kept as bits so that a NaN matches itself; compared as floats, a NaN option would
// miss on every call.
struct SpanWrapKey {
  std::uint64_t hash = 0;
  // The full count, although only the first kTextSpanLimit spans are hashed: 32 spans and the same
  // 32 plus one more differ in `truncated`.
  std::uint64_t span_count = 0;
  std::uint32_t size_bits = 0;
  std::uint32_t line_height_bits = 0;
  std::uint32_t max_width_bits = 0;
  TextWrap wrap = TextWrap::none;
  TextAlignment align = TextAlignment::start;
  std::uint64_t base_font_id = 0;
  std::uint64_t mono_font_id = 0;
  const void* context = nullptr;
  const void* measure_text = nullptr;
  std::uint64_t generation = 0;

  bool operator==(const SpanWrapKey&) const = default;
};

// Holds offsets instead of views, since the same text may sit at another address on the next call.
// Font and size are absent because rebuild derives them from the span and the options.
struct CompactFragment {
  std::uint32_t span_index = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t line_index = 0;
  float x = 0;
  float width = 0;
  float baseline = 0;
};

struct SpanWrapEntry {
  SpanWrapKey key;
  std::uint64_t line_count = 0;
  float line_height = 0;
  float width = 0;
  float height = 0;
  bool truncated = false;
  std::uint32_t fragment_count = 0;
  bool valid = false;
  // Clock value of the last use, at least 1 in a valid entry.
  std::uint64_t tick = 0;
  // At 28 bytes each, these take 3584 bytes an entry, or about 0.9 MB over the 256 entries of one
  // thread.
  CompactFragment fragments[kTextSpanFragmentLimit];
};

struct SpanWrapCache {
  SpanWrapEntry entries[kSpanWrapEntries];
  SpanWrapCacheCounters counters;
};

// Null until the thread first lays out with a provider, so the counters can be read without
// creating the cache.
thread_local SpanWrapCache* thread_cache = nullptr;

SpanWrapCache& cache() {
  if (thread_cache == nullptr) thread_cache = &LazyTls<SpanWrapCache>::get();
  return *thread_cache;
}

// `bytes` may be at most 8, the size of the buffer.
void hashLittleEndian(Wyhash& h, std::uint64_t value, int bytes) {
  char out[8];
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>(value >> (8 * i));
  h.update(std::string_view(out, std::size_t(bytes)));
}

SpanWrapKey spanWrapKey(std::span<const TextSpan> spans, const TextSpanLayoutOptions& options) {
  Wyhash h(kSpanKeySeed);
  for (const TextSpan& span : spans.first(std::min(spans.size(), kTextSpanLimit))) {
    // The length goes in before the text, so the hash input shows where the text ends and the
    // style bytes begin.
    hashLittleEndian(h, span.text.size(), 8);
    h.update(span.text);
    const char style[3] = {static_cast<char>(span.weight), static_cast<char>(span.italic),
                           static_cast<char>(span.mono)};
    h.update(std::string_view(style, 3));
    hashLittleEndian(h, std::bit_cast<std::uint32_t>(span.scale), 4);
  }
  // Reads through options.measure, which must not be null here. Raising the generation makes all
  // earlier entries stop matching.
  return SpanWrapKey{
      .hash = h.final(),
      .span_count = spans.size(),
      .size_bits = std::bit_cast<std::uint32_t>(options.size),
      .line_height_bits = std::bit_cast<std::uint32_t>(options.line_height),
      .max_width_bits = std::bit_cast<std::uint32_t>(options.max_width),
      .wrap = options.wrap,
      .align = options.align,
      .base_font_id = options.base_font_id,
      .mono_font_id = options.mono_font_id,
      .context = options.measure->context,
      .measure_text = reinterpret_cast<const void*>(options.measure->measureText),
      .generation = textMeasureGeneration().load(std::memory_order_relaxed),
  };
}

bool fragmentFits(std::span<const TextSpan> spans, const CompactFragment& f) {
  // Added in 64 bits, because the sum of two 32-bit values could wrap and pass the check.
  return f.span_index < spans.size() && std::uint64_t(f.offset) + f.length <= spans[f.span_index].text.size();
}

// Rebuilds a cached layout over the current spans; nothing when a cached
// fragment no longer fits its span or the caller's array.
std::optional<TextSpanLayout> rebuild(const SpanWrapEntry& entry, std::span<const TextSpan> spans,
                                      const TextSpanLayoutOptions& options, std::span<TextSpanFragment> fragments) {
  if (entry.fragment_count > fragments.size()) return std::nullopt;
  // All fragments are checked before the first is written, so a refusal leaves the caller's array
  // untouched.
  for (std::uint32_t i = 0; i < entry.fragment_count; ++i) {
    if (!fragmentFits(spans, entry.fragments[i])) return std::nullopt;
  }
  for (std::uint32_t i = 0; i < entry.fragment_count; ++i) {
    const CompactFragment& f = entry.fragments[i];
    const TextSpan& span = spans[f.span_index];
    fragments[i] = TextSpanFragment{.span_index = f.span_index,
                                    .text = span.text.substr(f.offset, f.length),
                                    .line_index = f.line_index,
                                    .font_id = textSpanFontId(span, options),
                                    .x = f.x,
                                    .width = f.width,
                                    .baseline = f.baseline,
                                    .size = textSpanSize(span, options)};
  }
  return TextSpanLayout{fragments.first(entry.fragment_count), entry.line_count, entry.line_height, entry.width,
                        entry.height, entry.truncated};
}

bool store(SpanWrapEntry& entry, const SpanWrapKey& key, std::span<const TextSpan> spans,
           const TextSpanLayout& layout) {
  if (layout.fragments.size() > kTextSpanFragmentLimit) return false;
  for (std::size_t i = 0; i < layout.fragments.size(); ++i) {
    const TextSpanFragment& f = layout.fragments[i];
    // The text views its span, so the distance between the two addresses is the offset. Span and
    // line indices fit 32 bits, as the layout keeps them below 32 and 64.
    const std::uint64_t offset = std::uint64_t(f.text.data() - spans[f.span_index].text.data());
    if (offset > UINT32_MAX || f.text.size() > UINT32_MAX) return false;
    entry.fragments[i] = CompactFragment{std::uint32_t(f.span_index), std::uint32_t(offset),
                                         std::uint32_t(f.text.size()), std::uint32_t(f.line_index),
                                         f.x, f.width, f.baseline};
  }
  entry.key = key;
  entry.line_count = layout.line_count;
  entry.line_height = layout.line_height;
  entry.width = layout.width;
  entry.height = layout.height;
  entry.truncated = layout.truncated;
  entry.fragment_count = std::uint32_t(layout.fragments.size());
  entry.valid = true;
  return true;
}

}  // namespace

TextSpanLayout layoutTextSpans(std::span<const TextSpan> spans, const TextSpanLayoutOptions& options,
                               std::span<TextSpanFragment> fragments) {
  if (options.measure == nullptr) return layoutTextSpansUncached(spans, options, fragments);
  SpanWrapCache& c = cache();
  const SpanWrapKey key = spanWrapKey(spans, options);
  SpanWrapEntry* oldest = &c.entries[0];
  std::uint64_t oldest_tick = UINT64_MAX;
  for (SpanWrapEntry& entry : c.entries) {
    if (entry.valid && entry.key == key) {
      entry.tick = ++c.counters.clock;
      ++c.counters.hits;
      // When the rebuild is refused, the call has counted as a hit and goes on to count as a miss
      // too.
      if (const auto layout = rebuild(entry, spans, options, fragments)) return *layout;
      oldest = &entry;  // stale: laid out again into the same entry
      break;
    }
    // Invalid entries rank as 0, below every valid tick, so free entries are filled before the
    // least recently used one is replaced.
    const std::uint64_t tick = entry.valid ? entry.tick : 0;
    if (tick < oldest_tick) {
      oldest = &entry;
      oldest_tick = tick;
    }
  }
  ++c.counters.misses;
  const TextSpanLayout layout = layoutTextSpansUncached(spans, options, fragments);
  // Cleared first because store overwrites fragments before it can give up; the old key would
  // otherwise still match an entry with mixed contents.
  oldest->valid = false;
  if (store(*oldest, key, spans, layout)) oldest->tick = ++c.counters.clock;
  return layout;
}

SpanWrapCacheCounters spanWrapCacheCounters() {
  return thread_cache == nullptr ? SpanWrapCacheCounters{} : thread_cache->counters;
}

}  // namespace teskar
