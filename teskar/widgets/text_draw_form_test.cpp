#include "teskar/widgets/text_draw_form.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "teskar/canvas/model/frame_plan.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/measured_theme_fixture.hpp"
#include "teskar/widgets/text_editing_drawing.hpp"
#include "teskar/widgets/text_input_geometry.hpp"

namespace teskar {
namespace {

// A band across the whole width, from `top` to `bottom`.
TextSeenBox band(float top, float bottom) { return {true, {-1e6f, top, 2e6f, bottom - top}}; }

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
    std::vector<TextSeenBox> bands;
  };
  const std::vector<Band> cases = {
      {"view", {band(20, 140)}},
      {"above", {band(-500, -400)}},
      {"below", {band(1e6f, 1e6f + 50)}},
      {"one line", {band(60, 60 + line)}},
      {"empty", {band(90, 70)}},
      {"two apart", {band(25, 40), band(120, 139)}},
      {"unbounded", {band(30, 40), {}}},
      {"not a number", {band(NAN, 100)}},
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
      for (const TextSeenBox& b : c.bands) from_start.push_back({.seen = b});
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

// The clips and transforms a tracker follows are those the frame planner
// draws with: on seeded random lists of nested clips, transforms (turns,
// shears, scales, moves) and their undoing, a marker drawn at each point
// meets the clip and transform the tracker holds there, and a marker the
// planner culls for an empty clip sits where the tracker's clip is empty.
TEST(TextDrawForm, ClipTrackerFollowsTheFramePlanner) {
  using K = CanvasCommandKind;
  std::mt19937 random(71);
  std::uniform_real_distribution<float> coordinate(-300, 700);
  std::uniform_real_distribution<float> extent(0, 500);
  std::uniform_real_distribution<float> angle(-3.2f, 3.2f);
  auto storage = std::make_unique<CanvasFrameStorage>();
  const Rect surface{0, 0, 400, 300};
  for (int round = 0; round < 200; ++round) {
    std::vector<CanvasCommand> list;
    std::vector<TextDrawArea> expected;
    auto items = std::make_unique<CanvasCommand[]>(kDisplayListCommandCapacity);
    auto builder = std::make_unique<Builder>();
    startBuilder(*builder, std::span(items.get(), kDisplayListCommandCapacity));
    DrawnClipTracker tracker;
    std::size_t depth = 0;
    for (int step = 0; step < 40; ++step) {
      CanvasCommand c;
      const int pick = static_cast<int>(random() % 5);
      if (pick == 0 && depth < 30) {
        c.kind = K::push_clip;
        c.rect = {coordinate(random), coordinate(random), extent(random) - 50, extent(random)};
        ++depth;
      } else if (pick == 1 && depth > 0) {
        c.kind = K::pop_clip;
        --depth;
      } else if (pick == 2) {
        const float a = angle(random);
        const float shear = random() % 3 == 0 ? 0.4f : 0.0f;
        const float scale = random() % 4 == 0 ? 0.5f : 1.0f;
        const float m[6] = {scale * std::cos(a), std::sin(a), shear - std::sin(a), scale * std::cos(a),
                            coordinate(random) / 4, coordinate(random) / 4};
        c.kind = K::transform;
        std::copy(m, m + 6, c.transform);
      } else {
        // A marker covering everything that can be seen.
        c.kind = K::fill_rect;
        c.diff_id = 1000 + list.size();
        c.rect = {-1e5f, -1e5f, 2e5f, 2e5f};
        tracker.follow(*builder);
        expected.push_back(tracker.area({.surface = surface}));
      }
      list.push_back(c);
      ASSERT_TRUE(append(*builder, c).has_value());
    }
    CanvasFramePlanSources sources;
    sources.display_list = list;
    sources.revision = 1;
    const CanvasFrameInputs inputs{.frame_index = 1, .width = surface.width, .height = surface.height, .scale = 1};
    const Result<CanvasFrame> frame = planCanvasFrame(sources, inputs, *storage, canvasFrameScratch());
    ASSERT_TRUE(frame.has_value());
    std::size_t marker = 0;
    std::size_t drawn = 0;
    const std::span<const RenderCommand> commands = frame->pass.commands;
    for (const CanvasCommand& c : list) {
      if (c.kind != K::fill_rect) continue;
      const TextDrawArea& area = expected[marker++];
      if (drawn < commands.size() && commands[drawn].key == c.diff_id) {
        const RenderCommand& rc = commands[drawn++];
        ASSERT_EQ(rc.clip_present != 0, area.clip.has_value()) << "round " << round;
        if (area.clip) {
          EXPECT_EQ(rc.clip.x, area.clip->x);
          EXPECT_EQ(rc.clip.y, area.clip->y);
          EXPECT_EQ(rc.clip.width, area.clip->width);
          EXPECT_EQ(rc.clip.height, area.clip->height);
        }
        for (int i = 0; i < 6; ++i) EXPECT_EQ(rc.transform[i], area.transform.m[i]) << "round " << round;
      } else {
        ASSERT_TRUE(area.clip.has_value()) << "round " << round;
        EXPECT_TRUE(isEmptyRect(*area.clip)) << "round " << round;
      }
    }
  }
}

// What can be seen through an area, in local coordinates: the clip within
// the surface, taken back through a turn; everywhere when the transform
// cannot be undone.
TEST(TextDrawForm, SeenBoxesTakeClipsBackThroughTheTransform) {
  TextDrawArea area{.transform = {}, .clip = Rect{10, 20, 100, 50}, .surface = {0, 0, 400, 300}};
  TextSeenBox seen = area.seen();
  ASSERT_TRUE(seen.bounded);
  EXPECT_EQ(seen.box.x, 10);
  EXPECT_EQ(seen.box.height, 50);
  // Pushed past the surface's edge, the surface cuts it.
  seen = area.pushed({50, 0, 1e30f, 1e30f}).seen();
  EXPECT_EQ(seen.box.x, 50);
  EXPECT_EQ(seen.box.width, 60);
  // A quarter turn about the origin: the seen box comes back turned.
  area = {.transform = {{0, 1, -1, 0, 300, 0}}, .clip = std::nullopt, .surface = {0, 0, 400, 300}};
  seen = area.seen();
  ASSERT_TRUE(seen.bounded);
  EXPECT_NEAR(seen.box.x, 0, 1e-3);
  EXPECT_NEAR(seen.box.y, -100, 1e-3);
  EXPECT_NEAR(seen.box.width, 300, 1e-3);
  EXPECT_NEAR(seen.box.height, 400, 1e-3);
  area.transform = {{1, 2, 2, 4, 0, 0}};  // no inverse
  EXPECT_FALSE(area.seen().bounded);
}

// The x where a reference drawing of `run`'s first line puts byte `at`:
// each character's advance measured from the line's start, added in turn.
float drawnX(const TextRun& run, std::uint64_t at) {
  const TextMeasureProvider* measure = run.options.measure;
  float x = run.x;
  for (std::uint64_t i = 0; i < at;) {
    const std::uint64_t next = textCharacterEnd(run.text, i);
    x += measureTextAdvance(measure, run.font_id, run.text, 0, i, next, run.size);
    i = next;
  }
  return x;
}

// The commands appendTextPiecesOfSpan draws `text` in, for `seen`.
std::vector<CanvasCommand> piecesFor(const CanvasCommand& text, TextSeenBox seen) {
  TextLineSpan span{.seen = seen};
  findTextLineSpans(text.text, text.text.options, std::span(&span, 1));
  std::vector<CanvasCommand> items(64);
  Builder builder;
  startBuilder(builder, items);
  WholeRunBounds bounds;
  EXPECT_TRUE(appendTextPiecesOfSpan(builder, text, span, {.widget_id = 5, .run = 1}, bounds).has_value());
  items.resize(builder.length);
  return items;
}

// A line that reaches past what can be seen is cut across to the characters
// that can, each piece one line placed exactly where the whole run draws its
// first character and bounded by the whole run's bounds; a shortened line
// keeps its ellipsis as a piece of its own; a run seen whole stays as it is.
TEST(TextDrawForm, PiecesCutLinesAcrossWherePartCanBeSeen) {
  const std::string wide = std::string(3000, 'w') + "\xE2\x82\xAC" + std::string(3000, 'i');
  for (const bool measured : {false, true}) {
    MeasuredTheme theme;
    CanvasCommand text;
    text.kind = CanvasCommandKind::draw_text;
    text.diff_id = 77;
    TextRun& run = text.text;
    run.font_id = 1;
    run.size = 14;
    run.x = -5000.25f;
    run.y = 100;
    run.has_options = 1;
    run.options = {.measure = measured ? theme.theme.text_measurer : nullptr,
                   .max_width = 1e30f,
                   .line_height = 17.5f,
                   .wrap = TextWrap::none,
                   .align = TextAlignment::start,
                   .overflow = TextOverflow::visible};
    const std::string joined = wide + "\nshort\n" + wide;
    run.text = joined;
    const std::vector<CanvasCommand> pieces = piecesFor(text, {true, {0, 80, 300, 60}});
    ASSERT_EQ(pieces.size(), 2u) << "the short line lies left of what can be seen";
    EXPECT_EQ(pieces[0].diff_id, 77u);
    EXPECT_EQ(pieces[1].diff_id, hashedWidgetDiffId(kReducedTextPieceDiffIdState, 5, (1ull << 32) + 1));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const TextRun& p = pieces[i].text;
      SCOPED_TRACE(std::string(measured ? "measured" : "estimated") + " piece " + std::to_string(i));
      EXPECT_EQ(pieces[i].rect, *textBounds(run));
      EXPECT_EQ(p.options.wrap, TextWrap::none);
      EXPECT_EQ(p.options.max_width, 0.0f);
      const std::uint64_t line_start = i == 0 ? 0 : wide.size() + 7;
      const std::uint64_t start = static_cast<std::uint64_t>(p.text.data() - joined.data());
      EXPECT_GT(start, line_start);
      EXPECT_LT(start + p.text.size(), line_start + wide.size());
      EXPECT_LT(p.text.size(), 400u);
      EXPECT_EQ(p.y, run.y + static_cast<float>(i == 0 ? 0 : 2) * 17.5f);
      TextRun line = run;
      line.text = std::string_view(joined).substr(line_start, wide.size());
      const float x = drawnX(line, start - line_start);
      if (measured) {
        EXPECT_NEAR(p.x, x, 0.01f);
      } else {
        EXPECT_EQ(p.x, x);
      }
      // What can be seen, and a line height each way, is kept.
      EXPECT_LE(p.x, -17.5f);
      EXPECT_GE(drawnX(line, start + p.text.size() - line_start), 300 + 17.5f);
    }
    // Seen whole, the run stays as it is.
    run.x = 0;
    const std::vector<CanvasCommand> whole = piecesFor(text, {true, {-1e7f, 80, 2e7f, 60}});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].text.text, run.text);
    EXPECT_FALSE(hasArea(whole[0].rect));
    // A shortened line: its kept characters, then its ellipsis.
    run.options.max_width = 200;
    run.options.overflow = TextOverflow::ellipsis;
    run.text = std::string_view(wide);
    const std::vector<CanvasCommand> shortened = piecesFor(text, {true, {0, 80, 400, 60}});
    ASSERT_EQ(shortened.size(), 2u);
    EXPECT_EQ(shortened[1].text.text, "\xE2\x80\xA6");
    EXPECT_LT(shortened[0].text.text.size(), 40u);
    EXPECT_EQ(shortened[0].text.text, wide.substr(0, shortened[0].text.text.size()));
  }
}

