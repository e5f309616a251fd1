/*
 * Checks both caches, the command memo mostly by drawing on small surfaces and the image copies
 * also by direct calls. Hit and miss counters, slots and the allocator's count tell a replay from
 * a fresh drawing, which the pixels alone cannot. Tests that expect a hit restore the backdrop
 * between draws, because a command's own result changes the rows its key is made from. Most memos
 * use a minimum area of 1, so size keeps no visible command out.
 */
#include "teskar/reference/render_memo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teskar/reference/render_fixture.hpp"

namespace teskar {
namespace {

using render_fixture::blurCommand;
using render_fixture::fillRect;
using render_fixture::kWhite;
using render_fixture::TestSurface;

// Half opaque, so the backdrop shows in the result: over white it gives 255, 128, 128, and over
// that 255, 64, 64.
constexpr Color kHalfRed{1, 0, 0, 0.5f};

// The heap, with a switch that makes every allocation fail, counting what
// is still held.
class TestAllocator final : public ReferenceMemoAllocator {
 public:
  std::uint8_t* allocate(std::uint64_t length) override {
    if (refuse) return nullptr;
    // Counts buffers, not bytes, and only those really handed out; a refused call leaves the count
    // alone.
    ++held;
    return new std::uint8_t[length];
  }
  void release(std::uint8_t* buffer, std::uint64_t) override {
    --held;
    delete[] buffer;
  }

