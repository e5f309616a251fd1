/*
 * Renders one packet pass into a caller's pixel buffer. drawPacketCommands first settles which
 * dirty rectangles count and resets the counters, then has prefillMisses build cache entries on
 * worker threads; only after that does it make the context, clear, clip and draw. Both stages
 * share the raster cache in SurfaceCanvasState, which the parallel builds receive as const and the
 * calling thread updates. Clearing comes before clipping, so a full pass clears beyond its
 * scissor.
 */
#include "teskar/host/macos/surface/packet_render.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <memory_resource>
#include <optional>
#include <vector>

#include "teskar/base/parallel_for.hpp"
#include "teskar/host/macos/surface/packet_painter.hpp"
#include "teskar/host/macos/surface/packet_readers.hpp"
#include "teskar/host/macos/surface/present_math.hpp"
#include "teskar/host/macos/surface/raster_cache.hpp"

namespace teskar {
namespace {

struct Candidate {
  const PacketValue* command;
  std::string_view kind;
  std::uint64_t key;
  std::pmr::vector<std::uint8_t> pixels;  // room for the entry, taken here
};

// Keys pair with commands by index; a list that is too short leaves the later commands without a
// key instead of failing.
std::optional<std::uint64_t> keyAt(const PacketValue* keys, std::size_t i) {
  if (keys == nullptr || i >= keys->items().size()) return std::nullopt;
  return packetKey(&keys->items()[i]);
}

// An empty list gives false, so callers test for emptiness first: to them, no dirty rectangles
// means no limit.
bool intersectsAny(stand_in::Rect r, std::span<const stand_in::Rect> rects) {
  return std::ranges::any_of(rects, [r](const stand_in::Rect& d) { return TeskarPacketRectIntersects(r, d); });
}

// A matching key is not enough: an entry stored for a command with another identity counts as a
// miss.
bool usableEntry(const SurfaceCanvasState& state, std::uint64_t key, const PacketValue& command) {
  const auto it = state.raster_cache.find(key);
  return it != state.raster_cache.end() && it->second.command.identity() == command.identity();
}

// Builds the cacheable misses in parallel (at least two of them) and stores
// them on this thread in command order.
void prefillMisses(SurfaceCanvasState& state, std::span<const PacketValue> commands, const PacketValue* keys,
                   std::uint64_t pixel_width, std::uint64_t pixel_height, const PacketRenderPass& pass,
                   std::span<const stand_in::Rect> dirty) {
  // Scratch lists from the surface's packet storage, which has them again
  // for the next render.
  std::pmr::memory_resource* scratch =
      state.packet_storage != nullptr ? state.packet_storage.get() : std::pmr::get_default_resource();
  std::pmr::vector<Candidate> candidates(scratch);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const PacketValue& command = commands[i];
    const auto key = keyAt(keys, i);
    const PacketValue* bounds = TeskarPacketArray(command.find("bounds"), 4);
    if (!command.isRecord() || !key || bounds == nullptr) continue;
    const stand_in::Rect b = TeskarPacketRect(bounds);
    if (pass.has_scissor && !TeskarPacketRectIntersects(b, pass.scissor_rect)) continue;
    if (!dirty.empty() && !intersectsAny(b, dirty)) continue;
    const PacketValue* kind = command.find("kind");
    const std::string_view kind_text = kind != nullptr ? kind->text() : std::string_view{};
    if (!TeskarPacketCommandRasterCacheable(&command, kind_text) || usableEntry(state, *key, command)) continue;
    candidates.push_back({&command, kind_text, *key, std::pmr::vector<std::uint8_t>(rasterStorage(state))});
  }
  // A single miss gains nothing from the workers; the drawing loop fills it on reaching the
  // command.
  if (candidates.size() < 2) return;
  // The raster storage serves this thread only: the builds get their room now.
  for (Candidate& c : candidates) {
    c.pixels.reserve(rasterCacheEntryBytes(state, c.command, pass.scale, pixel_width, pixel_height));
  }
  const std::uint64_t start_ns = surfaceNowNs(state);
  // One slot per candidate, so no two builds write the same element and no lock is needed.
  std::pmr::vector<std::optional<RasterEntry>> slots(candidates.size(), scratch);
  const SurfaceCanvasState& shared = state;
  auto build = [&](std::size_t i) {
    slots[i] = rasterCacheBuildEntry(shared, candidates[i].command, candidates[i].kind, pass.scale, pixel_width,
                                     pixel_height, candidates[i].pixels);
  };
  parallelFor(candidates.size(), build);
  // Storing by index keeps the cache independent of which build finished first. An empty slot is
  // neither stored nor counted.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!slots[i]) continue;
    rasterCacheStoreEntry(state, std::move(*slots[i]), candidates[i].key);
    state.counters.fills += 1;
  }
  state.counters.fill_ns += surfaceElapsedNs(state, start_ns);
}

}  // namespace

