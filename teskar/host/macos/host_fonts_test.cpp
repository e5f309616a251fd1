/*
 * Exercises font registration, text measuring, image decoding and the bundled font walk through
 * the calls the core uses, with the embedded Geist faces as test data. Registered ids and files
 * belong to the process and outlive the test that added them. That is why one test uses an id of
 * its own, cache counters are compared as differences, and the test that adds a bold face must
 * stay last.
 */
#include "teskar/host/macos/host_fonts.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "teskar/host/macos/flat_interface.hpp"
#include "teskar/image/png_fixture.hpp"
#include "teskar/image/png_image.hpp"
#include "teskar/host/macos/surface/font_registry.hpp"
#include "teskar/text/font_face.hpp"
#include "teskar/text/surface_faces.hpp"

namespace teskar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Makes a copy, because tests patch the bytes and the embedded face must stay intact.
Bytes bytesOf(const Face& face) { return Bytes(face.data.begin(), face.data.end()); }

double measure(std::uint64_t id, std::string_view text, double size) {
  return teskar_appkit_measure_text(id, text.data(), text.size(), size);
}

TEST(HostFonts, RegistrationRefusesIdZeroAndOtherOutlines) {
  const Bytes mono = bytesOf(geistMono());
  EXPECT_EQ(teskar_appkit_register_font(0, mono.data(), mono.size()), 0);
  EXPECT_EQ(teskar_appkit_register_font(7, nullptr, 10), 0);
  EXPECT_EQ(teskar_appkit_register_font(7, mono.data(), 0), 0);
  // Only the four-byte tag at the start changes and the rest stays a valid font, so the refusal
  // comes from the tag.
  Bytes cff = mono;
  std::memcpy(cff.data(), "OTTO", 4);
  Bytes woff2 = mono;
  std::memcpy(woff2.data(), "wOF2", 4);
  EXPECT_EQ(teskar_appkit_register_font(7, cff.data(), cff.size()), 0);
  EXPECT_EQ(teskar_appkit_register_font(7, woff2.data(), woff2.size()), 0);
}

TEST(HostFonts, ARegisteredIdTakesOverAndReRegistrationReplacesItsFontsAndWidths) {
  const Bytes mono = bytesOf(geistMono());
  const Bytes regular = bytesOf(geistRegular());
  // Also puts widths for id 4 at size 13 into use before the registration, so the later checks at
  // 13 would notice a stale cached width.
  const double bold_before = measure(4, "Wide words", 13);
  EXPECT_DOUBLE_EQ(bold_before, measure(1, "Wide words", 13));  // no bold face: the regular one
  ASSERT_EQ(teskar_appkit_register_font(4, mono.data(), mono.size()), 1);
  EXPECT_DOUBLE_EQ(measure(4, "Wide words", 13), measure(2, "Wide words", 13));
  EXPECT_DOUBLE_EQ(measure(4, "Wide words", 31), measure(2, "Wide words", 31));
  EXPECT_EQ(TeskarFontForFontId(4, 20).face->postscriptName(), "GeistMono-Regular");
  // Leaves id 4 registered with the regular face for the rest of the process, which the last test
  // has to allow for.
  ASSERT_EQ(teskar_appkit_register_font(4, regular.data(), regular.size()), 1);
  EXPECT_DOUBLE_EQ(measure(4, "Wide words", 13), bold_before);
  EXPECT_EQ(TeskarFontForFontId(4, 20).face->postscriptName(), "Geist-Regular");
}

