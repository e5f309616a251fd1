#pragma once

// The per-command raster cache of a GPU surface: per command key the pixels
// one command drew, so the next render copies them into place instead of
// drawing the command again. A hit needs the very same command record
// (node identity); a packet that sends an unchanged command again as a new
// record hands it to the entry first (rasterCacheAdoptUnchanged).
#include <cstdint>
#include <memory_resource>
#include <vector>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/host/macos/stand_in/drawing.hpp"
#include "teskar/host/macos/surface/surface_state.hpp"

namespace teskar {

// Whether a command may be cached: no "transform" at all, a "clip" that is
// absent or an array of at least 4 elements, and a kind that draws only
// inside its bounds.
bool TeskarPacketCommandRasterCacheable(const PacketValue* command, std::string_view kind);

// The pixel rectangle of an entry for `bounds`: one pixel of margin on every
// side, cut to the surface's pixel_width × pixel_height.
struct RasterPixelRect {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};
RasterPixelRect rasterEntryPixelRect(stand_in::Rect bounds, double scale, std::uint64_t pixel_width,
                                     std::uint64_t pixel_height);

// The pixel bytes of an entry of `command`; 0 when it can have none (its
// bounds, cut by its clip, are empty, the entry would exceed 4 MiB, or
// there is no colour space yet).
std::uint64_t rasterCacheEntryBytes(const SurfaceCanvasState& state, const PacketValue* command, double scale,
                                    std::uint64_t pixel_width, std::uint64_t pixel_height);

// Draws one command into a new entry on a cleared target, in `pixels`
// (which the entry takes over); none when the command can have no entry,
// when `pixels` has room for fewer than rasterCacheEntryBytes (the build
// takes no memory for them), or when the draw fails. Changes nothing in
// `state`, so several builds may run at once, each with pixels of its own.
std::optional<RasterEntry> rasterCacheBuildEntry(const SurfaceCanvasState& state, const PacketValue* command,
                                                 std::string_view kind, double scale, std::uint64_t pixel_width,
                                                 std::uint64_t pixel_height, std::pmr::vector<std::uint8_t>& pixels);
// The same with room taken from the surface's raster storage (the
// surface's thread only).
std::optional<RasterEntry> rasterCacheBuildEntry(SurfaceCanvasState& state, const PacketValue* command,
                                                 std::string_view kind, double scale, std::uint64_t pixel_width,
                                                 std::uint64_t pixel_height);
// The storage of the surface's raster-cache pixels.
std::pmr::memory_resource* rasterStorage(SurfaceCanvasState& state);

// Puts an entry in under `key`, releasing a replaced entry first, then
// evicting by smallest use tick (of equal ticks the largest key) until the
// budget holds it. Nothing without a table.
void rasterCacheStoreEntry(SurfaceCanvasState& state, RasterEntry entry, std::uint64_t key);

// Build, then store under the key; the stored entry or none.
RasterEntry* rasterCacheFill(SurfaceCanvasState& state, const PacketValue* command, std::string_view kind,
                             std::uint64_t key, double scale, std::uint64_t pixel_width, std::uint64_t pixel_height);

// Before a render of commands a packet brings anew (not a patch's retained
// ones), after rasterCacheEnsure has removed what was drawn under other
// fonts: an entry whose command holds the same content as the command now
// under its key takes that record as its own, so the unchanged command hits
// instead of being drawn again. keys[i] belongs to commands[i].
void rasterCacheAdoptUnchanged(SurfaceCanvasState& state, std::span<const PacketValue> commands,
                               const PacketValue* keys);

void rasterCacheRemoveKey(SurfaceCanvasState& state, std::uint64_t key);
void rasterCacheWipe(SurfaceCanvasState& state);

// Brings the cache to a render geometry and the process's fonts: a change
// of scale or size wipes it, a font registered since the last call removes
// every text entry.
void rasterCacheEnsure(SurfaceCanvasState& state, double scale, std::uint64_t pixel_width, std::uint64_t pixel_height);

// Draws one command through the cache into `target`: a hit or a fresh entry
// is copied source-over (clipped to the scissor when `has_clip`), anything
// else is drawn directly. Counts into the state's counters. True when drawn
// or culled.
bool drawPacketCommandThroughCache(SurfaceCanvasState& state, const PacketValue* command, std::optional<std::uint64_t> key,
                                   const stand_in::GraphicsContext& target, double scale, bool has_clip,
                                   stand_in::Rect clip_rect, std::uint64_t pixel_width, std::uint64_t pixel_height);

}  // namespace teskar
