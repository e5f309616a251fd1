/*
 * Reads glyph ids, advances, boxes and outlines straight from the bytes of a TrueType font.
 * parseFace finds the tables through the table directory and stores their absolute positions in a
 * Face, which the other functions take; a Face views the font bytes without owning them, so they
 * must outlive it. Outlines go from glyphOutlineInner to a simple glyph's contours or to a
 * compound glyph's components, which call back into it one level deeper. Parsing and outline
 * functions return errors, while the lookups turn unreadable data into 0 or an empty result.
 */
#include "teskar/text/font_face.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "teskar/base/checked.hpp"
#include "teskar/base/utf8.hpp"

namespace teskar::embedded {
// The arrays are declared without a bound, so sizeof cannot be used on them here and the length
// comes from a separate constant.
extern const unsigned char kGeistRegular[];
extern const std::size_t kGeistRegularSize;
extern const unsigned char kGeistMono[];
extern const std::size_t kGeistMonoSize;
}  // namespace teskar::embedded

namespace teskar {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Keeps the 16 bits and reads them as two's complement: 0xFFFE becomes -2.
Result<std::int16_t> readI16(Bytes data, std::uint64_t position) {
  return static_cast<std::int16_t>(TRY(readU16(data, position)));
}

Result<std::uint8_t> readU8(Bytes data, std::uint64_t position) {
  if (position >= data.size()) return fail(Error::FontParseFailed);
  return data[position];
}

// --- Table directory -------------------------------------------------------

// The format 4 subtable of the Unicode BMP records (3, 1) or (0, 3).
Result<std::uint64_t> findCmapSubtable(Bytes data, std::uint64_t cmap) {
  // The record count follows a two-byte version. Records are 8 bytes from offset 4: platform,
  // encoding, then a 32-bit offset counted from the start of the cmap table, which is why `cmap`
  // is added to it.
  const std::uint16_t count = TRY(readU16(data, cmap + 2));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t record = cmap + 4 + 8 * i;
    const std::uint16_t platform = TRY(readU16(data, record));
    const std::uint16_t encoding = TRY(readU16(data, record + 2));
    if (!((platform == 3 && encoding == 1) || (platform == 0 && encoding == 3))) continue;
    const std::uint64_t subtable = cmap + TRY(readU32(data, record + 4));
    // A matching record whose subtable has another format does not end the search; a later record
    // may still lead to format 4.
    if (TRY(readU16(data, subtable)) == 4) return subtable;
  }
  return fail(Error::FontParseFailed);
}

// Panics on failure because the callers return a plain reference and have no way to report an
// error.
Face embeddedFace(const unsigned char* bytes, std::size_t size) {
  auto face = parseFace(Bytes(bytes, size));
  if (!face) panic("embedded font is unreadable");
  return *face;
}

// --- Outlines --------------------------------------------------------------

constexpr std::uint32_t kMaxComponents = 8;
// Signed like the contour count it is compared with. Together with kMaxPoints it sizes the fixed
// arrays of GlyphPoints, so raising either one costs stack space in simpleOutline.
constexpr std::int16_t kMaxContours = 24;
constexpr std::uint32_t kMaxPoints = 128;

Point mapPoint(const GlyphTransform& t, float x, float y) { return t.map({x, y}); }

struct GlyphRange {
  std::uint64_t start = 0;  // absolute position in the data
  std::uint64_t length = 0;
};

