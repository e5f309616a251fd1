#include <gtest/gtest.h>

#include <set>
#include <string>

#include "teskar/widgets/control_emitters_fixture.hpp"
#include "teskar/widgets/text_input_geometry.hpp"
#include "teskar/widgets/measured_theme_fixture.hpp"

namespace teskar {
namespace {

// Each command's kind and part; "*" marks an id outside the widget's block
// (the hashed ids of the selected-glyph overdraw, and its clip's).
std::string kinds(const EmitterRun& run, std::uint64_t id) {
  std::string out;
  for (const CanvasCommand& c : run.commands()) {
    out += std::string(canvasCommandKindName(c.kind));
    if (canvasCommandHasDiffId(c.kind)) out += c.diff_id / 16 == id ? ":" + std::to_string(c.diff_id % 16) : ":*";
    out += " ";
  }
  return out;
}

// The selected glyphs are redrawn as push_clip, draw_text, pop_clip under
// hashed ids that the text drawing owns.
bool isGlyphOverdraw(std::span<const CanvasCommand> commands, std::size_t at, std::uint64_t id) {
  return at + 2 < commands.size() && commands[at].kind == CanvasCommandKind::push_clip &&
         commands[at + 1].kind == CanvasCommandKind::draw_text && commands[at + 1].diff_id / 16 != id &&
         commands[at + 2].kind == CanvasCommandKind::pop_clip;
}

// Every id of the widget's commands lies in its own block of sixteen and no
// two commands share one.
void expectOwnDistinctIds(const EmitterRun& run, std::uint64_t id) {
  std::set<std::uint64_t> seen;
  const std::span<const CanvasCommand> commands = run.commands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (isGlyphOverdraw(commands, i, id)) {
      i += 2;
      continue;
    }
    const CanvasCommand& c = commands[i];
    if (!canvasCommandHasDiffId(c.kind)) continue;
    EXPECT_EQ(c.diff_id / 16, id) << commandText(c);
    EXPECT_TRUE(seen.insert(c.diff_id).second) << "repeated " << commandText(c);
  }
}

TEST(FieldEmitter, TextFieldLayersInOrder) {
  MeasuredTheme m;
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view placeholder;
    bool focused;
    OptionalValue<ByteRange> selection;
    float width;
    std::string_view expected;
  };
  const OptionalValue<ByteRange> none;
  const OptionalValue<ByteRange> caret{{1, 1}, true};
  const OptionalValue<ByteRange> range{{0, 2}, true};
  const Case cases[] = {
      {"empty", "", "", false, none, 200, "fill_rounded_rect:1 stroke_rect:2 "},
      {"empty focused", "", "", true, none, 200, "fill_rounded_rect:1 stroke_rect:2 stroke_rect:7 "},
      {"caret", "", "", true, {{0, 0}, true}, 200, "fill_rounded_rect:1 stroke_rect:2 stroke_rect:7 fill_rect:6 "},
      {"fits", "abc", "", false, none, 200, "fill_rounded_rect:1 stroke_rect:2 draw_text:3 "},
      {"placeholder", "", "type", false, none, 200, "fill_rounded_rect:1 stroke_rect:2 draw_text:3 "},
      {"unfocused caret", "abc", "", false, caret, 200, "fill_rounded_rect:1 stroke_rect:2 draw_text:4 "},
      {"focused caret", "abc", "", true, caret, 200,
       "fill_rounded_rect:1 stroke_rect:2 stroke_rect:7 draw_text:4 fill_rect:6 "},
      {"selection", "abc", "", false, range, 200,
       "fill_rounded_rect:1 stroke_rect:2 fill_rect:3 draw_text:4 push_clip:* draw_text:* pop_clip "},
      // 30 + 1 > 40 − 24: the text is cut by the field's clip.
      {"overflow", "abc", "", false, none, 40,
       "fill_rounded_rect:1 stroke_rect:2 push_clip:8 draw_text:3 pop_clip "},
  };
  for (const Case& c : cases) {
    WidgetNode node = controlNode(WidgetKind::text_field, 9, {0, 0, c.width, 32}, c.text);
    node.placeholder = c.placeholder;
    node.focused = c.focused ? 1 : 0;
    node.selection_range = c.selection;
    const EmitterRun run(emitTextFieldWidget, node, m.theme);
    ASSERT_TRUE(run.status) << c.name;
    EXPECT_EQ(kinds(run, 9), c.expected) << c.name;
    expectOwnDistinctIds(run, 9);
  }
}

