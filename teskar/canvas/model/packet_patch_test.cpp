/*
 * Runs render lists through gatherCanvasPacketCurrentCommandsFromPlan and
 * canvasPacketPatchDirtyBounds and checks the rectangles that come out. The helpers turn canvas
 * commands into render commands and the first gathered packet into retained records; the second
 * gather then supplies the packet compared with them. That order counts, because a gather's result
 * lasts only until the next one on the thread. Fingerprints, the limits of the gather and the
 * merging of dirty rectangles are also tested on their own.
 */
#include "teskar/canvas/model/packet_patch.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "teskar/canvas/model/canvas_command_fixture.hpp"

namespace teskar {
namespace {

using testing::fillRect;

// A diff_id of 0 stands for an unkeyed command. No transform is applied, so device and local
// bounds are the same standardized rectangle.
RenderCommand rendered(const CanvasCommand& c) {
  RenderCommand rc;
  rc.command = c;
  rc.key = c.diff_id;
  rc.key_present = c.diff_id != 0;
  rc.bounds = standardizedRect(c.rect);
  rc.local_bounds = rc.bounds;
  return rc;
}

std::vector<RenderCommand> renderList(const std::vector<CanvasCommand>& list) {
  std::vector<RenderCommand> out;
  for (const CanvasCommand& c : list) out.push_back(rendered(c));
  return out;
}

// Copies the gathered commands into storage of their own, which lets them outlive the next gather.
// The index is dropped: a retained command's place is its position in this vector.
std::vector<RetainedPacketCommand> retain(std::span<const CanvasPacketCommand> gathered) {
  std::vector<RetainedPacketCommand> out;
  for (const CanvasPacketCommand& c : gathered) out.push_back({c.key, c.fingerprint, c.bounds});
  return out;
}

// Gathers `before` as the surface's packet and compares `after` with it.
std::optional<CanvasPacketPatchDirty> patchBetween(const std::vector<CanvasCommand>& before,
                                                   const std::vector<CanvasCommand>& after) {
  const auto old_list = renderList(before);
  const auto held = gatherCanvasPacketCurrentCommandsFromPlan(old_list, 100, 100, std::nullopt);
  EXPECT_TRUE(held);
  // Must come before the second gather, which reuses the work area that `held` points into.
  const std::vector<RetainedPacketCommand> retained = retain(*held);
  const auto new_list = renderList(after);
  const auto current = gatherCanvasPacketCurrentCommandsFromPlan(new_list, 100, 100, std::nullopt);
  EXPECT_TRUE(current);
  return canvasPacketPatchDirtyBounds(retained, *current);
}

// kA and kB lie apart (0 to 10 and 50 to 60 on both axes), so dirty rectangles made from them are
// not merged and can be counted one by one.
const CanvasCommand kA = fillRect(1, {0, 0, 10, 10});
const CanvasCommand kB = fillRect(2, {50, 50, 10, 10});

TEST(PacketPatch, ChangesInsertionsAndRemovals) {
  const auto same = patchBetween({kA, kB}, {kA, kB});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->count, 0u);
  EXPECT_FALSE(same->union_bounds.present);

  // Keeps key 2 but changes place and colour. The old and the new bounds both need repainting, and
  // as they are disjoint they stay two entries, the old one first.
  CanvasCommand moved_red = fillRect(2, {80, 80, 10, 10}, {0, 1, 0, 1});
  const auto recoloured = patchBetween({kA, kB}, {kA, moved_red});
  ASSERT_TRUE(recoloured);
  ASSERT_EQ(recoloured->count, 2u);
  EXPECT_EQ(recoloured->rects[0], (Rect{50, 50, 10, 10}));
  EXPECT_EQ(recoloured->rects[1], (Rect{80, 80, 10, 10}));

  const auto inserted = patchBetween({kA}, {kA, kB});
  ASSERT_TRUE(inserted);
  ASSERT_EQ(inserted->count, 1u);
  EXPECT_EQ(inserted->rects[0], kB.rect);

  // kB moves from index 1 to 0 here. Position is not part of the fingerprint, so kB counts as
  // unchanged and only the area of kA is dirty.
  const auto removed = patchBetween({kA, kB}, {kB});
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->count, 1u);
  EXPECT_EQ(removed->rects[0], kA.rect);
  EXPECT_EQ(removed->union_bounds.rect, kA.rect);
}