// A glyph's data runs from its own loca entry to the next one, so two equal entries mean an empty
// glyph. The short form stores half the byte offset: entries 50 and 80 give bytes 100 to 160, a
// length of 60. The glyph number is not checked here; both callers compare it with num_glyphs
// first.
Result<GlyphRange> glyphRange(const Face& face, std::uint32_t glyph) {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  if (face.long_loca != 0) {
    start = TRY(readU32(face.data, face.loca_offset + std::uint64_t(glyph) * 4));
    end = TRY(readU32(face.data, face.loca_offset + std::uint64_t(glyph) * 4 + 4));
  } else {
    start = std::uint64_t(TRY(readU16(face.data, face.loca_offset + std::uint64_t(glyph) * 2))) * 2;
    end = std::uint64_t(TRY(readU16(face.data, face.loca_offset + std::uint64_t(glyph) * 2 + 2))) * 2;
  }
  // Checking the order and the end is enough to keep the start within the glyf table as well.
  if (end < start || end > face.glyf_length) return fail(Error::FontParseFailed);
  return GlyphRange{face.glyf_offset + start, end - start};
}

// Signed fixed point with 14 fraction bits: 0x4000 is 1.0 and 0xE000 is -0.5.
Result<float> readF2Dot14(Bytes data, std::uint64_t position) {
  return float(TRY(readI16(data, position))) / 16384.0f;
}

Status compoundOutline(const Face& face, std::uint64_t at, const GlyphTransform& t, GlyphPath& path,
                       std::uint32_t depth) {
  // Skips the glyph header: the two-byte contour count and four two-byte box values.
  std::uint64_t position = at + 10;
  for (std::uint32_t component = 0;; ++component) {
    // Tested before a component is read, so eight components pass and a ninth is refused.
    if (component == kMaxComponents) return fail(Error::FontGlyphTooComplex);
    // The flag bits tested below all lie in the low byte, so the upper byte can be dropped.
    const std::uint8_t flags = static_cast<std::uint8_t>(TRY(readU16(face.data, position)));
    const std::uint16_t glyph = TRY(readU16(face.data, position + 2));
    position += 4;
    if ((flags & 0x02) == 0) return fail(Error::FontGlyphTooComplex);  // point matching
    float dx = 0;
    float dy = 0;
    // The offsets are two 16-bit values or two single bytes. The bytes are signed too: 0xF6 is
    // -10.
    if ((flags & 0x01) != 0) {
      dx = TRY(readI16(face.data, position));
      dy = TRY(readI16(face.data, position + 2));
      position += 4;
    } else {
      dx = static_cast<std::int8_t>(TRY(readU8(face.data, position)));
      dy = static_cast<std::int8_t>(TRY(readU8(face.data, position + 1)));
      position += 2;
    }
    float xscale = 1;
    float scale01 = 0;
    float scale10 = 0;
    float yscale = 1;
    // The component carries one scale for both axes, one per axis, a full 2x2 matrix, or nothing,
    // which leaves the identity. Each branch must advance `position` by exactly what it read,
    // because the next component starts there.
    if ((flags & 0x08) != 0) {
      xscale = yscale = TRY(readF2Dot14(face.data, position));
      position += 2;
    } else if ((flags & 0x40) != 0) {
      xscale = TRY(readF2Dot14(face.data, position));
      yscale = TRY(readF2Dot14(face.data, position + 2));
      position += 4;
    } else if ((flags & 0x80) != 0) {
      xscale = TRY(readF2Dot14(face.data, position));
      scale01 = TRY(readF2Dot14(face.data, position + 2));
      scale10 = TRY(readF2Dot14(face.data, position + 4));
      yscale = TRY(readF2Dot14(face.data, position + 6));
      position += 8;
    }
    // Combines the two maps so that the component's own matrix and offset apply first and `t`
    // after them. With `t` scaling by 2, a component scale of 0.5 and dx = 10, a becomes 1 and tx
    // becomes 20; x = 4 then lands at 24, the same as 2 * (0.5 * 4 + 10). The offset passes
    // through `t` but not through the component's own scale.
    const GlyphTransform inner{
        .a = xscale * t.a + scale01 * t.c,
        .b = xscale * t.b + scale01 * t.d,
        .c = scale10 * t.a + yscale * t.c,
        .d = scale10 * t.b + yscale * t.d,
        .tx = t.tx + dx * t.a + dy * t.c,
        .ty = t.ty + dx * t.b + dy * t.d,
    };
    // The raised depth is what ends a glyph that refers to itself, directly or through others.
    TRY(glyphOutlineInner(face, glyph, inner, path, depth + 1));
    // Bit 0x20 announces another component; without it the outline is complete, and bytes after
    // this point are not read.
    if ((flags & 0x20) == 0) return {};
  }
}

