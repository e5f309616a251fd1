#include "teskar/host/macos/surface/composite_encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "teskar/canvas/model/display_list_ops.hpp"
#include "teskar/canvas/model/render_bounds.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/host/macos/surface/canvas_packet_fixture.hpp"
#include "teskar/host/macos/surface/composite_plan.hpp"
#include "teskar/host/macos/surface/gpu_debug_checks.hpp"
#include "teskar/host/macos/surface/gpu_shader_functions.hpp"
#include "teskar/host/macos/surface/packet_json.hpp"
#include "teskar/host/macos/surface/packet_render.hpp"
#include "teskar/reference/reference_renderer.hpp"
#include "teskar/reference/render_surface.hpp"
#include "teskar/reference/transfer_tables.hpp"

namespace teskar {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

std::string rect4(double x, double y, double w, double h) {
  return "[" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h) + "]";
}

// A solid fill; opacity below 1 sends it down the raster road.
std::string fill(double x, double y, double w, double h, const std::string& rgba, double opacity = 1) {
  const std::string r = rect4(x, y, w, h);
  return R"({"kind":"fill_rect_solid","bounds":)" + r + R"(,"opacity":)" + std::to_string(opacity) +
         R"(,"shape":{"kind":"rect","rect":)" + r + R"(},"paint":{"kind":"color","color":[)" + rgba + "]}}";
}

std::string blur(double x, double y, double w, double h, double radius) {
  return R"({"kind":"blur","bounds":)" + rect4(x, y, w, h) + R"(,"effect":{"kind":"blur","rect":)" +
         rect4(x, y, w, h) + R"(,"radius":)" + std::to_string(radius) + "}}";
}

// A compositor on the stand-in GPU drawing into a W × H render target.
struct Compositor : testing::Test {
  Compositor() {
    state.now_ns = [] { return std::uint64_t{0}; };
    EXPECT_TRUE(ensureCompositorObjects(state, gpu));
  }

  std::shared_ptr<stand_in::Texture> target(std::uint64_t w = 100, std::uint64_t h = 100) {
    return device->newTexture({stand_in::kPixelFormatRGBA8Unorm, w, h, false,
                               stand_in::kTextureUsageRenderTarget | stand_in::kTextureUsageShaderRead,
                               stand_in::kStorageModeShared});
  }

  // Composites the commands (a JSON array) with keys (a JSON array or "").
  std::int64_t composite(const std::shared_ptr<stand_in::Texture>& into, const std::string& commands,
                         const std::string& keys = "", std::optional<CompositeCall> given = std::nullopt) {
    CompositeCall call = given.value_or(full());
    packet = decodeJsonPacket(R"({"commands":)" + commands + (keys.empty() ? "" : R"(,"keys":)" + keys) + "}")
                 .value_or(PacketValue{});
    call.commands = packet.find("commands") ? packet.find("commands")->items() : std::span<const PacketValue>{};
    call.keys = packet.find("keys");
    return compositePacketCommands(state, gpu, into, call);
  }
  static CompositeCall full(double scale = 1) {
    CompositeCall call;
    call.scale = scale;
    call.clear_color = {0, 0, 0, 1};
    call.full_surface_pass = true;
    return call;
  }

  stand_in::World world{true};
  std::shared_ptr<stand_in::Device> device = world.gpu().createSystemDefaultDevice();
  std::shared_ptr<stand_in::CommandQueue> queue = device->newCommandQueue();
  CompositeGpu gpu{device.get(), queue.get()};
  SurfaceCanvasState state;
  PacketValue packet;
};

