#include "teskar/host/macos/stand_in/fonts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace teskar::stand_in {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const Face& face) { return Bytes(face.data.begin(), face.data.end()); }

// Writes v with its high byte first, the byte order of font files: 0x00010000 becomes 00 01 00 00.
// The four bytes from at must already exist in out, since nothing is appended.
void put32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A collection of whole font files: each face's table offsets moved by
// where its file lands.
Bytes collectionOf(const std::vector<Bytes>& files) {
  // The header takes 12 bytes plus a 4-byte offset per file, so with two files the first one lands
  // at byte 20.
  Bytes out(12 + 4 * files.size(), 0);
  std::memcpy(out.data(), "ttcf", 4);
  put32(out, 4, 0x00010000);
  put32(out, 8, static_cast<std::uint32_t>(files.size()));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t base = out.size();
    put32(out, 12 + 4 * i, static_cast<std::uint32_t>(base));
    Bytes file = files[i];
    // The table count sits in bytes 4 and 5, and the 16-byte table records start at byte 12. A
    // record holds its table's offset 8 bytes in, so the one for table 1 is at 12 + 16 + 8 = 36.
    const std::size_t tables = (std::size_t{file[4]} << 8) | file[5];
    for (std::size_t t = 0; t < tables; ++t) {
      const std::size_t record = 12 + 16 * t + 8;
      const std::uint32_t offset = (std::uint32_t{file[record]} << 24) | (std::uint32_t{file[record + 1]} << 16) |
                                   (std::uint32_t{file[record + 2]} << 8) | file[record + 3];
      // Table offsets count from the start of the whole collection: a table at 300 in a file that
      // lands at 20 is recorded at 320.
      put32(file, record, static_cast<std::uint32_t>(offset + base));
    }
    out.insert(out.end(), file.begin(), file.end());
  }
  return out;
}

TEST(StandInFonts, FacesCarryTheirNamesAndTraits) {
  const std::vector<FontFaceRef> faces = facesFromData(bytesOf(geistRegular()));
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0]->postscriptName(), "Geist-Regular");
  EXPECT_EQ(faces[0]->fullName(), "Geist Regular");
  EXPECT_EQ(faces[0]->familyName(), "Geist");
  EXPECT_EQ(faces[0]->weight(), 5);
  EXPECT_EQ(faces[0]->traits(), 0u);
  for (std::string_view name : {"Geist", "Geist-Regular", "Geist Regular"}) EXPECT_TRUE(faces[0]->answersToName(name));
  // Names match exactly: another case, a trailing space, a longer name or the empty name gets no
  // answer.
  for (std::string_view name : {"geist", "Geist ", "Geist Sans", ""}) EXPECT_FALSE(faces[0]->answersToName(name));
}

TEST(StandInFonts, CollectionsGiveEachGlyfFaceAndOtherOutlinesAreRefused) {
  const std::vector<FontFaceRef> faces = facesFromData(collectionOf({bytesOf(geistRegular()), bytesOf(geistMono())}));
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0]->postscriptName(), "Geist-Regular");
  EXPECT_EQ(faces[1]->postscriptName(), "GeistMono-Regular");
  // Equal widths show that the second face reads its own tables through the moved offsets, beyond
  // merely reporting the right name.
  const Font mono{faces[1], 10, 0};
  EXPECT_DOUBLE_EQ(singleLineWidth(mono, "abc"), singleLineWidth(monospacedSystemFontOfSize(10, 0), "abc"));

  // Just the four-byte tag changes in these copies. The tables behind it stay intact, so the tag
  // alone has to cause the refusal.
  Bytes cff = bytesOf(geistRegular());
  std::memcpy(cff.data(), "OTTO", 4);
  Bytes woff2 = bytesOf(geistRegular());
  std::memcpy(woff2.data(), "wOF2", 4);
  Bytes woff = bytesOf(geistRegular());
  std::memcpy(woff.data(), "wOFF", 4);
  for (const Bytes* refused : {&cff, &woff2, &woff}) EXPECT_TRUE(facesFromData(*refused).empty());
  EXPECT_TRUE(facesFromData(Bytes{0, 1, 0}).empty());
  EXPECT_EQ(createFontDescriptorFromData({}), nullptr);
}

// A collection whose 64 face offsets all name one table directory: the
// faces share the file's one copy, and a descriptor makes only the first.
TEST(StandInFonts, FacesOfOneCollectionShareItsBytes) {
  Bytes file = collectionOf({bytesOf(geistMono())});
  // With 64 offsets the header takes 12 + 256 = 268 bytes, and the shared table directory follows
  // it directly.
  const std::uint32_t directory = 12 + 4 * 64;
  Bytes header(directory, 0);
  // Keeps the tag and version of the one-face collection; the count after them is written anew as
  // 64.
  std::memcpy(header.data(), file.data(), 8);
  put32(header, 8, 64);
  for (std::size_t i = 0; i < 64; ++i) put32(header, 12 + 4 * i, directory);
  // Move the one face behind the longer offset list.
  Bytes face(file.begin() + 16, file.end());
  const std::size_t tables = (std::size_t{face[4]} << 8) | face[5];
  for (std::size_t t = 0; t < tables; ++t) {
    const std::size_t record = 12 + 16 * t + 8;
    const std::uint32_t offset = (std::uint32_t{face[record]} << 24) | (std::uint32_t{face[record + 1]} << 16) |
                                 (std::uint32_t{face[record + 2]} << 8) | face[record + 3];
    // The offsets were made for a face at byte 16 and now have to fit byte 268, so each grows by
    // 252: 316 becomes 568.
    put32(face, record, offset - 16 + directory);
  }
  header.insert(header.end(), face.begin(), face.end());

  const std::vector<FontFaceRef> faces = facesFromData(header);
  ASSERT_EQ(faces.size(), 64u);
  for (const FontFaceRef& f : faces) {
    EXPECT_EQ(f->postscriptName(), "GeistMono-Regular");
    EXPECT_EQ(f->face().data.data(), faces[0]->face().data.data());
    // A face spans the whole collection, not just its own part, because its table offsets count
    // from the start of the collection.
    EXPECT_EQ(f->face().data.size(), header.size());
  }
  EXPECT_DOUBLE_EQ(singleLineWidth(Font{faces[63], 10, 0}, "abc"),
                   singleLineWidth(monospacedSystemFontOfSize(10, 0), "abc"));

  const FontFaceRef first = createFontDescriptorFromData(header);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->postscriptName(), "GeistMono-Regular");
  const FontFaceRef next = createFontDescriptorFromData(header);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->serial(), first->serial() + 1);  // no other face was made in between
}

