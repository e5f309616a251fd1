#pragma once

// A run of text as a drawing command carries it: font, borrowed UTF-8 text,
// optional glyphs and optional layout options; and the lines a layout of it
// yields.
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "teskar/vector/color.hpp"
#include "teskar/vector/geometry.hpp"

namespace teskar {

struct TextMeasureProvider;

enum class TextWrap : std::uint8_t { none = 0, word = 1, character = 2 };
enum class TextAlignment : std::uint8_t { start = 0, center = 1, end = 2 };
enum class TextOverflow : std::uint8_t { ellipsis = 0, visible = 1 };

// One shaped glyph of a run. A text length of 0 means the glyph shows no
// text range; font id 0 means the run's font.
struct TextGlyph {
  std::uint64_t font_id = 0;
  std::uint64_t text_start = 0;
  std::uint64_t text_length = 0;
  std::uint32_t glyph_id = 0;
  float x = 0;  // from the run origin
  float y = 0;  // from the baseline
  float advance = 0;
};
static_assert(sizeof(TextGlyph) == 40);

// A max width or line height not above 0 means unlimited or automatic
// (1.25 × size).
struct TextLayoutOptions {
  const TextMeasureProvider* measure = nullptr;  // none: built-in estimates
  float max_width = 0;
  float line_height = 0;
  TextWrap wrap = TextWrap::none;
  TextAlignment align = TextAlignment::start;
  TextOverflow overflow = TextOverflow::ellipsis;
};

struct TextRun {
  std::uint64_t font_id = 0;
  std::string_view text{};              // borrowed, not owned
  std::span<const TextGlyph> glyphs{};  // empty from the widget emitters
  TextLayoutOptions options{};          // read only when has_options is set
  std::uint8_t has_options = 0;
  float size = 0;
  float x = 0;  // left end of the first baseline
  float y = 0;
  Color color{};
};

// The measurer a run is laid out with: its options' when it has options,
// else none (the built-in estimates).
inline const TextMeasureProvider* textRunProvider(const TextRun& run) {
  return run.has_options ? run.options.measure : nullptr;
}

// One laid-out line. In a run without glyphs the glyph fields repeat the
// byte fields. The kept counts say how much of a truncated line stays
// visible; the rectangle is after alignment, its width including the
// ellipsis.
struct TextLine {
  std::uint64_t byte_start = 0;
  std::uint64_t byte_length = 0;
  std::uint64_t glyph_start = 0;
  std::uint64_t glyph_count = 0;
  std::uint64_t kept_bytes = 0;
  std::uint8_t has_kept_bytes = 0;
  std::uint64_t kept_glyphs = 0;
  std::uint8_t has_kept_glyphs = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float baseline = 0;
  float ellipsis_width = 0;  // 0 when no ellipsis is drawn

  bool operator==(const TextLine&) const = default;
};

// The bytes of a line that stay visible: a shortened line's kept bytes.
inline std::uint64_t textLineShownBytes(const TextLine& line) {
  return line.has_kept_bytes != 0 ? line.kept_bytes : line.byte_length;
}

// Where the visible bytes of a line of `text` end, within the text.
inline std::uint64_t textLineShownEnd(std::string_view text, const TextLine& line) {
  const std::uint64_t start = line.byte_start < text.size() ? line.byte_start : text.size();
  const std::uint64_t length = textLineShownBytes(line);
  return length < text.size() - start ? start + length : text.size();
}

// A whole run laid out: the options' max width and line height raised to at
// least 0, the lines in the caller's array, and the union of their
// rectangles.
struct TextRunPlan {
  std::uint64_t font_id = 0;
  std::uint64_t text_length = 0;
  std::uint64_t glyph_count = 0;
  std::uint64_t layout_key = 0;
  float size = 0;
  float x = 0;
  float y = 0;
  float max_width = 0;
  float line_height = 0;
  TextWrap wrap = TextWrap::none;
  TextAlignment align = TextAlignment::start;
  TextOverflow overflow = TextOverflow::ellipsis;
  std::span<const TextLine> lines{};
  Rect bounds{};
  std::uint8_t has_bounds = 0;
};

static_assert(std::is_trivially_copyable_v<TextRun>);
static_assert(std::is_trivially_copyable_v<TextLine>);

}  // namespace teskar
