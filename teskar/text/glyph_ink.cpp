#include "teskar/text/glyph_ink.hpp"

#include <algorithm>
#include <atomic>

#include "teskar/base/lazy_tls.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/vector/path.hpp"

namespace teskar {
namespace {

// The code point the memo files a character that is not well formed under
// (beyond every code point, so no character has it).
constexpr char32_t kNotACharacter = 0x110000;

// Serials 1 and 2 are the embedded faces'.
std::atomic<std::uint64_t> next_serial{3};

// Font units to points at a size; 0 for a face with no units per em.
float unitScale(const Face& face, float size) { return face.units_per_em > 0 ? size / face.units_per_em : 0.0f; }

// A glyph's advance in points at a size.
float advanceAt(const Face& face, float size, const GlyphInk& glyph) {
  return face.units_per_em > 0 ? size * (glyph.advance / face.units_per_em) : 0.0f;
}

GlyphInk readGlyph(const Face& face, std::uint32_t glyph, GlyphPath& outline) {
  GlyphInk ink;
  ink.glyph = glyph;
  ink.advance = advance(face, glyph);
  outline.clear();
  // A glyph whose outline cannot be read is drawn by neither painter.
  if (!glyphOutlineInner(face, glyph, GlyphTransform{}, outline, 0)) return ink;
  const std::optional<Rect> points = pathPointBounds(std::span<const PathElement>(outline.elements, outline.count));
  if (!points) return ink;
  ink.inked = true;
  ink.box = {points->x, points->y, points->x + points->width, points->y + points->height};
  return ink;
}

FaceInk faceInkWithSerial(const Face& face, std::uint64_t serial) {
  FaceInk ink;
  ink.face = &face;
  ink.serial = serial;
  GlyphPath outline;
  for (char32_t c = 0; c < ink.ascii.size(); ++c) ink.ascii[c] = readGlyph(face, glyphIndex(face, c), outline);
  return ink;
}

// --- The thread's memo ----------------------------------------------------------------

// Direct-mapped: a character takes the one slot its face and code point
// hash to, and the latest of those that share a slot stays.
constexpr std::size_t kMemoSlots = 2048;

struct MemoSlot {
  std::uint64_t serial = 0;  // 0: empty
  char32_t code_point = 0;
  GlyphInk ink;
};

struct GlyphMemo {
  MemoSlot slots[kMemoSlots];
  GlyphPath outline;  // for reading a glyph that is not held
};

// The thread's memo, looked up once per thread.
thread_local GlyphMemo* thread_memo = nullptr;

GlyphMemo& memo() {
  if (thread_memo == nullptr) thread_memo = &LazyTls<GlyphMemo>::get();
  return *thread_memo;
}

std::size_t slotOf(std::uint64_t serial, char32_t code_point) {
  const std::uint64_t h = (serial * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t{code_point} * 0xC2B2AE3D27D4EB4Full);
  return static_cast<std::size_t>(h >> 53) & (kMemoSlots - 1);
}

}  // namespace

FaceInk makeFaceInk(const Face& face) {
  return faceInkWithSerial(face, next_serial.fetch_add(1, std::memory_order_relaxed));
}

const FaceInk& embeddedFaceInk(std::uint64_t font_id) {
  static const FaceInk regular = faceInkWithSerial(geistRegular(), 1);
  static const FaceInk mono = faceInkWithSerial(geistMono(), 2);
  return font_id == 2 ? mono : regular;
}

GlyphInk glyphInkOf(const FaceInk& face, const FaceCharacter& c) {
  if (c.valid && c.code_point < face.ascii.size()) return face.ascii[c.code_point];
  const char32_t code_point = c.valid ? c.code_point : kNotACharacter;
  GlyphMemo& held = memo();
  MemoSlot& slot = held.slots[slotOf(face.serial, code_point)];
  if (slot.serial != face.serial || slot.code_point != code_point) {
    const std::uint32_t glyph = c.valid ? glyphIndex(*face.face, code_point) : 0;
    slot = {face.serial, code_point, readGlyph(*face.face, glyph, held.outline)};
  }
  return slot.ink;
}

// --- Ink --------------------------------------------------------------------------------

InkTaker::InkTaker(const TextFaces& text_faces, std::uint64_t id, float at_size, bool steps_estimated,
                   const Ink& start)
    : faces(text_faces),
      font_id(id),
      size(at_size),
      laid_q(unitScale(*text_faces.laid->face, at_size)),
      drawn_q(unitScale(*text_faces.drawn->face, at_size)),
      estimated_steps(steps_estimated),
      ink(start) {}

InkCharacter InkTaker::read(const FaceCharacter& c) const {
  InkCharacter out;
  out.laid = glyphInkOf(*faces.laid, c);
  out.drawn = faces.drawn == faces.laid ? out.laid : glyphInkOf(*faces.drawn, c);
  // Every id but the monospace one lays text out in the regular face, whose
  // glyphs the estimates take their advances from.
  const float em = font_id == 2 ? 0.0f : estimatedCharacterEm(c, out.laid.glyph, out.laid.advance);
  out.estimate = estimateAdvanceForEm(font_id, em, size);
  return out;
}

float InkTaker::drawnAdvance(const InkCharacter& c) const { return advanceAt(*faces.drawn->face, size, c.drawn); }

void InkTaker::take(const InkCharacter& c, float laid_width) {
  // As the estimates take an advance: a face's own gives them exactly.
  const float drawn_advance = drawnAdvance(c);
  const float reach = std::max(drawn_advance, c.estimate);
  ink.widest = std::max(ink.widest, reach);
  ink.width += reach;
  ink.excess += atLeastZero(drawn_advance - laid_width);
  if (c.drawn.inked) {
    // A surface draws the glyph at the end of the advances before it.
    const GlyphBox& box = c.drawn.box;
    const float slant = faces.slant;
    ink.left = std::min(ink.left, drawn_q * (box.x_min + slant * std::min(box.y_min, 0.0f)));
    ink.right_drawn = std::max(ink.right_drawn, drawn_q * (box.x_max + slant * std::max(box.y_max, 0.0f)) - drawn_advance);
    ink.above = std::max(ink.above, drawn_q * box.y_max);
    ink.below = std::max(ink.below, -drawn_q * box.y_min);
  }
  if (c.laid.inked) {
    // The screenshot centres a narrower glyph in its step; a step not
    // known is taken as 0 (every step is at least 0).
    const GlyphBox& box = c.laid.box;
    const float step = estimated_steps ? laid_width : 0.0f;
    const float laid_advance = advanceAt(*faces.laid->face, size, c.laid);
    const float centring = std::max((step - laid_advance) * 0.5f, 0.0f);
    ink.left = std::min(ink.left, laid_q * box.x_min);
    ink.right_laid = std::max(ink.right_laid, centring + laid_q * box.x_max - step);
    ink.above = std::max(ink.above, laid_q * box.y_max);
    ink.below = std::max(ink.below, -laid_q * box.y_min);
  }
}

TextFaces makeTextFaces(std::uint64_t font_id, const FaceInk& drawn, float slant) {
  TextFaces faces{&embeddedFaceInk(font_id), &drawn, slant, {}};
  InkTaker taker(faces, font_id, 1, true);
  for (char32_t b = 0; b < 0x80; ++b) {
    const InkCharacter c = taker.read(FaceCharacter{1, b, true});
    taker.take(c, c.estimate);
  }
  faces.ascii = taker.ink;
  faces.ascii.width = 0;
  return faces;
}

}  // namespace teskar
