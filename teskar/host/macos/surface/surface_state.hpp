#pragma once

// The state one GPU surface keeps between command packets: the retained
// command set that "patch" packets build on, the image cache, the
// CPU-painted pixels, the per-command raster cache with its counters, and
// the times the next frame event reports, and the compositor's GPU objects
// and counters. The surface view owns one and keeps its availability,
// presentation, compositor and host image store in step with it; without a
// view (tests, the probe) presentation records what it is given and answers
// `present_answer`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/base/clock.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/host/macos/surface/composite_state.hpp"
#include "teskar/host/macos/surface/gpu_switches.hpp"
#include "teskar/host/macos/surface/packet_model.hpp"
#include "teskar/host/macos/surface/packet_content.hpp"

namespace teskar {

// Most commands of a retained set.
inline constexpr std::size_t kMaxRetainedCommands = 2048;
// Largest pixel width or height of a surface.
inline constexpr std::uint64_t kMaxSurfacePixels = 8192;
// Most dirty rectangles of one packet.
inline constexpr std::size_t kMaxSurfaceDirtyRects = 8;
// Largest pixel bytes of one raster-cache entry, and of the whole cache.
inline constexpr std::uint64_t kMaxRasterEntryBytes = 4194304;
inline constexpr std::uint64_t kRasterCacheBudgetBytes = 67108864;

// One command's pixels, premultiplied RGBA8, rows from the top.
struct RasterEntry {
  PacketValue command{};  // the very record drawn; a hit needs the same node
  std::pmr::vector<std::uint8_t> pixels;  // from the surface's raster storage
  stand_in::Rect destination{};  // in surface points
  std::uint64_t byte_count = 0;
  std::uint64_t last_use_tick = 0;
  std::uint64_t pixel_x = 0;
  std::uint64_t pixel_y = 0;
  std::uint64_t pixel_width = 0;
  std::uint64_t pixel_height = 0;
  // The pixels as a texture, made by the compositor for its quads.
  std::shared_ptr<stand_in::Texture> texture{};
};

// Counters and times (nanoseconds) of the last render.
struct PacketRenderCounters {
  std::uint64_t drawn = 0;
  std::uint64_t hits = 0;
  std::uint64_t fills = 0;
  std::uint64_t direct = 0;
  std::uint64_t hit_ns = 0;
  std::uint64_t fill_ns = 0;
  std::uint64_t direct_ns = 0;
};

// What the presentation was last handed.
struct PresentedPixels {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  double scale = 1;
  bool has_dirty_rect = false;
  stand_in::Rect dirty_rect;
  std::array<stand_in::Rect, kMaxSurfaceDirtyRects> dirty_rects{};
  std::size_t dirty_rect_count = 0;
  std::uint64_t byte_length = 0;
};

// A packet handed to the compositor, its regions already snapped.
struct CompositePacketRequest {
  std::span<const PacketValue> commands;
  const PacketValue* keys = nullptr;  // an array parallel to commands, or none
  std::uint64_t pixel_width = 0;
  std::uint64_t pixel_height = 0;
  double scale = 1;
  double surface_width = 0;
  double surface_height = 0;
  stand_in::DeviceColor clear_color;  // straight alpha
  std::string_view load_action;
  bool full_surface_pass = false;
  bool has_scissor = false;
  stand_in::Rect scissor_rect;
  std::span<const stand_in::Rect> dirty_rects;
  bool direct_retained_dirty_update = false;
};

// What the owning view does for the packet application.
struct SurfaceViewHooks {
  // Presents the painted pixels (`request` says how); presented or not.
  std::function<bool(const PresentedPixels& request, const std::uint8_t* rgba8)> present_pixels;
  // Makes the compositor's GPU objects; whether they exist.
  std::function<bool()> ensure_compositor;
  // Composites a packet into the canvas texture and presents it: 1, 0 or −1.
  std::function<std::int64_t(const CompositePacketRequest& request)> present_composite;
};

// Blocks up to this size are pooled in a surface's packet storage; a
// packet's nodes, strings and lists are far smaller.
inline constexpr std::size_t kPacketStorageLargestPooledBytes = std::size_t{1} << 20;

struct SurfaceCanvasState {
  // The storage packets of this surface are decoded into: every node a JSON
  // packet needs comes from it and goes back to it when its last handle
  // goes, so once it has grown to what the surface's packets need, decoding
  // takes nothing from the heap. Declared first: it outlives every value
  // the members below keep; held by pointer, so that a moved state keeps
  // its values' storage. Main thread only.
  std::unique_ptr<std::pmr::unsynchronized_pool_resource> packet_storage =
      std::make_unique<std::pmr::unsynchronized_pool_resource>(
          std::pmr::pool_options{0, kPacketStorageLargestPooledBytes});
  // The storage raster-cache entries keep their pixels in: an entry
  // replaced or evicted gives its block to the next one, so a surface whose
  // commands keep their sizes draws them again without the heap. Taken and
  // given back on the main thread only (parallel builds get their blocks
  // beforehand). Declared before the cache.
  std::unique_ptr<std::pmr::unsynchronized_pool_resource> raster_storage =
      std::make_unique<std::pmr::unsynchronized_pool_resource>(std::pmr::pool_options{0, kMaxRasterEntryBytes});

