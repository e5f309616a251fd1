/*
 * Turns TrueType and collection bytes into unchanging, shared faces, then answers font lookups and
 * text measurements from them. Bytes pass through faceDirectories, one copy in copyFile, and
 * faceAt for each directory; the FontFace constructor reads names and style up front, so lookups
 * parse nothing. Registered faces sit in one process-wide registry behind a mutex, and lookups
 * walk a snapshot taken by allFaces, so matching runs without the lock. Measuring steps through
 * UTF-8 text character by character and scales glyph advances from font units to the font's size.
 */
#include "teskar/host/macos/stand_in/fonts.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "teskar/base/utf8.hpp"
#include "teskar/host/macos/stand_in/file_bytes.hpp"

namespace teskar::stand_in {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t kTrueTypeVersion = 0x00010000;
constexpr std::uint32_t kTrueTag = 0x74727565;        // "true"
constexpr std::uint32_t kCollectionTag = 0x74746366;  // "ttcf"

// Relaxed order is enough for the increment, since only the uniqueness of the number matters and
// no other data is published through it.
std::atomic<std::uint64_t> next_serial{1};

// --- Names and traits ------------------------------------------------------------

std::uint16_t u16Or(Bytes data, std::uint64_t at, std::uint16_t fallback) {
  // A failed read becomes the fallback, so a short table yields default values instead of costing
  // the whole face.
  const Result<std::uint16_t> value = readU16(data, at);
  return value ? *value : fallback;
}

// A name record's text as UTF-8: UTF-16BE for the Unicode and Windows
// platforms, single bytes (non-ASCII as "?") for the Macintosh platform.
std::string decodeName(Bytes text, std::uint16_t platform) {
  std::string out;
  if (platform == 1) {
    for (std::uint8_t byte : text) out.push_back(byte < 0x80 ? static_cast<char>(byte) : '?');
  } else {
    // The bound needs two bytes per unit, so an odd byte at the end is dropped.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
      char32_t unit = (char32_t{text[i]} << 8) | text[i + 1];
      const bool high = unit >= 0xD800 && unit < 0xDC00;
      if (high && i + 3 < text.size()) {
        const char32_t low = (char32_t{text[i + 2]} << 8) | text[i + 3];
        if (low >= 0xDC00 && low < 0xE000) {
          // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step
          // of 2 skips the low half, which the loop would otherwise read again.
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      // Only an unpaired surrogate is still in this range, as a joined pair is at least 0x10000;
      // it has no valid UTF-8 form.
      if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
      utf8Append(unit, out);
    }
  }
  if (out.size() > kMaxFontNameBytes) out.resize(kMaxFontNameBytes);
  return out;
}

// The name with id `name_id`, preferring the Windows (3) and Unicode (0)
// platforms over the Macintosh one; empty when the table has none.
std::string readName(Bytes data, std::uint64_t directory, std::uint16_t name_id) {
  const Result<TableSpan> table = findTable(data, "name", directory);
  if (!table) return {};
  // Table offsets count from the start of the data, not from `directory`, which matters for the
  // later faces of a collection.
  const std::uint64_t base = table->offset;
  const std::uint16_t count = u16Or(data, base + 2, 0);
  const std::uint64_t strings = base + u16Or(data, base + 4, 0);
  std::string best;
  int best_rank = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t record = base + 6 + 12 * i;
    const Result<std::uint16_t> id = readU16(data, record + 6);
    // Records lie at rising offsets, so once one cannot be read the later ones cannot either.
    if (!id) break;
    if (*id != name_id) continue;
    const std::uint16_t platform = u16Or(data, record, 0xFFFF);
    const int rank = platform == 3 ? 3 : platform == 0 ? 2 : platform == 1 ? 1 : 0;
    // Starting from rank 0, this also drops records of other platforms. Among records of equal
    // rank the first one wins, whatever its language.
    if (rank <= best_rank) continue;
    const std::uint64_t length = u16Or(data, record + 8, 0);
    const std::uint64_t at = strings + u16Or(data, record + 10, 0);
    // Written as a subtraction after the first test so that it cannot wrap: with 1000 bytes, a
    // text at 990 of length 20 fails because 20 > 10. A skipped record leaves `best_rank` alone,
    // so a lower-ranked one can still supply the name.
    if (at > data.size() || length > data.size() - at) continue;
    best = decodeName(data.subspan(at, length), platform);
    best_rank = rank;
  }
  return best;
}

// The font manager's weight of an OS/2 weight class.
int managerWeight(std::uint16_t weight_class) {
  // Indexed by the class rounded to hundreds: 400 gives 5, 450 rounds up to 500 and gives 6, 700
  // gives 9. The clamp keeps class 0 or 1000 inside the table.
  static constexpr int kByHundreds[] = {2, 3, 4, 5, 6, 8, 9, 10, 11};
  const long hundreds = std::clamp(std::lround(weight_class / 100.0), 1L, 9L);
  return kByHundreds[hundreds - 1];
}

struct Style {
  int weight = 5;
  std::uint32_t traits = 0;
};

Style readStyle(Bytes data, std::uint64_t directory) {
  Style style;
  std::uint16_t mac_style = 0;
  if (const Result<TableSpan> head = findTable(data, "head", directory)) {
    mac_style = u16Or(data, head->offset + 44, 0);
  }
  std::uint16_t selection = 0;
  // A face without an OS/2 table keeps this class and so gets weight 5.
  std::uint16_t weight_class = 400;
  if (const Result<TableSpan> os2 = findTable(data, "OS/2", directory)) {
    weight_class = u16Or(data, os2->offset + 4, 400);
    selection = u16Or(data, os2->offset + 62, 0);
  }
  style.weight = managerWeight(weight_class);
  // Any one of the three signs is enough, and the weight is not adjusted to agree: a face with
  // only the `head` bold bit set and no OS/2 table is bold with weight 5.
  if ((selection & 0x20) != 0 || (mac_style & 0x1) != 0 || weight_class >= 600) style.traits |= kBoldFontMask;
  if ((selection & 0x1) != 0 || (mac_style & 0x2) != 0) style.traits |= kItalicFontMask;
  return style;
}

// --- Files and collections ----------------------------------------------------------

bool glyfVersion(std::uint32_t version) { return version == kTrueTypeVersion || version == kTrueTag; }

// The file's bytes, copied once; every face made from them shares the copy.
struct FileCopy {
  // Owns the memory that `data` views. The buffer stays put when this struct is copied or moved,
  // so the view remains valid.
  std::shared_ptr<const std::uint8_t[]> bytes;
  Bytes data;
};

std::optional<FileCopy> copyFile(Bytes data) {
  std::shared_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[std::max<std::size_t>(data.size(), 1)]);
  if (!copy) return std::nullopt;
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!data.empty()) std::memcpy(copy.get(), data.data(), data.size());
  return FileCopy{copy, Bytes(copy.get(), data.size())};
}

