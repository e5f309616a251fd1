/*
 * Checks the diagnostics, budget flags, profile and copied figures on frames built by hand. Each
 * test fills the fixture's lists, calls frame() to attach them and compares the results with sums
 * worked out from the weights and thresholds. Several cases sit right on a threshold, so changing
 * a weight or a comparison shows up here.
 */
#include "teskar/canvas/model/frame_diagnostics.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "teskar/canvas/model/frame_figures.hpp"

namespace teskar {
namespace {

// A frame over hand-made plan lists, so that each figure can be set alone.
struct FrameFixture {
  std::vector<RenderCommand> commands;
  std::vector<RenderBatch> batches;
  std::vector<CacheAction<ResourceIdentity>> resource_actions;
  std::vector<RenderVisualEffect> effects;
  std::vector<RenderLayer> layers;
  std::vector<CanvasFrameChange> changes;
  CanvasFrame f;

  FrameFixture() {
    f.width = 100;
    f.height = 100;
  }

  // Attaches the lists as they are now. Call it again after resizing a list: the frame holds
  // views, which keep the old length and may point at storage the vector has given up. The fixture
  // must outlive the returned reference.
  CanvasFrame& frame() {
    f.pass.commands = commands;
    f.pass.batches = batches;
    f.resources.actions = resource_actions;
    f.visual_effects.plans = effects;
    f.layers.plans = layers;
    f.changes = changes;
    return f;
  }