// A draw_text of `text` at baseline `y`, starting at `x`, its bounds those
// of its run.
CanvasCommand drawAt(std::string_view text, float y, float x = 0, float size = 10) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::draw_text;
  c.diff_id = static_cast<std::uint64_t>(y) + 1;
  c.text.text = text;
  c.text.size = size;
  c.text.x = x;
  c.text.y = y;
  c.rect = {x, y - size, 100, size};
  return c;
}

CanvasCommand transformBy(const std::array<float, 6>& m) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::transform;
  std::copy(m.begin(), m.end(), c.transform);
  return c;
}

// `list` cut to `room` with `bands`: the positions of the texts kept whole
// (every other emptied, keeping its id and bounds), and the bytes drawn.
void expectCut(const std::vector<CanvasCommand>& list, std::size_t room, std::span<const TextKeepBand> bands,
               const std::vector<std::size_t>& kept_at, std::size_t drawn,
               std::span<const std::uint32_t> drawn_by = {}) {
  std::vector<CanvasCommand> cut = list;
  std::vector<TextTop> tops(cut.size());
  const TextRoomCut done = cutTextsToRoom(cut, room, tops, bands, drawn_by);
  std::size_t seen = 0;
  for (const CanvasCommand& c : list) seen += c.kind == CanvasCommandKind::draw_text ? c.text.text.size() : 0;
  EXPECT_EQ(done.seen_bytes, seen);
  EXPECT_EQ(done.drawn_bytes, drawn);
  for (std::size_t i = 0; i < cut.size(); ++i) {
    const bool kept = std::find(kept_at.begin(), kept_at.end(), i) != kept_at.end();
    EXPECT_EQ(cut[i].diff_id, list[i].diff_id) << i;
    EXPECT_EQ(cut[i].rect, list[i].rect) << i;
    EXPECT_EQ(cut[i].text.text, kept ? list[i].text.text : std::string_view{}) << i;
  }
}

