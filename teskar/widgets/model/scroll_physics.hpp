#pragma once

// Scroll physics of canvas scroll views: the scroll tokens of a theme, the
// per-node scroll state a view keeps, and the wheel step with its optional
// elastic overscroll.
#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "teskar/widgets/model/widget_render_theme.hpp"

namespace teskar {

struct ScrollPhysicsTokens {
  float wheel_scale = 1;
  float velocity_scale = 60;
  float friction = 0.86f;               // fraction of the glide velocity kept per second
  float min_velocity = 5;               // points per second at or below which a glide stops
  float overscroll_fraction = 0.35f;    // of the viewport
  float overscroll_limit = 0;           // 0 or less: no cap
  float overscroll_resistance = 0.38f;  // share of a wheel delta applied past an edge
  float return_rate = 18;
  float return_velocity_retention = 0;
  float rest_distance = 0.5f;
  bool elastic = false;
};

// The scroll tokens as a theme stores them.
inline ScrollPhysicsTokens scrollPhysicsTokens(const WidgetRenderTheme& theme) {
  const float* m = theme.scroll_motion;
  return ScrollPhysicsTokens{.wheel_scale = m[0],
                             .velocity_scale = m[1],
                             .friction = m[2],
                             .min_velocity = m[3],
                             .overscroll_fraction = m[4],
                             .overscroll_limit = m[5],
                             .overscroll_resistance = m[6],
                             .return_rate = m[7],
                             .return_velocity_retention = m[8],
                             .rest_distance = theme.frame_motion,
                             .elastic = theme.motion_flags[0] != 0};
}

// What a view keeps of one scroll view between inputs, by node index.
struct ScrollState {
  float offset = 0;
  float velocity = 0;  // points per second
  float viewport_extent = 0;
  float content_extent = 0;

  bool operator==(const ScrollState&) const = default;
};

inline constexpr std::size_t kScrollStateCapacity = 1024;

static_assert(sizeof(ScrollState) == 16);
static_assert(std::is_trivially_copyable_v<ScrollState>);

// A scroll offset within [0, max_offset]; one that is not a number is 0.
inline float clampScrollOffset(float offset, float max_offset) {
  return offset > 0 ? std::max(std::min(offset, max_offset), 0.0f) : 0.0f;
}

// One wheel step of `delta` points. Elastic, a step that pushes past an edge
// is resisted and may overshoot by a share of the viewport (capped by the
// limit when one is set), keeping its velocity; otherwise the offset stops at
// the edge and a clamped step loses its velocity.
inline ScrollState applyWheel(const ScrollState& state, const ScrollPhysicsTokens& tokens, float delta) {
  const float d = delta * tokens.wheel_scale;
  const float max_offset = std::max(std::max(state.content_extent, 0.0f) - std::max(state.viewport_extent, 0.0f), 0.0f);
  float applied = d;
  if (tokens.elastic && d != 0 && ((state.offset <= 0 && d < 0) || (state.offset >= max_offset && d > 0))) {
    applied = d * std::clamp(tokens.overscroll_resistance, 0.0f, 1.0f);
  }
  const float velocity = d * tokens.velocity_scale;
  const float wanted = state.offset + applied;
  float overscroll = state.viewport_extent * std::max(tokens.overscroll_fraction, 0.0f);
  if (tokens.overscroll_limit > 0) overscroll = std::min(overscroll, tokens.overscroll_limit);
  ScrollState next = state;
  if (tokens.elastic && state.viewport_extent > 0 && overscroll > 0) {
    next.offset = std::max(std::min(wanted, max_offset + overscroll), -overscroll);
    next.velocity = velocity;
  } else {
    next.offset = clampScrollOffset(wanted, max_offset);
    next.velocity = next.offset != wanted ? 0.0f : velocity;
  }
  return next;
}

}  // namespace teskar
