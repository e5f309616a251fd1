#pragma once

// Layout of rich-text spans into positioned fragments (pieces of one span on
// one line): words wrap across span boundaries, lines align, and results are
// cached per thread when a provider measures.
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/text/model/text_run.hpp"
#include "teskar/text/model/text_span.hpp"

namespace teskar {

inline constexpr std::size_t kTextSpanLimit = 32;
inline constexpr std::size_t kTextSpanFragmentLimit = 128;
inline constexpr std::size_t kTextSpanLineLimit = 64;
inline constexpr std::size_t kTextSpanWordPieceLimit = 32;

struct TextSpanLayoutOptions {
  std::uint64_t base_font_id = 1;
  std::uint64_t mono_font_id = 2;
  const TextMeasureProvider* measure = nullptr;  // none: built-in estimates, no caching
  float size = 0;
  float line_height = 0;  // not above 0: automatic
  float max_width = 0;
  TextWrap wrap = TextWrap::none;
  TextAlignment align = TextAlignment::start;
};

struct TextSpanFragment {
  std::uint64_t span_index = 0;
  std::string_view text{};  // inside the span's text
  std::uint64_t line_index = 0;
  std::uint64_t font_id = 0;
  float x = 0;
  float width = 0;
  float baseline = 0;
  float size = 0;
};
static_assert(sizeof(TextSpanFragment) == 56);

struct TextSpanLayout {
  std::span<TextSpanFragment> fragments{};  // a prefix of the caller's array
  std::uint64_t line_count = 0;
  float line_height = 0;
  float width = 0;   // widest line
  float height = 0;  // line height × line count
  bool truncated = false;  // spans, fragments or lines did not fit
};

// Font id and size of a span under the options.
std::uint64_t textSpanFontId(const TextSpan& span, const TextSpanLayoutOptions& options);
float textSpanSize(const TextSpan& span, const TextSpanLayoutOptions& options);

// Width of `slice` (a part of the span's text, or any text) in the span's
// font and size.
float measureSpanSlice(const TextSpan& span, std::string_view slice, const TextSpanLayoutOptions& options);

TextSpanLayout layoutTextSpansUncached(std::span<const TextSpan> spans, const TextSpanLayoutOptions& options,
                                       std::span<TextSpanFragment> fragments);

// The same layout through the calling thread's cache (only with a provider).
TextSpanLayout layoutTextSpans(std::span<const TextSpan> spans, const TextSpanLayoutOptions& options,
                               std::span<TextSpanFragment> fragments);

struct SpanWrapCacheCounters {
  std::uint64_t clock = 0;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
};

// The calling thread's counters (all 0 before its first use of the cache).
SpanWrapCacheCounters spanWrapCacheCounters();

}  // namespace teskar
