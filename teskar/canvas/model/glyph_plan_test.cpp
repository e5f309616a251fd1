/*
 * Plans glyphs from hand-made draw_text commands and checks the keys, their order and the glyph
 * indexes that come out. The atlas tests cover bins, font fallback, hashing, the walk over UTF-8
 * text and the agreement of indexed and linear lookup. Cache plans are then made against resident
 * lists to check which glyphs are retained or evicted.
 */
#include "teskar/canvas/model/glyph_plan.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "teskar/canvas/model/canvas_command_fixture.hpp"

namespace teskar {
namespace {

using testing::drawText;

// Keeps planning order, so comparing two results also compares the order of first use.
std::vector<GlyphKey> keysOf(const GlyphAtlasList& list) {
  std::vector<GlyphKey> keys;
  for (const GlyphAtlasEntry& e : list) keys.push_back(e.key);
  return keys;
}

TEST(GlyphAtlas, QuarterPixelBinsFontFallbackAndSignedZero) {
  // Times four, the x offsets 0.1, 0.2 and 0.3 are 0.4, 0.8 and 1.2, which floor to bins 0, 0 and
  // 1. The last glyph matches the first except that it names its own font 9.
  TextGlyph glyphs[] = {{0, 0, 1, 40, 0.1f, 0, 5}, {0, 1, 1, 40, 0.2f, 0, 5}, {0, 2, 1, 40, 0.3f, 0, 5},
                        {9, 3, 1, 40, 0.1f, 0, 5}};
  CanvasCommand c = drawText(1, "abcd", glyphs);
  // With the origin at 0 the bins come from the glyph offsets alone.
  c.text.x = 0;
  c.text.y = 0;
  auto out = std::make_unique<GlyphAtlasList>();
  ASSERT_TRUE(planGlyphAtlas(std::span(&c, 1), *out));
  // 0.1 and 0.2 share bin 0; 0.3 is bin 1; font 0 took the command's font 1.
  ASSERT_EQ(out->size(), 3u);
  EXPECT_EQ((*out)[0].key, (GlyphKey{1, 40, 14, 0, 0}));
  EXPECT_EQ((*out)[1].key, (GlyphKey{1, 40, 14, 1, 0}));
  // The index is that of the source glyph, so the dropped repeat at 1 is still counted.
  EXPECT_EQ((*out)[1].glyph_index, 2u);
  EXPECT_EQ((*out)[2].key, (GlyphKey{9, 40, 14, 0, 0}));

  const GlyphKey plus{1, 40, 0.0f, 0, 0};
  const GlyphKey minus{1, 40, -0.0f, 0, 0};
  // The two sizes differ in bits yet compare equal; the indexed lookup needs such keys to hash
  // alike.
  EXPECT_EQ(plus, minus);
  EXPECT_EQ(glyphHash(plus), glyphHash(minus));
}

TEST(GlyphAtlas, TextWithoutGlyphRecordsWalksCodePoints) {
  struct Case {
    std::string_view text;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> want;  // glyph, character index
  } cases[] = {
      {"a b", {{'a', 0}, {'b', 2}}},
      {"\xC3\xA9z", {{0xE9, 0}, {'z', 1}}},
      {"a\xE2", {{'a', 0}, {0xFFFD, 1}}},      // sequence cut short by the end
      {"\xF0\x9F", {{0xFFFD, 0}}},
      {"\t\r\n", {}},
  };
  for (const Case& c : cases) {
    // The text is copied so that its end is where the sanitizer watches.
    const auto bytes = std::make_unique<char[]>(c.text.size());
    std::copy(c.text.begin(), c.text.end(), bytes.get());
    CanvasCommand cmd = drawText(1, {bytes.get(), c.text.size()});
    cmd.text.x = 0;
    cmd.text.size = 1;  // characters half a pixel apart
    auto out = std::make_unique<GlyphAtlasList>();
    ASSERT_TRUE(planGlyphAtlas(std::span(&cmd, 1), *out));
    std::vector<std::pair<std::uint32_t, std::uint64_t>> got;
    for (const GlyphAtlasEntry& e : *out) got.emplace_back(e.key.glyph, e.glyph_index);
    EXPECT_EQ(got, c.want) << c.text;
  }
  // 'b' at x = 2 × 14 × 0.5 = 14 from the origin 0.6: bin 2.
  CanvasCommand spaced = drawText(1, "a b");
  spaced.text.x = 0.6f;
  auto out = std::make_unique<GlyphAtlasList>();
  ASSERT_TRUE(planGlyphAtlas(std::span(&spaced, 1), *out));
  EXPECT_EQ((*out)[1].key.x_bin, 2);
}

TEST(GlyphAtlas, IndexedAndLinearPlansAgree) {
  // 200 glyphs: the index is used; the same commands split in runs below
  // the threshold plan linearly.
  std::vector<TextGlyph> glyphs;
  // Glyphs i and i + 70 share glyph id and y, and their x differs by 9.1, so the bin often stays
  // the same. Fonts 0 and 1 both resolve to 1, which makes some of these pairs equal keys and
  // gives the plan repeats to drop.
  for (std::uint32_t i = 0; i < 200; ++i) glyphs.push_back({i % 3, i, 1, i % 70, 0.13f * i, 0.4f * (i % 5), 5});
  const CanvasCommand whole = drawText(1, "x", glyphs);
  auto indexed = std::make_unique<GlyphAtlasList>();
  ASSERT_TRUE(planGlyphAtlas(std::span(&whole, 1), *indexed));
  auto linear = std::make_unique<GlyphAtlasList>();
  for (std::size_t at = 0; at < glyphs.size(); at += 50) {
    const CanvasCommand part = drawText(1, "x", std::span(glyphs).subspan(at, 50));
    for (std::size_t i = 0; i < 50; ++i) {
      const TextGlyph& g = part.text.glyphs[i];
      const GlyphKey key{g.font_id != 0 ? g.font_id : 1, g.glyph_id, 14, quarterPixelBin(part.text.x + g.x),
                         quarterPixelBin(part.text.y + g.y)};
      // A null table makes appendUniqueGlyph scan the list whatever its length. All runs go into
      // one list, so repeats between runs are dropped as well.
      ASSERT_TRUE(appendUniqueGlyph(*linear, key, 0, at + i, nullptr));
    }
  }
  EXPECT_EQ(keysOf(*indexed), keysOf(*linear));
  EXPECT_LT(indexed->size(), 200u);

  // The cache plans of both against the same resident list agree too.
  std::vector<CacheEntry<GlyphKey>> resident;
  for (std::size_t i = 0; i < indexed->size(); i += 3) resident.push_back({(*indexed)[i].key, 99});
  // Font 77 is not in the plan. At frame 100 this glyph is 50 frames old, within the retention of
  // 120, so it adds one action to those of the planned glyphs.
  resident.push_back({GlyphKey{77, 1, 14, 0, 0}, 50});
  auto indexed_cache = std::make_unique<GlyphCache>();
  auto linear_cache = std::make_unique<GlyphCache>();
  ASSERT_TRUE(planGlyphCache(indexed->span(), resident, 100, 120, *indexed_cache));
  const CacheRetention retention{120};
  ASSERT_TRUE(planCacheActions(
      indexed->size(), [&](std::size_t i) { return (*indexed)[i].key; }, resident, 100, *linear_cache,
      Error::GlyphAtlasCacheListFull, &retention));
  ASSERT_EQ(indexed_cache->actions.size(), linear_cache->actions.size());
  for (std::size_t i = 0; i < linear_cache->actions.size(); ++i) {
    const auto& x = indexed_cache->actions[i];
    const auto& y = linear_cache->actions[i];
    EXPECT_TRUE(x.identity == y.identity && x.action == y.action && x.previous == y.previous &&
                x.has_previous == y.has_previous && x.current == y.current)
        << i;
  }
  EXPECT_EQ(indexed_cache->actions.size(), indexed->size() + 1);  // one unused resident glyph stays
}

TEST(GlyphCache, UnusedGlyphsStayResidentForTheRetention) {
  const GlyphKey used{1, 65, 14, 0, 0};
  const GlyphKey idle{1, 66, 14, 0, 0};
  const GlyphAtlasEntry plan[] = {{used, 0, 0}};
  // The bound is inclusive: at frame 1000 and retention 120, an age of 120 stays and 121 goes.
  // With retention 0 a glyph last used one frame ago goes at once.
  struct Case {
    std::uint64_t last_used;
    std::uint64_t retention;
    CacheActionKind want;
  } cases[] = {
      {1000 - 120, 120, CacheActionKind::retain},
      {1000 - 121, 120, CacheActionKind::evict},
      {1000 - 1, 0, CacheActionKind::evict},
      {1005, 120, CacheActionKind::retain},  // a later frame index also stays
  };
  for (const Case& c : cases) {
    // The used glyph was last used at frame 3, far beyond the retention, so only its place in the
    // plan can keep it. It stands second so that previous has to be 1, its index in this list.
    const CacheEntry<GlyphKey> resident[] = {{idle, c.last_used}, {used, 3}};
    auto out = std::make_unique<GlyphCache>();
    ASSERT_TRUE(planGlyphCache(plan, resident, 1000, c.retention, *out));
    ASSERT_EQ(out->actions.size(), 2u);
    EXPECT_EQ(out->actions[0].action, CacheActionKind::retain);
    EXPECT_EQ(out->actions[0].previous, 1u);
    const CacheAction<GlyphKey>& a = out->actions[1];
    EXPECT_EQ(a.action, c.want) << c.last_used;
    EXPECT_EQ(a.previous, 0u);
    EXPECT_FALSE(a.has_current);
    // A glyph that stays keeps its old frame index in the cache list.
    EXPECT_EQ(out->entries.size(), c.want == CacheActionKind::retain ? 2u : 1u);
    if (out->entries.size() == 2) {
      // Were the index refreshed, an unused glyph would never grow old enough to be evicted.
      EXPECT_EQ(out->entries[1].frame_index, c.last_used);
    }
  }
}

}  // namespace
}  // namespace teskar
