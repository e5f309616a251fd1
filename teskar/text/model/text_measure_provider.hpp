#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace teskar {

// Text measurement bound to the platform (or to the built-in estimates while
// unbound).
struct TextMeasureProvider {
  void* context = nullptr;
  float (*measureText)(void* context, std::uint64_t font_id, std::string_view text, float size) = nullptr;
  bool (*measureTextAdvances)(void* context, std::uint64_t font_id, std::string_view text, std::span<float> advances,
                              float size) = nullptr;
  std::uint8_t bound = 0;
};

}  // namespace teskar
