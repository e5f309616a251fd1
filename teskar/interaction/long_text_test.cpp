// Texts the view's store accepts but a display list cannot hold whole: the
// refresh falls back to drawing only what can be seen, so selecting, typing
// and dragging keep the picture up to date.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/interaction/long_text_fixture.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_display.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

constexpr std::uint64_t kArea = 2;

// Whether some draw_text of the list shows `needle`.
bool listShows(const RetainedDisplayList& list, std::string_view needle) {
  for (std::size_t i = 0; i < list.count; ++i) {
    const CanvasCommand c = displayListCommand(list, i);
    if (c.kind == CanvasCommandKind::draw_text && c.text.text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

class LongText : public GpuSurfaceInputTest {
 protected:
  void SetUp() override {
    GpuSurfaceInputTest::SetUp();
    view().frame = Rect{0, 0, 620, 420};
  }

  static std::vector<WidgetLayoutNode> areaTree(std::string_view text, Rect frame = {10, 10, 600, 400}) {
    std::vector<WidgetLayoutNode> nodes = layoutTree({{0, column, 1, {0, 0, 620, 420}}, {1, text_area, kArea, frame}});
    nodes[1].node.text = text;
    return nodes;
  }

  static const WidgetNode& area() { return view().canvas.layout_nodes[1].node; }
  static const RetainedDisplayList& list() { return view().canvas.display_list; }

  // Sends one input that changes what the area shows and checks the
  // view's list was stored again.
  static void sendAndStore(const GpuSurfaceInput& input, const char* what, bool changes = true) {
    const std::uint64_t revision = list().revision;
    const Status sent = send(input);
    ASSERT_TRUE(sent.has_value()) << what << ": " << errorName(sent.error());
    if (changes) {
      EXPECT_GT(list().revision, revision) << what;
    }
    EXPECT_LE(displayListTextBytes(list()), kDisplayListTextBytes) << what;
  }
};

TEST_F(LongText, SelectingTypingAndDraggingRefreshAtEverySize) {
  const struct {
    std::size_t bytes;
    std::string_view word;
  } cases[] = {{7000, "lorem"}, {20000, "lorem"}, {60000, "lorem"},
               {7000, "\xE2\x82\xAC\xE2\x82\xAC"}, {20000, "\xE2\x82\xAC\xE2\x82\xAC"},
               {60000, "\xE2\x82\xAC\xE2\x82\xAC"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.word.size() > 5 ? " bytes of 3-byte characters" : " ASCII bytes"));
    const std::string text = repeatedWordText(c.bytes, c.word);
    install(areaTree(text));
    click({300, 200});
    ASSERT_EQ(view().canvas.focused_widget_id, kArea);

    sendAndStore(key(InputKind::key_down, "a", {.primary = true}), "select all");
    ASSERT_TRUE(area().selection_range.set);
    EXPECT_EQ(area().selection_range.value.start, 0u);
    EXPECT_EQ(area().selection_range.value.end, text.size());

    // Typing replaces the selection; then at the end of the text.
    sendAndStore(key(InputKind::key_down, "end"), "caret to the end");
    sendAndStore(key(InputKind::text, "", {}, "Q"), "typing at the end");
    EXPECT_EQ(area().text.size(), text.size() + 1);
    EXPECT_EQ(area().text.back(), 'Q');
    EXPECT_TRUE(listShows(list(), "Q")) << "the typed letter is drawn";

    // In the middle: the caret placed by a click, typed at and scrolled to.
    click({200, 100});
    const std::uint64_t caret = area().selection_range.value.end;
    sendAndStore(key(InputKind::text, "", {}, "Z"), "typing in the middle");
    EXPECT_EQ(area().text[caret], 'Z');
    EXPECT_TRUE(listShows(list(), "Z"));

    // A drag from one line to three lines below selects across them.
    sendAndStore(pointer(InputKind::down, {40, 60}), "press");
    sendAndStore(pointer(InputKind::drag, {300, 115}), "drag across lines");
    sendAndStore(pointer(InputKind::up, {300, 115}), "release", false);
    const auto& range = area().selection_range.value;
    EXPECT_GT(std::max(range.start, range.end) - std::min(range.start, range.end), 100u);
  }
}

TEST_F(LongText, TheFullFormStaysWhereItCostsNoMore) {
  // A text that the surface can show about whole draws its whole run, and a
  // selection redraws the whole run once per rectangle.
  const std::string text = repeatedWordText(300, "lorem");
  std::vector<WidgetLayoutNode> nodes = areaTree(text);
  nodes[1].node.selection_range = {{0, text.size()}, true};
  install(nodes);
  EXPECT_EQ(displayListTextBytes(list()), 5 * text.size()) << "the run and four selection rectangles";
  EXPECT_FALSE(view().canvas.text_cut);
  // Forced into the reduced form with every run in pieces, the same view
  // draws each line as a piece of its own, the newlines left out.
  const bool previous = forceReducedCanvasWidgetText(true);
  const Result<bool> refreshed = refreshCanvasWidgetDisplayList(runtime(), 0);
  forceReducedCanvasWidgetText(previous);
  ASSERT_TRUE(refreshed.has_value());
  EXPECT_LT(displayListTextBytes(list()), 5 * text.size());
  EXPECT_GT(displayListTextBytes(list()), 0u);
  EXPECT_TRUE(view().canvas.text_cut);
  // A text far longer than the surface shows is drawn in the reduced form
  // without forcing: what costs less to draw.
  install(areaTree(repeatedWordText(15000, "lorem")));
  EXPECT_LT(displayListTextBytes(list()), 8000u);
  EXPECT_TRUE(view().canvas.text_cut);
}

TEST_F(LongText, TextsTheStoreTakesInstallWhileALineSeenWholeIsRefused) {
  // 40,000 bytes in a text area of ordinary size show.
  const std::string text = repeatedWordText(40000, "lorem");
  install(areaTree(text));
  EXPECT_EQ(area().text.size(), text.size());
  EXPECT_TRUE(listShows(list(), "lorem lorem"));

  // One line of 40,000 bytes in a frame wide enough to hold it draws the
  // part the view shows.
  const std::string line(40000, 'x');
  install(areaTree(line, {10, 10, 1e30f, 400}));
  EXPECT_EQ(area().text.size(), line.size());
  EXPECT_GT(displayListTextBytes(list()), 0u);
  EXPECT_LT(displayListTextBytes(list()), 1000u);

  // In a view as wide, all of it can be seen: more than a list holds.
  install(areaTree(text));
  view().frame.width = 1e30f;
  const Status refused = installCanvasWidgetTree(runtime(), 0, areaTree(line, {10, 10, 1e30f, 400}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), Error::CanvasTextTooLarge);
  EXPECT_EQ(area().text.size(), text.size()) << "the refused tree left the view as it was";
}

// One line of the whole 40,000 bytes, or of all 65,536 the store holds, in
// each single-line field beside a button: pasting it, selecting it, typing
// at its start, middle and end, Home and End, and hovering the button each
// store a new list.
TEST_F(LongText, LongLinesInSingleLineFieldsShowAndEdit) {
  constexpr std::uint64_t kField = 2;
  const WidgetKind kinds[] = {text_field, input_field, search_field, search_input};
  for (const WidgetKind kind : kinds) {
    for (const std::size_t bytes : {40000u, 65536u}) {
      SCOPED_TRACE(std::string(widgetKindName(kind)) + " given " + std::to_string(bytes) + " bytes");
      std::string line;
      for (int i = 0; line.size() < bytes; ++i) line += i % 9 == 8 ? ' ' : static_cast<char>('a' + i % 26);
      install(layoutTree({{0, column, 1, {0, 0, 620, 420}}}));
      install(layoutTree({{0, column, 1, {0, 0, 620, 420}},
                          {1, kind, kField, {10, 10, 300, 28}},
                          {1, button, 3, {320, 10, 80, 28}}}));
      const auto field = []() -> const WidgetNode& { return view().canvas.layout_nodes[1].node; };
      click({150, 24});
      ASSERT_EQ(view().canvas.focused_widget_id, kField);
      platform().system().clipboard["text/plain"] = line;
      sendAndStore(key(InputKind::key_down, "v", {.primary = true}), "paste");
      ASSERT_EQ(field().text.size(), bytes);
      const bool full = bytes == kViewTextStoreBytes;
      // Typing over one letter when the store is full: the one before the
      // caret at the end, else the one after it.
      const auto typeAt = [&](const char* what, bool at_end = false) {
        if (full) {
          sendAndStore(key(InputKind::key_down, at_end ? "arrowleft" : "arrowright", {.shift = true}), "one letter");
        }
        sendAndStore(key(InputKind::text, "", {}, "Z"), what);
        EXPECT_TRUE(listShows(list(), "Z")) << what << ": the typed letter is drawn";
      };
      typeAt("typing at the end", true);
      sendAndStore(pointer(InputKind::move, {360, 24}), "hovering the button");
      sendAndStore(key(InputKind::key_down, "a", {.primary = true}), "select all");
      EXPECT_EQ(field().selection_range.value.end, field().text.size());
      sendAndStore(key(InputKind::key_down, "home"), "Home");
      typeAt("typing at the start");
      EXPECT_EQ(field().text.front(), 'Z');
      click({160, 24});
      const std::uint64_t middle = field().selection_range.value.end;
      EXPECT_GT(middle, 0u);
      EXPECT_LT(middle, field().text.size());
      typeAt("typing in the middle");
      EXPECT_EQ(field().text[middle], 'Z');
      sendAndStore(key(InputKind::key_down, "end"), "End");
      typeAt("typing at the end again", true);
      EXPECT_EQ(field().text.back(), 'Z');
      sendAndStore(pointer(InputKind::move, {360, 24}), "hovering the button again");
      EXPECT_EQ(field().text.size(), full ? bytes : bytes + 4);
    }
  }
}

// An edit the view cannot draw (a line seen whole in a view as wide as it,
// grown past what a list holds) is not kept: nothing of the view changes,
// its error is answered once, and the view goes on taking input.
TEST_F(LongText, AnEditTheViewCannotDrawChangesNothing) {
  constexpr std::uint64_t kField = 2;
  view().frame = Rect{0, 0, 1e30f, 420};
  const std::string line(30000, 'x');
  std::vector<WidgetLayoutNode> nodes = layoutTree(
      {{0, column, 1, {0, 0, 1e30f, 420}}, {1, text_field, kField, {10, 10, 1e30f, 28}, line}});
  nodes[1].node.selection_range = {{line.size(), line.size()}, true};
  install(nodes);
  view().canvas.focused_widget_id = kField;
  view().canvas.focus_visible_widget_id = kField;
  ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).has_value());
  runtime().dirty_count = 0;
  runtime().frame_needed = false;
  harness().platform().clearCalls();

  const std::string more(3000, 'y');
  using Op = CanvasWidgetTextEditOperation;
  const CanvasWidgetTextEditRequest insert{.text = more, .operation = static_cast<std::uint8_t>(Op::insert), .present = 1};
  auto before = std::make_unique<std::byte[]>(sizeof(RuntimeView));
  std::memcpy(before.get(), &view(), sizeof(RuntimeView));
  const std::uint64_t widget_revision = view().canvas.widget_revision;
  const Result<std::optional<Rect>> refused = editCanvasWidgetText(runtime(), 0, kField, insert);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), Error::CanvasTextTooLarge);
  EXPECT_EQ(std::memcmp(before.get(), &view(), sizeof(RuntimeView)), 0) << "no byte of the view changed";
  EXPECT_EQ(view().canvas.widget_revision, widget_revision);
  EXPECT_EQ(runtime().dirty_count, 0u);
  EXPECT_FALSE(runtime().frame_needed);
  EXPECT_TRUE(calls(PlatformSlot::requestGpuSurfaceFrame).empty());
  EXPECT_TRUE(calls(PlatformSlot::updateWidgetAccessibility).empty());

  // Typed as input, the refusal is the input's one error; the text, caret,
  // scroll offset and list stay, and a later input refreshes the view.
  const WidgetNode& field = view().canvas.layout_nodes[1].node;
  const float scroll = field.value;
  const std::uint64_t revision = list().revision;
  const Status typed = send(key(InputKind::text, "", {}, more));
  ASSERT_FALSE(typed.has_value());
  EXPECT_EQ(typed.error(), Error::CanvasTextTooLarge);
  EXPECT_EQ(field.text, line);
  EXPECT_EQ(field.selection_range.value.end, line.size());
  EXPECT_EQ(field.value, scroll);
  EXPECT_EQ(list().revision, revision);
  sendAndStore(key(InputKind::text, "", {}, "!"), "a letter the view can draw");
  EXPECT_EQ(field.text.size(), line.size() + 1);
}

TEST_F(LongText, OnlyLinesInsideEveryClippingAncestorAreDrawn) {
  // A tall text area inside a short clipping panel: the lines below the
  // panel are not drawn, whatever the area's own size.
  const std::string text = repeatedWordText(40000, "lorem");
  std::vector<WidgetLayoutNode> nodes = layoutTree(
      {{0, column, 1, {0, 0, 620, 420}}, {1, panel, 3, {0, 0, 620, 100}}, {2, text_area, kArea, {10, 10, 600, 4000}}});
  nodes[1].node.clips_children = 1;
  nodes[2].node.text = text;
  install(nodes);
  const std::size_t clipped = displayListTextBytes(list());
  nodes[1].node.clips_children = 0;
  install(nodes);
  EXPECT_LT(clipped, displayListTextBytes(list()));
}

}  // namespace
}  // namespace teskar
