/*
 * Checks render animations from timing to output: progress by repeat mode, whether a record still
 * runs, the easing curves, the override a record gives and the filling of an override list. Many
 * cases start from one linear fade of opacity from 0 to 1, so that its opacity equals its
 * progress, and then change the fields under test. Values are compared exactly, except where a
 * rotation brings in sine and cosine and 1e-4 is allowed.
 */
#include "teskar/canvas/model/render_animation.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace teskar {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// The start at 1000 ms leaves room to ask about earlier times without the unsigned clock passing
// below zero. Easing keeps its default, linear.
CanvasRenderAnimation fade(RenderAnimationRepeat repeat, std::uint32_t duration_ms) {
  CanvasRenderAnimation a;
  a.key = 7;
  a.start_ns = 1000 * kMs;
  a.duration_ms = duration_ms;
  a.repeat = repeat;
  a.opacity_from = {0, 1};
  a.opacity_to = {1, 1};
  return a;
}

TEST(RenderAnimationProgress, ByRepeatMode) {
  using Rep = RenderAnimationRepeat;
  // With `before_start` the record is read 5 ms ahead of its start and `elapsed_ms` plays no part;
  // a zero duration gives 1 even then. For 100 ms records, 225 ms into a loop is 25 ms into the
  // third pass, 0.25, and 150 ms into a ping-pong is halfway back, 0.5.
  struct Case {
    Rep repeat;
    std::uint32_t duration_ms;
    std::uint64_t elapsed_ms;
    bool before_start;
    float want;
  } cases[] = {
      {Rep::once, 0, 0, true, 1},       {Rep::loop, 0, 0, true, 1},      {Rep::ping_pong, 0, 0, true, 1},
      {Rep::once, 100, 0, false, 0},    {Rep::once, 100, 0, true, 0},    {Rep::once, 100, 50, false, 0.5f},
      {Rep::once, 100, 250, false, 1},  {Rep::loop, 100, 100, false, 0}, {Rep::loop, 100, 225, false, 0.25f},
      {Rep::ping_pong, 100, 100, false, 1}, {Rep::ping_pong, 100, 150, false, 0.5f},
      {Rep::ping_pong, 100, 200, false, 0},
  };
  for (const Case& c : cases) {
    const CanvasRenderAnimation a = fade(c.repeat, c.duration_ms);
    const std::uint64_t now = c.before_start ? a.start_ns - 5 * kMs : a.start_ns + c.elapsed_ms * kMs;
    EXPECT_EQ(renderAnimationProgress(a, now), c.want)
        << static_cast<int>(c.repeat) << " " << c.duration_ms << " " << c.elapsed_ms;
  }
  // The absent progress is seen through the absent override, at a time when a valid fade would
  // give 0.5.
  CanvasRenderAnimation invalid = fade(Rep::once, 100);
  invalid.repeat = static_cast<Rep>(3);
  EXPECT_EQ(evaluateRenderAnimation(invalid, invalid.start_ns + 50 * kMs), std::nullopt);
}

// Whether a record still asks for frames: repeating ones while kept,
// one-shot ones until their end (waiting for a later start included).
TEST(RenderAnimationRunning, RepeatingWhileKeptOneShotUntilItsEnd) {
  using Rep = RenderAnimationRepeat;
  struct Case {
    Rep repeat;
    std::uint32_t duration_ms;
    std::int64_t at_ms;  // from the start
    bool running;
  } cases[] = {
      {Rep::once, 100, -5, true},       {Rep::once, 100, 0, true},       {Rep::once, 100, 99, true},
      {Rep::once, 100, 100, false},     {Rep::once, 100, 5000, false},   {Rep::loop, 100, 5000, true},
      {Rep::ping_pong, 100, 5000, true}, {Rep::once, 0, -5, false},      {Rep::loop, 0, 0, false},
      {static_cast<Rep>(3), 100, 0, false},
  };
  for (const Case& c : cases) {
    const CanvasRenderAnimation a = fade(c.repeat, c.duration_ms);
    // A negative offset wraps when cast to unsigned, and the addition wraps back: −5 ms gives 995
    // ms on the clock.
    const std::uint64_t now = a.start_ns + static_cast<std::uint64_t>(c.at_ms * static_cast<std::int64_t>(kMs));
    EXPECT_EQ(renderAnimationRunning(a, now), c.running)
        << static_cast<int>(c.repeat) << " " << c.duration_ms << " " << c.at_ms;
  }
  // A loop with key 0 would keep the list running forever if it counted, so both answers below
  // rest on the one-shot record alone. Its end is exclusive: at 100 ms it no longer runs.
  CanvasRenderAnimation empty = fade(Rep::loop, 100);
  empty.key = 0;
  const CanvasRenderAnimation list[] = {empty, fade(Rep::once, 100)};
  EXPECT_TRUE(anyRenderAnimationRunning(list, list[1].start_ns + 50 * kMs));
  EXPECT_FALSE(anyRenderAnimationRunning(list, list[1].start_ns + 100 * kMs));
  EXPECT_FALSE(anyRenderAnimationRunning({}, 0));
}