// The decoded points of one simple glyph. The arrays start uninitialised: just the first
// point_count and contour_count entries hold values, once readSimpleGlyph has succeeded.
struct GlyphPoints {
  float x[kMaxPoints];
  float y[kMaxPoints];
  std::uint8_t on_curve[kMaxPoints];
  std::uint16_t contour_ends[kMaxContours];
  std::uint32_t point_count = 0;
  std::uint32_t contour_count = 0;
};

// One axis of the coordinates: `short_bit` marks a one-byte delta whose sign
// `same_bit` gives; without it `same_bit` repeats the previous value.
Result<std::uint64_t> readCoordinates(Bytes data, std::uint64_t position, const std::uint8_t* flags,
                                      std::uint32_t count, std::uint8_t short_bit, std::uint8_t same_bit, float* out) {
  // Coordinates are stored as differences from the previous point, starting at 0: the differences
  // 5, none and -3 give 5, 5 and 2. With at most 128 points the sum stays far inside 32 bits and
  // is exact as a float.
  std::int32_t value = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if ((flags[i] & short_bit) != 0) {
      const std::int32_t delta = TRY(readU8(data, position++));
      value += (flags[i] & same_bit) != 0 ? delta : -delta;
    } else if ((flags[i] & same_bit) == 0) {
      value += TRY(readI16(data, position));
      position += 2;
    }
    out[i] = float(value);
  }
  // The y values begin where the x values end, so the caller needs the position reached.
  return position;
}

// Expects a positive contour count, since the cast to unsigned would turn a negative one into a
// huge count; the callers have already dealt with zero and negative values. On success each
// contour has at least one point and the point count is at most 128.
Status readSimpleGlyph(Bytes data, std::uint64_t at, std::int16_t contours, GlyphPoints& points) {
  if (contours > kMaxContours) return fail(Error::FontGlyphTooComplex);
  points.contour_count = std::uint32_t(contours);
  std::uint32_t first = 0;
  for (std::uint32_t c = 0; c < points.contour_count; ++c) {
    const std::uint16_t end = TRY(readU16(data, at + 10 + 2 * c));
    if (end >= kMaxPoints) return fail(Error::FontGlyphTooComplex);
    points.contour_ends[c] = end;
  }
  for (std::uint32_t c = 0; c < points.contour_count; ++c) {
    // `first` is one past the previous contour's end, so ends must rise strictly: 3 followed by 3
    // fails because 3 is below 4. appendContour relies on this, as an empty contour would make it
    // divide by zero.
    if (points.contour_ends[c] < first) return fail(Error::FontParseFailed);
    first = points.contour_ends[c] + 1u;
  }
  points.point_count = first;
  std::uint64_t position = at + 10 + 2 * std::uint64_t(points.contour_count);
  // Steps over the two-byte instruction length and the instructions themselves to reach the flags.
  position += 2 + TRY(readU16(data, position));  // instructions
  std::uint8_t flags[kMaxPoints];
  for (std::uint32_t i = 0; i < points.point_count;) {
    const std::uint8_t flag = TRY(readU8(data, position++));
    flags[i++] = flag;
    if ((flag & 0x08) == 0) continue;
    const std::uint8_t repeat = TRY(readU8(data, position++));
    // Bit 0x08 says that a count of further copies follows. The flag has been stored once already,
    // so with 10 points a first flag may repeat 9 times but not 10. This check keeps the loop
    // below inside `flags`.
    if (repeat > points.point_count - i) return fail(Error::FontParseFailed);
    for (std::uint8_t r = 0; r < repeat; ++r) flags[i++] = flag;
  }
  // The x values of all points come before the y values, so the second call must start at the
  // position the first one returns. The bit pairs are 0x02 with 0x10 for x, and 0x04 with 0x20 for
  // y.
  position = TRY(readCoordinates(data, position, flags, points.point_count, 0x02, 0x10, points.x));
  TRY(readCoordinates(data, position, flags, points.point_count, 0x04, 0x20, points.y));
  for (std::uint32_t i = 0; i < points.point_count; ++i) points.on_curve[i] = flags[i] & 0x01;
  return {};
}

