// Long texts in every kind of widget that draws text, drawn in the reduced
// form (only what can be seen) against the full form (every run whole, in a
// list the text room does not bound): the same pixels, on chosen cases, on
// seeded random trees, and after the view's surface changed size or scale.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "teskar/automation/automation_screenshot.hpp"
#include "teskar/automation/text_forms_fixture.hpp"
#include "teskar/canvas/canvas_hooks.hpp"
#include "teskar/interaction/canvas_view_fixture.hpp"
#include "teskar/interaction/interaction_hooks.hpp"
#include "teskar/interaction/long_text_fixture.hpp"
#include "teskar/interaction/widget_refresh.hpp"
#include "teskar/runtime/dispatch.hpp"
#include "teskar/text/text_utf8.hpp"
#include "teskar/widgets/model/widget_kinds.hpp"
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

  test::MemoryFileSystem fs;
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

// Seeded random trees of every kind that draws text, in the view, partly
// outside it, scrolled, turned, under clipping panels and scroll views,
// selected and aligned: the reduced form paints the full form's pixels.
TEST_F(TextForms, RandomTreesDrawTheSamePixelsInBothForms) {
  const WidgetKind kinds[] = {text,       button,      toggle_button, selectable_button, select,
                              text_field, input_field, text_area,     search_field,      search_input,
                              badge,      avatar,      status_bar,    data_cell,         tooltip,
                              menu_item,  list_item,   checkbox,      radio,             segmented_item};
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
      const WidgetKind kind = kinds[random() % std::size(kinds)];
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
        for (const auto [from, to] : {std::pair{std::size_t{0}, a}, {a, b}, {b, whole.size()}}) {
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

// The view's surface changes after a long text was drawn for what could be
// seen of it: enlarged, scaled, shrunk and enlarged again. After the next
// frame the screenshot is the one of the same tree installed at the final
// size, and the list holds what the new surface shows.
TEST_F(TextForms, ASurfaceThatChangesShowsWhatATreeInstalledAtItsSizeShows) {
  installCanvasHooks(runtime());
  installInteractionHooks(runtime());
  harness().platform().setAllPresent(true);
  harness().platform().behavior(PlatformSlot::requestGpuSurfaceFrame).error.reset();
  harness().platform().behavior(PlatformSlot::setGpuSurfaceScrollDrivers).error.reset();
  harness().refreshPlatform();
  const std::string text = repeatedWordText(40000, "lorem", 9);
  const std::vector<WidgetLayoutNode> nodes =
      layoutTree({{0, column, 1, {0, 0, 1300, 900}}, {1, text_area, 2, {10, 10, 1280, 880}, text}});
  // A step's new size comes by a gpu_surface_resized event, a frame, or
  // both in turn.
  enum class By { resize, frame, both };
  struct Size {
    float width, height, scale;
    By by = By::both;
  };
  const struct {
    const char* what;
    std::vector<Size> steps;
  } cases[] = {
      {"enlarged", {{1300, 900, 1}}},
      {"enlarged by the resize event alone", {{1300, 900, 1, By::resize}}},
      {"enlarged by a frame alone", {{1300, 900, 1, By::frame}}},
      {"scaled", {{620, 420, 2}}},
      {"shrunk, then enlarged", {{300, 200, 1}, {1300, 900, 1}}},
      {"enlarged and scaled", {{1300, 900, 2}}},
  };
  std::uint64_t frame_index = 1;
  const AppHandle app{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resizeView(620, 420, 1);
    install(layoutTree({{0, column, 1, {0, 0, 1300, 900}}}));
    install(nodes);
    ASSERT_TRUE(hasArea(view().canvas.text_cut_surface));
    Size last{};
    for (const Size& step : c.steps) {
      if (step.by != By::frame) {
        const GpuSurfaceResized resized{.window_id = 1, .view_label = "canvas", .x = 0, .y = 0,
                                        .width = step.width, .height = step.height, .scale = step.scale};
        ASSERT_TRUE(dispatchPlatformEvent(runtime(), app, PlatformEvent::gpuSurfaceResized(resized)).has_value());
      }
      if (step.by != By::resize) {
        GpuSurfaceFrame tick;
        tick.window_id = 1;
        tick.view_label = "canvas";
        tick.frame_index = frame_index++;
        tick.timestamp_ns = frame_index * 16'666'667;
        tick.width = step.width;
        tick.height = step.height;
        tick.scale = step.scale;
        ASSERT_TRUE(dispatchPlatformEvent(runtime(), app, PlatformEvent::gpuSurfaceFrame(tick)).has_value());
      }
      last = step;
    }
    EXPECT_LE(displayListTextBytes(view().canvas.display_list), kDisplayListTextBytes);
    const std::string after = shot(last.scale);
    install(layoutTree({{0, column, 1, {0, 0, 1300, 900}}}));
    install(nodes);
    EXPECT_TRUE(after == shot(last.scale)) << "the screenshot differs from the tree installed at the final size";
  }
  runtime().hooks = RuntimeHooks{};
}

}  // namespace
}  // namespace teskar