TEST(StandInFonts, RegisteredFilesAnswerNameAndFamilyLookupsOnce) {
  const std::string path = (std::filesystem::temp_directory_path() / "teskar_stand_in_mono.ttf").string();
  const Bytes mono = bytesOf(geistMono());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(mono.data()), mono.size());
  // Other tests or code may have registered faces already, so the check below measures growth, not
  // a total.
  const std::size_t before = registeredFontFaces().size();
  EXPECT_TRUE(registerFontsForURL(path));
  EXPECT_FALSE(registerFontsForURL(path));
  EXPECT_FALSE(registerFontsForURL(path + ".missing"));
  // Neither a device nor a pipe without a writer is read, or waited on.
  const std::string pipe = path + ".pipe";
  // mkfifo fails if the path exists, so a pipe left behind by an interrupted run has to go first.
  std::filesystem::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(registerFontsForURL(pipe));
  EXPECT_FALSE(registerFontsForURL("/dev/zero"));
  std::filesystem::remove(pipe);
  EXPECT_EQ(registeredFontFaces().size(), before + 1);
  ASSERT_TRUE(fontWithName("GeistMono-Regular", 9).has_value());
  EXPECT_EQ(fontWithName("GeistMono-Regular", 9)->size, 9);
  EXPECT_FALSE(fontWithName("Geist-Bold", 9).has_value());
  // The family has no bold face and no italic one: the conversion keeps the
  // font as it was.
  EXPECT_FALSE(fontWithFamily("Geist", kBoldFontMask, 9, 12).has_value());
  const Font regular = systemFontOfSize(12);
  EXPECT_EQ(convertFontToHaveTrait(regular, kItalicFontMask).face, regular.face);
  EXPECT_EQ(systemFontOfSizeWeight(12, kFontWeightBold).face, regular.face);
  std::filesystem::remove(path);
}

TEST(StandInFonts, AdvancesSitOnTheFirstUtf16SlotOfEachCharacter) {
  const Font font = systemFontOfSize(10);
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  // The four characters take 1 + 1 + 1 + 2 = 5 UTF-16 units, from 10 bytes of UTF-8.
  ASSERT_EQ(utf16Length(text), 5u);
  std::vector<double> table(5, 0.0);
  lineAdvances(font, text, table);
  for (std::size_t slot : {0u, 1u, 2u, 3u}) EXPECT_GT(table[slot], 0) << slot;
  // Slot 4 is the second half of the emoji's surrogate pair. Its whole advance sits in slot 3, so
  // the sum below counts it once.
  EXPECT_EQ(table[4], 0);
  double sum = 0;
  for (double v : table) sum += v;
  EXPECT_DOUBLE_EQ(sum, singleLineWidth(font, text));
  // A byte that starts no character is one slot laid out as glyph 0.
  EXPECT_EQ(utf16Length("\xFF"), 1u);
  EXPECT_GT(singleLineWidth(font, "\xFF"), 0);
}

TEST(StandInFonts, FuzzEntryHoldsOnDamagedDirectories) {
  const Bytes seed = bytesOf(geistMono());
  // True means that the entry's own checks held, not that the bytes were accepted as a font:
  // damaged and empty input must return true as well.
  EXPECT_TRUE(fuzzFontData(seed));
  const std::size_t tables = (std::size_t{seed[4]} << 8) | seed[5];
  const std::size_t directory = 12 + 16 * tables;
  Bytes bytes = seed;
  for (std::size_t i = 0; i < directory; ++i) {
    const std::uint8_t original = bytes[i];
    // The second value wraps, so a byte of 0xFF is also tried as 0.
    for (std::uint8_t value : {std::uint8_t{0xFF}, static_cast<std::uint8_t>(original + 1)}) {
      bytes[i] = value;
      EXPECT_TRUE(fuzzFontData(bytes)) << i;
    }
    // Restoring the byte keeps the damage to one byte per run, so the index in a failure message
    // names the cause.
    bytes[i] = original;
  }
  // The cuts leave nothing, one byte less than the 12-byte header, the directory without table
  // data, half the file, and all but the last byte.
  for (std::size_t length : {std::size_t{0}, std::size_t{11}, directory, seed.size() / 2, seed.size() - 1}) {
    EXPECT_TRUE(fuzzFontData(std::span(seed).first(length))) << length;
  }
}

}  // namespace
}  // namespace teskar::stand_in
