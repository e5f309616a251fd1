#include "teskar/canvas/model/render_bounds.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace teskar {
namespace {

using R = std::optional<Rect>;

TEST(RenderBounds, UnionKeepsALoneSideUnchangedAndLetsEmptySidesGiveWay) {
  struct Case {
    R a, b, want;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, Rect{5, 5, -2, 0}, Rect{5, 5, -2, 0}},  // unchanged, not standardised
      {Rect{1, 1, 0, 0}, Rect{9, 9, 0, 5}, Rect{0, 0, 0, 0}},
      {Rect{1, 1, 0, 0}, Rect{2, 2, 3, 3}, Rect{2, 2, 3, 3}},
      {Rect{10, 10, -10, -10}, Rect{5, 5, 10, 10}, Rect{0, 0, 15, 15}},
  };
  for (const Case& c : cases) EXPECT_EQ(render::unionOptionalBounds(c.a, c.b), c.want);
}

TEST(RenderBounds, DirtyBoundsAreClippedToTheSurfaceUnlessItHasNoArea) {
  struct Case {
    R dirty;
    float w, h;
    R want;
  } cases[] = {
      {Rect{-10, -10, 30, 30}, 100, 100, Rect{0, 0, 20, 20}},
      {Rect{150, 0, 10, 10}, 100, 100, std::nullopt},
      {Rect{-10, -10, 30, 30}, 0, 0, Rect{-10, -10, 30, 30}},
      {Rect{20, 20, -30, -30}, 0, 100, Rect{-10, -10, 30, 30}},
      {Rect{3, 3, 0, 4}, 0, 0, std::nullopt},
      {std::nullopt, 100, 100, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(clippedCanvasDirtyBounds(c.dirty, c.w, c.h), c.want);
}

TEST(RenderBounds, OverrideTransformAppliesFirstInTheCommandsSpaceThenTheClip) {
  RenderCommand rc;
  rc.local_bounds = {0, 0, 10, 10};
  rc.transform[4] = 100;  // translate x by 100
  EXPECT_EQ(renderCommandBoundsWithOverride(rc, nullptr), (Rect{100, 0, 10, 10}));

  RenderOverride scale;
  scale.has_transform = 1;
  scale.transform[0] = 2;
  scale.transform[3] = 2;
  // Scaled about the local origin, then moved: (100, 0, 20, 20).
  EXPECT_EQ(renderCommandBoundsWithOverride(rc, &scale), (Rect{100, 0, 20, 20}));

  rc.clip_present = 1;
  rc.clip = {110, 0, 50, 5};
  EXPECT_EQ(renderCommandBoundsWithOverride(rc, &scale), (Rect{110, 0, 10, 5}));
  rc.clip = {0, 0, 50, 50};
  EXPECT_EQ(renderCommandBoundsWithOverride(rc, &scale), std::nullopt);
}

// What a command paints: its own bounds transformed, grown where the
// surface paints further: strokes at least a point wide, mitred rounded
// corners, and a shadow's shape and its shadow moved by the untransformed
// offset and spread by 1.5 blurs and a point.
TEST(RenderBounds, DrawnBoxesHoldWhatTheSurfacePaints) {
  const Affine identity;
  const Affine halved{{0.5f, 0, 0, 0.5f, 10, 10}};
  CanvasCommand line;
  line.kind = CanvasCommandKind::draw_line;
  line.stroke.width = 0.2f;
  CanvasCommand thick = line;
  thick.kind = CanvasCommandKind::stroke_rect;
  thick.stroke.width = 4;
  CanvasCommand rounded = thick;
  rounded.radii = {2, 0, 0, 0};
  CanvasCommand shadow;
  shadow.kind = CanvasCommandKind::shadow;
  shadow.rect = {0, 0, 10, 10};
  shadow.offset = {0, 20};
  shadow.blur = 2;
  CanvasCommand fill;
  fill.kind = CanvasCommandKind::fill_rect;
  const struct {
    const char* name;
    const CanvasCommand& command;
    Rect local;
    const Affine& t;
    Rect want;
  } cases[] = {
      {"fill as given", fill, {1, 2, 3, 4}, identity, {1, 2, 3, 4}},
      {"a hairline one point wide", line, {0, -0.1f, 10, 0.2f}, identity, {-0.4f, -0.5f, 10.8f, 1}},
      {"a thick stroke as given", thick, {-2, -2, 14, 14}, identity, {-2, -2, 14, 14}},
      {"rounded corners mitred", rounded, {-2, -2, 14, 14}, identity,
       {-2 - 0.82844f, -2 - 0.82844f, 14 + 1.65688f, 14 + 1.65688f}},
      // Reference: (0, 20, 10, 10) grown by 2; surface: the shape at (0, 0)
      // and its shadow at (0, 20) grown by 4.
      {"shadow as given", shadow, {-2, 18, 14, 14}, identity, {-4, -0.0f, 18, 34}},
      // Under a halving: the reference's (10, 19, 7, 7); the surface's shape
      // (10, 10, 5, 5), its shadow moved 20 down, not 10, and grown by 4.
      {"shadow halved", shadow, {-2, 18, 14, 14}, halved, {6, 10, 13, 29}},
  };
  for (const auto& c : cases) {
    const Rect got = drawnCommandBox(c.command, c.local, c.t);
    EXPECT_NEAR(got.x, c.want.x, 1e-4f) << c.name;
    EXPECT_NEAR(got.y, c.want.y, 1e-4f) << c.name;
    EXPECT_NEAR(got.width, c.want.width, 1e-4f) << c.name;
    EXPECT_NEAR(got.height, c.want.height, 1e-4f) << c.name;
  }
}

}  // namespace
}  // namespace teskar
