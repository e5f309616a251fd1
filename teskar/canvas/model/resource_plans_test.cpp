/*
 * Runs the planners on small hand-built frames and checks the entries, united bounds and
 * fingerprints they produce. The cache tests then feed identities to planCacheActions and check
 * its upload, retain and evict actions, that indexed and linear lookups agree, and that a full
 * list reports the error passed in.
 */
#include "teskar/canvas/model/resource_plans.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/render_fingerprints.hpp"

namespace teskar {
namespace {

using testing::fillRect;

// Builds a filled rectangle with an identity transform, so opacity and clip alone decide whether
// it needs a layer. Key 0 means no key, and the clip is not applied to the bounds.
RenderCommand rc(std::uint64_t key, Rect bounds, float opacity = 1, std::optional<Rect> clip = std::nullopt) {
  RenderCommand r;
  r.command = fillRect(key, bounds);
  r.key = key;
  r.key_present = key != 0;
  r.opacity = opacity;
  r.clip_present = clip.has_value();
  r.clip = clip.value_or(Rect{});
  r.local_bounds = bounds;
  r.bounds = bounds;
  return r;
}

TEST(LayerPlan, RunsShareOneStateAndBreakOnAnyChange) {
  const Rect clip{0, 0, 50, 50};
  auto layers = std::make_unique<RenderLayerList>();
  std::vector<RenderCommand> run = {rc(1, {0, 0, 5, 5}, 1, clip), rc(2, {5, 0, 5, 5}, 1, clip),
                                    rc(3, {10, 0, 5, 5}, 1, clip)};
  ASSERT_TRUE(planLayers(run, *layers));
  ASSERT_EQ(layers->size(), 1u);
  EXPECT_EQ((*layers)[0].count, 3u);
  // Three boxes 5 wide, starting at x 0, 5 and 10, unite to a width of 15.
  EXPECT_EQ((*layers)[0].bounds, (Rect{0, 0, 15, 5}));
  EXPECT_FALSE((*layers)[0].key_present);  // the keys differ

  // Changing the middle command splits the run into three layers of one command. The third matches
  // the first in state but cannot rejoin it, since only the latest layer is extended.
  run[1].opacity = 0.5f;
  ASSERT_TRUE(planLayers(run, *layers));
  EXPECT_EQ(layers->size(), 3u);

  // Identity state needs no layer.
  const std::vector<RenderCommand> plain = {rc(1, {0, 0, 5, 5}), rc(2, {0, 0, 5, 5})};
  ASSERT_TRUE(planLayers(plain, *layers));
  EXPECT_TRUE(layers->empty());
}

TEST(ImagePlan, CommandsOfOneImageShareAnEntry) {
  const std::uint8_t pixels[] = {1, 2, 3, 4};
  const RenderImageResource known{42, {7, 8}, 0, pixels};
  std::vector<RenderCommand> commands = {rc(1, {0, 0, 10, 10}), rc(2, {20, 0, 10, 10}), rc(3, {0, 0, 1, 1})};
  // The helper makes filled rectangles, which planImages skips, so the kind is switched here.
  for (RenderCommand& c : commands) c.command.kind = CanvasCommandKind::draw_image;
  commands[0].command.image = commands[1].command.image = 42;
  commands[2].command.image = 43;  // not in the frame's image list
  auto plans = std::make_unique<RenderImagePlanList>();
  ASSERT_TRUE(planImages(commands, std::span(&known, 1), *plans));
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[0].use_count, 2u);
  // The union spans from x 0 to 30, including the gap between 10 and 20 that neither command
  // paints.
  EXPECT_EQ((*plans)[0].bounds, (Rect{0, 0, 30, 10}));
  EXPECT_EQ((*plans)[0].pixels.size(), 4u);
  EXPECT_EQ((*plans)[0].fingerprint, renderImageFingerprintForResource(42, &known));
  // Image 43 has no resource, yet it is planned, with empty pixels and a fingerprint of its id
  // alone.
  EXPECT_TRUE((*plans)[1].pixels.empty());
  EXPECT_EQ((*plans)[1].fingerprint, renderImageFingerprintForResource(43, nullptr));

