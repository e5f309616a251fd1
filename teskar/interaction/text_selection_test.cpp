#include "teskar/interaction/text_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/interaction/gpu_surface_input_fixture.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

TEST(PointerWordRange, ThreeClassesAroundTheOffset) {
  const struct {
    std::string_view text;
    std::uint64_t offset;
    std::uint64_t start;
    std::uint64_t end;
  } cases[] = {
      {"foo_bar baz", 2, 0, 7},   // "_" joins the word
      {"foo_bar baz", 7, 7, 8},   // the space run
      {"foo_bar baz", 11, 8, 11}, // at the end: the last word
      {"foo_bar baz", 99, 8, 11},
      {"a  \tb", 2, 1, 4},        // spaces and tabs are one class
      {"x+=1", 1, 1, 3},          // punctuation runs apart from words
      {"h\xC3\xA9llo w", 2, 0, 6}, // inside a two-byte scalar: its whole word
      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const ByteRange range = pointerWordRange(c.text, c.offset);
    EXPECT_EQ(range.start, c.start) << c.text << " @" << c.offset;
    EXPECT_EQ(range.end, c.end) << c.text << " @" << c.offset;
  }
}

TEST(PointerLineRange, TheLineWithoutItsLineFeed) {
  const std::string_view text = "one\ntwo\n\nfour";
  const struct {
    std::uint64_t offset;
    std::uint64_t start;
    std::uint64_t end;
  } cases[] = {{0, 0, 3}, {3, 0, 3}, {5, 4, 7}, {8, 8, 8}, {9, 9, 13}, {13, 9, 13}};
  for (const auto& c : cases) {
    const ByteRange range = pointerLineRange(text, c.offset);
    EXPECT_EQ(range.start, c.start) << c.offset;
    EXPECT_EQ(range.end, c.end) << c.offset;
  }
}

using PointerTextSelection = GpuSurfaceInputTest;

// Static texts 2 and 3, with ids, side by side; button 4 below.
std::vector<WidgetLayoutNode> texts() {
  return layoutTree({{0, stack, 1, {0, 0, 400, 300}},
                     {1, text, 2, {0, 0, 200, 30}, "first words"},
                     {1, text, 3, {200, 0, 200, 30}, "second"},
                     {1, button, 4, {0, 100, 100, 30}}});
}

TEST_F(PointerTextSelection, StaticTextIsSelectedByDraggingAndReleasedByAPressElsewhere) {
  install(texts());
  const WidgetNode& first = view().canvas.layout_nodes[1].node;
  const std::uint64_t revision = view().canvas.widget_revision;

  ASSERT_TRUE(send(pointer(InputKind::down, {1, 15})).has_value());
  EXPECT_EQ(view().canvas.text_selection_owner_id, 2u);
  ASSERT_TRUE(first.selection_range.set);
  EXPECT_EQ(first.selection_range.value.start, 0u);
  EXPECT_EQ(first.selection_range.value.end, 0u);
  EXPECT_EQ(view().canvas.widget_revision, revision + 1);

  ASSERT_TRUE(send(pointer(InputKind::drag, {199, 15})).has_value());
  EXPECT_EQ(first.selection_range.value.start, 0u);
  EXPECT_EQ(first.selection_range.value.end, 11u);

  // A press on the other text moves the selection there.
  ASSERT_TRUE(send(pointer(InputKind::up, {199, 15})).has_value());
  ASSERT_TRUE(send(pointer(InputKind::down, {201, 15})).has_value());
  EXPECT_FALSE(first.selection_range.set);
  EXPECT_EQ(view().canvas.text_selection_owner_id, 3u);

  // A press on a button clears it and leaves no owner.
  ASSERT_TRUE(send(pointer(InputKind::up, {201, 15})).has_value());
  ASSERT_TRUE(send(pointer(InputKind::down, {10, 110})).has_value());
  EXPECT_EQ(view().canvas.text_selection_owner_id, 0u);
  EXPECT_FALSE(view().canvas.layout_nodes[2].node.selection_range.set);
}

}  // namespace
}  // namespace teskar
