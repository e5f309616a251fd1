#pragma once

// A run of text as a drawing command carries it: font, borrowed UTF-8 text,
// optional glyphs and optional layout options.
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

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

struct TextLayoutOptions {
  const TextMeasureProvider* provider = nullptr;
  float max_width = 0;
  float line_height = 0;
  TextWrap wrap = TextWrap::none;
  TextAlignment alignment = TextAlignment::start;
  TextOverflow overflow = TextOverflow::ellipsis;
};

struct TextRun {
  std::uint64_t font_id = 0;
  std::string_view text;              // borrowed, not owned
  std::span<const TextGlyph> glyphs;  // empty from the widget emitters
  TextLayoutOptions layout;
  bool layout_present = false;
  float size = 0;
  float origin_x = 0;  // start of the line
  float origin_y = 0;  // first baseline
  float color[4] = {};
};

static_assert(std::is_trivially_copyable_v<TextRun>);

}  // namespace teskar
