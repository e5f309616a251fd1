/*
 * Lays the text out into a temporary table of UTF-16 slots, then walks bytes and slots side by
 * side to carry each advance to its character's first byte.
 */
#include "teskar/host/macos/surface/text_advances.hpp"

#include <algorithm>
#include <memory>

#include "teskar/base/try_allocate.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar {
namespace {

// The line's advances by UTF-16 slot, in a table of the call's own: inline
// for short texts, else allocated.
struct SlotTable {
  static constexpr std::size_t kInline = 256;
  double inline_values[kInline];
  std::unique_ptr<double[]> heap;
  std::span<double> values;

  // `values` may point into this object's own array, so a table must be used where it was made and
  // not copied or moved.
  bool make(std::size_t count) {
    if (count <= kInline) {
      values = {inline_values, count};
    } else {
      heap = tryAllocate<double>(count);
      if (!heap) return false;
      values = {heap.get(), count};
    }
    // The inline array starts uninitialized; zeros make a slot the layout leaves unwritten count
    // as no advance.
    std::fill(values.begin(), values.end(), 0.0);
    return true;
  }
};

}  // namespace

void byteAdvancesFromUtf16(std::string_view text, std::span<const double> slots, std::span<float> out) {
  const std::size_t u = slots.size();
  std::size_t h = 0;
  for (std::size_t pos = 0; pos < text.size() && pos < out.size();) {
    const std::size_t n =
        std::min<std::size_t>(textCharacterLength(static_cast<unsigned char>(text[pos])), text.size() - pos);
    double value = h < u ? slots[h] : 0.0;
    // With slots {5, 6, 1}, a one-byte character followed by a four-byte one gives the bytes {5,
    // 7, 0, 0, 0}.
    if (n == 4 && h + 1 < u) value += slots[h + 1];
    out[pos] = static_cast<float>(value);
    for (std::size_t k = 1; k < n && pos + k < out.size(); ++k) out[pos + k] = 0;
    pos += n;
    h += n == 4 ? 2 : 1;
  }
}

bool fontByteAdvances(const stand_in::Font& font, std::string_view text, std::span<float> out) {
  const std::size_t u = stand_in::utf16Length(text);
  SlotTable table;
  // Empty text still gets one slot, while the walk below is given only the real `u`.
  if (!table.make(std::max<std::size_t>(u, 1))) return false;
  stand_in::lineAdvances(font, text, table.values);
  byteAdvancesFromUtf16(text, table.values.first(u), out);
  return true;
}

}  // namespace teskar
