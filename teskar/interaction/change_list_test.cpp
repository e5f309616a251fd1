// The list a change stores is the list the view's state draws: after every
// click, keystroke and focus move, a whole refresh of the view draws the
// same commands. An edit draws its list before the view's store takes the
// edited text, and the store then packs the texts behind it anew; the list
// it keeps must still show every text as it was drawn.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/interaction/gpu_surface_input_fixture.hpp"
#include "teskar/interaction/long_text_fixture.hpp"
#include "teskar/interaction/widget_display.hpp"

namespace teskar {
namespace {

using enum WidgetKind;

// The ids and frames of the inputs of the tree, in store order: three text
// areas side by side, a text field and a search field below them; a label
// closes the tree, so that every text input has texts stored behind it.
struct Input {
  std::uint64_t id;
  Rect frame;
};
constexpr Input kInputs[] = {{2, {10, 10, 300, 300}},   {3, {320, 10, 300, 300}}, {4, {630, 10, 300, 300}},
                             {5, {10, 330, 300, 28}},   {6, {320, 330, 300, 28}}};
constexpr std::uint64_t kLabel = 7;

// Texts of the areas, the field and the search field: long ones past what a
// list holds (the reduced form), short ones within it (the full form).
struct Texts {
  const char* name;
  std::size_t area_bytes[3];
  std::size_t field_bytes;
};
constexpr Texts kTextCases[] = {{"long texts", {14000, 20000, 9000}, 3000}, {"short texts", {900, 1500, 600}, 40}};

std::vector<WidgetLayoutNode> inputsTree(const Texts& texts, std::vector<std::string>& store) {
  std::vector<WidgetLayoutNode> nodes = layoutTree({{0, column, 1, {0, 0, 960, 420}},
                                                    {1, text_area, kInputs[0].id, kInputs[0].frame},
                                                    {1, text_area, kInputs[1].id, kInputs[1].frame},
                                                    {1, text_area, kInputs[2].id, kInputs[2].frame},
                                                    {1, text_field, kInputs[3].id, kInputs[3].frame},
                                                    {1, search_field, kInputs[4].id, kInputs[4].frame},
                                                    {1, text, kLabel, {10, 380, 600, 24}}});
  const std::string_view words[] = {"lorem", "ipsum", "\xE2\x82\xAC\xE2\x82\xAC", "dolor", "amet"};
  store = {repeatedWordText(texts.area_bytes[0], words[0]), repeatedWordText(texts.area_bytes[1], words[1]),
           repeatedWordText(texts.area_bytes[2], words[2]), repeatedWordText(texts.field_bytes, words[3], 1000),
           repeatedWordText(texts.field_bytes, words[4], 1000), "the last text of the store"};
  for (std::size_t i = 0; i < store.size(); ++i) nodes[1 + i].node.text = store[i];
  return nodes;
}

class ChangeList : public GpuSurfaceInputTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    GpuSurfaceInputTest::SetUp();
    view().frame = Rect{0, 0, 960, 420};
  }

  static const RetainedDisplayList& list() { return view().canvas.display_list; }

  // One random input: a click into an input (a focus move, a caret placed,
  // now and then a double click), a click beside them, a character typed
  // (ASCII, two- and three-byte, a line break), a deletion, a caret move,
  // a selection grown with shift, select-all or a tab.
  static std::string randomInput(std::mt19937& random, std::uint64_t& t_ns) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    t_ns += pick(2) == 0 ? 100'000'000 : 2'000'000'000;
    switch (pick(10)) {
      case 0:
      case 1: {
        const Rect f = kInputs[pick(std::size(kInputs))].frame;
        const Point p{f.x + 4 + float(pick(std::size_t(f.width) - 8)), f.y + 4 + float(pick(std::size_t(f.height) - 8))};
        click(p, t_ns);
        return "click at " + std::to_string(p.x) + ", " + std::to_string(p.y);
      }
      case 2:
        click({950, 400}, t_ns);
        return "click beside the inputs";
      case 3:
      case 4: {
        const char* typed[] = {"Q", "\xC3\xA9", "\xE2\x82\xAC", " ", "xyz"};
        const char* text = typed[pick(std::size(typed))];
        EXPECT_TRUE(send(key(InputKind::text, "", {}, text)).has_value());
        return std::string("type ") + text;
      }
      case 5: {
        const char* keys[] = {"enter", "backspace", "delete"};
        const char* name = keys[pick(std::size(keys))];
        EXPECT_TRUE(send(key(InputKind::key_down, name)).has_value());
        return std::string("key ") + name;
      }
      case 6:
      case 7: {
        const char* keys[] = {"arrowleft", "arrowright", "arrowup", "arrowdown", "home", "end"};
        const char* name = keys[pick(std::size(keys))];
        const bool shift = pick(3) == 0;
        EXPECT_TRUE(send(key(InputKind::key_down, name, {.shift = shift})).has_value());
        return std::string(shift ? "shift " : "") + name;
      }
      case 8:
        EXPECT_TRUE(send(key(InputKind::key_down, "a", {.primary = true})).has_value());
        return "select all";
      default:
        EXPECT_TRUE(send(key(InputKind::key_down, "tab")).has_value());
        return "tab";
    }
  }
};

// The first place where two lists differ, described; empty when they are equal.
std::string listDifference(const RetainedDisplayList& stored, const RetainedDisplayList& fresh) {
  if (stored.count != fresh.count) {
    return "stored " + std::to_string(stored.count) + " commands, a whole refresh " + std::to_string(fresh.count);
  }
  for (std::size_t i = 0; i < stored.count; ++i) {
    const CanvasCommand a = displayListCommand(stored, i);
    const CanvasCommand b = displayListCommand(fresh, i);
    if (commandsEqual(a, b)) continue;
    std::string what = "command " + std::to_string(i) + " (" + std::string(canvasCommandKindName(a.kind)) + ", id " +
                       std::to_string(a.diff_id) + ") differs";
    if (a.kind == CanvasCommandKind::draw_text && b.kind == a.kind) {
      what += ": stored \"" + std::string(a.text.text.substr(0, 24)) + "\" (" + std::to_string(a.text.text.size()) +
              " bytes), a whole refresh \"" + std::string(b.text.text.substr(0, 24)) + "\" (" +
              std::to_string(b.text.text.size()) + " bytes)";
    }
    return what;
  }
  return {};
}

TEST_P(ChangeList, EveryInputStoresTheListAWholeRefreshDraws) {
  auto stored = std::make_unique<RetainedDisplayList>();
  for (const Texts& texts : kTextCases) {
    SCOPED_TRACE(texts.name);
    std::vector<std::string> store;
    install(inputsTree(texts, store));
    std::mt19937 random(GetParam());
    std::uint64_t t_ns = 1'000'000'000;
    for (int step = 0; step < 60; ++step) {
      const std::string input = randomInput(random, t_ns);
      SCOPED_TRACE("step " + std::to_string(step) + ": " + input);
      *stored = list();
      ASSERT_TRUE(refreshCanvasWidgetDisplayList(runtime(), 0).has_value());
      const std::string difference = listDifference(*stored, list());
      ASSERT_TRUE(difference.empty()) << difference;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChangeList, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
}  // namespace teskar
