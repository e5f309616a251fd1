// Screenshots of text inputs drawn in the reduced form (only the lines that
// can be seen, each selected-glyph redraw only the lines its rectangle
// covers) against the full form, and of texts too long for the full form.
#include <gtest/gtest.h>

#include <string>

#include "teskar/automation/automation_screenshot.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/long_text_fixture.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

constexpr std::uint64_t kInput = 2;

class TextInputScreenshots : public CanvasViewTest {
 protected:
  void SetUp() override {
    CanvasViewTest::SetUp();
    ASSERT_TRUE(setAutomationServer(runtime().automation, 1, fs, "/auto", "Untitled"));
    runtime().automation_enabled = true;
    view().frame = Rect{0, 0, 620, 420};
    view().focused = true;
  }

  std::string shot() {
    const Status taken = publishAutomationScreenshot(runtime(), AppHandle{}, {"canvas", 1});
    EXPECT_TRUE(taken.has_value()) << errorName(taken.error());
    return fs.contents("/auto/screenshot-canvas.png");
  }

  static void refresh() {
    const Result<bool> refreshed = refreshCanvasWidgetDisplayList(runtime(), 0);
    ASSERT_TRUE(refreshed.has_value()) << errorName(refreshed.error());
  }

  // The view drawn in the reduced form, then in its own form again.
  std::string reducedShot(std::size_t& text_bytes) {
    const bool previous = forceReducedCanvasWidgetText(true);
    refresh();
    text_bytes = displayListTextBytes(view().canvas.display_list);
    std::string png = shot();
    forceReducedCanvasWidgetText(previous);
    refresh();
    return png;
  }

  static void edit(const CanvasWidgetTextEditRequest& request) {
    const Result<std::optional<Rect>> edited = applyCanvasWidgetTextEdit(view(), kInput, request);
    ASSERT_TRUE(edited.has_value()) << errorName(edited.error());
    refresh();
  }

  test::MemoryFileSystem fs;
};

TEST_F(TextInputScreenshots, TheReducedFormPaintsTheFullFormsPixels) {
  const std::string lines = repeatedWordText(1400, "quick", 9);
  const std::string wide = "a long single line " + std::string(300, 'w') + "\nand a second one";
  const struct {
    WidgetKind kind;
    Rect frame;
    std::string_view text;
    float scroll;
  } inputs[] = {
      {text_area, {10, 10, 600, 200}, lines, 0},
      {text_area, {10, 10, 600, 200}, lines, 130},    // lines cut above and below
      {text_area, {10, 10, 600, 200}, lines, 1e5f},   // scrolled to the end
      {text_area, {10, 300, 600, 400}, lines, 0},     // the view's bottom edge cuts it
      {input_field, {10, 10, 300, 120}, lines, 40},  // tall: wraps by words
      {text_field, {10, 10, 300, 28}, wide, 0},
      {search_field, {10, 10, 300, 28}, wide, 0},
      {search_input, {10, 10, 300, 28}, wide, 0},
  };
  const struct {
    const char* what;
    bool present;
    std::uint64_t start, end;
  } selections[] = {{"no selection", false, 0, 0},
                    {"caret", true, 200, 200},
                    {"caret at the end", true, ~0ull - 1, ~0ull - 1},
                    {"three lines", true, 150, 300},
                    {"all", true, 0, ~0ull}};
  for (const auto& input : inputs) {
    for (const auto& s : selections) {
      SCOPED_TRACE(std::string(widgetKindName(input.kind)) + ", scroll " + std::to_string(input.scroll) + ", " +
                   s.what);
      std::vector<WidgetLayoutNode> nodes =
          layoutTree({{0, column, 1, {0, 0, 620, 420}}, {1, input.kind, kInput, input.frame, input.text}});
      nodes[1].node.value = input.scroll;
      if (s.present) {
        const std::uint64_t start = std::min<std::uint64_t>(s.start, input.text.size());
        const std::uint64_t end = std::min<std::uint64_t>(s.end, input.text.size());
        nodes[1].node.selection_range = {{start, end}, true};
      }
      // An empty view first, so nothing of the previous case's text state
      // carries over into this one.
      install(layoutTree({{0, column, 1, {0, 0, 620, 420}}}));
      install(nodes);
      view().canvas.focused_widget_id = kInput;
      view().canvas.focus_visible_widget_id = kInput;
      refresh();
      const std::size_t full_bytes = displayListTextBytes(view().canvas.display_list);
      const std::string full = shot();
      std::size_t reduced_bytes = 0;
      const std::string reduced = reducedShot(reduced_bytes);
      EXPECT_TRUE(full == reduced) << "the two forms' screenshots differ";
      EXPECT_LE(reduced_bytes, full_bytes);
      if (input.kind == text_area && s.end == ~0ull) {
        EXPECT_LT(reduced_bytes, full_bytes / 2);
      }
    }
  }
}

TEST_F(TextInputScreenshots, LongTextsShowTheirSelectionAndTyping) {
  for (const std::size_t bytes : {20000u, 60000u}) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    const std::string text = repeatedWordText(bytes, "jumps", 9);
    std::vector<WidgetLayoutNode> nodes =
        layoutTree({{0, column, 1, {0, 0, 620, 420}}, {1, text_area, kInput, {10, 10, 600, 400}, text}});
    nodes[1].node.selection_range = {{0, 0}, true};
    install(nodes);
    view().canvas.focused_widget_id = kInput;
    view().canvas.focus_visible_widget_id = kInput;
    refresh();
    const std::string plain = shot();

    using Op = CanvasWidgetTextEditOperation;
    edit({.text = {}, .operation = static_cast<std::uint8_t>(Op::set_selection), .present = 1, .selection_start = 0,
          .selection_end = text.size()});
    const std::string selected = shot();
    EXPECT_NE(selected, plain) << "the selection shows";

    const auto caretAt = [&](std::uint64_t at) {
      edit({.text = {}, .operation = static_cast<std::uint8_t>(Op::set_selection), .present = 1, .selection_start = at,
            .selection_end = at});
    };
    const auto type = [&](std::string_view letters) {
      edit({.text = letters, .operation = static_cast<std::uint8_t>(Op::insert), .present = 1});
    };
    caretAt(text.size());
    const std::string at_end = shot();
    type("typed");
    const std::string typed_at_end = shot();
    EXPECT_NE(typed_at_end, at_end) << "typing at the end shows";

    caretAt(text.size() / 2);
    const std::string in_middle = shot();
    type("MIDDLE");
    EXPECT_NE(shot(), in_middle) << "typing in the middle shows";
    EXPECT_EQ(view().canvas.layout_nodes[1].node.text.size(), text.size() + 11);
  }
}

}  // namespace
}  // namespace teskar
