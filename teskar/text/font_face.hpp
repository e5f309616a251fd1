#pragma once

// TrueType faces read without a font library: glyph of a character (cmap
// format 4), advance of a glyph (hmtx) and outline of a glyph (glyf, loca).
// Every read is checked against the length of the whole font file.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/base/result.hpp"
#include "teskar/vector/affine.hpp"
#include "teskar/vector/path_builder.hpp"

namespace teskar {

// A read-only view of one font file with the positions of the tables it uses.
struct Face {
  std::span<const std::uint8_t> data{};
  std::uint64_t cmap_offset = 0;  // the format 4 subtable
  std::uint64_t loca_offset = 0;
  std::uint64_t loca_length = 0;
  std::uint64_t glyf_offset = 0;
  std::uint64_t glyf_length = 0;
  std::uint64_t hmtx_offset = 0;
  std::uint64_t hmtx_length = 0;
  float units_per_em = 0;
  std::uint16_t num_glyphs = 0;
  std::uint16_t number_of_h_metrics = 0;
  std::int16_t ascender = 0;
  std::int16_t descender = 0;
  std::uint8_t long_loca = 0;
};

// Where a glyph's font units land: (a·x + c·y + tx, b·x + d·y + ty).
using GlyphTransform = AffineTransform;

// Big-endian reads; FontParseFailed when the value would end past the data.
Result<std::uint16_t> readU16(std::span<const std::uint8_t> data, std::uint64_t position);
Result<std::uint32_t> readU32(std::span<const std::uint8_t> data, std::uint64_t position);

// Where one table of a font file's table directory lies; every table lies
// inside the data.
struct TableSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool found = false;
};

// The table tagged `tag` (four bytes) of the table directory at `directory`
// (0 for a font file, a face's offset in a collection, whose tables lie
// anywhere in the collection's data). FontParseFailed when the directory
// has no such table or it lies outside the data.
Result<TableSpan> findTable(std::span<const std::uint8_t> data, std::string_view tag, std::uint64_t directory = 0);

// Fills a face from the table directory at `directory` (cmap, loca, glyf,
// hmtx, head, maxp, hhea). FontParseFailed when a table is missing or lies
// outside the data, or no format 4 Unicode cmap subtable exists.
Result<Face> parseFace(std::span<const std::uint8_t> data, std::uint64_t directory = 0);

// The two embedded faces, read from their files on first use.
const Face& geistRegular();
const Face& geistMono();

// Face of a canvas font id for outlines: the monospace face for 2, the
// regular face for every other id.
const Face& faceForFontId(std::uint64_t font_id);

// The slant a platform with no italic face gives the italic canvas font ids
// (5 italic, 6 bold italic): x grows by this times the height above the
// baseline.
inline constexpr double kSyntheticItalicShear = 0.2;
float syntheticSlantForFontId(std::uint64_t font_id);

// Glyph id of a code point of the Basic Multilingual Plane; 0 when it is not
// mapped or the table is damaged.
std::uint16_t glyphIndex(const Face& face, char32_t code_point);

// The glyph of a code point in format 4 segment `segment`, the first whose
// end code is at or above it; 0 when the segment does not map it or lies
// past the table or the data.
std::uint16_t glyphInSegment(const Face& face, std::uint64_t segment, char32_t code_point);

// A character of UTF-8 text as a text system lays it out: a well-formed
// sequence, else one byte that no face maps.
struct FaceCharacter {
  std::size_t bytes = 1;
  char32_t code_point = 0;
  bool valid = false;
};
FaceCharacter faceCharacterAt(std::string_view text, std::size_t at);
// The face's glyph for it: 0 (the missing glyph) when it is not valid or
// the face does not map it.
std::uint32_t faceGlyphOf(const Face& face, const FaceCharacter& c);

// Advance of a glyph in font units; glyphs past the last long metric share
// its advance. 0 when the entry lies past the data.
float advance(const Face& face, std::uint32_t glyph);

// The box a glyph's outline lies in, in font units, as its glyf entry
// records it.
struct GlyphBox {
  float x_min = 0;
  float y_min = 0;
  float x_max = 0;
  float y_max = 0;
};

// None for a glyph with no outline, past the face's glyphs, or whose entry
// lies past the data.
std::optional<GlyphBox> glyphBox(const Face& face, std::uint32_t glyph);

inline constexpr std::uint32_t kGlyphMaxDepth = 5;

// Appends the outline of a glyph (closed quadratic contours) to `path`.
// Callers pass depth 0. Errors: FontParseFailed, FontGlyphTooComplex,
// VectorPathTooComplex.
Status glyphOutlineInner(const Face& face, std::uint32_t glyph, const GlyphTransform& transform, GlyphPath& path,
                         std::uint32_t depth);

}  // namespace teskar