TEST_F(Compositor, ObjectsAreMadeOnceAndNeedUnifiedMemory) {
  EXPECT_EQ(state.compositor.blend_pipeline->descriptor().label, kCompositeBlendLabel);
  EXPECT_TRUE(state.compositor.blend_pipeline->descriptor().blending_enabled);
  EXPECT_FALSE(state.compositor.opaque_pipeline->descriptor().blending_enabled);
  EXPECT_EQ(state.compositor.flat_texture->rgbaAt(0, 0), (Rgba{0, 0, 0, 0}));
  const auto compiles = world.gpu().libraryCompiles();
  EXPECT_TRUE(ensureCompositorObjects(state, gpu));
  EXPECT_EQ(world.gpu().libraryCompiles(), compiles);

  SurfaceCanvasState fresh;
  world.gpu().setUnifiedMemory(false);
  EXPECT_FALSE(ensureCompositorObjects(fresh, gpu));
  world.gpu().setUnifiedMemory(true);
  world.gpu().setCompileFails(true);
  EXPECT_FALSE(ensureCompositorObjects(fresh, gpu));
  EXPECT_FALSE(fresh.compositor.blend_pipeline);  // nothing kept: the next call tries again
  world.gpu().setCompileFails(false);
  EXPECT_TRUE(ensureCompositorObjects(fresh, gpu));
}