  // A fingerprint the holder already folded is taken as it is.
  RenderImageResource remembered = known;
  remembered.fingerprint = 0x1234;
  remembered.fingerprint_present = 1;
  ASSERT_TRUE(planImages(commands, std::span(&remembered, 1), *plans));
  EXPECT_EQ((*plans)[0].fingerprint, 0x1234u);
}

TEST(ResourcePlan, GradientsImagesTextsAndEffectsNeedResources) {
  const GradientStop stops[] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  CanvasCommand shadow = testing::makeCommand(CanvasCommandKind::shadow, 9);
  shadow.rect = {10, 10, -5, 5};
  shadow.offset = {1, 2};
  shadow.spread = -2;
  shadow.blur = 3;
  // The solid rectangle needs no resource, so the first entry is the gradient at display-list
  // position 1. Positions count every command, not just those with an entry.
  const std::vector<CanvasCommand> list = {fillRect(1, {0, 0, 5, 5}), testing::gradientRect(2, stops),
                                           testing::drawText(0, "hi"), shadow};
  auto resources = std::make_unique<RenderResourceList>();
  ASSERT_TRUE(planResources(list, *resources));
  ASSERT_EQ(resources->size(), 3u);
  EXPECT_EQ((*resources)[0].kind, RenderResourceKind::gradient);
  EXPECT_EQ((*resources)[0].position, 1u);
  EXPECT_EQ((*resources)[1].kind, RenderResourceKind::text);
  EXPECT_EQ((*resources)[1].text, "hi");
  EXPECT_EQ((*resources)[2].kind, RenderResourceKind::shadow);
  // The negative width first standardises to {5, 10, 5, 5}, and the offset moves that to {6, 12,
  // 5, 5}. Growing each side by 5 gives x 1, y 7 and a size of 5 + 10 = 15.
  EXPECT_EQ((*resources)[2].bounds, (Rect{1, 7, 15, 15}));  // moved by the offset, grown by 2 + 3

  auto effects = std::make_unique<RenderVisualEffectList>();
  ASSERT_TRUE(planVisualEffects(list, *effects));
  ASSERT_EQ(effects->size(), 1u);
  EXPECT_EQ((*effects)[0].kind, VisualEffectKind::shadow);
  // The shadow appears in both families, and one fingerprint serves both.
  EXPECT_EQ((*effects)[0].fingerprint, (*resources)[2].fingerprint);
}

TEST(CacheScheme, UploadsRetainsAndEvicts) {
  const ImageIdentity a{1, 10}, b{2, 20}, gone{3, 30};
  const ImageIdentity plan[] = {a, b, a};
  auto out = std::make_unique<ImageCache>();
  auto at = [&](std::size_t i) { return plan[i]; };

  // With nothing resident, both distinct identities have to be uploaded.
  ASSERT_TRUE(planCacheActions(3, at, {}, 5, *out, Error::ImageCacheListFull));
  ASSERT_EQ(out->actions.size(), 2u);  // the repeated identity is planned once
  for (const auto& action : out->actions) EXPECT_EQ(action.action, CacheActionKind::upload);

  // The unplanned identity stands first, so b has index 1 both here and in the plan, and the
  // evicted entry has index 0.
  const CacheEntry<ImageIdentity> resident[] = {{gone, 4}, {b, 4}};
  ASSERT_TRUE(planCacheActions(3, at, resident, 5, *out, Error::ImageCacheListFull));
  ASSERT_EQ(out->actions.size(), 3u);
  EXPECT_EQ(out->actions[0].action, CacheActionKind::upload);
  EXPECT_EQ(out->actions[1].action, CacheActionKind::retain);
  // previous is the index among the resident entries and current the index in the plan.
  EXPECT_EQ(out->actions[1].previous, 1u);
  EXPECT_EQ(out->actions[1].current, 1u);
  // Evictions follow the planned identities, although the evicted entry comes first among the
  // residents.
  EXPECT_EQ(out->actions[2].action, CacheActionKind::evict);
  EXPECT_EQ(out->actions[2].previous, 0u);
  EXPECT_FALSE(out->actions[2].has_current);
  // The new entries are a and b: the evicted one is gone, and the uploaded one carries the frame
  // number 5 passed in.
  EXPECT_EQ(out->entries.size(), 2u);
  EXPECT_EQ(out->entries[0].frame_index, 5u);
}

TEST(CacheScheme, IndexedLookupsGiveTheLinearResults) {
  // 300 planned layers against 200 resident ones, with repeats on both sides.
  std::vector<LayerIdentity> plan;
  for (std::uint64_t i = 0; i < 300; ++i) plan.push_back({i % 7 == 0 ? i % 50 : 0, i % 90, i % 11, i % 7 == 0});
  std::vector<CacheEntry<LayerIdentity>> resident;
  for (std::uint64_t i = 0; i < 200; ++i) resident.push_back({{i % 5 == 0 ? i % 60 : 0, i % 120, i % 11, i % 5 == 0}, i});
  // Index 1 gives {0, 1, 1, false} in both lists, a match, while planned index 100 gives {0, 10,
  // 1, false}, which no resident has. Both hits and misses are thus compared.
  auto at = [&](std::size_t i) { return plan[i]; };
  auto linear = std::make_unique<LayerCache>();
  auto indexed = std::make_unique<LayerCache>();
  // Called without tables, this gives the reference result for the indexed call below.
  ASSERT_TRUE(planCacheActions(plan.size(), at, resident, 9, *linear, Error::LayerCacheListFull));
  const CacheIndexTables* tables = resourceCacheIndex(plan.size(), resident.size());
  ASSERT_NE(tables, nullptr);
  ASSERT_TRUE(planCacheActions(plan.size(), at, resident, 9, *indexed, Error::LayerCacheListFull, nullptr, tables));
  ASSERT_EQ(linear->actions.size(), indexed->actions.size());
  for (std::size_t i = 0; i < linear->actions.size(); ++i) {
    const auto& x = linear->actions[i];
    const auto& y = indexed->actions[i];
    // Actions are compared by position, so the indexed lookup must also keep their order.
    EXPECT_TRUE(x.identity == y.identity && x.action == y.action && x.previous == y.previous &&
                x.current == y.current && x.has_previous == y.has_previous)
        << i;
  }
  // Both lists must be short for the tables to be withheld; 63 entries each is still below the
  // threshold.
  EXPECT_EQ(resourceCacheIndex(63, 63), nullptr);
}

TEST(CacheScheme, OverflowFailsWithTheFamilyError) {
  std::vector<PipelineIdentity> plan;
  // The nine kinds are all different, so none merge as repeats and nine uploads are asked for,
  // more than the pipeline list takes.
  for (int i = 0; i < 9; ++i) plan.push_back({static_cast<RenderPipelineKind>(i)});
  auto out = std::make_unique<PipelineCache>();
  EXPECT_EQ(planCacheActions(plan.size(), [&](std::size_t i) { return plan[i]; }, {}, 1, *out,
                             Error::RenderPipelineCacheListFull)
                .error(),
            Error::RenderPipelineCacheListFull);
}

}  // namespace
}  // namespace teskar
