#include "teskar/widgets/virtual_list.hpp"

#include <algorithm>

namespace teskar {

// Only the content extent is computed yet; the rendered and visible indexes
// come with virtual lists.
VirtualListRange virtualListRange(const VirtualListRequest& request) {
  VirtualListRange range;
  if (request.item_count == 0 || !(request.item_extent > 0) || !(request.viewport_extent > 0)) return range;
  const float count = static_cast<float>(request.item_count);
  range.item_extent = request.item_extent;
  range.gap = request.gap;
  range.content_extent = count * request.item_extent + (count - 1) * std::max(request.gap, 0.0f);
  return range;
}

}  // namespace teskar