  // The surface has its device, queue and layer.
  bool available = true;
  // A packet that builds on retained state may be applied.

  // Retained command set.
  // Its nodes come from the packet storage, like the commands they hold.
  std::pmr::map<std::uint64_t, PacketValue> retained_commands{packet_storage.get()};
  PacketValue retained_order;  // an array of keys
  // The command list a "patch" packet draws, kept for its storage.
  std::vector<PacketValue> patch_commands;
  std::uint64_t retained_generation = 0;
  bool has_retained_state = false;
  // Why the last present refused its "patch" packet (a fixed text), or null.
  const char* patch_refusal = nullptr;

  // Images "draw_image" commands use, and the host's store looked up first.
  PacketImageTable image_cache;
  const PacketImageTable* host_image_store = nullptr;

  // The CPU-painted surface.
  std::unique_ptr<std::uint8_t[]> packet_pixels;
  std::uint64_t packet_pixel_length = 0;
  std::uint64_t packet_pixel_width = 0;
  std::uint64_t packet_pixel_height = 0;
  bool packet_pixels_valid = false;
  bool has_color_space = false;

  // Per-command raster cache; ordered by key, so eviction is reproducible.
  bool raster_cache_exists = false;
  std::pmr::map<std::uint64_t, RasterEntry> raster_cache{packet_storage.get()};
  std::uint64_t raster_cache_bytes = 0;
  std::uint64_t raster_cache_tick = 0;
  double raster_cache_scale = 0;
  std::uint64_t raster_cache_pixel_width = 0;
  std::uint64_t raster_cache_pixel_height = 0;
  // The process's font registrations the text entries were drawn under.
  std::uint64_t raster_cache_font_registrations = 0;
  PacketRenderCounters counters;

  std::uint64_t last_packet_decode_ns = 0;
  std::uint64_t last_packet_draw_ns = 0;

  // Presentation: through the view when it set its hooks; otherwise what was
  // handed over is recorded and `present_answer` is the answer.
  SurfaceViewHooks view;
  bool present_answer = true;
  std::uint64_t present_count = 0;
  PresentedPixels last_present;

  // The compositor and the checking modes; the view's label names the
  // surface in their lines.
  CanvasCompositorState compositor;
  DebugCheckState checks;
  std::string view_label;

  // Switches, environment (for the slow-command lines) and clock.
  GpuSurfaceSwitches switches;
  EnvironmentLookup environment;
  // The clock of the decode, draw, trace and raster-cache times: one that
  // does not step (the monotonic clock, or a test's).
  std::function<std::uint64_t()> now_ns;
  // Where trace lines go: the sink, else `trace_out`, else standard error.
  std::function<void(std::string_view line)> trace_sink;
  std::FILE* trace_out = nullptr;
};

// A state obeying the process switches, environment and monotonic clock.
SurfaceCanvasState makeSurfaceCanvasState();

// The state's clock of durations: `now_ns`, else the monotonic clock. It
// never steps with the wall clock.
inline std::uint64_t surfaceNowNs(const SurfaceCanvasState& state) {
  return state.now_ns != nullptr ? state.now_ns() : monotonicNanoseconds();
}

// The time since `start_ns` on the state's clock; 0 for a start read later.
inline std::uint64_t surfaceElapsedNs(const SurfaceCanvasState& state, std::uint64_t start_ns) {
  return elapsedNs(start_ns, surfaceNowNs(state));
}

// Writes one trace line.
void writeSurfaceTrace(const SurfaceCanvasState& state, std::string_view line);

}  // namespace teskar
