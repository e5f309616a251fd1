#include "teskar/widgets/text_draw_form.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "teskar/widgets/measured_theme_fixture.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {
namespace {

void expectSameSpans(const std::vector<TextLineSpan>& a, const std::vector<TextLineSpan>& b, const std::string& name) {
  ASSERT_EQ(a.size(), b.size()) << name;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].found, b[i].found) << name << " span " << i;
    if (!a[i].found || !b[i].found) continue;
    EXPECT_EQ(a[i].first_line, b[i].first_line) << name << " span " << i;
    EXPECT_EQ(a[i].first_baseline, b[i].first_baseline) << name << " span " << i;
    EXPECT_EQ(a[i].byte_start, b[i].byte_start) << name << " span " << i;
    EXPECT_EQ(a[i].byte_end, b[i].byte_end) << name << " span " << i;
  }
}

// The lines a text area draws are the same whether the search starts from
// the first line or from the states its placing walk kept, wherever the
// text is scrolled and wherever the bands lie: above the text, at its top,
// middle or end, below it, empty, or several at once.
TEST(TextDrawForm, LineSpansFromMarksMatchAWalkFromTheStart) {
  MeasuredTheme measured;
  std::string text;
  for (int i = 0; i < 150; ++i) text += "row " + std::to_string(i) + (i % 4 == 0 ? " runs past the edge\n" : "\n");
  WidgetNode node;
  node.kind = WidgetKind::text_area;
  node.frame = {10, 20, 200, 120};
  node.text = text;
  const float line = 1.25f * textInputFontSize(node, measured.theme);
  struct Band {
    const char* name;
    std::vector<TextBand> bands;
  };
  const std::vector<Band> cases = {
      {"view", {{true, 20, 140}}},
      {"above", {{true, -500, -400}}},
      {"below", {{true, 1e6f, 1e6f + 50}}},
      {"one line", {{true, 60, 60 + line}}},
      {"empty", {{true, 90, 70}}},
      {"two apart", {{true, 25, 40}, {true, 120, 139}}},
      {"unbounded", {{true, 30, 40}, {}}},
      {"not a number", {{true, NAN, 100}}},
  };
  TextLineMarks marks;
  for (const float scroll : {0.0f, 700.0f, 1e5f}) {
    node.value = scroll;
    const TextRun plain = textInputRun(node, measured.theme);
    const TextRun marked = textInputRun(node, measured.theme, marks);
    ASSERT_EQ(marked.x, plain.x);
    ASSERT_EQ(marked.y, plain.y);
    ASSERT_GT(marks.count, 1u);
    for (const Band& c : cases) {
      std::vector<TextLineSpan> from_start;
      for (const TextBand& b : c.bands) from_start.push_back({.band = b});
      std::vector<TextLineSpan> from_marks = from_start;
      findTextLineSpans(plain, plain.options, from_start);
      findTextLineSpans(marked, marked.options, from_marks, &marks);
      expectSameSpans(from_start, from_marks, std::string(c.name) + " at " + std::to_string(scroll));
    }
  }
  // Inputs that count no lines keep no marks, and the search walks from the
  // start.
  node.kind = WidgetKind::text_field;
  (void)textInputRun(node, measured.theme, marks);
  EXPECT_EQ(marks.count, 0u);
}

}  // namespace
}  // namespace teskar
