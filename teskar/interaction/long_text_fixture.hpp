#pragma once

// Long texts for tests of text inputs, and the text bytes a display list
// holds.
#include <string>
#include <string_view>

#include "teskar/canvas/model/retained_display_list.hpp"

namespace teskar {

// About `bytes` bytes of `word`s, a line break after every `per_line`
// words; `word` may be made of multi-byte characters.
inline std::string repeatedWordText(std::size_t bytes, std::string_view word, std::size_t per_line = 12) {
  std::string text;
  for (std::size_t i = 0; text.size() + word.size() + 1 <= bytes; ++i) {
    text.append(word);
    text.push_back(i % per_line == per_line - 1 ? '\n' : ' ');
  }
  return text;
}

// The text bytes of the list's draw_text commands.
inline std::size_t displayListTextBytes(const RetainedDisplayList& list) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < list.count; ++i) {
    const CanvasCommand c = displayListCommand(list, i);
    if (c.kind == CanvasCommandKind::draw_text) total += c.text.text.size();
  }
  return total;
}

}  // namespace teskar
