// Every command kind, planned under a transform and drawn at backing scales
// 1, 1.5 and 2 by both painters (the reference renderer of screenshots and
// the GPU surface's CPU painter, directly and through its raster cache):
// no pixel changes outside the bounds the plan gives the command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "teskar/canvas/display_list.hpp"
#include "teskar/canvas/model/canvas_command_fixture.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/canvas/model/retained_display_list.hpp"
#include "teskar/canvas/registered_faces_fixture.hpp"
#include "teskar/canvas/test_images_fixture.hpp"
#include "teskar/canvas/text_cases_fixture.hpp"
#include "teskar/interaction/widget_install.hpp"
#include "teskar/host/macos/surface/canvas_packet_fixture.hpp"
#include "teskar/host/macos/surface/packet_render.hpp"
#include "teskar/host/macos/surface/raster_cache.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_surface.hpp"
#include "teskar/reference/transfer_tables.hpp"
#include "teskar/runtime/runtime.hpp"
#include "teskar/widgets/text_draw_form.hpp"
#include "tests/support/runtime_harness.hpp"
#include "tests/support/widget_tree_builder.hpp"

namespace teskar {
namespace {

using K = CanvasCommandKind;

// The surface a command is planned for and drawn on, in points.
struct SurfaceSize {
  float width = 120;
  float height = 100;