// A list cut to `room` with `bands`: the positions of the texts kept whole
// and the bytes drawn.
struct CutCase {
  const char* what;
  std::vector<TextKeepBand> bands;
  std::size_t room;
  std::vector<std::size_t> kept;
  std::size_t drawn;
};

// A band of the lines starting in `box` of a text drawn as listed.
TextKeepBand bandAt(Rect box, std::uint8_t rank, const Affine& transform = {}) {
  const std::optional<TextKeepBand> band = textKeepBand(transform, box, 10, rank);
  EXPECT_TRUE(band.has_value());
  return band.value_or(TextKeepBand{});
}

// Texts cut to a room line by line from the top down: whole lines are kept
// while they fit; the texts of one line (a line's piece and the redraw of
// its selected glyphs: one baseline, no transform between them) go
// together, transforms place texts, and a text that draws
// nothing takes no room. Lines that bands of what is being edited hold are
// kept before the rest.
TEST(TextDrawForm, TextsAreCutToTheRoomLineByLineFromTheTop) {
  const std::string ten(10, 'a');
  // In list order: a line at 30, the next line at 20 with its selected
  // glyphs drawn again, a text at 10 moved down to 100, one at 5 that
  // draws nothing, a line at 40.
  const std::vector<CanvasCommand> list = {
      drawAt(ten, 30),  drawAt(ten, 20), drawAt("aaa", 20), transformBy({1, 0, 0, 1, 0, 90}),
      drawAt(ten, 10), transformBy({1, 0, 0, 1, 0, -90}), drawAt("", 5), drawAt(ten, 40)};
  const struct {
    std::size_t room;
    std::vector<std::size_t> kept;  // positions of the texts left whole
    std::size_t drawn;
  } cases[] = {
      {1000, {0, 1, 2, 4, 7}, 43}, {43, {0, 1, 2, 4, 7}, 43}, {42, {0, 1, 2, 7}, 33}, {33, {0, 1, 2, 7}, 33},
      {32, {0, 1, 2}, 23},          {22, {1, 2}, 13},          {12, {}, 0},            {9, {}, 0},
      {0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("room " + std::to_string(c.room));
    expectCut(list, c.room, {}, c.kept, c.drawn);
  }
  // Bands of texts being edited are kept first: carets' lines (rank 0),
  // selections' lines (rank 1), the lines either side of carets, each line
  // of a band that still fits; then the rest from the top.
  const CutCase banded[] = {
      {"a caret's line low down, then the top stops at what does not fit", {bandAt({0, 90, 0, 0}, 0)}, 20, {4}, 10},
      {"a caret's line low down, then the top", {bandAt({0, 90, 0, 0}, 0)}, 23, {1, 2, 4}, 23},
      {"rank 0 before rank 1", {bandAt({0, 30, 0, 0}, 1), bandAt({0, 90, 0, 0}, 0)}, 20, {4, 7}, 20},
      {"rank 0 alone when rank 1 does not fit", {bandAt({0, 30, 0, 0}, 1), bandAt({0, 90, 0, 0}, 0)}, 12, {4}, 10},
      {"a line of a band that does not fit is passed over", {bandAt({0, 10, 0, 10}, 1)}, 12, {0}, 10},
      {"the lines either side of a caret before the rest", {bandAt({0, 30, 0, 0}, 0)}, 20, {0, 7}, 20},
      {"a band meeting no text", {bandAt({0, 200, 0, 0}, 0)}, 42, {0, 1, 2, 7}, 33},
      {"a band holding no start across", {bandAt({50, 90, 10, 0}, 0)}, 23, {0, 1, 2}, 23},
      {"a band through a transform", {bandAt({0, 0, 0, 0}, 0, Affine{{1, 0, 0, 1, 0, 90}})}, 10, {4}, 10},
      {"room for everything", {bandAt({0, 90, 0, 0}, 0), bandAt({0, 0, 0, 10}, 1)}, 43, {0, 1, 2, 4, 7}, 43},
      {"no room", {bandAt({0, 90, 0, 0}, 0)}, 9, {}, 0},
  };
  for (const auto& c : banded) {
    SCOPED_TRACE(c.what);
    expectCut(list, c.room, c.bands, c.kept, c.drawn);
  }
}

// Texts of several widgets on one baseline: each widget's are a line of its
// own, so the room takes the next widget's line when the whole row would
// not fit, and stops at the first that does not; one widget's texts on the
// baseline (a line's piece, its ellipsis, the redraw of its selected
// glyphs) still go together, and a band holds only its own widget's lines.
TEST(TextDrawForm, TextsOfOtherWidgetsOnOneBaselineAreLinesOfTheirOwn) {
  const std::string ten(10, 'a');
  // Widgets 1, 2 and 3 side by side at baseline 20, widget 2 with an
  // ellipsis and a redraw of its selected glyphs; widget 4 below at 30.
  const std::vector<CanvasCommand> list = {drawAt(ten, 20, 0),   drawAt(ten, 20, 100),  drawAt(kTextEllipsis, 20, 190),
                                           drawAt(ten, 20, 200), drawAt("aaa", 20, 100), drawAt(ten, 30)};
  const std::vector<std::uint32_t> by = {1, 2, 2, 3, 2, 4};
  const CutCase cases[] = {
      {"every line", {}, 1000, {0, 1, 2, 3, 4, 5}, 46},
      {"the row and not the line below", {}, 45, {0, 1, 2, 3, 4}, 36},
      {"the first widget's line, then the second's does not fit", {}, 25, {0}, 10},
      {"the first two widgets' lines", {}, 35, {0, 1, 2, 4}, 26},
      {"a band of widget 3 keeps its line alone",
       {*textKeepBand({}, {200, 10, 0, 0}, 10, 0, 3)}, 12, {3}, 10},
      {"a band of widget 3 over widget 2's start holds none of its texts",
       {*textKeepBand({}, {100, 10, 0, 0}, 10, 0, 3)}, 12, {0}, 10},
      {"a band of no widget holds any text its box holds",
       {*textKeepBand({}, {100, 10, 0, 0}, 10, 0, 0)}, 16, {1, 2, 4}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectCut(list, c.room, c.bands, c.kept, c.drawn, by);
  }
  // Without the widgets known, the texts of a baseline are one line.
  expectCut(list, 35, {}, {}, 0);
  expectCut(list, 36, {}, {0, 1, 2, 3, 4}, 36);
}

// Lines turned a quarter turn either way, or flipped, start at one top or
// in reverse: each is still a line of its own, taken where its start lies,
// and a band through the turn holds its own line.
TEST(TextDrawForm, TurnedAndFlippedLinesAreCutOneByOne) {
  const std::string ten(10, 'a');
  const std::array<float, 6> quarter{0, 1, -1, 0, 100, 0};
  const std::array<float, 6> back_quarter{0, -1, 1, 0, 0, 100};
  const std::array<float, 6> flip{1, 0, 0, -1, 0, 100};
  const auto turned = [&](const std::array<float, 6>& m) {
    return std::vector<CanvasCommand>{transformBy(m), drawAt(ten, 10), drawAt(ten, 20), drawAt(ten, 30)};
  };
  const struct {
    const char* what;
    std::vector<CanvasCommand> list;
    std::vector<TextKeepBand> bands;
    std::size_t room;
    std::vector<std::size_t> kept;
  } cases[] = {
      {"a quarter turn: in list order", turned(quarter), {}, 25, {1, 2}},
      {"a quarter turn back: in list order", turned(back_quarter), {}, 25, {1, 2}},
      {"flipped: the last line on top", turned(flip), {}, 15, {3}},
      {"a quarter turn, a caret on the last line, then the line before it", turned(quarter),
       {bandAt({0, 20, 50, 0}, 0, Affine{{0, 1, -1, 0, 100, 0}})}, 25, {2, 3}},
      {"flipped, a caret on the first line", turned(flip), {bandAt({0, 0, 50, 0}, 0, Affine{{1, 0, 0, -1, 0, 100}})},
       15, {1}},
      {"a text moved to another's baseline is a line of its own",
       {drawAt(ten, 10), transformBy({1, 0, 0, 1, 0, 5}), drawAt(ten, 10, 200), transformBy({1, 0, 0, 1, 0, -5}),
        drawAt(ten, 20)},
       {}, 25, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectCut(c.list, c.room, c.bands, c.kept, 10 * c.kept.size());
  }
}

}  // namespace
}  // namespace teskar
