#pragma once

// Decoder of JSON GPU-surface packets into the packet model: a strict JSON
// parser (no comments, no trailing commas, no other extensions) whose
// top-level value must be an object. Members are kept as they are, unknown
// ones included; of duplicate keys in one object the first one counts.
#include <cstddef>
#include <memory_resource>
#include <optional>
#include <string_view>

#include "teskar/host/macos/surface/packet_model.hpp"

namespace teskar {

// Deepest nesting of arrays and objects a packet may have (the packet object
// counts as 1). The parser keeps its own stack, so this limits memory, not
// the machine stack.
inline constexpr std::size_t kPacketJsonMaxDepth = 128;

// The packet record, or none when the text is not one JSON object.
std::optional<PacketValue> decodeJsonPacket(std::string_view text);

// The same with every node, and the parser's own lists, taken from
// `storage` (a surface's packet storage), which must outlive the values.
std::optional<PacketValue> decodeJsonPacket(std::string_view text, std::pmr::memory_resource& storage);

}  // namespace teskar