TEST(FieldEmitter, TextFollowsTheInputLayoutAndScroll) {
  MeasuredTheme m;
  const std::string text(30, 'a');
  WidgetNode node = controlNode(WidgetKind::text_field, 9, {0, 0, 224, 32}, text);
  node.value = 40;
  const EmitterRun run(emitTextFieldWidget, node, m.theme);
  const auto texts = run.ofKind(CanvasCommandKind::draw_text);
  ASSERT_EQ(texts.size(), 1u);
  // The whole text, moved left by the scroll, never shortened with an
  // ellipsis: the clip cuts it where the caret and clicks expect it.
  EXPECT_EQ(texts[0].text.options.overflow, TextOverflow::visible);
  EXPECT_FLOAT_EQ(texts[0].text.x, 12 - 40);
  EXPECT_FLOAT_EQ(texts[0].text.y, 14 + 7.25f);
  EXPECT_FLOAT_EQ(texts[0].text.options.max_width, 200);
  const auto clips = run.ofKind(CanvasCommandKind::push_clip);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].rect, (Rect{12, 7.25f, 200, 17.5f}));
  EXPECT_EQ(clips[0].radii, (CornerRadii{8, 8, 8, 8}));
}

TEST(FieldEmitter, WrappingInputsAndSelectionRectangles) {
  MeasuredTheme m;
  WidgetNode tall = controlNode(WidgetKind::input_field, 9, {0, 0, 100, 39.375f}, "aaa bbb ccc ddd");
  const EmitterRun wrapped(emitTextFieldWidget, tall, m.theme);
  EXPECT_EQ(wrapped.ofKind(CanvasCommandKind::draw_text)[0].text.options.wrap, TextWrap::word);
  // It scrolls its lines within its clip, as a text area does.
  ASSERT_EQ(wrapped.ofKind(CanvasCommandKind::push_clip).size(), 1u);
  EXPECT_EQ(wrapped.ofKind(CanvasCommandKind::push_clip)[0].rect, (Rect{12, 8, 76, 23.375f}));
  tall.frame.height = 39;
  const EmitterRun single(emitTextFieldWidget, tall, m.theme);
  EXPECT_EQ(single.ofKind(CanvasCommandKind::draw_text)[0].text.options.wrap, TextWrap::none);
  // Five lines selected: four rectangles, parts 3, 13, 14, 15.
  WidgetNode area = controlNode(WidgetKind::text_area, 9, {0, 0, 200, 120}, "a\nb\nc\nd\ne");
  area.selection_range = {{0, 9}, true};
  const EmitterRun run(emitTextFieldWidget, area, m.theme);
  ASSERT_TRUE(run.status);
  const auto rects = run.ofKind(CanvasCommandKind::fill_rect);
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0].diff_id, 9u * 16 + 3);
  EXPECT_EQ(rects[3].diff_id, 9u * 16 + 15);
  // The content clip, then one clip per selected-glyph rectangle.
  const auto clips = run.ofKind(CanvasCommandKind::push_clip);
  ASSERT_EQ(clips.size(), 5u);
  EXPECT_EQ(clips[0].diff_id, 9u * 16 + 8);
  expectOwnDistinctIds(run, 9);
}

