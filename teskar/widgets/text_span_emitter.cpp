#include "teskar/widgets/text_span_emitter.hpp"

#include <cstring>

#include "teskar/base/hash.hpp"

namespace teskar {
namespace {

constexpr std::uint64_t kTextSpanIdStates[] = {
    0x872FC124E2503516ull,  // backgrounds
    0x4A21455FDFB4BE86ull,  // texts
    0xB126C789BCF8E7A0ull,  // decorations
};

}  // namespace

Color textSpanColorValue(std::span<const Color, kThemePaletteSize> palette, std::uint8_t index) {
  if (index >= kThemePaletteSize) return palette[static_cast<std::size_t>(ThemeColor::text)];
  return palette[index];
}

std::uint64_t hashedDiffId(std::uint64_t start_state, std::span<const std::uint64_t> values) {
  Wyhash hash(start_state);
  for (std::uint64_t value : values) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);  // little-endian on every target
    hash.update({bytes, sizeof bytes});
  }
  const std::uint64_t id = hash.final();
  return id < 2 ? 1 : id;
}

std::uint64_t textSpanDiffId(TextSpanIdPurpose purpose, std::uint64_t widget_id, std::uint64_t index) {
  const std::uint64_t values[] = {widget_id, index};
  return hashedDiffId(kTextSpanIdStates[static_cast<std::size_t>(purpose) % 3], values);
}

}  // namespace teskar