  std::uint64_t pixelWidth(float scale) const { return static_cast<std::uint64_t>(std::ceil(width * scale)); }
  std::uint64_t pixelHeight(float scale) const { return static_cast<std::uint64_t>(std::ceil(height * scale)); }
};

constexpr SurfaceSize kShapeSurface{};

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
std::vector<CanvasCommand> backdrop(const SurfaceSize& size) {
  std::vector<CanvasCommand> out;
  for (int i = 0; i * 3.0f < size.width; ++i) {
    const float shade = i % 2 == 0 ? 0.9f : 0.3f;
    out.push_back(testing::fillRect(1000 + i, {i * 3.0f, 0, 3, size.height}, {shade, 0.6f, 1 - shade, 1}));
  }
  return out;
}

CanvasCommand transformCommand(const float (&m)[6]) {
  CanvasCommand c = testing::makeCommand(K::transform);
  std::copy(m, m + 6, c.transform);
  return c;
}

// The plan of the backdrop (when `with_backdrop`) and the command under the
// transform.
struct Planned {
  std::vector<RenderCommand> commands;  // the backdrop's, then the command's
  Rect bounds;                          // the command's
};

std::optional<Planned> plan(testing::RuntimeHarness& harness, const CanvasCommand& command, const float (&transform)[6],
                            const SurfaceSize& size = kShapeSurface, bool with_backdrop = true) {
  std::vector<CanvasCommand> list = with_backdrop ? backdrop(size) : std::vector<CanvasCommand>{};
  list.push_back(transformCommand(transform));
  list.push_back(command);
  Runtime& runtime = harness.runtime();
  if (!copyCanvasDisplayList(runtime.views[0].canvas.display_list, list)) return std::nullopt;
  CanvasFrameInputs inputs;
  inputs.width = size.width;
  inputs.height = size.height;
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
  const std::uint8_t* pa = a.data();
  const std::uint8_t* pb = b.data();
  for (std::size_t i = 0; i + 4 <= std::min(a.size(), b.size()); i += 4) {
    if (std::memcmp(pa + i, pb + i, 4) == 0) continue;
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
                                          const std::vector<ReferenceImage>& images,
                                          const SurfaceSize& size = kShapeSurface) {
  const std::uint64_t w = size.pixelWidth(scale);
  const std::uint64_t h = size.pixelHeight(scale);
  std::vector<std::uint8_t> pixels(w * h * 4, 0);
  std::vector<std::uint8_t> scratch(pixels.size());
  ReferenceRenderSurface surface = *ReferenceRenderSurface::make(w, h, pixels, scratch, images);
  for (const RenderCommand& c : commands) EXPECT_TRUE(renderCommand(surface, referenceScaledCommand(c, scale), std::nullopt));
  return pixels;
}

std::vector<PacketValue> packetRecords(std::span<const RenderCommand> commands) {
  std::vector<PacketValue> records;
  for (const RenderCommand& c : commands) records.push_back(canvas_packet::command(c));
  return records;
}

// The surface's painter: packet command records drawn in one full pass at
// `scale`, each through the raster cache under a key of its own when
// `keyed` (a command with a transform is drawn directly all the same).
std::vector<std::uint8_t> surfacePixels(SurfaceCanvasState& state, const std::vector<PacketValue>& records, float scale,
                                        bool keyed, const SurfaceSize& size = kShapeSurface) {
  const std::uint64_t w = size.pixelWidth(scale);
  const std::uint64_t h = size.pixelHeight(scale);
  std::vector<PacketValue> keys;
  for (std::size_t i = 0; i < records.size(); ++i) keys.push_back(PacketValue::exact(i + 1));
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

// A view of `size` to plan on, and a surface's state to draw with.
class DrawnBounds : public ::testing::Test {
 protected:
  void useSurface(const SurfaceSize& size) {
    (void)ensureTransferTables();
    RuntimeView& view = harness.addView(1, "canvas", ViewKind::gpu_surface);
    view.frame = {0, 0, size.width, size.height};
    view.gpu_width = size.width;
    view.gpu_height = size.height;
    state.now_ns = [] { return std::uint64_t{0}; };
  }

  testing::RuntimeHarness harness;
  SurfaceCanvasState state;
};

TEST_F(DrawnBounds, NoPaintingPassesTheBoundsOfAnyKindOnEitherPainter) {
  useSurface(kShapeSurface);
  const std::vector<testing::TestImage> images = testing::testImages();
  const std::vector<ReferenceImage> reference_images = testing::referenceImages(images);
  for (const testing::TestImage& image : images) state.image_cache.put(image.id, testing::surfaceImage(image));
  std::uint64_t checked = 0;
  for (const KindCase& c : kindCases()) {
    for (const Placement& p : kPlacements) {
      const std::optional<Planned> planned = plan(harness, c.command, p.transform);
      ASSERT_TRUE(planned) << c.name << " " << p.name;
      const std::span<const RenderCommand> all = planned->commands;
      const std::span<const RenderCommand> under = all.first(all.size() - 1);
      for (const float scale : {1.0f, 1.5f, 2.0f}) {
        const std::string where = c.name + " " + p.name + " at scale " + std::to_string(scale);
        const std::uint64_t w = kShapeSurface.pixelWidth(scale);
        const std::uint64_t h = kShapeSurface.pixelHeight(scale);
        const Rect b = planned->bounds;
        // The screenshot's pixels are those the scaled bounds touch.
        EXPECT_EQ(outside(referencePixels(under, scale, reference_images), referencePixels(all, scale, reference_images),
                          w, std::floor(b.x * scale), std::floor(b.y * scale), std::ceil((b.x + b.width) * scale),
                          std::ceil((b.y + b.height) * scale)),
                  "")
            << "screenshot: " << where;
        // The surface's, those of the bounds snapped outwards to pixels.
        const stand_in::Rect snapped = TeskarPacketAlignRectToPixels(w, h, {b.x, b.y, b.width, b.height}, scale);
        const std::vector<std::uint8_t> before = surfacePixels(state, packetRecords(under), scale, false);
        const std::vector<std::uint8_t> direct = surfacePixels(state, packetRecords(all), scale, false);
        const std::vector<std::uint8_t> cached = surfacePixels(state, packetRecords(all), scale, true);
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

// --- Text ----------------------------------------------------------------------------

// Texts as the widgets of an application lay them out (labels shortened or
// cut at their width, blocks wrapped by word or character, single lines),
// in the canvas font ids, planned and drawn by both painters. A surface
// draws a text with options in a box of its own or line by line: neither
// may paint outside the text's bounds, nor may the screenshot's renderer
// when nothing confines it to them.

constexpr SurfaceSize kTextSurface{200, 150};

const Placement kTextPlacements[] = {
    {"moved", {1, 0, 0, 1, 12.5f, 20.25f}},
    {"rotated", {0.9553365f, 0.2955202f, -0.2955202f, 0.9553365f, 30, 8}},
    {"halved", {0.5f, 0, 0, 0.5f, 30.25f, 40}},
    {"sheared", {1, 0, 0.35f, 1.2f, 6, 12}},
};

// The text's record as a surface is sent it, in `form`, with no bounds of
// its own: what the surface paints when nothing confines it.
PacketValue unconfined(const RenderCommand& command, canvas_packet::TextForm form) {
  RenderCommand copy = command;
  PacketValue record = canvas_packet::command(copy, form);
  std::vector<PacketMember> members;
  for (const PacketMember& m : record.members()) {
    if (m.key != "bounds") members.push_back(m);
  }
  return PacketValue::record(std::move(members));
}

// What the painters draw for a text outside its planned bounds; empty when
// nothing.
std::string textOutside(SurfaceCanvasState& state, const Planned& planned, float scale) {
  const SurfaceSize& size = kTextSurface;
  const std::uint64_t w = size.pixelWidth(scale);
  const std::uint64_t h = size.pixelHeight(scale);
  const Rect b = planned.bounds;
  // The text alone on a clear surface: every pixel it paints changes.
  const std::vector<std::uint8_t> clear(w * h * 4, 0);
  const RenderCommand& text = planned.commands.back();
  std::string found;
  const auto note = [&](const std::string& painter, const std::string& where) {
    if (!where.empty()) found += painter + ": " + where + "; ";
  };
  // The screenshot's renderer, free to draw over the whole surface (within
  // the command's clip, which it takes from the bounds).
  RenderCommand free = text;
  free.bounds = text.clip_present != 0 ? text.clip : Rect{0, 0, size.width, size.height};
  note("screenshot", outside(clear, referencePixels({&free, 1}, scale, {}, size), w, std::floor(b.x * scale),
                             std::floor(b.y * scale), std::ceil((b.x + b.width) * scale),
                             std::ceil((b.y + b.height) * scale)));
  const stand_in::Rect snapped = TeskarPacketAlignRectToPixels(w, h, {b.x, b.y, b.width, b.height}, scale);
  const bool has_options = text.command.text.has_options != 0;
  for (const canvas_packet::TextForm form : {canvas_packet::TextForm::box, canvas_packet::TextForm::lines}) {
    if (form == canvas_packet::TextForm::lines && !has_options) continue;
    const char* name = form == canvas_packet::TextForm::box ? (has_options ? "surface box" : "surface line")
                                                            : "surface lines";
    note(name, outside(clear, surfacePixels(state, {unconfined(text, form)}, scale, false, size), w, snapped.x * scale,
                       snapped.y * scale, (snapped.x + snapped.width) * scale, (snapped.y + snapped.height) * scale));
  }
  return found;
}

TEST_F(DrawnBounds, NoTextPaintsPastItsBoundsOnEitherPainterInAnyWayASurfaceDrawsIt) {
  useSurface(kTextSurface);
  std::uint64_t checked = 0;
  for (const testing::TextCase& c : testing::textCases()) {
    CanvasCommand command = testing::makeCommand(K::draw_text, 7);
    command.text = c.run;
    for (const Placement& p : kTextPlacements) {
      const std::optional<Planned> planned = plan(harness, command, p.transform, kTextSurface, false);
      ASSERT_TRUE(planned) << c.name << " " << p.name;
      for (const float scale : {1.0f, 1.5f, 2.0f, 3.0f}) {
        EXPECT_EQ(textOutside(state, *planned, scale), "") << c.name << " " << p.name << " at scale " << scale;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, testing::textCases().size() * std::size(kTextPlacements) * 4);
}

// Texts in faces an application registers under ids of its own, which a
// surface draws in place of the embedded ones (registered_faces_fixture.hpp):
// every case above and lines and blocks at sizes 6 and 72, each planned
// once, at the placements and scales in turn, painted by neither painter
// outside its bounds in any way a surface draws it.
TEST_F(DrawnBounds, TextsInRegisteredFacesPaintOnlyInsideTheirBounds) {
  useSurface(kTextSurface);
  const std::vector<testing::RegisteredFace> faces = testing::registeredFaces(61);
  ASSERT_TRUE(testing::registerFaces(faces));
  static constexpr float kScales[] = {1, 1.5f, 2, 3};
  std::uint64_t turn = 0;
  for (const testing::RegisteredFace& face : faces) {
    for (const testing::TextCase& c : testing::textCasesInFace(face)) {
      CanvasCommand command = testing::makeCommand(K::draw_text, 7);
      command.text = c.run;
      const Placement& p = kTextPlacements[turn / std::size(kScales) % std::size(kTextPlacements)];
      const float scale = kScales[turn % std::size(kScales)];
      ++turn;
      const std::optional<Planned> planned = plan(harness, command, p.transform, kTextSurface, false);
      ASSERT_TRUE(planned) << c.name << " " << p.name;
      EXPECT_EQ(textOutside(state, *planned, scale), "") << c.name << " " << p.name << " at scale " << scale;
    }
  }
  EXPECT_GT(turn, 4 * testing::textCases().size());
}

// The texts an application's widgets draw: labels of buttons too narrow
// for them in each alignment, checkbox and badge labels, a text block, a
// text area's wrapped text and an alert's title and message.
TEST_F(DrawnBounds, WidgetTextsPaintOnlyInsideTheirBounds) {
  useSurface(kTextSurface);
  std::vector<WidgetLayoutNode> tree =
      layoutTree({{0, WidgetKind::column, 1, {0, 0, 200, 150}},
                  {1, WidgetKind::button, 2, {4, 4, 85, 22}, "WARNING: DISK ALMOST FULL"},
                  {1, WidgetKind::button, 3, {100, 4, 90, 22}, "Save changes now"},
                  {1, WidgetKind::button, 4, {4, 30, 70, 22}, "Cancel all the jobs"},
                  {1, WidgetKind::checkbox, 5, {80, 30, 110, 18}, "Remember this choice forever"},
                  {1, WidgetKind::badge, 6, {4, 56, 60, 16}, "New items"},
                  {1, WidgetKind::text, 7, {70, 56, 120, 18}, "Free space on Macintosh HD"},
                  {1, WidgetKind::text_area, 8, {4, 76, 90, 70}, "Disk almost full. Remove backups to keep working."},
                  {1, WidgetKind::alert, 9, {100, 76, 96, 70}, "Storage is running out on this disk"}});
  tree[3].node.text_alignment = 1;
  tree[4].node.text_alignment = 2;
  tree[7].node.size = WidgetSize::title;
  ASSERT_TRUE(installCanvasWidgetTree(harness.runtime(), 0, tree));
  CanvasFrameInputs inputs;
  inputs.width = kTextSurface.width;
  inputs.height = kTextSurface.height;
  inputs.scale = 1;
  const Result<CanvasFrame> frame = planCanvasFrameForView(harness.runtime(), 0, inputs);
  ASSERT_TRUE(frame);
  std::uint64_t texts = 0;
  for (const RenderCommand& command : frame->pass.commands) {
    if (command.command.kind != K::draw_text) continue;
    ++texts;
    const Planned planned{{command}, command.bounds};
    for (const float scale : {1.0f, 1.5f, 2.0f, 3.0f}) {
      EXPECT_EQ(textOutside(state, planned, scale), "") << "\"" << command.command.text.text << "\" at scale " << scale;
    }
  }
  EXPECT_GE(texts, 8u);
}

// Random texts in every canvas font id, size, layout and placement, from
// pieces that reach far: accents and stacked marks, wide and missing
// glyphs, box drawing, tabs and line breaks.
class RandomTexts {
 public:
  explicit RandomTexts(std::uint32_t seed) : random_(seed) {}

  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }
  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }

  std::string text() {
    static constexpr std::string_view kPieces[] = {
        "W", "i", "g", "Q", "j", "|", "l", "m", " ", " ", "  ", "\t", "\n", ".", "-", "Save", "Wide ", "yjpq",
        "\xC3\xA9", "\xC3\x85", "\xCC\x81", "\xCC\x88\xCC\x83\xCC\x84", "\xCD\xA1", "\xE2\x80\xA6",
        "\xE6\xBC\xA2", "\xF0\x9F\x98\x80", "\xE2\x86\x92", "\xE2\x94\x80\xE2\x94\xBC", "\xEF\xBF\xBD"};
    std::string out;
    const int pieces = 1 + below(24);
    for (int i = 0; i < pieces; ++i) out += kPieces[below(static_cast<int>(std::size(kPieces)))];
    return out;
  }

  TextRun run(std::string_view text) {
    const std::uint64_t font = 1 + static_cast<std::uint64_t>(below(6));
    const TextRun r = testing::textRun(font, below(4) == 0 ? uniform(9, 48) : uniform(9, 20), text);
    if (below(5) == 0) return r;
    static constexpr float kWidths[] = {0, 12, 40, 85, 130};
    const float max_width = kWidths[below(5)] + (below(2) == 0 ? 0 : uniform(0, 30));
    const auto wrap = static_cast<TextWrap>(below(3));
    const auto alignment = static_cast<TextAlignment>(below(3));
    const auto overflow = static_cast<TextOverflow>(below(2));
    return testing::laidOut(r, max_width, wrap, alignment, overflow, below(3) == 0 ? uniform(6, 40) : 0);
  }

  void placement(float (&m)[6]) {
    const float angle = below(3) == 0 ? uniform(-0.6f, 0.6f) : 0;
    const float scale = below(4) == 0 ? uniform(0.5f, 1.5f) : 1;
    const float values[6] = {scale * std::cos(angle), scale * std::sin(angle), -scale * std::sin(angle),
                             scale * std::cos(angle), uniform(0, 60), uniform(0, 40)};
    std::copy(values, values + 6, m);
  }

 private:
  std::mt19937 random_;
};

TEST_F(DrawnBounds, RandomTextsPaintOnlyInsideTheirBounds) {
  useSurface(kTextSurface);
  static constexpr float kScales[] = {1, 1.5f, 2, 3};
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    RandomTexts random(seed);
    for (int i = 0; i < 60; ++i) {
      const std::string text = random.text();
      CanvasCommand command = testing::makeCommand(K::draw_text, 7);
      command.text = random.run(text);
      float transform[6];
      random.placement(transform);
      const std::optional<Planned> planned = plan(harness, command, transform, kTextSurface, false);
      if (!planned) continue;  // wholly outside the surface
      const float scale = kScales[random.below(4)];
      EXPECT_EQ(textOutside(state, *planned, scale), "") << "seed " << seed << " text " << i;
    }
  }
}

// Pieces of runs as the reduced form draws a long text (the part of each
// line that can be seen, carrying the whole run's bounds): each paints only
// inside the bounds the plan gives it, so a surface confining it to them
// cuts none of its ink, and a repaint of them leaves none behind.
TEST_F(DrawnBounds, PiecesOfARunPaintOnlyInsideTheirBounds) {
  useSurface(kTextSurface);
  static constexpr float kScales[] = {1, 1.5f, 2, 3};
  std::uint64_t cut = 0;
  for (const std::uint32_t seed : {4u, 5u, 6u}) {
    RandomTexts random(seed);
    for (int i = 0; i < 40; ++i) {
      std::string text;
      for (int k = 0; k < 4; ++k) text += random.text();
      CanvasCommand command = testing::makeCommand(K::draw_text, 7);
      command.text = random.run(text);
      float transform[6];
      random.placement(transform);
      if (command.text.has_options == 0) continue;  // drawn whole in either form
      // What can be seen: a box the lines pass across.
      const Rect clip{random.uniform(0, 80), random.uniform(0, 60), random.uniform(8, 90), random.uniform(8, 80)};
      const TextDrawArea area{affineOf(transform), clip, {0, 0, kTextSurface.width, kTextSurface.height}};
      std::vector<CanvasCommand> items(512);
      Builder builder;
      startBuilder(builder, items);
      ASSERT_TRUE(appendTextInPieces(builder, command, area, {.widget_id = 7, .run = 0}));
      for (const CanvasCommand& piece : builtCommands(builder)) {
        if (piece.text.text.size() == command.text.text.size()) continue;
        const std::optional<Planned> planned = plan(harness, piece, transform, kTextSurface, false);
        if (!planned) continue;  // nothing of it on the surface
        const float scale = kScales[random.below(4)];
        EXPECT_EQ(textOutside(state, *planned, scale), "")
            << "seed " << seed << " text " << i << " piece \"" << piece.text.text << "\" at scale " << scale;
        ++cut;
      }
    }
  }
  EXPECT_GE(cut, 100u);
}

}  // namespace
}  // namespace teskar
