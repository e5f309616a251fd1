/*
 * Works out which items of a uniform list to draw at a scroll offset, and the spacers that stand
 * for the others. The offset is clamped to the content, indexes come from dividing by the stride
 * (extent plus gap), and overscan then widens the range within the list.
 */
#include "teskar/widgets/virtual_list.hpp"

#include <algorithm>
#include <cmath>

namespace teskar {

namespace {

// An item index from a quotient: 0 when it is not finite or not above 0,
// else at most `limit`.
std::uint64_t itemIndex(float quotient, std::uint64_t limit) {
  if (!std::isfinite(quotient) || !(quotient > 0)) return 0;
  // Tested before the cast, as converting a float beyond the integer's range is undefined.
  if (static_cast<double>(quotient) >= static_cast<double>(limit)) return limit;
  return static_cast<std::uint64_t>(quotient);
}

}  // namespace

VirtualListRange virtualListRange(const VirtualListRequest& request) {
  VirtualListRange range;
  if (request.item_count == 0 || !(request.item_extent > 0) || !(request.viewport_extent > 0)) return range;
  const std::uint64_t count = request.item_count;
  const float extent = std::max(request.item_extent, 0.0f);
  const float gap = std::max(request.gap, 0.0f);
  const float viewport = std::max(request.viewport_extent, 0.0f);
  const float total = extent * static_cast<float>(count) + static_cast<float>(count - 1) * gap;
  const float max_offset = std::max(total - viewport, 0.0f);
  const float stride = extent + gap;
  const float offset = std::isfinite(request.scroll_offset) ? request.scroll_offset : 0.0f;
  const float clamped = std::max(std::min(offset, max_offset), 0.0f);

  const std::uint64_t first_visible = itemIndex(std::floor(clamped / stride), count - 1);
  // Exclusive end. With stride 25, gap 5, viewport 60 and offset 30 it is ceil(95 / 25) = 4, and
  // the first visible is floor(30 / 25) = 1.
  const std::uint64_t visible_end = itemIndex(std::ceil((viewport + clamped + gap) / stride), count);
  range.first_visible = first_visible;
  range.first_rendered = first_visible > request.overscan ? first_visible - request.overscan : 0;
  // Capped by the items left, so a huge overscan cannot wrap the sum.
  range.end = visible_end + std::min(request.overscan, count - visible_end);
  range.last_visible = visible_end == 0 ? first_visible : visible_end - 1;
  range.item_extent = extent;
  range.gap = gap;
  range.clamped_offset = clamped;
  range.elastic_offset = std::max(std::min(offset, max_offset + viewport), -viewport);
  range.content_extent = total;
  range.space_before = stride * static_cast<float>(range.first_rendered);
  range.space_after = stride * static_cast<float>(count - range.end);
  return range;
}

}  // namespace teskar
