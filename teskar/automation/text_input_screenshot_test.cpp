// Screenshots of text inputs drawn in the reduced form (only the lines that
// can be seen, each selected-glyph redraw only the lines its rectangle
// covers) against the full form, and of texts too long for the full form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "teskar/automation/automation_screenshot.hpp"
#include "teskar/automation/png_decode_fixture.hpp"
#include "teskar/automation/text_forms_fixture.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/long_text_fixture.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/widgets/model/widget_diff_ids.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// The id of the input under test: edit() and the caret lookups address it by this number, so no
// other widget in a tree may take it.
constexpr std::uint64_t kInput = 2;

// A selection a case starts from; ends past the text are cut to it.
struct SelectionCase {
  const char* what;
  bool present;
  std::uint64_t start, end;
};

// Gives each test a focused 620 by 420 view and an in-memory file system for its screenshots. The
// helpers change the view in place, so a test installs its nodes, sets the focus and refreshes
// before it edits or takes a shot.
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

  // Returns void because ASSERT_TRUE needs that; a failure leaves only this function, and the
  // calling test goes on with the failure recorded.
  static void refresh() {
    const Result<bool> refreshed = refreshCanvasWidgetDisplayList(runtime(), 0);
    ASSERT_TRUE(refreshed.has_value()) << errorName(refreshed.error());
  }

  // The full form's and the forced reduced form's pixels of `nodes`, with
  // input `focused` focused, and the text bytes of both lists.
  text_forms::DrawnForms bothForms(const std::vector<WidgetLayoutNode>& nodes, std::uint64_t focused = kInput) {
    // An empty view first, so nothing of the previous case's text state
    // carries over into this one.
    install(layoutTree({{0, column, 1, {0, 0, 620, 420}}}));
    install(nodes);
    view().canvas.focused_widget_id = focused;
    view().canvas.focus_visible_widget_id = focused;
    text_forms::DrawnForms forms = text_forms::drawnForms(runtime(), 0);
    // Two empty images would compare equal, so a form that was not drawn has to fail here, before
    // the callers compare pixels.
    EXPECT_FALSE(forms.full.empty());
    EXPECT_FALSE(forms.reduced.empty());
    return forms;
  }

  // An edit as input makes it: kept, and the view refreshed, only when the
  // view can draw it.
  static void edit(const CanvasWidgetTextEditRequest& request) {
    // Only a failed call is caught here. The optional rectangle is not looked at, so tests check a
    // shot or the stored commands for the edit's effect.
    const Result<std::optional<Rect>> edited = editCanvasWidgetText(runtime(), 0, kInput, request);
    ASSERT_TRUE(edited.has_value()) << errorName(edited.error());
  }
  static void select(std::uint64_t start, std::uint64_t end) {
    edit({.text = {}, .operation = static_cast<std::uint8_t>(CanvasWidgetTextEditOperation::set_selection),
          .present = 1, .selection_start = start, .selection_end = end});
  }
  static void type(std::string_view letters) {
    edit({.text = letters, .operation = static_cast<std::uint8_t>(CanvasWidgetTextEditOperation::insert),
          .present = 1});
  }

  // The stored command with `id`; a default command when there is none.
  static CanvasCommand storedCommand(std::uint64_t id) {
    const RetainedDisplayList& list = view().canvas.display_list;
    for (std::size_t i = 0; i < list.count; ++i) {
      const CanvasCommand c = displayListCommand(list, i);
      // The first match wins and a miss yields a default command, so callers check the kind before
      // they use the rectangle.
      if (c.diff_id == id) return c;
    }
    return {};
  }

  test::MemoryFileSystem fs;
};

