#include "teskar/canvas/model/render_bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "teskar/canvas/model/builder.hpp"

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

// A transform command undoing the transform last opened restores exactly
// what was in force before it, however the products round: over seeded
// runs of nested transforms (turns, mirrors, scales up to 65,536, moves),
// written as emitters write them, the trail always holds what composing the
// open transforms afresh gives, while concatenating every command drifts.
TEST(TransformTrail, AnUndoneTransformRestoresWhatWasInForceBeforeIt) {
  std::size_t drifted = 0;
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    CanvasCommand items[256];
    Builder b;
    startBuilder(b, items);
    std::vector<Affine> open;
    TransformTrail trail;
    Affine plain;  // every command concatenated, as a list without undoing reads
    for (int step = 0; step < 60; ++step) {
      if (!open.empty() && (open.size() >= 8 || random() % 2 == 0)) {
        ASSERT_TRUE(appendUndoTransform(b, open.back().m).has_value());
        open.pop_back();
      } else {
        const float angle = 6.2831853f * unit(random);
        const float scale = random() % 4 == 0 ? 65536.0f : 0.25f + 4 * unit(random);
        const float mirror = random() % 3 == 0 ? -1.0f : 1.0f;
        const Affine t{{scale * mirror * std::cos(angle), scale * std::sin(angle), -scale * mirror * std::sin(angle),
                        scale * std::cos(angle), 1000 * unit(random) - 500, 1000 * unit(random) - 500}};
        ASSERT_TRUE(appendTransform(b, t.m).has_value());
        open.push_back(t);
      }
      const CanvasCommand& c = b.items[b.length - 1];
      trail.apply(c.transform);
      plain = composeAffine(plain, affineOf(c.transform));
      Affine afresh;
      for (const Affine& t : open) afresh = composeAffine(afresh, t);
      ASSERT_EQ(trail.current(), afresh) << "seed " << seed << " step " << step;
      if (open.empty() && !(plain == Affine{})) ++drifted;
    }
  }
  EXPECT_GT(drifted, 100u) << "concatenating alone drifts";
}

// A command that undoes nothing open, or comes past the open transforms a
// trail keeps, is concatenated as it is.
TEST(TransformTrail, PastWhatItKeepsATrailConcatenates) {
  TransformTrail trail;
  const float twice[6] = {2, 0, 0, 2, 0, 0};
  const float half[6] = {0.5f, 0, 0, 0.5f, 0, 0};
  trail.apply(half);  // undoes nothing: concatenated
  EXPECT_EQ(trail.current(), (Affine{{0.5f, 0, 0, 0.5f, 0, 0}}));
  trail.apply(twice);
  trail.apply(half);  // undoes the last: restores
  EXPECT_EQ(trail.current(), (Affine{{0.5f, 0, 0, 0.5f, 0, 0}}));
  TransformTrail deep;
  for (std::size_t k = 0; k <= TransformTrail::kOpenDepth; ++k) deep.apply(twice);
  for (std::size_t k = 0; k <= TransformTrail::kOpenDepth; ++k) deep.apply(half);
  EXPECT_EQ(deep.current(), Affine{}) << "powers of two concatenate exactly";
  const float turn[6] = {0, 1, -1, 0, 3, 0};
  const float back[6] = {0, -1, 1, 0, 0, 3};
  for (std::size_t k = 0; k <= TransformTrail::kOpenDepth; ++k) deep.apply(turn);
  deep.apply(back);
  EXPECT_TRUE(std::isfinite(deep.current().m[4]));
}

}  // namespace
}  // namespace teskar
