#pragma once

// One styled span of a rich-text widget.
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace teskar {

enum class TextSpanWeight : std::uint8_t { regular = 0, medium = 1, bold = 2 };

struct TextSpan {
  std::string_view text{};
  std::string_view link{};  // non-empty: the span is a link
  float scale = 1;        // not above 0 or not finite counts as 1
  TextSpanWeight weight = TextSpanWeight::regular;
  std::uint8_t italic = 0;
  std::uint8_t mono = 0;
  std::uint8_t color = 0;  // palette index 0 to 20
  std::uint8_t has_color = 0;
  std::uint8_t background = 0;  // palette index 0 to 20
  std::uint8_t has_background = 0;
  std::uint8_t underline = 0;
  std::uint8_t strikethrough = 0;
};

static_assert(std::is_trivially_copyable_v<TextSpan>);

}  // namespace teskar
