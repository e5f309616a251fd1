/*
 * Converts canvas commands between JSON objects and CanvasCommand records. One table, kKindFields,
 * gives each command kind a mask of member groups, and both readFields and writeFields follow that
 * mask, so the two directions agree on what a kind carries. Reading goes through Reader, which
 * leaves absent members at their defaults and shares one problem string with its nested readers;
 * once that string is set, further members are skipped. Texts, gradient stops, glyphs and path
 * elements are kept in a CanvasCommandStore and the commands only point into it, so the store must
 * outlive them. Callers pass in an empty problem string, since success is judged by its staying
 * empty.
 */
#include "tools/probe/probe_canvas_json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "teskar/runtime/json.hpp"
#include "tools/probe/probe_json.hpp"

namespace teskar::probe {

namespace {

// ---------------------------------------------------------------- fields

// The members of each kind, in the order they are written.
enum FieldBit : std::uint32_t {
  // Each bit stands for a group of members, not always a single one. A new bit needs a branch in
  // both readFields and writeFields, or its members are lost in one direction.
  kId = 1u << 0,
  kRect = 1u << 1,
  kRadii = 1u << 2,
  kPaint = 1u << 3,
  kStroke = 1u << 4,
  kOpacity = 1u << 5,
  kMatrix = 1u << 6,   // a, b, c, d, tx, ty
  kLine = 1u << 7,     // from, to
  kElements = 1u << 8,
  kRoundCap = 1u << 9,
  // Brings its own opacity and radii, so draw_image must not also set kOpacity or kRadii: those
  // members would then be written twice.
  kImage = 1u << 10,   // image, src, dst, opacity, radii, fit, sampling
  kText = 1u << 11,    // font, size, origin, color, text, glyphs, layout
  kShadow = 1u << 12,  // offset, blur, spread, color
  kRadius = 1u << 13,
};

// Indexed by the numeric value of CanvasCommandKind, so the rows must keep the enum's order. If
// the kind count grows without a row here, the new entry is zero, and commands of that kind are
// read and written with nothing but their kind.
constexpr std::uint32_t kKindFields[kCanvasCommandKindCount] = {
    kId | kRect | kRadii,              // push_clip
    0,                                 // pop_clip
    kOpacity,                          // push_opacity
    0,                                 // pop_opacity
    kMatrix,                           // transform
    kId | kPaint | kRect,              // fill_rect
    kId | kStroke | kRect | kRadii,    // stroke_rect
    kId | kPaint | kRect | kRadii,     // fill_rounded_rect
    kId | kStroke | kLine,             // draw_line
    kId | kElements | kPaint,          // fill_path
    kId | kElements | kStroke | kRoundCap,  // stroke_path
    kId | kImage,                      // draw_image
    kId | kText,                       // draw_text
    kId | kRect | kRadii | kShadow,    // shadow
    kId | kRect | kRadius,             // blur
};

constexpr std::string_view kMatrixNames[6] = {"a", "b", "c", "d", "tx", "ty"};
// The position of a name is the enum value it stands for, here and in the tables below:
// Reader::name casts the index to the enum and the writers index by the enum. Reordering a table
// changes the meaning of existing input.
constexpr std::string_view kVerbNames[] = {"move_to", "line_to", "quad_to", "cubic_to", "close"};
constexpr std::string_view kFitNames[] = {"stretch", "contain", "cover"};
constexpr std::string_view kSamplingNames[] = {"nearest", "linear"};
constexpr std::string_view kWrapNames[] = {"none", "word", "character"};
constexpr std::string_view kAlignNames[] = {"start", "center", "end"};

// Leaves index untouched when the name is unknown, so callers must look at the result before using
// it. The index is narrowed to eight bits, which limits a table to 256 names.
template <std::size_t N>
bool nameIndex(const std::string_view (&names)[N], std::string_view name, std::uint8_t& index) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) {
      index = static_cast<std::uint8_t>(i);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- reading


bool readPoint(std::string_view raw, Point& p) {
  // Read into a local first because readFloats may fill some values before it fails; the target
  // changes only when all of them were readable.
  float v[2];
  if (!readFloats(raw, v, 2)) return false;
  p = {v[0], v[1]};
  return true;
}

bool readColor(std::string_view raw, Color& c) {
  float v[4];
  if (!readFloats(raw, v, 4)) return false;
  c = {v[0], v[1], v[2], v[3]};
  return true;
}

// The values fill CornerRadii in its declaration order, while writeRadii names the corners as top
// left, top right, bottom right, bottom left. The two must stay the same for written radii to read
// back unchanged.
bool readRadii(std::string_view raw, CornerRadii& r) {
  float v[4];
  if (!readFloats(raw, v, 4)) return false;
  r = {v[0], v[1], v[2], v[3]};
  return true;
}

// Parsed straight into an integer, so ids above 2^53 keep all their digits, which a double would
// not. A sign, a fraction or an exponent fails: "1.5" stops at the point and the end check rejects
// it.
bool readU64(std::string_view raw, std::uint64_t& value) {
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  return ec == std::errc() && end == raw.data() + raw.size();
}

bool readBool(std::string_view raw, bool& value) {
  if (raw != "true" && raw != "false") return false;
  value = raw == "true";
  return true;
}

// Reads members of an object with typed readers, collecting the first
// problem.
class Reader {
 public:
  // Holds a view of the object and references to the store and the problem, and owns none of them,
  // so it may live only as long as they do.
  Reader(std::string_view object, CanvasCommandStore& store, std::string& problem)
      : object_(object), store_(store), problem_(problem) {}

  // All typed readers below go through here. An absent key is not an error and leaves the target
  // as it was, so a member that must be present has to be checked by the caller, as
  // readCanvasCommand does for the kind.
  template <class Read>
  void member(std::string_view key, Read read) {
    const auto raw = fieldValue(object_, key);
    if (!raw || !problem_.empty()) return;
    // Nested readers share this string, and the outer member sets it last. A bad width inside a
    // stroke first gives "member width", then the stroke's own read fails and the message becomes
    // "member stroke is not readable".
    if (!read(*raw)) problem_ = "member " + std::string(key) + " is not readable";
  }
  void f32(std::string_view key, float& v) {
    member(key, [&](std::string_view raw) { return readF32(raw, v); });
  }
  void rect(std::string_view key, Rect& r) {
    member(key, [&](std::string_view raw) { return readRect(raw, r); });
  }
  void point(std::string_view key, Point& p) {
    member(key, [&](std::string_view raw) { return readPoint(raw, p); });
  }
  void color(std::string_view key, Color& c) {
    member(key, [&](std::string_view raw) { return readColor(raw, c); });
  }
  void radii(std::string_view key, CornerRadii& r) {
    member(key, [&](std::string_view raw) { return readRadii(raw, r); });
  }
  void u64(std::string_view key, std::uint64_t& v) {
    member(key, [&](std::string_view raw) { return readU64(raw, v); });
  }
  void boolean(std::string_view key, bool& v) {
    member(key, [&](std::string_view raw) { return readBool(raw, v); });
  }
  template <std::size_t N, class Enum>
  void name(std::string_view key, const std::string_view (&names)[N], Enum& v) {
    member(key, [&](std::string_view raw) {
      std::string decoded;
      std::uint8_t index = 0;
      if (!decodeJsonString(raw, decoded) || !nameIndex(names, decoded, index)) return false;
      v = static_cast<Enum>(index);
      return true;
    });
  }
  void text(std::string_view key, std::string_view& v) {
    member(key, [&](std::string_view raw) {
      std::string decoded;
      if (!decodeJsonString(raw, decoded)) return false;
      // The view must refer to the string kept in the store, not to the local one, which is gone
      // when the lambda returns.
      v = store_.texts.emplace_back(std::move(decoded));
      return true;
    });
  }
  void paint(std::string_view key, Paint& p) {
    member(key, [&](std::string_view raw) { return readPaint(raw, store_, p, problem_); });
  }
  void stroke(Stroke& s) {
    member("stroke", [&](std::string_view raw) {
      Reader inner(raw, store_, problem_);
      inner.paint("paint", s.paint);
      inner.f32("width", s.width);
      return problem_.empty();
    });
  }

  CanvasCommandStore& store() { return store_; }
  std::string& problem() { return problem_; }

 private:
  std::string_view object_;
  CanvasCommandStore& store_;
  std::string& problem_;
};

bool readStops(std::string_view raw, CanvasCommandStore& store, std::span<const GradientStop>& stops,
               std::string& problem) {
  std::vector<GradientStop>& list = store.stops.emplace_back();
  const bool shaped = forEachElement(raw, [&](std::string_view element) {
    GradientStop& stop = list.emplace_back();
    Reader reader(element, store, problem);
    reader.f32("offset", stop.offset);
    reader.color("color", stop.color);
  });
  // The span is taken only after the last element was added, because a growing vector moves its
  // elements and would leave an earlier span dangling. readGlyphs and readPathElements follow the
  // same order.
  stops = list;
  return shaped && problem.empty();
}

bool readGlyphs(std::string_view raw, CanvasCommandStore& store, std::span<const TextGlyph>& glyphs,
                std::string& problem) {
  std::vector<TextGlyph>& list = store.glyphs.emplace_back();
  const bool shaped = forEachElement(raw, [&](std::string_view element) {
    TextGlyph& g = list.emplace_back();
    Reader reader(element, store, problem);
    std::uint64_t glyph_id = 0;
    reader.u64("font", g.font_id);
    reader.u64("textOffset", g.text_start);
    reader.u64("textLength", g.text_length);
    reader.u64("glyphId", glyph_id);
    reader.f32("x", g.x);
    reader.f32("y", g.y);
    reader.f32("advance", g.advance);
    // Read as 64 bits so that a value too large for the 32-bit field is noticed: 4294967296 sets
    // the problem here instead of passing as glyph 0.
    if (glyph_id > 0xFFFFFFFFu) problem = "member glyphId is not readable";
    g.glyph_id = static_cast<std::uint32_t>(glyph_id);
  });
  glyphs = list;
  return shaped && problem.empty();
}

bool readLayout(std::string_view raw, CanvasCommandStore& store, TextRun& run, std::string& problem) {
  // An explicit null is how writeText records a run without options; it succeeds and leaves
  // has_options alone.
  if (raw == "null") return true;
  run.has_options = 1;
  Reader reader(raw, store, problem);
  reader.f32("maxWidth", run.options.max_width);
  reader.f32("lineHeight", run.options.line_height);
  reader.name("wrap", kWrapNames, run.options.wrap);
  reader.name("align", kAlignNames, run.options.align);
  bool visible = false;
  reader.boolean("textOverflow", visible);
  // Set whether or not the member is present, so a layout without "textOverflow" gets the ellipsis
  // rather than whatever default the options carry.
  run.options.overflow = visible ? TextOverflow::visible : TextOverflow::ellipsis;
  return problem.empty();
}

void readTextFields(Reader& r, TextRun& run) {
  r.u64("font", run.font_id);
  r.f32("size", run.size);
  // The run keeps x and y as separate fields, so the point is read into a temporary. Without an
  // "origin" member the run takes the default Point.
  Point origin;
  r.point("origin", origin);
  run.x = origin.x;
  run.y = origin.y;
  r.color("color", run.color);
  r.text("text", run.text);
  r.member("glyphs", [&](std::string_view raw) { return readGlyphs(raw, r.store(), run.glyphs, r.problem()); });
  r.member("layout", [&](std::string_view raw) { return readLayout(raw, r.store(), run, r.problem()); });
}

void readImageFields(Reader& r, CanvasCommand& c) {
  r.u64("image", c.image);
  r.member("src", [&](std::string_view raw) {
    std::optional<Rect> src;
    if (!readOptionalRect(raw, src)) return false;
    // Presence is kept in a flag beside the rectangle, so null, meaning no source rectangle, stays
    // distinct from a source rectangle of zeros.
    c.src_present = src.has_value();
    c.src = src.value_or(Rect{});
    return true;
  });
  r.rect("dst", c.dst);
  r.f32("opacity", c.opacity);
  r.radii("radii", c.radii);
  r.name("fit", kFitNames, c.fit);
  r.name("sampling", kSamplingNames, c.sampling);
}

// Members are looked up by key, so their order in the input does not matter. Nothing here stops at
// an error; once a problem is set, the later calls fall through in Reader::member.
void readFields(Reader& r, std::uint32_t fields, CanvasCommand& c) {
  if (fields & kId) r.u64("id", c.diff_id);
  if (fields & kRect) r.rect("rect", c.rect);
  if (fields & kRadii) r.radii("radii", c.radii);
  if (fields & kPaint) r.paint("paint", c.paint);
  if (fields & kStroke) r.stroke(c.stroke);
  if (fields & kOpacity) r.f32("opacity", c.opacity);
  for (std::size_t i = 0; (fields & kMatrix) && i < 6; ++i) r.f32(kMatrixNames[i], c.transform[i]);
  if (fields & kLine) r.point("from", c.from);
  if (fields & kLine) r.point("to", c.to);
  if (fields & kElements) {
    r.member("elements",
             [&](std::string_view raw) { return readPathElements(raw, r.store(), c.elements, r.problem()); });
  }
  if (fields & kRoundCap) r.boolean("roundCap", c.round_cap);
  if (fields & kImage) readImageFields(r, c);
  if (fields & kText) readTextFields(r, c.text);
  // Text has no "rect" member; its bounds share the command's rect field. A kind with both kText
  // and kRect would therefore have two members competing for one field.
  if (fields & kText) r.rect("bounds", c.rect);
  if (fields & kShadow) {
    r.point("offset", c.offset);
    r.f32("blur", c.blur);
    r.f32("spread", c.spread);
    r.color("color", c.color);
  }
  if (fields & kRadius) r.f32("radius", c.radius);
}

// ---------------------------------------------------------------- writing

void writeFloats(JsonLine& line, const float* values, std::size_t count) {
  line.raw("[");
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) line.raw(",");
    line.f32(values[i]);
  }
  line.raw("]");
}