TEST_F(Compositor, FlatQuadsAndRasterQuadsLandWhereTheyShould) {
  auto into = target();
  ASSERT_EQ(composite(into, "[" + fill(20, 20, 40, 40, "1,0,0,1") + "," + fill(50, 50, 20, 20, "0,0,1,1", 0.5) + "]"),
            1);
  EXPECT_EQ(into->rgbaAt(20, 20), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(into->rgbaAt(19, 20), (Rgba{0, 0, 0, 255}));  // the clear colour
  EXPECT_EQ(into->rgbaAt(59, 30), (Rgba{255, 0, 0, 255}));
  // Half-transparent blue over red, premultiplied source-over: the raster
  // holds alpha 128, so 255 × (1 − 128/255) leaves 127 of the red.
  EXPECT_EQ(into->rgbaAt(55, 55), (Rgba{127, 0, 128, 255}));
  EXPECT_EQ(into->rgbaAt(65, 65), (Rgba{0, 0, 128, 255}));
  EXPECT_EQ(state.counters.drawn, 2u);
  EXPECT_EQ(state.counters.direct, 2u);  // one flat quad, one scratch raster
  EXPECT_EQ(state.compositor.quad_count, 2u);
  EXPECT_EQ(state.compositor.bind_count, 2u);
}

TEST_F(Compositor, AnUnknownKindEndsTheCompositeBeforeAnythingIsEncoded) {
  auto into = target();
  into->fill({0, 1, 0, 1});
  const auto committed = world.gpu().committedCount();
  EXPECT_EQ(composite(into, "[" + fill(0, 0, 10, 10, "1,0,0,1") + R"(,{"kind":"sparkle"}])"), 0);
  EXPECT_EQ(world.gpu().committedCount(), committed);
  EXPECT_EQ(into->rgbaAt(5, 5), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(state.counters.drawn, 1u);  // the partial classification
}

TEST_F(Compositor, PartialPassClearsEachRegionAndDrawsACommandOncePerRegion) {
  auto into = target();
  into->fill({0, 1, 0, 1});
  CompositeCall call = full();
  call.full_surface_pass = false;
  call.has_scissor = true;
  call.scissor_rect = {0, 0, 100, 100};
  const std::vector<stand_in::Rect> dirty{{0, 0, 10, 10}, {30, 30, 10, 10}};
  call.dirty_rects = dirty;
  call.clear_color = {1, 1, 1, 0.5};
  ASSERT_EQ(composite(into, "[" + fill(0, 0, 40, 40, "1,0,0,1", 0.5) + "]", "", call), 1);
  // Two region clears and the fill under each scissor.
  EXPECT_EQ(state.compositor.quad_count, 4u);
  EXPECT_EQ(state.compositor.bind_count, 2u);  // copy for the clears, blend for the fill
  EXPECT_EQ(into->rgbaAt(20, 20), (Rgba{0, 255, 0, 255}));  // outside both regions
  // The premultiplied clear (128, 128, 128, 128) under half red.
  EXPECT_EQ(into->rgbaAt(5, 5), (Rgba{192, 64, 64, 192}));
  EXPECT_EQ(into->rgbaAt(35, 35), (Rgba{192, 64, 64, 192}));
}

TEST_F(Compositor, AFullPassWithoutClearingDrawsOverTheOldContent) {
  auto into = target();
  into->fill({0, 1, 0, 1});
  CompositeCall call = full();
  call.full_surface_pass = false;  // no scissor either: every command over the whole surface
  ASSERT_EQ(composite(into, "[" + fill(0, 0, 10, 10, "1,0,0,1") + "]", "", call), 1);
  EXPECT_EQ(into->rgbaAt(5, 5), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(into->rgbaAt(50, 50), (Rgba{0, 255, 0, 255}));
}

TEST_F(Compositor, ABlurSplitsTheWorkIntoTwoCommandBuffers) {
  auto into = target();
  const auto committed = world.gpu().committedCount();
  const std::string commands = "[" + fill(0, 0, 50, 100, "1,1,1,1") + "," + blur(40, 0, 20, 100, 3) + "," +
                               fill(80, 0, 20, 100, "0,0,1,1") + "]";
  ASSERT_EQ(composite(into, commands), 1);
  EXPECT_EQ(world.gpu().committedCount(), committed + 2);
  // Blurred across the edge, the items before and after in place.
  EXPECT_EQ(into->rgbaAt(10, 50), (Rgba{255, 255, 255, 255}));
  const Rgba edge = into->rgbaAt(50, 50);
  EXPECT_GT(edge[0], 0);
  EXPECT_LT(edge[0], 255);
  EXPECT_EQ(into->rgbaAt(90, 50), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(state.counters.direct, 3u);
  EXPECT_EQ(state.compositor.quad_count, 3u);  // two fills and the write-back
}

TEST_F(Compositor, AFailedBlurStageKeepsTheWorkBeforeItAndInvalidatesTheContent) {
  auto into = target();
  state.compositor.content_valid = true;
  world.gpu().setTextureCreationFails(true);  // the blurred rectangle gets no texture
  const std::string commands = "[" + fill(0, 0, 100, 100, "1,0,0,1") + "," + blur(0, 0, 50, 50, 2) + "," +
                               fill(0, 0, 100, 100, "0,0,1,1") + "]";
  EXPECT_EQ(composite(into, commands), -1);
  world.gpu().setTextureCreationFails(false);
  EXPECT_FALSE(state.compositor.content_valid);
  EXPECT_EQ(into->rgbaAt(70, 70), (Rgba{255, 0, 0, 255}));  // committed before the blur
}

TEST_F(Compositor, TheSameCommandObjectTwiceIsAFillThenAHit) {
  auto into = target();
  const std::string commands = "[" + fill(10, 10, 20, 20, "0,1,0,1", 0.5) + "]";
  packet = decodeJsonPacket(R"({"commands":)" + commands + R"(,"keys":[9]})").value_or(PacketValue{});
  CompositeCall call = full();
  call.commands = packet.find("commands")->items();
  call.keys = packet.find("keys");
  ASSERT_EQ(compositePacketCommands(state, gpu, into, call), 1);
  EXPECT_EQ(state.counters.fills, 1u);
  EXPECT_EQ(state.counters.hits, 0u);
  ASSERT_EQ(compositePacketCommands(state, gpu, into, call), 1);
  EXPECT_EQ(state.counters.hits, 1u);
  EXPECT_EQ(state.counters.fills, 0u);
  EXPECT_EQ(into->rgbaAt(15, 15), (Rgba{0, 128, 0, 255}));
  // Equal content in a new object misses and replaces the entry.
  ASSERT_EQ(composite(into, commands, "[9]"), 1);
  EXPECT_EQ(state.counters.fills, 1u);
}

TEST_F(Compositor, ScratchRasterKeepsItsMarginInARoundedTexture) {
  state.has_color_space = true;
  const PacketValue command =
      decodeJsonPacket(fill(10, 10, 5, 5, "1,0,0,1", 0.5)).value_or(PacketValue{});
  CompositePixelRect region;
  auto texture = compositeScratchTextureForCommand(state, *device, command, std::nullopt, {100, 100, 1}, std::nullopt,
                                                   region);
  ASSERT_TRUE(texture);
  EXPECT_EQ(region, (CompositePixelRect{9, 9, 7, 7}));
  EXPECT_EQ(texture->width(), 64u);
  EXPECT_EQ(texture->height(), 64u);
  EXPECT_EQ(texture->rgbaAt(0, 0), (Rgba{0, 0, 0, 0}));  // the margin
  EXPECT_EQ(texture->rgbaAt(1, 1), (Rgba{128, 0, 0, 128}));
}

TEST_F(Compositor, ARepeatedKeyDoesNotShareItsScratchTexture) {
  // Two rasters under one key in one packet: each shows its own pixels.
  auto into = target();
  const std::string commands =
      "[" + fill(0, 0, 10, 10, "1,0,0,1", 0.5) + "," + fill(50, 50, 10, 10, "0,0,1,1", 0.5) + "]";
  ASSERT_EQ(composite(into, commands, "[4,4]"), 1);
  EXPECT_EQ(into->rgbaAt(5, 5), (Rgba{128, 0, 0, 255}));
  EXPECT_EQ(into->rgbaAt(55, 55), (Rgba{0, 0, 128, 255}));
}

TEST_F(Compositor, AlignedFillsCompositeAsTheCpuPaints) {
  auto into = target();
  const std::string commands = "[" + fill(0, 0, 100, 100, "0.2,0.4,0.6,1") + "," + fill(10, 20, 30, 40, "1,0.5,0,1") +
                               "," + fill(30, 30, 40, 10, "0,0,1,1") + "]";
  ASSERT_EQ(composite(into, commands), 1);
  std::vector<std::uint8_t> cpu(100 * 100 * 4);
  PacketRenderPass pass;
  pass.clear_color = {0, 0, 0, 1};
  pass.full_surface_pass = true;
  ASSERT_EQ(drawPacketCommands(state, packet.find("commands")->items(), nullptr, cpu.data(), 100, 100, pass), 1);
  EXPECT_EQ(readTextureBytes(*into), cpu);
}


// --- The compositor against the CPU render, for every kind of command ---------------------

// The alpha-weighted centre of what was painted, in points.
Point inkCentre(const std::vector<std::uint8_t>& pixels, std::uint64_t width, float scale) {
  double sum = 0, x = 0, y = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const double a = pixels[i + 3];
    sum += a;
    x += a * (static_cast<double>(i / 4 % width) + 0.5);
    y += a * (static_cast<double>(i / 4 / width) + 0.5);
  }
  if (sum == 0) return {};
  return {static_cast<float>(x / sum / scale), static_cast<float>(y / sum / scale)};
}

// The box of the painted pixels, in points.
Rect inkBox(const std::vector<std::uint8_t>& pixels, std::uint64_t width, float scale) {
  std::optional<Rect> box;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i + 3] == 0) continue;
    const Rect pixel{static_cast<float>(i / 4 % width) / scale, static_cast<float>(i / 4 / width) / scale, 1 / scale,
                     1 / scale};
    box = box ? boundingBox(*box, pixel) : pixel;
  }
  return box.value_or(Rect{});
}

