/*
 * Checks textCaretCommandId against ids worked out by hand: both caret parts, kinds without a
 * caret, the anonymous widget and 64-bit wrap-around.
 */
#include "teskar/widgets/model/widget_diff_ids.hpp"

#include <gtest/gtest.h>

namespace teskar {
namespace {

TEST(WidgetDiffIds, CaretIdsByKindWrapAt64Bits) {
  struct Case {
    WidgetKind kind;
    std::uint64_t widget;
    std::uint64_t expected;
  };
  // Expected ids are literals rather than calls to widgetDiffId, so a changed factor or part shows
  // up: search_field on widget 2 gives 2 × 16 + 11 = 43.
  const Case cases[] = {
      {WidgetKind::text_area, 3, 54},
      {WidgetKind::text_field, 3, 54},
      {WidgetKind::input_field, 1, 22},
      {WidgetKind::search_input, 3, 59},
      {WidgetKind::search_field, 2, 43},
      {WidgetKind::button, 3, 0},
      {WidgetKind::text, 3, 0},
      {WidgetKind::text_area, 0, 0},
      // The multiplication wraps: (2^60 + 1) × 16 = 16 modulo 2^64.
      {WidgetKind::text_field, (1ull << 60) + 1, 16 + 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textCaretCommandId(c.kind, c.widget), c.expected) << static_cast<int>(c.kind) << " " << c.widget;
  }
}

}  // namespace
}  // namespace teskar