// Averages in font units and maps once; an affine map gives the same point as mapping both ends
// and averaging.
Point fontMidpoint(const GlyphPoints& p, std::uint32_t i, std::uint32_t j, const GlyphTransform& t) {
  return mapPoint(t, (p.x[i] + p.x[j]) * 0.5f, (p.y[i] + p.y[j]) * 0.5f);
}

// One contour as a closed subpath of lines and quadratics; two off-curve
// points in a row imply an on-curve point halfway between them.
Status appendContour(const GlyphPoints& p, std::uint32_t first, std::uint32_t last, const GlyphTransform& t,
                     GlyphPath& path) {
  const std::uint32_t count = last - first + 1;
  std::uint32_t start = first;
  while (start <= last && p.on_curve[start] == 0) ++start;
  Point start_point;
  std::uint32_t walk_from = first;  // index into the contour, walked `steps` times
  std::uint32_t steps = count;
  // With no on-curve point in the contour, the path starts halfway between the last and the first
  // point and the walk covers all the points. Otherwise it starts at the first on-curve point and
  // covers the others.
  if (start > last) {
    start_point = fontMidpoint(p, last, first, t);
  } else {
    start_point = mapPoint(t, p.x[start], p.y[start]);
    walk_from = start + 1;
    steps = count - 1;
  }
  TRY(path.moveTo(start_point));
  // True while `control` names an off-curve point whose curve has not been written yet; the next
  // point decides where that curve ends.
  bool pending = false;
  std::uint32_t control = 0;
  for (std::uint32_t step = 0; step < steps; ++step) {
    // Wraps around within the contour. For points 4 to 7 starting at 6, the walk visits 7, 4 and
    // 5.
    const std::uint32_t i = first + (walk_from - first + step) % count;
    const Point point = mapPoint(t, p.x[i], p.y[i]);
    if (p.on_curve[i] != 0) {
      if (pending) {
        TRY(path.quadTo(mapPoint(t, p.x[control], p.y[control]), point));
      } else {
        TRY(path.lineTo(point));
      }
      pending = false;
      continue;
    }
    if (pending) TRY(path.quadTo(mapPoint(t, p.x[control], p.y[control]), fontMidpoint(p, control, i, t)));
    pending = true;
    control = i;
  }
  // A control point left at the end of the walk curves back to the start. Without one, closing the
  // path supplies the last straight edge.
  if (pending) TRY(path.quadTo(mapPoint(t, p.x[control], p.y[control]), start_point));
  return path.close();
}

Status simpleOutline(Bytes data, std::uint64_t at, std::int16_t contours, const GlyphTransform& t, GlyphPath& path) {
  if (contours == 0) return {};
  GlyphPoints points;
  TRY(readSimpleGlyph(data, at, contours, points));
  std::uint32_t first = 0;
  for (std::uint32_t c = 0; c < points.contour_count; ++c) {
    TRY(appendContour(points, first, points.contour_ends[c], t, path));
    first = points.contour_ends[c] + 1u;
  }
  return {};
}

}  // namespace

Result<std::uint16_t> readU16(Bytes data, std::uint64_t position) {
  // Compares against the bytes that remain instead of computing position + 2, which could wrap for
  // a huge position. The first test keeps the subtraction from wrapping.
  if (position > data.size() || data.size() - position < 2) return fail(Error::FontParseFailed);
  return static_cast<std::uint16_t>((data[position] << 8) | data[position + 1]);
}

