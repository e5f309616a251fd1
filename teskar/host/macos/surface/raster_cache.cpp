/*
 * Draws packet commands through a table of per-key pixel rasters, so that an unchanged command
 * costs a copy instead of a draw. rasterCacheEnsure has to come first: it starts the table and
 * drops what another geometry or font set made stale. rasterCacheAdoptUnchanged may then pass
 * re-sent records to their entries, after which drawPacketCommandThroughCache runs per command and
 * picks a hit, a fill or a direct draw. A fill builds the pixels, charges them to a byte budget
 * shared through the surface state, and evicts by use tick. Builds that read the state as const
 * leave the table alone; storing is a separate step.
 */
#include "teskar/host/macos/surface/raster_cache.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "teskar/host/macos/surface/packet_painter.hpp"
#include "teskar/host/macos/surface/packet_readers.hpp"
#include "teskar/host/macos/surface/present_math.hpp"
#include "teskar/text/model/font_registrations.hpp"

namespace teskar {
namespace {

// A command slower than this is traced (with the slow-command lines on).
constexpr std::uint64_t kSlowCommandNs = 300000;

// With `prefix` set, the name also covers longer kinds: "fill_rect" admits "fill_rect_solid".
// Without it the match is exact, so "fill_path" refuses "fill_path_extra".
struct CacheableKind {
  std::string_view name;
  bool prefix;
};

constexpr std::array kCacheableKinds = {
    CacheableKind{"draw_text", false},         CacheableKind{"shadow", false},
    CacheableKind{"fill_path", false},         CacheableKind{"stroke_path", false},
    CacheableKind{"draw_image", false},        CacheableKind{"fill_rect", true},
    CacheableKind{"fill_rounded_rect", true},  CacheableKind{"stroke_rect", true},
    CacheableKind{"draw_line", true},
};

std::string_view kindOf(const PacketValue& command) {
  const PacketValue* kind = command.find("kind");
  return kind != nullptr ? kind->text() : std::string_view{};
}


// Rounds to the nearest byte. The negated test sends NaN to 0 along with the negatives, and the
// upper test keeps the cast within a byte's range.
std::uint8_t toByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

// Source-over of one premultiplied pixel weighed by the clip's coverage.
void blendPixel(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t coverage) {
  // An opaque pixel under full coverage replaces the target, so the float arithmetic is skipped.
  if (coverage == 255 && src[3] == 255) {
    std::copy_n(src, 4, dst);
    return;
  }
  if ((src[0] | src[1] | src[2] | src[3]) == 0) return;
  // The coverage scales both the colour and its hiding power. With coverage 51, c is 0.2; an
  // opaque source byte of 200 over 100 gives 200 × 0.2 + 100 × 0.8 = 120.
  const float c = static_cast<float>(coverage) / 255;
  const float keep = 1 - static_cast<float>(src[3]) / 255 * c;
  for (int k = 0; k < 4; ++k) dst[k] = toByte(static_cast<float>(src[k]) * c + static_cast<float>(dst[k]) * keep);
}

// Copies an entry's pixels, one per target pixel, under the target's clip.
void copyEntry(const RasterEntry& entry, const stand_in::GraphicsContext& target, bool has_clip,
               stand_in::Rect clip_rect) {
  stand_in::BitmapContext& context = target.cgContext();
  target.saveGraphicsState();
  // An empty clip skips the copy but still reaches the restore below, so the saved state stays
  // balanced.
  if (!has_clip || stand_in::clipRect(clip_rect.x, clip_rect.y, clip_rect.width, clip_rect.height, target)) {
    // The inner min keeps the unsigned subtraction from wrapping: at height 100, an entry starting
    // at row 120 gives 100 - 100 = 0 rows, one starting at row 90 at most 10.
    const std::uint64_t rows = std::min(entry.pixel_height, context.height() - std::min(entry.pixel_y, context.height()));
    const std::uint64_t cols = std::min(entry.pixel_width, context.width() - std::min(entry.pixel_x, context.width()));
    for (std::uint64_t r = 0; r < rows; ++r) {
      const std::uint64_t y = entry.pixel_y + r;
      std::uint8_t* row = context.data() + y * context.bytesPerRow();
      // The source stride is the entry's full width, not `cols`, which may be cut at the surface's
      // edge.
      const std::uint8_t* source = entry.pixels.data() + r * entry.pixel_width * 4;
      for (std::uint64_t c = 0; c < cols; ++c) {
        const std::uint64_t x = entry.pixel_x + c;
        const std::uint8_t coverage = context.clipCoverage(x, y);
        if (coverage != 0) blendPixel(row + x * 4, source + c * 4, coverage);
      }
    }
  }
  target.restoreGraphicsState();
}

// Four times -1 stands for a command without usable bounds, which prints as "-1,-1 -1x-1".
void traceBounds(const PacketValue& command, double out[4]) {
  const PacketValue* bounds = TeskarPacketArray(command.find("bounds"), 4);
  if (bounds == nullptr) {
    std::fill_n(out, 4, -1.0);
    return;
  }
  const stand_in::Rect b = TeskarPacketRect(bounds);
  out[0] = b.x;
  out[1] = b.y;
  out[2] = b.width;
  out[3] = b.height;
}

// The variable counts by being set, whatever its value. It is looked up only with the draw trace
// on and an environment function present.
bool slowLinesOn(const SurfaceCanvasState& state) {
  return state.switches.draw_trace && state.environment &&
         state.environment("TESKAR_GPU_DRAW_TRACE_KINDS").has_value();
}

void traceSlowFill(const SurfaceCanvasState& state, const PacketValue& command, std::string_view kind,
                   std::uint64_t elapsed_ns) {
  double b[4];
  traceBounds(command, b);
  char line[512];
  // The precision bounds the kind, which as a view need not end in a null, to 256 characters so
  // the bounds still have room. Times are cut to whole microseconds: 400000 ns prints as 400.
  const int n = std::snprintf(line, sizeof line, "teskar: gpu cmd-trace mode=fill kind=%.*s us=%llu bounds=%.0f,%.0f %.0fx%.0f\n",
                              static_cast<int>(std::min<std::size_t>(kind.size(), 256)), kind.data(),
                              static_cast<unsigned long long>(elapsed_ns / 1000), b[0], b[1], b[2], b[3]);
  // snprintf returns the length the whole line would have had, or a negative number on failure;
  // the clamp keeps the view inside what the buffer holds.
  writeSurfaceTrace(state, std::string_view(line, static_cast<std::size_t>(std::clamp(n, 0, 511))));
}

// `transform` and `clip` report that the member is present, not that it is well formed.
// `cacheable=1` can appear here too, for instance when the command had no key or no bounds.
void traceSlowDirect(const SurfaceCanvasState& state, const PacketValue& command, std::string_view kind, bool has_key,
                     std::uint64_t elapsed_ns) {
  double b[4];
  traceBounds(command, b);
  char line[512];
  const int n = std::snprintf(
      line, sizeof line,
      "teskar: gpu cmd-trace mode=direct kind=%.*s us=%llu key=%d transform=%d clip=%d cacheable=%d "
      "bounds=%.0f,%.0f %.0fx%.0f\n",
      static_cast<int>(std::min<std::size_t>(kind.size(), 256)), kind.data(),
      static_cast<unsigned long long>(elapsed_ns / 1000), has_key ? 1 : 0, command.find("transform") != nullptr ? 1 : 0,
      command.find("clip") != nullptr ? 1 : 0, TeskarPacketCommandRasterCacheable(&command, kind) ? 1 : 0, b[0], b[1],
      b[2], b[3]);
  writeSurfaceTrace(state, std::string_view(line, static_cast<std::size_t>(std::clamp(n, 0, 511))));
}

}  // namespace

bool TeskarPacketCommandRasterCacheable(const PacketValue* command, std::string_view kind) {
  // Presence alone decides: even a "transform" of null rules the command out.
  if (command == nullptr || command->find("transform") != nullptr) return false;
  const PacketValue* clip = command->find("clip");
  // entryArea treats a malformed clip as no clip at all, so such a command must not get that far.
  if (clip != nullptr && TeskarPacketArray(clip, 4) == nullptr) return false;
  return std::ranges::any_of(kCacheableKinds, [kind](const CacheableKind& row) {
    return row.prefix ? kind.starts_with(row.name) : kind == row.name;
  });
}

// At scale 2, an origin of 10.3 and a length of 20 scale to 20.6 and 60.6, snap to 20 and 61, and
// with the margin become 19 and 62: a width of 43. Bounds wholly off the surface collapse to width
// or height 0, which entryArea refuses.
RasterPixelRect rasterEntryPixelRect(stand_in::Rect b, double s, std::uint64_t pixel_width, std::uint64_t pixel_height) {
  const PixelSpan x = snapOutward(b.x, b.width, s, static_cast<double>(pixel_width), 1);
  const PixelSpan y = snapOutward(b.y, b.height, s, static_cast<double>(pixel_height), 1);
  return {static_cast<std::uint64_t>(x.lo), static_cast<std::uint64_t>(y.lo), static_cast<std::uint64_t>(x.hi - x.lo),
          static_cast<std::uint64_t>(y.hi - y.lo)};
}

namespace {

// Where an entry of `command` goes: its pixel rectangle and its own clip.
struct EntryArea {
  RasterPixelRect pixels;
  // Points to the command's own clip and is null without one; `clip_rect` counts only when this is
  // set.
  const PacketValue* clip = nullptr;
  stand_in::Rect clip_rect;
};

// Both the size query and the build go through here, so the room reserved and the room needed
// agree for the same arguments.
std::optional<EntryArea> entryArea(const SurfaceCanvasState& state, const PacketValue* command, double scale,
                                   std::uint64_t pixel_width, std::uint64_t pixel_height) {
  if (command == nullptr || !command->isRecord()) return std::nullopt;
  stand_in::Rect b = standardizedRect(TeskarPacketRect(command->find("bounds")));
  EntryArea area;
  area.clip = TeskarPacketArray(command->find("clip"), 4);
  area.clip_rect = TeskarPacketRect(area.clip);
  if (area.clip != nullptr) {
    // Cutting in points before scaling makes a tightly clipped command cost only its visible part.
    b = packetRectIntersection(b, area.clip_rect);
    // Written as a negation so that a NaN size is refused as well.
    if (!(b.width > 0 && b.height > 0)) return std::nullopt;
  }
  const RasterPixelRect r = rasterEntryPixelRect(b, scale, pixel_width, pixel_height);
  // The limit itself is allowed: bounds of 1022 × 1022 inset by one pixel at scale 1 grow to 1024
  // × 1024, exactly 4 MiB.
  if (r.width == 0 || r.height == 0 || 4 * r.width * r.height > kMaxRasterEntryBytes || !state.has_color_space) {
    return std::nullopt;
  }
  area.pixels = r;
  return area;
}

}  // namespace

std::uint64_t rasterCacheEntryBytes(const SurfaceCanvasState& state, const PacketValue* command, double scale,
                                    std::uint64_t pixel_width, std::uint64_t pixel_height) {
  const auto area = entryArea(state, command, scale, pixel_width, pixel_height);
  return area ? 4 * area->pixels.width * area->pixels.height : 0;
}

std::optional<RasterEntry> rasterCacheBuildEntry(const SurfaceCanvasState& state, const PacketValue* command,
                                                 std::string_view kind, double scale, std::uint64_t pixel_width,
                                                 std::uint64_t pixel_height, std::pmr::vector<std::uint8_t>& pixels) {
  const auto area = entryArea(state, command, scale, pixel_width, pixel_height);
  if (!area) return std::nullopt;
  const RasterPixelRect& r = area->pixels;
  // The room is the caller's: a build never takes memory, so one on a worker
  // thread fails by giving no entry.
  if (pixels.capacity() < 4 * r.width * r.height) return std::nullopt;
  // The capacity was checked above, so this zeroes the pixels to transparent without reallocating.
  pixels.assign(4 * r.width * r.height, 0);
  // The context takes the entry's origin, so the command draws with its usual surface coordinates
  // and lands shifted into the small raster.
  const auto context = makePacketBitmapContext(pixels.data(), r.width, r.height, scale, static_cast<double>(r.x),
                                               static_cast<double>(r.y));
  if (!context) return std::nullopt;
  const auto target = stand_in::GraphicsContext::withBitmapContext(*context, true);
  const double opacity = packetClampUnit(packetNumberOr(command->find("opacity"), 1));
  const stand_in::Rect& clip_rect = area->clip_rect;
  target.saveGraphicsState();
  // Only the command's own clip goes into the pixels. The render's scissor is applied in
  // copyEntry, so one entry serves renders with different scissors.
  bool drawn =
      area->clip == nullptr || stand_in::clipRect(clip_rect.x, clip_rect.y, clip_rect.width, clip_rect.height, target);
  drawn = drawn && TeskarPacketConfineText(*command, kind, scale, target);
  drawn = drawn && TeskarPacketDrawCommandBody(command, kind, target, area->clip != nullptr, &state.image_cache,
                                               opacity, scale, clip_rect);
  target.restoreGraphicsState();
  // After a failed draw the caller still owns `pixels`, with whatever was drawn left in them.
  if (!drawn) return std::nullopt;
  // Moved, not assigned: the entry keeps the storage the pixels came from.
  RasterEntry entry{.pixels = std::move(pixels)};
  // The copy keeps the record's identity, which later decides a hit.
  entry.command = *command;
  // Back in points: pixels 19 and 43 at scale 2 give 9.5 and 21.5.
  entry.destination = {static_cast<double>(r.x) / scale, static_cast<double>(r.y) / scale,
                       static_cast<double>(r.width) / scale, static_cast<double>(r.height) / scale};
  entry.byte_count = 4 * r.width * r.height;
  entry.pixel_x = r.x;
  entry.pixel_y = r.y;
  entry.pixel_width = r.width;
  entry.pixel_height = r.height;
  return entry;
}

std::optional<RasterEntry> rasterCacheBuildEntry(SurfaceCanvasState& state, const PacketValue* command,
                                                 std::string_view kind, double scale, std::uint64_t pixel_width,
                                                 std::uint64_t pixel_height) {
  std::pmr::vector<std::uint8_t> pixels(rasterStorage(state));
  // A command that can have no entry reserves 0 bytes here, and the build then refuses it by the
  // same test.
  pixels.reserve(rasterCacheEntryBytes(state, command, scale, pixel_width, pixel_height));
  return rasterCacheBuildEntry(std::as_const(state), command, kind, scale, pixel_width, pixel_height, pixels);
}

// The pixel vectors keep this pointer, so the resource must outlive the entries allocated from it.
std::pmr::memory_resource* rasterStorage(SurfaceCanvasState& state) {
  return state.raster_storage != nullptr ? state.raster_storage.get() : std::pmr::get_default_resource();
}

void rasterCacheAdoptUnchanged(SurfaceCanvasState& state, std::span<const PacketValue> commands,
                               const PacketValue* keys) {
  if (keys == nullptr || !keys->isArray() || state.raster_cache.empty()) return;
  const std::span<const PacketValue> key_list = keys->items();
  for (std::size_t i = 0; i < commands.size() && i < key_list.size(); ++i) {
    const auto key = packetKey(&key_list[i]);
    const auto it = key ? state.raster_cache.find(*key) : state.raster_cache.end();
    if (it == state.raster_cache.end()) continue;
    PacketValue& held = it->second.command;
    // Identity is compared first to avoid walking equal records. Changed content keeps the old
    // record, so the later draw sees a mismatch and replaces the entry.
    if (held.identity() != commands[i].identity() && packetValuesEqual(held, commands[i])) held = commands[i];
  }
}

void rasterCacheRemoveKey(SurfaceCanvasState& state, std::uint64_t key) {
  const auto it = state.raster_cache.find(key);
  if (it == state.raster_cache.end()) return;
  // The min keeps the unsigned total from wrapping below zero.
  state.raster_cache_bytes -= std::min(it->second.byte_count, state.raster_cache_bytes);
  state.raster_cache.erase(it);
}

void rasterCacheStoreEntry(SurfaceCanvasState& state, RasterEntry entry, std::uint64_t key) {
  if (!state.raster_cache_exists) return;
  // Going first, this frees the old bytes before the budget check: with 64 MiB held, replacing an
  // 8 MiB entry by one of 4 MiB gives 60 and evicts nothing.
  rasterCacheRemoveKey(state, key);
  while (state.raster_cache_bytes + entry.byte_count > kRasterCacheBudgetBytes && !state.raster_cache.empty()) {
    auto oldest = state.raster_cache.begin();
    for (auto it = state.raster_cache.begin(); it != state.raster_cache.end(); ++it) {
      // `<=` lets a later entry win a tie: keys 0 to 3 with ticks 5, 0, 3, 0 lose key 3 first.
      if (it->second.last_use_tick <= oldest->second.last_use_tick) oldest = it;
    }
    rasterCacheRemoveKey(state, oldest->first);
  }
  state.raster_cache_bytes += entry.byte_count;
  state.raster_cache.insert_or_assign(key, std::move(entry));
}

// The returned pointer leads into the table, so it must be used before anything removes that key.
RasterEntry* rasterCacheFill(SurfaceCanvasState& state, const PacketValue* command, std::string_view kind,
                             std::uint64_t key, double scale, std::uint64_t pixel_width, std::uint64_t pixel_height) {
  if (!state.raster_cache_exists) return nullptr;
  std::optional<RasterEntry> entry = rasterCacheBuildEntry(state, command, kind, scale, pixel_width, pixel_height);
  if (!entry) return nullptr;
  rasterCacheStoreEntry(state, std::move(*entry), key);
  const auto it = state.raster_cache.find(key);
  return it != state.raster_cache.end() ? &it->second : nullptr;
}

// The use tick is not reset, so entries made afterwards still rank as newer. The compositor's
// scratch buffers go too.
void rasterCacheWipe(SurfaceCanvasState& state) {
  state.raster_cache.clear();
  state.raster_cache_bytes = 0;
  state.compositor.scratch_pool.clear();
}

void rasterCacheEnsure(SurfaceCanvasState& state, double scale, std::uint64_t pixel_width, std::uint64_t pixel_height) {
  const bool same_geometry = state.raster_cache_exists && state.raster_cache_scale == scale &&
                             state.raster_cache_pixel_width == pixel_width &&
                             state.raster_cache_pixel_height == pixel_height;
  if (!same_geometry) {
    rasterCacheWipe(state);
    state.raster_cache_exists = true;
    state.raster_cache_scale = scale;
    state.raster_cache_pixel_width = pixel_width;
    state.raster_cache_pixel_height = pixel_height;
  }
  // A font registered since may draw the texts of the entries otherwise.
  const std::uint64_t registrations = fontRegistrations().count();
  // The count tells that some font was registered, not which one, so all text entries go and other
  // kinds stay.
  if (state.raster_cache_font_registrations == registrations) return;
  state.raster_cache_font_registrations = registrations;
  for (auto it = state.raster_cache.begin(); it != state.raster_cache.end();) {
    // Taken before the removal, which invalidates `it`.
    const auto next = std::next(it);
    if (kindOf(it->second.command) == "draw_text") rasterCacheRemoveKey(state, it->first);
    it = next;
  }
}

bool drawPacketCommandThroughCache(SurfaceCanvasState& state, const PacketValue* command, std::optional<std::uint64_t> key,
                                   const stand_in::GraphicsContext& target, double scale, bool has_clip,
                                   stand_in::Rect clip_rect, std::uint64_t pixel_width, std::uint64_t pixel_height) {
  if (command == nullptr || !command->isRecord()) return false;
  const PacketValue* bounds = TeskarPacketArray(command->find("bounds"), 4);
  // A culled command counts as done, yet adds to no counter.
  if (TeskarPacketBoundsCull(bounds, has_clip, clip_rect)) return true;
  state.counters.drawn += 1;
  const std::string_view kind = kindOf(*command);
  const bool timed = state.switches.draw_trace;
  const std::uint64_t start_ns = timed ? surfaceNowNs(state) : 0;

  // Without bounds there is no area to rasterize, so such a command is drawn directly even with a
  // key.
  if (key && bounds != nullptr && state.raster_cache_exists && TeskarPacketCommandRasterCacheable(command, kind)) {
    RasterEntry* entry = nullptr;
    bool hit = false;
    if (const auto it = state.raster_cache.find(*key); it != state.raster_cache.end()) {
      if (it->second.command.identity() == command->identity()) {
        entry = &it->second;
        hit = true;
        state.counters.hits += 1;
      } else {
        // Dropped before the fill, so that if the fill fails no outdated pixels stay under the
        // key.
        rasterCacheRemoveKey(state, *key);
      }
    }
    if (!hit) {
      entry = rasterCacheFill(state, command, kind, *key, scale, pixel_width, pixel_height);
      if (entry != nullptr) state.counters.fills += 1;
    }
    if (entry != nullptr) {
      state.raster_cache_tick += 1;
      // A built entry gets its first real tick here. Each use takes a higher one, which makes the
      // smallest tick the least recently used.
      entry->last_use_tick = state.raster_cache_tick;
      copyEntry(*entry, target, has_clip, clip_rect);
      if (timed) {
        const std::uint64_t elapsed = surfaceElapsedNs(state, start_ns);
        (hit ? state.counters.hit_ns : state.counters.fill_ns) += elapsed;
        // Hits are timed but not traced, however slow.
        if (!hit && elapsed > kSlowCommandNs && slowLinesOn(state)) traceSlowFill(state, *command, kind, elapsed);
      }
      return true;
    }
  }

  // Also reached when a cacheable command could not be filled, for example because its raster
  // would be too large.
  state.counters.direct += 1;
  const bool drawn = TeskarPacketDrawCommand(command, target, has_clip, &state.image_cache, scale, clip_rect);
  if (timed) {
    const std::uint64_t elapsed = surfaceElapsedNs(state, start_ns);
    state.counters.direct_ns += elapsed;
    if (elapsed > kSlowCommandNs && slowLinesOn(state)) traceSlowDirect(state, *command, kind, key.has_value(), elapsed);
  }
  return drawn;
}

}  // namespace teskar
