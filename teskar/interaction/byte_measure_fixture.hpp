#pragma once

// A canvas view test whose theme measures 7 points per byte, whatever the
// font and size, so text widths in expectations are easy to follow.
#include <span>
#include <string_view>

#include "teskar/interaction/canvas_view_fixture.hpp"

namespace teskar {

class ByteMeasuredViewTest : public CanvasViewTest {
 protected:
  static constexpr float kPointsPerByte = 7;

  void SetUp() override {
    CanvasViewTest::SetUp();
    view().canvas.theme = defaultWidgetRenderTheme;
    view().canvas.theme.text_measurer = &provider_;
  }

 private:
  static float width(void*, std::uint64_t, std::string_view text, float) {
    return kPointsPerByte * static_cast<float>(text.size());
  }
  static bool advances(void*, std::uint64_t, std::string_view, std::span<float> out, float) {
    for (float& a : out) a = kPointsPerByte;
    return true;
  }
  static inline TextMeasureProvider provider_{nullptr, &width, &advances, 1};
};

}  // namespace teskar
