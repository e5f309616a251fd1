#pragma once

// How far the glyphs of a face reach, as the painters of texts draw them,
// and how far the characters of a run reach in the faces it is drawn in.
//
// A glyph is read once per face and character: the characters below 0x80
// when the face is taken in, the others the first time the thread meets
// them, into a memo of the thread (a fixed block taken once per thread, so
// reading a glyph again allocates nothing and costs a lookup).
//
// A glyph's box is the box of its outline's points, controls included, as
// the outline reader gives it: what a painter fills lies inside it, whatever
// the box the font file records says.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "teskar/text/font_face.hpp"

namespace teskar {

// One glyph of a face, in font units.
struct GlyphInk {
  float advance = 0;
  std::uint32_t glyph = 0;  // 0: the face does not map the character
  bool inked = false;       // the outline has a point; `box` holds them
  GlyphBox box;
};

// A face with its characters below 0x80 read. `serial` names the face in
// the threads' memos; no two faces taken in share one.
struct FaceInk {
  const Face* face = nullptr;
  std::uint64_t serial = 0;
  std::array<GlyphInk, 128> ascii{};
};

// Takes a face in. The face must outlive the result.
FaceInk makeFaceInk(const Face& face);

// The embedded face of a canvas font id taken in (the monospace face for 2,
// the regular face for every other id).
const FaceInk& embeddedFaceInk(std::uint64_t font_id);

// The glyph of a character (as faceCharacterAt reads it) in the face: a
// character that is not well formed has glyph 0.
GlyphInk glyphInkOf(const FaceInk& face, const FaceCharacter& c);

// How far a run's glyphs reach past the places they are laid out in, in
// points at one size.
struct Ink {
  float left = 0;         // at most 0: past the start of a line, on either painter
  float right_drawn = 0;  // past the end of the advances up to the glyph (a surface)
  float right_laid = 0;   // past the end of the glyph's laid-out place (the screenshot's)
  float above = 0;        // above the baseline
  float below = 0;        // below the baseline
  float widest = 0;       // the widest character, at the larger of its estimate and advance
  float width = 0;        // the text's width, each character at the larger of the two
  // How much wider the surface's advances make the text than its own lines
  // lay it out: the sum of what each character's advance exceeds its laid
  // width by.
  float excess = 0;
};

// The faces texts of a font id are drawn in: the screenshot's renderer
// draws the embedded face of the id, upright; a surface draws `drawn`,
// slanted by `slant` (x grows by slant × the height above the baseline).
// `ascii`: what any text of characters below 0x80 reaches in them, in units
// of its size, but for its width, when laid out by the estimates.
struct TextFaces {
  const FaceInk* laid = nullptr;
  const FaceInk* drawn = nullptr;
  float slant = 0;
  Ink ascii;
};

// The faces of a font id with `drawn` slanted by `slant`, and the reach of
// their characters below 0x80 filled in.
TextFaces makeTextFaces(std::uint64_t font_id, const FaceInk& drawn, float slant);

// One character as both painters draw it, and its estimate at the size.
struct InkCharacter {
  GlyphInk laid;
  GlyphInk drawn;
  float estimate = 0;
};

// Takes the characters of a text in the faces of a font id into an ink at
// one size, each with the width the run's own lines lay it out with.
struct InkTaker {
  const TextFaces& faces;
  std::uint64_t font_id;
  float size;
  float laid_q;   // font units to points of the screenshot's face
  float drawn_q;  // of the surface's face
  // The screenshot steps by the estimates, unless glyphs place the
  // characters or a measurer does (its steps are differences of its widths,
  // which the laid widths need not match).
  bool estimated_steps;
  Ink ink;

  InkTaker(const TextFaces& text_faces, std::uint64_t id, float at_size, bool steps_estimated, const Ink& start = {});

  InkCharacter read(const FaceCharacter& c) const;
  // The surface's advance of the character at the size.
  float drawnAdvance(const InkCharacter& c) const;
  // `laid_width`: what the run's own lines take the character as.
  void take(const InkCharacter& c, float laid_width);
};

}  // namespace teskar