TEST_F(TextInputScreenshots, TheReducedFormPaintsTheFullFormsPixels) {
  const std::string lines = repeatedWordText(1400, "quick", 9);
  // The run of w's takes bytes 19 to 318 and the line break is byte 319 of 336. The caret at 200
  // and the selection 150 to 300 therefore fall inside the run, and only the cases that reach the
  // end get past the break.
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
  // The caret at the end uses ~0ull - 1 and not ~0ull: both are cut to the text's size, but the
  // byte check at the end of the loop knows the case "all" by an end of exactly ~0ull.
  const SelectionCase selections[] = {{"no selection", false, 0, 0},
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
      const text_forms::DrawnForms forms = bothForms(nodes);
      EXPECT_TRUE(forms.full == forms.reduced) << "the two forms' pixels differ";
      EXPECT_LE(forms.reduced_bytes, forms.full_bytes);
      // The check above allows equal sizes. With a whole text area selected, the full form repeats
      // much text in its selected-glyph redraws, so here the reduced form has to come in under
      // half.
      if (input.kind == text_area && s.end == ~0ull) {
        EXPECT_LT(forms.reduced_bytes, forms.full_bytes / 2);
      }
    }
  }
}

TEST_F(TextInputScreenshots, SingleLineFieldsMatchWhereverTheyAreScrolled) {
  // One line far wider than the field, with three-byte characters among the
  // letters: the reduced form cuts it across to what the field shows.
  std::string line;
  // Seven rounds add 34 bytes (six words of 5, one character of 3 and its space), and the loop
  // stops at 3002 bytes. The offsets 1400, 1500 and 1800 used below fall 6, 4 and 32 bytes into a
  // round, outside the three-byte character at 15 to 17; a new pattern needs them worked out
  // again.
  for (int i = 0; line.size() < 3000; ++i) line += i % 7 == 3 ? "\xE2\x82\xAC " : "wide ";
  // input_field belongs here because the frame is only 28 high; at 120 high, as in the test above,
  // it wraps by words instead.
  const WidgetKind kinds[] = {text_field, input_field, search_field, search_input};
  const struct {
    const char* what;
    float scroll;
  } scrolls[] = {{"start", 0}, {"middle", 9000}, {"end", 1e6f}};
  const SelectionCase selections[] = {{"no selection", false, 0, 0},
                                      {"caret", true, 1500, 1500},
                                      {"a stretch", true, 1400, 1800},
                                      {"all", true, 0, ~0ull}};
  for (const WidgetKind kind : kinds) {
    for (const auto& scroll : scrolls) {
      for (const auto& sel : selections) {
        SCOPED_TRACE(std::string(widgetKindName(kind)) + " scrolled to its " + scroll.what + ", " + sel.what);
        std::vector<WidgetLayoutNode> nodes = layoutTree(
            {{0, column, 1, {0, 0, 620, 420}}, {1, kind, kInput, {10, 10, 300, 28}, line}, {1, button, 3, {320, 10, 80, 28}, "Go"}});
        nodes[1].node.value = scroll.scroll;
        if (sel.present) {
          nodes[1].node.selection_range = {{sel.start, std::min<std::uint64_t>(sel.end, line.size())}, true};
        }
        const text_forms::DrawnForms forms = bothForms(nodes);
        EXPECT_TRUE(forms.full == forms.reduced) << "the two forms' pixels differ";
        EXPECT_LT(forms.reduced_bytes, forms.full_bytes / 4) << "the line is cut across";
      }
    }
  }
}