void writePoint(JsonLine& line, Point p) {
  const float v[] = {p.x, p.y};
  writeFloats(line, v, 2);
}
void writeColor(JsonLine& line, const Color& c) {
  const float v[] = {c.r, c.g, c.b, c.a};
  writeFloats(line, v, 4);
}
void writeRadii(JsonLine& line, const CornerRadii& r) {
  const float v[] = {r.top_left, r.top_right, r.bottom_right, r.bottom_left};
  writeFloats(line, v, 4);
}

void writePaint(JsonLine& line, const Paint& p) {
  line.raw("{");
  // Solid paints carry only "color", and its presence alone is what readPaint uses to tell the two
  // forms apart, so the gradient form must never gain a member of that name.
  if (p.kind == PaintKind::solid) {
    line.key("color");
    writeColor(line, p.color);
    line.raw("}");
    return;
  }
  line.key("start");
  writePoint(line, p.gradient.start);
  line.key("end");
  writePoint(line, p.gradient.end);
  line.key("stops").raw("[");
  for (std::size_t i = 0; i < p.gradient.stops.size(); ++i) {
    if (i > 0) line.raw(",");
    line.raw("{").key("offset").f32(p.gradient.stops[i].offset).key("color");
    writeColor(line, p.gradient.stops[i].color);
    line.raw("}");
  }
  line.raw("]}");
}