  bool refuse = false;
  int held = 0;
};

// A few memoised kinds, each drawn over a fresh white surface.
std::vector<CanvasCommand> sampleCommands() {
  CanvasCommand rounded = fillRect({4, 4, 20, 12}, kHalfRed);
  rounded.kind = CanvasCommandKind::fill_rounded_rect;
  rounded.radii = {3, 3, 3, 3};
  CanvasCommand shadow;
  shadow.kind = CanvasCommandKind::shadow;
  shadow.rect = {6, 6, 10, 10};
  shadow.blur = 3;
  shadow.color = {0, 0, 0, 0.5f};
  CanvasCommand stroke;
  stroke.kind = CanvasCommandKind::stroke_rect;
  stroke.rect = {3, 3, 20, 20};
  stroke.stroke = {render_fixture::solid({0, 0.5f, 0, 1}), 2};
  return {fillRect({2, 2, 10, 10}, kHalfRed), rounded, shadow, stroke, blurCommand({0, 0, 32, 32}, 2)};
}

// Some pattern for blurs to work on.
void pattern(TestSurface& s) {
  // A black diagonal, since blurring plain white would leave nothing to see. It spans the 32 by 32
  // surfaces it is used on.
  for (std::uint64_t i = 0; i < 32; ++i) s.surface().setPixel(i, i, {0, 0, 0, 255});
}

TEST(ReferenceMemo, ReplaysTheSameCommandOverTheSameBackdrop) {
  for (const CanvasCommand& command : sampleCommands()) {
    SCOPED_TRACE(std::string(canvasCommandKindName(command.kind)));
    // Drawn without a memo, this is the result both cached rounds must match byte for byte.
    TestSurface plain(32, 32, kWhite);
    pattern(plain);
    ASSERT_TRUE(plain.draw(command));

    TestAllocator allocator;
    ReferenceRenderMemo memo(allocator, 0x1234, 1);
    TestSurface cached(32, 32, kWhite);
    cached.surface().setMemo(&memo);
    // The first round misses and stores, the second replays. Clearing and redrawing the pattern
    // brings back the backdrop hash of the first round.
    for (int round = 0; round < 2; ++round) {
      cached.clear(kWhite);
      pattern(cached);
      ASSERT_TRUE(cached.draw(command));
      // The memo changes nothing in what is drawn.
      EXPECT_EQ(cached.bytes(), plain.bytes());
    }
    EXPECT_EQ(memo.command_misses, 1u);
    EXPECT_EQ(memo.command_hits, 1u);
  }
}

TEST(ReferenceMemo, ReplayRestoresTheStoredPixels) {
  TestAllocator allocator;
  ReferenceRenderMemo memo(allocator, 7, 1);
  TestSurface s(16, 16, kWhite);
  s.surface().setMemo(&memo);
  ASSERT_TRUE(s.draw(fillRect({2, 2, 4, 4}, kHalfRed)));
  const std::vector<std::uint8_t> drawn = s.bytes();
  // Without this the second draw would meet the first one's result and miss.
  s.clear(kWhite);
  ASSERT_TRUE(s.draw(fillRect({2, 2, 4, 4}, kHalfRed)));
  EXPECT_EQ(s.bytes(), drawn);
  ASSERT_EQ(memo.command_hits, 1u);
  // Twice over its own result is another backdrop: drawn again.
  ASSERT_TRUE(s.draw(fillRect({2, 2, 4, 4}, kHalfRed)));
  // One miss for the first draw and one for this last; the draw between them was the hit.
  EXPECT_EQ(memo.command_misses, 2u);
  // The replayed 128 is halved once more to 64, so the command really was blended over its own
  // result.
  EXPECT_EQ(s.at(3, 3), (Rgba8{255, 64, 64, 255}));
}

TEST(ReferenceMemo, BackdropRowsDecideAHit) {
  const struct {
    const char* name;
    CanvasCommand command;
    std::uint64_t changed_row;
    bool hit;
  } cases[] = {
      {"a covered row", fillRect({4, 10, 8, 4}, kHalfRed), 12, false},
      {"a covered row, outside the columns", fillRect({4, 10, 8, 4}, kHalfRed), 13, false},
      {"a row above", fillRect({4, 10, 8, 4}, kHalfRed), 9, true},
      // Blur rect rows 10 .. 13, radius 2: the bounds reach rows 8 .. 15,
      // and the backdrop two rows more.
      {"a blur's margin row", blurCommand({4, 10, 8, 4}, 2), 6, false},
      {"beyond a blur's margin", blurCommand({4, 10, 8, 4}, 2), 5, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh memo and surface for each case, so the hit counter starts at 0.
    TestAllocator allocator;
    ReferenceRenderMemo memo(allocator, 7, 1);
    TestSurface s(32, 32, kWhite);
    s.surface().setMemo(&memo);
    ASSERT_TRUE(s.draw(k.command));
    s.clear(kWhite);
    // Column 30 lies outside what each command touches, and blue moves by a single step. Only the
    // hash over whole rows can notice it, so the row number alone decides between hit and miss.
    s.surface().setPixel(30, k.changed_row, {255, 255, 254, 255});
    ASSERT_TRUE(s.draw(k.command));
    EXPECT_EQ(memo.command_hits, k.hit ? 1u : 0u);
  }
}

TEST(ReferenceMemo, SmallCommandsAndOtherKindsAreNotMemoised) {
  TestAllocator allocator;
  // A minimum of 17 puts the 16-pixel rectangle just below the limit and the 20-pixel one above
  // it.
  ReferenceRenderMemo memo(allocator, 7, 17);
  TestSurface s(16, 16, kWhite);
  s.surface().setMemo(&memo);
  ASSERT_TRUE(s.draw(fillRect({0, 0, 4, 4}, kHalfRed)));  // 16 pixels
  // The line covers 16 by 4 pixels, well over the minimum, so it is its kind that keeps it out of
  // the memo.
  CanvasCommand line;
  line.kind = CanvasCommandKind::draw_line;
  line.from = {0, 8};
  line.to = {16, 8};
  line.stroke = {render_fixture::solid({0, 0, 0, 1}), 4};
  ASSERT_TRUE(s.draw(line));
  // Both counters stay at 0 because no lookup was even tried; a failed one would have counted as a
  // miss.
  EXPECT_EQ(memo.command_hits + memo.command_misses, 0u);
  EXPECT_EQ(allocator.held, 0);
  ASSERT_TRUE(s.draw(fillRect({0, 0, 5, 4}, kHalfRed)));  // 20 pixels
  EXPECT_EQ(memo.command_misses, 1u);
  EXPECT_EQ(allocator.held, 1);
}

TEST(ReferenceMemo, SeventeenthCommandReplacesTheLeastRecentlyUsed) {
  TestAllocator allocator;
  ReferenceRenderMemo memo(allocator, 7, 1);
  TestSurface s(64, 8, kWhite);
  s.surface().setMemo(&memo);
  // Squares 2 wide and 3 apart do not overlap, and the seventeenth, at columns 48 and 49, still
  // fits the 64 columns.
  const auto command = [](int i) { return fillRect({static_cast<float>(i * 3), 0, 2, 2}, kHalfRed); };
  // All squares share rows 0 and 1, so each is stored over a backdrop holding the ones before it.
  // Empty slots are taken in order, which puts command i in slot i.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(s.draw(command(i)));
  for (std::size_t i = 0; i < kReferenceMemoSlots; ++i) EXPECT_EQ(memo.slots()[i].rect.x, i * 3);
  // Using the first again leaves the second the oldest.
  s.clear(kWhite);
  // Command 0 is the one stored over an all-white surface, so after the clear it can hit. The hit
  // makes its slot the newest.
  ASSERT_TRUE(s.draw(command(0)));
  ASSERT_EQ(memo.command_hits, 1u);
  ASSERT_TRUE(s.draw(command(16)));
  EXPECT_EQ(memo.slots()[0].rect.x, 0u);
  // The second slot now holds command 16, at 16 * 3 = 48.
  EXPECT_EQ(memo.slots()[1].rect.x, 48u);
  // Still 16 buffers: the new square has the same 16 bytes as the old one, so its buffer is
  // reused.
  EXPECT_EQ(allocator.held, 16);
}

TEST(ReferenceMemo, AllocationFailuresAreAbsorbed) {
  TestAllocator allocator;
  allocator.refuse = true;
  ReferenceRenderMemo memo(allocator, 7, 1);
  TestSurface s(16, 16, kWhite);
  s.surface().setMemo(&memo);
  for (int round = 0; round < 2; ++round) {
    s.clear(kWhite);
    ASSERT_TRUE(s.draw(fillRect({2, 2, 4, 4}, kHalfRed)));
    // The pixels are right in both rounds although nothing could be kept: 255 halved over white
    // rounds to 128.
    EXPECT_EQ(s.at(3, 3), (Rgba8{255, 128, 128, 255}));
  }
  EXPECT_EQ(memo.command_hits, 0u);
  // A slot whose allocation failed must not look filled, or a later probe could match it.
  EXPECT_EQ(memo.slots()[0].valid, 0);
}

ImageScaleKey copyKey(std::uint64_t fingerprint, std::uint64_t width, std::uint64_t height) {
  // Fields not set here keep their defaults, so keys differ just by fingerprint and size.
  ImageScaleKey key;
  key.image_fingerprint = fingerprint;
  key.copy_width = width;
  key.copy_height = height;
  return key;
}

TEST(ReferenceMemo, ImageCopiesStayWithinTheirBudget) {
  TestAllocator allocator;
  ReferenceRenderMemo memo(allocator, 7, 1);
  // Six copies of 8 MiB fill the 48 MiB; a seventh evicts the oldest.
  for (std::uint64_t i = 0; i < 6; ++i) ASSERT_NE(memo.storeImageScale(copyKey(i, 2048, 1024)), nullptr);
  // 2048 * 1024 is exactly the largest copy allowed, 2,097,152 pixels or 8 MiB, and six of them
  // reach the limit without passing it.
  EXPECT_EQ(memo.image_bytes, kImageScaleBytesLimit);
  ASSERT_NE(memo.findImageScale(copyKey(0, 2048, 1024)), nullptr);  // 1 is now the oldest
  ASSERT_NE(memo.storeImageScale(copyKey(6, 2048, 1024)), nullptr);
  EXPECT_EQ(memo.image_bytes, kImageScaleBytesLimit);
  // The lookup above renewed copy 0, so copy 1 was the one evicted for copy 6.
  EXPECT_EQ(memo.findImageScale(copyKey(1, 2048, 1024)), nullptr);
  EXPECT_NE(memo.findImageScale(copyKey(0, 2048, 1024)), nullptr);
  // Too large or empty: never stored, nothing evicted.
  EXPECT_EQ(memo.storeImageScale(copyKey(8, 2048, 1025)), nullptr);
  EXPECT_EQ(memo.storeImageScale(copyKey(8, 0, 10)), nullptr);
  // The product, 2 to the 80th, does not fit 64 bits, so the overflow check has to refuse it.
  EXPECT_EQ(memo.storeImageScale(copyKey(8, 1ull << 40, 1ull << 40)), nullptr);
  EXPECT_EQ(allocator.held, 6);
  // Room is made first; a failed allocation then keeps nothing.
  allocator.refuse = true;
  // Only 64 bytes are asked for, but the budget is full, so one 8 MiB copy is evicted before the
  // allocation is refused.
  EXPECT_EQ(memo.storeImageScale(copyKey(9, 4, 4)), nullptr);
  EXPECT_EQ(allocator.held, 5);
  // Five copies of 8 MiB remain, and the refused one added nothing to the total.
  EXPECT_EQ(memo.image_bytes, 40u << 20);
  EXPECT_EQ(memo.findImageScale(copyKey(9, 4, 4)), nullptr);
}

TEST(ReferenceMemo, TwelveImageSlotsAtMost) {
  TestAllocator allocator;
  ReferenceRenderMemo memo(allocator, 7, 1);
  // Thirteen copies of 64 bytes are nowhere near the byte limit, so here the number of slots
  // forces the eviction.
  for (std::uint64_t i = 0; i < 13; ++i) ASSERT_NE(memo.storeImageScale(copyKey(i, 4, 4)), nullptr);
  EXPECT_EQ(allocator.held, 12);
  EXPECT_EQ(memo.findImageScale(copyKey(0, 4, 4)), nullptr);
  // Copy 0 was the oldest and gave its slot to the thirteenth, which leaves copy 1 as the next to
  // go.
  EXPECT_EQ(memo.oldestImageScaleEntry()->key.image_fingerprint, 1u);
}

// A 16 × 8 image: a horizontal ramp of red over opaque blue.
struct RampImage {
  std::vector<std::uint8_t> bytes;
  ReferenceImage image;

  explicit RampImage(std::uint64_t id) : bytes(16 * 8 * 4) {
    for (std::size_t i = 0; i < 16 * 8; ++i) {
      // Red is the column times 16, from 0 to 240, the same in each row; green stays at the
      // vector's 0.
      bytes[i * 4] = static_cast<std::uint8_t>((i % 16) * 16);
      bytes[i * 4 + 2] = 255;
      bytes[i * 4 + 3] = 255;
    }
    image = {id, 16, 8, bytes};
  }
};

CanvasCommand drawImage(std::uint64_t id, Rect dst) {
  CanvasCommand c;
  c.kind = CanvasCommandKind::draw_image;
  c.image = id;
  c.dst = dst;
  c.opacity = 1;
  c.sampling = ImageSampling::linear;
  return c;
}

TEST(ReferenceMemo, ScaledImageCopies) {
  // Holds the pixel bytes for the whole test, while both surfaces draw from the images.
  const RampImage images_held[] = {RampImage(1), RampImage(2), RampImage(3), RampImage(4)};
  const ReferenceImage images[] = {images_held[0].image, images_held[1].image, images_held[2].image,
                                   images_held[3].image};
  const Rect dst{3.25f, 2.5f, 40, 20};
  TestSurface plain(64, 32, kWhite, true, images);
  ASSERT_TRUE(plain.draw(drawImage(1, dst)));

  TestAllocator allocator;
  ReferenceRenderMemo memo(allocator, 7, 1);
  TestSurface cached(64, 32, kWhite, true, images);
  cached.surface().setMemo(&memo);
  for (int round = 0; round < 2; ++round) {
    cached.clear(kWhite);
    ASSERT_TRUE(cached.draw(drawImage(1, dst)));
    EXPECT_EQ(cached.bytes(), plain.bytes());
  }
  // The first round made the copy, the second found it, and both gave the same pixels as drawing
  // without a memo.
  EXPECT_EQ(memo.image_stores, 1u);
  EXPECT_EQ(memo.image_hits, 1u);
  // The fractional placement touches one pixel more each way: columns 3.25 to 43.25 cover 3 to 43,
  // which is 41, and rows 2.5 to 22.5 cover 2 to 22, which is 21.
  EXPECT_EQ(memo.imageSlots()[0].key.copy_width, 41u);
  EXPECT_EQ(memo.imageSlots()[0].key.copy_height, 21u);

  // Clipped by the surface: drawn directly, no copy.
  ASSERT_TRUE(cached.draw(drawImage(2, {40, 20, 40, 20})));
  EXPECT_EQ(memo.image_stores, 1u);
  // The lookup still happens and counts as a miss, the second after image 1's first draw.
  EXPECT_EQ(memo.image_misses, 2u);
  // Two more copies, then none however many images follow.
  ASSERT_TRUE(cached.draw(drawImage(2, dst)));
  ASSERT_TRUE(cached.draw(drawImage(3, dst)));
  ASSERT_TRUE(cached.draw(drawImage(4, dst)));
  // Images 2 and 3 bring the count to kImageScaleMaxStores, so image 4 is drawn without a copy.
  EXPECT_EQ(memo.image_stores, 3u);
  // The three buffers are the image copies; drawing images added no command entries, even with a
  // minimum area of 1.
  EXPECT_EQ(allocator.held, 3);
}

TEST(ReferenceMemo, WithoutAMemoNothingIsProbed) {
  TestSurface s(8, 8, kWhite);
  EXPECT_FALSE(memoProbe(s.surface(), {0, 0, 8, 8}, 0, 1).has_value());
  EXPECT_FALSE(memoReplay(s.surface(), std::nullopt, {0, 0, 8, 8}));
  // With no probe this returns without touching the surface, as the empty box below confirms.
  memoStore(s.surface(), std::nullopt, {0, 0, 8, 8});
  EXPECT_EQ(s.changed(kWhite), TestSurface::Box{});
}

TEST(ReferenceMemo, PaintHashesDifferByEveryField) {
  const auto hashOf = [](const Paint& paint) {
    // One seed for all paints, so a difference in the result comes from the paint alone.
    Wyhash h(3);
    referenceMemoHashValue(h, paint);
    return h.final();
  };
  const GradientStop stops[] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  // Differs from the first list just in the last offset, 0.5 instead of 1.
  const GradientStop moved[] = {{0, {1, 0, 0, 1}}, {0.5f, {0, 0, 1, 1}}};
  Paint solid = render_fixture::solid({1, 0, 0, 1});
  Paint gradient;
  gradient.kind = PaintKind::linear_gradient;
  gradient.gradient = {{0, 0}, {10, 0}, stops};
  Paint shifted = gradient;
  shifted.gradient.stops = moved;
  Paint longer = gradient;
  longer.gradient.end = {11, 0};
  const std::uint64_t hashes[] = {hashOf(solid), hashOf(gradient), hashOf(shifted), hashOf(longer)};
  // Compares each pair once, six in all for the four paints.
  for (std::size_t i = 0; i < std::size(hashes); ++i) {
    for (std::size_t j = i + 1; j < std::size(hashes); ++j) EXPECT_NE(hashes[i], hashes[j]);
  }
  // The solid colour of a gradient paint takes no part.
  Paint tinted = gradient;
  tinted.color = {0, 1, 0, 1};
  // The hash follows the paint's kind, so a leftover solid colour does not cost a gradient its
  // hit.
  EXPECT_EQ(hashOf(tinted), hashOf(gradient));
}

}  // namespace
}  // namespace teskar
