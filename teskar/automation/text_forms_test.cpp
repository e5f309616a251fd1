// Long texts in every kind of widget that draws text, drawn in the reduced
// form (only what can be seen) against the full form (every run whole, in a
// list the text room does not bound): the same pixels, on chosen cases, on
// seeded random trees, and after the view's surface changed size or scale,
// also from no area and past what a list can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "teskar/automation/automation_screenshot.hpp"
#include "teskar/automation/text_forms_fixture.hpp"
#include "teskar/canvas/canvas_hooks.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/long_text_fixture.hpp"
#include "teskar/interaction/text_editing.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/text/text_geometry.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
#include "teskar/widgets/text_draw_form.hpp"
#include "tests/support/memory_file_system.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

class TextForms : public CanvasViewTest {
 protected:
  void SetUp() override {
    CanvasViewTest::SetUp();
    ASSERT_TRUE(setAutomationServer(runtime().automation, 1, fs, "/auto", "Untitled"));
    runtime().automation_enabled = true;
    resizeView(620, 420, 1);
  }

  // The view's frame and surface become `width` × `height` at `scale`, as
  // a view created at that size has them.
  static void resizeView(float width, float height, float scale) {
    view().frame = Rect{0, 0, width, height};
    view().gpu_width = width;
    view().gpu_height = height;
    view().gpu_scale = scale;
  }

  static void refresh() {
    const Result<bool> refreshed = refreshCanvasWidgetDisplayList(runtime(), 0);
    ASSERT_TRUE(refreshed.has_value()) << errorName(refreshed.error());
  }

  static text_forms::DrawnForms drawnNow() {
    text_forms::DrawnForms d = text_forms::drawnForms(runtime(), 0);
    EXPECT_FALSE(d.full.empty());
    EXPECT_FALSE(d.stored.empty());
    EXPECT_FALSE(d.reduced.empty());
    return d;
  }

  std::string shot(float scale = 1) {
    const Status taken = publishAutomationScreenshot(runtime(), AppHandle{}, {"canvas", scale});
    EXPECT_TRUE(taken.has_value()) << errorName(taken.error());
    return fs.contents("/auto/screenshot-canvas.png");
  }

  // The PNG of a view's screenshot, or the name of the error refusing it (a
  // view without area has none).
  std::string shotOrError(std::string_view label, float scale) {
    const Status taken = publishAutomationScreenshot(runtime(), AppHandle{}, {label, scale});
    if (!taken) return std::string(errorName(taken.error()));
    return fs.contents("/auto/screenshot-" + std::string(label) + ".png");
  }

  // The view's surface events reach the interaction and canvas libraries,
  // and the platform takes frame requests and scroll drivers.
  static void takeSurfaceEvents() {
    installCanvasHooks(runtime());
    installInteractionHooks(runtime());
    harness().platform().setAllPresent(true);
    harness().platform().behavior(PlatformSlot::requestGpuSurfaceFrame).error.reset();
    harness().platform().behavior(PlatformSlot::setGpuSurfaceScrollDrivers).error.reset();
    harness().refreshPlatform();
  }

  // A new surface size comes by a gpu_surface_resized event, a frame, or
  // both in turn.
  enum class By { resize, frame, both };
  struct Size {
    float width, height, scale;
    By by = By::both;
  };

  // The view's surface becomes `size` the way the size says.
  void takeSurface(const Size& size) {
    if (size.by != By::frame) {
      const GpuSurfaceResized resized{.window_id = 1, .view_label = "canvas", .x = 0, .y = 0,
                                      .width = size.width, .height = size.height, .scale = size.scale};
      const Status status = harness().dispatch(PlatformEvent::gpuSurfaceResized(resized));
      ASSERT_TRUE(status.has_value()) << errorName(status.error());
    }
    if (size.by != By::resize) {
      const Status status = harness().dispatch(PlatformEvent::gpuSurfaceFrame(frameOf(size)));
      ASSERT_TRUE(status.has_value()) << errorName(status.error());
    }
  }

  // The view's next frame at `size`.
  GpuSurfaceFrame frameOf(const Size& size) {
    GpuSurfaceFrame tick;
    tick.window_id = 1;
    tick.view_label = "canvas";
    tick.frame_index = ++frame_index_;
    tick.timestamp_ns = frame_index_ * 16'666'667;
    tick.width = size.width;
    tick.height = size.height;
    tick.scale = size.scale;
    return tick;
  }

  test::MemoryFileSystem fs;

 private:
  std::uint64_t frame_index_ = 0;
};

// Where two pixel buffers of one size differ: the count and the first.
std::string pixelDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, float width) {
  if (a.size() != b.size()) return "sizes differ";
  std::size_t count = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2] && a[i + 3] == b[i + 3]) continue;
    if (count++ == 0) first = i / 4;
  }
  if (count == 0) return {};
  const auto w = static_cast<std::size_t>(std::ceil(width));
  return std::to_string(count) + " pixels differ, the first at (" + std::to_string(first % w) + ", " +
         std::to_string(first / w) + ")";
}

// A line of `bytes` bytes without a newline: words, or one long word.
std::string longLine(std::size_t bytes, bool words) {
  std::string line;
  for (int i = 0; line.size() < bytes; ++i) line += words && i % 7 == 6 ? ' ' : static_cast<char>('a' + i % 26);
  return line;
}

TEST_F(TextForms, LongTextsOfEveryKindInstallAndDrawAsTheFullForm) {
  const std::string line40 = longLine(40002, false);
  const std::string line66 = longLine(65536, false);
  const std::string words40 = longLine(40000, true);
  const std::string lines66 = repeatedWordText(65536, "dolor");
  const struct {
    const char* what;
    WidgetKind kind;
    Rect frame;
    std::string_view text;
    float view_width = 620;
    float view_height = 420;
  } cases[] = {
      {"text of 40,002 bytes", text, {10, 10, 300, 24}, line40},
      {"text of 65,536 bytes, centred", text, {10, 10, 300, 24}, line66},
      {"button", button, {10, 10, 300, 24}, line40},
      {"select", select, {10, 10, 300, 24}, line40},
      {"badge", badge, {10, 10, 300, 24}, line40},
      {"list item", list_item, {10, 10, 300, 32}, line40},
      {"text area of 65,536 bytes", text_area, {10, 10, 600, 400}, lines66},
      {"text area wider than its view", text_area, {0, 0, 3000, 1400}, words40, 1000, 1400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resizeView(c.view_width, c.view_height, 1);
    std::vector<WidgetLayoutNode> nodes =
        layoutTree({{0, column, 1, {0, 0, c.view_width, c.view_height}}, {1, c.kind, 2, c.frame, c.text}});
    if (std::string_view(c.what).ends_with("centred")) nodes[1].node.text_alignment = 1;
    install(layoutTree({{0, column, 1, {0, 0, c.view_width, c.view_height}}}));
    const Status installed = installCanvasWidgetTree(runtime(), 0, nodes);
    ASSERT_TRUE(installed.has_value()) << errorName(installed.error());
    EXPECT_EQ(view().canvas.layout_nodes[1].node.text.size(), c.text.size());
    const text_forms::DrawnForms d = drawnNow();
    EXPECT_GT(d.full_bytes, kDisplayListTextBytes);
    EXPECT_LE(d.stored_bytes, kDisplayListTextBytes);
    EXPECT_EQ(pixelDifference(d.stored, d.full, c.view_width), "") << "as installed";
    EXPECT_EQ(pixelDifference(d.reduced, d.full, c.view_width), "") << "every run in pieces";
  }
}

// Lines ending in combining marks that reach past the line's own box, in a
// text area that the view's edge cuts across, with and without a
// selection: every piece paints what the whole run paints there.
TEST_F(TextForms, CutLinesKeepTheInkTheirRunDraws) {
  resizeView(362, 596, 1);
  const std::string marks = "\xCC\xBE\xCC\xB2\xCC\xB5";
  const std::string text = "g" + marks + "\nlorem ipsum dolor " + marks + "\nlorem ipsum dolor lorem ipsum dolor " + marks;
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    std::vector<WidgetLayoutNode> nodes =
        layoutTree({{0, column, 1, {0, 0, 362, 596}}, {1, text_area, 2, {-33.4f, 149.2f, 134.8f, 370.4f}, text}});
    nodes[1].node.value = -79.77f;
    if (selected) nodes[1].node.selection_range = {{3, text.size() - 2}, true};
    install(layoutTree({{0, column, 1, {0, 0, 362, 596}}}));
    install(nodes);
    const text_forms::DrawnForms d = drawnNow();
    EXPECT_EQ(pixelDifference(d.reduced, d.full, 362), "");
  }
}