TEST(HostFonts, BuiltInIdsResolveToTheEmbeddedFaces) {
  const stand_in::Font regular = TeskarFontForFontId(1, 12);
  // An id with no face of its own falls back to regular, and it shares the same face object, not
  // an equal copy.
  EXPECT_EQ(TeskarFontForFontId(9, 12).face, regular.face);
  EXPECT_EQ(TeskarFontForFontId(3, 12).face, regular.face);  // no medium face anywhere
  EXPECT_EQ(TeskarFontForFontId(2, 12).face->familyName(), "Geist Mono");
  const stand_in::Font italic = TeskarFontForFontId(5, 12);
  EXPECT_EQ(italic.face, regular.face);
  // The italic is the upright face drawn with a shear, so the face pointer matches and only the
  // shear tells them apart.
  EXPECT_DOUBLE_EQ(italic.shear, 0.2);
  EXPECT_DOUBLE_EQ(TeskarFontForFontId(6, 12).shear, 0.2);
  EXPECT_DOUBLE_EQ(regular.shear, 0);
}

TEST(HostFonts, MeasuringAnswersAndSharesEntriesBySizeToThreeDecimals) {
  EXPECT_EQ(teskar_appkit_measure_text(1, nullptr, 3, 12), 0);
  EXPECT_EQ(measure(1, "", 12), 0);
  EXPECT_EQ(measure(1, "\xC3", 12), -1);
  EXPECT_EQ(measure(1, "a\xFF", 12), -1);
  // Sizes under 1 are measured as 1.
  EXPECT_DOUBLE_EQ(measure(1, "Half", 0.5), measure(1, "Half", 1));
  // The counters also hold what earlier tests did, so only the difference between two readings
  // means anything.
  const FontCacheCounters before = fontCacheCounters();
  const double first = measure(11, "Shared entry", 12.0001);
  // Both sizes round to 12.000, so the second call finds the first one's entry: one miss, then one
  // hit. The widths are compared exactly because they are the same stored value.
  EXPECT_EQ(measure(11, "Shared entry", 12.0004), first);
  const FontCacheCounters after = fontCacheCounters();
  EXPECT_EQ(after.width_misses - before.width_misses, 1u);
  EXPECT_EQ(after.width_hits - before.width_hits, 1u);
  EXPECT_GT(first, 0);
}

TEST(HostFonts, AdvancesPutEachCharacterOnItsFirstByteAndSumToTheWidth) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  ASSERT_EQ(text.size(), 10u);
  // Filled with -1 so that a zero on a continuation byte proves it was written, not just left
  // alone.
  std::vector<float> advances(10, -1);
  ASSERT_EQ(teskar_appkit_measure_text_advances(1, text.data(), text.size(), advances.data(), 14), 1);
  // The characters take 1, 2, 3 and 4 bytes, so they start at bytes 0, 1, 3 and 6.
  for (std::size_t at : {0u, 1u, 3u, 6u}) EXPECT_GT(advances[at], 0) << at;
  for (std::size_t at : {2u, 4u, 5u, 7u, 8u, 9u}) EXPECT_EQ(advances[at], 0) << at;
  // The emoji's value is both of its UTF-16 slots: the face lacks it, so it
  // is glyph 0 on the first slot.
  std::vector<double> table(5, 0.0);
  // This table has one entry per UTF-16 unit: one each for the first three characters and two for
  // the emoji, which makes 5 and puts the emoji at 3 and 4.
  stand_in::lineAdvances(TeskarFontForFontId(1, 14), text, table);
  EXPECT_FLOAT_EQ(advances[6], static_cast<float>(table[3] + table[4]));
  float sum = 0;
  for (float a : advances) sum += a;
  EXPECT_NEAR(sum, measure(1, text, 14), 1e-3);
  // A lone lead byte is invalid and answers 0 here, where measuring the width answers -1.
  EXPECT_EQ(teskar_appkit_measure_text_advances(1, "\xC3", 1, advances.data(), 14), 0);
  EXPECT_EQ(teskar_appkit_measure_text_advances(1, text.data(), 0, advances.data(), 14), 0);
  EXPECT_EQ(teskar_appkit_measure_text_advances(1, text.data(), text.size(), nullptr, 14), 0);
}

struct Decoded {
  std::int32_t answer = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  Bytes pixels;
};