TEST(FieldEmitter, SearchFamily) {
  MeasuredTheme m;
  struct Case {
    WidgetKind kind;
    std::string_view text;
    bool disabled;
    float text_width;       // maximum width of the drawn text
    std::size_t icons;      // search, chevron, clear
    bool clear_button;
  };
  // Frame 200 wide: inset 32 on the left, 32 (+ 10 reserved) on the right.
  const Case cases[] = {
      {WidgetKind::search_field, "abc", false, 126, 2, true},
      {WidgetKind::search_field, "abc", true, 136, 1, false},
      {WidgetKind::search_field, "", false, 136, 1, false},
      {WidgetKind::search_input, "abc", false, 126, 2, false},
      {WidgetKind::search_input, "", false, 126, 2, false},
  };
  for (const Case& c : cases) {
    WidgetNode node = controlNode(c.kind, 9, {0, 0, 200, 32}, c.text);
    node.disabled = c.disabled ? 1 : 0;
    node.placeholder = "find";
    node.focused = 1;
    node.selection_range = {{0, c.text.size()}, true};
    const EmitterRun run(emitSearchFieldWidget, node, m.theme);
    ASSERT_TRUE(run.status);
    // The text (part 9); a selection adds its overdraw under a hashed id.
    const auto texts = run.ofKind(CanvasCommandKind::draw_text);
    ASSERT_EQ(texts.size(), c.text.empty() ? 1u : 2u);
    EXPECT_EQ(texts[0].diff_id, 9u * 16 + 9);
    EXPECT_FLOAT_EQ(texts[0].text.options.max_width, c.text_width) << c.text << c.disabled;
    EXPECT_EQ(run.ofKind(CanvasCommandKind::transform).size(), 2 * c.icons) << int(c.kind) << c.text;
    bool clear = false;
    for (const CanvasCommand& s : run.ofKind(CanvasCommandKind::stroke_path)) {
      clear = clear || s.diff_id % 16 == 3 || s.diff_id % 16 == 5;
    }
    EXPECT_EQ(clear, c.clear_button) << int(c.kind) << c.text << c.disabled;
    expectOwnDistinctIds(run, 9);
  }
}

TEST(FieldEmitter, ClearButtonStaysInsideTheWidgetsIds) {
  // The next widget's border (part 2) must not meet any id of this field.
  WidgetNode node = controlNode(WidgetKind::search_field, 9, {0, 0, 200, 32}, "abc");
  const EmitterRun run(emitSearchFieldWidget, node);
  ASSERT_TRUE(run.status);
  const auto strokes = run.ofKind(CanvasCommandKind::stroke_path);
  ASSERT_FALSE(strokes.empty());
  const CanvasCommand& last = strokes.back();
  EXPECT_EQ(last.diff_id, 9u * 16 + 5);
  const auto transforms = run.ofKind(CanvasCommandKind::transform);
  // The "x" sits in the clear-button rectangle (side 10 at 12 from the right).
  EXPECT_FLOAT_EQ(transforms[2].transform[4], 200 - 12 - 10);
  EXPECT_FLOAT_EQ(transforms[2].transform[0], 10.0f / 24);
}

TEST(FieldEmitter, InputGroupAndSelect) {
  WidgetNode group = controlNode(WidgetKind::input_group, 4, {0, 0, 300, 32});
  group.focused = 1;
  const EmitterRun frame(emitInputGroupWidget, group);
  EXPECT_EQ(frame.text(),
            "fill_rounded_rect id=65 rect=(0, 0, 300, 32) radii=8 color=(1, 1, 1, 1)\n"
            "stroke_rect id=66 rect=(0, 0, 300, 32) radii=8 width=1 color=(229/255, 229/255, 229/255, 1)\n"
            "stroke_rect id=67 rect=(-2, -2, 304, 36) radii=10 width=2 color=(161/255, 161/255, 161/255, 1)\n");
  WidgetNode select = controlNode(WidgetKind::select, 4, {0, 0, 200, 32});
  select.accessibility_label = "Pick";
  select.disabled = 1;
  const EmitterRun run(emitSelectWidget, select);
  ASSERT_TRUE(run.status);
  const auto texts = run.ofKind(CanvasCommandKind::draw_text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].diff_id, 4u * 16 + 3);
  EXPECT_EQ(texts[0].text.text, "Pick");
  EXPECT_FLOAT_EQ(texts[0].text.x, 12);
  EXPECT_FLOAT_EQ(texts[0].text.options.max_width, 200 - 36 - 16);
  EXPECT_EQ(texts[0].text.color, themeColor(defaultWidgetRenderTheme, ThemeColor::muted_text));
  // No disabled fill; the chevron (part 4, stroke 5) at the right.
  EXPECT_EQ(run.commands()[0].paint.color, (Color{1, 1, 1, 1}));
  const auto transforms = run.ofKind(CanvasCommandKind::transform);
  ASSERT_EQ(transforms.size(), 2u);
  EXPECT_FLOAT_EQ(transforms[0].transform[4], 200 - 12 - 16);
  EXPECT_EQ(run.ofKind(CanvasCommandKind::stroke_path)[0].diff_id, 4u * 16 + 5);
}

}  // namespace
}  // namespace teskar