// 60 × 40 points.
constexpr double kPointWidth = 60;
constexpr double kPointHeight = 40;

// An opaque backdrop for every case, in two colours so that blending and
// blurring across the seam show.
const std::string kBackdrop =
    R"({"kind":"fill_rect_solid","bounds":[0,0,30,40],"shape":{"kind":"rect","rect":[0,0,30,40]},)"
    R"("paint":{"kind":"color","color":[1,0.5,0,1]}},)"
    R"({"kind":"fill_rect_solid","bounds":[30,0,30,40],"shape":{"kind":"rect","rect":[30,0,30,40]},)"
    R"("paint":{"kind":"color","color":[0.2,0.4,0.6,1]}})";

const std::string kGradient =
    R"("paint":{"kind":"linear_gradient","start":[4,4],"end":[54,34],"stops":[)"
    R"({"offset":0,"color":[1,0,0,1]},{"offset":0.5,"color":[0,1,0,0.5]},{"offset":1,"color":[0,0,1,0.2]}]})";

struct Case {
  const char* kind;
  std::string command;  // drawn over the backdrop
  // How often the command blends one pixel: each blend of its own rounds
  // once more in the compositor's raster (see below).
  std::uint64_t blends = 1;
};

const Case kCases[] = {
    {"fill_rect_solid",
     R"({"kind":"fill_rect_solid","bounds":[10.3,5.2,30,20],"shape":{"kind":"rect","rect":[10.3,5.2,30,20]},)"
     R"("paint":{"kind":"color","color":[0.8,0.1,0.3,0.45]}})"},
    {"fill_rect_gradient",
     R"({"kind":"fill_rect_gradient","bounds":[4,4,50,30],"shape":{"kind":"rect","rect":[4,4,50,30]},)" + kGradient +
         "}"},
    {"fill_rounded_rect_solid",
     R"({"kind":"fill_rounded_rect_solid","bounds":[5,5,40,25],"opacity":0.6,)"
     R"("shape":{"kind":"rounded_rect","rect":[5,5,40,25],"radius":[6]},"paint":{"kind":"color","color":[0,0.6,0.2,1]}})"},
    {"fill_rounded_rect_gradient",
     R"({"kind":"fill_rounded_rect_gradient","bounds":[6.5,4,45,28],"opacity":0.8,)"
     R"("shape":{"kind":"rounded_rect","rect":[6.5,4,45,28],"radius":[9,3,0,12]},)" + kGradient + "}"},
    {"stroke_rect_solid",
     R"({"kind":"stroke_rect_solid","bounds":[9,9,42,22],"strokeWidth":1.25,"paint":{"kind":"color","color":[0,0,0,0.9]},)"
     R"("shape":{"kind":"stroke_rect","rect":[10.25,10.25,40,20],"radius":[3]}})"},
    {"stroke_rect_gradient",
     R"({"kind":"stroke_rect_gradient","bounds":[5,5,50,30],"strokeWidth":3.5,)"
     R"("shape":{"kind":"stroke_rect","rect":[7,7,46,26],"radius":[5]},)" + kGradient + "}"},
    {"draw_line_solid",
     R"({"kind":"draw_line_solid","bounds":[2,2,56,36],"strokeWidth":2,"paint":{"kind":"color","color":[1,1,1,0.75]},)"
     R"("shape":{"kind":"line","from":[3,37],"to":[57,3],"width":2}})"},
    {"draw_line_gradient",
     R"({"kind":"draw_line_gradient","bounds":[3,3,54,34],"strokeWidth":3,)"
     R"("shape":{"kind":"line","from":[5,6],"to":[55,34],"width":3},)" + kGradient + "}"},
    {"fill_path",
     R"({"kind":"fill_path","bounds":[5,3,50,34],"paint":{"kind":"color","color":[0.2,0.2,0.9,0.7]},)"
     R"("shape":{"kind":"path","path":[{"verb":"move_to","points":[[5,35]]},{"verb":"quad_to","points":[[30,-20],[55,35]]},)"
     R"({"verb":"close","points":[]}]}})"},
    {"stroke_path",
     R"({"kind":"stroke_path","bounds":[6,6,48,28],"strokeWidth":3.5,"cap":"round",)"
     R"("paint":{"kind":"color","color":[0.9,0.1,0.1,0.8]},"shape":{"kind":"path","path":[)"
     R"({"verb":"move_to","points":[[8,30]]},{"verb":"line_to","points":[[30,8]]},{"verb":"line_to","points":[[52,30]]}]}})"},
    {"draw_text",
     R"({"kind":"draw_text","bounds":[4,4,52,20],"text":{"color":[0.1,0.1,0.1,0.9],"text":"Hxg Ow","size":13,)"
     R"("origin":[6,19]}})"},
    // The destination's edges fall between pixel centres at every scale: an
    // image draws the pixels whose centre lies inside it, and a centre right
    // on the edge may land either side once the scratch raster's shift has
    // rounded it.
    {"draw_image",
     R"({"kind":"draw_image","bounds":[7,5,33,27],"opacity":0.85,)"
     R"("image":{"image":1,"dst":[7.6,5.4,32,26],"sampling":"linear","radius":[5,5,5,5]}})"},
    // The shadow blends twice: its blurred copy, then the shape itself in
    // the shadow colour at alpha 0.01.
    {"shadow",
     R"({"kind":"shadow","bounds":[0,0,60,40],"effect":{"kind":"shadow","rect":[15,10,25,15],"radius":[4,4,4,4],)"
     R"("offset":[3,4],"blur":6,"color":[0,0,0,0.6]}})",
     2},
    {"shadow",
     R"({"kind":"shadow","bounds":[0,0,60,40],"effect":{"kind":"shadow","rect":[12,8,30,18],"radius":[6,6,6,6],)"
     R"("offset":[2,3],"blur":14,"color":[0.2,0,0.4,0.6]}})",
     2},
    {"blur", R"({"kind":"blur","bounds":[20,5,22,30],"effect":{"kind":"blur","rect":[20,5,22,30],"radius":3}})"},
};