Result<std::uint32_t> readU32(Bytes data, std::uint64_t position) {
  if (position > data.size() || data.size() - position < 4) return fail(Error::FontParseFailed);
  // The bytes are widened to unsigned before shifting; as plain ints, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return (std::uint32_t(data[position]) << 24) | (std::uint32_t(data[position + 1]) << 16) |
         (std::uint32_t(data[position + 2]) << 8) | std::uint32_t(data[position + 3]);
}

Result<TableSpan> findTable(Bytes data, std::string_view tag, std::uint64_t directory) {
  if (directory > data.size()) return fail(Error::FontParseFailed);
  const std::uint16_t count = TRY(readU16(data, directory + 4));
  for (std::uint64_t i = 0; i < count; ++i) {
    // Records follow a 12-byte header and take 16 bytes: tag, checksum, offset, length. The
    // checksum is not read.
    const std::uint64_t record = directory + 12 + 16 * i;
    const std::uint32_t name = TRY(readU32(data, record));
    // Packs the tag in the order the file stores it, so "cmap" is 0x636D6170. The four characters
    // are indexed without a check, so the caller must pass at least four.
    const std::uint32_t wanted = (std::uint32_t(std::uint8_t(tag[0])) << 24) | (std::uint32_t(std::uint8_t(tag[1])) << 16) |
                                 (std::uint32_t(std::uint8_t(tag[2])) << 8) | std::uint32_t(std::uint8_t(tag[3]));
    if (name != wanted) continue;
    TableSpan table{TRY(readU32(data, record + 8)), TRY(readU32(data, record + 12)), true};
    if (table.offset > data.size() || table.length > data.size() - table.offset) return fail(Error::FontParseFailed);
    return table;
  }
  return fail(Error::FontParseFailed);
}

// The first failure ends parsing, so a Face is returned just when all seven tables were found and
// the fields below could be read.
Result<Face> parseFace(Bytes data, std::uint64_t directory) {
  const TableSpan cmap = TRY(findTable(data, "cmap", directory));
  const TableSpan loca = TRY(findTable(data, "loca", directory));
  const TableSpan glyf = TRY(findTable(data, "glyf", directory));
  const TableSpan hmtx = TRY(findTable(data, "hmtx", directory));
  const TableSpan head = TRY(findTable(data, "head", directory));
  const TableSpan maxp = TRY(findTable(data, "maxp", directory));
  const TableSpan hhea = TRY(findTable(data, "hhea", directory));
  Face face;
  face.data = data;
  // Points at the chosen format 4 subtable, not at the cmap table, so the lookups below count
  // their offsets from the subtable.
  face.cmap_offset = TRY(findCmapSubtable(data, cmap.offset));
  face.loca_offset = loca.offset;
  face.loca_length = loca.length;
  face.glyf_offset = glyf.offset;
  face.glyf_length = glyf.length;
  face.hmtx_offset = hmtx.offset;
  face.hmtx_length = hmtx.length;
  face.units_per_em = TRY(readU16(data, head.offset + 18));
  // Selects the width of loca entries for glyphRange: zero means 16-bit halves, anything else
  // 32-bit offsets.
  face.long_loca = TRY(readI16(data, head.offset + 50)) != 0 ? 1 : 0;
  face.num_glyphs = TRY(readU16(data, maxp.offset + 4));
  face.ascender = TRY(readI16(data, hhea.offset + 4));
  face.descender = TRY(readI16(data, hhea.offset + 6));
  face.number_of_h_metrics = TRY(readU16(data, hhea.offset + 34));
  return face;
}

const Face& geistRegular() {
  // Parsed on the first call and kept until the program ends, so the returned reference stays
  // valid. The language makes this initialisation run once even when threads call at the same
  // time.
  static const Face face = embeddedFace(embedded::kGeistRegular, embedded::kGeistRegularSize);
  return face;
}