TEST_F(TextInputScreenshots, TheReducedFormFollowsTheClipsAndTransformsDrawn) {
  // The full form has to hold these texts too, or there is nothing to compare with. The text that
  // is selected whole is the shortest, since redrawing selected glyphs adds to the bytes a list
  // needs.
  const std::string text = repeatedWordText(6000, "quick", 9);
  const std::string wide = repeatedWordText(14000, "quick", 9);
  const std::string five = repeatedWordText(5000, "quick", 9);
  // An open accordion whose content fits it pushes no clip; one whose
  // content overflows does.
  for (const float area_height : {390.0f, 600.0f}) {
    SCOPED_TRACE(area_height < 400 ? "unclipped accordion" : "clipped accordion");
    // The accordion ends at 150 + 270 = 420. A text area 390 high ends at 20 + 390 = 410 and fits,
    // while one 600 high ends at 620 and overflows. Both start 130 above the accordion, so without
    // a clip the lines up there are painted and the reduced form must keep them.
    std::vector<WidgetLayoutNode> nodes = layoutTree({{0, column, 1, {0, 0, 620, 420}},
                                                      {1, accordion, 5, {0, 150, 620, 270}},
                                                      {2, text_area, kInput, {10, 20, 600, area_height}, text}});
    nodes[1].node.selected = 1;
    const text_forms::DrawnForms forms = bothForms(nodes);
    EXPECT_TRUE(forms.full == forms.reduced) << "the two forms' pixels differ";
    EXPECT_LT(forms.reduced_bytes, forms.full_bytes);
  }
  // Turned and sheared text areas, and one selected whole.
  const struct {
    const char* what;
    float angle, shear;
    std::string_view text;
    bool select_all;
  } turns[] = {{"0.2 rad", 0.2f, 0, wide, false},   {"0.5 rad", 0.5f, 0, wide, false},
               {"0.785 rad", 0.785f, 0, wide, false}, {"a shear", 0, 0.6f, wide, false},
               {"0.3 rad, selected", 0.3f, 0, five, true}};
  for (const auto& turn : turns) {
    SCOPED_TRACE(turn.what);
    // Centred on (310, 210), the middle of the view. The corners lie about 158 from there, less
    // than the 210 to the top and bottom edges, so a rotation about that point stays in view.
    const Rect frame{160, 160, 300, 100};
    std::vector<WidgetLayoutNode> nodes =
        layoutTree({{0, column, 1, {0, 0, 620, 420}}, {1, text_area, kInput, frame, turn.text}});
    text_forms::turnAbout(nodes[1].node, frame, turn.angle, turn.shear);
    nodes[1].node.value = 400;
    if (turn.select_all) nodes[1].node.selection_range = {{0, turn.text.size()}, true};
    const text_forms::DrawnForms forms = bothForms(nodes);
    EXPECT_TRUE(forms.full == forms.reduced) << "the two forms' pixels differ";
    EXPECT_LT(forms.reduced_bytes, forms.full_bytes);
  }
  // A text area inside two nested scroll views, scrolled apart.
  {
    SCOPED_TRACE("nested scroll views");
    // Only what lies inside both scroll views can show: x from 40 to 540 and y from 100 to 300,
    // out of an area 900 high.
    std::vector<WidgetLayoutNode> nodes = layoutTree({{0, column, 1, {0, 0, 620, 420}},
                                                      {1, scroll_view, 6, {20, 20, 560, 360}},
                                                      {2, scroll_view, 7, {40, 100, 500, 200}},
                                                      {3, text_area, kInput, {30, 60, 560, 900}, text}});
    nodes[3].node.value = 300;
    const text_forms::DrawnForms forms = bothForms(nodes);
    EXPECT_TRUE(forms.full == forms.reduced) << "the two forms' pixels differ";
    EXPECT_LT(forms.reduced_bytes, forms.full_bytes / 2);
  }
}

// The box around the pixels of `area` where two screenshots of one size
// differ; none when they are alike there.
std::optional<Rect> differingPixels(const testing::DecodedPng& a, const testing::DecodedPng& b, Rect area) {
  std::optional<Rect> box;
  // The area's units are taken as pixels one for one, and its origin must not be negative, as it
  // is cast to unsigned. The cast rounds down: x 10.5 with width 2 visits columns 10, 11 and 12,
  // so partly covered pixels count.
  for (auto y = static_cast<std::uint32_t>(area.y); y < area.y + area.height && y < a.height; ++y) {
    for (auto x = static_cast<std::uint32_t>(area.x); x < area.x + area.width && x < a.width; ++x) {
      // Four bytes a pixel, row by row: column 10 of row 2 in an image 620 wide starts at (2 * 620
      // + 10) * 4 = 5000. The same offset serves both images, hence the need for one size.
      const std::size_t at = (std::size_t{y} * a.width + x) * 4;
      if (a.rgba.compare(at, 4, b.rgba, at, 4) == 0) continue;
      const Rect pixel{static_cast<float>(x), static_cast<float>(y), 1, 1};
      box = box ? boundingBox(*box, pixel) : pixel;
    }
  }
  return box;
}

