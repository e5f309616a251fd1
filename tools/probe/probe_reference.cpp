/*
 * Keeps one reference surface alive between input lines and carries out the operations that
 * create, draw on and inspect it. A line enters through runReferenceSurfaceOperation, which finds
 * the operation by name; that operation reads its members, then works on the single shared state.
 * A surface has to be made before anything but an image can be handled. Unreadable input goes back
 * to the caller in problem, while a refusal by the renderer or encoder is printed here as a failed
 * line.
 */
#include "tools/probe/probe_reference.hpp"

#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/reference/png_writer.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_memo.hpp"
#include "teskar/reference/render_surface.hpp"
#include "tools/probe/probe_canvas_json.hpp"
#include "tools/probe/probe_members.hpp"

namespace teskar::probe {
namespace {

// Largest surface side and pixel count the probe makes.
constexpr std::uint64_t kMaxSide = 16384;
// 16777216 pixels, or 64 MiB for each of the two buffers. A 16384 x 1024 surface just fits both
// limits.
constexpr std::uint64_t kMaxPixels = 4096ull * 4096;
// The probe's command-key seed (the memo's creator chooses it).
constexpr std::uint64_t kProbeMemoSeed = 0x7E5CA12D0000F00Dull;

// The image description is made from the bytes stored beside it, so the two are replaced together.
struct HeldImage {
  std::vector<std::uint8_t> bytes;
  ReferenceImage image;
};

// Everything that outlives a line. The surface is made over pixels, scratch, images and memo, so
// it must be reset before one of them is replaced and made again afterwards.
struct SurfaceState {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  Rgba8 clear;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> scratch;
  std::unique_ptr<ReferenceRenderMemo> memo;
  // Kept when a new surface is made, so images may be sent before the first surface and need not
  // be sent again for the next.
  std::deque<HeldImage> held;
  std::vector<ReferenceImage> images;
  // Declared after the buffers, memo and images it works on, so it is destroyed before them.
  std::optional<ReferenceRenderSurface> surface;
  CanvasCommandStore store;
};

// Created at first use and kept until the program ends; this is what makes one line's result
// depend on the lines before it.
SurfaceState& state() {
  static SurfaceState s;
  return s;
}

// Answers nothing for an odd length or a character that is no hex digit. Empty text is valid and
// gives an empty list, so rgbaOf checks the size as well.
std::optional<std::vector<std::uint8_t>> hexBytes(std::string_view hex) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = digit(hex[2 * i]);
    const int low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return out;
}

std::optional<Rgba8> rgbaOf(std::string_view hex) {
  const auto bytes = hexBytes(hex);
  if (!bytes || bytes->size() != 4) return std::nullopt;
  return Rgba8{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
}

void printRgba(std::string_view key, Rgba8 p) {
  std::printf("{\"%.*s\":\"%02x%02x%02x%02x\"}\n", static_cast<int>(key.size()), key.data(), p.r, p.g, p.b, p.a);
}

void printOk() { std::printf("{\"ok\":true}\n"); }

// Leaves problem empty on purpose of the caller's contract: the caller then prints no error line
// after this one.
void printFailed(Error error) {
  std::printf("{\"failed\":\"%.*s\"}\n", static_cast<int>(errorName(error).size()), errorName(error).data());
}

// Writes straight into the pixel buffer, whose length is always width x height x 4, so steps of
// four end exactly at its end.
void fillClear(SurfaceState& s) {
  for (std::size_t i = 0; i < s.pixels.size(); i += 4) {
    s.pixels[i] = s.clear.r;
    s.pixels[i + 1] = s.clear.g;
    s.pixels[i + 2] = s.clear.b;
    s.pixels[i + 3] = s.clear.a;
  }
}

// The surface over the current buffers, images and memo; made again after
// the image list changes.
Status rebuildSurface(SurfaceState& s) {
  s.images.clear();
  for (const HeldImage& held : s.held) s.images.push_back(held.image);
  // Dropped before the new one is made: if make fails there is no surface left, and later
  // operations answer "no surface yet". The pixel buffer is untouched, so what was drawn survives
  // a change of images.
  s.surface.reset();
  auto made = ReferenceRenderSurface::make(s.width, s.height, s.pixels, s.scratch, s.images);
  if (!made) return fail(made.error());
  // The state keeps ownership of the memo. The pointer is null when the surface was asked for
  // without one.
  made->setMemo(s.memo.get());
  s.surface.emplace(std::move(*made));
  return {};
}

bool needSurface(const SurfaceState& s, std::string& problem) {
  if (s.surface) return true;
  problem = "no surface yet";
  return false;
}

void surfaceOp(std::string_view line, std::string& problem) {
  // Handed to Members as storage for decoded strings. A deque leaves earlier strings in place as
  // more are added, so views of them stay good until the operation returns.
  std::deque<std::string> texts;
  Members m(line, texts);
  const std::uint64_t width = m.u64("width");
  const std::uint64_t height = m.u64("height");
  const auto clear = rgbaOf(m.text("clear", "00000000"));
  std::optional<std::uint64_t> min_area;
  // An absent or null memo member means no memo. An empty object does make one, with a smallest
  // area of 0.
  if (const auto memo = m.raw("memo"); memo && *memo != "null") {
    Members inner(*memo, texts);
    min_area = inner.u64("minArea", 0);
    // The nested object has its own reader, so its problem must be passed to the outer one or it
    // would go unnoticed.
    if (!inner.problem().empty()) m.problem(inner.problem());
  }
  if (!m.problem().empty()) return void(problem = m.problem());
  if (!clear) return void(problem = "clear needs rrggbbaa");
  // The sides are tested before the product, so the multiplication only runs on values up to 16384
  // and cannot overflow.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    return void(problem = "width and height are 1 to 16384, at most 16777216 pixels in all");
  }
  SurfaceState& s = state();
  // Must come before the buffers are assigned, which may move their memory, and before the old
  // memo is destroyed.
  s.surface.reset();
  s.width = width;
  s.height = height;
  s.clear = *clear;
  s.pixels.assign(width * height * 4, 0);
  s.scratch.assign(width * height * 4, 0);
  fillClear(s);
  s.memo.reset();
  if (min_area) s.memo = std::make_unique<ReferenceRenderMemo>(heapMemoAllocator(), kProbeMemoSeed, *min_area);
  const Status made = rebuildSurface(s);
  if (!made) return printFailed(made.error());
  printOk();
}

void clearOp(std::string_view, std::string& problem) {
  SurfaceState& s = state();
  if (!needSurface(s, problem)) return;
  // Only pixels are reset. The memo keeps its entries and counters, so repeating a command after a
  // clear can be a hit.
  fillClear(s);
  printOk();
}

void imageOp(std::string_view line, std::string& problem) {
  std::deque<std::string> texts;
  Members m(line, texts);
  const std::uint64_t id = m.u64("id");
  const std::uint64_t width = m.u64("width");
  const std::uint64_t height = m.u64("height");
  const auto bytes = hexBytes(m.text("pixels"));
  if (!m.problem().empty()) return void(problem = m.problem());
  if (!bytes) return void(problem = "pixels is not hex");
  SurfaceState& s = state();
  // Removes an earlier image with this id, so an id is held at most once and the newest wins.
  std::erase_if(s.held, [&](const HeldImage& held) { return held.image.image_id == id; });
  HeldImage& held = s.held.emplace_back();
  // The byte count is not compared with width and height here; an image that is too short is
  // stored and answers ok, and the refusal comes when it is drawn.
  held.bytes = *bytes;
  // Built from the stored bytes, not from the local copy, which is gone once this returns.
  held.image = {id, width, height, held.bytes};
  // Without a surface there is nothing to update yet; surfaceOp picks up the held images when it
  // makes one.
  if (s.surface) {
    const Status made = rebuildSurface(s);
    if (!made) return printFailed(made.error());
  }
  printOk();
}

// The answer tells whether the member is present, not whether it is valid: a malformed one also
// gives true. Callers must look at m.problem() before using out.
bool readOptionalFloats(Members& m, std::string_view key, float* out, std::size_t count) {
  const auto raw = m.raw(key);
  if (!raw) return false;
  std::size_t n = 0;
  bool ok = true;
  const bool shaped = forEachElement(*raw, [&](std::string_view item) {
    // Items past count are counted but not written, so a list that is too long cannot overrun out
    // and still fails the length check.
    if (n < count) ok = ok && readF32(item, out[n]);
    ++n;
  });
  if (!shaped || !ok || n != count) m.problem("member " + std::string(key) + " needs " + std::to_string(count) + " numbers");
  return true;
}

// The render command a plan would make: the device box of the command's
// bounds within the clip; a command without bounds covers the surface.
RenderCommand plannedCommand(const CanvasCommand& command, const float (&transform)[6], float opacity,
                             std::optional<Rect> clip, const SurfaceState& s) {
  RenderCommand render;
  render.command = command;
  // The command's diff_id doubles as its key, and 0 stands for having none.
  render.key = command.diff_id;
  render.key_present = command.diff_id != 0 ? 1 : 0;
  render.opacity = opacity;
  for (int i = 0; i < 6; ++i) render.transform[i] = transform[i];
  const AffineTransform t{transform[0], transform[1], transform[2], transform[3], transform[4], transform[5]};
  const std::optional<Rect> local = canvasCommandBounds(command);
  render.local_bounds = local.value_or(Rect{});
  Rect bounds = local ? referenceDeviceRect(*local, t)
                      : Rect{0, 0, static_cast<float>(s.width), static_cast<float>(s.height)};
  if (clip) {
    render.clip_present = 1;
    // Standardized first, because the intersection below takes x + width as the right edge.
    render.clip = standardizedRect(*clip);
    // Intersects two boxes. A fill of 0 to 120 with a clip from 110 to 130 gives 110 to 120, a
    // width of 10.
    const float x0 = std::fmax(bounds.x, render.clip.x);
    const float y0 = std::fmax(bounds.y, render.clip.y);
    const float x1 = std::fmin(bounds.x + bounds.width, render.clip.x + render.clip.width);
    const float y1 = std::fmin(bounds.y + bounds.height, render.clip.y + render.clip.height);
    // Boxes that do not meet would give a negative size; it is raised to 0, which leaves an empty
    // box.
    bounds = {x0, y0, std::fmax(x1 - x0, 0.0f), std::fmax(y1 - y0, 0.0f)};
  }
  render.bounds = bounds;
  return render;
}

void drawOp(std::string_view line, std::string& problem) {
  SurfaceState& s = state();
  if (!needSurface(s, problem)) return;
  std::deque<std::string> texts;
  Members m(line, texts);
  const auto raw = m.raw("command");
  if (!raw) return void(problem = "missing command");
  CanvasCommand command;
  if (!readCanvasCommand(*raw, s.store, command, problem)) return;
  // Opacity, transform and clip all have defaults, so a line with just a command draws it fully
  // opaque, untransformed and unclipped.
  const float opacity = static_cast<float>(m.number("opacity", 1));
  float transform[6] = {1, 0, 0, 1, 0, 0};
  readOptionalFloats(m, "transform", transform, 6);
  float c[4] = {};
  // Presence is kept apart from the numbers, so an explicit clip of zero size is not mistaken for
  // no clip.
  const bool clipped = readOptionalFloats(m, "clip", c, 4);
  if (!m.problem().empty()) return void(problem = m.problem());
  const std::optional<Rect> clip = clipped ? std::optional<Rect>(Rect{c[0], c[1], c[2], c[3]}) : std::nullopt;
  const Status drawn = renderCommand(*s.surface, plannedCommand(command, transform, opacity, clip, s), clip);
  if (!drawn) return printFailed(drawn.error());
  printOk();
}

void pixelOp(std::string_view line, std::string& problem) {
  SurfaceState& s = state();
  if (!needSurface(s, problem)) return;
  std::deque<std::string> texts;
  Members m(line, texts);
  // An absent x falls back to the width, the first column outside, so it ends in the
  // out-of-surface answer; y works the same way.
  const std::uint64_t x = m.u64("x", s.width);
  const std::uint64_t y = m.u64("y", s.height);
  if (!m.problem().empty()) return void(problem = m.problem());
  if (x >= s.width || y >= s.height) return void(problem = "x and y lie outside the surface");
  printRgba("rgba", s.surface->pixel(x, y));
}

void countOp(std::string_view line, std::string& problem) {
  SurfaceState& s = state();
  if (!needSurface(s, problem)) return;
  std::deque<std::string> texts;
  Members m(line, texts);
  const auto value = rgbaOf(m.text("rgba"));
  if (!m.problem().empty()) return void(problem = m.problem());
  if (!value) return void(problem = "rgba needs rrggbbaa");
  std::uint64_t n = 0;
  for (std::uint64_t y = 0; y < s.height; ++y) {
    // All four channels must match exactly, alpha included; a nearly equal blended edge is not
    // counted.
    for (std::uint64_t x = 0; x < s.width; ++x) n += s.surface->pixel(x, y) == *value ? 1 : 0;
  }
  JsonLine out;
  out.raw("{").key("count").u64(n).raw("}");
  std::printf("%s\n", out.take().c_str());
}

void memoOp(std::string_view, std::string& problem) {
  SurfaceState& s = state();
  if (!needSurface(s, problem)) return;
  // Having no memo is a valid state and prints null, which tells it apart from a memo whose
  // counters are all zero.
  if (!s.memo) {
    std::printf("{\"memo\":null}\n");
    return;
  }
  const ReferenceRenderMemo& memo = *s.memo;
  JsonLine out;
  // The counters run from the moment the surface was made, since each surface operation starts
  // with a fresh memo.
  out.raw("{").key("commandHits").u64(memo.command_hits).key("commandMisses").u64(memo.command_misses);
  out.key("imageHits").u64(memo.image_hits).key("imageMisses").u64(memo.image_misses);
  out.key("imageStores").u64(memo.image_stores).key("imageBytes").u64(memo.image_bytes).raw("}");
  std::printf("%s\n", out.take().c_str());
}

// Writes the surface as it stands; runLine sends a png line here only when it has no width.
void pngOp(std::string_view line, std::string& problem) {
  SurfaceState& s = state();
  if (!needSurface(s, problem)) return;
  std::deque<std::string> texts;
  Members m(line, texts);
  const std::string_view path = m.text("out");
  if (!m.problem().empty() || path.empty()) return void(problem = "png needs out");
  const auto size = pngEncodedSize(s.width, s.height);
  if (!size) return printFailed(size.error());
  // Sized exactly for the encoded image, which the writer fills in place before the file is
  // opened.
  std::string bytes(*size, '\0');
  ByteWriter writer(bytes.data(), bytes.size());
  const Status encoded = encodeRgba8Png(s.pixels, s.width, s.height, writer);
  if (!encoded) return printFailed(encoded.error());
  std::ofstream file{std::string(path), std::ios::binary | std::ios::trunc};
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) return void(problem = "cannot write " + std::string(path));
  JsonLine out;
  out.raw("{").key("bytes").u64(bytes.size()).raw("}");
  std::printf("%s\n", out.take().c_str());
}

struct SurfaceOperation {
  std::string_view name;
  void (*run)(std::string_view line, std::string& problem);
};
// These names are tried before those of the raster table. Only png is in both.
constexpr SurfaceOperation kSurfaceOperations[] = {
    {"surface", surfaceOp}, {"clear", clearOp}, {"image", imageOp}, {"draw", drawOp},
    {"pixel", pixelOp},     {"count", countOp}, {"memo", memoOp},   {"png", pngOp},
};

}  // namespace

// True means the name was found, even if the operation then failed; problem tells the rest and is
// left alone on success. False lets the caller search its own table.
bool runReferenceSurfaceOperation(std::string_view op, std::string_view line, std::string& problem) {
  for (const SurfaceOperation& operation : kSurfaceOperations) {
    if (operation.name != op) continue;
    operation.run(line, problem);
    return true;
  }
  return false;
}

}  // namespace teskar::probe