const Face& geistMono() {
  static const Face face = embeddedFace(embedded::kGeistMono, embedded::kGeistMonoSize);
  return face;
}

const Face& faceForFontId(std::uint64_t font_id) { return font_id == 2 ? geistMono() : geistRegular(); }

float syntheticSlantForFontId(std::uint64_t font_id) {
  return font_id == 5 || font_id == 6 ? static_cast<float>(kSyntheticItalicShear) : 0.0f;
}

namespace {

// glyphInSegment with the table's segment count already read.
std::uint16_t segmentGlyph(const Face& face, std::uint16_t seg_count_x2, std::uint64_t segment,
                           char32_t code_point) {
  // Guards the positions computed below, which are meaningful just for a segment inside the table.
  if (segment >= seg_count_x2 / 2u) return 0;
  // The subtable holds four parallel arrays of seg_count_x2 bytes each, with two padding bytes
  // after the first. For four segments, seg_count_x2 is 8 and the arrays start at 14, 24, 32 and
  // 40.
  const std::uint64_t end_codes = face.cmap_offset + 14;
  const std::uint64_t start_codes = end_codes + seg_count_x2 + 2;
  const std::uint64_t deltas = start_codes + seg_count_x2;
  const std::uint64_t range_offsets = deltas + seg_count_x2;
  const std::uint64_t i = segment;
  const auto end_code = readU16(face.data, end_codes + 2 * i);
  if (!end_code || *end_code < code_point) return 0;
  const auto start_code = readU16(face.data, start_codes + 2 * i);
  const auto delta = readU16(face.data, deltas + 2 * i);
  const auto range_offset = readU16(face.data, range_offsets + 2 * i);
  // A code below the start falls in a gap between two segments and is not mapped.
  if (!start_code || !delta || !range_offset || *start_code > code_point) return 0;
  // The sum is taken modulo 65536, which lets a delta act as a negative number: code 0x41 with
  // delta 0xFFE0 gives glyph 0x21.
  if (*range_offset == 0) return static_cast<std::uint16_t>(code_point + *delta);
  // The range offset counts bytes from the place where it is itself stored, so that position is
  // the base. From there the lookup moves two bytes for each code past the segment's start.
  const auto value =
      readU16(face.data, range_offsets + 2 * i + *range_offset + 2 * std::uint64_t(code_point - *start_code));
  // A stored 0 means no glyph and must be caught before the delta is added, which would turn it
  // into some other glyph.
  if (!value || *value == 0) return 0;
  return static_cast<std::uint16_t>(*value + *delta);
}

}  // namespace

std::uint16_t glyphInSegment(const Face& face, std::uint64_t segment, char32_t code_point) {
  const auto seg_count_x2 = readU16(face.data, face.cmap_offset + 6);
  return seg_count_x2 ? segmentGlyph(face, *seg_count_x2, segment, code_point) : 0;
}

std::uint16_t glyphIndex(const Face& face, char32_t code_point) {
  // Format 4 stores 16-bit codes, so a larger code point cannot be in it.
  if (code_point >= 0x10000) return 0;
  const auto seg_count_x2 = readU16(face.data, face.cmap_offset + 6);
  if (!seg_count_x2 || *seg_count_x2 < 2) return 0;
  // The segment is the first whose end code is at or above the code point.
  // End codes rise from segment to segment, so it is found by halves among
  // the end codes that lie inside the data; one past them the table ends.
  const std::uint64_t end_codes = face.cmap_offset + 14;
  // Counts the end codes that lie wholly inside the data. Limiting `high` by this number is what
  // allows the loop to read bytes without a check at each step.
  const std::uint64_t readable = end_codes < face.data.size() ? (face.data.size() - end_codes) / 2 : 0;
  const std::uint64_t segments = *seg_count_x2 / 2;
  std::uint64_t low = 0;
  std::uint64_t high = std::min(segments, readable);
  // Every end code below `high` lies inside the data: read them in place.
  const std::uint8_t* ends = high > 0 ? face.data.data() + end_codes : nullptr;
  // For end codes 0x7E, 0xFF and 0xFFFF and code point 0xC5, the middle 0xFF is not below it, so
  // `high` becomes 1; 0x7E is below it, so `low` becomes 1, which is the segment sought. Setting
  // `high` to `middle` keeps that entry as a candidate.
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    if (char32_t(ends[2 * middle] << 8 | ends[2 * middle + 1]) < code_point) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // When no end code reaches the code point, `low` is past the last segment or past the data, and
  // segmentGlyph answers 0 for both.
  return segmentGlyph(face, *seg_count_x2, low, code_point);
}

