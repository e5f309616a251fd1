#pragma once

// Decoder of binary GPU-surface packets ("TKGP", version 4) into the packet
// model. A packet decodes completely or not at all: the first defect (a read
// past the end, a count larger than the bytes left, an unknown kind, invalid
// UTF-8, a byte left over) refuses it.
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>

#include "teskar/host/macos/surface/packet_model.hpp"

namespace teskar {

inline constexpr std::size_t kBinaryPacketHeaderBytes = 16;
inline constexpr std::uint8_t kBinaryPacketVersion = 4;
inline constexpr std::uint32_t kMaxPacketDirtyRects = 8;

// Position in a packet being decoded. Once a read fails the cursor stays
// failed and every later read returns 0 or none.
struct BinaryCursor {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  std::size_t position = 0;
  bool failed = false;
  // Where decoded nodes are made.
  std::pmr::memory_resource* storage = std::pmr::new_delete_resource();

  std::size_t remaining() const { return length - position; }
};

// Little-endian integers; 0 (and the cursor failed) when the cursor has
// failed already or the bytes are not there.
std::uint8_t TeskarBinaryReadU8(BinaryCursor& cursor);
std::uint32_t TeskarBinaryReadU32(BinaryCursor& cursor);
std::uint64_t TeskarBinaryReadU64(BinaryCursor& cursor);

// An array of `n` f32 values widened to doubles (a point, rectangle, colour,
// radius set or transform).
std::optional<PacketValue> TeskarBinaryReadF32Array(BinaryCursor& cursor, std::size_t n);

// A u32 byte length and that many bytes of valid UTF-8.
std::optional<PacketValue> TeskarBinaryReadString(BinaryCursor& cursor);

// One command record: opcode, section flags, bounds, opacity, stroke width,
// cap, then the sections its flags announce.
std::optional<PacketValue> TeskarBinaryReadCommand(BinaryCursor& cursor);

// The packet record of a whole binary packet, or none when it is refused;
// its nodes are made on the heap, or in `storage` (a surface's packet
// storage).
std::optional<PacketValue> decodeBinaryPacket(std::span<const std::uint8_t> bytes);
std::optional<PacketValue> decodeBinaryPacket(std::span<const std::uint8_t> bytes, std::pmr::memory_resource& storage);

}  // namespace teskar
