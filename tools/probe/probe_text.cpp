// teskar-probe text: the canvas text engine called directly. Each input line
// is one operation {"op": "<function>", ...}; each answers one JSON line.
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "teskar/text/font_face.hpp"
#include "teskar/text/model/text_measure_provider.hpp"
#include "teskar/text/text_geometry.hpp"
#include "teskar/text/text_layout.hpp"
#include "teskar/text/text_measure.hpp"
#include "teskar/text/text_spans.hpp"
#include "tools/probe/probe.hpp"
#include "tools/probe/probe_lines.hpp"
#include "tools/probe/probe_members.hpp"
#include "tools/probe/probe_text_json.hpp"

namespace teskar::probe {
namespace {

// Bounds the buffer that layoutOp sizes from the request's own capacity member. The message in
// layoutOp spells the number out, so the two change together.
constexpr std::uint64_t kMaxPlanLines = 4096;
constexpr std::uint64_t kMaxSelectionRects = 4096;

// Everything one operation reads: decoded texts, glyphs and spans.
struct Input : TextRunInput {
  // Filled by spansOp alone, one entry for each element of the member "spans".
  std::vector<TextSpan> spans;
};

// An absent face means regular. An unknown name records a problem in m and answers null, so a
// caller has to check m.problem() before it dereferences the result, as the three glyph operations
// do.
const Face* faceMember(Members& m) {
  const std::string_view name = m.text("face", "regular");
  if (name == "regular") return &geistRegular();
  if (name == "mono") return &geistMono();
  m.problem("face names no embedded face");
  return nullptr;
}

// The engine refused a well-formed request: {"failed": name}, as against the {"error": ...} of a
// request that could not be read. The name goes in unescaped, so error names must stay free of
// quotes and backslashes.
std::string failed(Error error) { return std::string("{\"failed\":\"") + std::string(errorName(error)) + "\"}"; }

// Writes the value only; the caller writes the key before it. key() puts the comma between members
// itself, while elements of an array need theirs from the caller, which is why the loops below
// write "," or ",{" by hand.
void writeRect(JsonLine& j, const Rect& r) {
  j.raw("{");
  j.key("x").f32(r.x);
  j.key("y").f32(r.y);
  j.key("width").f32(r.width);
  j.key("height").f32(r.height);
  j.raw("}");
}

// The two kept counts are null unless their flags are set, so that a count that was not given
// cannot be read as a count of 0.
void writeLine(JsonLine& j, const TextLine& line) {
  j.raw("{");
  j.key("byteStart").u64(line.byte_start);
  j.key("byteLength").u64(line.byte_length);
  j.key("glyphStart").u64(line.glyph_start);
  j.key("glyphCount").u64(line.glyph_count);
  j.key("keptBytes");
  line.has_kept_bytes != 0 ? j.u64(line.kept_bytes) : j.raw("null");
  j.key("keptGlyphs");
  line.has_kept_glyphs != 0 ? j.u64(line.kept_glyphs) : j.raw("null");
  j.key("x").f32(line.x);
  j.key("y").f32(line.y);
  j.key("width").f32(line.width);
  j.key("height").f32(line.height);
  j.key("baseline").f32(line.baseline);
  j.key("ellipsisWidth").f32(line.ellipsis_width);
  j.raw("}");
}

// Sixteen digits and the closing zero fill the 17 bytes, and leading zeros stay: 255 gives
// 00000000000000ff. As a string the key also survives JSON readers that hold numbers as doubles,
// which are exact only up to 2^53.
std::string hex64(std::uint64_t value) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

// ---------------------------------------------------------------- operations

using Operation = std::string (*)(Members& m, Input& in);

std::string glyphIndexOp(Members& m, Input&) {
  const Face* face = faceMember(m);
  const std::uint64_t code_point = m.u64("codePoint");
  if (!m.problem().empty()) return errorLine(m.problem());
  // The range is tested on the 64-bit value, before narrowing. Narrowed first, 0x100000041 would
  // become 0x41 and answer the glyph of "A"; here it answers glyph 0 without asking the face.
  const std::uint16_t glyph = code_point > 0x10FFFF ? 0 : glyphIndex(*face, static_cast<char32_t>(code_point));
  return JsonLine().raw("{").key("glyph").u64(glyph).raw("}").take();
}

std::string advanceOp(Members& m, Input&) {
  const Face* face = faceMember(m);
  const std::uint64_t glyph = m.u64("glyph");
  if (!m.problem().empty()) return errorLine(m.problem());
  // A glyph number beyond 32 bits answers 0 without asking the face, since the cast would wrap it:
  // 4294967296 would become glyph 0 and answer that glyph's advance.
  const float units = glyph > UINT32_MAX ? 0.0f : advance(*face, static_cast<std::uint32_t>(glyph));
  return JsonLine().raw("{").key("advance").f32(units).raw("}").take();
}

// Indexed by the numeric value of a path element's verb, so the order here has to follow the order
// of the verb enum. kVerbPoints below is indexed the same way and needs a matching entry for each
// name.
constexpr std::string_view kVerbNames[] = {"move_to", "line_to", "quad_to", "cubic_to", "close"};
// How many of an element's points belong to its verb and are written out: a cubic_to gives three,
// a close gives none and so answers an empty points array.
constexpr int kVerbPoints[] = {1, 1, 2, 3, 0};

// Answers the outline as a list of verbs with their points. The member "transform" is optional;
// without it the transform keeps the defaults of GlyphTransform.
std::string glyphOutlineOp(Members& m, Input&) {
  const Face* face = faceMember(m);
  const std::uint64_t glyph = m.u64("glyph");
  GlyphTransform t;
  if (const auto raw = m.raw("transform")) {
    std::vector<float> values;
    bool numbers = true;
    const bool read = forEachElement(*raw, [&](std::string_view v) {
      numbers = numbers && isJsonNumber(v);
      // The element is a view into the line with no closing zero, which strtof needs, hence the
      // copy. A value that is no number is pushed too, but `numbers` has turned false by then and
      // stays so, and the whole transform is refused below.
      values.push_back(std::strtof(std::string(v).c_str(), nullptr));
    });
    // The count matters as well as the type: [1,0,0,1,0] has five numbers and is refused, and the
    // indexing on the next line relies on that. This answer comes before a problem with the face
    // or the glyph is reported.
    if (!read || !numbers || values.size() != 6) return errorLine("transform is not six numbers");
    t = {values[0], values[1], values[2], values[3], values[4], values[5]};
  }
  if (!m.problem().empty()) return errorLine(m.problem());
  GlyphPath path;
  // Held at the largest 32-bit value instead of being cut to its low bits: 4294967296 is asked for
  // as 4294967295, not as glyph 0.
  const Status status = glyphOutlineInner(*face, glyph > UINT32_MAX ? UINT32_MAX : std::uint32_t(glyph), t, path, 0);
  if (!status) return failed(status.error());
  JsonLine j;
  j.raw("{").key("elements").raw("[");
  for (std::uint32_t i = 0; i < path.count; ++i) {
    const PathElement& e = path.elements[i];
    const auto verb = static_cast<std::size_t>(e.verb);
    j.raw(i == 0 ? "{" : ",{").key("verb").str(kVerbNames[verb]).key("points").raw("[");
    for (int p = 0; p < kVerbPoints[verb]; ++p) {
      j.raw(p == 0 ? "[" : ",[").f32(e.points[p].x).raw(",").f32(e.points[p].y).raw("]");
    }
    j.raw("]}");
  }
  return j.raw("]}").take();
}

// Takes no provider, so the answer depends on the font id, the text and the size alone, whichever
// measurer the mode was started with.
std::string estimateOp(Members& m, Input&) {
  const std::uint64_t font_id = m.u64("fontId", 1);
  const std::string_view text = m.text("text");
  const float size = static_cast<float>(m.number("size", 10));
  if (!m.problem().empty()) return errorLine(m.problem());
  return JsonLine().raw("{").key("advance").f32(estimateTextAdvanceForBytes(font_id, text, size)).raw("}").take();
}

// Reads the same members as estimateOp, but hands on the provider the mode was started with, so
// the width can differ from the estimate.
std::string measureOp(Members& m, Input& in) {
  const std::uint64_t font_id = m.u64("fontId", 1);
  const std::string_view text = m.text("text");
  const float size = static_cast<float>(m.number("size", 10));
  if (!m.problem().empty()) return errorLine(m.problem());
  const float width = measureTextWidthForFont(in.provider, font_id, text, size);
  return JsonLine().raw("{").key("width").f32(width).raw("}").take();
}

std::string layoutOp(Members& m, Input& in) {
  std::string problem;
  const auto run = readRun(m, in, problem);
  if (!run) return errorLine(problem);
  const TextLayoutOptions options = layoutOptions(m, *run, in, problem);
  const std::uint64_t capacity = m.u64("capacity", 64);
  // Trouble in the run has already returned above, so at this point `problem` can only hold
  // trouble in the options. That is reported ahead of a bad member of the request itself, such as
  // the capacity.
  if (problem.empty()) problem = m.problem();
  if (!problem.empty()) return errorLine(problem);
  // Has to come before the vector below, which would otherwise allocate whatever number the line
  // asks for.
  if (capacity > kMaxPlanLines) return errorLine("capacity is above 4096");
  std::vector<TextLine> lines(capacity);
  // The buffer's size is the limit on lines: the text "a\nb" needs two, so with a capacity of 1
  // the answer is the failure TextLayoutLineListFull and no partial plan.
  const Result<TextRunPlan> plan = layoutTextRunPlan(*run, options, lines);
  if (!plan) return failed(plan.error());
  JsonLine j;
  j.raw("{").key("lines").raw("[");
  for (std::size_t i = 0; i < plan->lines.size(); ++i) {
    if (i > 0) j.raw(",");
    writeLine(j, plan->lines[i]);
  }
  j.raw("]").key("bounds");
  writeRect(j, plan->bounds);
  return j.key("layoutKey").str(hex64(plan->layout_key)).raw("}").take();
}

// Takes nothing but the run, so the layout options that count are the run's own; a member
// "options" beside the run is not read here.
std::string boundsOp(Members& m, Input& in) {
  std::string problem;
  const auto run = readRun(m, in, problem);
  if (!run) return errorLine(problem);
  const std::optional<Rect> bounds = textBounds(*run);
  JsonLine j;
  j.raw("{").key("bounds");
  // writeRect returns nothing, and both arms of a conditional must then be void, hence the cast.
  bounds ? writeRect(j, *bounds) : (void)j.raw("null");
  return j.raw("}").take();
}

std::string caretOp(Members& m, Input& in) {
  std::string problem;
  const auto run = readRun(m, in, problem);
  if (!run) return errorLine(problem);
  const TextLayoutOptions options = layoutOptions(m, *run, in, problem);
  const std::uint64_t offset = m.u64("offset");
  if (problem.empty()) problem = m.problem();
  if (!problem.empty()) return errorLine(problem);
  const std::optional<Rect> caret = layoutTextCaretRect(*run, options, offset);
  JsonLine j;
  j.raw("{").key("caret");
  caret ? writeRect(j, *caret) : (void)j.raw("null");
  return j.raw("}").take();
}

// The ends a and b go to the engine in the order given, without sorting. There is no failure
// answer here: when no rectangle is filled the line is {"rects":[]}.
std::string selectionOp(Members& m, Input& in) {
  std::string problem;
  const auto run = readRun(m, in, problem);
  if (!run) return errorLine(problem);
  const TextLayoutOptions options = layoutOptions(m, *run, in, problem);
  const std::uint64_t a = m.u64("a");
  const std::uint64_t b = m.u64("b");
  const std::uint64_t capacity = m.u64("capacity", 16);
  if (problem.empty()) problem = m.problem();
  if (!problem.empty()) return errorLine(problem);
  // As in layoutOp, the check has to stand before the vector that is sized from the capacity.
  if (capacity > kMaxSelectionRects) return errorLine("capacity is above 4096");
  std::vector<TextSelectionRect> rects(capacity);
  const auto filled = layoutTextSelectionRects(*run, options, a, b, rects);
  JsonLine j;
  j.raw("{").key("rects").raw("[");
  for (std::size_t i = 0; i < filled.size(); ++i) {
    const TextSelectionRect& r = filled[i];
    j.raw(i == 0 ? "{" : ",{").key("start").u64(r.start).key("end").u64(r.end);
    j.key("x").f32(r.x).key("y").f32(r.y).key("width").f32(r.width).key("height").f32(r.height).raw("}");
  }
  return j.raw("]}").take();
}

// The point is the x and y beside the run, not the x and y inside it, which place the run itself.
std::string offsetOp(Members& m, Input& in) {
  std::string problem;
  const auto run = readRun(m, in, problem);
  if (!run) return errorLine(problem);
  const TextLayoutOptions options = layoutOptions(m, *run, in, problem);
  const float x = static_cast<float>(m.number("x"));
  const float y = static_cast<float>(m.number("y"));
  if (problem.empty()) problem = m.problem();
  if (!problem.empty()) return errorLine(problem);
  const std::optional<std::uint64_t> offset = layoutTextOffsetForPoint(*run, options, x, y);
  JsonLine j;
  j.raw("{").key("offset");
  offset ? (void)j.u64(*offset) : (void)j.raw("null");
  return j.raw("}").take();
}

// Reads one element through a Members of its own that shares in.texts, so decoded text outlives
// this call. A span is returned even when a member was wrong; the caller must look at `problem`
// before using it.
TextSpan readSpan(std::string_view raw, Input& in, std::string& problem) {
  Members m(raw, in.texts);
  // Absent members make a plain span: scale 1, regular weight, neither italic nor mono.
  const TextSpan span{
      .text = m.text("text"),
      .link = m.text("link"),
      .scale = static_cast<float>(m.number("scale", 1)),
      .weight = enumMember(m, "weight", kWeights),
      .italic = static_cast<std::uint8_t>(m.boolean("italic") ? 1 : 0),
      .mono = static_cast<std::uint8_t>(m.boolean("mono") ? 1 : 0),
  };
  if (problem.empty()) problem = m.problem();
  return span;
}

std::string spansOp(Members& m, Input& in) {
  std::string problem;
  const auto raw_spans = m.raw("spans");
  if (!raw_spans) return errorLine("spans is missing");
  // A bad span does not stop the loop. The rest are still read, the first problem is kept, and it
  // is answered below once the options have been read too.
  if (!forEachElement(*raw_spans, [&](std::string_view s) { in.spans.push_back(readSpan(s, in, problem)); })) {
    return errorLine("spans is not an array");
  }
  // Without an options object the font ids stay at the struct's own defaults; with one, absent ids
  // are read as 1 and 2.
  TextSpanLayoutOptions options{.measure = in.provider, .size = 10};
  if (const auto raw = m.raw("options")) {
    Members o(*raw, in.texts);
    options.base_font_id = o.u64("baseFontId", 1);
    options.mono_font_id = o.u64("monoFontId", 2);
    options.size = static_cast<float>(o.number("size", 10));
    options.line_height = static_cast<float>(o.number("lineHeight"));
    options.max_width = static_cast<float>(o.number("maxWidth"));
    options.wrap = enumMember(o, "wrap", kWraps);
    options.align = enumMember(o, "align", kAligns);
    // o keeps its problems apart from those of m and ends with this block, so they have to be
    // copied out here. A problem in a span still goes first.
    if (problem.empty()) problem = o.problem();
  }
  if (!problem.empty()) return errorLine(problem);
  // Unlike layoutOp and selectionOp, this operation has no capacity member; the room for fragments
  // is fixed.
  TextSpanFragment fragments[kTextSpanFragmentLimit];
  const TextSpanLayout layout = layoutTextSpans(in.spans, options, fragments);
  JsonLine j;
  j.raw("{").key("fragments").raw("[");
  for (std::size_t i = 0; i < layout.fragments.size(); ++i) {
    const TextSpanFragment& f = layout.fragments[i];
    j.raw(i == 0 ? "{" : ",{").key("spanIndex").u64(f.span_index).key("text").str(f.text);
    j.key("lineIndex").u64(f.line_index).key("fontId").u64(f.font_id).key("x").f32(f.x);
    j.key("width").f32(f.width).key("baseline").f32(f.baseline).key("size").f32(f.size).raw("}");
  }
  j.raw("]").key("lineCount").u64(layout.line_count).key("lineHeight").f32(layout.line_height);
  j.key("width").f32(layout.width).key("height").f32(layout.height).key("truncated").boolean(layout.truncated);
  return j.raw("}").take();
}

struct NamedOperation {
  std::string_view name;
  Operation run;
};

// The names are compared exactly with the member "op". An operation can be reached only through
// its entry here.
constexpr NamedOperation kOperations[] = {
    {"glyphIndex", &glyphIndexOp},
    {"advance", &advanceOp},
    {"glyphOutlineInner", &glyphOutlineOp},
    {"estimateTextAdvanceForBytes", &estimateOp},
    {"measureTextWidthForFont", &measureOp},
    {"layoutTextRunPlan", &layoutOp},
    {"textBounds", &boundsOp},
    {"layoutTextCaretRect", &caretOp},
    {"layoutTextSelectionRects", &selectionOp},
    {"layoutTextOffsetForPoint", &offsetOp},
    {"layoutTextSpans", &spansOp},
};

// Input is made anew for each line, so no text, glyph or span carries over to the next one.
std::string runLine(std::string_view line, const TextMeasureProvider* provider) {
  std::string_view object;
  std::string error_answer;
  if (!operationObject(line, object, error_answer)) return error_answer;
  Input in;
  in.provider = provider;
  // Decodes into in.texts, so `in` has to be declared first and outlive it.
  Members members(object, in.texts);
  const std::string_view name = members.text("op");
  if (!members.problem().empty()) return errorLine(members.problem());
  for (const NamedOperation& operation : kOperations) {
    if (operation.name == name) return operation.run(members, in);
  }
  return errorLine("unknown op");
}

int runProbe(int argc, char** argv) { return runMeasuredLines(argc, argv, "text", &runLine); }

// Nothing else here uses this object: its constructor, run during static initialization, is what
// passes runProbe on under the name "text".
const ProbeMode kTextMode("text", &runProbe);

}  // namespace
}  // namespace teskar::probe