// The share of the pixels of `area` that are dark (each channel below 100).
float darkShare(const testing::DecodedPng& image, Rect area) {
  std::size_t dark = 0;
  std::size_t all = 0;
  for (auto y = static_cast<std::uint32_t>(area.y); y < area.y + area.height && y < image.height; ++y) {
    for (auto x = static_cast<std::uint32_t>(area.x); x < area.x + area.width && x < image.width; ++x) {
      // Read as unsigned char because plain char may be signed: a channel of 200 would then be -56
      // and pass for dark.
      const auto* p = reinterpret_cast<const unsigned char*>(image.rgba.data() + (std::size_t{y} * image.width + x) * 4);
      dark += p[0] < 100 && p[1] < 100 && p[2] < 100 ? 1 : 0;
      ++all;
    }
  }
  return all == 0 ? 0.0f : static_cast<float>(dark) / static_cast<float>(all);
}

// The slack widens `outer` on all four sides: with 1.5, an inner box from 99 to 103 is within an
// outer one from 100 to 102.
bool within(Rect inner, Rect outer, float slack) {
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
         inner.x + inner.width <= outer.x + outer.width + slack &&
         inner.y + inner.height <= outer.y + outer.height + slack;
}

// Lines of 40,000 bytes, and of the 65,536 the view's store holds, in every
// single-line field: the caret, the typed letter and the selection show
// where they are.
TEST_F(TextInputScreenshots, LongLinesShowTheirCaretTypingAndSelection) {
  const WidgetKind kinds[] = {text_field, input_field, search_field, search_input};
  for (const WidgetKind kind : kinds) {
    for (const std::size_t bytes : {40000u, 65536u}) {
      SCOPED_TRACE(std::string(widgetKindName(kind)) + " holding " + std::to_string(bytes) + " bytes");
      std::string line;
      // One byte at a time, so the line is exactly `bytes` long and each offset is a character
      // boundary. The letters are all lower case, which lets the search for a piece ending in "Z"
      // below find only the typed letter.
      for (int i = 0; line.size() < bytes; ++i) line += static_cast<char>('a' + i % 26);
      // The button has no label here: the longer line alone takes up the 65,536 bytes of the
      // view's text store.
      std::vector<WidgetLayoutNode> nodes = layoutTree(
          {{0, column, 1, {0, 0, 620, 420}}, {1, kind, kInput, {10, 10, 300, 28}, line}, {1, button, 3, {320, 10, 80, 28}}});
      nodes[1].node.selection_range = {{bytes, bytes}, true};
      nodes[1].node.value = 1e9f;  // scrolled to the end
      install(layoutTree({{0, column, 1, {0, 0, 620, 420}}}));
      install(nodes);
      // No widget in the tree has the id 0, so this shot is the baseline without a caret. The ids
      // are set directly, and refresh() has to follow each change.
      view().canvas.focused_widget_id = 0;
      view().canvas.focus_visible_widget_id = 0;
      refresh();
      const std::optional<testing::DecodedPng> unfocused = testing::decodePng(shot());
      view().canvas.focused_widget_id = kInput;
      view().canvas.focus_visible_widget_id = kInput;
      refresh();
      const std::optional<testing::DecodedPng> caret_shown = testing::decodePng(shot());
      ASSERT_TRUE(unfocused && caret_shown);
      const WidgetNode& field = view().canvas.layout_nodes[1].node;
      const std::optional<Rect> clip = textInputViewportForWidget(field, view().canvas.theme);
      ASSERT_TRUE(clip.has_value());

      // The caret: the only pixels focus changes inside the field's text
      // are the caret's, at the end of the line.
      const CanvasCommand caret = storedCommand(widgetDiffId(kInput, kind == text_field || kind == input_field ? 6 : 11));
      ASSERT_EQ(caret.kind, CanvasCommandKind::fill_rect);
      EXPECT_TRUE(within(caret.rect, *clip, 0)) << "the caret is inside the field";
      EXPECT_GT(caret.rect.x, clip->x + clip->width / 2) << "at the end of the line";
      const std::optional<Rect> changed = differingPixels(*unfocused, *caret_shown, *clip);
      ASSERT_TRUE(changed.has_value());
      // The slack allows for whole pixels: a caret from x 200.4 to 201.4, for example, touches
      // columns 200 and 201, and their box ends at 202, 0.6 past the caret.
      EXPECT_TRUE(within(*changed, caret.rect, 1.5f)) << "only the caret changes inside the text";

      // Typing at the end (over the last letter when the store is full):
      // the letter is drawn just before the caret.
      if (bytes == 65536) select(bytes - 1, bytes);
      type("Z");
      const CanvasCommand typed_caret = storedCommand(caret.diff_id);
      ASSERT_EQ(typed_caret.kind, CanvasCommandKind::fill_rect);
      std::optional<CanvasCommand> piece;
      for (std::size_t i = 0; i < view().canvas.display_list.count; ++i) {
        const CanvasCommand c = displayListCommand(view().canvas.display_list, i);
        if (c.kind == CanvasCommandKind::draw_text && c.text.text.ends_with("Z")) piece = c;
      }
      ASSERT_TRUE(piece.has_value()) << "the typed letter is drawn";
      const std::string_view drawn = piece->text.text;
      // The drawn piece may be a cut from the middle of the line, so the letter's place is
      // measured from the piece's own x plus the width of what precedes the letter in it.
      const float z_x = piece->text.x + measureTextWidthForFont(nullptr, piece->text.font_id,
                                                                drawn.substr(0, drawn.size() - 1), piece->text.size);
      const float z_end = z_x + measureTextWidthForFont(nullptr, piece->text.font_id, "Z", piece->text.size);
      EXPECT_NEAR(z_end, typed_caret.rect.x, 0.5f) << "the caret follows the typed letter";
      EXPECT_GT(z_x, clip->x);
      EXPECT_LT(z_end, clip->x + clip->width);

      // Selecting everything fills the field's text with the selection.
      select(0, ~0ull);
      const std::optional<testing::DecodedPng> selected = testing::decodePng(shot());
      ASSERT_TRUE(selected.has_value());
      // The bound below is the control: with text and caret alone the field stays under 0.3 dark,
      // so a share above 0.6 can only come from the selection.
      EXPECT_GT(darkShare(*selected, *clip), 0.6f);
      EXPECT_LT(darkShare(*caret_shown, *clip), 0.3f);
      EXPECT_LE(displayListTextBytes(view().canvas.display_list), kDisplayListTextBytes);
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
    // Moving the caret also drops the whole-text selection, which "typed" would otherwise replace.
    // The shot is taken after the move, so it already has the caret at its new place when typing
    // starts.
    caretAt(text.size());
    const std::string at_end = shot();
    type("typed");
    const std::string typed_at_end = shot();
    EXPECT_NE(typed_at_end, at_end) << "typing at the end shows";

    caretAt(text.size() / 2);
    const std::string in_middle = shot();
    type("MIDDLE");
    EXPECT_NE(shot(), in_middle) << "typing in the middle shows";
    // Both insertions add without replacing: 5 letters of "typed" and 6 of "MIDDLE" make 11. Even
    // the longer text stays below the store's 65,536 bytes.
    EXPECT_EQ(view().canvas.layout_nodes[1].node.text.size(), text.size() + 11);
  }
}

}  // namespace
}  // namespace teskar
