// Every command kind, planned under a transform and drawn at backing scales
// 1, 1.5 and 2 by both painters (the reference renderer of screenshots and
// the GPU surface's CPU painter, directly and through its raster cache):
// no pixel changes outside the bounds the plan gives the command.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/canvas/test_images_fixture.hpp"
#include "teskar/host/macos/surface/canvas_packet_fixture.hpp"
#include "teskar/host/macos/surface/packet_render.hpp"
#include "teskar/host/macos/surface/raster_cache.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_surface.hpp"
#include "teskar/reference/transfer_tables.hpp"
#include "teskar/runtime/runtime.hpp"
#include "tests/support/runtime_harness.hpp"

namespace teskar {
namespace {

using K = CanvasCommandKind;

constexpr float kWidth = 120;
constexpr float kHeight = 100;

const PathElement kOpen[] = {{PathVerb::move_to, {{0, 12}}},
                             {PathVerb::quad_to, {{10, -6}, {20, 10.5f}}},
                             {PathVerb::line_to, {{31.5f, 2}}}};
const PathElement kTriangle[] = {{PathVerb::move_to, {{1, 1}}},
                                 {PathVerb::line_to, {{28, 5.5f}}},
                                 {PathVerb::line_to, {{9, 24}}},
                                 {PathVerb::close, {}}};

struct KindCase {
  std::string name;
  CanvasCommand command;
};

CanvasCommand stroked(K kind, float width) {
  CanvasCommand c = testing::makeCommand(kind, 7);
  c.stroke.width = width;
  c.stroke.paint.color = {0.1f, 0.2f, 0.8f, 1};
  return c;
}

std::vector<KindCase> kindCases() {
  std::vector<KindCase> cases;
  cases.push_back({"fill_rect", testing::fillRect(7, {0.3f, 0.6f, 20.2f, 10.7f}, {0.9f, 0.2f, 0.1f, 0.8f})});
  CanvasCommand rounded = testing::fillRect(7, {0.5f, 0.25f, 24, 13.5f}, {0.2f, 0.7f, 0.3f, 1});
  rounded.kind = K::fill_rounded_rect;
  rounded.radii = {5, 2, 6.5f, 0};
  cases.push_back({"fill_rounded_rect", rounded});
  for (const float width : {0.2f, 0.4f, 2.5f}) {
    CanvasCommand c = stroked(K::stroke_rect, width);
    c.rect = {0.4f, 0.7f, 22, 12.3f};
    cases.push_back({"stroke_rect " + std::to_string(width), c});
  }
  // Radii of half the height: the right and left sides have no straight
  // piece, and the corners' mitred pieces meet there.
  CanvasCommand pill = stroked(K::stroke_rect, 10);
  pill.rect = {0.2f, 0.6f, 20, 8.5f};
  pill.radii = {4.25f, 6, 4.25f, 3};
  cases.push_back({"stroke_rect 10 rounded", pill});
  for (const float width : {0.2f, 10.0f}) {
    CanvasCommand c = stroked(K::draw_line, width);
    c.from = {0.5f, 20.25f};
    c.to = {30.2f, 1.6f};
    cases.push_back({"draw_line " + std::to_string(width), c});
  }
  cases.push_back({"fill_path", testing::fillPath(7, kTriangle)});
  for (const float width : {0.2f, 7.0f}) {
    CanvasCommand c = stroked(K::stroke_path, width);
    c.elements = kOpen;
    c.round_cap = width > 1;
    cases.push_back({"stroke_path open " + std::to_string(width), c});
  }
  CanvasCommand closed = stroked(K::stroke_path, 6);
  closed.elements = kTriangle;
  cases.push_back({"stroke_path closed 6", closed});
  const char* fits[] = {"stretch", "contain", "cover"};
  for (const ImageFit fit : {ImageFit::stretch, ImageFit::contain, ImageFit::cover}) {
    for (const bool rounded_corners : {false, true}) {
      CanvasCommand c = testing::makeCommand(K::draw_image, 7);
      c.image = 1;
      c.dst = {0.6f, 0.3f, 14.5f, 22.75f};
      c.fit = fit;
      c.opacity = 1;
      c.sampling = ImageSampling::linear;
      if (rounded_corners) c.radii = {3, 3, 3, 3};
      cases.push_back({std::string("draw_image ") + fits[static_cast<int>(fit)] + (rounded_corners ? " rounded" : ""), c});
    }
  }
  CanvasCommand text = testing::drawText(7, "Hxg Ow|");
  text.text.size = 30;
  text.text.x = 0.4f;
  text.text.y = 26.6f;
  text.text.color = {0.1f, 0.1f, 0.1f, 1};
  cases.push_back({"draw_text", text});
  struct ShadowCase {
    Point offset;
    float blur;
    float spread;
  };
  for (const ShadowCase& s : {ShadowCase{{0, 20}, 6, 0}, ShadowCase{{3, -4}, 14, 3}, ShadowCase{{-5, 2}, 0, -2}}) {
    CanvasCommand c = testing::makeCommand(K::shadow, 7);
    c.rect = {0.5f, 0.5f, 18, 12};
    c.radii = {4, 4, 4, 4};
    c.offset = s.offset;
    c.blur = s.blur;
    c.spread = s.spread;
    c.color = {0.2f, 0, 0.3f, 0.7f};
    cases.push_back({"shadow blur " + std::to_string(s.blur), c});
  }
  CanvasCommand blur = testing::makeCommand(K::blur, 7);
  blur.rect = {0.5f, 0.5f, 20, 14};
  blur.radius = 4;
  cases.push_back({"blur", blur});
  return cases;
}

struct Placement {
  const char* name;
  float transform[6];
};

// Each places the command's origin near the middle of the surface.
const Placement kPlacements[] = {
    {"moved", {1, 0, 0, 1, 40.5f, 35.25f}},
    {"rotated", {0.8253356f, 0.5646425f, -0.5646425f, 0.8253356f, 55, 25.5f}},
    {"halved", {0.5f, 0, 0, 0.5f, 45.25f, 40}},
    {"quarter turn", {0, 1, -1, 0, 70, 30}},
    {"sheared", {1, 0, 0.35f, 1.2f, 38, 30}},
};

// Opaque upright stripes over the whole surface: every command shows on
// them, a blur too.
std::vector<CanvasCommand> backdrop() {
  std::vector<CanvasCommand> out;
  for (int i = 0; i < 40; ++i) {
    const float shade = i % 2 == 0 ? 0.9f : 0.3f;
    out.push_back(testing::fillRect(100 + i, {i * 3.0f, 0, 3, kHeight}, {shade, 0.6f, 1 - shade, 1}));
  }
  return out;
}

CanvasCommand transformCommand(const float (&m)[6]) {
  CanvasCommand c = testing::makeCommand(K::transform);
  std::copy(m, m + 6, c.transform);
  return c;
}

// The plan of the backdrop and the command under the placement's transform.
struct Planned {
  std::vector<RenderCommand> commands;  // the backdrop's, then the command's
  Rect bounds;                          // the command's
};

std::optional<Planned> plan(testing::RuntimeHarness& harness, const CanvasCommand& command, const Placement& p) {
  std::vector<CanvasCommand> list = backdrop();
  list.push_back(transformCommand(p.transform));
  list.push_back(command);
  Runtime& runtime = harness.runtime();
  if (!copyCanvasDisplayList(runtime.views[0].canvas.display_list, list)) return std::nullopt;
  CanvasFrameInputs inputs;
  inputs.width = kWidth;
  inputs.height = kHeight;
  inputs.scale = 1;
  inputs.force_full = 1;
  const Result<CanvasFrame> frame = planCanvasFrameForView(runtime, 0, inputs);
  if (!frame || frame->pass.commands.empty() || frame->pass.commands.back().key != command.diff_id) return std::nullopt;
  Planned out{{frame->pass.commands.begin(), frame->pass.commands.end()}, frame->pass.commands.back().bounds};
  return out;
}

// Where two buffers differ outside `inside` (pixels [x0, x1) × [y0, y1)),
// as "(x, y)" of the first and a count; empty when nowhere.
std::string outside(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint64_t width,
                    double x0, double y0, double x1, double y1) {
  std::uint64_t count = 0;
  std::string first;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    if (std::equal(a.begin() + i, a.begin() + i + 4, b.begin() + i)) continue;
    const std::uint64_t x = i / 4 % width;
    const std::uint64_t y = i / 4 / width;
    if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
    if (count++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  }
  return count == 0 ? std::string() : std::to_string(count) + " pixels, first " + first;
}

int largestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int largest = a.size() == b.size() ? 0 : 255;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

// The reference renderer: the render commands scaled to device pixels.
std::vector<std::uint8_t> referencePixels(std::span<const RenderCommand> commands, float scale,
                                          const std::vector<ReferenceImage>& images) {
  const auto w = static_cast<std::uint64_t>(std::ceil(kWidth * scale));
  const auto h = static_cast<std::uint64_t>(std::ceil(kHeight * scale));
  std::vector<std::uint8_t> pixels(w * h * 4, 0);
  std::vector<std::uint8_t> scratch(pixels.size());
  ReferenceRenderSurface surface = *ReferenceRenderSurface::make(w, h, pixels, scratch, images);
  for (const RenderCommand& c : commands) EXPECT_TRUE(renderCommand(surface, referenceScaledCommand(c, scale), std::nullopt));
  return pixels;
}

// The surface's painter: the commands as a packet's, drawn in one full pass
// at `scale`, each through the raster cache under a key of its own when
// `keyed` (a command with a transform is drawn directly all the same).
std::vector<std::uint8_t> surfacePixels(SurfaceCanvasState& state, std::span<const RenderCommand> commands, float scale,
                                        bool keyed) {
  const auto w = static_cast<std::uint64_t>(std::ceil(kWidth * scale));
  const auto h = static_cast<std::uint64_t>(std::ceil(kHeight * scale));
  std::vector<PacketValue> records;
  std::vector<PacketValue> keys;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    records.push_back(canvas_packet::command(commands[i]));
    keys.push_back(PacketValue::exact(i + 1));
  }
  const PacketValue key_list = PacketValue::array(keys);
  std::vector<std::uint8_t> pixels(w * h * 4, 0);
  rasterCacheWipe(state);
  rasterCacheEnsure(state, scale, w, h);
  PacketRenderPass pass;
  pass.scale = scale;
  pass.clear_color = {0, 0, 0, 0};
  pass.full_surface_pass = true;
  EXPECT_EQ(drawPacketCommands(state, records, keyed ? &key_list : nullptr, pixels.data(), w, h, pass), 1);
  return pixels;
}

TEST(DrawnBounds, NoPaintingPassesTheBoundsOfAnyKindOnEitherPainter) {
  (void)ensureTransferTables();
  testing::RuntimeHarness harness;
  RuntimeView& view = harness.addView(1, "canvas", ViewKind::gpu_surface);
  view.frame = {0, 0, kWidth, kHeight};
  view.gpu_width = kWidth;
  view.gpu_height = kHeight;
  const std::vector<testing::TestImage> images = testing::testImages();
  const std::vector<ReferenceImage> reference_images = testing::referenceImages(images);
  SurfaceCanvasState state;
  state.now_ns = [] { return std::uint64_t{0}; };
  for (const testing::TestImage& image : images) state.image_cache.put(image.id, testing::surfaceImage(image));
  const std::vector<CanvasCommand> stripes = backdrop();
  std::uint64_t checked = 0;
  for (const KindCase& c : kindCases()) {
    for (const Placement& p : kPlacements) {
      const std::optional<Planned> planned = plan(harness, c.command, p);
      ASSERT_TRUE(planned) << c.name << " " << p.name;
      const std::span<const RenderCommand> all = planned->commands;
      const std::span<const RenderCommand> under = all.first(all.size() - 1);
      for (const float scale : {1.0f, 1.5f, 2.0f}) {
        const std::string where = c.name + " " + p.name + " at scale " + std::to_string(scale);
        const auto w = static_cast<std::uint64_t>(std::ceil(kWidth * scale));
        const auto h = static_cast<std::uint64_t>(std::ceil(kHeight * scale));
        const Rect b = planned->bounds;
        // The screenshot's pixels are those the scaled bounds touch.
        EXPECT_EQ(outside(referencePixels(under, scale, reference_images), referencePixels(all, scale, reference_images),
                          w, std::floor(b.x * scale), std::floor(b.y * scale), std::ceil((b.x + b.width) * scale),
                          std::ceil((b.y + b.height) * scale)),
                  "")
            << "screenshot: " << where;
        // The surface's, those of the bounds snapped outwards to pixels.
        const stand_in::Rect snapped = TeskarPacketAlignRectToPixels(w, h, {b.x, b.y, b.width, b.height}, scale);
        const std::vector<std::uint8_t> before = surfacePixels(state, under, scale, false);
        const std::vector<std::uint8_t> direct = surfacePixels(state, all, scale, false);
        const std::vector<std::uint8_t> cached = surfacePixels(state, all, scale, true);
        EXPECT_NE(before, direct) << "draws nothing: " << where;
        EXPECT_EQ(outside(before, direct, w, snapped.x * scale, snapped.y * scale, (snapped.x + snapped.width) * scale,
                          (snapped.y + snapped.height) * scale),
                  "")
            << "surface: " << where;
        // A cached command is drawn into its own raster and blended from
        // there: each blend may round one step apart, no more, and nothing
        // the direct draw paints is cut from the raster.
        EXPECT_LE(largestDifference(direct, cached), 1) << "surface, cached and direct: " << where;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, kindCases().size() * std::size(kPlacements) * 3);
}

}  // namespace
}  // namespace teskar
