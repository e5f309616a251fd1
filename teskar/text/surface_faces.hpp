#pragma once

// The faces a surface draws the texts of each canvas font id in, for the
// drawn bounds of texts. Unless a platform says otherwise, the embedded
// ones: the monospace face for id 2, the regular face for every other id,
// slanted for the italic ids (syntheticSlantForFontId). A platform that
// draws an id in a face of its own (one registered under the id, or one its
// name lookups find for a built-in id) says so here before it draws with
// it, so that what is planned for a text holds what the surface draws.
//
// Faces may be told from any thread. A thread reads them through its own
// copy of the table, which it takes again only after a change, so a lookup
// takes no lock and allocates nothing; every change also moves the text
// measure generation, so measurements kept for the old faces are not used.
#include <cstdint>
#include <memory>

#include "teskar/text/font_face.hpp"
#include "teskar/text/glyph_ink.hpp"

namespace teskar {

// The faces texts of `font_id` are drawn in. The record stays valid until
// the thread's next call.
const TextFaces& surfaceTextFaces(std::uint64_t font_id);

// A face registered under a font id, which a surface draws upright; it
// takes precedence over the built-in face of the id. `face` keeps the font's
// bytes alive; null forgets the registration.
void setRegisteredSurfaceFace(std::uint64_t font_id, std::shared_ptr<const Face> face);

// The face a surface draws a built-in id in (1 to 6; 0 stands for every
// other id, which is drawn as the regular sans), slanted by `slant`; null
// for the embedded face of the id with its synthetic slant.
void setBuiltInSurfaceFace(std::uint64_t font_id, std::shared_ptr<const Face> face, float slant);

}  // namespace teskar
