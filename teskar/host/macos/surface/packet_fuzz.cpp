/*
 * Turns arbitrary bytes into a yes or no on whether a packet decoder kept its rules. Input that
 * the decoder rejects answers true, so false means it accepted something and then broke a rule.
 * Both entry points end in the same round trip: write the canonical text, decode it as JSON, write
 * it again and compare.
 */
#include "teskar/host/macos/surface/packet_fuzz.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/host/macos/surface/packet_binary.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"

namespace teskar {
namespace {

// Walks the tree with its own stack instead of recursion, so deeply nested input cannot exhaust
// the call stack. The pointers stay valid because the tree is not changed meanwhile.
bool allNumbersFinite(const PacketValue& root) {
  std::vector<const PacketValue*> pending{&root};
  while (!pending.empty()) {
    const PacketValue* value = pending.back();
    pending.pop_back();
    if (value->isNumber() && !value->isExact() && !std::isfinite(value->asDouble())) return false;
    for (const auto& item : value->items()) pending.push_back(&item);
    for (const auto& member : value->members()) pending.push_back(&member.value);
  }
  return true;
}

std::string canonicalText(const PacketValue& value) {
  std::string out;
  appendCanonicalPacket(value, out);
  return out;
}

// The canonical text of `packet` read back as a JSON packet gives the same
// text. Non-finite numbers have no JSON form and are left out of the check.
bool canonicalTextReadsBack(const PacketValue& packet) {
  if (!allNumbersFinite(packet)) return true;
  const std::string text = canonicalText(packet);
  const auto again = decodeJsonPacket(text);
  // The test for a value must come first, as an empty optional may not be dereferenced.
  return again.has_value() && canonicalText(*again) == text;
}

}  // namespace

bool fuzzBinaryPacket(std::span<const std::uint8_t> input) {
  const auto packet = decodeBinaryPacket(input);
  if (!packet) return true;
  const PacketValue* load_action = packet->find("loadAction");
  const PacketValue* generation = packet->find("generation");
  if (load_action == nullptr || !load_action->isString() || generation == nullptr || !generation->isExact()) {
    return false;
  }
  return canonicalTextReadsBack(*packet);
}

bool fuzzJsonPacket(std::span<const std::uint8_t> input) {
  // The view borrows the input and carries its length, so no terminating zero is needed.
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const auto packet = decodeJsonPacket(text);
  if (!packet) return true;
  return packet->isRecord() && canonicalTextReadsBack(*packet);
}

}  // namespace teskar
