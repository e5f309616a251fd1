#pragma once

// Builds small TrueType files for tests: a cmap of format 4 mapping
// consecutive code points (from 'A' on, or from a given one) to glyphs 1,
// 2, ..., their advances, and the given glyf records (long loca).
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace teskar::font_fixture {

using Bytes = std::vector<std::uint8_t>;

inline void putU16(Bytes& out, std::uint32_t value) {
  out.push_back(std::uint8_t(value >> 8));
  out.push_back(std::uint8_t(value));
}

inline void putU32(Bytes& out, std::uint32_t value) {
  putU16(out, value >> 16);
  putU16(out, value & 0xFFFF);
}

// A simple glyph: contours given as lists of (x, y, on-curve) points.
struct FixturePoint {
  int x;
  int y;
  bool on;
};

inline Bytes simpleGlyph(std::initializer_list<std::initializer_list<FixturePoint>> contours) {
  Bytes out;
  putU16(out, std::uint32_t(contours.size()));
  for (int i = 0; i < 4; ++i) putU16(out, 0);  // bounding box
  std::uint32_t end = 0;
  for (const auto& contour : contours) {
    end += std::uint32_t(contour.size());
    putU16(out, end - 1);
  }
  putU16(out, 0);  // no instructions
  for (const auto& contour : contours) {
    for (const FixturePoint& p : contour) out.push_back(p.on ? 0x01 : 0x00);  // 16-bit deltas
  }
  int previous = 0;
  for (const auto& contour : contours) {
    for (const FixturePoint& p : contour) {
      putU16(out, std::uint32_t(std::uint16_t(p.x - previous)));
      previous = p.x;
    }
  }
  previous = 0;
  for (const auto& contour : contours) {
    for (const FixturePoint& p : contour) {
      putU16(out, std::uint32_t(std::uint16_t(p.y - previous)));
      previous = p.y;
    }
  }
  return out;
}

// A compound glyph of one component at (dx, dy), 16-bit offsets.
inline Bytes compoundGlyph(std::uint16_t component, int dx, int dy) {
  Bytes out;
  putU16(out, 0xFFFF);  // -1 contours
  for (int i = 0; i < 4; ++i) putU16(out, 0);
  putU16(out, 0x0003);  // 16-bit x/y offsets, no more components
  putU16(out, component);
  putU16(out, std::uint32_t(std::uint16_t(dx)));
  putU16(out, std::uint32_t(std::uint16_t(dy)));
  return out;
}

// Glyph 0 first; glyph i (i > 0) is mapped from code point first + i - 1
// and advances advances[i] (the last of them for glyphs past the list).
inline Bytes buildFontFrom(const std::vector<Bytes>& glyphs, const std::vector<std::uint16_t>& advances,
                           std::uint16_t first) {
  const std::uint16_t count = std::uint16_t(glyphs.size());
  Bytes glyf;
  Bytes loca;
  for (const Bytes& g : glyphs) {
    putU32(loca, std::uint32_t(glyf.size()));
    glyf.insert(glyf.end(), g.begin(), g.end());
    if (glyf.size() % 2 != 0) glyf.push_back(0);
  }
  putU32(loca, std::uint32_t(glyf.size()));
  Bytes hmtx;
  for (std::uint16_t i = 0; i < count; ++i) {
    putU16(hmtx, advances.empty() ? 0 : advances[std::min<std::size_t>(i, advances.size() - 1)]);
    putU16(hmtx, 0);
  }
  Bytes head(54, 0);
  head[18] = 1000 >> 8;
  head[19] = 1000 & 0xFF;
  head[51] = 1;  // long loca
  Bytes maxp(6, 0);
  maxp[4] = std::uint8_t(count >> 8);
  maxp[5] = std::uint8_t(count);
  Bytes hhea(36, 0);
  hhea[4] = 800 >> 8;
  hhea[5] = 800 & 0xFF;
  hhea[34] = std::uint8_t(count >> 8);
  hhea[35] = std::uint8_t(count);
  // cmap: one (3, 1) record; segments first.. and the closing 0xFFFF.
  Bytes cmap;
  putU16(cmap, 0);
  putU16(cmap, 1);
  putU16(cmap, 3);
  putU16(cmap, 1);
  putU32(cmap, 12);
  const std::uint16_t last = std::uint16_t(first + count - 2);
  putU16(cmap, 4);
  putU16(cmap, 32);  // length
  putU16(cmap, 0);
  putU16(cmap, 4);  // segCountX2
  for (int i = 0; i < 3; ++i) putU16(cmap, 0);
  putU16(cmap, last);
  putU16(cmap, 0xFFFF);
  putU16(cmap, 0);
  putU16(cmap, first);
  putU16(cmap, 0xFFFF);
  putU16(cmap, std::uint16_t(1 - first));
  putU16(cmap, 1);
  putU16(cmap, 0);
  putU16(cmap, 0);
  struct Table {
    const char* tag;
    const Bytes* bytes;
  };
  const Table tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
                          {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
  const std::uint16_t table_count = std::uint16_t(std::size(tables));
  Bytes out;
  putU32(out, 0x00010000);
  putU16(out, table_count);
  for (int i = 0; i < 3; ++i) putU16(out, 0);
  std::uint32_t offset = 12 + 16 * table_count;
  for (const Table& t : tables) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(t.tag[i]));
    putU32(out, 0);
    putU32(out, offset);
    putU32(out, std::uint32_t(t.bytes->size()));
    offset += std::uint32_t((t.bytes->size() + 3) / 4 * 4);
  }
  for (const Table& t : tables) {
    out.insert(out.end(), t.bytes->begin(), t.bytes->end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

// Glyph 0 first; glyph i (i > 0) is mapped from code point 'A' + i - 1.
inline Bytes buildFont(const std::vector<Bytes>& glyphs, std::uint16_t advance_units = 500) {
  return buildFontFrom(glyphs, {advance_units}, 'A');
}

}  // namespace teskar::font_fixture
