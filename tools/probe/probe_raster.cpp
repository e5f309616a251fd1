// teskar-probe raster: the software raster core from JSON lines. Each line is
// one operation {"op": ...}; fills and strokes print every delivered pixel,
// the other operations one answer line. The reference surface's operations
// live in probe_reference.cpp.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/base/number_text.hpp"
#include "teskar/reference/pixel_rules.hpp"
#include "teskar/reference/png_writer.hpp"
#include "teskar/reference/render_surface.hpp"
#include "teskar/runtime/json.hpp"
#include "teskar/vector/path_builder.hpp"
#include "teskar/vector/rasterizer.hpp"
#include "teskar/vector/stroke.hpp"
#include "tools/probe/probe.hpp"
#include "tools/probe/probe_json.hpp"
#include "tools/probe/probe_members.hpp"
#include "tools/probe/probe_reference.hpp"

namespace teskar::probe {
namespace {

// 64 MiB, or 67108864 bytes, measured on the trimmed line. A longer line gets the same answer as
// one that is not a single JSON value.
inline constexpr std::size_t kMaxLineBytes = 64 * 1048576;

// The first problem found in the input line; a line with one answers
// {"error": ...} and does nothing. Readers answer a neutral value after a
// problem, so an operation reads all it needs and then checks once.
std::string gProblem;

// Keeps the first problem only: readers go on with neutral values after a failure, so later
// problems are often just its echo. An empty string counts as no problem at all.
void unreadable(std::string problem) {
  if (gProblem.empty()) gProblem = std::move(problem);
}

// Strips a carriage return as well as blanks, because getline removes only the newline and lines
// ending in CRLF would otherwise keep it. The result is a view into the caller's text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The items of a JSON array.
std::optional<std::vector<std::string_view>> arrayItems(std::string_view raw) {
  // Holds views, not copies, so the items are usable only while the text behind them lives.
  // runRaster keeps the line alive until its operation has returned.
  std::vector<std::string_view> items;
  if (!forEachElement(trimmed(raw), [&](std::string_view item) { items.push_back(item); })) return std::nullopt;
  return items;
}

// A number, or one of the strings "nan", "inf" and "-inf".
std::optional<float> numberFrom(std::string_view raw) {
  // The three quoted words let a test send values that JSON numbers cannot express, such as a NaN
  // stroke width.
  raw = trimmed(raw);
  if (raw == "\"nan\"") return std::numeric_limits<float>::quiet_NaN();
  if (raw == "\"inf\"") return std::numeric_limits<float>::infinity();
  if (raw == "\"-inf\"") return -std::numeric_limits<float>::infinity();
  if (!isJsonNumber(raw)) return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  // Out of range is let through here, since the text is still a well-formed number; everything
  // else that stops short of the end is refused.
  if (end != raw.data() + raw.size() && ec != std::errc::result_out_of_range) return std::nullopt;
  // from_chars leaves value untouched when the number does not fit a float, so the text is read
  // again as a double and narrowed. For example, 1e-50 becomes 0 instead of an error.
  if (ec == std::errc::result_out_of_range) {
    double wide = 0;
    std::from_chars(raw.data(), raw.data() + raw.size(), wide);
    value = static_cast<float>(wide);
  }
  return value;
}

// The fallback stands in for an absent member only. A member that is there but malformed is still
// a problem, even when a fallback is given.
float number(std::string_view line, std::string_view key, std::optional<float> fallback = std::nullopt) {
  const auto raw = fieldValue(line, key);
  if (!raw) {
    if (fallback) return *fallback;
    unreadable("missing " + std::string(key));
    return 0.0f;
  }
  const auto value = numberFrom(*raw);
  if (!value) {
    unreadable(std::string(key) + " is not a number");
    return 0.0f;
  }
  return *value;
}

// Answers exactly count values on every path, zeros after a problem. Callers such as pointAt and
// rectAt index the result without checking its size, so this must stay true.
std::vector<float> numbers(std::string_view raw, std::size_t count, std::string_view what) {
  const auto items = arrayItems(raw);
  if (!items || items->size() != count) {
    unreadable(std::string(what) + " needs " + std::to_string(count) + " numbers");
    return std::vector<float>(count, 0.0f);
  }
  std::vector<float> out;
  for (std::string_view item : *items) {
    const auto value = numberFrom(item);
    if (!value) {
      unreadable(std::string(what) + " holds a non-number");
      return std::vector<float>(count, 0.0f);
    }
    out.push_back(*value);
  }
  return out;
}

// A fallback is returned as it is, without a check against count, so a caller must pass one of the
// right length: 6 numbers for a transform, 4 for a clip.
std::vector<float> numbersAt(std::string_view line, std::string_view key, std::size_t count,
                             std::optional<std::vector<float>> fallback = std::nullopt) {
  const auto raw = fieldValue(line, key);
  if (!raw) {
    if (fallback) return *fallback;
    unreadable("missing " + std::string(key));
    return std::vector<float>(count, 0.0f);
  }
  return numbers(*raw, count, key);
}

Point pointAt(std::string_view line, std::string_view key) {
  const auto v = numbersAt(line, key, 2);
  return {v[0], v[1]};
}

// Anything but a bare true, an absent member included, reads as false, and no problem is recorded.
// That is why operations may call it after their check of gProblem.
bool flag(std::string_view line, std::string_view key) {
  const auto raw = fieldValue(line, key);
  return raw && *raw == "true";
}

// An absent member and one that does not decode as a string share one message.
std::string text(std::string_view line, std::string_view key) {
  const auto raw = fieldValue(line, key);
  std::string out;
  if (!raw || !decodeJsonString(*raw, out)) {
    unreadable("missing " + std::string(key));
    return std::string();
  }
  return out;
}

// The whole text has to be consumed: 1.5 and 1e3 stop after the 1 and are refused, and so is -1,
// because from_chars takes no sign for an unsigned type.
std::uint64_t count(std::string_view line, std::string_view key, std::uint64_t fallback) {
  const auto raw = fieldValue(line, key);
  if (!raw) return fallback;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
  if (ec != std::errc() || end != raw->data() + raw->size()) {
    unreadable(std::string(key) + " is not a count");
    return std::uint64_t{0};
  }
  return value;
}

// Takes both letter cases; -1 marks a character that is no hex digit, which hexBytes tests for
// before combining two digits.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The odd-length check has to come before the loop, which reads two characters a step. Empty text
// gives an empty list and no problem, so callers that need a given size test for it themselves.
std::vector<std::uint8_t> hexBytes(std::string_view hex, std::string_view what) {
  if (hex.size() % 2 != 0) {
    unreadable(std::string(what) + " is not hex");
    return std::vector<std::uint8_t>();
  }
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) {
      unreadable(std::string(what) + " is not hex");
      return std::vector<std::uint8_t>();
    }
    // The first digit is the high half: "7e" gives 7 * 16 + 14 = 126.
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return out;
}

Rgba8 rgbaAt(std::string_view line, std::string_view key) {
  const auto bytes = hexBytes(text(line, key), key);
  // When the text was not hex, the list is empty and this check fails too, but unreadable keeps
  // the earlier and more exact message.
  if (bytes.size() != 4) {
    unreadable(std::string(key) + " needs rrggbbaa");
    return Rgba8{};
  }
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::string hexOf(Rgba8 p) {
  // Eight digits and the terminating zero. An opaque red pixel prints as ff0000ff.
  char out[9];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x", p.r, p.g, p.b, p.a);
  return out;
}

std::string num(float value) {
  char buffer[kNumberTextCapacity];
  return std::string(formatF32(value, buffer));
}

std::string unsignedText(std::uint64_t value) {
  char buffer[kNumberTextCapacity];
  return std::string(formatU64(value, buffer));
}

// Reports that the library refused a request that was read correctly. It leaves gProblem empty, so
// runRaster adds no error line after it; callers return straight afterwards.
void failed(Error error) {
  std::printf("{\"failed\":\"%.*s\"}\n", static_cast<int>(errorName(error).size()), errorName(error).data());
}

// One row ties a verb's JSON name to its enum value and to the number of points it takes. pathAt
// reads the table to parse and printElement to print, so both directions agree.
struct VerbName {
  std::string_view name;
  PathVerb verb;
  std::size_t points;
};
constexpr VerbName kVerbs[] = {{"move_to", PathVerb::move_to, 1},
                               {"line_to", PathVerb::line_to, 1},
                               {"quad_to", PathVerb::quad_to, 2},
                               {"cubic_to", PathVerb::cubic_to, 3},
                               {"close", PathVerb::close, 0}};

// Turns the path member into elements. After a problem it answers an empty path and the operation
// carries on; sweepAndPrint later sees the problem and prints nothing.
std::vector<PathElement> pathAt(std::string_view line) {
  const auto raw = fieldValue(line, "path");
  const auto items = raw ? arrayItems(*raw) : std::nullopt;
  if (!items) {
    unreadable("path needs an array of elements");
    return std::vector<PathElement>();
  }
  std::vector<PathElement> path;
  for (std::string_view item : *items) {
    const std::string verb = text(item, "verb");
    const VerbName* known = nullptr;
    for (const VerbName& v : kVerbs) known = v.name == verb ? &v : known;
    if (known == nullptr) {
      unreadable("unknown verb " + verb);
      return std::vector<PathElement>();
    }
    // Points beyond the verb's own count keep their initial value. For close, whose count is 0, a
    // points member is not even looked at.
    PathElement element{known->verb, {}};
    if (known->points > 0) {
      // An absent points member reads as empty text, which cannot yield a list of the needed
      // length, so it ends in the same message as a wrong count.
      const auto points = arrayItems(fieldValue(item, "points").value_or(""));
      if (!points || points->size() != known->points) {
        unreadable(verb + " needs " + std::to_string(known->points) + " points");
        return std::vector<PathElement>();
      }
      for (std::size_t i = 0; i < known->points; ++i) {
        // Each point is itself a pair, so even a verb with one point needs the outer list:
        // "points":[[10,10]].
        const auto xy = numbers((*points)[i], 2, "a point");
        element.points[i] = {xy[0], xy[1]};
      }
    }
    path.push_back(element);
  }
  return path;
}

// Without a transform member this is the identity. The last two numbers are the translation.
AffineTransform transformAt(std::string_view line) {
  const auto t = numbersAt(line, "transform", 6, std::vector<float>{1, 0, 0, 1, 0, 0});
  return {t[0], t[1], t[2], t[3], t[4], t[5]};
}

// Prints each pixel as it is delivered.
struct PrintingSink {
  std::uint64_t target_width;
  std::uint64_t target_height;
  // Counts the pixel lines printed so far; sweepAndPrint puts the total in the closing line, which
  // lets a reader check that no line was lost.
  std::uint64_t delivered = 0;

  std::uint64_t width() const { return target_width; }
  std::uint64_t height() const { return target_height; }
  void pixel(std::uint64_t x, std::uint64_t y, float coverage) {
    std::printf("{\"x\":%s,\"y\":%s,\"coverage\":%s}\n", unsignedText(x).c_str(), unsignedText(y).c_str(),
                num(coverage).c_str());
    ++delivered;
  }
};

// Shared end of fill and stroke: reads the clip, reports the first thing that went wrong, then
// sweeps and closes with the pixel count.
void sweepAndPrint(const Rasterizer& rasterizer, Status added, FillRule rule, std::string_view line) {
  const auto c = numbersAt(line, "clip", 4, std::vector<float>{0, 0, 1024, 1024});
  // The clip is two corners, x0, y0, x1, y1, unlike the rect members, which hold a width and a
  // height. The cast drops the fraction, so 10.9 becomes 10.
  const RasterClip clip{static_cast<std::int32_t>(c[0]), static_cast<std::int32_t>(c[1]),
                        static_cast<std::int32_t>(c[2]), static_cast<std::int32_t>(c[3])};
  // Checked before added, because after an unreadable line the edges came from neutral values and
  // their status says nothing about the request.
  if (!gProblem.empty()) return;
  if (!added) return failed(added.error());
  // The far corner of the clip serves as the sink's size. A negative edge is raised to 0 first,
  // since casting it to unsigned would wrap to a huge number.
  PrintingSink sink{static_cast<std::uint64_t>(std::max(clip.x1, 0)), static_cast<std::uint64_t>(std::max(clip.y1, 0))};
  const Status swept = rasterizer.sweep(rule, clip, sink);
  if (!swept) return failed(swept.error());
  std::printf("{\"pixels\":%s}\n", unsignedText(sink.delivered).c_str());
}

void fillOp(std::string_view line) {
  const auto path = pathAt(line);
  // An absent rule means winding, while a rule that is present but not a string is a problem of
  // its own.
  const std::string rule = fieldValue(line, "rule") ? text(line, "rule") : "winding";
  if (rule != "winding" && rule != "even_odd") return unreadable("rule is winding or even_odd");
  auto rasterizer = std::make_unique<StandardRasterizer>();
  // Runs even if the path or transform was unreadable; the status is handed on and judged only
  // after the gProblem check.
  const Status added = accumulateFillEdges(*rasterizer, path, transformAt(line));
  sweepAndPrint(*rasterizer, added, rule == "winding" ? FillRule::winding : FillRule::even_odd, line);
}

void strokeOp(std::string_view line) {
  const auto path = pathAt(line);
  // The width has no default and may be NaN, which is passed on as it stands. The miter limit
  // falls back to 4, and both round flags to off.
  const StrokeStyle style{number(line, "width"), number(line, "miterLimit", 4.0f),
                          static_cast<std::uint8_t>(flag(line, "roundCap")),
                          static_cast<std::uint8_t>(flag(line, "roundJoin"))};
  auto rasterizer = std::make_unique<StandardRasterizer>();
  const Status added = accumulateStrokeEdges(*rasterizer, path, transformAt(line), style);
  // Winding is fixed here: with even_odd, places where parts of the stroke outline overlap twice
  // would cancel out and show as holes.
  sweepAndPrint(*rasterizer, added, FillRule::winding, line);
}

// Writes the element in the shape pathAt reads, with only as many points as the verb uses; close
// prints an empty list.
void printElement(const PathElement& element) {
  std::string out = "{\"verb\":\"";
  std::size_t points = 0;
  for (const VerbName& v : kVerbs) {
    if (v.verb == element.verb) {
      out += v.name;
      points = v.points;
    }
  }
  out += "\",\"points\":[";
  for (std::size_t i = 0; i < points; ++i) {
    out += (i ? ",[" : "[") + num(element.points[i].x) + "," + num(element.points[i].y) + "]";
  }
  std::printf("%s]}\n", out.c_str());
}

void arcOp(std::string_view line) {
  const Point from = pointAt(line, "from");
  const Point to = pointAt(line, "to");
  const float rx = number(line, "rx");
  const float ry = number(line, "ry");
  const std::uint64_t lines = count(line, "lines", 0);
  if (!gProblem.empty()) return;
  PathBuilder<64> builder;
  Status status = builder.moveTo(from);
  // The extra lines all end at the starting point, so a request can fill the builder to a chosen
  // level before the arc is added. The loop stops at the first refusal.
  for (std::uint64_t i = 0; status && i < lines; ++i) status = builder.lineTo(from);
  if (status) status = builder.arcTo(to, rx, ry);
  // Elements accepted before a refusal are printed too, so a failed arc still shows how far the
  // builder got, followed by the failed line instead of the count.
  for (std::uint32_t i = 0; i < builder.count; ++i) printElement(builder.elements[i]);
  if (!status) return failed(status.error());
  std::printf("{\"elements\":%s}\n", unsignedText(builder.count).c_str());
}

// The four channels are passed on unclamped, so values such as 1.7 or NaN reach the code under
// test.
Color colorAt(std::string_view line, std::string_view key) {
  const auto c = numbersAt(line, key, 4);
  return {c[0], c[1], c[2], c[3]};
}

void blendOp(std::string_view line) {
  const Rgba8 dst = rgbaAt(line, "dst");
  const Color color = colorAt(line, "color");
  const float coverage = number(line, "coverage");
  const float opacity = number(line, "opacity", 1.0f);
  if (!gProblem.empty()) return;
  std::uint8_t bytes[4] = {dst.r, dst.g, dst.b, dst.a};
  // A surface of a single pixel, with the same four bytes given for its pixels and its scratch
  // space, is enough to blend once and read the result back.
  auto surface = ReferenceRenderSurface::make(1, 1, bytes, bytes, {});
  surface->blendPixelCoverage(0, 0, color, coverage, opacity, flag(line, "plain"));
  std::printf("{\"rgba\":\"%s\"}\n", hexOf(surface->pixel(0, 0)).c_str());
}

void colorOp(std::string_view line) {
  const Color color = colorAt(line, "color");
  if (!gProblem.empty()) return;
  std::printf("{\"rgba\":\"%s\"}\n", hexOf(colorToRgba8(color)).c_str());
}

void gradientOp(std::string_view line) {
  const auto raw = fieldValue(line, "stops");
  const auto items = raw ? arrayItems(*raw) : std::nullopt;
  if (!items) return unreadable("stops needs an array of [offset, r, g, b, a]");
  std::vector<GradientStop> stops;
  for (std::string_view item : *items) {
    const auto s = numbers(item, 5, "a stop");
    // A stop is its offset followed by r, g, b and a. An unreadable one is pushed as zeros, which
    // does no harm because the check below returns before the stops are used.
    stops.push_back({s[0], {s[1], s[2], s[3], s[4]}});
  }
  const Point at = pointAt(line, "at");
  const Point start = pointAt(line, "start");
  const Point end = pointAt(line, "end");
  const AffineTransform transform = transformAt(line);
  if (!gProblem.empty()) return;
  const Color c = referenceSampleGradient(start, end, stops, transform, at.x, at.y);
  std::printf("{\"color\":[%s,%s,%s,%s]}\n", num(c.r).c_str(), num(c.g).c_str(), num(c.b).c_str(), num(c.a).c_str());
}

Rect rectAt(std::string_view line, std::string_view key) {
  const auto r = numbersAt(line, key, 4);
  return {r[0], r[1], r[2], r[3]};
}

void pixelRectOp(std::string_view line) {
  const Rect rect = rectAt(line, "rect");
  const std::uint64_t width = count(line, "width", 0);
  const std::uint64_t height = count(line, "height", 0);
  if (!gProblem.empty()) return;
  // No rectangle is an ordinary answer and prints null, not a failure. Width and height are those
  // of the surface the rectangle is fitted to, 0 when absent.
  const auto r = referencePixelRect(rect, width, height);
  if (!r) {
    std::printf("{\"rect\":null}\n");
    return;
  }
  std::printf("{\"rect\":[%s,%s,%s,%s]}\n", unsignedText(r->x).c_str(), unsignedText(r->y).c_str(),
              unsignedText(r->width).c_str(), unsignedText(r->height).c_str());
}

void roundedRectOp(std::string_view line) {
  const Rect rect = rectAt(line, "rect");
  const auto r = numbersAt(line, "radii", 4);
  const CornerRadii radii{r[0], r[1], r[2], r[3]};
  const Point at = pointAt(line, "at");
  if (!gProblem.empty()) return;
  // Prints the yes-or-no test and the coverage for the same point side by side, so the two rules
  // can be compared at a corner.
  std::printf("{\"inside\":%s,\"coverage\":%s}\n",
              referencePointInRoundedRect(rect, radii, at.x, at.y) ? "true" : "false",
              num(referenceRoundedRectCoverage(rect, radii, at.x, at.y)).c_str());
}

void sampleOp(std::string_view line) {
  const std::uint64_t width = count(line, "width", 0);
  const std::uint64_t height = count(line, "height", 0);
  const auto pixels = hexBytes(text(line, "pixels"), "pixels");
  // Four bytes a pixel: a 2 x 1 image needs 8 bytes, sent as 16 hex digits. There is no return
  // here; the check further down stops the operation.
  if (width == 0 || height == 0 || pixels.size() != width * height * 4) {
    unreadable("pixels needs width x height x 4 bytes");
  }
  const Point at = pointAt(line, "at");
  const Rect source = rectAt(line, "source");
  if (!gProblem.empty()) return;
  const ReferenceImage image{0, width, height, pixels};
  const Rgba8 p = referenceSampleImage(image, source, flag(line, "smooth"), at.x, at.y);
  std::printf("{\"rgba\":\"%s\"}\n", hexOf(p).c_str());
}

// Reached only for a png line with a width; runLine sends the others to the surface operation of
// the same name.
void pngOp(std::string_view line) {
  const std::uint64_t width = count(line, "width", 0);
  const std::uint64_t height = count(line, "height", 0);
  const std::string out_path = text(line, "out");
  // Given pixels win over a fill colour. The fill member is required only when there are none, so
  // each line needs just one of the two.
  const bool given = fieldValue(line, "pixels").has_value();
  std::vector<std::uint8_t> pixels = given ? hexBytes(text(line, "pixels"), "pixels") : std::vector<std::uint8_t>();
  const Rgba8 fill = given ? Rgba8{} : rgbaAt(line, "fill");
  if (!gProblem.empty()) return;
  // Asked before anything is allocated, so dimensions the encoder refuses never reach the resize
  // below.
  const auto size = pngEncodedSize(width, height);
  if (!size) return failed(size.error());
  if (!given) {
    pixels.resize(width * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = fill.r;
      pixels[i + 1] = fill.g;
      pixels[i + 2] = fill.b;
      pixels[i + 3] = fill.a;
    }
  }
  // The buffer has exactly the size computed above, and the encoder writes into it in place; all
  // of it then goes to the file.
  std::string bytes(*size, '\0');
  ByteWriter writer(bytes.data(), bytes.size());
  const Status encoded = encodeRgba8Png(pixels, width, height, writer);
  if (!encoded) return failed(encoded.error());
  std::ofstream file(out_path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that cannot be written comes out as an error line through gProblem, not as a failed
  // line, since the encoder did its part.
  if (!file) return unreadable("cannot write " + out_path);
  std::printf("{\"bytes\":%s}\n", unsignedText(bytes.size()).c_str());
}

struct Operation {
  std::string_view name;
  void (*run)(std::string_view line);
};
// runLine searches this table by name. A new operation needs a row here, and its name must not be
// one the surface operations claim, as those are tried first.
constexpr Operation kOperations[] = {
    {"fill", fillOp},
    {"stroke", strokeOp},
    {"arc", arcOp},
    {"blend", blendOp},
    {"color", colorOp},
    {"gradient", gradientOp},
    {"pixelRect", pixelRectOp},
    {"roundedRect", roundedRectOp},
    {"sample", sampleOp},
    {"png", pngOp},
};

// Finds the operation for one validated line. The surface operations get the first try, and this
// table is searched only when they do not know the name.
void runLine(std::string_view line) {
  std::string op;
  const auto raw = fieldValue(line, "op");
  if (!raw || !decodeJsonString(*raw, op)) return unreadable("missing op");
  // png with a width writes given pixels; without one, the surface's.
  if (op != "png" || !fieldValue(line, "width")) {
    std::string problem;
    // True means the name was known, whether or not it went well. On success problem is empty, and
    // passing that to unreadable leaves gProblem empty.
    if (runReferenceSurfaceOperation(op, line, problem)) return unreadable(problem);
  }
  for (const Operation& operation : kOperations) {
    if (operation.name == op) return operation.run(line);
  }
  return unreadable("unknown op " + op);
}

// Answers each line before reading the next. Bad lines show up in the output alone: the exit
// status is 0 whatever they held.
int runRaster(int, char**) {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string_view body = trimmed(line);
    if (body.empty()) continue;
    // The whole line is checked once here, so the operations can pick members out of it without
    // first asking whether it is JSON at all.
    if (body.size() > kMaxLineBytes || !isSingleJsonValue(body)) {
      std::printf("%s\n", errorLine("not one JSON value").c_str());
    } else {
      // Without this, the first problem would stick and every later line would answer with it. The
      // reference surface, by contrast, is meant to last from line to line.
      gProblem.clear();
      runLine(body);
      if (!gProblem.empty()) std::printf("%s\n", errorLine(gProblem).c_str());
    }
    // Output to a pipe is normally held back in a block; flushing lets a program that drives the
    // probe read each answer before it sends the next line.
    std::fflush(stdout);
  }
  return 0;
}

// Nothing in this file calls runRaster; this object hands it over under the mode name used on the
// command line.
const ProbeMode kRasterMode("raster", runRaster);

}  // namespace
}  // namespace teskar::probe
