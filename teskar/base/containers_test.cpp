/*
 * Tests the inline containers when full, when shrinking and when indexed out of range, and the
 * lookup of errors by name and back.
 */
#include <gtest/gtest.h>

#include "teskar/base/bounded_list.hpp"
#include "teskar/base/fixed_string.hpp"

namespace teskar {
namespace {

// TRY returns at the first failure, here the second push, since the list holds one item; the last
// line is not reached.
Status addTwice(BoundedList<int, 1>& list) {
  TRY(list.push(1, Error::ViewLimitReached));
  TRY(list.push(2, Error::ViewLimitReached));
  return {};
}

TEST(FixedContainers, OverflowFailsWithTheGivenErrorAndKeepsContents) {
  FixedString<4> text;
  ASSERT_TRUE(text.assign("abcd", Error::ViewLabelTooLarge).has_value());
  // The fifth byte does not fit, and the earlier text has to survive whole.
  auto tooLong = text.assign("abcde", Error::ViewLabelTooLarge);
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error(), Error::ViewLabelTooLarge);
  EXPECT_EQ(text.view(), "abcd");

  BoundedList<int, 1> list;
  auto status = addTwice(list);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), Error::ViewLimitReached);
  EXPECT_EQ(list.size(), 1u);
}

TEST(FixedContainers, RemoveAtMovesLaterItemsDown) {
  BoundedList<int, 4> list;
  for (int v : {1, 2, 3}) ASSERT_TRUE(list.push(v, Error::ViewLimitReached).has_value());
  list.removeAt(0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[1], 3);
}

TEST(FixedContainersDeathTest, OutOfRangeIndexPanics) {
  BoundedList<int, 4> list;
  // A new list has count 0, so index 0 is out of range although items[0] exists inline.
  EXPECT_DEATH((void)list[0], "index out of bounds");
}

TEST(ErrorNames, NamesRoundTrip) {
  EXPECT_EQ(errorName(Error::WindowNotFound), "WindowNotFound");
  EXPECT_EQ(errorName(Error::NoSpaceLeft), "NoSpaceLeft");
  Error error{};
  ASSERT_TRUE(errorFromName("InvalidCommand", error));
  EXPECT_EQ(error, Error::InvalidCommand);
  EXPECT_FALSE(errorFromName("NotAnError", error));
}

}  // namespace
}  // namespace teskar