// Allocates one byte more than the capacity it declares and fills it with 0xEE, so a write past
// the end shows. The size starts at 77 so that a result of 0 must have been stored by the call.
Decoded decode(const Bytes& file, std::size_t capacity) {
  Decoded d;
  d.pixels.assign(capacity + 1, 0xEE);
  d.width = d.height = 77;
  d.answer = teskar_appkit_decode_image(file.data(), file.size(), d.pixels.data(), capacity, &d.width, &d.height);
  return d;
}

TEST(HostFonts, DecodingChecksSizesAndReturnsStraightAlphaThroughPremultiplication) {
  const std::uint64_t inflated = pngInflateCount();
  // A side of 10,000 is over the limit of 8,192. Each row is 10,000 × 4 bytes plus a filter byte,
  // hence 40,001. The unchanged inflate count shows that the refusal comes before any pixel data
  // is unpacked.
  const Bytes wide = png_fixture::file({10000, 10, 8, 6, 0}, png_fixture::deflate(Bytes(10 * 40001, 0)));
  Decoded d = decode(wide, 10);
  EXPECT_EQ(d.answer, 0);
  EXPECT_EQ(d.width, 0u);
  EXPECT_EQ(pngInflateCount(), inflated);

  const Bytes square = png_fixture::rgbaFile(100, 100, png_fixture::solid(100, 100, {9, 9, 9, 255}));
  // One byte short of the 40,000 needed, so the answer is -1 with the size still reported.
  d = decode(square, 100 * 100 * 4 - 1);
  EXPECT_EQ(d.answer, -1);
  EXPECT_EQ(d.width, 100u);
  EXPECT_EQ(d.height, 100u);
  d = decode(square, 100 * 100 * 4);
  EXPECT_EQ(d.answer, 1);
  EXPECT_EQ(d.pixels[100 * 100 * 4], 0xEE);  // nothing past the image

  const Bytes pixels = {255, 0, 0, 128, 200, 100, 50, 0, 10, 20, 30, 255, 100, 50, 0, 3};
  d = decode(png_fixture::rgbaFile(4, 1, pixels), 16);
  ASSERT_EQ(d.answer, 1);
  // A transparent pixel loses its colour: 200, 100, 50 become 0. At alpha 3, both 100 and 50
  // premultiply to 1 and come back as (255 + 1) / 3 = 85, while at alpha 128 a full 255 survives.
  const Bytes expected = {255, 0, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255, 85, 85, 0, 3};
  EXPECT_EQ(Bytes(d.pixels.begin(), d.pixels.begin() + 16), expected);

  Bytes truncated = square;
  truncated.resize(square.size() / 2);
  Bytes corrupt = square;
  corrupt[43] = 0xFF;
  // Both damaged files must end with a width of 0, even if the size had been read before the
  // decoding failed.
  for (const Bytes* file : {&truncated, &corrupt}) {
    d = decode(*file, 100 * 100 * 4);
    EXPECT_EQ(d.answer, 0);
    EXPECT_EQ(d.width, 0u);
  }
  EXPECT_EQ(teskar_appkit_decode_image(square.data(), square.size(), nullptr, 0, nullptr, nullptr), 0);
}

TEST(HostFonts, BundledFontFoldersAreWalkedSkippingHiddenEntries) {
  const fs::path root = fs::temp_directory_path() / "teskar_bundled_fonts";
  // Clears what an interrupted earlier run may have left, since stray files would change the
  // counts.
  fs::remove_all(root);
  const Bytes mono = bytesOf(geistMono());
  // Each file gets the same valid font bytes, so whether it counts depends on its name and folder
  // alone.
  auto write = [&](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(mono.data()), mono.size());
  };
  write(root / "fonts" / "nested" / "A.TTF");
  write(root / "assets" / "fonts" / "B.otc");  // read by its content, not its name
  write(root / "fonts" / ".hidden.ttf");
  write(root / "fonts" / ".cache" / "C.ttf");
  write(root / "Fonts" / "D.txt");
  const std::string where = root.string();
  // A.TTF and B.otc count, although their contents are the same, because registration goes by
  // file. The dot file, the file in the dot folder and the .txt are passed over.
  EXPECT_EQ(TeskarRegisterBundledFonts({where, "", where}), 2u);
  EXPECT_EQ(TeskarRegisterBundledFonts({where, "", where}), 0u);  // registered before
  EXPECT_EQ(TeskarRegisterBundledFonts({"/Applications/X.app", "", where}), 0u);  // no resource folder
  fs::remove_all(root);
}

