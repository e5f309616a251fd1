#pragma once

// Texts as the widgets of an application lay them out, for tests that draw
// them on both painters: labels shortened with an ellipsis or cut at their
// width, blocks wrapped by word or by character, single lines; in every
// alignment, in each canvas font id, at sizes from 9 to 48, with accents,
// stacked marks and glyphs the faces lack.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/text/model/text_run.hpp"
#include "teskar/text/text_utf8.hpp"

namespace teskar::testing {

inline TextRun textRun(std::uint64_t font, float size, std::string_view text) {
  TextRun run;
  run.font_id = font;
  run.size = size;
  run.text = text;
  run.x = 0;
  run.y = size;
  run.color = {0.05f, 0.1f, 0.6f, 1};
  return run;
}

inline TextRun laidOut(TextRun run, float max_width, TextWrap wrap, TextAlignment align,
                       TextOverflow overflow = TextOverflow::ellipsis, float line_height = 0) {
  run.has_options = 1;
  run.options.max_width = max_width;
  run.options.wrap = wrap;
  run.options.align = align;
  run.options.overflow = overflow;
  run.options.line_height = line_height;
  return run;
}

// A measurer that takes every character as 0.3 of the size: a run laid out
// with it breaks its lines later than a surface, which measures with its
// faces, breaks them in a box of the same width.
inline float narrowWidth(void*, std::uint64_t, std::string_view text, float size) {
  float width = 0;
  for (std::size_t at = 0; at < text.size(); at = textCharacterEnd(text, at)) width += 0.3f * size;
  return width;
}

inline bool narrowAdvances(void*, std::uint64_t, std::string_view text, std::span<float> out, float size) {
  for (std::size_t at = 0; at < text.size() && at < out.size(); ++at) out[at] = 0;
  for (std::size_t at = 0; at < text.size() && at < out.size(); at = textCharacterEnd(text, at)) out[at] = 0.3f * size;
  return true;
}

inline const TextMeasureProvider kNarrowMeasure{nullptr, &narrowWidth, &narrowAdvances, 1};

struct TextCase {
  std::string name;
  TextRun run;
};

inline constexpr TextAlignment kAlignments[] = {TextAlignment::start, TextAlignment::center, TextAlignment::end};
inline constexpr const char* kAlignNames[] = {"start", "center", "end"};

inline constexpr std::string_view kBlock =
    "Disk almost full.\nFree space on Macintosh HD to keep working; remove old backups";
// Accents stacked on their letters.
inline constexpr std::string_view kMarks = "Za\xCC\x81\xCC\x88\xCC\x83 e\xCC\x80\xCC\x82\xCC\x84 A\xCC\x8A\xCC\x81";

inline std::vector<TextCase> textCases() {
  std::vector<TextCase> cases;
  for (std::size_t a = 0; a < 3; ++a) {
    const std::string align = kAlignNames[a];
    // A button label too long for its box: shortened with an ellipsis.
    cases.push_back({"label ellipsis " + align,
                     laidOut(textRun(1, 13, "WARNING: DISK ALMOST FULL"), 85, TextWrap::none, kAlignments[a])});
    // The same label drawn whole past its box.
    cases.push_back({"label clipped " + align, laidOut(textRun(4, 13, "WARNING: DISK ALMOST FULL"), 85, TextWrap::none,
                                                      kAlignments[a], TextOverflow::visible)});
    cases.push_back({"short label " + align, laidOut(textRun(3, 15, "Save"), 90, TextWrap::none, kAlignments[a])});
    cases.push_back({"block word " + align, laidOut(textRun(1, 11, kBlock), 150, TextWrap::word, kAlignments[a])});
    cases.push_back({"block character " + align,
                     laidOut(textRun(2, 10, kBlock), 120, TextWrap::character, kAlignments[a],
                             TextOverflow::visible, 14)});
    cases.push_back({"italic marks " + align, laidOut(textRun(5, 24, kMarks), 160, TextWrap::word, kAlignments[a])});
    // No width of its own: the surface takes one from the text.
    cases.push_back({"unbounded block " + align, laidOut(textRun(6, 12, "Two lines,\nof text"), 0, TextWrap::word,
                                                        kAlignments[a])});
  }
  TextRun measured = laidOut(textRun(1, 12, kBlock), 100, TextWrap::word, TextAlignment::center);
  measured.options.measure = &kNarrowMeasure;
  cases.push_back({"measured narrower", measured});
  cases.push_back({"tight line height", laidOut(textRun(1, 18, "Ag\nyj\nQp"), 60, TextWrap::word, TextAlignment::start,
                                               TextOverflow::ellipsis, 8)});
  cases.push_back(
      {"narrow mono", laidOut(textRun(2, 16, "iiii llll |||| ...."), 70, TextWrap::word, TextAlignment::end)});
  cases.push_back({"one word wider than its box", laidOut(textRun(1, 20, "Wonderful"), 30, TextWrap::word,
                                                           TextAlignment::center)});
  cases.push_back({"missing glyphs", laidOut(textRun(1, 14, "\xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80 ok"), 90,
                                             TextWrap::character, TextAlignment::end)});
  const float sizes[] = {9, 17, 31, 48};
  for (std::uint64_t font = 1; font <= 6; ++font) {
    const float size = sizes[font % 4];
    cases.push_back({"line font " + std::to_string(font), textRun(font, size, "Wg Ojy|")});
  }
  cases.push_back({"italic marks line", textRun(5, 30, kMarks)});
  cases.push_back({"bold italic marks line", textRun(6, 22, kMarks)});
  return cases;
}

}  // namespace teskar::testing