FaceCharacter faceCharacterAt(std::string_view text, std::size_t at) {
  // `at` must lie inside the text; it is not checked.
  const auto first = static_cast<unsigned char>(text[at]);
  const std::size_t length = utf8SequenceLength(first);
  // A bad lead byte or a sequence cut off by the end of the text gives the default character, one
  // byte long, so a caller stepping by `bytes` still moves forward.
  if (length == 0 || length > text.size() - at) return {};
  const Result<char32_t> decoded = utf8Decode(text.substr(at, length));
  if (!decoded) return {};
  return {length, *decoded, true};
}

std::uint32_t faceGlyphOf(const Face& face, const FaceCharacter& c) {
  return c.valid ? glyphIndex(face, c.code_point) : 0;
}

float advance(const Face& face, std::uint32_t glyph) {
  // Returning here keeps the subtraction below from wrapping around.
  if (face.number_of_h_metrics == 0) return 0;
  const std::uint32_t last = face.number_of_h_metrics - 1u;
  // With 3 metrics, glyph 10 uses entry 2. Entries take four bytes, of which the first two are the
  // advance.
  const std::uint64_t index = glyph < last ? glyph : last;
  const auto width = readU16(face.data, face.hmtx_offset + 4 * index);
  return width ? float(*width) : 0.0f;
}

std::optional<GlyphBox> glyphBox(const Face& face, std::uint32_t glyph) {
  if (glyph >= face.num_glyphs) return std::nullopt;
  const auto range = glyphRange(face, glyph);
  // Ten bytes is the glyph header, the contour count and the box; an empty glyph has length 0 and
  // ends here too.
  if (!range || range->length < 10) return std::nullopt;
  const auto x_min = readI16(face.data, range->start + 2);
  const auto y_min = readI16(face.data, range->start + 4);
  const auto x_max = readI16(face.data, range->start + 6);
  const auto y_max = readI16(face.data, range->start + 8);
  if (!x_min || !y_min || !x_max || !y_max) return std::nullopt;
  return GlyphBox{float(*x_min), float(*y_min), float(*x_max), float(*y_max)};
}

Status glyphOutlineInner(const Face& face, std::uint32_t glyph, const GlyphTransform& transform, GlyphPath& path,
                         std::uint32_t depth) {
  // Depths 0 to 4 are allowed. Nothing here takes back what earlier components appended when a
  // later one fails, so after an error `path` may hold part of the glyph.
  if (depth >= kGlyphMaxDepth) return fail(Error::FontGlyphTooComplex);
  if (glyph >= face.num_glyphs) return fail(Error::FontParseFailed);
  const GlyphRange range = TRY(glyphRange(face, glyph));
  // A glyph without data, such as a space usually is, succeeds and appends nothing.
  if (range.length == 0) return {};
  const std::int16_t contours = TRY(readI16(face.data, range.start));
  // A negative contour count marks a compound glyph.
  if (contours < 0) return compoundOutline(face, range.start, transform, path, depth);
  return simpleOutline(face.data, range.start, contours, transform, path);
}

}  // namespace teskar