// Texts of many scripts: Latin, Greek, Cyrillic, wide ideographs and
// syllables, four-byte emoji, combining marks, and characters no face maps.
std::string randomText(std::mt19937& random, std::size_t bytes) {
  static const char* const pieces[] = {
      "lorem ", "ipsum ", "dolor", "sit ", "amet, ", "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82 ",
      "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE ", "\xE6\xBC\xA2\xE5\xAD\x97", "\xED\x95\x9C\xEA\xB8\x80",
      "\xF0\x9F\x98\x80", "\xCC\x81", "\xCC\xBE\xCC\xB2\xCC\xB5", "\xE2\x86\x92", "W", "i", "\n", "  ", "\t",
      "\xEF\xBC\xA1\xEF\xBC\xA2"};
  std::string text;
  while (text.size() < bytes) text += pieces[random() % std::size(pieces)];
  return text;
}

// Every kind of widget that draws text.
constexpr WidgetKind kTextKinds[] = {text,       button,      toggle_button, selectable_button, select,
                                     text_field, input_field, text_area,     search_field,      search_input,
                                     badge,      avatar,      status_bar,    data_cell,         tooltip,
                                     menu_item,  list_item,   checkbox,      radio,             segmented_item};

// Seeded random trees of every kind that draws text, in the view, partly
// outside it, scrolled, turned, under clipping panels and scroll views,
// selected and aligned: the reduced form paints the full form's pixels.
TEST_F(TextForms, RandomTreesDrawTheSamePixelsInBothForms) {
  std::mt19937 random(78);
  std::uniform_real_distribution<float> unit(0, 1);
  resizeView(400, 300, 1);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> texts;
    std::vector<std::vector<TextSpan>> spans;
    std::vector<WidgetLayoutNode> nodes = layoutTree({{0, column, 1, {0, 0, 400, 300}}});
    // Sometimes a clipping panel or a scroll view holds the widgets.
    const int holder = static_cast<int>(random() % 3);
    if (holder > 0) {
      nodes.push_back(layoutTree({{1, holder == 1 ? panel : scroll_view, 2, {20 + 60 * unit(random),
                                                                            10 + 40 * unit(random), 300, 200}}})[0]);
      nodes.back().parent_index = {0, true};
      nodes.back().node.clips_children = 1;
    }
    const std::uint32_t depth = holder > 0 ? 2 : 1;
    const std::size_t count = 1 + random() % 5;
    texts.reserve(count);
    spans.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const WidgetKind kind = kTextKinds[random() % std::size(kTextKinds)];
      const std::size_t bytes = random() % 4 == 0 ? 1500 + random() % 2500 : 1 + random() % 300;
      texts.push_back(randomText(random, bytes));
      const Rect frame{-100 + 450 * unit(random), -60 + 320 * unit(random), 40 + 500 * unit(random),
                       20 + 180 * unit(random)};
      WidgetLayoutNode layout = layoutTree({{depth, kind, 10 + i, frame, texts.back()}})[0];
      layout.parent_index = {holder > 0 ? 1u : 0u, true};
      WidgetNode& node = layout.node;
      node.value = random() % 2 == 0 ? 0 : -200 + 2000 * unit(random);
      node.text_alignment = static_cast<std::uint8_t>(random() % 3);
      node.text_overflow = random() % 3 == 0 ? 1 : 0;
      node.size = static_cast<WidgetSize>(random() % 3);
      if (random() % 2 == 0) {
        const std::uint64_t a = random() % (texts.back().size() + 1);
        const std::uint64_t b = random() % 3 == 0 ? a : random() % (texts.back().size() + 1);
        node.selection_range = {{a, b}, true};
      }
      if (random() % 4 == 0) {
        const float angle = -1 + 2 * unit(random);
        text_forms::turnAbout(node, frame, angle, random() % 2 == 0 ? 0.0f : 0.5f);
      }
      // Now and then a text of rich spans: the text cut in three, styled.
      spans.emplace_back();
      if (kind == text && random() % 3 == 0) {
        const std::string_view whole = texts.back();
        const std::size_t a = textCharacterStart(whole, random() % (whole.size() + 1));
        const std::size_t b = textCharacterStart(whole, a + random() % (whole.size() - a + 1));
        for (const auto& [from, to] : {std::pair{std::size_t{0}, a}, {a, b}, {b, whole.size()}}) {
          TextSpan span{.text = whole.substr(from, to - from)};
          span.weight = static_cast<TextSpanWeight>(random() % 3);
          span.mono = random() % 4 == 0 ? 1 : 0;
          span.underline = random() % 3 == 0 ? 1 : 0;
          span.has_background = random() % 3 == 0 ? 1 : 0;
          span.background = 7;
          spans.back().push_back(span);
        }
        node.spans = spans.back();
      }
      nodes.push_back(layout);
    }
    install(layoutTree({{0, column, 1, {0, 0, 400, 300}}}));
    const Status installed = installCanvasWidgetTree(runtime(), 0, nodes);
    ASSERT_TRUE(installed.has_value()) << errorName(installed.error());
    // The first text input takes focus now and then, for its caret.
    if (random() % 2 == 0) {
      for (const WidgetLayoutNode& n : nodes) {
        if (!isEditableTextKind(n.node.kind)) continue;
        view().canvas.focused_widget_id = n.node.widget_id;
        view().canvas.focus_visible_widget_id = n.node.widget_id;
        view().focused = true;
        break;
      }
    }
    refresh();
    const text_forms::DrawnForms d = drawnNow();
    EXPECT_EQ(pixelDifference(d.stored, d.full, 400), "") << "as installed";
    EXPECT_EQ(pixelDifference(d.reduced, d.full, 400), "") << "every run in pieces";
    view().canvas.focused_widget_id = 0;
    view().canvas.focus_visible_widget_id = 0;
    view().focused = false;
  }
}

