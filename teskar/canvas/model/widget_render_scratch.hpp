#pragma once

// Per-thread label area of display-list rebuilds: texts built while drawing
// (chart labels and the like) live here until the next rebuild on the same
// thread resets the counter.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "teskar/base/result.hpp"

namespace teskar {

inline constexpr std::size_t kWidgetLabelScratchBytes = 2048;

struct WidgetRenderScratch {
  // Unused label bytes read as 0xAA, so a stale label shows.
  WidgetRenderScratch() { std::memset(label_bytes, 0xAA, sizeof label_bytes); }

  std::uint64_t used_bytes = 0;
  char label_bytes[kWidgetLabelScratchBytes];
};

static_assert(std::is_trivially_copyable_v<WidgetRenderScratch>);
static_assert(sizeof(WidgetRenderScratch) == 8 + kWidgetLabelScratchBytes);

// This thread's scratch, made on first use.
WidgetRenderScratch& widgetRenderScratch();

// Empties the label area; every label handed out before becomes invalid.
inline void resetFrameLabels(WidgetRenderScratch& scratch) { scratch.used_bytes = 0; }

// Copies `text` behind the labels already placed and returns the copy;
// ChartLabelBytesFull, with nothing changed, when it does not fit.
Result<std::string_view> allocFrameLabelBytes(WidgetRenderScratch& scratch, std::string_view text);
inline Result<std::string_view> allocFrameLabelBytes(std::string_view text) {
  return allocFrameLabelBytes(widgetRenderScratch(), text);
}

}  // namespace teskar
