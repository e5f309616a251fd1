#pragma once

// The stand-in's text system: faces made from TrueType bytes, the process's
// registered font files, fonts found by name, family, weight and trait, the
// system fonts, and single-line measuring.
//
// Faces with glyf outlines are read: ".ttf" files and the glyf faces of
// ".ttc"/".otc" collections. CFF outlines, WOFF and WOFF2 are refused. The
// faces made from one file share one copy of its bytes, which lives as long
// as any of them; a face is never changed once made, so any thread may use
// it while another registers fonts.
//
// The system fonts are the two embedded faces: the regular sans (Geist
// Regular) and the monospaced one (Geist Mono). The system has no medium or
// bold face: asking it for a weight gives the regular face.
//
// Faces: the host's calls (below), and an observe face (registered faces).
// Nothing is injected: tests register font files as the host does.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/text/font_face.hpp"

namespace teskar::stand_in {

// Font weights of the system font calls, with the platform's numbers.
inline constexpr double kFontWeightRegular = 0.0;
inline constexpr double kFontWeightMedium = 0.23;
inline constexpr double kFontWeightBold = 0.4;

// The font manager's trait bits, with the platform's numbers.
inline constexpr std::uint32_t kItalicFontMask = 0x1;
inline constexpr std::uint32_t kBoldFontMask = 0x2;

// The most faces read from one collection, and the largest font file.
inline constexpr std::size_t kMaxCollectionFaces = 64;
inline constexpr std::size_t kMaxFontFileBytes = 64ull << 20;
// The longest name kept (PostScript, full and family names).
inline constexpr std::size_t kMaxFontNameBytes = 256;

class FontFace {
 public:
  // `face` reads `bytes` (null for the embedded faces); its table directory
  // starts at `directory`.
  FontFace(std::shared_ptr<const std::uint8_t[]> bytes, const Face& face, std::uint64_t directory = 0);
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const Face& face() const { return face_; }
  const std::string& postscriptName() const { return postscript_name_; }
  const std::string& fullName() const { return full_name_; }
  const std::string& familyName() const { return family_name_; }
  // The font manager's weight on its 0..15 scale (5 regular, 6 medium,
  // 9 bold), from the face's weight class.
  int weight() const { return weight_; }
  std::uint32_t traits() const { return traits_; }
  // A number no other face of the process has.
  std::uint64_t serial() const { return serial_; }
  bool answersToName(std::string_view name) const;

 private:
  std::shared_ptr<const std::uint8_t[]> bytes_;  // null for the embedded faces
  Face face_;
  std::string postscript_name_;
  std::string full_name_;
  std::string family_name_;
  int weight_ = 5;
  std::uint32_t traits_ = 0;
  std::uint64_t serial_ = 0;
};

using FontFaceRef = std::shared_ptr<const FontFace>;

// Every glyf face of font file bytes: one for a TrueType file, each glyf
// face of a collection (at most 64). Empty for CFF outlines, WOFF, WOFF2,
// damaged data and files above 64 MiB.
std::vector<FontFaceRef> facesFromData(std::span<const std::uint8_t> bytes);

// A font descriptor made from font file bytes: the file's first face, or
// null when there is none. Only that face is made.
FontFaceRef createFontDescriptorFromData(std::span<const std::uint8_t> bytes);

// A face at a size; `shear` slants it (x grows by shear × height above the
// baseline), 0 for upright.
struct Font {
  FontFaceRef face;
  double size = 0;
  double shear = 0;
};

// A font made from a descriptor at a size; none without a face or for a
// size that is not above 0 or not finite.
std::optional<Font> fontWithDescriptor(const FontFaceRef& face, double size);

// --- Process font registration and lookup ------------------------------------

// Registers every face of the font file for this process, so that name and
// family lookups find them. False when the file cannot be read, holds no
// readable face, or was registered before.
bool registerFontsForURL(const std::string& path);

// The font whose PostScript, full or family name is exactly `name`, among
// the system faces and the registered ones (the system faces first, then in
// registration order); none when no face answers.
std::optional<Font> fontWithName(std::string_view name, double size);
Font systemFontOfSize(double size);
Font systemFontOfSizeWeight(double size, double weight);
Font monospacedSystemFontOfSize(double size, double weight);

// A face of `family` carrying the traits `traits` (italic and bold bits),
// the one whose weight is closest to `weight`; none when the family has no
// face with those traits.
std::optional<Font> fontWithFamily(std::string_view family, std::uint32_t traits, int weight, double size);
int weightOfFont(const Font& font);
std::uint32_t traitsOfFont(const Font& font);
// The face of the font's family with the italic trait added (weight and
// bold trait kept); the font itself when none exists, as the platform does.
Font convertFontToHaveTrait(const Font& font, std::uint32_t trait);

// Observe face: the faces registered for the process, in order.
std::vector<FontFaceRef> registeredFontFaces();

// --- Measuring -----------------------------------------------------------------

// The characters of UTF-8 text as the text system reads it: a byte that
// does not start a well-formed character counts as one character that no
// face maps (it is laid out as glyph 0).
std::size_t utf16Length(std::string_view text);

// The single-line width of the text in the font: the sum of the advances of
// its glyphs; a character the face does not map is laid out as glyph 0 with
// that glyph's advance.
double singleLineWidth(const Font& font, std::string_view text);

// The text laid out as one line: each glyph's advance added to `table` at
// the UTF-16 index of its character (a character beyond the Basic
// Multilingual Plane takes two slots, its glyph on the first). `table` must
// hold utf16Length(text) values, set to 0 by the caller.
void lineAdvances(const Font& font, std::string_view text, std::span<double> table);

// The characters' advances by byte, as the stand-in's own paragraph layout
// measures them: each character's glyph advance on its first byte, 0 on its
// other bytes. Writes at most out.size() values.
void characterAdvances(const Font& font, std::string_view text, std::span<float> out);

// Fuzzing entry point: reads one input as font file bytes and answers
// whether what must hold of any result holds (every face measures and
// outlines its glyphs without reading outside its data).
bool fuzzFontData(std::span<const std::uint8_t> input);

}  // namespace teskar::stand_in
