#pragma once

// The compositor's planning of one packet, before any GPU work: the dirty
// regions of the pass (merged and snapped to whole pixels) and the decision,
// per command, of how it reaches the canvas texture (skipped, a flat quad, a
// textured quad from a raster, or a CPU blur of a pixel rectangle). The
// raster road itself (cache and scratch textures) belongs to the caller;
// this file only says which commands take it and the pixel areas involved.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/host/macos/surface/packet_model.hpp"

namespace teskar {

// A whole-pixel rectangle of the render target.
struct CompositePixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const CompositePixelRect&) const = default;
};

// A dirty area held twice: in points and as a scissor in pixels.
struct CompositeRegion {
  stand_in::Rect rect;
  CompositePixelRect scissor;
};

inline constexpr std::size_t kCompositeRegionSlots = 10;
inline constexpr std::size_t kCompositeDirtyRectsRead = 9;

struct CompositeRegions {
  std::array<CompositeRegion, kCompositeRegionSlots> slots{};
  std::size_t count = 0;
  stand_in::Rect repaint;  // union of the snapped rectangles
  bool partial = false;

  std::span<const CompositeRegion> regions() const { return {slots.data(), count}; }
};

struct CompositeTarget {
  std::uint64_t pixel_width = 0;
  std::uint64_t pixel_height = 0;
  double scale = 1;
};

struct CompositePassRequest {
  bool full_surface_pass = false;
  bool has_scissor = false;
  stand_in::Rect scissor_rect;
  std::span<const stand_in::Rect> dirty_rects;  // empty: none given
};

// The regions of one pass. A pass is full when the packet repaints the whole
// surface or has no scissor: one region over the whole target. Otherwise
// the dirty rectangles (at most nine read), or the scissor rectangle alone;
// overlapping rectangles are merged, then every region is snapped outwards
// to whole pixels.
CompositeRegions compositeRegions(const CompositeTarget& target, const CompositePassRequest& request);

// How a classified command is drawn.
enum class CompositeMode : std::uint8_t {
  skip = 0,    // nothing to draw
  flat = 1,    // an opaque flat-colour quad
  raster = 2,  // a textured quad from a premultiplied raster
  blur = 3,    // a CPU blur of a pixel rectangle
};

struct CompositeItem {
  CompositeMode mode = CompositeMode::skip;
  bool has_bounds = false;
  stand_in::Rect bounds;  // standardised; empty without bounds
  CompositePixelRect pixels;
  std::array<float, 4> color{};  // flat quads: red, green, blue, 1
  std::uint32_t blur_radius_px = 0;
};

struct CompositeCounters {
  std::uint64_t drawn = 0;
  std::uint64_t cache_hit = 0;
  std::uint64_t cache_fill = 0;
  std::uint64_t direct = 0;
  std::uint64_t cache_fill_ns = 0;
  std::uint64_t direct_ns = 0;
};

// What classification needs to know of the pass.
struct CompositeClassifyInput {
  CompositeTarget target;
  const CompositeRegions* regions = nullptr;
  bool has_scissor = false;
  stand_in::Rect scissor_rect;
};

enum class CompositeVerdict : std::uint8_t {
  done,         // the item is complete (skipped, flat or blur)
  raster_road,  // the item needs a raster texture (mode raster is set)
  refuse,       // the compositor cannot draw this command: the composite answers 0
};

// Whether the compositor knows how to draw commands of `kind`.
bool compositeAcceptsKind(std::string_view kind);

// Classifies one command into `item`, advancing drawn and direct.
CompositeVerdict classifyCompositeCommand(const PacketValue& command, const CompositeClassifyInput& input,
                                          CompositeCounters& counters, CompositeItem& item);

// The clip of a blur: its "clip" (cut to the scissor when there is one),
// else the scissor; `applies` says whether it clips at all.
struct CompositeBlurClip {
  stand_in::Rect rect;
  bool applies = false;
};
CompositeBlurClip compositeBlurClip(const PacketValue& command, bool has_scissor, stand_in::Rect scissor_rect);

// Whether a flat or raster item is drawn in `region`: always in a full
// pass and for items without bounds, else only where the bounds overlap.
bool compositeItemDrawsInRegion(const CompositeItem& item, const CompositeRegion& region, bool partial);

// The pixel area a scratch raster of `bounds` covers: the bounds (cut to the
// repaint rectangle when given) widened by one pixel on every side and
// clamped to the target. None when nothing remains.
std::optional<CompositePixelRect> compositeScratchRegion(stand_in::Rect bounds, const CompositeTarget& target,
                                                         std::optional<stand_in::Rect> repaint);

inline constexpr std::uint32_t kCompositeTextureStep = 64;
inline constexpr std::uint32_t kCompositeTextureMaxSide = 8192;

// A scratch texture side for `pixels`: rounded up to a multiple of 64; none
// when that exceeds 8192 (or for 0).
std::optional<std::uint32_t> compositeScratchTextureSide(std::uint32_t pixels);

}  // namespace teskar
