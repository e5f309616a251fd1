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

}  // namespace
}  // namespace teskar