// The view's surface changes after its texts were drawn for the surface it
// had: enlarged, scaled, shrunk and enlarged again, from a surface with no
// area, or with a long text drawn whole. After the next frame the
// screenshot is the one of the same tree installed at the final size, and
// the list holds no more text than that tree's.
TEST_F(TextForms, ASurfaceThatChangesShowsWhatATreeInstalledAtItsSizeShows) {
  takeSurfaceEvents();
  const struct {
    const char* what;
    std::vector<Size> steps;
    Size start{620, 420, 1};
    std::size_t bytes = 40000;
  } cases[] = {
      {"enlarged", {{1300, 900, 1}}},
      {"enlarged by the resize event alone", {{1300, 900, 1, By::resize}}},
      {"enlarged by a frame alone", {{1300, 900, 1, By::frame}}},
      {"scaled", {{620, 420, 2}}},
      {"shrunk, then enlarged", {{300, 200, 1}, {1300, 900, 1}}},
      {"enlarged and scaled", {{1300, 900, 2}}},
      {"created with no area, sized by the resize event", {{1300, 900, 2}}, {0, 0, 1}},
      {"created with no area, sized by a frame alone", {{620, 420, 2, By::frame}}, {0, 0, 1}},
      {"created with no width", {{620, 420, 1}}, {0, 420, 1}},
      {"created with no height, sized by a frame alone", {{620, 420, 1, By::frame}}, {620, 0, 1}},
      {"through no area and back", {{0, 0, 1}, {620, 420, 1}}},
      {"drawn whole, then shrunk", {{300, 200, 1}}, {1300, 900, 1}, 8000},
      {"drawn whole, then shrunk to no area and enlarged", {{0, 0, 1}, {620, 420, 1}}, {1300, 900, 1}, 8000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = repeatedWordText(c.bytes, "lorem", 9);
    const std::vector<WidgetLayoutNode> nodes =
        layoutTree({{0, column, 1, {0, 0, 1300, 900}}, {1, text_area, 2, {10, 10, 1280, 880}, text}});
    resizeView(c.start.width, c.start.height, c.start.scale);
    install(layoutTree({{0, column, 1, {0, 0, 1300, 900}}}));
    install(nodes);
    for (const Size& step : c.steps) takeSurface(step);
    const std::size_t drawn = displayListTextBytes(view().canvas.display_list);
    const float scale = c.steps.back().scale;
    const std::string after = shot(scale);
    install(layoutTree({{0, column, 1, {0, 0, 1300, 900}}}));
    install(nodes);
    EXPECT_TRUE(after == shot(scale)) << "the screenshot differs from the tree installed at the final size";
    EXPECT_LE(drawn, displayListTextBytes(view().canvas.display_list));
  }
  runtime().hooks = RuntimeHooks{};
}

// Seeded random trees of long texts in every kind that draws text, their
// view's surface changed at random, through no area, no width and no
// height, by resize events, frames alone or both, at several scales: after
// every step the view's screenshot is byte for byte the one of a view of
// the same frame and surface given the same tree afresh, and its list
// holds no more text.
TEST_F(TextForms, RandomSurfaceChangesShowWhatAFreshInstallShows) {
  takeSurfaceEvents();
  harness().addView(1, "fresh", ViewKind::gpu_surface);
  const auto freshInstall = [](const std::vector<WidgetLayoutNode>& nodes) {
    RuntimeView& fresh = view(1);
    fresh.frame = view().frame;
    fresh.gpu_width = view().gpu_width;
    fresh.gpu_height = view().gpu_height;
    fresh.gpu_scale = view().gpu_scale;
    ASSERT_TRUE(installCanvasWidgetTree(runtime(), 1, layoutTree({{0, column, 1, {0, 0, 480, 360}}})).has_value());
    const Status installed = installCanvasWidgetTree(runtime(), 1, nodes);
    ASSERT_TRUE(installed.has_value()) << errorName(installed.error());
  };
  std::mt19937 random(85);
  std::uniform_real_distribution<float> unit(0, 1);
  const float scales[] = {1, 1.5f, 2};
  std::size_t frames = 0;
  for (int sequence = 0; sequence < 6; ++sequence) {
    std::vector<std::string> texts;
    texts.reserve(3);
    std::vector<WidgetLayoutNode> nodes = layoutTree({{0, column, 1, {0, 0, 480, 360}}});
    const std::size_t count = 1 + random() % 3;
    for (std::size_t i = 0; i < count; ++i) {
      const WidgetKind kind = kTextKinds[random() % std::size(kTextKinds)];
      texts.push_back(randomText(random, 1100 + random() % 5000));
      const Rect frame{-40 + 400 * unit(random), -40 + 300 * unit(random), 40 + 440 * unit(random),
                       20 + 300 * unit(random)};
      nodes.push_back(layoutTree({{1, kind, 10 + i, frame, texts.back()}})[0]);
      nodes.back().parent_index = {0, true};
    }
    resizeView(480, 360, 1);
    install(layoutTree({{0, column, 1, {0, 0, 480, 360}}}));
    install(nodes);
    for (int step = 0; step < 8; ++step) {
      // Now and then no area, no width or no height.
      const int shape = static_cast<int>(random() % 6);
      const float width = shape == 0 || shape == 1 ? 0 : std::round(1 + 479 * unit(random));
      const float height = shape == 0 || shape == 2 ? 0 : std::round(1 + 359 * unit(random));
      const Size size{width, height, scales[random() % std::size(scales)], static_cast<By>(random() % 3)};
      SCOPED_TRACE("sequence " + std::to_string(sequence) + ", step " + std::to_string(step) + ": " +
                   std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(size.scale) +
                   " by " + std::to_string(static_cast<int>(size.by)));
      takeSurface(size);
      if (size.by != By::resize) ++frames;
      const std::size_t drawn = displayListTextBytes(view().canvas.display_list);
      const std::string shown = shotOrError("canvas", size.scale);
      freshInstall(nodes);
      EXPECT_TRUE(shown == shotOrError("fresh", size.scale)) << "the screenshot differs from a fresh install's";
      EXPECT_LE(drawn, displayListTextBytes(view(1).canvas.display_list));
    }
  }
  EXPECT_GT(frames, 20u);
  runtime().hooks = RuntimeHooks{};
}

// A view drawn at `scale` three ways: its tree in the full form, its
// stored list, and its stored list with no text at all; `width` pixels a
// row. Empty when a list was not drawn.
struct DrawnThreeWays {
  std::vector<std::uint8_t> full, stored, blank;
  std::size_t width = 0;

  bool drawn() const { return !full.empty() && full.size() == stored.size() && stored.size() == blank.size(); }
};

DrawnThreeWays drawnThreeWays(const RuntimeView& view, float scale) {
  const auto full = text_forms::fullFormList(view);
  std::vector<CanvasCommand> stored = text_forms::storedList(view);
  DrawnThreeWays out;
  out.full = text_forms::drawnPixels(view, full->commands(), scale);
  out.stored = text_forms::drawnPixels(view, stored, scale);
  for (CanvasCommand& c : stored) {
    if (c.kind == CanvasCommandKind::draw_text) c.text.text = {};
  }
  out.blank = text_forms::drawnPixels(view, stored, scale);
  out.width = static_cast<std::size_t>(std::ceil(view.gpu_width * scale));
  return out;
}

// What a list draws of a view whose texts were cut to the list's room,
// against the full form: at each pixel it paints what the full form
// paints, or what the list paints with no text at all (a line left out).
// Answers the pixels that are neither, the count of pixels left out and,
// by rows, the first row left out and the last row where the list draws
// text as the full form does.
struct CutComparison {
  std::string wrong;
  std::size_t left_out = 0;
  std::size_t first_row_left_out = SIZE_MAX;
  std::size_t last_row_drawn = 0;
};

CutComparison compareCutWithFullForm(const DrawnThreeWays& d) {
  CutComparison out;
  if (!d.drawn()) {
    out.wrong = "a list was not drawn";
    return out;
  }
  const std::vector<std::uint8_t>& f = d.full;
  const std::vector<std::uint8_t>& s = d.stored;
  const std::vector<std::uint8_t>& t = d.blank;
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < s.size(); i += 4) {
    const bool as_full = std::equal(&s[i], &s[i + 4], &f[i]);
    const bool as_blank = std::equal(&s[i], &s[i + 4], &t[i]);
    const std::size_t row = i / 4 / d.width;
    if (!as_full && !as_blank && wrong++ == 0) {
      out.wrong = "the pixel at (" + std::to_string(i / 4 % d.width) + ", " + std::to_string(row) + ")";
    }
    if (as_full && !as_blank) out.last_row_drawn = std::max(out.last_row_drawn, row);
    if (!as_full && as_blank) {
      ++out.left_out;
      out.first_row_left_out = std::min(out.first_row_left_out, row);
    }
  }
  if (wrong > 0) out.wrong = std::to_string(wrong) + " pixels are neither, the first " + out.wrong;
  return out;
}