// How a case is drawn: as given, under a transform (never cached: the
// compositor takes a scratch raster; the bounds become the whole surface,
// which holds the moved ink), or cut by the command's own clip.
struct Variant {
  const char* name;
  const char* members;  // added to the command
  bool whole_bounds;
  bool cacheable;
};

const Variant kVariants[] = {
    {"as given", "", false, true},
    {"under a transform", R"("transform":[0.9,0.15,-0.1,0.85,4.25,2.5])", true, false},
    {"with a clip", R"("clip":[8.5,6,33,21.75])", false, true},
};

std::string varied(std::string command, const Variant& variant) {
  if (variant.whole_bounds) {
    const std::size_t at = command.find(R"("bounds":[)") + 10;
    command.replace(at, command.find(']', at) - at, "0,0,60,40");
  }
  if (*variant.members == '\0') return command;
  return command.substr(0, command.size() - 1) + "," + variant.members + "}";
}

// A 6 × 4 image of stripes and a translucent corner.
std::shared_ptr<const stand_in::Image> stripes() {
  auto image = std::make_shared<stand_in::Image>();
  image->width = 6;
  image->height = 4;
  for (std::uint64_t y = 0; y < 4; ++y) {
    for (std::uint64_t x = 0; x < 6; ++x) {
      const std::uint8_t a = (x == 0 && y == 0) ? 90 : 255;
      const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(x % 2 ? 240 : 20), static_cast<std::uint8_t>(40 * y),
                                    static_cast<std::uint8_t>(200 - 30 * x), a};
      image->rgba.insert(image->rgba.end(), rgba, rgba + 4);
    }
  }
  return image;
}

