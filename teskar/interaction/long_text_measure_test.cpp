// Long texts in one view keep their platform advances while another is
// edited: a keystroke asks the platform only about the text it changed.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/interaction/long_text_fixture.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

constexpr std::array<std::string_view, 3> kWords = {"lorem", "ipsum", "dolor"};

// A provider that gives 7 points per byte and counts, per area, the advance
// arrays asked for: an area is known by the word its text repeats.
struct AreaCounts {
  std::array<std::uint64_t, kWords.size()> advance_calls{};

  static float width(void*, std::uint64_t, std::string_view text, float) { return 7.0f * float(text.size()); }
  static bool advances(void* context, std::uint64_t, std::string_view text, std::span<float> out, float) {
    auto& counts = *static_cast<AreaCounts*>(context);
    for (std::size_t i = 0; i < kWords.size(); ++i) {
      if (text.find(kWords[i]) != std::string_view::npos) ++counts.advance_calls[i];
    }
    for (float& a : out) a = 7.0f;
    return true;
  }
};

class LongTextMeasure : public GpuSurfaceInputTest {
 protected:
  static constexpr float kAreaWidth = 400;

  void SetUp() override {
    GpuSurfaceInputTest::SetUp();
    view().frame = Rect{0, 0, 1240, 420};
    view().canvas.theme = defaultWidgetRenderTheme;
    view().canvas.theme.text_measurer = &provider_;
  }

  // Text areas side by side, area i holding about bytes[i] bytes of the
  // word kWords[i], widget ids 2 on; the nodes show `texts_`.
  std::vector<WidgetLayoutNode> areasTree(std::span<const std::size_t> bytes) {
    std::vector<WidgetLayoutNode> nodes = layoutTree({{0, column, 1, {0, 0, 1240, 420}},
                                                      {1, text_area, 2, {10, 10, kAreaWidth, 400}},
                                                      {1, text_area, 3, {20 + kAreaWidth, 10, kAreaWidth, 400}},
                                                      {1, text_area, 4, {30 + 2 * kAreaWidth, 10, kAreaWidth, 400}}});
    nodes.resize(1 + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      texts_[i] = repeatedWordText(bytes[i], kWords[i]);
      nodes[1 + i].node.text = texts_[i];
    }
    return nodes;
  }

  static Point inside(std::size_t area) { return {10 + float(area) * (kAreaWidth + 10) + 200, 200}; }

  std::array<std::string, kWords.size()> texts_;
  AreaCounts counts_;
  TextMeasureProvider provider_{&counts_, &AreaCounts::width, &AreaCounts::advances, 1};
};

TEST_F(LongTextMeasure, AKeystrokeMeasuresOnlyTheEditedText) {
  const std::vector<std::vector<std::size_t>> cases = {{30000, 30000}, {20000, 20000, 20000}, {3000, 40000, 15000}};
  for (const auto& bytes : cases) {
    std::string name;
    for (std::size_t b : bytes) name += std::to_string(b) + " ";
    SCOPED_TRACE("areas of " + name + "bytes");
    install(areasTree(bytes));
    // Each area focused once, so that whatever its first focus draws is
    // measured before counting.
    for (std::size_t area = 0; area < bytes.size(); ++area) click(inside(area));

    for (int step = 0; step < 14; ++step) {
      const std::size_t edited = std::size_t(step) % bytes.size();
      SCOPED_TRACE("step " + std::to_string(step));
      const auto before_click = counts_.advance_calls;
      click(inside(edited));
      EXPECT_EQ(counts_.advance_calls, before_click) << "focus moved, no text changed";

      const auto before = counts_.advance_calls;
      const std::size_t size = view().canvas.layout_nodes[1 + edited].node.text.size();
      ASSERT_TRUE(send(key(InputKind::text, "", {}, "Q")).has_value());
      ASSERT_EQ(view().canvas.layout_nodes[1 + edited].node.text.size(), size + 1);
      for (std::size_t area = 0; area < bytes.size(); ++area) {
        if (area == edited) {
          EXPECT_GT(counts_.advance_calls[area], before[area]) << "the edited text is measured again";
        } else {
          EXPECT_EQ(counts_.advance_calls[area], before[area]) << "area " << area << " is untouched";
        }
      }
    }
  }
}

}  // namespace
}  // namespace teskar
