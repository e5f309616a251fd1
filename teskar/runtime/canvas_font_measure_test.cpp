#include <gtest/gtest.h>

#include <string_view>

#include "teskar/runtime/runtime.hpp"

namespace teskar {
namespace {

TEST(UnboundCanvasFontMeasure, SumsTheBuiltInEstimatesPerUtf8Sequence) {
  struct Case {
    std::string_view text;
    std::uint64_t font_id;
    float expected;
  };
  const Case cases[] = {
      {"", 1, 0.0f},
      {"Ai", 1, 10.0f * 0.67f + 10.0f * 0.244f},
      {"\xE4\xB8\x80", 1, 10.0f},         // a wide character missing from the face
      {"a\xE4", 1, 10.0f * 0.57f + 6.0f},   // a cut lead at the end is one character
      {"\x80\x80", 1, 12.0f},              // stray continuation bytes count one each
      {"W", 2, 6.0f},                       // monospace
      {"A", 4, (10.0f * 0.67f) * 1.04f},    // bold weight
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unboundCanvasFontMeasure(nullptr, c.font_id, c.text, 10.0f), c.expected) << c.text;
  }
  // The view ends inside a three-byte sequence; the bytes after it are not
  // part of the text and must not be counted.
  const char bytes[] = "x\xE4\xB8\x80zzz";
  EXPECT_EQ(unboundCanvasFontMeasure(nullptr, 1, std::string_view(bytes, 2), 10.0f),
            unboundCanvasFontMeasure(nullptr, 1, "x", 10.0f) + 6.0f);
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