void writeElements(JsonLine& line, std::span<const PathElement> elements) {
  line.raw("[");
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) line.raw(",");
    const auto verb = static_cast<std::size_t>(elements[i].verb);
    // A verb outside the table is written as "?", which readPathElements rejects as an unknown
    // name.
    line.raw("{").key("verb").str(verb < std::size(kVerbNames) ? kVerbNames[verb] : "?").key("points").raw("[");
    // All three points are written whatever the verb uses, so a close also has three. The reader
    // accepts fewer and leaves the others at their defaults.
    for (std::size_t p = 0; p < 3; ++p) {
      if (p > 0) line.raw(",");
      writePoint(line, elements[i].points[p]);
    }
    line.raw("]}");
  }
  line.raw("]");
}

void writeText(JsonLine& line, const TextRun& run) {
  line.key("font").u64(run.font_id).key("size").f32(run.size).key("origin");
  writePoint(line, {run.x, run.y});
  line.key("color");
  writeColor(line, run.color);
  line.key("text").str(run.text).key("glyphs").raw("[");
  for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
    const TextGlyph& g = run.glyphs[i];
    if (i > 0) line.raw(",");
    line.raw("{").key("font").u64(g.font_id).key("textOffset").u64(g.text_start).key("textLength");
    line.u64(g.text_length).key("glyphId").u64(g.glyph_id).key("x").f32(g.x).key("y").f32(g.y);
    line.key("advance").f32(g.advance).raw("}");
  }
  line.raw("]").key("layout");
  if (!run.has_options) {
    line.raw("null");
    return;
  }
  const TextLayoutOptions& o = run.options;
  line.raw("{").key("maxWidth").f32(o.max_width).key("lineHeight").f32(o.line_height);
  // The remainder keeps the index inside the table even for an enum value out of range: 4 would be
  // written as the name at index 1. The other name lookups by remainder work alike.
  line.key("wrap").str(kWrapNames[static_cast<std::size_t>(o.wrap) % 3]);
  line.key("align").str(kAlignNames[static_cast<std::size_t>(o.align) % 3]);
  line.key("textOverflow").boolean(o.overflow == TextOverflow::visible).raw("}");
}