// A text area of 64 KB in lines of 600 characters, laid out for a large
// surface, in a view whose surface grows past what a list can hold of it,
// and back: every frame is planned and handed to the application, edits
// are answered and drawn, what is drawn is what the full form draws there,
// from the top down, and the shortfall is logged once each time the view
// starts leaving text out.
TEST_F(TextForms, ASurfaceLargerThanAListHoldsKeepsDrawingFromTheTop) {
  takeSurfaceEvents();
  constexpr std::uint64_t kArea = 2;
  const std::string text = repeatedWordText(65000, "lorem", 100);
  std::vector<WidgetLayoutNode> nodes =
      layoutTree({{0, column, 1, {0, 0, 3840, 2160}}, {1, text_area, kArea, {0, 0, 3840, 2160}, text}});
  nodes[1].node.selection_range = {{0, 0}, true};
  resizeView(620, 420, 1);
  install(nodes);
  harness().log().clear();
  harness().app().clear();
  std::size_t frames = 0;
  const auto frame = [&](float width, float height, const char* what) {
    SCOPED_TRACE(what);
    view().canvas.frame_figures = {};
    takeSurface({width, height, 1, By::both});
    ++frames;
    EXPECT_EQ(harness().app().count(EventKind::gpu_surface_frame), frames) << "the frame reached the application";
    EXPECT_GT(view().canvas.frame_figures.counts.batch_count, 0u) << "the frame was planned";
    EXPECT_LE(displayListTextBytes(view().canvas.display_list), kDisplayListTextBytes);
  };
  const auto type = [&](std::string_view letters) {
    const CanvasWidgetTextEditRequest insert{
        .text = letters, .operation = static_cast<std::uint8_t>(CanvasWidgetTextEditOperation::insert), .present = 1};
    const Result<std::optional<Rect>> typed = editCanvasWidgetText(runtime(), 0, kArea, insert);
    ASSERT_TRUE(typed.has_value()) << errorName(typed.error());
    EXPECT_TRUE(typed->has_value()) << "the edit dirtied its text";
  };
  const auto leftOutLogs = [] { return harness().log().count("canvas.text_left_out"); };

  frame(3840, 2160, "grown");
  frame(3840, 2160, "the next frame");
  EXPECT_TRUE(view().canvas.text_left_out);
  type("QQ");
  frame(3840, 2160, "after an edit");
  type("ZZ");
  frame(3840, 2160, "after another edit");
  EXPECT_EQ(view().canvas.layout_nodes[1].node.text.substr(0, 8), "QQZZlore");
  const std::vector<CanvasCommand> drawn = text_forms::storedList(view());
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const CanvasCommand& c) {
    return c.kind == CanvasCommandKind::draw_text && c.text.text.starts_with("QQZZlore");
  })) << "the edits are drawn";
  {
    // Drawn at half scale, which keeps the test short.
    const CutComparison cut = compareCutWithFullForm(drawnThreeWays(view(), 0.5f));
    EXPECT_EQ(cut.wrong, "");
    EXPECT_GT(cut.left_out, 0u) << "lines were left out";
    EXPECT_GT(cut.first_row_left_out, 200u) << "the lines at the top are drawn";
    EXPECT_GE(cut.first_row_left_out + 20, cut.last_row_drawn) << "nothing is drawn below what was left out";
  }
  EXPECT_EQ(leftOutLogs(), 1u) << "one report while the view leaves text out";
  const testing::CapturedRecord* report = harness().log().named("canvas.text_left_out").front();
  EXPECT_EQ(report->level, TraceLevel::warn);
  EXPECT_EQ(report->text("label"), "canvas");
  EXPECT_GT(report->field("seen_bytes")->u64, kDisplayListTextBytes);
  EXPECT_LE(report->field("drawn_bytes")->u64, kDisplayListTextBytes);

  frame(620, 420, "back");
  EXPECT_FALSE(view().canvas.text_left_out);
  type("!");
  frame(620, 420, "an edit at the first size");
  EXPECT_NE(displayListTextBytes(view().canvas.display_list), 0u);
  frame(3840, 2160, "grown again");
  EXPECT_EQ(leftOutLogs(), 2u) << "one more report as the view leaves text out again";
  runtime().hooks = RuntimeHooks{};
}

// The rows, at `scale`, of the line holding byte `at` of `text` where the
// full form draws that text; none when it draws no such text.
struct Rows {
  std::size_t first = 0;
  std::size_t end = 0;
};

std::optional<Rows> fullFormLineRows(std::span<const CanvasCommand> full, std::string_view text, std::uint64_t at,
                                     float scale) {
  // The line's box goes through the transforms drawn before the text.
  Affine transform{};
  for (const CanvasCommand& c : full) {
    if (c.kind == CanvasCommandKind::transform) transform = composeAffine(transform, affineOf(c.transform));
    if (c.kind != CanvasCommandKind::draw_text || c.text.text != text) continue;
    const std::optional<Rect> caret = layoutTextCaretRect(c.text, c.text.options, at);
    if (!caret) return std::nullopt;
    const Rect line = transformedBox(transform, *caret);
    return Rows{static_cast<std::size_t>(std::max(std::floor(line.y * scale), 0.0f)),
                static_cast<std::size_t>(std::max(std::ceil((line.y + line.height) * scale), 0.0f))};
  }
  return std::nullopt;
}