// Each change is listed with where its command lies among the current
// render commands: a current one ahead of those after it, a retained one
// ahead of the first command both packets hold unchanged after it.
TEST(PacketPatch, ChangesSayWhichCommandsTheyLieAheadOf) {
  const CanvasCommand c = fillRect(3, {20, 20, 5, 5});
  const CanvasCommand d = fillRect(4, {30, 30, 5, 5});
  const CanvasCommand e = fillRect(5, {40, 40, 5, 5});
  const CanvasCommand b_green = fillRect(2, {50, 50, 10, 10}, {0, 1, 0, 1});
  const auto old_list = renderList({kA, kB, c, d});
  const auto held = gatherCanvasPacketCurrentCommandsFromPlan(old_list, 100, 100, std::nullopt);
  ASSERT_TRUE(held);
  const std::vector<RetainedPacketCommand> retained = retain(*held);
  // B recoloured, E inserted before C, D removed after the last unchanged.
  const auto new_list = renderList({kA, b_green, e, c});
  const auto current = gatherCanvasPacketCurrentCommandsFromPlan(new_list, 100, 100, std::nullopt);
  ASSERT_TRUE(current);
  CanvasPacketPatchChanges changes;
  ASSERT_TRUE(canvasPacketPatchDirtyBounds(retained, *current, &changes));
  // Turns the changes into pairs, whose built-in equality lets a whole list be compared at once.
  const auto listed = [](std::span<const CanvasPacketPatchChange> list) {
    std::vector<std::pair<Rect, std::uint32_t>> out;
    for (const CanvasPacketPatchChange& change : list) out.emplace_back(change.rect, change.ahead_of);
    return out;
  };
  using Listed = std::vector<std::pair<Rect, std::uint32_t>>;
  // In the new list b_green is at index 1 and e at index 2, which gives index + 1: 2 and 3.
  EXPECT_EQ(listed(changes.current), (Listed{{b_green.rect, 2}, {e.rect, 3}}));
  // After the old kB the first command held unchanged is c, now at index 3. Nothing unchanged
  // follows d, so it gets kAheadOfNone.
  EXPECT_EQ(listed(changes.retained), (Listed{{kB.rect, 3}, {d.rect, kAheadOfNone}}));
}

// Both commands match by key and fingerprint, yet swap places. Where they overlapped, the pixels
// would differ although neither command changed, so the comparison gives no patch instead of an
// empty one.
TEST(PacketPatch, ReorderedUnchangedCommandsRefuseThePatch) {
  EXPECT_FALSE(patchBetween({kA, kB}, {kB, kA}));
}

TEST(PacketPatch, UnkeyedCommandsAreKnownByPositionAndContent) {
  const CanvasCommand plain = fillRect(0, {20, 20, 5, 5});
  // The unkeyed command does not match itself at another position, so it is removed and inserted,
  // while kA still matches through its key. The two equal rectangles overlap and merge into one.
  const auto moved = patchBetween({plain, kA}, {kA, plain});
  ASSERT_TRUE(moved);  // removed at 0, inserted at 1: the same rectangle twice
  EXPECT_EQ(moved->count, 1u);
  EXPECT_EQ(moved->rects[0], plain.rect);
  const auto kept = patchBetween({plain, kA}, {plain, kA});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->count, 0u);
}

// Building the command at index 7 instead of 0 must not alter the hash, or every insertion would
// dirty all that follows it. Each variant then changes a single field; `unkeyed` clears only the
// presence flag and leaves key 1 in place, so the flag itself has to count.
TEST(PacketPatch, FingerprintCoversPixelsNotPosition) {
  const RenderCommand a = rendered(kA);
  const std::uint64_t base = canvasPacketFingerprint(canvasGpuCommandFromRenderCommand(a, 0));
  EXPECT_EQ(canvasPacketFingerprint(canvasGpuCommandFromRenderCommand(a, 7)), base);
  RenderCommand faded = a;
  faded.opacity = 0.5f;
  RenderCommand clipped = a;
  clipped.clip_present = 1;
  RenderCommand unkeyed = a;
  unkeyed.key_present = 0;
  RenderCommand recoloured = a;
  recoloured.command.paint.color.g = 1;
  for (const RenderCommand& other : {faded, clipped, unkeyed, recoloured}) {
    EXPECT_NE(canvasPacketFingerprint(canvasGpuCommandFromRenderCommand(other, 0)), base);
  }
}

