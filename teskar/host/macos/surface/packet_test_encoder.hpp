#pragma once

// Test-side writer of binary packets: little-endian fields appended one by
// one, with named marks on the bytes a test wants to change afterwards.
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/surface/packet_model.hpp"

namespace teskar::packet_test {

class Encoder {
 public:
  Encoder& u8(std::uint8_t value) {
    bytes.push_back(value);
    return *this;
  }
  Encoder& u32(std::uint32_t value) { return little(value, 4); }
  Encoder& u64(std::uint64_t value) { return little(value, 8); }
  Encoder& f32(float value) { return u32(std::bit_cast<std::uint32_t>(value)); }
  Encoder& f32s(std::initializer_list<float> values) {
    for (float value : values) f32(value);
    return *this;
  }
  Encoder& string(std::string_view text) {
    u32(static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // Remembers the position of the next byte under `name`.
  Encoder& mark(const std::string& name) {
    marks[name] = bytes.size();
    return *this;
  }

  Encoder& header(std::uint8_t load_action, std::uint8_t flags, std::uint64_t generation) {
    bytes.insert(bytes.end(), {'T', 'K', 'G', 'P'});
    mark("version").u8(4).mark("load_action").u8(load_action).mark("flags").u8(flags);
    return mark("reserved").u8(0).u64(generation);
  }
  // Opcode, section flags, bounds, opacity, stroke width and cap.
  Encoder& commandBase(std::uint8_t opcode, std::uint8_t sections, std::initializer_list<float> bounds = {0, 0, 10, 10},
                       float opacity = 1, float stroke_width = 0, std::uint8_t cap = 0) {
    u8(opcode).u8(sections).f32s(bounds).f32(opacity).f32(stroke_width);
    return u8(cap);
  }

  std::span<const std::uint8_t> span() const { return bytes; }

  std::vector<std::uint8_t> bytes;
  std::map<std::string, std::size_t> marks;

 private:
  Encoder& little(std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
};

// The canonical text of a decoded packet, or "refused".
inline std::string canonicalOf(const std::optional<PacketValue>& value) {
  if (!value) return "refused";
  std::string out;
  appendCanonicalPacket(*value, out);
  return out;
}

}  // namespace teskar::packet_test