// Whether the view's stored list paints what the full form paints (`d`,
// drawn at `scale`) on the line holding byte `at` of the text of node
// `node`, where the full form draws ink: "" when it does, else what
// differs.
std::string caretLineAgainstFullForm(const RuntimeView& view, const DrawnThreeWays& d, std::size_t node,
                                     std::uint64_t at, float scale) {
  const auto full = text_forms::fullFormList(view);
  const std::optional<Rows> rows = fullFormLineRows(full->commands(), view.canvas.layout_nodes[node].node.text, at,
                                                    scale);
  if (!rows) return "the full form draws no such text";
  if (!d.drawn()) return "a list was not drawn";
  const std::size_t end = std::min(rows->end, d.full.size() / 4 / d.width);
  std::size_t differ = 0;
  std::size_t ink = 0;
  for (std::size_t i = rows->first * d.width * 4; i < end * d.width * 4; i += 4) {
    differ += std::equal(&d.stored[i], &d.stored[i + 4], &d.full[i]) ? 0 : 1;
    ink += std::equal(&d.full[i], &d.full[i + 4], &d.blank[i]) ? 0 : 1;
  }
  if (ink == 0) {
    return "the full form draws no ink on rows " + std::to_string(rows->first) + " to " + std::to_string(end);
  }
  if (differ > 0) return std::to_string(differ) + " pixels of the line differ from the full form";
  return {};
}

// Whether the view's stored list holds the lines a cut to the room keeps
// after the lines being edited: its tree drawn with every run in pieces
// (as the view's list is before its cut), a line is the texts one node draws
// at one baseline with no transform between them, taken by the top of its
// start down the view (in list order at one top). Every line is drawn whole
// or left out, and the first line left out, in that order, does not fit in
// what the drawn lines leave of the room. "" when so, else what is wrong.
std::string roomFilledInOrder(const RuntimeView& view) {
  const WidgetLayoutTree tree = canvasWidgetTree(view);
  std::vector<std::uint32_t> drawn_by(kDisplayListCommandCapacity);
  const Rect surface{0, 0, std::max(std::fabs(view.frame.width), view.gpu_width),
                     std::max(std::fabs(view.frame.height), view.gpu_height)};
  auto uncut = std::make_unique<text_forms::FullFormList>();
  startBuilder(*uncut->builder, uncut->items);
  const WidgetTextDrawForm form{.reduced = true, .every_run = true, .surface = surface, .drawn_by = drawn_by};
  if (!emitWidgetTreeDisplayList(*uncut->builder, tree, view.canvas.theme, canvasWidgetRenderState(view, tree),
                                 form)) {
    return "the tree draws no list";
  }
  const std::span<const CanvasCommand> before = uncut->commands();
  const std::vector<CanvasCommand> stored = text_forms::storedList(view);
  if (stored.size() != before.size()) return "the stored list is not the tree's";
  struct Line {
    std::size_t bytes = 0, count = 0, kept = 0, first = SIZE_MAX;
    float top = INFINITY;
  };
  std::map<std::tuple<std::uint32_t, std::uint32_t, float>, Line> lines;
  Affine transform{};
  std::uint32_t transforms = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const CanvasCommand& c = before[i];
    if (c.kind == CanvasCommandKind::transform) {
      transform = composeAffine(transform, affineOf(c.transform));
      ++transforms;
    }
    if (c.kind != CanvasCommandKind::draw_text || c.text.text.empty()) continue;
    Line& line = lines[{drawn_by[i], transforms, c.text.y}];
    line.bytes += c.text.text.size();
    ++line.count;
    line.kept += stored[i].text.text.empty() ? 0 : 1;
    line.first = std::min(line.first, i);
    const Point start = textStartInView(transform, c.text.x, c.text.y - c.text.size);
    const Point baseline = textStartInView(transform, c.text.x, c.text.y);
    line.top = std::min({line.top, start.y, baseline.y});
  }
  std::size_t drawn = 0;
  const Line* first_out = nullptr;
  for (const auto& [key, line] : lines) {
    if (line.kept != 0 && line.kept != line.count) return "the line at " + std::to_string(line.first) + " is cut";
    drawn += line.kept != 0 ? line.bytes : 0;
    if (line.kept == 0 && (first_out == nullptr || std::tie(line.top, line.first) <
                                                       std::tie(first_out->top, first_out->first))) {
      first_out = &line;
    }
  }
  if (drawn > kDisplayListTextBytes) return "past the room";
  if (first_out == nullptr || drawn + first_out->bytes > kDisplayListTextBytes) return {};
  return "the room holds " + std::to_string(kDisplayListTextBytes - drawn) + " bytes more, and the first line " +
         "left out, at " + std::to_string(first_out->first) + ", takes " + std::to_string(first_out->bytes);
}

// Whether the full form draws the line holding byte `at` of the text of
// node `node` wholly above the bottom of the view's surface.
bool lineAboveSurfaceBottom(const RuntimeView& view, std::size_t node, std::uint64_t at) {
  const auto full = text_forms::fullFormList(view);
  const std::optional<Rows> rows = fullFormLineRows(full->commands(), view.canvas.layout_nodes[node].node.text, at, 1);
  return rows && static_cast<float>(rows->end) <= view.gpu_height;
}

// Trees whose texts run past what a list holds on a 3840 × 2160 surface,
// and the node being edited in each (the last): the text area of 64 KB in
// lines of 600 characters, a text field below a long label (the two within
// the view's text store), a long label and a label of one rich span below
// a long label, whose selections the application moves with the words it
// changes; then the area scaled, moved down and in a scaled parent, and the
// field moved up among the long label's lines. A label's box is one line
// high and its lines run on below it.
enum class Edited { area, field, label, rich };
struct EditedTree {
  const char* what;
  Edited edited;
  std::vector<WidgetLayoutNode> nodes;
};

// `node`'s transform becomes (a, 0, 0, d, tx, ty).
void transformNode(WidgetLayoutNode& node, float a, float d, float tx, float ty) {
  const float m[6] = {a, 0, 0, d, tx, ty};
  std::copy(m, m + 6, node.node.transform);
}

constexpr std::string_view kRichLabel = "a rich label of one span";
const TextSpan kRichSpans[] = {{.text = kRichLabel}};

