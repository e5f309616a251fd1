/*
 * Tests that canvas commands keep reading the same text, glyphs, path elements and gradient stops
 * after the buffers they were built from change. The stored-list tests write through
 * copyCanvasDisplayList and read back through displayListCommand; the assembly tests copy payloads
 * into scratch arenas and look at the builder's items. Commands hold views, not storage, so
 * whatever backs an expected value has to outlive the comparison. The last test stands apart and
 * checks removal and capacity in the render animation tables.
 */
#include "teskar/canvas/model/retained_display_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/render_animation.hpp"

namespace teskar {
namespace {

using testing::drawText;
using testing::fillPath;
using testing::fillRect;
using testing::gradientRect;
using testing::makeCommand;

// The returned commands view the list's arenas, so the vector is stale once the list is stored
// again or overwritten.
std::vector<CanvasCommand> readBack(const RetainedDisplayList& list) {
  std::vector<CanvasCommand> out;
  for (std::size_t i = 0; i < list.count; ++i) out.push_back(displayListCommand(list, i));
  return out;
}

// Contents decide, not addresses. The size check is an ASSERT, which leaves this helper before the
// loop could index past the shorter vector, but the calling test goes on.
void expectSameCommands(const std::vector<CanvasCommand>& a, const std::vector<CanvasCommand>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(commandsEqual(a[i], b[i])) << "command " << i;
}

// A list with texts, glyphs, paths and gradient stops, in buffers the test
// owns and may overwrite.
struct Sample {
  std::string text = "first text";
  std::string other_text = "second";
  std::vector<TextGlyph> glyphs = {{0, 0, 1, 40, 0, 0, 7}, {2, 1, 1, 41, 7, 0, 7}};
  std::vector<PathElement> path = {{PathVerb::move_to, {{1, 1}}}, {PathVerb::quad_to, {{2, 8}, {4, 1}}},
                                   {PathVerb::close, {}}};
  std::vector<GradientStop> stops = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};

  // The commands view this object's members, so the Sample must stay alive and unchanged while
  // they are in use. Shared buffers are still copied once per command when stored: 3 + 3 = 6 path
  // elements, 2 + 2 = 4 stops, 10 + 6 = 16 text bytes and 2 glyphs.
  std::vector<CanvasCommand> commands() const {
    CanvasCommand stroked = fillPath(4, path);
    stroked.kind = CanvasCommandKind::stroke_path;
    stroked.stroke.paint = gradientRect(0, stops).paint;
    stroked.stroke.width = 2;
    CanvasCommand clip = makeCommand(CanvasCommandKind::push_clip, 1);
    clip.rect = {0, 0, 100, 100};
    return {clip, drawText(2, text, glyphs), fillPath(3, path), stroked, gradientRect(5, stops),
            drawText(6, other_text), makeCommand(CanvasCommandKind::pop_clip)};
  }
};

class RetainedList : public ::testing::Test {
 protected:
  // On the heap because one record takes 1,287,496 bytes. `list` binds to *storage, so storage has
  // to be declared first.
  std::unique_ptr<RetainedDisplayList> storage = std::make_unique<RetainedDisplayList>();
  RetainedDisplayList& list = *storage;
};

TEST_F(RetainedList, StoredCommandsOwnTheirSlices) {
  Sample sample;
  const Sample pristine;
  const auto expected = pristine.commands();
  ASSERT_TRUE(copyCanvasDisplayList(list, sample.commands()));
  EXPECT_EQ(list.revision, 1u);
  EXPECT_EQ(list.arenas.text.used, sample.text.size() + sample.other_text.size());
  EXPECT_EQ(list.arenas.glyphs.used, 2u);
  EXPECT_EQ(list.arenas.elements.used, 6u);
  EXPECT_EQ(list.arenas.stops.used, 4u);
  expectSameCommands(readBack(list), expected);

  // The caller's buffers may be reused at once.
  std::memset(sample.text.data(), 0xAA, sample.text.size());
  std::memset(static_cast<void*>(sample.glyphs.data()), 0xAA, sample.glyphs.size() * sizeof(TextGlyph));
  std::memset(static_cast<void*>(sample.path.data()), 0xAA, sample.path.size() * sizeof(PathElement));
  std::memset(static_cast<void*>(sample.stops.data()), 0xAA, sample.stops.size() * sizeof(GradientStop));
  const auto after = readBack(list);
  EXPECT_EQ(after[1].text.text, "first text");
  EXPECT_EQ(after[2].elements[1].points[0], (Point{2, 8}));
  expectSameCommands(after, expected);

  // The record holds no pointer: a byte copy of it reads the same once the
  // original is gone.
  auto moved = std::make_unique<RetainedDisplayList>();
  // Copying the raw bytes is allowed because the record is trivially copyable. The stored offsets
  // hold at the new address, and filling the old record with 0xAA would expose a slice that still
  // led there.
  std::memcpy(static_cast<void*>(moved.get()), &list, sizeof list);
  std::memset(static_cast<void*>(&list), 0xAA, sizeof list);
  const auto from_copy = readBack(*moved);
  expectSameCommands(from_copy, expected);
  EXPECT_GE(from_copy[1].text.text.data(), moved->arenas.text.items);
  EXPECT_LT(from_copy[1].text.text.data(), moved->arenas.text.items + kDisplayListTextBytes);
}

TEST_F(RetainedList, OverBudgetInputChangesNothing) {
  Sample sample;
  ASSERT_TRUE(copyCanvasDisplayList(list, sample.commands()));
  const auto before = readBack(list);

  const std::vector<PathElement> half(1024, PathElement{PathVerb::line_to, {{1, 1}}});
  const std::vector<PathElement> half_and_one(1025);
  // The running total decides, not the size of one command: the first gradient takes 40 of 64
  // stops, 24 remain, and the second 40 do not fit.
  const std::vector<GradientStop> forty(40);
  const std::string long_text(40000, 't');
  const std::vector<TextGlyph> too_many_glyphs(kDisplayListGlyphCapacity + 1);
  struct Case {
    const char* name;
    std::vector<CanvasCommand> input;
    Error error;
  };
  const Case cases[] = {
      {"2049 commands", std::vector<CanvasCommand>(2049, fillRect(0, {})), Error::CanvasCommandLimitReached},
      {"2049 path elements", {fillPath(1, half), fillPath(2, half_and_one)}, Error::CanvasPathElementLimitReached},
      {"80 stops", {gradientRect(1, forty), gradientRect(2, forty)}, Error::CanvasGradientStopLimitReached},
      {"40000 text bytes", {drawText(1, long_text)}, Error::CanvasTextTooLarge},
      {"8193 glyphs", {drawText(1, "", too_many_glyphs)}, Error::CanvasGlyphLimitReached},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copyCanvasDisplayList(list, c.input).error(), c.error) << c.name;
    EXPECT_EQ(list.revision, 1u) << c.name;
    EXPECT_EQ(list.arenas.text.used, sample.text.size() + sample.other_text.size()) << c.name;
    EXPECT_EQ(list.arenas.elements.used, 6u) << c.name;
    EXPECT_EQ(list.arenas.stops.used, 4u) << c.name;
    expectSameCommands(readBack(list), before);
  }

