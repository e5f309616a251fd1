/*
 * Checks how single render commands become packet commands and how a whole frame is counted. The
 * conversion tests wrap display-list commands with rendered() and compare the resulting kind,
 * shape, pipeline and resource flags. The summary tests build frames by hand through PassFixture
 * and vary the full-repaint flag and the dirty bounds, which decide the update mode and which
 * commands are counted. The last test needs no frame, since pipeline binds depend on the batch
 * list alone.
 */
#include "teskar/canvas/model/gpu_command.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "teskar/canvas/model/canvas_command_fixture.hpp"

namespace teskar {
namespace {

using K = CanvasCommandKind;
using testing::fillRect;
using testing::makeCommand;

// The key comes from the command's diff id, and an id of 0 yields an unkeyed command. The bounds
// are independent of the command's own geometry, so a test can place a command anywhere relative
// to the dirty area.
RenderCommand rendered(const CanvasCommand& c, Rect bounds = {0, 0, 10, 10}) {
  RenderCommand rc;
  rc.command = c;
  rc.key = c.diff_id;
  rc.key_present = c.diff_id != 0;
  rc.bounds = bounds;
  rc.local_bounds = bounds;
  return rc;
}

const GradientStop kStops[] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
const PathElement kTriangle[] = {
    {PathVerb::move_to, {{0, 0}}}, {PathVerb::line_to, {{10, 0}}}, {PathVerb::line_to, {{0, 10}}}};

TEST(GpuCommandConversion, KindsShapesAndResourceUse) {
  struct Case {
    const char* name;
    CanvasCommand command;
    CanvasGpuKind kind;
    CanvasGpuShape shape;
    RenderPipelineKind pipeline;
    bool cached_resource;
  };
  // A line takes its paint from the stroke, so the gradient has to be set there for the command to
  // convert to the gradient kind.
  CanvasCommand stroke_line = makeCommand(K::draw_line, 3);
  stroke_line.stroke = {{PaintKind::linear_gradient, {}, {{0, 0}, {1, 0}, kStops}}, 2};
  CanvasCommand rounded = makeCommand(K::fill_rounded_rect, 4);
  CanvasCommand shadow = makeCommand(K::shadow, 5);
  // The cached_resource column is true as soon as one resource flag is set: a gradient is enough,
  // while solid rectangles set none. The push_clip row stands for the state kinds, which no packet
  // command represents.
  const Case cases[] = {
      {"solid fill_rect", fillRect(1, {0, 0, 5, 5}), CanvasGpuKind::fill_rect_solid, CanvasGpuShape::rect,
       RenderPipelineKind::solid, false},
      {"gradient fill_rect", testing::gradientRect(2, kStops), CanvasGpuKind::fill_rect_gradient,
       CanvasGpuShape::rect, RenderPipelineKind::gradient, true},
      {"gradient draw_line", stroke_line, CanvasGpuKind::draw_line_gradient, CanvasGpuShape::line,
       RenderPipelineKind::gradient, true},
      {"solid fill_rounded_rect", rounded, CanvasGpuKind::fill_rounded_rect_solid, CanvasGpuShape::rounded_rect,
       RenderPipelineKind::solid, false},
      {"solid fill_path", testing::fillPath(6, kTriangle), CanvasGpuKind::fill_path, CanvasGpuShape::path,
       RenderPipelineKind::path, true},
      {"draw_text", testing::drawText(7, "hi"), CanvasGpuKind::draw_text, CanvasGpuShape::none,
       RenderPipelineKind::text, true},
      {"shadow", shadow, CanvasGpuKind::shadow, CanvasGpuShape::none, RenderPipelineKind::shadow, true},
      {"push_clip", makeCommand(K::push_clip), CanvasGpuKind::unsupported, CanvasGpuShape::none,
       RenderPipelineKind::solid, false},
  };
  for (const Case& c : cases) {
    // A nonzero index shows that the argument is carried through, because the field would be 0 by
    // default.
    const CanvasGpuCommand g = canvasGpuCommandFromRenderCommand(rendered(c.command), 9);
    EXPECT_EQ(g.cls.kind, c.kind) << c.name;
    EXPECT_EQ(g.shape, c.shape) << c.name;
    EXPECT_EQ(g.cls.pipeline, c.pipeline) << c.name;
    EXPECT_EQ(g.cls.cachedResource(), c.cached_resource) << c.name;
    // The flag is compared with a bool, so it has to be exactly 0 or 1.
    EXPECT_EQ(g.cls.representable, c.kind != CanvasGpuKind::unsupported) << c.name;
    EXPECT_EQ(g.index, 9u) << c.name;
  }
}

TEST(GpuCommandConversion, FlagsAndNormalisedGeometry) {
  // A negative size extends back from the origin: x runs from 10 to 6 and y from 10 to 4, which
  // normalises to origin (6, 4) and size 4 by 6.
  const CanvasGpuCommand solid = canvasGpuCommandFromRenderCommand(rendered(fillRect(1, {10, 10, -4, -6})), 0);
  EXPECT_EQ(solid.command.rect, (Rect{6, 4, 4, 6}));
  EXPECT_FALSE(solid.cls.uses_path_geometry || solid.cls.uses_image || solid.cls.uses_resource);
  EXPECT_EQ(solid.key, 1u);
  EXPECT_TRUE(solid.key_present);

  CanvasCommand path = makeCommand(K::stroke_path);
  path.round_cap = true;
  path.elements = kTriangle;
  const CanvasGpuClass stroked = canvasGpuCommandFromRenderCommand(rendered(path), 0).cls;
  EXPECT_TRUE(stroked.round_cap);
  EXPECT_TRUE(stroked.uses_path_geometry);

  CanvasCommand text = testing::drawText(2, "a");
  EXPECT_FALSE(canvasGpuCommandFromRenderCommand(rendered(text), 0).cls.text_layout);
  // The same run is converted before and after this line, so the layout flag can only follow
  // has_options.
  text.text.has_options = 1;
  const CanvasGpuClass laid_out = canvasGpuCommandFromRenderCommand(rendered(text), 0).cls;
  EXPECT_TRUE(laid_out.uses_text && laid_out.uses_resource && laid_out.text_layout);
  EXPECT_FALSE(laid_out.visual_effect);

  const CanvasGpuClass image = canvasGpuCommandFromRenderCommand(rendered(makeCommand(K::draw_image)), 0).cls;
  EXPECT_TRUE(image.uses_image && image.uses_resource);
  const CanvasGpuClass blur = canvasGpuCommandFromRenderCommand(rendered(makeCommand(K::blur)), 0).cls;
  EXPECT_TRUE(blur.visual_effect && blur.uses_resource);
}

// A frame over hand-made lists: commands, batches and some cache actions.
struct PassFixture {
  std::vector<RenderCommand> commands;
  std::vector<RenderBatch> batches;
  // Two pipeline actions and one image action make the 3 cache actions the summary tests expect,
  // and show that the count adds up several families.
  std::vector<CacheAction<PipelineIdentity>> pipeline_actions{{}, {}};
  std::vector<CacheAction<ImageIdentity>> image_actions{{}};

