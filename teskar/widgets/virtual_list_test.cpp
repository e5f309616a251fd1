/*
 * Checks virtualListRange against figures worked out by hand: the content extent, one plain
 * scrolled list, then a table of odd offsets, gaps and overscans. The last checks cover requests
 * that give an empty range.
 */
#include "teskar/widgets/virtual_list.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace teskar {
namespace {

TEST(VirtualList, VirtualListContentExtent) {
  // Gaps lie between items only: 4 * 10 + 3 * 2 = 46. A negative gap counts as 0, which gives 40
  // on the next line.
  EXPECT_EQ(virtualListRange({.item_count = 4, .item_extent = 10, .gap = 2, .viewport_extent = 30}).content_extent, 46);
  EXPECT_EQ(virtualListRange({.item_count = 4, .item_extent = 10, .gap = -2, .viewport_extent = 30}).content_extent, 40);
  EXPECT_EQ(virtualListRange({.item_count = 0, .item_extent = 10, .viewport_extent = 30}).content_extent, 0);
  EXPECT_EQ(virtualListRange({.item_count = 4, .item_extent = 10, .viewport_extent = 0}).content_extent, 0);
}

TEST(VirtualList, RangeOfAThousandRowsScrolledFiftyPoints) {
  // The first visible row is floor(50 / 20) = 2 and the visible end ceil(150 / 20) = 8. Overscan 2
  // widens that to [0, 10), which leaves 990 * 20 = 19800 after it.
  const VirtualListRange r = virtualListRange(
      {.item_count = 1000, .overscan = 2, .item_extent = 20, .gap = 0, .viewport_extent = 100, .scroll_offset = 50});
  EXPECT_EQ(r.first_rendered, 0u);
  EXPECT_EQ(r.end, 10u);
  EXPECT_EQ(r.first_visible, 2u);
  EXPECT_EQ(r.last_visible, 7u);
  EXPECT_EQ(r.space_before, 0);
  EXPECT_EQ(r.space_after, 19800);
  EXPECT_EQ(r.content_extent, 20000);
  EXPECT_EQ(r.clamped_offset, 50);
  EXPECT_EQ(r.elastic_offset, 50);
}

TEST(VirtualList, OffsetsAreClampedAndIndexesStayInsideTheList) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    VirtualListRequest request;
    std::uint64_t first_rendered, end, first_visible, last_visible;
    float clamped, elastic, before, after;
  };
  // Requests list count, overscan, extent, gap, viewport and offset. Past the end, the content is
  // 10 * 20 + 9 * 5 = 245, so the offset clamps to 245 - 60 = 185, while the elastic offset may go
  // one viewport further, to 245.
  const Case cases[] = {
      {"NaN offset reads as 0", {1000, 2, 20, 0, 100, nan}, 0, 7, 0, 4, 0, 0, 0, 19860},
      {"past the end", {10, 1, 20, 5, 60, 1000}, 6, 10, 7, 9, 185, 245, 150, 0},
      {"before the start", {10, 1, 20, 5, 60, -1000}, 0, 4, 0, 2, 0, -60, 0, 150},
      {"infinite offset reads as 0", {10, 0, 20, 5, 60, inf}, 0, 3, 0, 2, 0, 0, 0, 175},
      {"gap counted between rows", {10, 0, 20, 5, 60, 30}, 1, 4, 1, 3, 30, 30, 25, 150},
      {"list shorter than the viewport", {3, 4, 20, 0, 100, 10}, 0, 3, 0, 2, 0, 10, 0, 0},
      {"huge overscan", {5, ~std::uint64_t{0}, 20, 0, 40, 20}, 0, 5, 1, 2, 20, 20, 0, 0},
  };
  for (const Case& c : cases) {
    const VirtualListRange r = virtualListRange(c.request);
    EXPECT_EQ(r.first_rendered, c.first_rendered) << c.what;
    EXPECT_EQ(r.end, c.end) << c.what;
    EXPECT_EQ(r.first_visible, c.first_visible) << c.what;
    EXPECT_EQ(r.last_visible, c.last_visible) << c.what;
    EXPECT_EQ(r.clamped_offset, c.clamped) << c.what;
    EXPECT_EQ(r.elastic_offset, c.elastic) << c.what;
    EXPECT_EQ(r.space_before, c.before) << c.what;
    EXPECT_EQ(r.space_after, c.after) << c.what;
  }
  // No items, no item extent or no viewport: every figure is 0.
  EXPECT_EQ(virtualListRange({.item_count = 5, .item_extent = 0, .viewport_extent = 30}).end, 0u);
  // A NaN extent fails the "greater than 0" test just as 0 does.
  EXPECT_EQ(virtualListRange({.item_count = 5, .item_extent = nan, .viewport_extent = 30}).space_after, 0);
}

}  // namespace
}  // namespace teskar