// Composites the packet and renders it on the CPU, both as full passes at
// `scale` over white, and compares the two.
PixelComparison compareWithCpu(Compositor& c, const std::string& commands, bool keyed, double scale) {
  const auto width = static_cast<std::uint64_t>(std::ceil(kPointWidth * scale));
  const auto height = static_cast<std::uint64_t>(std::ceil(kPointHeight * scale));
  auto into = c.target(width, height);
  CompositeCall call = Compositor::full(scale);
  call.clear_color = {1, 1, 1, 1};
  EXPECT_EQ(c.composite(into, "[" + commands + "]", keyed ? "[1,2,3]" : "", call), 1);
  std::vector<std::uint8_t> painted(width * height * 4);
  PacketRenderPass pass;
  pass.scale = scale;
  pass.surface_width = kPointWidth;
  pass.surface_height = kPointHeight;
  pass.clear_color = call.clear_color;
  pass.full_surface_pass = true;
  EXPECT_EQ(drawPacketCommands(c.state, c.packet.find("commands")->items(), c.packet.find("keys"), painted.data(),
                               width, height, pass),
            1);
  return comparePixelBuffers(painted, readTextureBytes(*into), width);
}

// A cached command reaches both renders as the same raster, copied and
// blended alike, so they agree exactly (so does the blur, which reads back
// equal pixels). Otherwise the CPU paints the command straight onto the
// surface, rounding each of its blends once, while the compositor paints it
// into a clear scratch raster, rounding each blend there, and blends that
// raster onto the surface, rounding once more: each blend of the command
// may leave a channel one step apart.
TEST_F(Compositor, EveryKindCompositesAsTheCpuPaintsIt) {
  state.image_cache.put(1, stripes());
  for (const double scale : {1.0, 1.5, 2.0, 3.0}) {
    for (const Variant& variant : kVariants) {
      for (const bool keyed : {true, false}) {
        for (const Case& c : kCases) {
          const bool same_raster = (keyed && variant.cacheable) || std::string_view(c.kind) == "blur";
          const std::uint64_t bound = same_raster ? 0 : c.blends;
          const PixelComparison result =
              compareWithCpu(*this, kBackdrop + "," + varied(c.command, variant), keyed, scale);
          EXPECT_LE(result.max_delta, bound)
              << c.kind << " " << variant.name << " at scale " << scale << (keyed ? " (keyed)" : " (no keys)")
              << ": first difference at pixel (" << result.first.x << "," << result.first.y << "), "
              << result.diff_pixels << " pixels differ, by up to " << result.max_delta;
        }
      }
    }
  }
}

