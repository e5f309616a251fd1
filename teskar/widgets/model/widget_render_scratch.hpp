#pragma once

// Per-thread label area of display-list rebuilds: texts built while drawing
// live here until the next rebuild on the same thread resets the counter.
#include <cstdint>
#include <type_traits>

namespace teskar {

inline constexpr std::size_t kWidgetLabelScratchBytes = 2048;

struct WidgetRenderScratch {
  std::uint64_t used_bytes = 0;
  char label_bytes[kWidgetLabelScratchBytes];
};

static_assert(std::is_trivially_copyable_v<WidgetRenderScratch>);
static_assert(sizeof(WidgetRenderScratch) == 8 + kWidgetLabelScratchBytes);

}  // namespace teskar