TEST(MotionEasing, CurvesAndSpringLimits) {
  const SpringParameters spring{1, 220, 28};
  EXPECT_EQ(easeMotion(MotionEasing::linear, 0.25f, spring), 0.25f);
  EXPECT_EQ(easeMotion(MotionEasing::smoothstep, 0.5f, spring), 0.5f);
  // 1 − (1 − 0.5)³ = 0.875.
  EXPECT_EQ(easeMotion(MotionEasing::ease_out_cubic, 0.5f, spring), 0.875f);
  // The spring's ends are exact, so a finished one lands on its target instead of near it.
  EXPECT_EQ(easeMotion(MotionEasing::spring, 0.0f, spring), 0.0f);
  EXPECT_EQ(easeMotion(MotionEasing::spring, 1.0f, spring), 1.0f);
  // Stiffness below 1 counts as 1, mass and damping of 0 as 0.001.
  EXPECT_EQ(easeMotion(MotionEasing::spring, 0.5f, {0, 0.2f, 0}),
            easeMotion(MotionEasing::spring, 0.5f, {0.001f, 1, 0.001f}));
}

TEST(RenderAnimationEvaluation, OnlyPropertiesWithBothEndsChange) {
  CanvasRenderAnimation a = fade(RenderAnimationRepeat::once, 100);
  a.opacity_to.present = 0;
  a.transform_from = {{1, 0, 0, 1, 0, 0}, 1};  // no `to`
  a.rotation_to_degrees = {90, 1};             // no `from`
  EXPECT_EQ(evaluateRenderAnimation(a, a.start_ns + 50 * kMs), std::nullopt);

  // Completing the opacity pair brings back opacity alone; the transform and rotation pairs still
  // lack an end each.
  a.opacity_to.present = 1;
  const auto half = evaluateRenderAnimation(a, a.start_ns + 50 * kMs);
  ASSERT_TRUE(half);
  EXPECT_TRUE(half->has_opacity);
  EXPECT_EQ(half->opacity, 0.5f);
  EXPECT_FALSE(half->has_transform);
}

TEST(RenderAnimationEvaluation, RotationAboutThePivotAfterTheInterpolatedTransform) {
  CanvasRenderAnimation a;
  a.key = 3;
  // Equal ends hold the angle at 90 degrees whatever the progress. The point (20, 0) lies (10, 0)
  // from the pivot, which turns to (0, 10), so it lands on (10, 10).
  a.rotation_from_degrees = {90, 1};
  a.rotation_to_degrees = {90, 1};
  a.pivot = {10, 0};
  auto o = evaluateRenderAnimation(a, 0);
  ASSERT_TRUE(o && o->has_transform);
  const float* m = o->transform;
  EXPECT_NEAR(m[0] * 20 + m[2] * 0 + m[4], 10, 1e-4);
  EXPECT_NEAR(m[1] * 20 + m[3] * 0 + m[5], 10, 1e-4);

  // The order shows in x: moving first would take the point to (25, 0) and the turn would then
  // bring x to 10, not 15.
  a.transform_from = {{1, 0, 0, 1, 5, 0}, 1};
  a.transform_to = a.transform_from;
  o = evaluateRenderAnimation(a, 0);
  ASSERT_TRUE(o);
  EXPECT_NEAR(o->transform[0] * 20 + o->transform[4], 15, 1e-4);  // rotated first, then moved by 5
}

TEST(RenderAnimationEvaluation, OverridesFollowTheListAndStopAtCapacity) {
  // Zero-length records give an override at any time, so `now_ns` can be 0. They share key 7, and
  // each still gets an override of its own.
  std::vector<CanvasRenderAnimation> list(kRenderOverrideCapacity + 1, fade(RenderAnimationRepeat::once, 0));
  list[1].key = 0;  // an empty slot gives nothing
  RenderOverrideList overrides;
  ASSERT_TRUE(appendRenderAnimationOverrides(std::span(list).first(3), 0, overrides));
  EXPECT_EQ(overrides.size(), 2u);
  // Filling the empty slot makes the overrides one more than the capacity; with the slot left
  // empty they would just fit.
  list[1].key = 9;
  overrides.clear();
  EXPECT_EQ(appendRenderAnimationOverrides(list, 0, overrides).error(), Error::RenderOverrideListFull);
}

}  // namespace
}  // namespace teskar