void writeImage(JsonLine& line, const CanvasCommand& c) {
  line.key("image").u64(c.image).key("src");
  writeOptionalRect(line, c.src_present ? std::optional<Rect>(c.src) : std::nullopt);
  line.key("dst");
  writeRect(line, c.dst);
  line.key("opacity").f32(c.opacity).key("radii");
  writeRadii(line, c.radii);
  line.key("fit").str(kFitNames[static_cast<std::size_t>(c.fit) % 3]);
  line.key("sampling").str(kSamplingNames[static_cast<std::size_t>(c.sampling) % 2]);
}

// The order of these lines is the order of members in the output, and it differs from readFields,
// which does not depend on order. Moving a line changes the text written for the same command.
void writeFields(JsonLine& line, std::uint32_t fields, const CanvasCommand& c) {
  if (fields & kId) line.key("id").u64(c.diff_id);
  if (fields & kElements) writeElements(line.key("elements"), c.elements);
  if (fields & kPaint) writePaint(line.key("paint"), c.paint);
  if (fields & kStroke) {
    writePaint(line.key("stroke").raw("{").key("paint"), c.stroke.paint);
    line.key("width").f32(c.stroke.width).raw("}");
  }
  if (fields & kLine) writePoint(line.key("from"), c.from);
  if (fields & kLine) writePoint(line.key("to"), c.to);
  if (fields & kRoundCap) line.key("roundCap").boolean(c.round_cap);
  if (fields & kRect) writeRect(line.key("rect"), c.rect);
  if (fields & kRadii) writeRadii(line.key("radii"), c.radii);
  if (fields & kOpacity) line.key("opacity").f32(c.opacity);
  for (std::size_t i = 0; (fields & kMatrix) && i < 6; ++i) line.key(kMatrixNames[i]).f32(c.transform[i]);
  if (fields & kImage) writeImage(line, c);
  if (fields & kText) writeText(line, c.text);
  // Bounds without area are left out, and reading such a command back gives the default rect.
  if ((fields & kText) != 0 && hasArea(c.rect)) writeRect(line.key("bounds"), c.rect);
  if (fields & kShadow) {
    writePoint(line.key("offset"), c.offset);
    line.key("blur").f32(c.blur).key("spread").f32(c.spread).key("color");
    writeColor(line, c.color);
  }
  if (fields & kRadius) line.key("radius").f32(c.radius);
}

}  // namespace