// The glyf face whose table directory starts at `directory`; null for
// another kind of face or one that does not lie inside the data.
FontFaceRef faceAt(const FileCopy& file, std::uint64_t directory) {
  const Result<std::uint32_t> version = readU32(file.data, directory);
  if (!version || !glyfVersion(*version)) return nullptr;
  // Parses the copy rather than the caller's bytes, so the caller may release its buffer once the
  // faces are made.
  const Result<Face> face = parseFace(file.data, directory);
  // glyphAdvance divides by units_per_em, so zero must be refused here.
  if (!face || !(face->units_per_em > 0)) return nullptr;
  return FontFaceRef(new (std::nothrow) FontFace(file.bytes, *face, directory));
}

// Where the faces of font file bytes start: 0 for a TrueType file, the
// first 64 directory offsets of a collection; none for anything else.
std::vector<std::uint64_t> faceDirectories(Bytes data) {
  if (data.size() > kMaxFontFileBytes) return {};
  const Result<std::uint32_t> tag = readU32(data, 0);
  if (!tag) return {};
  // The braces make a list of one offset, 0, not an empty vector.
  if (glyfVersion(*tag)) return {0};
  if (*tag != kCollectionTag) return {};  // CFF outlines, WOFF, WOFF2, anything else
  std::vector<std::uint64_t> directories;
  const std::uint32_t count = readU32(data, 8).value_or(0);
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(count, kMaxCollectionFaces); ++i) {
    const Result<std::uint32_t> offset = readU32(data, 12 + 4 * i);
    // A cut offset table still gives the offsets read so far. They are not checked here; faceAt
    // rejects those that lead to no usable face.
    if (!offset) break;
    directories.push_back(*offset);
  }
  return directories;
}

// The faces of font file bytes, at most `limit` of them, all sharing one
// copy of the bytes.
std::vector<FontFaceRef> facesOf(Bytes data, std::size_t limit) {
  const std::vector<std::uint64_t> directories = faceDirectories(data);
  // Refused files leave before the copy is made.
  if (directories.empty()) return {};
  const std::optional<FileCopy> file = copyFile(data);
  if (!file) return {};
  std::vector<FontFaceRef> faces;
  for (std::uint64_t directory : directories) {
    // The limit counts faces made, not directories tried: with a limit of 1, a collection whose
    // first entry is refused still gives its next usable face.
    if (faces.size() >= limit) break;
    if (FontFaceRef face = faceAt(*file, directory)) faces.push_back(std::move(face));
  }
  return faces;
}

// --- System faces and the registry -----------------------------------------------------

