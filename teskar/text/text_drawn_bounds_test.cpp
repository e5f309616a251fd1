#include "teskar/text/text_drawn_bounds.hpp"

#include <gtest/gtest.h>

namespace teskar {
namespace {

TEST(TextBox, GeometryFollowsSizeWidthAndLineHeight) {
  struct Case {
    double size, single_line_width, max_width, width;
  };
  for (const Case& c : {Case{12, 37.2, 0, 50}, Case{12, 37.2, 80, 80}, Case{12, 0, 0, 12}, Case{12, 37.2, -3, 50}}) {
    EXPECT_EQ(textBoxWidth(c.size, c.single_line_width, c.max_width), c.width) << c.max_width;
  }
  EXPECT_EQ(textBoxRowHeight(12, 10), 15);
  EXPECT_EQ(textBoxRowHeight(12, 20), 20);
  EXPECT_EQ(textBoxRowHeight(12, 0), 15);
  EXPECT_EQ(textBoxHeight(15, 30), 31);
  EXPECT_EQ(textBoxHeight(15, 3), 15);
}

}  // namespace
}  // namespace teskar