bool readFloats(std::string_view raw, float* out, std::size_t count) {
  std::size_t n = 0;
  bool ok = true;
  const bool shaped = forEachElement(raw, [&](std::string_view element) {
    if (n < count) ok = ok && readF32(element, out[n]);
    // Counts past the wanted number without storing, so a list that is too long fails the final
    // comparison just as a short one does. With count 4, five elements end at n = 5.
    ++n;
  });
  return shaped && ok && n == count;
}

bool readF32(std::string_view raw, float& value) {
  // JSON has no numbers for these values, so they travel as strings, quotes included in the
  // comparison. The character after the quote picks the sign: '-' in "-inf", 'i' in "inf".
  if (raw == "\"nan\"" || raw == "\"inf\"" || raw == "\"-inf\"") {
    value = raw == "\"nan\"" ? std::numeric_limits<float>::quiet_NaN()
                             : std::copysign(std::numeric_limits<float>::infinity(), raw[1] == '-' ? -1.0f : 1.0f);
    return true;
  }
  // Needed before from_chars, which would accept a bare nan or inf. The checks after it also
  // refuse numbers a float cannot hold, such as 1e50.
  if (!isJsonNumber(raw)) return false;
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  return ec == std::errc() && end == raw.data() + raw.size();
}

bool readRect(std::string_view raw, Rect& rect) {
  float v[4];
  if (!readFloats(raw, v, 4)) return false;
  rect = {v[0], v[1], v[2], v[3]};
  return true;
}

bool readOptionalRect(std::string_view raw, std::optional<Rect>& rect) {
  if (raw == "null") {
    rect.reset();
    return true;
  }
  Rect r;
  if (!readRect(raw, r)) return false;
  rect = r;
  return true;
}