const FontFaceRef& regularSystemFace() {
  // Built once on first use, so each call hands out the same face with the same serial.
  static const FontFaceRef face = std::make_shared<const FontFace>(nullptr, geistRegular());
  return face;
}

const FontFaceRef& monospacedSystemFace() {
  static const FontFaceRef face = std::make_shared<const FontFace>(nullptr, geistMono());
  return face;
}

// The process's registered font files and their faces, under one lock.
struct Registry {
  // Guards both lists, which must change together.
  std::mutex lock;
  std::vector<std::string> paths;
  std::vector<FontFaceRef> faces;
};

Registry& registry() {
  static Registry* instance = new Registry;  // lives for the process
  return *instance;
}

// The system faces, then the registered ones.
std::vector<FontFaceRef> allFaces() {
  // System faces come first, so they win a name clash in fontWithName and a tie in fontWithFamily.
  // The result is a copy whose references keep the faces alive after the lock is released.
  std::vector<FontFaceRef> faces{regularSystemFace(), monospacedSystemFace()};
  Registry& r = registry();
  const std::lock_guard<std::mutex> hold(r.lock);
  faces.insert(faces.end(), r.faces.begin(), r.faces.end());
  return faces;
}

Font fontOf(const FontFaceRef& face, double size) { return Font{face, size, 0}; }

double glyphAdvance(const Font& font, std::uint32_t glyph) {
  const Face& face = font.face->face();
  // An advance of 600 in a face of 1000 units per em, at size 12, gives 7.2.
  return static_cast<double>(advance(face, glyph)) * font.size / face.units_per_em;
}

}  // namespace

// --- Faces ---------------------------------------------------------------------------------

FontFace::FontFace(std::shared_ptr<const std::uint8_t[]> bytes, const Face& face, std::uint64_t directory)
    : bytes_(std::move(bytes)), face_(face), serial_(next_serial.fetch_add(1, std::memory_order_relaxed)) {
  const Bytes data = face_.data;
  postscript_name_ = readName(data, directory, 6);
  full_name_ = readName(data, directory, 4);
  // Id 16 groups all weights under one family, while id 1 may split them into several. Preferring
  // 16 lets fontWithFamily choose among the weights; many fonts carry only id 1.
  family_name_ = readName(data, directory, 16);
  if (family_name_.empty()) family_name_ = readName(data, directory, 1);
  const Style style = readStyle(data, directory);
  weight_ = style.weight;
  traits_ = style.traits;
}

bool FontFace::answersToName(std::string_view name) const {
  // A name the file lacks is stored empty, so without the first test an empty query would match
  // such a face.
  return !name.empty() && (name == postscript_name_ || name == full_name_ || name == family_name_);
}

std::vector<FontFaceRef> facesFromData(std::span<const std::uint8_t> bytes) {
  return facesOf(bytes, kMaxCollectionFaces);
}

FontFaceRef createFontDescriptorFromData(std::span<const std::uint8_t> bytes) {
  std::vector<FontFaceRef> faces = facesOf(bytes, 1);
  return faces.empty() ? nullptr : std::move(faces.front());
}

std::optional<Font> fontWithDescriptor(const FontFaceRef& face, double size) {
  // Written as !(size > 0) so that NaN is refused as well.
  if (!face || !(size > 0) || !std::isfinite(size)) return std::nullopt;
  return fontOf(face, size);
}

bool registerFontsForURL(const std::string& path) {
  // Reading and parsing happen before the lock is taken, so slow disk work does not hold up
  // lookups.
  const std::optional<FileBytes> file = readFileBytes(path, kMaxFontFileBytes);
  if (!file) return false;
  std::vector<FontFaceRef> faces = facesFromData(file->bytes());
  if (faces.empty()) return false;
  Registry& r = registry();
  const std::lock_guard<std::mutex> hold(r.lock);
  // Checked under the same lock as the insertion, so of two threads registering one path only one
  // succeeds. Paths compare as plain text: another spelling of the same file counts as a new one.
  if (std::find(r.paths.begin(), r.paths.end(), path) != r.paths.end()) return false;
  r.paths.push_back(path);
  r.faces.insert(r.faces.end(), faces.begin(), faces.end());
  return true;
}

std::optional<Font> fontWithName(std::string_view name, double size) {
  for (const FontFaceRef& face : allFaces()) {
    if (face->answersToName(name)) return fontOf(face, size);
  }
  return std::nullopt;
}

Font systemFontOfSize(double size) { return fontOf(regularSystemFace(), size); }

Font systemFontOfSizeWeight(double size, double) { return fontOf(regularSystemFace(), size); }

Font monospacedSystemFontOfSize(double size, double) { return fontOf(monospacedSystemFace(), size); }