stand_in::Rect TeskarPacketAlignRectToPixels(std::uint64_t pixel_width, std::uint64_t pixel_height,
                                             stand_in::Rect rect, double s) {
  const stand_in::Rect r = standardizedRect(rect);
  // At scale 2, x 10.2 and width 5 span pixels 20.4 to 30.4, widened to 20 and 31, which gives x
  // 10 and width 5.5. The scale must not be zero, as the spans are divided by it.
  const PixelSpan x = snapOutward(r.x, r.width, s, static_cast<double>(pixel_width));
  const PixelSpan y = snapOutward(r.y, r.height, s, static_cast<double>(pixel_height));
  return {x.lo / s, y.lo / s, (x.hi - x.lo) / s, (y.hi - y.lo) / s};
}

std::int8_t drawPacketCommands(SurfaceCanvasState& state, std::span<const PacketValue> commands, const PacketValue* keys,
                               std::uint8_t* pixels, std::uint64_t pixel_width, std::uint64_t pixel_height,
                               const PacketRenderPass& pass) {
  std::span<const stand_in::Rect> dirty = pass.dirty_rects;
  if (pass.full_surface_pass || !pass.has_scissor) dirty = {};
  state.has_color_space = true;
  // Reset before the prefill, so that the entries it builds count toward this render.
  state.counters = {};
  if (keys != nullptr && !keys->isArray()) keys = nullptr;
  if (keys != nullptr && state.raster_cache_exists) {
    prefillMisses(state, commands, keys, pixel_width, pixel_height, pass, dirty);
  }

  const auto context = makePacketBitmapContext(pixels, pixel_width, pixel_height, pass.scale);
  if (!context) return -1;
  const auto target = stand_in::GraphicsContext::withBitmapContext(*context, true);
  target.saveGraphicsState();
  stand_in::setFill(pass.clear_color, target);
  // The copy operation replaces pixels; blending would leave the old frame showing under a
  // transparent clear colour.
  const auto clear = [&](stand_in::Rect r) {
    (void)stand_in::rectFillUsingOperation(r.x, r.y, r.width, r.height, stand_in::CompositingOperation::copy, target);
  };
  if (pass.full_surface_pass) {
    clear({0, 0, static_cast<double>(pixel_width) / pass.scale, static_cast<double>(pixel_height) / pass.scale});
  } else if (pass.has_scissor && !dirty.empty()) {
    for (const stand_in::Rect& r : dirty) clear(r);
  } else if (pass.has_scissor) {
    clear(pass.scissor_rect);
  }
  bool clipped = true;
  if (pass.has_scissor) {
    const stand_in::Rect& s = pass.scissor_rect;
    clipped = stand_in::clipRect(s.x, s.y, s.width, s.height, target).has_value();
  }
  if (clipped && !dirty.empty()) {
    stand_in::BezierPath& area = context->scratchPath();
    // The path is reused between renders, so old rectangles have to go first. This clip narrows
    // the scissor clip further, to the union of the dirty rectangles.
    area.reset();
    for (const stand_in::Rect& r : dirty) area.appendRect(r.x, r.y, r.width, r.height);
    clipped = stand_in::addClip(area, target).has_value();
  }

  std::int8_t result = clipped ? 1 : 0;
  for (std::size_t i = 0; clipped && i < commands.size(); ++i) {
    const PacketValue& element = commands[i];
    // An element that is no record becomes null and still reaches the draw call, where it ends the
    // render with 0 instead of being passed over.
    const PacketValue* command = element.isRecord() ? &element : nullptr;
    if (command != nullptr && !dirty.empty()) {
      const PacketValue* bounds = TeskarPacketArray(command->find("bounds"), 4);
      // Without four-element bounds a command cannot be ruled out, so it goes on to be drawn.
      if (bounds != nullptr && !intersectsAny(TeskarPacketRect(bounds), dirty)) continue;
    }
    if (!drawPacketCommandThroughCache(state, command, keyAt(keys, i), target, pass.scale, pass.has_scissor,
                                       pass.scissor_rect, pixel_width, pixel_height)) {
      result = 0;
      // Leaves the loop, not the function, so that the saved graphics state is still restored.
      break;
    }
  }
  target.restoreGraphicsState();
  return result;
}

}  // namespace teskar