std::vector<EditedTree> editedTrees(std::string_view lines, std::string_view field_text) {
  std::vector<EditedTree> trees;
  const auto area = [&] {
    return layoutTree({{0, column, 1, {0, 0, 3840, 2160}}, {1, text_area, 2, {0, 0, 3840, 2160}, lines}});
  };
  const auto field = [&] {
    return layoutTree({{0, column, 1, {0, 0, 3840, 2160}},
                       {1, text, 2, {0, 0, 3840, 20}, lines.substr(0, 60000)},
                       {1, text_field, 3, {0, 2110, 3840, 40}, field_text}});
  };
  trees.push_back({"text area", Edited::area, area()});
  trees.push_back({"text field below a label", Edited::field, field()});
  trees.push_back({"label", Edited::label,
                   layoutTree({{0, column, 1, {0, 0, 3840, 2160}}, {1, text, 2, {0, 0, 3840, 20}, lines}})});
  trees.push_back({"rich label below a label", Edited::rich,
                   layoutTree({{0, column, 1, {0, 0, 3840, 2160}},
                               {1, text, 2, {0, 0, 3840, 20}, lines.substr(0, 60000)},
                               {1, text, 3, {0, 2110, 3840, 40}, kRichLabel}})});
  trees.back().nodes[2].node.spans = kRichSpans;
  trees.push_back({"text area scaled 0.5", Edited::area, area()});
  transformNode(trees.back().nodes[1], 0.5f, 0.5f, 0, 0);
  trees.push_back({"text area scaled 0.9", Edited::area, area()});
  transformNode(trees.back().nodes[1], 0.9f, 0.9f, 0, 0);
  trees.push_back({"text area moved down 150", Edited::area, area()});
  transformNode(trees.back().nodes[1], 1, 1, 0, 150);
  trees.push_back({"text area in a parent scaled 0.5", Edited::area, area()});
  transformNode(trees.back().nodes[0], 0.5f, 0.5f, 0, 0);
  trees.push_back({"text field moved up 1,000 below a label", Edited::field, field()});
  transformNode(trees.back().nodes[2], 1, 1, 0, -1000);
  return trees;
}

// Each tree edited at the top, the middle and the end of the text being
// edited, by its caret or, in the labels, its selection: after each edit's
// next frame the caret's line is drawn as the full form draws it, the rest
// as the room allows, and the view still leaves text out.
TEST_F(TextForms, EditsAnywhereInAViewLeavingTextOutAreDrawnAtTheNextFrame) {
  takeSurfaceEvents();
  const std::string lines = repeatedWordText(65000, "lorem", 100);
  const std::string field_text = longLine(3000, true);
  const auto frame = [&] {
    takeSurface({3840, 2160, 1, By::both});
    EXPECT_GT(view().canvas.frame_figures.counts.batch_count, 0u) << "the frame was planned";
    EXPECT_LE(displayListTextBytes(view().canvas.display_list), kDisplayListTextBytes);
  };
  const auto edit = [](std::uint64_t id, CanvasWidgetTextEditRequest request) {
    request.present = 1;
    const Result<std::optional<Rect>> edited = editCanvasWidgetText(runtime(), 0, id, request);
    ASSERT_TRUE(edited.has_value()) << errorName(edited.error());
  };
  using Op = CanvasWidgetTextEditOperation;
  const auto op = [](Op o) { return static_cast<std::uint8_t>(o); };
  for (const EditedTree& c : editedTrees(lines, field_text)) {
    SCOPED_TRACE(c.what);
    std::vector<WidgetLayoutNode> nodes = c.nodes;
    const std::size_t index = nodes.size() - 1;
    const std::uint64_t id = nodes[index].node.widget_id;
    resizeView(620, 420, 1);
    install(layoutTree({{0, column, 1, {0, 0, 620, 420}}}));
    install(nodes);
    frame();
    ASSERT_TRUE(view().canvas.text_left_out) << "the view leaves text out";
    // A label's words are changed by a new tree that selects them.
    std::string label(nodes[index].node.text);
    std::vector<TextSpan> spans;
    for (const char* where : {"top", "middle", "end"}) {
      SCOPED_TRACE(where);
      const std::string_view now = view().canvas.layout_nodes[index].node.text;
      const std::string word = std::string("<") + where + ">";
      const std::uint64_t at = where[0] == 't' ? 0 : where[0] == 'm' ? textCharacterStart(now, now.size() / 2)
                                                                      : now.size();
      if (c.edited == Edited::label || c.edited == Edited::rich) {
        label.insert(at, word);
        nodes[index].node.text = label;
        nodes[index].node.selection_range = {{at, at + word.size()}, true};
        spans = {TextSpan{.text = label}};
        if (c.edited == Edited::rich) nodes[index].node.spans = spans;
        install(nodes);
      } else if (where[0] == 'e') {
        const auto end = static_cast<std::uint8_t>(CanvasWidgetCaretMovement::end);
        edit(id, {.operation = op(Op::move_caret), .movement = end});
        edit(id, {.text = word, .operation = op(Op::insert)});
      } else {
        edit(id, {.operation = op(Op::set_selection), .selection_start = at, .selection_end = at});
        edit(id, {.text = word, .operation = op(Op::insert)});
      }
      frame();
      EXPECT_TRUE(view().canvas.text_left_out);
      const std::string_view edited = view().canvas.layout_nodes[index].node.text;
      ASSERT_EQ(edited.substr(at, word.size()), word);
      // Drawn at half scale, which keeps the test short.
      const DrawnThreeWays d = drawnThreeWays(view(), 0.5f);
      if (!lineAboveSurfaceBottom(view(), index, at + word.size())) {
        // The area moved down keeps its caret in its own view, below the
        // surface: nothing of the line can be seen.
        EXPECT_NE(std::string_view(c.what).find("moved down"), std::string_view::npos) << "the line can be seen";
        EXPECT_EQ(compareCutWithFullForm(d).wrong, "");
        continue;
      }
      const std::vector<CanvasCommand> drawn = text_forms::storedList(view());
      EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const CanvasCommand& d) {
        return d.kind == CanvasCommandKind::draw_text && d.text.text.find(word) != std::string_view::npos;
      })) << "the edit is drawn";
      EXPECT_EQ(caretLineAgainstFullForm(view(), d, index, at + word.size(), 0.5f), "");
      const CutComparison cut = compareCutWithFullForm(d);
      EXPECT_EQ(cut.wrong, "");
      EXPECT_GT(cut.left_out, 0u) << "lines were left out";
    }
  }
  runtime().hooks = RuntimeHooks{};
}

// Lines of 420 bytes (a name and words, then a line break; the last line
// ends in a stop instead) that fit across a 3791-point area.
std::string namedLines(std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    std::string line = "line " + std::to_string(k);
    while (line.size() + 6 <= 419) line += " lorem";
    line.resize(419, '.');
    text += line + (k + 1 < count ? '\n' : '.');
  }
  return text;
}