std::optional<Font> fontWithFamily(std::string_view family, std::uint32_t traits, int weight, double size) {
  FontFaceRef best;
  int best_distance = 0;
  for (const FontFaceRef& face : allFaces()) {
    const bool italic_matches = (face->traits() & kItalicFontMask) == (traits & kItalicFontMask);
    // Bold is tested one way only: asking for it demands it, but leaving it out still admits bold
    // faces. A request with no traits and weight 9 can therefore return a bold face, whereas
    // italic must agree both ways.
    const bool bold_matches = (traits & kBoldFontMask) == 0 || (face->traits() & kBoldFontMask) != 0;
    if (face->familyName() != family || !italic_matches || !bold_matches) continue;
    const int distance = std::abs(face->weight() - weight);
    // The strict comparison keeps the earlier face on a tie: for weight 7, faces of weight 5 and 9
    // are both 2 away and the first in order stays.
    if (!best || distance < best_distance) {
      best = face;
      best_distance = distance;
    }
  }
  if (!best) return std::nullopt;
  return fontOf(best, size);
}

int weightOfFont(const Font& font) { return font.face ? font.face->weight() : 5; }

std::uint32_t traitsOfFont(const Font& font) { return font.face ? font.face->traits() : 0; }

Font convertFontToHaveTrait(const Font& font, std::uint32_t trait) {
  if (!font.face) return font;
  const std::uint32_t wanted = font.face->traits() | trait;
  std::optional<Font> converted = fontWithFamily(font.face->familyName(), wanted, font.face->weight(), font.size);
  // fontWithFamily looks at the italic and bold bits alone, so this catches any other requested
  // bit that the found face lacks.
  if (!converted || (converted->face->traits() & wanted) != wanted) return font;
  // Lookups return upright fonts, so the slant has to be carried over.
  converted->shear = font.shear;
  return *converted;
}

std::vector<FontFaceRef> registeredFontFaces() {
  Registry& r = registry();
  const std::lock_guard<std::mutex> hold(r.lock);
  return r.faces;
}

// --- Measuring -------------------------------------------------------------------------------

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const FaceCharacter c = faceCharacterAt(text, at);
    // A character beyond U+FFFF takes a surrogate pair, hence two units. lineAdvances must count
    // the same way, because its table is sized by this result.
    units += c.valid && c.code_point >= 0x10000 ? 2 : 1;
    at += c.bytes;
  }
  return units;
}

double singleLineWidth(const Font& font, std::string_view text) {
  if (!font.face) return 0;
  double width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const FaceCharacter c = faceCharacterAt(text, at);
    width += glyphAdvance(font, faceGlyphOf(font.face->face(), c));
    at += c.bytes;
  }
  return width;
}

void lineAdvances(const Font& font, std::string_view text, std::span<double> table) {
  if (!font.face) return;
  std::size_t unit = 0;
  // Stops at the end of either one, so a table that is too short loses the last advances instead
  // of being overrun.
  for (std::size_t at = 0; at < text.size() && unit < table.size();) {
    const FaceCharacter c = faceCharacterAt(text, at);
    table[unit] += glyphAdvance(font, faceGlyphOf(font.face->face(), c));
    // For "a", U+1F600, "b" the advances land in slots 0, 1 and 3; slot 2 is not touched.
    unit += c.valid && c.code_point >= 0x10000 ? 2 : 1;
    at += c.bytes;
  }
}

void characterAdvances(const Font& font, std::string_view text, std::span<float> out) {
  for (std::size_t at = 0; at < text.size() && at < out.size();) {
    const FaceCharacter c = faceCharacterAt(text, at);
    // Assigns rather than adds, so `out` needs no clearing first; without a face, zeros are
    // written. Values past the text's last byte are left as they were.
    out[at] = font.face ? static_cast<float>(glyphAdvance(font, faceGlyphOf(font.face->face(), c))) : 0.0f;
    for (std::size_t k = 1; k < c.bytes && at + k < out.size(); ++k) out[at + k] = 0;
    at += c.bytes;
  }
}

// Input that yields no faces passes, since refusing bad data is a correct result.
bool fuzzFontData(std::span<const std::uint8_t> input) {
  for (const FontFaceRef& face : facesFromData(input)) {
    const Font font{face, 12, 0};
    // The sample mixes characters of one, two and three UTF-8 bytes.
    const double width = singleLineWidth(font, "Ag\xC3\xA9\xE2\x82\xAC");
    if (!(width >= 0) || !std::isfinite(width)) return false;
    // The cap bounds the time spent on one input, however many glyphs it claims.
    const std::uint32_t glyphs = std::min<std::uint32_t>(face->face().num_glyphs, 64);
    for (std::uint32_t glyph = 0; glyph < glyphs; ++glyph) {
      GlyphPath path{};
      (void)glyphOutlineInner(face->face(), glyph, GlyphTransform{}, path, 0);
      if (path.count > GlyphPath::kCapacity) return false;
    }
  }
  return true;
}

}  // namespace teskar::stand_in
