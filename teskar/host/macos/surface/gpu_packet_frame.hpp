#pragma once

// The arguments of one command packet handed to a GPU surface view (JSON or
// binary encoding); the bytes are the caller's, valid during the call.
#include <cstdint>

namespace teskar {

struct GpuPacketFrame {
  double surface_width = 0;
  double surface_height = 0;
  double scale = 1;
  std::uint8_t clear_r = 0;
  std::uint8_t clear_g = 0;
  std::uint8_t clear_b = 0;
  std::uint8_t clear_a = 0;
  bool requires_render = false;
  std::uint64_t command_count = 0;
  std::uint64_t unsupported_command_count = 0;
  bool representable = false;
  const std::uint8_t* bytes = nullptr;
  std::uint64_t byte_length = 0;
};

}  // namespace teskar