  // Exactly at every limit fits.
  std::vector<CanvasCommand> full(2048 - 4, fillRect(0, {}));
  // Four commands join the 2044 above to make 2048, and one slice of each payload kind fills its
  // arena to the last item. The checks refuse only a slice larger than the remaining room, so an
  // equal one is accepted.
  const std::vector<PathElement> all_elements(kDisplayListPathElementCapacity);
  full.push_back(fillPath(1, all_elements));
  const std::vector<GradientStop> sixty_four(64);
  full.push_back(gradientRect(2, sixty_four));
  const std::string text(kDisplayListTextBytes, 'x');
  const std::vector<TextGlyph> glyphs(kDisplayListGlyphCapacity);
  full.push_back(drawText(3, text, glyphs));
  full.push_back(fillRect(4, {}));
  ASSERT_TRUE(copyCanvasDisplayList(list, full));
  EXPECT_EQ(list.count, 2048u);
}

// Both commands carry 64 stops, but the first one's paint kind is solid, so its stops are neither
// counted nor copied. Were they, the total of 128 would pass the limit of 64 and the store would
// fail.
TEST_F(RetainedList, SolidPaintTakesNoStopSpace) {
  const std::vector<GradientStop> stops(64);
  CanvasCommand solid = gradientRect(1, stops);
  solid.paint.kind = PaintKind::solid;
  ASSERT_TRUE(copyCanvasDisplayList(list, std::vector{solid, gradientRect(2, stops)}));
  EXPECT_EQ(list.arenas.stops.used, 64u);
  // The solid command keeps no reference to the caller's stops.
  EXPECT_TRUE(displayListCommand(list, 0).paint.gradient.stops.empty());
}

