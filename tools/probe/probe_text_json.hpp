#pragma once

// Text runs and layout options read from JSON, shared by the probe modes
// that call text drawing: a run is {"fontId": 1, "text": "", "size": 10,
// "x": 0, "y": 0, "glyphs": [...], "options": {...}}; options are
// {"maxWidth", "lineHeight", "wrap", "align", "overflow"}, their measurer
// the mode's provider.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/text/model/text_run.hpp"
#include "teskar/text/model/text_span.hpp"
#include "tools/probe/probe_members.hpp"

namespace teskar::probe {

// Owns what a run read from JSON points into.
struct TextRunInput {
  std::deque<std::string> texts;
  std::deque<std::vector<TextGlyph>> glyphs;
  const TextMeasureProvider* provider = nullptr;
};

template <class Enum>
struct EnumName {
  std::string_view name;
  Enum value;
};

inline constexpr EnumName<TextWrap> kWraps[] = {{"none", TextWrap::none}, {"word", TextWrap::word},
                                                {"character", TextWrap::character}};
inline constexpr EnumName<TextAlignment> kAligns[] = {
    {"start", TextAlignment::start}, {"center", TextAlignment::center}, {"end", TextAlignment::end}};
inline constexpr EnumName<TextOverflow> kOverflows[] = {{"ellipsis", TextOverflow::ellipsis},
                                                        {"visible", TextOverflow::visible}};
inline constexpr EnumName<TextSpanWeight> kWeights[] = {
    {"regular", TextSpanWeight::regular}, {"medium", TextSpanWeight::medium}, {"bold", TextSpanWeight::bold}};

// The value member `key` names; the first value when absent.
template <class Enum, std::size_t N>
Enum enumMember(Members& m, std::string_view key, const EnumName<Enum> (&names)[N]) {
  if (!m.has(key)) return names[0].value;
  const std::string_view name = m.text(key);
  for (const auto& entry : names) {
    if (entry.name == name) return entry.value;
  }
  m.problem("member " + std::string(key) + " names no known value");
  return names[0].value;
}

TextLayoutOptions readOptions(std::string_view raw, TextRunInput& in, std::string& problem);
TextGlyph readGlyph(std::string_view raw, TextRunInput& in, std::string& problem);
// The run of member "run"; it has options when "options" is present.
std::optional<TextRun> readRun(Members& outer, TextRunInput& in, std::string& problem);
// The layout options of member "options", else those of the run.
TextLayoutOptions layoutOptions(Members& m, const TextRun& run, TextRunInput& in, std::string& problem);

}  // namespace teskar::probe