// Text areas of 33 and 35 KB whose every line fits on a 3791 × 1906
// surface, past what a list holds, with and without a selection, the caret
// at the start, the middle and the end: the list holds whole lines, the
// caret's line and the selected lines among them, as many as the room
// takes; every pixel is the full form's or the list's without text, and the
// caret's line is the full form's.
TEST_F(TextForms, AWholeTextOnScreenPastTheRoomIsCutByLines) {
  takeSurfaceEvents();
  constexpr float kScale = 0.25f;
  for (const std::size_t count : {80, 83}) {
    const std::string text = namedLines(count);
    ASSERT_EQ(text.size(), count * 420);
    const auto lineStart = [](std::size_t k) { return k * 420; };
    const std::string_view shown = text;
    for (const bool selected : {false, true}) {
      for (const char* where : {"start", "middle", "end"}) {
        const std::size_t caret_line = where[0] == 's' ? 0 : where[0] == 'm' ? count / 2 : count - 1;
        const std::uint64_t caret = where[0] == 's' ? 0 : where[0] == 'm' ? lineStart(caret_line) + 200 : text.size();
        // A selection runs three lines towards the caret.
        const std::size_t anchor_line = caret_line >= 3 ? caret_line - 3 : caret_line + 3;
        const std::uint64_t anchor = selected ? lineStart(anchor_line) + 10 : caret;
        SCOPED_TRACE(std::to_string(text.size()) + " bytes, caret at the " + where +
                     (selected ? ", selected" : ""));
        std::vector<WidgetLayoutNode> nodes =
            layoutTree({{0, column, 1, {0, 0, 3791, 1906}}, {1, text_area, 2, {0, 0, 3791, 1906}, text}});
        nodes[1].node.selection_range = {{anchor, caret}, true};
        resizeView(620, 420, 1);
        install(layoutTree({{0, column, 1, {0, 0, 620, 420}}}));
        install(nodes);
        view().focused = true;
        view().canvas.focused_widget_id = 2;
        view().canvas.focus_visible_widget_id = 2;
        takeSurface({3791, 1906, 1, By::both});
        ASSERT_TRUE(view().canvas.text_left_out) << "the view leaves text out";
        // Which lines the list draws, each whole or not at all. The redraws
        // of selected glyphs, under clips without ids, are cut across to
        // their clips.
        std::vector<bool> drawn(count, false);
        std::size_t bytes = 0;
        std::vector<std::uint64_t> clips;
        for (const CanvasCommand& c : text_forms::storedList(view())) {
          if (c.kind == CanvasCommandKind::push_clip) clips.push_back(c.diff_id);
          if (c.kind == CanvasCommandKind::pop_clip && !clips.empty()) clips.pop_back();
          if (c.kind != CanvasCommandKind::draw_text || c.text.text.empty()) continue;
          bytes += c.text.text.size();
          const std::string_view piece = c.text.text;
          if (!clips.empty() && clips.back() == 0) {
            EXPECT_NE(shown.find(piece), std::string_view::npos) << "a redraw of selected glyphs";
            continue;
          }
          // Each line starts with its number.
          ASSERT_TRUE(piece.starts_with("line ")) << piece.substr(0, 20);
          const std::size_t k = std::stoul(std::string(piece.substr(5, piece.find(' ', 5) - 5)));
          ASSERT_LT(k, count);
          EXPECT_EQ(piece, shown.substr(lineStart(k), k + 1 < count ? 419 : 420)) << "line " << k << " whole";
          drawn[k] = true;
        }
        EXPECT_LE(bytes, kDisplayListTextBytes);
        EXPECT_GT(bytes + 419, kDisplayListTextBytes) << "the room takes no further line";
        EXPECT_TRUE(drawn[caret_line]) << "the caret's line";
        if (selected) {
          for (std::size_t k = std::min(anchor_line, caret_line); k <= std::max(anchor_line, caret_line); ++k) {
            EXPECT_TRUE(drawn[k]) << "selected line " << k;
          }
        }
        const DrawnThreeWays d = drawnThreeWays(view(), kScale);
        EXPECT_EQ(compareCutWithFullForm(d).wrong, "");
        EXPECT_EQ(caretLineAgainstFullForm(view(), d, 1, caret, kScale), "");
        view().focused = false;
        view().canvas.focused_widget_id = 0;
        view().canvas.focus_visible_widget_id = 0;
      }
    }
  }
  runtime().hooks = RuntimeHooks{};
}

// The example of the runtime's documentation: a text area of 108 lines of
// 600 bytes laid out for 3840 × 2160, grown to that size from 620 × 420,
// its caret moved to the end and " END" typed there (a line of its own),
// as it is and scaled 0.9 and 0.5, moved down 150 or in a parent scaled
// 0.5, turned a quarter turn either way on itself or its parent, and beside
// a text field: the next list draws the line as the full form does, where
// the surface shows it (moved down, the area keeps it below the surface),
// and fills the room with other lines.
TEST_F(TextForms, TheEndTypedInAnAreaLeavingTextOutIsDrawnThroughTransforms) {
  takeSurfaceEvents();
  std::string text;
  for (int line = 0; line < 108; ++line) text += repeatedWordText(600, "lorem", 100);
  ASSERT_EQ(text.size(), 64800u);
  // Turned a quarter turn either way, the area is laid out 2160 wide and
  // 3840 high and turned onto the surface.
  const std::array<float, 6> quarter{0, 1, -1, 0, 3840, 0};
  const std::array<float, 6> back_quarter{0, -1, 1, 0, 0, 2160};
  const struct {
    const char* what;
    std::size_t node;
    std::array<float, 6> m;
    bool turned = false;
    bool field = false;
  } cases[] = {
      {"as it is", 1, {1, 0, 0, 1, 0, 0}},
      {"scaled 0.9", 1, {0.9f, 0, 0, 0.9f, 0, 0}},
      {"scaled 0.5", 1, {0.5f, 0, 0, 0.5f, 0, 0}},
      {"moved down 150", 1, {1, 0, 0, 1, 0, 150}},
      {"in a parent scaled 0.5", 0, {0.5f, 0, 0, 0.5f, 0, 0}},
      {"turned 90 degrees", 1, quarter, true},
      {"turned 270 degrees", 1, back_quarter, true},
      {"in a parent turned 90 degrees", 0, quarter, true},
      {"in a parent turned 270 degrees", 0, back_quarter, true},
      {"turned 90 degrees beside a text field", 1, quarter, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rect laid = c.turned ? Rect{0, 0, 2160, 3840} : Rect{0, 0, 3840, 2160};
    std::vector<WidgetLayoutNode> nodes =
        layoutTree({{0, column, 1, laid}, {1, text_area, 2, laid, text}});
    if (c.field) {
      // Below the turned area's lines, across the surface.
      nodes.push_back(layoutTree({{1, text_field, 3, {2170, 2100, 1600, 40}, "a text field beside the area"}})[0]);
      nodes.back().parent_index = {0, true};
    }
    nodes[1].node.selection_range = {{0, 0}, true};
    std::copy(c.m.begin(), c.m.end(), nodes[c.node].node.transform);
    resizeView(620, 420, 1);
    install(layoutTree({{0, column, 1, {0, 0, 620, 420}}}));
    install(nodes);
    takeSurface({3840, 2160, 1, By::both});
    ASSERT_TRUE(view().canvas.text_left_out) << "the view leaves text out";
    const auto edit = [](CanvasWidgetTextEditRequest request) {
      request.present = 1;
      const Result<std::optional<Rect>> edited = editCanvasWidgetText(runtime(), 0, 2, request);
      ASSERT_TRUE(edited.has_value()) << errorName(edited.error());
    };
    using Op = CanvasWidgetTextEditOperation;
    edit({.operation = static_cast<std::uint8_t>(Op::move_caret),
          .movement = static_cast<std::uint8_t>(CanvasWidgetCaretMovement::end)});
    edit({.text = " END", .operation = static_cast<std::uint8_t>(Op::insert)});
    takeSurface({3840, 2160, 1, By::both});
    const DrawnThreeWays d = drawnThreeWays(view(), 0.25f);
    EXPECT_EQ(compareCutWithFullForm(d).wrong, "");
    EXPECT_EQ(roomFilledInOrder(view()), "");
    if (!lineAboveSurfaceBottom(view(), 1, text.size() + 4)) {
      // The area moved down keeps its caret in its own view, below the
      // surface: nothing of the line can be seen.
      EXPECT_EQ(c.m[5], 150) << "the line can be seen";
      continue;
    }
    const std::vector<CanvasCommand> drawn = text_forms::storedList(view());
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const CanvasCommand& d) {
      return d.kind == CanvasCommandKind::draw_text && d.text.text.find("END") != std::string_view::npos;
    })) << "the line typed is drawn";
    // A turned line runs across the rows the comparison takes; its pixels
    // are compared with the rest above.
    if (!c.turned) {
      EXPECT_EQ(caretLineAgainstFullForm(view(), d, 1, text.size() + 4, 0.25f), "");
    }
  }
  runtime().hooks = RuntimeHooks{};
}

