/*
 * Lets a test apply JSON packets to a surface and look at the pixels that result. The struct keeps
 * one state across calls, so a later packet meets what the earlier ones left, and pixels are read
 * back from that same state.
 */
#pragma once

// A GPU surface state for tests: no environment, a fixed clock, and packets
// given as JSON text.
#include <cstdint>
#include <string>
#include <vector>

#include "teskar/host/macos/surface/packet_application.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"

namespace teskar {

// Text that does not decode yields a default PacketValue instead of an error.
inline PacketValue packetRecord(const std::string& json) {
  auto decoded = decodeJsonPacket(json);
  return decoded.value_or(PacketValue{});
}

struct TestSurface {
  SurfaceCanvasState state;
  double width = 10;
  double height = 10;
  double scale = 1;
  // Opaque blue, which stands apart from the default red of rectCommand.
  std::uint8_t clear[4] = {0, 0, 255, 255};

  TestSurface(double w = 10, double h = 10, double s = 1) : width(w), height(h), scale(s) {
    state.now_ns = [] { return std::uint64_t{0}; };
  }

  GpuPacketFrame frame(const std::string& json) const {
    GpuPacketFrame f;
    f.surface_width = width;
    f.surface_height = height;
    f.scale = scale;
    f.clear_r = clear[0];
    f.clear_g = clear[1];
    f.clear_b = clear[2];
    f.clear_a = clear[3];
    f.requires_render = true;
    f.representable = true;
    // The frame only borrows the bytes of `json`, so the string must outlive the frame's use.
    f.bytes = reinterpret_cast<const std::uint8_t*>(json.data());
    f.byte_length = json.size();
    return f;
  }
  std::int64_t present(const std::string& json) { return presentGpuPacketJson(state, frame(json)); }

  // The retained pixel at column x, row y as 0xRRGGBBAA.
  std::uint32_t at(std::uint64_t x, std::uint64_t y) const {
    // Call only after pixels were painted, with x and y inside them. At width 10, column 3 of row
    // 2 starts at byte (2 * 10 + 3) * 4 = 92.
    const std::uint8_t* p = state.packet_pixels.get() + (y * state.packet_pixel_width + x) * 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  }
};

// A solid rectangle command with its bounds.
inline std::string rectCommand(double x, double y, double w, double h, const std::string& rgba = "1,0,0,1") {
  const auto n = [](double v) { return std::to_string(v); };
  const std::string r = "[" + n(x) + "," + n(y) + "," + n(w) + "," + n(h) + "]";
  return R"({"kind":"fill_rect","bounds":)" + r + R"(,"shape":{"kind":"rect","rect":)" + r +
         R"(},"paint":{"kind":"color","color":[)" + rgba + "]}}";
}

}  // namespace teskar