// Registering a font under an id tells the text code that texts of the id
// are drawn in it, upright.
TEST(HostFonts, ARegisteredFaceIsToldToTheTextCode) {
  constexpr std::uint64_t kFont = 131;  // an id no other test registers
  const Bytes mono = bytesOf(geistMono());
  EXPECT_EQ(surfaceTextFaces(kFont).drawn->face, &geistRegular());
  ASSERT_EQ(teskar_appkit_register_font(kFont, mono.data(), mono.size()), 1);
  // Compares addresses, not contents: the text code must use the very bytes that the surface draws
  // from.
  EXPECT_EQ(surfaceTextFaces(kFont).drawn->face->data.data(), TeskarFontForFontId(kFont, 12).face->face().data.data());
  EXPECT_EQ(surfaceTextFaces(kFont).slant, 0);
}

// A bundled file that the bold lookups find (a face of the regular family
// with the bold style, its advances wider) is told as the face of the bold
// ids, slanted for bold italic as the surface slants it; the other ids keep
// the embedded faces. It stays registered for the process: this test runs
// last.
TEST(HostFonts, BundledFacesThatBuiltInIdsFindAreToldToTheTextCode) {
  // Builds a bold face by patching the regular one, so the family name still matches and the
  // lookup can tell them apart by style.
  Bytes bold = bytesOf(geistRegular());
  const Face& regular = geistRegular();
  const std::uint64_t head = findTable(regular.data, "head")->offset;
  // The macStyle field is two big-endian bytes at offset 44 of the table, so its lowest bit is in
  // byte 45.
  bold[head + 45] |= 0x1;  // macStyle: bold
  for (std::uint64_t i = 0; i < regular.number_of_h_metrics; ++i) {
    // Each entry is four bytes and starts with a big-endian advance, so adding 1 to the first byte
    // adds 256.
    bold[regular.hmtx_offset + 4 * i] += 1;  // 256 units wider
  }
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path root = fs::temp_directory_path() / ("teskar_bundled_bold_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "fonts");
  std::ofstream(root / "fonts" / "Bold.ttf", std::ios::binary)
      .write(reinterpret_cast<const char*>(bold.data()), static_cast<std::streamsize>(bold.size()));
  const std::string where = root.string();
  ASSERT_EQ(TeskarRegisterBundledFonts({where, "", where}), 1u);
  // The files go away before the lookups below, so the registered face must not need them on disk
  // any more.
  fs::remove_all(root);
  // (Id 4 may be registered by a test before: a registered face wins.)
  ASSERT_NE(TeskarFontForFontId(6, 12).face->face().data.data(), regular.data.data());
  for (std::uint64_t id : {4u, 6u}) {
    const stand_in::Font drawn = TeskarFontForFontId(id, 12);
    // Compared with what the surface draws, not with the patched bytes, because id 4 may hold a
    // face registered earlier.
    EXPECT_EQ(surfaceTextFaces(id).drawn->face->data.data(), drawn.face->face().data.data()) << id;
    EXPECT_EQ(surfaceTextFaces(id).slant, static_cast<float>(drawn.shear)) << id;
  }
  EXPECT_EQ(surfaceTextFaces(6).slant, static_cast<float>(kSyntheticItalicShear));
  // Plain, mono, medium, italic and unknown ids must not pick up the bold file.
  for (std::uint64_t id : {0u, 1u, 2u, 3u, 5u, 9u}) {
    EXPECT_EQ(surfaceTextFaces(id).drawn->face, embeddedFaceInk(id).face) << id;
  }
}

}  // namespace
}  // namespace teskar