// A blur in a pass limited to dirty rectangles changes only them, on the
// compositor as on the CPU: four identical such passes leave the bytes of
// one, and the two agree.
TEST_F(Compositor, APartialPassBlursOnlyItsRectanglesAsTheCpuDoes) {
  const std::string commands = "[" + fill(0, 0, 30, 40, "1,0,0,1") + "," + fill(30, 0, 30, 40, "0,0,1,1") + "," +
                               blur(20, 10, 20, 20, 3) + "]";
  auto into = target(60, 40);
  CompositeCall whole = full();
  ASSERT_EQ(composite(into, commands, "", whole), 1);
  CompositeCall call = full();
  call.full_surface_pass = false;
  call.has_scissor = true;
  call.scissor_rect = {0, 0, 60, 40};
  const std::vector<stand_in::Rect> dirty{{24, 16, 6, 8}, {33, 16, 4, 8}};
  call.dirty_rects = dirty;
  std::vector<std::vector<std::uint8_t>> after;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(composite(into, commands, "", call), 1);
    after.push_back(readTextureBytes(*into));
  }
  EXPECT_EQ(after[3], after[0]);

  std::vector<std::uint8_t> cpu(60 * 40 * 4);
  PacketRenderPass pass;
  pass.clear_color = whole.clear_color;
  pass.full_surface_pass = true;
  ASSERT_EQ(drawPacketCommands(state, packet.find("commands")->items(), nullptr, cpu.data(), 60, 40, pass), 1);
  pass.full_surface_pass = false;
  pass.has_scissor = true;
  pass.scissor_rect = call.scissor_rect;
  pass.dirty_rects = dirty;
  ASSERT_EQ(drawPacketCommands(state, packet.find("commands")->items(), nullptr, cpu.data(), 60, 40, pass), 1);
  EXPECT_EQ(comparePixelBuffers(cpu, after[0], 60).max_delta, 0u);
}

