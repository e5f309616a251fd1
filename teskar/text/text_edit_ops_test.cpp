/*
 * Checks character steps, word steps and range replacement against byte offsets worked out by
 * hand, on text with multi-byte characters, stray continuation bytes and a cut sequence, and tries
 * the size limit at its exact edge.
 */
#include "teskar/text/text_edit_ops.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace teskar {
namespace {

TEST(TextEditOps, OffsetsMoveBackToTheStartOfTheirCharacter) {
  // The euro sign takes bytes 1 to 3, b is byte 4 and the strays are 5 and 6. The literal is split
  // because b would otherwise be read as another hex digit of the escape.
  const std::string text = "a\xE2\x82\xAC" "b\x80\x80";  // a € b, two stray continuation bytes
  const struct {
    std::uint64_t offset, normalized;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 4}, {5, 4}, {6, 4}, {7, 7}, {99, 7}};
  for (const auto& c : cases) EXPECT_EQ(normalizedTextOffset(text, c.offset), c.normalized) << c.offset;
  EXPECT_EQ(nextTextScalarOffset(text, 1), 4u);
  EXPECT_EQ(nextTextScalarOffset(text, 5), 6u);  // a stray byte is one step
  EXPECT_EQ(nextTextScalarOffset(text, 7), 7u);
  EXPECT_EQ(nextTextScalarOffset("\xF0\x9F", 0), 2u);  // a cut sequence ends at the end
  EXPECT_EQ(previousTextScalarOffset(text, 4), 1u);
  EXPECT_EQ(previousTextScalarOffset(text, 7), 4u);
  EXPECT_EQ(previousTextScalarOffset(text, 0), 0u);
}

TEST(TextEditOps, WordStepsTreatPunctuationAsSpace) {
  const struct {
    std::string text;
    std::uint64_t from;
    std::uint64_t next, previous;
  } cases[] = {
      {"a.b", 0, 1, 0},
      {"a.b", 1, 3, 0},
      {"abc def", 7, 7, 4},
      {"abc def", 0, 3, 0},
      {"abc def", 3, 7, 0},
      {"  foo_bar9  ", 0, 10, 0},
      {"x \xC3\xA9t\xC3\xA9 y", 2, 7, 0},  // non-ASCII letters are word bytes
      {"x \xC3\xA9t\xC3\xA9 y", 7, 9, 2},
      {"--", 0, 2, 0},
      {"", 0, 0, 0},
  };
  // Both steps run from the same offset. With no word to find, as in "--", they go to the ends of
  // the text, 2 and 0.
  for (const auto& c : cases) {
    EXPECT_EQ(nextTextWordOffset(c.text, c.from), c.next) << c.text << " @" << c.from;
    EXPECT_EQ(previousTextWordOffset(c.text, c.from), c.previous) << c.text << " @" << c.from;
  }
}

TEST(TextEditOps, ReplacingARangeOrdersItsEndsAndRefusesOverlongResults) {
  std::vector<char> buffer(kTextEditBufferBytes);
  Result<TextReplacement> r = replaceTextRange("hello world", 11, 5, "!", buffer);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text, "hello!");
  EXPECT_EQ(r->start, 5u);
  EXPECT_EQ(r->inserted_end, 6u);
  // Ends inside a character move to its start; inserted bytes pass unchecked.
  r = replaceTextRange("a\xE2\x82\xAC" "b", 3, 3, "\xFF", buffer);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text, "a\xFF\xE2\x82\xAC" "b");
  EXPECT_EQ(r->start, 1u);

  const std::string full(kTextEditBufferBytes, 'x');
  // A marker: a refused call must leave it in place, while a written result would start with y.
  buffer[0] = 'q';
  EXPECT_EQ(replaceTextRange(full, 0, 0, "y", buffer).error(), Error::TextEditBufferTooSmall);
  EXPECT_EQ(buffer[0], 'q');
  // One byte out and one in: the tail of 65,535 just fits, so a result of exactly the limit is
  // allowed.
  r = replaceTextRange(full, 0, 1, "y", buffer);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text.size(), kTextEditBufferBytes);
  EXPECT_EQ(r->text[0], 'y');
}

}  // namespace
}  // namespace teskar
