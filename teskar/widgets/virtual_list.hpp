#pragma once

// The item range a virtual list renders for a viewport and scroll offset.
#include <cstdint>

namespace teskar {

struct VirtualListRequest {
  std::uint64_t item_count = 0;
  std::uint64_t overscan = 0;
  float item_extent = 0;
  float gap = 0;
  float viewport_extent = 0;
  float scroll_offset = 0;
};

// Items [first_rendered, end) are drawn, with spacers of the items left out
// before and after; first_visible..last_visible lie in the viewport.
struct VirtualListRange {
  std::uint64_t first_rendered = 0;
  std::uint64_t end = 0;
  std::uint64_t first_visible = 0;
  std::uint64_t last_visible = 0;
  float item_extent = 0;
  float gap = 0;
  float clamped_offset = 0;
  float elastic_offset = 0;
  float content_extent = 0;
  float space_before = 0;
  float space_after = 0;
};

VirtualListRange virtualListRange(const VirtualListRequest& request);

}  // namespace teskar