TEST_F(RetainedList, EmptyAndOwnListsStillRaiseTheRevision) {
  const Sample sample;
  ASSERT_TRUE(copyCanvasDisplayList(list, sample.commands()));
  // These expected commands view the sample's buffers, not the list's arenas, so they stay a fixed
  // reference while the arenas are rewritten.
  const auto before = sample.commands();
  // The span is the stored array itself with its full count, so commands and arenas are left alone
  // and only the revision moves, from 1 to 2.
  ASSERT_TRUE(copyCanvasDisplayList(list, {list.commands, list.count}));
  EXPECT_EQ(list.revision, 2u);
  expectSameCommands(readBack(list), before);

  // The list's own commands, read back and reordered, land intact.
  std::vector<CanvasCommand> reversed = readBack(list);
  std::reverse(reversed.begin(), reversed.end());
  // Storing overwrites the arenas these commands read, so the copy goes through staging first.
  // Afterwards `reversed` views rewritten arenas, hence the fresh readBack.
  ASSERT_TRUE(copyCanvasDisplayList(list, reversed));
  auto again = readBack(list);
  std::reverse(again.begin(), again.end());
  expectSameCommands(again, before);

  // A part of the stored array is read through the stored slices.
  ASSERT_TRUE(copyCanvasDisplayList(list, {list.commands + 1, 2}));
  // The list held the sample in reverse, so stored indices 1 and 2 were the sample's 5 and 4.
  // Stored commands have empty slices; they are recognised by their address inside list.commands
  // and get their slices from the list.
  expectSameCommands(readBack(list), {before[5], before[4]});
  EXPECT_EQ(displayListCommand(list, 0).text.text, "second");

  // An empty span does not point at list.commands, so it is stored like foreign input and empties
  // all four arenas. It is the fifth successful store, hence revision 5.
  ASSERT_TRUE(copyCanvasDisplayList(list, {}));
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.arenas.text.used + list.arenas.glyphs.used + list.arenas.elements.used + list.arenas.stops.used, 0u);
  EXPECT_EQ(list.revision, 5u);
}

// A list under assembly: a builder over `items` with cleared arenas.
class CopiedCommands : public ::testing::Test {
 protected:
  // The resize comes before startBuilder because the builder writes into `items`, and a later
  // resize could move that storage.
  void start(std::size_t capacity) {
    clearDisplayListScratch(*scratch);
    items.resize(capacity);
    startBuilder(*builder, items);
  }

  std::unique_ptr<CanvasDisplayListScratch> scratch = std::make_unique<CanvasDisplayListScratch>();
  std::unique_ptr<Builder> builder = std::make_unique<Builder>();
  std::vector<CanvasCommand> items;
};

TEST_F(CopiedCommands, AssembleIntoTheScratchArenas) {
  start(2);
  std::string text = "copied";
  CanvasCommand opacity = makeCommand(CanvasCommandKind::push_opacity, 5);
  opacity.opacity = 0.5f;
  opacity.rect = {1, 1, 1, 1};
  ASSERT_TRUE(appendCopiedCommand(*scratch, *builder, drawText(1, text)));
  ASSERT_TRUE(appendCopiedCommand(*scratch, *builder, opacity));
  text[0] = 'X';
  EXPECT_EQ(items[0].text.text, "copied");
  EXPECT_EQ(items[0].text.text.data(), scratch->arenas.text.items);
  // push_opacity keeps only its opacity.
  EXPECT_EQ(items[1].opacity, 0.5f);
  EXPECT_EQ(items[1].rect, Rect{});
  EXPECT_EQ(items[1].diff_id, 0u);

  // A full builder fails after the arenas took the payload.
  EXPECT_EQ(appendCopiedCommand(*scratch, *builder, drawText(2, "more")).error(), Error::DisplayListFull);
  // 6 bytes of "copied" plus 4 of "more": the payload enters the arena before the append, and a
  // failed append gives nothing back.
  EXPECT_EQ(scratch->arenas.text.used, 10u);
  const std::vector<GradientStop> stops(65);
  startBuilder(*builder, items);
  EXPECT_EQ(appendCopiedCommand(*scratch, *builder, gradientRect(3, stops)).error(),
            Error::CanvasGradientStopLimitReached);
  // Here the copy itself fails, as 65 stops do not fit in 64, so the append is not reached and the
  // restarted builder stays empty.
  EXPECT_EQ(builder->length, 0u);
}

