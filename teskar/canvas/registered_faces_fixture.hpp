#pragma once

// Faces an application registers under font ids of its own, for tests that
// draw texts in them on both painters: the embedded monospace face; the
// regular face with its advances widened, as a bold face draws wider than
// the estimates; the regular face with its advances narrowed, its ink
// reaching past them; and a face of leaning, tall glyphs that reach left of
// their origin below the baseline, right of their advance above it, and
// past the line box at both ends, as an italic face with marks may. The
// last maps U+0020 to U+00FF; the others are the embedded faces' maps.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/canvas/text_cases_fixture.hpp"
#include "teskar/host/macos/surface/font_registry.hpp"
#include "teskar/text/font_face.hpp"
#include "teskar/text/font_fixture.hpp"

namespace teskar::testing {

struct RegisteredFace {
  std::string name;
  std::uint64_t font_id = 0;
  std::vector<std::uint8_t> bytes;
};

// The embedded regular face with every advance scaled by `factor`.
inline std::vector<std::uint8_t> regularWithAdvancesScaled(double factor) {
  const Face& face = geistRegular();
  std::vector<std::uint8_t> bytes(face.data.begin(), face.data.end());
  for (std::uint64_t i = 0; i < face.number_of_h_metrics; ++i) {
    const std::uint64_t at = face.hmtx_offset + 4 * i;
    const auto advance = static_cast<double>(bytes[at] << 8 | bytes[at + 1]);
    const auto scaled = static_cast<std::uint16_t>(advance * factor);
    bytes[at] = static_cast<std::uint8_t>(scaled >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(scaled);
  }
  return bytes;
}

// Glyphs of U+0020 to U+00FF (and glyph 0 for the rest), each a
// parallelogram leaning right from 300 units below the baseline to 1180
// above; the space has no outline.
inline std::vector<std::uint8_t> leaningTallFace() {
  using font_fixture::simpleGlyph;
  std::vector<font_fixture::Bytes> glyphs;
  std::vector<std::uint16_t> advances;
  const auto leaning = [](int a) {
    return simpleGlyph({{{-120, -300, true}, {a - 160, -300, true}, {a + 280, 1180, true}, {160, 1180, true}}});
  };
  glyphs.push_back(leaning(600));
  advances.push_back(600);
  for (int c = 0x20; c <= 0xFF; ++c) {
    const int a = 300 + (c * 53) % 500;
    glyphs.push_back(c == 0x20 ? font_fixture::Bytes{} : leaning(a));
    advances.push_back(static_cast<std::uint16_t>(a));
  }
  return font_fixture::buildFontFrom(glyphs, advances, 0x20);
}

// The faces, under ids from `first_id` on (ids no other test registers).
inline std::vector<RegisteredFace> registeredFaces(std::uint64_t first_id) {
  const std::span<const std::uint8_t> mono = geistMono().data;
  return {
      {"mono", first_id, {mono.begin(), mono.end()}},
      {"wide", first_id + 1, regularWithAdvancesScaled(1.35)},
      {"narrow", first_id + 2, regularWithAdvancesScaled(0.8)},
      {"leaning", first_id + 3, leaningTallFace()},
  };
}

// Registers each face with the surface's fonts (and so with the text code).
inline bool registerFaces(const std::vector<RegisteredFace>& faces) {
  for (const RegisteredFace& face : faces) {
    if (!registerFontDescriptor(face.font_id, face.bytes)) return false;
  }
  return true;
}

// The texts of textCases() in a face, and single lines and blocks at the
// smallest and largest sizes of an application's texts.
inline std::vector<TextCase> textCasesInFace(const RegisteredFace& face) {
  std::vector<TextCase> cases = textCases();
  static constexpr std::string_view accented = "Gr\xC3\xB6\xC3\x9F" "e \xC3\x85ngstr\xC3\xB6m na\xC3\xAFve";
  cases.push_back({"line size 6", textRun(1, 6, accented)});
  cases.push_back({"line size 72", textRun(1, 72, "Wg\xC3\x85j")});
  cases.push_back({"ellipsis size 6", laidOut(textRun(1, 6, accented), 20, TextWrap::none, TextAlignment::end)});
  cases.push_back({"block size 72", laidOut(textRun(1, 72, "Wide gj\nQ\xC3\xA9"), 150, TextWrap::word,
                                            TextAlignment::center, TextOverflow::visible)});
  for (TextCase& c : cases) {
    c.name = face.name + " " + c.name;
    c.run.font_id = face.font_id;
  }
  return cases;
}

}  // namespace teskar::testing
