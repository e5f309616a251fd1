#pragma once

// The default theme measuring text with the test fake: 10 points per
// character, so widths in expectations are easy to follow.
#include "teskar/widgets/model/widget_render_theme.hpp"
#include "tests/support/fake_text_measure.hpp"

namespace teskar {

struct MeasuredTheme {
  FakeTextMeasure fake;
  TextMeasureProvider provider = fake.provider();
  WidgetRenderTheme theme = [this] {
    WidgetRenderTheme t = defaultWidgetRenderTheme;
    t.text_measurer = &provider;
    return t;
  }();

  MeasuredTheme() = default;
  MeasuredTheme(const MeasuredTheme&) = delete;
  MeasuredTheme& operator=(const MeasuredTheme&) = delete;
};

}  // namespace teskar