// The fallback rectangle starts at x 300 with width -300 and so spans 0 to 300. That takes in key
// 1 and also key 3 at x 200, which the 100 wide surface leaves out; key 4 has no width and is
// dropped in both cases.
TEST(PacketGather, AreaLimitsAndKeys) {
  // Outside the surface, or without size: not gathered.
  auto list = renderList({kA, fillRect(3, {200, 0, 10, 10}), fillRect(4, {5, 5, 0, 10})});
  auto gathered = gatherCanvasPacketCurrentCommandsFromPlan(list, 100, 100, std::nullopt);
  ASSERT_TRUE(gathered);
  ASSERT_EQ(gathered->size(), 1u);
  EXPECT_EQ((*gathered)[0].key, 1u);

  // Without a surface the fallback area is used; without either, nothing.
  EXPECT_EQ(gatherCanvasPacketCurrentCommandsFromPlan(list, 0, 100, Rect{300, 0, -300, 100})->size(), 2u);
  EXPECT_FALSE(gatherCanvasPacketCurrentCommandsFromPlan(list, 0, 100, std::nullopt));
  // An empty list is a valid packet: the result is present and holds nothing, unlike the absent
  // result for a missing area.
  EXPECT_TRUE(gatherCanvasPacketCurrentCommandsFromPlan({}, 100, 100, std::nullopt)->empty());

  // A duplicate key, or a state command, makes the gather absent.
  list = renderList({kA, fillRect(1, {20, 20, 5, 5})});
  EXPECT_FALSE(gatherCanvasPacketCurrentCommandsFromPlan(list, 100, 100, std::nullopt));
  list = renderList({kA});
  list[0].command.kind = CanvasCommandKind::push_clip;
  EXPECT_FALSE(gatherCanvasPacketCurrentCommandsFromPlan(list, 100, 100, std::nullopt));

  // 2048 visible commands fit; one more does not.
  std::vector<RenderCommand> many(kPacketCommandCapacity, rendered(fillRect(0, {0, 0, 1, 1})));
  // Gives the copies the distinct keys 1 to 2048, so that a duplicate key cannot be what makes the
  // gather fail. The extra command's key 99999 is outside that range for the same reason.
  for (std::size_t i = 0; i < many.size(); ++i) many[i].key = i + 1, many[i].key_present = 1;
  EXPECT_EQ(gatherCanvasPacketCurrentCommandsFromPlan(many, 100, 100, std::nullopt)->size(), kPacketCommandCapacity);
  many.push_back(rendered(fillRect(99999, {0, 0, 1, 1})));
  EXPECT_FALSE(gatherCanvasPacketCurrentCommandsFromPlan(many, 100, 100, std::nullopt));
}

TEST(PacketPatchDirty, AddNormalisesSkipsAndMerges) {
  CanvasPacketPatchDirty set;
  set.add({0, 0, 0, 10});
  EXPECT_EQ(set.count, 0u);
  EXPECT_FALSE(set.union_bounds.present);
  set.add({5, 0, -5, 10});  // a width of -5 is (0, 0, 5, 10)
  set.add({5, 0, 5, 10});   // touches along an edge only
  ASSERT_EQ(set.count, 2u);
  EXPECT_EQ(set.rects[0], (Rect{0, 0, 5, 10}));
  EXPECT_EQ(set.union_bounds.rect, (Rect{0, 0, 10, 10}));
  // Spans x 8 to 12 and y 2 to 6. The second rectangle, x 5 to 10, grows to x 5 to 12, hence the
  // width of 7; the first ends at x 5 and stays as it is.
  set.add({8, 2, 4, 4});  // overlaps the second, which grows
  EXPECT_EQ(set.count, 2u);
  EXPECT_EQ(set.rects[1], (Rect{5, 0, 7, 10}));
}

TEST(PacketPatchDirty, NinthRectangleGoesWhereTheAreaGrowsLeast) {
  CanvasPacketPatchDirty set;
  for (int i = 0; i < 8; ++i) set.add({i * 100.0f, 0, 10, 10});
  // Only touches rect 3, so it is no overlap merge, but all eight places are taken. Rect 3 would
  // grow by 5 × 10 = 50, rect 4 by 90 × 10 = 900, so rect 3 takes it.
  set.add({310, 0, 5, 10});  // next to rect 3 only
  EXPECT_EQ(set.count, 8u);
  EXPECT_EQ(set.rects[3], (Rect{300, 0, 15, 10}));

  CanvasPacketPatchDirty tie;
  for (int i = 0; i < 8; ++i) tie.add({i * 100.0f, 0, 10, 10});
  // Rect 0 would become x 0 to 60 and rect 1 x 50 to 110, each 500 larger. On equal growth the
  // lower index wins.
  tie.add({50, 0, 10, 10});  // grows rect 0 and rect 1 alike
  EXPECT_EQ(tie.rects[0], (Rect{0, 0, 60, 10}));
  EXPECT_EQ(tie.rects[1], (Rect{100, 0, 10, 10}));
  EXPECT_EQ(tie.union_bounds.rect, (Rect{0, 0, 710, 10}));
}

}  // namespace
}  // namespace teskar