// Where the two painters put a shadow under a transform. A screenshot
// transforms the offset and the blur with the shape: its shadow lies around
// the box of T(rect + offset) with a smoothstep falloff over T's scale ×
// blur. The surface hands offset and blur to its shadow as they stand, as
// the platform does, outside the transform: its shadow lies around the box
// of T(rect), moved by the offset in points and spread by a Gaussian of σ =
// blur / 2. So under T they lie |T(offset) − offset| apart. Both stay inside
// the bounds the plan gives the shadow, which hold both places. Stated bound:
// each painter's shadow is centred within one point of the place named.
TEST(CompositeComparison, UnderATransformScreenshotAndSurfacePlaceAShadowApart) {
  (void)ensureTransferTables();
  CanvasCommand shadow;
  shadow.kind = CanvasCommandKind::shadow;
  shadow.diff_id = 1;
  shadow.rect = {0, 0, 20, 12};
  shadow.radii = {3, 3, 3, 3};
  shadow.offset = {0, 20};
  shadow.blur = 2;
  shadow.color = {0, 0, 0, 0.8f};
  struct Case {
    const char* name;
    Affine t;
  };
  const Case cases[] = {
      {"halved", {{0.5f, 0, 0, 0.5f, 40, 20}}},
      {"quarter turn", {{0, 1, -1, 0, 80, 10}}},
      {"rotated", {{0.8660254f, 0.5f, -0.5f, 0.8660254f, 50, 10}}},
  };
  constexpr std::uint64_t kSide = 120;
  for (const Case& c : cases) {
    for (const float scale : {1.0f, 2.0f}) {
      RenderCommand rc;
      rc.command = shadow;
      rc.key = 1;
      rc.key_present = 1;
      std::copy(c.t.m, c.t.m + 6, rc.transform);
      rc.local_bounds = *canvasCommandBounds(shadow);
      rc.bounds = drawnCommandBox(shadow, rc.local_bounds, c.t);
      const auto side = static_cast<std::uint64_t>(kSide * scale);
      // The screenshot.
      std::vector<std::uint8_t> shot(side * side * 4, 0);
      std::vector<std::uint8_t> scratch(shot.size());
      ReferenceRenderSurface surface = *ReferenceRenderSurface::make(side, side, shot, scratch, {});
      ASSERT_TRUE(renderCommand(surface, referenceScaledCommand(rc, scale), std::nullopt));
      // The surface.
      SurfaceCanvasState state;
      std::vector<std::uint8_t> painted(side * side * 4, 0);
      const PacketValue record = PacketValue::array({canvas_packet::command(rc)});
      PacketRenderPass pass;
      pass.scale = scale;
      pass.clear_color = {0, 0, 0, 0};
      pass.full_surface_pass = true;
      ASSERT_EQ(drawPacketCommands(state, record.items(), nullptr, painted.data(), side, side, pass), 1);

      const Rect shape = transformedBox(c.t, shadow.rect);
      const Rect shot_place = transformedBox(c.t, {shadow.rect.x, shadow.rect.y + 20, 20, 12});
      const Point surface_place{shape.x + shape.width / 2, shape.y + shape.height / 2 + 20};
      const Point shot_centre = inkCentre(shot, side, scale);
      const Point surface_centre = inkCentre(painted, side, scale);
      EXPECT_NEAR(shot_centre.x, shot_place.x + shot_place.width / 2, 1) << c.name << " at " << scale;
      EXPECT_NEAR(shot_centre.y, shot_place.y + shot_place.height / 2, 1) << c.name << " at " << scale;
      EXPECT_NEAR(surface_centre.x, surface_place.x, 1) << c.name << " at " << scale;
      EXPECT_NEAR(surface_centre.y, surface_place.y, 1) << c.name << " at " << scale;
      // Both inside the shadow's bounds.
      for (const auto* pixels : {&shot, &painted}) {
        const Rect ink = inkBox(*pixels, side, scale);
        EXPECT_EQ(boundingBox(outset(rc.bounds, 1 / scale), ink), outset(rc.bounds, 1 / scale)) << c.name << " at " << scale;
      }
    }
  }
}

// The table holds all 14 kinds of the command model, each one the
// compositor takes.
TEST(CompositeComparison, CoversEveryKind) {
  std::set<std::string_view> kinds;
  for (const Case& c : kCases) {
    kinds.insert(c.kind);
    EXPECT_TRUE(compositeAcceptsKind(c.kind)) << c.kind;
  }
  EXPECT_EQ(kinds.size(), 14u);
}

}  // namespace
}  // namespace teskar
