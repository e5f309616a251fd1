/*
 * Turns JSON objects into the text engine's runs, glyphs and layout options. readRun reads a whole
 * run and calls readOptions and readGlyph for the nested parts, while layoutOptions chooses
 * between a request's options and the run's. They decode into the caller's TextRunInput, which has
 * to outlive the results, and report trouble through the caller's `problem`.
 */
#include "tools/probe/probe_text_json.hpp"

namespace teskar::probe {

TextLayoutOptions readOptions(std::string_view raw, TextRunInput& in, std::string& problem) {
  Members m(raw, in.texts);
  TextLayoutOptions options{
      .measure = in.provider,
      .max_width = static_cast<float>(m.number("maxWidth")),
      .line_height = static_cast<float>(m.number("lineHeight")),
      .wrap = enumMember(m, "wrap", kWraps),
      .align = enumMember(m, "align", kAligns),
      .overflow = enumMember(m, "overflow", kOverflows),
  };
  // Keeps a problem found earlier, so the answer names the first one.
  if (problem.empty()) problem = m.problem();
  return options;
}

TextGlyph readGlyph(std::string_view raw, TextRunInput& in, std::string& problem) {
  Members m(raw, in.texts);
  const TextGlyph glyph{
      .font_id = m.u64("fontId"),
      .text_start = m.u64("textStart"),
      .text_length = m.u64("textLength"),
      .glyph_id = static_cast<std::uint32_t>(m.u64("glyphId")),
      .x = static_cast<float>(m.number("x")),
      .y = static_cast<float>(m.number("y")),
      .advance = static_cast<float>(m.number("advance")),
  };
  if (problem.empty()) problem = m.problem();
  return glyph;
}

// The run of member "run": {fontId, text, glyphs, options, size, x, y}; it
// has options when "options" is present.
std::optional<TextRun> readRun(Members& outer, TextRunInput& in, std::string& problem) {
  const auto raw = outer.raw("run");
  if (!raw) return problem = "run is missing", std::nullopt;
  Members m(*raw, in.texts);
  TextRun run;
  run.font_id = m.u64("fontId", 1);
  run.text = m.text("text");
  run.size = static_cast<float>(m.number("size", 10));
  run.x = static_cast<float>(m.number("x"));
  run.y = static_cast<float>(m.number("y"));
  if (const auto options = m.raw("options")) {
    run.options = readOptions(*options, in, problem);
    run.has_options = 1;
  }
  if (const auto glyphs = m.raw("glyphs")) {
    // A deque leaves its elements in place when it grows at the end, so glyph lists given to
    // earlier runs stay valid.
    std::vector<TextGlyph>& list = in.glyphs.emplace_back();
    if (!forEachElement(*glyphs, [&](std::string_view g) { list.push_back(readGlyph(g, in, problem)); })) {
      problem = "glyphs is not an array";
    }
    // Taken only once the list is complete, since push_back may move its storage.
    run.glyphs = list;
  }
  if (problem.empty()) problem = m.problem();
  if (!problem.empty()) return std::nullopt;
  return run;
}

// The layout options of member "options", else those of the run.
TextLayoutOptions layoutOptions(Members& m, const TextRun& run, TextRunInput& in, std::string& problem) {
  const auto raw = m.raw("options");
  // The two sets are not merged. If the run has maxWidth 35 and the request's options hold only a
  // wrap, the 35 is gone.
  if (!raw) return run.has_options != 0 ? run.options : TextLayoutOptions{.measure = in.provider};
  return readOptions(*raw, in, problem);
}


}  // namespace teskar::probe
