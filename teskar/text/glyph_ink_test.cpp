#include "teskar/text/glyph_ink.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "teskar/base/utf8.hpp"
#include "teskar/text/font_fixture.hpp"

namespace teskar {
namespace {

// The glyph of a character read afresh from the face, the box as the font
// file records it (the embedded faces record their outlines' boxes).
GlyphInk readAfresh(const Face& face, const FaceCharacter& c) {
  GlyphInk ink;
  ink.glyph = faceGlyphOf(face, c);
  ink.advance = advance(face, ink.glyph);
  if (const std::optional<GlyphBox> box = glyphBox(face, ink.glyph)) {
    ink.inked = true;
    ink.box = *box;
  }
  return ink;
}

bool sameInk(const GlyphInk& a, const GlyphInk& b) {
  return a.glyph == b.glyph && a.advance == b.advance && a.inked == b.inked &&
         (!a.inked || (a.box.x_min == b.box.x_min && a.box.y_min == b.box.y_min && a.box.x_max == b.box.x_max &&
                       a.box.y_max == b.box.y_max));
}

// Characters of every kind a text holds: ASCII, Latin, Greek, Cyrillic,
// CJK, symbols, astral ones, and bytes that start no character.
std::string randomCharacter(std::mt19937& random) {
  static constexpr char32_t kRanges[][2] = {{0x20, 0x7E},   {0xA0, 0x17F},     {0x370, 0x3FF}, {0x400, 0x4FF},
                                            {0x2000, 0x2BFF}, {0x4E00, 0x9FFF}, {0x1F300, 0x1FAFF}};
  if (random() % 16 == 0) return std::string(1, static_cast<char>(0x80 + random() % 0x40));
  const auto& range = kRanges[random() % std::size(kRanges)];
  std::string out;
  utf8Append(range[0] + static_cast<char32_t>(random() % (range[1] - range[0] + 1)), out);
  return out;
}

// The thread's memo against reading every glyph afresh: thousands of
// characters of both embedded faces, many more than the memo holds, so
// that slots are taken over again and again, in random order.
TEST(GlyphInk, TheMemoAnswersAsReadingTheFaceAfresh) {
  std::mt19937 random(85);
  const FaceInk* faces[] = {&embeddedFaceInk(1), &embeddedFaceInk(2)};
  for (int i = 0; i < 20000; ++i) {
    const std::string bytes = randomCharacter(random);
    const FaceCharacter c = faceCharacterAt(bytes, 0);
    const FaceInk& face = *faces[random() % 2];
    ASSERT_TRUE(sameInk(glyphInkOf(face, c), readAfresh(*face.face, c))) << i << " U+" << std::hex << static_cast<std::uint32_t>(c.code_point);
  }
}

// Two faces taken in from the same file are told apart: what the memo holds
// for one is not answered for the other, though every character of one
// falls in the slots of the other's.
TEST(GlyphInk, FacesTakenInApartKeepTheirOwnGlyphs) {
  using font_fixture::simpleGlyph;
  const auto square = [](int side) { return simpleGlyph({{{0, 0, true}, {side, 0, true}, {side, side, true}}}); };
  const std::vector<std::uint8_t> small = font_fixture::buildFontFrom({square(10), square(20)}, {100, 200}, 0x4E00);
  const std::vector<std::uint8_t> large = font_fixture::buildFontFrom({square(30), square(40)}, {300, 400}, 0x4E00);
  const Face small_face = *parseFace(small);
  const Face large_face = *parseFace(large);
  const FaceInk a = makeFaceInk(small_face);
  const FaceInk b = makeFaceInk(large_face);
  EXPECT_NE(a.serial, b.serial);
  const std::string mapped = "\xE4\xB8\x80";  // U+4E00
  const FaceCharacter c = faceCharacterAt(mapped, 0);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(glyphInkOf(a, c).advance, 200);
    EXPECT_EQ(glyphInkOf(a, c).box.x_max, 20);
    EXPECT_EQ(glyphInkOf(b, c).advance, 400);
    EXPECT_EQ(glyphInkOf(b, c).box.y_max, 40);
  }
  // Not mapped, and not a character: glyph 0 of each face.
  for (const std::string& other : {std::string("\xE4\xB8\x81"), std::string("\xFF")}) {
    const FaceCharacter d = faceCharacterAt(other, 0);
    EXPECT_EQ(glyphInkOf(a, d).glyph, 0u);
    EXPECT_EQ(glyphInkOf(a, d).box.x_max, 10);
    EXPECT_EQ(glyphInkOf(b, d).box.x_max, 30);
  }
}

// A glyph's box is that of its outline's points: a font whose file records
// no box (every field 0) still gives the box its outline is drawn in, and a
// glyph with no outline has none.
TEST(GlyphInk, BoxesComeFromTheOutlinesNotTheRecordedOnes) {
  using font_fixture::simpleGlyph;
  const std::vector<std::uint8_t> bytes = font_fixture::buildFontFrom(
      {{}, simpleGlyph({{{-40, -300, true}, {700, 1200, false}, {90, 10, true}}}), {}}, {500, 600, 250}, 'A');
  const Face face = *parseFace(bytes);
  ASSERT_EQ(glyphBox(face, 1)->x_max, 0);  // what the file records
  const FaceInk ink = makeFaceInk(face);
  const GlyphInk a = ink.ascii['A'];
  EXPECT_TRUE(a.inked);
  EXPECT_EQ(a.box.x_min, -40);
  EXPECT_EQ(a.box.y_min, -300);
  EXPECT_EQ(a.box.x_max, 700);  // the control point: the curve stays inside it
  EXPECT_EQ(a.box.y_max, 1200);
  EXPECT_EQ(a.advance, 600);
  EXPECT_FALSE(ink.ascii['B'].inked);
  EXPECT_EQ(ink.ascii['B'].advance, 250);
}

}  // namespace
}  // namespace teskar