  void dirty(Rect r) { f.dirty_bounds = {r, 1}; }
  // A default action counts as an upload, so n of them give an upload count of n.
  void uploads(std::size_t n) { resource_actions.assign(n, CacheAction<ResourceIdentity>{}); }
};

// No dirty bounds are set, so the dirty ratio is 0 and the high risk comes from the repaint flag
// alone.
TEST(CanvasFrameProfile, FullRepaintIsAlwaysHigh) {
  FrameFixture x;
  x.f.full_repaint = 1;
  const CanvasFrameProfile p = profile(x.frame());
  // No batches: encoder commands 2, plus the 25 of a full repaint.
  EXPECT_EQ(p.work_units, 27u);
  EXPECT_EQ(p.risk, CanvasFrameRisk::high);
  EXPECT_TRUE(p.requires_render);
}

// 20 uploads would be high risk in a frame that renders; here the profile returns before weighing
// them, yet still reports their count.
TEST(CanvasFrameProfile, NothingToRenderIsIdleWhateverThePlansHold) {
  FrameFixture x;
  x.uploads(20);
  x.effects.resize(3);
  x.commands.resize(5);
  const CanvasFrameProfile p = profile(x.frame());
  EXPECT_EQ(p.work_units, 0u);
  EXPECT_EQ(p.risk, CanvasFrameRisk::idle);
  EXPECT_EQ(p.upload_count, 20u);
  EXPECT_EQ(p.dirty_ratio, 0.0f);
}

// The surface is 100 by 100, so a dirty width of 30 at full height is ratio 0.3. The cases with 51
// and 131 commands reach exactly 80 and 160 units, the first values of the moderate and high
// classes.
TEST(CanvasFrameProfile, DirtyRatioDecidesTheBonusAndTheRisk) {
  struct Case {
    const char* name;
    Rect dirty;
    std::size_t commands;
    std::uint64_t units;
    CanvasFrameRisk risk;
  };
  // Two uploads (24 units) and no batches: encoder commands = 2 + 2 + 1 for
  // the dirty bounds; units = render commands + 5 + 24 before the bonus.
  const Case cases[] = {
      {"ratio 0.3 gets the bonus", {0, 0, 30, 100}, 11, 11 + 5 + 24 + 10, CanvasFrameRisk::moderate},
      {"ratio 0.1 is low", {0, 0, 10, 100}, 11, 11 + 5 + 24, CanvasFrameRisk::low},
      {"80 units is moderate", {0, 0, 10, 100}, 51, 51 + 5 + 24, CanvasFrameRisk::moderate},
      {"160 units is high", {0, 0, 10, 100}, 131, 131 + 5 + 24, CanvasFrameRisk::high},
      {"ratio 0.75 is high", {0, 0, 75, 100}, 11, 11 + 5 + 24 + 25, CanvasFrameRisk::high},
      {"negative size counts by magnitude", {30, 100, -30, -100}, 11, 11 + 5 + 24 + 10, CanvasFrameRisk::moderate},
  };
  for (const Case& c : cases) {
    FrameFixture x;
    x.uploads(2);
    x.commands.resize(c.commands);
    x.dirty(c.dirty);
    const CanvasFrameProfile p = profile(x.frame());
    EXPECT_EQ(p.work_units, c.units) << c.name;
    EXPECT_EQ(p.risk, c.risk) << c.name;
  }
}

// A zero width or a NaN height gives a surface area of 0, and the dirty area of 5 by 4 is still 20
// with either sign. The last case covers 40000 of 10000, a ratio of 4 before clamping.
TEST(CanvasFrameProfile, AreasAndRatio) {
  FrameFixture x;
  x.f.width = 0;
  x.dirty({0, 0, 5, 4});
  CanvasFrameProfile p = profile(x.frame());
  EXPECT_EQ(p.surface_area, 0.0f);
  EXPECT_EQ(p.dirty_area, 20.0f);
  EXPECT_EQ(p.dirty_ratio, 1.0f);

  FrameFixture y;
  y.f.height = std::numeric_limits<float>::quiet_NaN();
  y.dirty({0, 0, -5, -4});
  p = profile(y.frame());
  EXPECT_EQ(p.surface_area, 0.0f);
  EXPECT_EQ(p.dirty_area, 20.0f);

  FrameFixture z;
  z.dirty({0, 0, 200, 200});
  EXPECT_EQ(profile(z.frame()).dirty_ratio, 1.0f);  // clamped
}

// The first frame has a ratio of only 0.0001, so its moderate risk comes from the effect being
// there.
TEST(CanvasFrameProfile, EffectsAndBlurs) {
  FrameFixture x;
  x.effects = {RenderVisualEffect{}};
  x.dirty({0, 0, 1, 1});
  EXPECT_EQ(profile(x.frame()).risk, CanvasFrameRisk::moderate);  // any effect
  x.effects[0].kind = VisualEffectKind::blur;
  x.dirty({0, 0, 50, 50});  // ratio 0.25 with a blur
  const CanvasFrameProfile p = profile(x.frame());
  EXPECT_EQ(p.risk, CanvasFrameRisk::high);
  // The 3 are encoder commands, 2 that are always there and 1 for the dirty bounds; then 24 for
  // the blur and 10 for reaching ratio 0.25.
  EXPECT_EQ(p.work_units, 0 + 3 + 24 + 10u);
}

// Limits 0 and 22 are the first and last compared, so this also pins the order of the figures. The
// budget is edited after frame(), which does not touch it.
TEST(FrameBudget, LimitZeroNeverSetsAndOnlyAnExcessDoes) {
  FrameFixture x;
  x.commands.resize(4);
  x.changes.resize(3);
  x.f.full_repaint = 1;
  CanvasFrame& f = x.frame();
  EXPECT_EQ(budgetStatus(f).count(), 0u);  // every limit 0
  f.budget.limits[0] = 4;                  // render commands = limit
  f.budget.limits[22] = 2;                 // changes one above
  const CanvasFrameBudgetStatus s = budgetStatus(f);
  EXPECT_FALSE(s.over[0]);
  EXPECT_TRUE(s.over[22]);
  EXPECT_EQ(s.count(), 1u);
  EXPECT_EQ(s.bits(), 1u << 22);
}

TEST(FrameDiagnostics, LayersBindsAndDraws) {
  using P = RenderPipelineKind;
  FrameFixture x;
  RenderLayer plain;
  RenderLayer faded;
  faded.opacity = 0.5f;
  faded.clip_present = 1;
  // One changed element is enough to make the transform differ from identity.
  faded.transform[4] = 3;
  x.layers = {plain, faded};
  // Four batches in three runs of one pipeline: two solid, one text, one solid. Hence 3 binds but
  // 4 draws once there is something to render.
  for (P kind : {P::solid, P::solid, P::text, P::solid}) x.batches.push_back({0, 1, 1, 0, {}, {}, kind});
  CanvasFrameDiagnostics d = diagnosticsWithoutBudgetStatus(x.frame());
  EXPECT_EQ(d.encoder_bind_pipeline_count, 0u);  // nothing to render
  EXPECT_EQ(d.encoder_draw_batch_count, 0u);
  EXPECT_EQ(d.layer_count, 2u);
  // All three come from the faded layer; the plain one adds to none of these counters.
  EXPECT_EQ(d.layer_opacity_count + d.layer_clip_count + d.layer_transform_count, 3u);
  x.dirty({0, 0, 1, 1});
  d = diagnosticsWithoutBudgetStatus(x.frame());
  EXPECT_EQ(d.encoder_bind_pipeline_count, 3u);
  EXPECT_EQ(d.encoder_draw_batch_count, 4u);
  EXPECT_TRUE(d.representable);
}

TEST(FrameFigures, CopiedFromOneFrameWithDerivedBudgetFlags) {
  FrameFixture x;
  x.commands.resize(2);
  x.dirty({1, 2, 3, 4});
  CanvasFrame& f = x.frame();
  // Two render commands against a limit of 1 set bit 0, which gives flags of 1.
  f.budget.limits[0] = 1;
  const CanvasFrameFigures figures = canvasFrameFigures(f);
  EXPECT_TRUE(figures.requires_render);
  EXPECT_FALSE(figures.full_repaint);
  EXPECT_TRUE(figures.has_dirty_bounds);
  EXPECT_EQ(figures.dirty_bounds, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(figures.over_budget_flags, 1u);
  GpuSurfaceFrame record;
  putCanvasFrameFigures(figures, record);
  EXPECT_EQ(record.over_budget_count, 1u);
  EXPECT_FALSE(record.status.budget_ok);
  EXPECT_EQ(record.status.gpu_packet_representable, 1);
  // 2 that every frame has and 1 for the dirty bounds.
  EXPECT_EQ(record.counts.encoder_command_count, 3u);
}

}  // namespace
}  // namespace teskar