bool readPaint(std::string_view raw, CanvasCommandStore& store, Paint& paint, std::string& problem) {
  if (raw.empty() || raw.front() != '{') return false;
  Reader reader(raw, store, problem);
  // "color" decides the kind: an object with both color and stops is solid, and an empty object is
  // a gradient with default points and no new stops.
  if (fieldValue(raw, "color")) {
    paint.kind = PaintKind::solid;
    reader.color("color", paint.color);
    return problem.empty();
  }
  paint.kind = PaintKind::linear_gradient;
  reader.point("start", paint.gradient.start);
  reader.point("end", paint.gradient.end);
  reader.member("stops", [&](std::string_view stops) { return readStops(stops, store, paint.gradient.stops, problem); });
  return problem.empty();
}

bool readPathElements(std::string_view raw, CanvasCommandStore& store, std::span<const PathElement>& elements,
                      std::string& problem) {
  std::vector<PathElement>& list = store.elements.emplace_back();
  const bool shaped = forEachElement(raw, [&](std::string_view element) {
    PathElement& e = list.emplace_back();
    Reader reader(element, store, problem);
    reader.name("verb", kVerbNames, e.verb);
    reader.member("points", [&](std::string_view points) {
      std::size_t n = 0;
      bool ok = true;
      const bool array = forEachElement(points, [&](std::string_view point) {
        // The n < 3 test must stand before the read, since it keeps a fourth point from being
        // written past the array; that element then fails as a whole.
        ok = ok && n < 3 && readPoint(point, e.points[n]);
        ++n;
      });
      return array && ok;
    });
  });
  elements = list;
  return shaped && problem.empty();
}

bool readCanvasCommand(std::string_view object, CanvasCommandStore& store, CanvasCommand& command,
                       std::string& problem) {
  command = CanvasCommand{};
  if (object.empty() || object.front() != '{') {
    problem = "a command is not an object";
    return false;
  }
  Reader reader(object, store, problem);
  std::uint8_t kind = 0;
  // Checked by hand because Reader passes over absent members: without this, kind would stay 0 and
  // the object would be read as the first kind, push_clip.
  if (!fieldValue(object, "kind")) {
    problem = "a command has no kind";
    return false;
  }
  reader.name("kind", kCanvasCommandKindNames, kind);
  if (!problem.empty()) return false;
  command.kind = static_cast<CanvasCommandKind>(kind);
  readFields(reader, kKindFields[kind], command);
  return problem.empty();
}

bool readCanvasCommands(std::string_view array, CanvasCommandStore& store, std::vector<CanvasCommand>& commands,
                        std::string& problem) {
  // Only the command list is emptied. The store keeps what earlier calls added, so commands read
  // before from the same store are not cut off from their data.
  commands.clear();
  const bool shaped = forEachElement(array, [&](std::string_view element) {
    // After the first problem the remaining elements are skipped, but commands already read stay
    // in the list; callers have to go by the result, not by the list being empty.
    if (!problem.empty()) return;
    CanvasCommand command;
    if (readCanvasCommand(element, store, command, problem)) commands.push_back(command);
  });
  if (!shaped && problem.empty()) problem = "commands is not an array";
  return problem.empty();
}

void writeCanvasCommand(JsonLine& line, const CanvasCommand& c) {
  line.raw("{").key("kind").str(canvasCommandKindName(c.kind));
  writeFields(line, kKindFields[static_cast<std::size_t>(c.kind) % kCanvasCommandKindCount], c);
  line.raw("}");
}

void writeRect(JsonLine& line, Rect r) {
  const float v[] = {r.x, r.y, r.width, r.height};
  writeFloats(line, v, 4);
}

void writeOptionalRect(JsonLine& line, const std::optional<Rect>& rect) {
  if (!rect) {
    line.raw("null");
    return;
  }
  writeRect(line, *rect);
}

// Fills from the last digit backwards, always to 16 characters, so 255 gives "00000000000000ff"
// and equal lengths make the texts sort like the numbers.
std::string hex64(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
  return out;
}

// Takes one to sixteen digits in either case, so it reads back what hex64 writes. A "0x" prefix is
// refused: parsing stops at the x and the end check fails.
std::optional<std::uint64_t> parseHex64(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty() || text.size() > 16) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace teskar::probe