TEST_F(CopiedCommands, KeptCommandsDrawTheSameWhileTheirSourcesChange) {
  start(16);
  // A command already copied into the arenas (a kept head of the list),
  // then commands viewing the caller's buffers.
  std::string head = "kept head";
  ASSERT_TRUE(appendCopiedCommand(*scratch, *builder, drawText(1, head)));
  Sample sample;
  const Sample pristine;
  // Plain append leaves the slices on the sample's buffers, so the builder now mixes one command
  // in the arenas with seven from outside.
  for (const CanvasCommand& c : sample.commands()) ASSERT_TRUE(append(*builder, c));
  std::vector<CanvasCommand> expected = {drawText(1, "kept head")};
  for (const CanvasCommand& c : pristine.commands()) expected.push_back(c);

  ASSERT_TRUE(keepCanvasCommandSlices(*scratch, std::span<CanvasCommand>(items.data(), builder->length)));
  // Every slice is copied once: the head's stays where it was.
  EXPECT_EQ(items[0].text.text.data(), scratch->arenas.text.items);
  // 9 + 10 + 6 = 25 bytes; copying the head a second time would make it 34.
  EXPECT_EQ(scratch->arenas.text.used, head.size() + sample.text.size() + sample.other_text.size());
  EXPECT_EQ(scratch->arenas.glyphs.used, 2u);
  EXPECT_EQ(scratch->arenas.elements.used, 6u);
  EXPECT_EQ(scratch->arenas.stops.used, 4u);

  std::memset(sample.text.data(), 0xAA, sample.text.size());
  std::memset(sample.other_text.data(), 0xAA, sample.other_text.size());
  std::memset(static_cast<void*>(sample.glyphs.data()), 0xAA, sample.glyphs.size() * sizeof(TextGlyph));
  std::memset(static_cast<void*>(sample.path.data()), 0xAA, sample.path.size() * sizeof(PathElement));
  std::memset(static_cast<void*>(sample.stops.data()), 0xAA, sample.stops.size() * sizeof(GradientStop));
  expectSameCommands(std::vector<CanvasCommand>(items.begin(), items.begin() + builder->length), expected);

  // A list at the text limit, part of it already in the arenas, fits.
  start(16);
  // The first half is already in the arena, so only the second may be copied. It fills the
  // remaining room exactly, while copying both would need one and a half times the arena.
  const std::string first(kDisplayListTextBytes / 2, 'a');
  std::string rest(kDisplayListTextBytes - first.size(), 'b');
  ASSERT_TRUE(appendCopiedCommand(*scratch, *builder, drawText(1, first)));
  ASSERT_TRUE(append(*builder, drawText(2, rest)));
  const std::span<CanvasCommand> full(items.data(), builder->length);
  ASSERT_TRUE(checkCanvasDisplayListBudget(full));
  ASSERT_TRUE(keepCanvasCommandSlices(*scratch, full));
  rest.assign(rest.size(), 'c');
  EXPECT_EQ(items[1].text.text, std::string(rest.size(), 'b'));
}

// The checks by index also fix the order: removing key 5 from 5, 7, 5, 8, 5 leaves 7, 8, and its
// dirty bounds go with it.
TEST(RenderAnimations, RemovalAndDirtyBounds) {
  auto animations = std::make_unique<CanvasRenderAnimations>();
  for (std::uint64_t key : {5, 7, 5, 8, 5}) animations->items[animations->count++].key = key;
  replaceCanvasRenderAnimationDirtyBounds(*animations, 5, Rect{1, 1, 1, 1});
  replaceCanvasRenderAnimationDirtyBounds(*animations, 7, Rect{2, 2, 2, 2});
  replaceCanvasRenderAnimationDirtyBounds(*animations, 0, Rect{9, 9, 9, 9});  // key 0: nothing
  EXPECT_EQ(animations->dirty_count, 2u);

  removeCanvasRenderAnimation(*animations, 5);
  ASSERT_EQ(animations->count, 2u);
  EXPECT_EQ(animations->items[0].key, 7u);
  EXPECT_EQ(animations->items[1].key, 8u);
  ASSERT_EQ(animations->dirty_count, 1u);
  EXPECT_EQ(animations->dirty[0].key, 7u);

  // Rect{} is a value, unlike std::nullopt, so even an empty rect takes an entry; the loop needs
  // that to reach the capacity.
  for (std::uint64_t key = 100; animations->dirty_count < kAnimationDirtyBoundsCapacity; ++key) {
    replaceCanvasRenderAnimationDirtyBounds(*animations, key, Rect{});
  }
  replaceCanvasRenderAnimationDirtyBounds(*animations, 999, Rect{3, 3, 3, 3});  // full: dropped
  EXPECT_EQ(animations->dirty_count, kAnimationDirtyBoundsCapacity);
  EXPECT_EQ(std::count_if(animations->dirty, animations->dirty + 72, [](auto& e) { return e.key == 999; }), 0);
  replaceCanvasRenderAnimationDirtyBounds(*animations, 7, Rect{4, 4, 4, 4});  // known key: replaced
  EXPECT_EQ(animations->dirty[0].bounds, (Rect{4, 4, 4, 4}));
  replaceCanvasRenderAnimationDirtyBounds(*animations, 7, std::nullopt);  // cleared
  EXPECT_EQ(animations->dirty_count, kAnimationDirtyBoundsCapacity - 1);
  // The entry behind the cleared one moves to the front, so removal keeps the order instead of
  // pulling in the last entry.
  EXPECT_EQ(animations->dirty[0].key, 100u);
}

}  // namespace
}  // namespace teskar
