#include "teskar/widgets/virtual_list.hpp"

#include <gtest/gtest.h>

namespace teskar {
namespace {

TEST(VirtualList, VirtualListContentExtent) {
  EXPECT_EQ(virtualListRange({.item_count = 4, .item_extent = 10, .gap = 2, .viewport_extent = 30}).content_extent, 46);
  EXPECT_EQ(virtualListRange({.item_count = 4, .item_extent = 10, .gap = -2, .viewport_extent = 30}).content_extent, 40);
  EXPECT_EQ(virtualListRange({.item_count = 0, .item_extent = 10, .viewport_extent = 30}).content_extent, 0);
  EXPECT_EQ(virtualListRange({.item_count = 4, .item_extent = 10, .viewport_extent = 0}).content_extent, 0);
}

}  // namespace
}  // namespace teskar
