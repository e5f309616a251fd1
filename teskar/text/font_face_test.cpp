/*
 * Checks the font reader on two kinds of input: the embedded regular and mono faces, and tiny
 * fonts that font_fixture assembles byte by byte. The tests follow the reader's own path, from
 * table directory to Face, through glyphIndex and advance, to glyphOutlineInner, which fills a
 * caller's GlyphPath. Expected results are written out by hand or come from a slower lookup kept
 * here. The rest provoke failures: nesting too deep, too many path elements, data cut short. A
 * Face only views its font bytes, so the buffers built here stay in scope while their faces are
 * read.
 */
#include "teskar/text/font_face.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "teskar/text/font_fixture.hpp"

namespace teskar {
namespace {

using font_fixture::buildFont;
using font_fixture::Bytes;
using font_fixture::compoundGlyph;
using font_fixture::simpleGlyph;

// A failed parse is recorded and an empty Face returned, so the calling test runs on. The result
// views `font`, so passing a temporary would leave it dangling.
Face fixtureFace(const Bytes& font) {
  auto face = parseFace(font);
  EXPECT_TRUE(face.has_value());
  return face.value_or(Face{});
}

TEST(FontFace, EmbeddedFacesComeFromTheirTableDirectories) {
  for (const Face* face : {&geistRegular(), &geistMono()}) {
    EXPECT_EQ(face->units_per_em, 1000.0f);
    EXPECT_GT(face->num_glyphs, 0);
    // At least one long metric is needed because number_of_h_metrics - 1 indexes the advance that
    // later glyphs share.
    EXPECT_GT(face->number_of_h_metrics, 0);
    EXPECT_LE(face->number_of_h_metrics, face->num_glyphs);
    EXPECT_GT(face->ascender, 0);
    EXPECT_LT(face->descender, 0);
    EXPECT_LE(face->glyf_offset + face->glyf_length, face->data.size());
  }
  // Addresses are compared, not contents: an id must lead to the one shared face object, not to a
  // copy.
  EXPECT_EQ(&faceForFontId(2), &geistMono());
  for (std::uint64_t id : {0, 1, 3, 4, 5, 6, 99}) EXPECT_EQ(&faceForFontId(id), &geistRegular()) << id;
}

// The shipped files, figure by figure: file size, glyph count, long
// metrics, vertical metrics and loca form.
TEST(FontFace, EmbeddedFilesAreTheShippedFaces) {
  struct Case {
    const char* name;
    const Face* face;
    std::size_t file_bytes;
    std::uint16_t glyphs;
    std::uint16_t metrics;
    std::int16_t ascender;
    std::int16_t descender;
    std::uint8_t long_loca;
  };
  const Case cases[] = {
      {"regular", &geistRegular(), 71'112, 825, 825, 920, -220, 0},
      {"mono", &geistMono(), 69'936, 852, 833, 955, -245, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.face->data.size(), c.file_bytes) << c.name;
    EXPECT_EQ(c.face->num_glyphs, c.glyphs) << c.name;
    EXPECT_EQ(c.face->number_of_h_metrics, c.metrics) << c.name;
    EXPECT_EQ(c.face->ascender, c.ascender) << c.name;
    EXPECT_EQ(c.face->descender, c.descender) << c.name;
    EXPECT_EQ(c.face->long_loca, c.long_loca) << c.name;
  }
  // Every mono glyph past the long metrics (833 to 851) has the advance of
  // glyph 832.
  const Face& mono = geistMono();
  const float last = advance(mono, 832);
  EXPECT_GT(last, 0);
  for (std::uint32_t glyph = 833; glyph < 852; ++glyph) EXPECT_EQ(advance(mono, glyph), last) << glyph;
}

TEST(FontFace, RegularAdvancesOfKnownCharacters) {
  struct Case {
    char32_t code_point;
    float em;
  };
  const Case cases[] = {{U' ', 0.25f}, {U'A', 0.67f}, {U'a', 0.57f},    {U'W', 0.911f},
                        {U'i', 0.244f}, {U'\u2192', 0.808f}, {U'\u2026', 0.577f}};
  const Face& face = geistRegular();
  for (const Case& c : cases) {
    const std::uint16_t glyph = glyphIndex(face, c.code_point);
    // Without this, an unmapped character would be measured by the advance of glyph 0.
    EXPECT_NE(glyph, 0) << std::uint32_t(c.code_point);
    // Exact float equality holds because the advance and 1000 are whole numbers a float stores
    // exactly, and one division rounds to the nearest float, as the literal does: 670 / 1000.0f is
    // 0.67f.
    EXPECT_EQ(advance(face, glyph) / 1000.0f, c.em) << std::uint32_t(c.code_point);
  }
}

TEST(FontFace, UnmappedAndOutOfPlaneCharactersGiveGlyphZero) {
  for (const Face* face : {&geistRegular(), &geistMono()}) {
    EXPECT_EQ(glyphIndex(*face, U'\U0001F600'), 0);
    EXPECT_EQ(glyphIndex(*face, U'\U00010041'), 0);  // 'A' + 0x10000 must not wrap onto 'A'
  }
  EXPECT_EQ(glyphIndex(geistRegular(), U'\u4E00'), 0);
}

// The format 4 lookup with its segment found by a plain scan from the
// first: the reference the search by halves must agree with.
std::uint16_t glyphIndexByScan(const Face& face, char32_t code_point) {
  // Format 4 stores 16-bit codes, so nothing from 0x10000 up can be mapped.
  if (code_point >= 0x10000) return 0;
  // cmap_offset is the start of the format 4 subtable, not of the cmap table: twice the segment
  // count lies at byte 6 and the end codes start at byte 14, two bytes each.
  const std::uint16_t seg_count_x2 = readU16(face.data, face.cmap_offset + 6).value_or(0);
  if (seg_count_x2 < 2) return 0;
  for (std::uint64_t i = 0; i < seg_count_x2 / 2u; ++i) {
    const auto end_code = readU16(face.data, face.cmap_offset + 14 + 2 * i);
    if (!end_code) return 0;
    // End codes ascend, so the first one not below the code point marks the only segment that can
    // hold it; glyphInSegment then settles whether it does. With end codes 0x42 and 0xFFFF, 'C'
    // (0x43) lands in the second segment, which starts at 0xFFFF, and gets glyph 0.
    if (*end_code >= code_point) return glyphInSegment(face, i, code_point);
  }
  return 0;
}

TEST(FontFace, LookupByHalvesMapsEveryCodePointAsTheScanDoes) {
  for (const Face* face : {&geistRegular(), &geistMono()}) {
    std::uint32_t mapped = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      const std::uint16_t expected = glyphIndexByScan(*face, c);
      // ASSERT stops at the first mismatch; EXPECT could report over a million.
      ASSERT_EQ(glyphIndex(*face, c), expected) << std::hex << std::uint32_t(c);
      mapped += expected != 0 ? 1 : 0;
    }
    // Guards against an empty agreement, where both lookups answer 0 for everything.
    EXPECT_GT(mapped, 500u);
  }
  // A table cut inside its end codes: both stop at the end of the data.
  const Face& regular = geistRegular();
  // End codes start at byte 14, so keeping 15 bytes splits the first one in half, while 40 keeps
  // exactly 13 whole ones.
  for (const std::uint64_t keep : {regular.cmap_offset + 15, regular.cmap_offset + 40, regular.cmap_offset + 300}) {
    Face cut = regular;
    // Only the view shrinks; the offsets still describe the whole file, so the lookups meet
    // positions past the end.
    cut.data = regular.data.first(keep);
    for (char32_t c = 0; c < 0x3000; ++c) ASSERT_EQ(glyphIndex(cut, c), glyphIndexByScan(cut, c)) << keep << " " << std::uint32_t(c);
  }
}

TEST(FontFace, GlyphsPastTheLongMetricsShareTheLastAdvance) {
  // Without a face that has fewer metrics than glyphs, the loop would only ask for glyphs past the
  // end of the font.
  ASSERT_LT(geistMono().number_of_h_metrics, geistMono().num_glyphs);
  for (const Face* face : {&geistRegular(), &geistMono()}) {
    const float last = advance(*face, face->number_of_h_metrics - 1u);
    EXPECT_GT(last, 0);
    EXPECT_EQ(advance(*face, face->number_of_h_metrics), last);
    EXPECT_EQ(advance(*face, face->num_glyphs - 1u), last);
    // 0xFFFF is beyond the glyph count of both faces, so even an index that names no glyph takes
    // the last advance.
    EXPECT_EQ(advance(*face, 0xFFFF), last);
  }
}

TEST(FontFace, EveryRegularGlyphHasAReadableOutline) {
  const Face& face = geistRegular();
  for (std::uint32_t glyph = 0; glyph < face.num_glyphs; ++glyph) {
    GlyphPath path;
    const Status status = glyphOutlineInner(face, glyph, {}, path, 0);
    EXPECT_TRUE(status.has_value()) << glyph << ": " << errorName(status.error());
  }
  GlyphPath space;
  ASSERT_TRUE(glyphOutlineInner(face, glyphIndex(face, U' '), {}, space, 0));
  // A glyph with no outline is a success with zero elements, not an error.
  EXPECT_EQ(space.count, 0u);
  GlyphPath letter;
  ASSERT_TRUE(glyphOutlineInner(face, glyphIndex(face, U'O'), {}, letter, 0));
  EXPECT_GT(letter.count, 4u);
  EXPECT_EQ(letter.elements[letter.count - 1].verb, PathVerb::close);
  // Glyphs run from 0 to num_glyphs - 1, so this index is the first invalid one.
  EXPECT_EQ(glyphOutlineInner(face, face.num_glyphs, {}, letter, 0).error(), Error::FontParseFailed);
}

TEST(FontFace, SimpleContoursBecomeClosedQuadraticPaths) {
  // Glyph 1: a square of on-curve points; glyph 2: four off-curve points.
  const Bytes font = buildFont({Bytes{},
                                simpleGlyph({{{0, 0, true}, {100, 0, true}, {100, 100, true}, {0, 100, true}}}),
                                simpleGlyph({{{0, 0, false}, {100, 0, false}, {100, 100, false}, {0, 100, false}}})});
  const Face face = fixtureFace(font);
  EXPECT_EQ(glyphIndex(face, U'A'), 1);
  EXPECT_EQ(glyphIndex(face, U'B'), 2);
  // Glyphs 1 and 2 take 'A' and 'B', so 'C' falls to the closing 0xFFFF segment.
  EXPECT_EQ(glyphIndex(face, U'C'), 0);

  GlyphPath square;
  // The transform doubles x, flips y, then shifts: (100, 100) becomes (2 * 100 + 10, -100 + 200) =
  // (210, 100).
  ASSERT_TRUE(glyphOutlineInner(face, 1, {.a = 2, .d = -1, .tx = 10, .ty = 200}, square, 0));
  const PathElement expected_square[] = {
      {PathVerb::move_to, {{10, 200}}},  {PathVerb::line_to, {{210, 200}}}, {PathVerb::line_to, {{210, 100}}},
      {PathVerb::line_to, {{10, 100}}}, {PathVerb::close, {}},
  };
  // Must be an ASSERT: the loop below indexes by the expected length. Four points give five
  // elements, as the edge back to the start is left to the close.
  ASSERT_EQ(square.count, std::size(expected_square));
  for (std::size_t i = 0; i < std::size(expected_square); ++i) EXPECT_EQ(square.elements[i], expected_square[i]) << i;

  GlyphPath round;
  ASSERT_TRUE(glyphOutlineInner(face, 2, {}, round, 0));
  // Between two off-curve points TrueType implies an on-curve one halfway. With no real on-curve
  // point to start from, the path starts midway between the last point (0, 100) and the first (0,
  // 0), at (0, 50); each corner is then the control of a curve ending at the next midpoint.
  const PathElement expected_round[] = {
      {PathVerb::move_to, {{0, 50}}},
      {PathVerb::quad_to, {{0, 0}, {50, 0}}},
      {PathVerb::quad_to, {{100, 0}, {100, 50}}},
      {PathVerb::quad_to, {{100, 100}, {50, 100}}},
      {PathVerb::quad_to, {{0, 100}, {0, 50}}},
      {PathVerb::close, {}},
  };
  ASSERT_EQ(round.count, std::size(expected_round));
  for (std::size_t i = 0; i < std::size(expected_round); ++i) EXPECT_EQ(round.elements[i], expected_round[i]) << i;
}

TEST(FontFace, CompoundGlyphsNestAtMostFourDeep) {
  // Glyph 1 is a square; glyph n > 1 holds glyph n - 1 shifted by 10 units.
  std::vector<Bytes> glyphs = {Bytes{}, simpleGlyph({{{0, 0, true}, {10, 0, true}, {10, 10, true}}})};
  for (std::uint16_t n = 2; n <= 6; ++n) glyphs.push_back(compoundGlyph(n - 1, 10, 0));
  const Bytes font = buildFont(glyphs);
  const Face face = fixtureFace(font);
  GlyphPath four;
  ASSERT_TRUE(glyphOutlineInner(face, 5, {}, four, 0));
  // Glyph 5 goes through 4, 3 and 2 to reach glyph 1, and the four shifts of 10 add up to 40.
  // Glyph 6 needs a fifth step, which is refused.
  EXPECT_EQ(four.elements[0], (PathElement{PathVerb::move_to, {{40, 0}}}));
  GlyphPath five;
  EXPECT_EQ(glyphOutlineInner(face, 6, {}, five, 0).error(), Error::FontGlyphTooComplex);
}

TEST(FontFace, FullPathFailsWithVectorPathTooComplex) {
  // 128 on-curve points in one contour take a move, 127 lines and a close;
  // two such components overflow 256 elements.
  Bytes many;
  font_fixture::putU16(many, 1);
  for (int i = 0; i < 4; ++i) font_fixture::putU16(many, 0);
  // The contour is given by the index of its last point, so 127 means 128 points; the 0 after it
  // is the instruction length.
  font_fixture::putU16(many, 127);
  font_fixture::putU16(many, 0);
  // The flags say on-curve, with x and y each a single positive byte. The repeat bit (0x08) is
  // clear, so every point needs its own flag byte.
  for (int i = 0; i < 128; ++i) many.push_back(0x01 | 0x02 | 0x10 | 0x04 | 0x20);  // +1, +1 bytes
  // All 128 x steps come first, then all 128 y steps.
  for (int i = 0; i < 256; ++i) many.push_back(1);
  Bytes twice;
  // A contour count of -1 marks a compound glyph.
  font_fixture::putU16(twice, 0xFFFF);
  for (int i = 0; i < 4; ++i) font_fixture::putU16(twice, 0);
  for (int i = 0; i < 2; ++i) {
    // 0x20 announces another component, so only the first record carries it; 0x03 means the two
    // arguments are 16-bit x and y offsets.
    font_fixture::putU16(twice, i == 0 ? 0x23 : 0x03);
    font_fixture::putU16(twice, 1);
    font_fixture::putU16(twice, 0);
    font_fixture::putU16(twice, 0);
  }
  const Bytes font = buildFont({Bytes{}, many, twice});
  const Face face = fixtureFace(font);
  GlyphPath path;
  ASSERT_TRUE(glyphOutlineInner(face, 1, {}, path, 0));
  EXPECT_EQ(path.count, 129u);
  GlyphPath full;
  // Each component fits alone with 129 elements; together they need 258.
  EXPECT_EQ(glyphOutlineInner(face, 2, {}, full, 0).error(), Error::VectorPathTooComplex);
}

TEST(FontFace, TruncatedFontsFailWithoutReadingPastTheData) {
  // Each cut is tried twice: parsed afresh, and through a Face that keeps the full file's offsets,
  // so that the readers' own bounds checks are exercised without parseFace rejecting the data
  // first.
  const Face& full = geistRegular();
  const std::uint16_t glyph_a = glyphIndex(full, U'A');
  // Cut the file at points inside each table the readers touch; every copy
  // is exactly as long as the cut so that a stray read is caught.
  const std::uint64_t cuts[] = {0,
                                11,
                                full.cmap_offset + 10,
                                full.hmtx_offset + 4,
                                full.loca_offset + 8,
                                full.glyf_offset + 1,
                                full.glyf_offset + full.glyf_length / 2,
                                full.data.size() - 1};
  for (std::uint64_t cut : cuts) {
    const std::vector<std::uint8_t> bytes(full.data.begin(), full.data.begin() + std::ptrdiff_t(cut));
    const auto parsed = parseFace(bytes);
    // Cuts from glyf_offset on are parsed too, but either outcome is accepted.
    if (cut < full.glyf_offset) {
      EXPECT_FALSE(parsed.has_value()) << cut;
    }
    Face face = full;
    face.data = bytes;
    (void)glyphIndex(face, U'A');
    (void)advance(face, glyph_a);
    std::uint32_t failed = 0;
    for (std::uint32_t glyph = 0; glyph < face.num_glyphs; ++glyph) {
      GlyphPath path;
      const Status status = glyphOutlineInner(face, glyph, {}, path, 0);
      if (!status) {
        // Glyphs whose bytes lie before the cut may still succeed; those that fail must do so with
        // this error.
        EXPECT_EQ(status.error(), Error::FontParseFailed) << cut << " glyph " << glyph;
        ++failed;
      }
    }
    // The two longest cuts are left out, since this test does not require a glyph to be lost
    // there.
    if (cut < full.glyf_offset + full.glyf_length / 2) {
      EXPECT_GT(failed, 0u) << cut;
    }
  }
}

}  // namespace
}  // namespace teskar
