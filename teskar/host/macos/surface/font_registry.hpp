#pragma once

// The process-wide fonts of the GPU surface host: font files registered
// under canvas font ids, the lookup of a font by id and size with the
// built-in faces and their fallbacks, and text measuring with its caches.
//
// Font ids: 1 regular sans, 2 monospace, 3 medium sans, 4 bold sans,
// 5 italic sans, 6 bold italic sans, any other the regular sans; a font
// registered under an id takes precedence, for 1 to 6 as well.
//
// Every function may run on any thread. The registered descriptors and
// their fonts by size share one lock; the built-in font cache (256 fonts)
// and the width cache (16,384 widths) have locks of their own and drop
// everything when full. Re-registering an id forgets its fonts by size and
// its measured widths, so later lookups and measurements use the new face.
#include <cstdint>
#include <span>
#include <string_view>

#include "teskar/host/macos/stand_in/fonts.hpp"

namespace teskar {

inline constexpr std::size_t kBuiltInFontCacheLimit = 256;
inline constexpr std::size_t kMeasuredWidthCacheLimit = 16384;
inline constexpr std::size_t kRegisteredSizeLimit = 256;

// Registers the first face of font file bytes under `font_id`, replacing an
// earlier one, and tells the text code that texts of the id are drawn in it
// (setRegisteredSurfaceFace). False for id 0, no bytes, or bytes with no
// readable face.
bool registerFontDescriptor(std::uint64_t font_id, std::span<const std::uint8_t> bytes);

// Tells the text code which faces the built-in ids are drawn in, as the
// name lookups find them now, and forgets the built-in fonts and the widths
// made before, so that drawing and measuring use those faces too: the host
// calls it once the bundle's font files are registered, which those lookups
// may find.
void tellBuiltInSurfaceFaces();

stand_in::Font TeskarFontForFontId(std::uint64_t font_id, double size);
// The first of `names` found at the size; else the font manager's face of
// base's family (bold: with the bold trait and weight 9; medium: weight 6,
// accepted only when heavier than base); else the system font of that
// weight.
stand_in::Font TeskarWeightedSansFont(std::span<const std::string_view> names, const stand_in::Font& base, bool bold,
                                      double system_weight, double size);
// The italic face of base's family; else base slanted by a shear of 0.2;
// else base.
stand_in::Font TeskarItalicSansFont(const stand_in::Font& base);

// Single-line width of valid UTF-8 `text` in the font of `font_id` at
// max(size, 1), from the width cache when it holds the key
// "<id>/<size with three decimals>/<text>".
double measuredTextWidth(std::uint64_t font_id, std::string_view text, double size);

// One advance per byte of valid UTF-8 `text` (a character's advance on its
// first byte, 0 on continuation bytes); `out` holds text.size() floats.
// False when the table of advances cannot be had.
bool measuredTextAdvances(std::uint64_t font_id, std::string_view text, std::span<float> out, double size);

// Observe face of the caches, process-wide.
struct FontCacheCounters {
  std::uint64_t width_hits = 0;
  std::uint64_t width_misses = 0;
  std::uint64_t font_misses = 0;
};
FontCacheCounters fontCacheCounters();

}  // namespace teskar