  CanvasFrame frame(bool full, std::optional<Rect> dirty) const {
    CanvasFrame f;
    f.pass.commands = commands;
    f.pass.batches = batches;
    f.pass.pipeline_actions = pipeline_actions;
    f.images.actions = image_actions;
    f.full_repaint = full;
    // An absent rectangle becomes an empty one with presence byte 0, which is distinct from dirty
    // bounds that are present but have no area.
    f.dirty_bounds = {dirty.value_or(Rect{}), static_cast<std::uint8_t>(dirty.has_value())};
    return f;
  }
};

TEST(GpuPacketSummary, NothingToRenderCountsNothing) {
  PassFixture p;
  // The frame holds a command, a batch and three cache actions, yet all counts stay 0 because it
  // has neither dirty bounds nor a full repaint.
  p.commands = {rendered(fillRect(1, {0, 0, 10, 10}))};
  p.batches = {{0, 1}};
  const CanvasFrame f = p.frame(false, std::nullopt);
  const CanvasGpuPacketSummary s = gpuPacketSummary(f);
  EXPECT_EQ(s.command_count + s.cache_action_count + s.cached_resource_command_count + s.unsupported_command_count, 0u);
  EXPECT_EQ(s.update_mode, 0);
  EXPECT_EQ(encoderCommandCount(f), 0u);
  EXPECT_EQ(encoderCacheActionCount(f), 0u);
}

TEST(GpuPacketSummary, DirtyRegionCountsOnlyOverlappingCommands) {
  PassFixture p;
  // Against a dirty area from 0 to 100, only the first and third commands overlap. The second
  // starts at x = 100, where the overlap has zero width, and the fourth has no width itself. The
  // clip command still counts as a command as well as an unsupported one.
  p.commands = {
      rendered(fillRect(1, {0, 0, 10, 10}), {0, 0, 10, 10}),
      rendered(testing::gradientRect(2, kStops), {100, 0, 10, 10}),  // touches the dirty edge only
      rendered(makeCommand(K::push_clip), {50, 50, 10, 10}),
      rendered(fillRect(3, {0, 0, 0, 0}), {5, 5, 0, 10}),  // no area
  };
  p.batches = {{0, 1, 1, 0, {}, {}, RenderPipelineKind::solid}, {1, 1, 1, 0, {}, {}, RenderPipelineKind::gradient}};
  // The negative size covers the square from (0, 0) to (100, 100), so the expected counts also
  // need the dirty bounds to be normalised before the overlap test.
  const CanvasFrame incremental = p.frame(false, Rect{100, 100, -100, -100});
  const CanvasGpuPacketSummary s = gpuPacketSummary(incremental);
  EXPECT_EQ(s.update_mode, 1);
  EXPECT_EQ(s.command_count, 2u);
  EXPECT_EQ(s.unsupported_command_count, 1u);
  // The gradient rectangle is the one command here that uses a cached resource, and it lies
  // outside the dirty area.
  EXPECT_EQ(s.cached_resource_command_count, 0u);
  EXPECT_EQ(s.cache_action_count, 3u);
  // 3 cache actions + 2 + 2 binds + 2 batches + 1 for the dirty bounds.
  EXPECT_EQ(encoderCommandCount(incremental), 10u);

  // A full repaint without dirty bounds converts every command.
  const CanvasFrame full = p.frame(true, std::nullopt);
  EXPECT_EQ(gpuPacketSummary(full).command_count, 4u);
  EXPECT_EQ(gpuPacketSummary(full).cached_resource_command_count, 1u);
  EXPECT_EQ(gpuPacketSummary(full).update_mode, 2);
  // One less than the incremental frame, as there are no dirty bounds to add their 1; the number
  // of converted commands does not enter this figure.
  EXPECT_EQ(encoderCommandCount(full), 9u);

  // Dirty bounds without area count no command, only the cache actions.
  const CanvasGpuPacketSummary flat = gpuPacketSummary(p.frame(false, Rect{0, 0, 0, 50}));
  EXPECT_EQ(flat.command_count, 0u);
  EXPECT_EQ(flat.cache_action_count, 3u);
}

TEST(GpuPacketSummary, PipelineBindsFollowKindChanges) {
  using P = RenderPipelineKind;
  std::vector<RenderBatch> batches;
  EXPECT_EQ(pipelineBindCount(batches), 0u);
  // The first batch binds once, the second solid one reuses that bind, and the changes to text and
  // back to solid add one each, giving 3. Returning to an earlier pipeline counts again.
  for (P kind : {P::solid, P::solid, P::text, P::solid}) batches.push_back({0, 1, 1, 0, {}, {}, kind});
  EXPECT_EQ(pipelineBindCount(batches), 3u);
}

}  // namespace
}  // namespace teskar
