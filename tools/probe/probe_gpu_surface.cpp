#include "tools/probe/probe_gpu_surface.hpp"

#include <charconv>

#include "teskar/host/macos/appkit_host.hpp"
#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/host/macos/gpu_surface_view.hpp"
#include "teskar/host/macos/stand_in/gpu.hpp"
#include "teskar/host/macos/stand_in/window.hpp"
#include "teskar/runtime/json.hpp"
#include "tools/probe/probe_dock_icon.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {
namespace {

// The syntax check comes first because from_chars alone would accept the leading part of "12abc"
// and words such as "inf".
std::optional<double> number(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  double value = 0;
  if (!raw || !isJsonNumber(*raw)) return std::nullopt;
  std::from_chars(raw->data(), raw->data() + raw->size(), value);
  return value;
}

// A missing key stays distinct from false, which lets the "gpu" happening touch just the switches
// a line names. Any present value other than true or 1 reads as false.
std::optional<bool> flag(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  if (!raw) return std::nullopt;
  return *raw == "true" || *raw == "1";
}

// A missing key gives empty text, so callers can't tell it from an empty string.
std::string text(std::string_view line, std::string_view key) {
  auto raw = fieldValue(line, key);
  std::string out;
  if (raw) decodeJsonString(*raw, out);
  return out;
}

const char* yes(bool value) { return value ? "true" : "false"; }

std::string real(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The division drops the fraction: 1,999,999 ns prints as 1.
std::string atMs(const stand_in::World& world) { return std::to_string(world.nowNs() / 1'000'000); }

// [{"x", "y", "rgba"}...] of the asked pixels that lie in `texture`.
std::string pixelsOf(const stand_in::Texture* texture, std::string_view asked) {
  std::string out = "[";
  // With no texture the list is empty, the same as when no asked pixel lies inside.
  if (texture) {
    for (const auto& [x, y] : numberPairs(asked)) {
      // Pixels outside are skipped, not reported, so the list can be shorter than the one asked
      // for; that is why each entry repeats its x and y.
      if (x >= texture->width() || y >= texture->height()) continue;
      const auto rgba = texture->rgbaAt(x, y);
      // The text is longer than its opening bracket once an entry has been written. Testing that,
      // and not the loop position, avoids a leading comma when the first pixel was skipped.
      if (out.size() > 1) out += ",";
      out += "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"rgba\":[" +
             std::to_string(rgba[0]) + "," + std::to_string(rgba[1]) + "," + std::to_string(rgba[2]) + "," +
             std::to_string(rgba[3]) + "]}";
    }
  }
  return out + "]";
}

// The compositor's present count and content flag, and the counters of the
// latest packet (composited or painted on the CPU).
std::string compositeFigures(const SurfaceCanvasState& state) {
  // Two sources are mixed here: quads and binds belong to the compositor like present_count,
  // though they are printed after the packet's counters.
  const PacketRenderCounters& c = state.counters;
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  return "{\"present_count\":" + n(state.compositor.present_count) +
         ",\"content_valid\":" + yes(state.compositor.content_valid) + ",\"drawn\":" + n(c.drawn) +
         ",\"hit\":" + n(c.hits) + ",\"fill\":" + n(c.fills) + ",\"direct\":" + n(c.direct) +
         ",\"hit_ns\":" + n(c.hit_ns) + ",\"fill_ns\":" + n(c.fill_ns) + ",\"direct_ns\":" + n(c.direct_ns) +
         ",\"quads\":" + n(state.compositor.quad_count) + ",\"binds\":" + n(state.compositor.bind_count) + "}";
}

// The same pixels are read from the canvas texture and from the last presented one, so a reader
// can compare what was drawn with what was shown. Without a layer the presented list is empty and
// the count is 0.
std::string surfaceLine(const stand_in::World& world, const TeskarMetalSurfaceView& view, std::string_view line) {
  const std::string_view asked = fieldValue(line, "pixels").value_or("");
  const auto& layer = view.metalLayer();
  const stand_in::Texture* presented = layer ? layer->lastPresented().get() : nullptr;
  return "{\"at_ms\":" + atMs(world) + ",\"surface\":" + jsonQuoted(view.label()) + ",\"drawable\":[" +
         real(view.lastDrawableWidth()) + "," + real(view.lastDrawableHeight()) + "],\"scale\":" +
         real(view.lastScale()) + ",\"frame_index\":" + std::to_string(view.frameIndex()) +
         ",\"has_canvas_texture\":" + yes(view.hasCanvasTexture()) + ",\"has_ever_presented\":" +
         yes(view.hasEverPresented()) + ",\"rendered_frame\":" + yes(view.renderedFrame()) +
         ",\"verified_nonblank\":" + yes(view.verifiedNonblankFrame()) + ",\"sample_color\":" +
         std::to_string(view.lastSampleColor()) + ",\"glass_flush_pending\":" + yes(view.glassFlushPending()) +
         ",\"display_timer\":" + yes(view.displayTimerRunning()) + ",\"presented_count\":" +
         std::to_string(layer ? layer->presentedCount() : 0) + ",\"canvas\":" +
         pixelsOf(view.canvasTexture().get(), asked) + ",\"presented\":" + pixelsOf(presented, asked) +
         ",\"composite\":" + compositeFigures(view.canvasState()) + "}";
}

}  // namespace

std::optional<std::string> gpuSurfaceHappening(stand_in::World& world, TeskarAppKitHandle handle,
                                               std::string_view what, std::string_view line) {
  TeskarAppKitHost* host = hostFromHandle(handle);
  // A line that names no window means window 1.
  const auto window_id = static_cast<std::uint64_t>(number(line, "window").value_or(1));
  if (what == "screen") {
    auto window = host->windowForId(window_id);
    if (!window) return errorLine("screen: no window");
    const stand_in::Screen* current = window->screen();
    // The new screen starts as a copy of the window's present one, or of the main screen when it
    // has none. A line giving just fps therefore keeps the scale, and the screen copied from is
    // not altered.
    stand_in::Screen screen = current ? *current : world.mainScreen();
    screen.maximum_frames_per_second =
        static_cast<std::int64_t>(number(line, "fps").value_or(static_cast<double>(screen.maximum_frames_per_second)));
    screen.backing_scale = number(line, "scale").value_or(screen.backing_scale);
    window->moveToScreen(screen);
    return std::string();
  }
  if (what == "occlusion") {
    auto window = host->windowForId(window_id);
    if (!window) return errorLine("occlusion: no window");
    // The input says visible while the window wants occluded, hence the negation; a line without
    // the key uncovers the window.
    window->setOccluded(!flag(line, "visible").value_or(true));
    return std::string();
  }
  if (what == "gpu") {
    stand_in::Gpu& gpu = world.gpu();
    // Each switch changes only when its key is present, so several lines add up and none resets
    // what an earlier one set.
    if (auto on = flag(line, "device")) world.setHasGpuDevice(*on);
    if (auto on = flag(line, "unified_memory")) gpu.setUnifiedMemory(*on);
    if (auto on = flag(line, "next_drawable_missing")) gpu.setNextDrawableMissing(*on);
    if (auto on = flag(line, "compile_failure")) gpu.setCompileFails(*on);
    if (auto on = flag(line, "command_buffer_failure")) gpu.setCommandBuffersFail(*on);
    return std::string();
  }
  if (what == "gpu_drain") {
    world.gpu().drain();
    return std::string();
  }
  if (what == "clock_step") {
    // Scaling happens before the cast, so 0.5 ms becomes 500,000 ns; the signed type lets the wall
    // clock step back as well.
    world.stepWallClock(static_cast<std::int64_t>(number(line, "ms").value_or(0) * 1e6));
    return std::string();
  }
  if (what == "surface") {
    auto view = host->gpuSurfaceView(window_id, text(line, "label"));
    if (!view) return errorLine("surface: no GPU surface");
    return surfaceLine(world, *view, line);
  }
  // No value, unlike empty text, tells the caller to offer the line to its next handler.
  return std::nullopt;
}

}  // namespace teskar::probe
