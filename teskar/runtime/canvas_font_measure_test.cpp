#include <gtest/gtest.h>

#include <string_view>

#include "teskar/runtime/runtime.hpp"

namespace teskar {
namespace {

TEST(UnboundCanvasFontMeasure, CountsOneNeutralAdvancePerUtf8Sequence) {
  struct Case {
    std::string_view text;
    std::uint64_t font_id;
    float expected;
  };
  const Case cases[] = {
      {"", 1, 0.0f},
      {"ab", 1, 12.0f},                 // two ASCII bytes
      {"\xE4\xB8\x80", 1, 6.0f},        // one three-byte character
      {"\xF0\x9F\x98\x80", 1, 6.0f},    // one four-byte character
      {"a\xE4", 1, 12.0f},              // a cut lead at the end is one character
      {"\x80\x80", 1, 12.0f},           // stray continuation bytes count one each
      {"W", 2, 6.0f},                   // monospace
      {"ab", 4, 12.0f * 1.04f},         // bold weight
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(unboundCanvasFontMeasure(nullptr, c.font_id, c.text, 10.0f), c.expected) << c.text;
  }
}

TEST(UnboundCanvasFontMeasure, CutLeadDoesNotReadPastTheText) {
  // The view ends inside a three-byte sequence; the bytes after it are not
  // part of the text and must not be counted.
  const char bytes[] = "x\xE4\xB8\x80zzz";
  EXPECT_FLOAT_EQ(unboundCanvasFontMeasure(nullptr, 1, std::string_view(bytes, 2), 10.0f), 12.0f);
}

TEST(UnboundCanvasFontMeasure, IsTheBlocksDefaultMeasurer) {
  auto created = createRuntime();
  ASSERT_TRUE(created);
  const CanvasFontMeasurer& measurer = (*created)->canvas_font_measurer;
  EXPECT_EQ(measurer.context, nullptr);
  EXPECT_EQ(measurer.measure, &unboundCanvasFontMeasure);
  destroyRuntime(*created);
}

}  // namespace
}  // namespace teskar
