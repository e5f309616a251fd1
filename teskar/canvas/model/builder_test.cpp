/*
 * Checks that fixed-capacity stores fill to their exact limit, refuse one item more and keep what
 * they already held. The builder tests cover the command list and the path store, the label tests
 * the byte area each thread has for label text. Where scratch outlives a test,
 * startDisplayListRebuild empties it before the filling starts.
 */
#include "teskar/canvas/model/builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/canvas/model/widget_render_scratch.hpp"

namespace teskar {
namespace {

using testing::fillRect;

TEST(Builder, AppendsUpToCapacityAndThenLeavesTheListAlone) {
  DisplayListRebuildScratch& scratch = startDisplayListRebuild();
  Builder& builder = scratch.builder;
  ASSERT_EQ(builder.capacity, kDisplayListCommandCapacity);
  ASSERT_TRUE(pushClip(builder, {9, {1, 2, 3, 4}, {1, 1, 1, 1}}));
  // Runs for i = 1 to 2046, so with the clip before it and the pop_clip after it the list holds
  // exactly 2048 commands.
  for (std::size_t i = 1; i + 1 < kDisplayListCommandCapacity; ++i) ASSERT_TRUE(append(builder, fillRect(i + 100, {})));
  ASSERT_TRUE(popClip(builder));
  EXPECT_EQ(append(builder, fillRect(1, {})).error(), Error::DisplayListFull);
  EXPECT_EQ(pushClip(builder, {}).error(), Error::DisplayListFull);
  EXPECT_EQ(builder.length, kDisplayListCommandCapacity);
  const auto built = builtCommands(builder);
  EXPECT_EQ(built.front().kind, CanvasCommandKind::push_clip);
  EXPECT_EQ(built.front().diff_id, 9u);
  EXPECT_EQ(built.front().rect, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(built.back().kind, CanvasCommandKind::pop_clip);

  // A new rebuild starts empty.
  EXPECT_EQ(startDisplayListRebuild().builder.length, 0u);
}

TEST(Builder, PathStoreHoldsExactly2048Elements) {
  auto builder = std::make_unique<Builder>();
  CanvasCommand items[2];
  startBuilder(*builder, items);
  const std::vector<PathElement> first(2000, PathElement{PathVerb::line_to, {{1, 2}}});
  const auto copy = storePathElements(*builder, first);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->data(), builder->path_elements);
  const std::vector<PathElement> rest(48, PathElement{PathVerb::close, {}});
  // 2000 + 49 would pass 2048, so the whole span is refused and the count stays 2000; the 48 of
  // `rest` then fit exactly.
  const std::vector<PathElement> one_more(49);
  EXPECT_EQ(storePathElements(*builder, one_more).error(), Error::ChartPathElementListFull);
  EXPECT_EQ(builder->path_element_count, 2000u);
  ASSERT_TRUE(storePathElements(*builder, rest));
  EXPECT_EQ(storePathElements(*builder, std::vector<PathElement>(1)).error(), Error::ChartPathElementListFull);
  EXPECT_EQ(builder->path_element_count, kBuilderPathElementCapacity);
  // The first copy must survive a later store and two refusals, since path commands reference this
  // storage.
  EXPECT_EQ((*copy)[1999].points[0], (Point{1, 2}));
}

TEST(LabelScratch, FillsExactlyAndRefusesOneByteMore) {
  WidgetRenderScratch& scratch = widgetRenderScratch();
  startDisplayListRebuild();  // resets the label area
  EXPECT_EQ(scratch.used_bytes, 0u);

  const std::string first(2000, 'a');
  const auto a = allocFrameLabelBytes(first);
  ASSERT_TRUE(a);
  const auto b = allocFrameLabelBytes(std::string(48, 'b'));
  ASSERT_TRUE(b);
  // Labels lie back to back with no terminator or padding, so 2000 + 48 bytes fill the area.
  EXPECT_EQ(b->data(), a->data() + 2000);
  EXPECT_EQ(allocFrameLabelBytes("c").error(), Error::ChartLabelBytesFull);
  EXPECT_EQ(scratch.used_bytes, kWidgetLabelScratchBytes);
  EXPECT_EQ(*a, first);
  // An empty label needs no byte, so it succeeds even in a full area.
  EXPECT_EQ(allocFrameLabelBytes(""), std::string_view());
}

TEST(LabelScratch, EachThreadHasItsOwn) {
  startDisplayListRebuild();
  // Fills every byte with 'm': in a shared area the other thread would read 'm' as its last byte
  // and find no room.
  ASSERT_TRUE(allocFrameLabelBytes(std::string(kWidgetLabelScratchBytes, 'm')));
  bool other_ok = false;
  unsigned char fresh_byte = 0;
  std::thread other([&] {
    fresh_byte = static_cast<unsigned char>(widgetRenderScratch().label_bytes[kWidgetLabelScratchBytes - 1]);
    other_ok = allocFrameLabelBytes("x").has_value();
  });
  // The other thread writes both results unsynchronised, so they may be read only after the join.
  other.join();
  EXPECT_TRUE(other_ok);
  EXPECT_EQ(fresh_byte, 0xAAu);  // a new thread's area starts as 0xAA
  EXPECT_FALSE(allocFrameLabelBytes("x"));
}

}  // namespace
}  // namespace teskar
