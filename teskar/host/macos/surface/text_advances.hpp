#pragma once

// Advances by byte of the packet text. The platform lays a text out as one
// line and reports each glyph's advance at the UTF-16 index of its
// character; the core measures by UTF-8 byte. These functions carry the
// advances from the one numbering to the other.
#include <span>
#include <string_view>

#include "teskar/host/macos/stand_in/fonts.hpp"

namespace teskar {

// Walks the bytes of `text` with its UTF-16 position, each character's
// length taken from its lead byte (below 0x80: 1; 110xxxxx: 2; 1110xxxx: 3;
// 11110xxx: 4; any other byte: 1), cut at the end of the text. A
// character's first byte gets its slot's advance, a 4-byte character both
// of its slots (it takes two UTF-16 units); slots at or beyond
// slots.size() count as 0; the character's other bytes get 0. Writes at
// most out.size() values.
void byteAdvancesFromUtf16(std::string_view text, std::span<const double> slots, std::span<float> out);

// The advances of `text` laid out as one line in the font, one per byte as
// above; `out` holds text.size() floats. False when the table of advances
// by UTF-16 slot cannot be allocated.
bool fontByteAdvances(const stand_in::Font& font, std::string_view text, std::span<float> out);

}  // namespace teskar