// Short texts of several lines being edited in views that leave text out:
// a 900-byte text area of 50-byte lines below a 60,000-byte label, its
// caret on each of its lines; a 900-byte label with a selection at its
// middle and its end; one of 60 areas of 1,000 bytes with its caret in the
// middle and at the end. The caret's or selection's line is drawn as the
// full form draws it, every pixel is the full form's or left out, and the
// room takes no further line.
TEST_F(TextForms, ShortEditedTextsOfSeveralLinesAreDrawnByLines) {
  takeSurfaceEvents();
  std::string label;
  for (int line = 0; line < 100; ++line) label += repeatedWordText(599, "lorem", 1000) + "\n";
  std::string short_lines;
  const auto lineOf50 = [](std::string_view word) {
    std::string line = repeatedWordText(49, word, 100);
    line.resize(49, '.');
    return line + "\n";
  };
  while (short_lines.size() < 900) short_lines += lineOf50("dolor");
  ASSERT_EQ(short_lines.size(), 900u);
  const auto belowLabel = [&](WidgetKind kind) {
    return layoutTree({{0, column, 1, {0, 0, 3840, 2160}},
                       {1, text, 2, {0, 0, 3840, 20}, label},
                       {1, kind, 3, {0, 1700, 3840, 440}, short_lines}});
  };
  std::string area_text;
  while (area_text.size() < 1000) area_text += lineOf50("amet");
  ASSERT_EQ(area_text.size(), 1000u);
  const auto areas = [&] {
    std::vector<WidgetLayoutNode> nodes = layoutTree({{0, column, 1, {0, 0, 3840, 2160}}});
    for (std::uint64_t k = 0; k < 60; ++k) {
      const Rect frame{static_cast<float>(k % 10) * 384, static_cast<float>(k / 10) * 360, 380, 356};
      nodes.push_back(layoutTree({{1, text_area, 2 + k, frame, area_text}})[0]);
      nodes.back().parent_index = {0, true};
    }
    return nodes;
  };
  struct Case {
    std::string what;
    std::vector<WidgetLayoutNode> nodes;
    std::size_t index;
    std::uint64_t anchor, caret;
  };
  std::vector<Case> cases;
  for (std::uint64_t line = 0; line < 18; ++line) {
    cases.push_back({"area, caret on line " + std::to_string(line), belowLabel(text_area), 2, line * 50 + 20,
                     line * 50 + 20});
  }
  cases.push_back({"label, selection in the middle", belowLabel(text), 2, 440, 460});
  // The label's lines run on below its box and the surface: a selection
  // on its seventh line.
  cases.push_back({"label, selection on its seventh line", belowLabel(text), 2, 320, 340});
  cases.push_back({"one of 60 areas, caret in the middle", areas(), 37, 500, 500});
  cases.push_back({"one of 60 areas, caret at the end", areas(), 37, 999, 999});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.nodes[c.index].node.selection_range = {{c.anchor, c.caret}, true};
    resizeView(620, 420, 1);
    install(layoutTree({{0, column, 1, {0, 0, 620, 420}}}));
    install(c.nodes);
    takeSurface({3840, 2160, 1, By::both});
    ASSERT_TRUE(view().canvas.text_left_out) << "the view leaves text out";
    const DrawnThreeWays d = drawnThreeWays(view(), 0.25f);
    EXPECT_EQ(compareCutWithFullForm(d).wrong, "");
    EXPECT_EQ(caretLineAgainstFullForm(view(), d, c.index, c.caret, 0.25f), "");
    EXPECT_EQ(roomFilledInOrder(view()), "");
  }
  runtime().hooks = RuntimeHooks{};
}

// Seeded random carets and selections in the trees above, on random
// surfaces about what a list holds: after each frame every pixel
// is what the full form paints there or what the list paints with no text
// (a line left out), and the caret's line, where the surface shows it (and
// its area's clip does not cut it away), is drawn as the full form draws
// it.
TEST_F(TextForms, RandomCaretsOnRandomSurfacesDrawTheCaretsLineAsTheFullForm) {
  takeSurfaceEvents();
  std::mt19937 random(94);
  std::uniform_real_distribution<float> unit(0, 1);
  const std::string lines = repeatedWordText(65000, "lorem", 100);
  const std::string field_text = longLine(3000, true);
  const std::vector<EditedTree> trees = editedTrees(lines, field_text);
  constexpr float kScale = 0.25f;
  std::size_t leaving_out = 0;
  std::size_t lines_compared = 0;
  for (int round = 0; round < 18; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const EditedTree& c = trees[static_cast<std::size_t>(round) % trees.size()];
    std::vector<WidgetLayoutNode> nodes = c.nodes;
    const std::size_t index = nodes.size() - 1;
    const std::string_view text = nodes[index].node.text;
    const std::uint64_t a = textCharacterStart(text, random() % (text.size() + 1));
    const std::uint64_t b = random() % 3 == 0 ? a : textCharacterStart(text, random() % (text.size() + 1));
    nodes[index].node.selection_range = {{a, b}, true};
    resizeView(620, 420, 1);
    install(layoutTree({{0, column, 1, {0, 0, 620, 420}}}));
    install(nodes);
    // Most of these surfaces show more than a list holds, the rest a little
    // less.
    const Size size{std::round(3200 + 640 * unit(random)), std::round(1800 + 360 * unit(random)), 1, By::both};
    takeSurface(size);
    takeSurface(size);
    leaving_out += view().canvas.text_left_out ? 1 : 0;
    const DrawnThreeWays d = drawnThreeWays(view(), kScale);
    EXPECT_EQ(compareCutWithFullForm(d).wrong, "");
    const auto full = text_forms::fullFormList(view());
    const std::optional<Rows> rows = fullFormLineRows(full->commands(), text, b, kScale);
    ASSERT_TRUE(rows.has_value());
    if (rows->end <= static_cast<std::size_t>(size.height * kScale)) {
      // A line its area's clip cuts away (the area scaled) shows nothing.
      const std::string line = caretLineAgainstFullForm(view(), d, index, b, kScale);
      if (!line.starts_with("the full form draws no ink")) {
        EXPECT_EQ(line, "") << size.width << " x " << size.height;
        ++lines_compared;
      }
    }
  }
  EXPECT_GT(leaving_out, 5u) << "most surfaces show more than a list holds";
  EXPECT_GT(lines_compared, 9u);
  runtime().hooks = RuntimeHooks{};
}

}  // namespace
}  // namespace teskar
