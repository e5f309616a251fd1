#include "teskar/host/macos/surface/gpu_shader_functions.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "teskar/host/macos/stand_in/gpu.hpp"
#include "teskar/host/macos/stand_in/world.hpp"
#include "teskar/resources/gpu_shaders.hpp"

namespace teskar {
namespace {

using stand_in::Texture;

// The four functions run on the stand-in device, compiled from the shader
// files the host embeds.
struct ShaderPrograms : testing::Test {
  // The device comes from the world's GPU, so the world has to be constructed first; the member
  // order below sees to that and also destroys the device before the world.
  ShaderPrograms() { device = world.gpu().createSystemDefaultDevice(); }

  std::shared_ptr<stand_in::RenderPipelineState> pipeline(std::string_view source, const char* vertex,
                                                          const char* fragment, int format) {
    // Both functions are looked up in one library, so the two names have to belong to the same
    // source.
    auto library = device->newLibraryWithSource(source);
    stand_in::RenderPipelineDescriptor d;
    d.vertex_function = library->newFunctionWithName(vertex);
    d.fragment_function = library->newFunctionWithName(fragment);
    d.color_pixel_format = format;
    return device->newRenderPipelineState(d);
  }

  std::shared_ptr<Texture> texture(std::uint64_t width, std::uint64_t height, int format) {
    // The usage flags let one texture serve as a target in one draw and a source in another, and
    // shared storage is the mode the CPU can read directly.
    return device->newTexture({format, width, height, false,
                               stand_in::kTextureUsageShaderRead | stand_in::kTextureUsageRenderTarget,
                               stand_in::kStorageModeShared});
  }

  // Draws one composite quad on `target` (cleared to transparent black).
  void composite(const std::shared_ptr<Texture>& target, const TeskarCompositeUniforms& u,
                 const std::shared_ptr<Texture>& source = nullptr) {
    // The pipeline's colour format is fixed here, so targets passed to this helper are created as
    // RGBA8.
    auto pipe = pipeline(compositeShaderSource(), kCompositeVertexFunction, kCompositeFragmentFunction,
                         stand_in::kPixelFormatRGBA8Unorm);
    auto buffer = device->newCommandQueue()->commandBuffer();
    // The clear on load wipes what an earlier call drew, so a test can reuse its target for a
    // second quad.
    auto& encoder = buffer->renderCommandEncoder({target, stand_in::kLoadActionClear, stand_in::kStoreActionStore,
                                                  {0, 0, 0, 0}});
    encoder.setRenderPipelineState(pipe);
    // Each stage has its own copy of the bytes: the vertex function needs the rectangle and
    // viewport, the fragment function the colour, origins and texture flag.
    encoder.setVertexBytes(&u, sizeof u, 0);
    encoder.setFragmentBytes(&u, sizeof u, 0);
    // For a flat quad this is null, which does no harm because the fragment function returns the
    // colour before it looks at the texture.
    encoder.setFragmentTexture(source, 0);
    encoder.drawPrimitives(stand_in::kPrimitiveTypeTriangleStrip, 0, 4);
    encoder.endEncoding();
    buffer->commit();
  }

  static TeskarCompositeUniforms quad(float x, float y, float w, float h, float target) {
    // Zeroing the record leaves the quad untextured with texture origin (0,0); with red and alpha
    // set below, the default is an opaque red quad on a square target.
    TeskarCompositeUniforms u{};
    u.viewport[0] = u.viewport[1] = target;
    u.rect_origin[0] = x, u.rect_origin[1] = y;
    u.rect_size[0] = w, u.rect_size[1] = h;
    u.color[0] = 1, u.color[3] = 1;
    return u;
  }

  // Each test gets a fresh fixture, so the compile failure switched on in one test does not reach
  // the others.
  stand_in::World world{true};
  std::shared_ptr<stand_in::Device> device;
};

TEST_F(ShaderPrograms, EachSourceCompilesToItsOwnFunctions) {
  for (std::string_view source : {canvasShaderSource(), compositeShaderSource()}) {
    EXPECT_TRUE(source.starts_with("#include <metal_stdlib>")) << source.substr(0, 40);
  }
  auto canvas = device->newLibraryWithSource(canvasShaderSource());
  ASSERT_NE(canvas, nullptr);
  EXPECT_NE(canvas->newFunctionWithName(kCanvasVertexFunction), nullptr);
  EXPECT_NE(canvas->newFunctionWithName(kCanvasFragmentFunction), nullptr);
  EXPECT_EQ(canvas->newFunctionWithName(kCompositeVertexFunction), nullptr);  // not in this source
  EXPECT_EQ(canvas->newFunctionWithName("teskar_canvas"), nullptr);           // part of a name only
  auto composite = device->newLibraryWithSource(compositeShaderSource());
  ASSERT_NE(composite, nullptr);
  EXPECT_NE(composite->newFunctionWithName(kCompositeVertexFunction), nullptr);
  EXPECT_NE(composite->newFunctionWithName(kCompositeFragmentFunction), nullptr);
  // Text the device was not built from does not compile, however close.
  const std::string edited = std::string(canvasShaderSource()) + " ";
  EXPECT_EQ(device->newLibraryWithSource(edited), nullptr);
  EXPECT_EQ(device->newLibraryWithSource(std::string(kCanvasVertexFunction) + " " + kCanvasFragmentFunction), nullptr);
  // The same source compiled at the start of this test, so the null result comes from the switch
  // alone.
  world.gpu().setCompileFails(true);
  EXPECT_EQ(device->newLibraryWithSource(canvasShaderSource()), nullptr);
}

TEST_F(ShaderPrograms, AFlatQuadCoversTheCentresInsideIt) {
  auto target = texture(100, 100, stand_in::kPixelFormatRGBA8Unorm);
  composite(target, quad(20, 20, 40, 40, 100));
  for (std::uint64_t y = 0; y < 100; ++y) {
    for (std::uint64_t x = 0; x < 100; ++x) {
      // The quad spans 20 to 60, so the last centre inside is 59.5, that of pixel 59.
      const bool inside = x >= 20 && x <= 59 && y >= 20 && y <= 59;
      ASSERT_EQ(target->rgbaAt(x, y)[0], inside ? 255 : 0) << x << "," << y;
    }
  }
  // A half-pixel edge: centres on the left and top edges are in.
  composite(target, quad(10.5f, 10.5f, 2, 2, 100));
  // The quad spans 10.5 to 12.5 on both axes. Centres 10.5 and 11.5 are covered, while 12.5 lies
  // on the right and bottom edges, which are out.
  EXPECT_EQ(target->rgbaAt(10, 10)[0], 255);
  EXPECT_EQ(target->rgbaAt(11, 11)[0], 255);
  EXPECT_EQ(target->rgbaAt(12, 12)[0], 0);
  EXPECT_EQ(target->rgbaAt(9, 10)[0], 0);
}

TEST_F(ShaderPrograms, ATexturedQuadCopiesTexelsAndRepeatsTheEdge) {
  // A 4 × 3 source whose texel (i, j) holds (i, j) in red and green.
  auto source = texture(4, 3, stand_in::kPixelFormatRGBA8Unorm);
  for (std::uint64_t y = 0; y < 3; ++y) {
    // Dividing by 255 makes the stored byte equal the index, so the copied texel can be read off
    // the target.
    for (std::uint64_t x = 0; x < 4; ++x) source->writeTexel(x, y, {x / 255.0f, y / 255.0f, 0, 1});
  }
  auto target = texture(20, 20, stand_in::kPixelFormatRGBA8Unorm);
  TeskarCompositeUniforms u = quad(5, 6, 6, 5, 20);
  u.textured = 1;
  composite(target, u, source);
  for (std::uint64_t y = 6; y < 11; ++y) {
    for (std::uint64_t x = 5; x < 11; ++x) {
      // The 6 x 5 quad is larger than the 4 x 3 source: pixel x = 10 asks for texel 5 and gets
      // column 3, and y = 10 asks for 4 and gets row 2.
      const std::uint64_t tx = std::min<std::uint64_t>(x - 5, 3), ty = std::min<std::uint64_t>(y - 6, 2);
      ASSERT_EQ(target->rgbaAt(x, y)[0], tx) << x << "," << y;
      ASSERT_EQ(target->rgbaAt(x, y)[1], ty) << x << "," << y;
    }
  }
  // A quad smaller than a pooled texture reads only its own corner.
  auto big = texture(8, 8, stand_in::kPixelFormatRGBA8Unorm);
  // The grey fill shows up if the quad scales the texture instead of copying it: pixel (1,1) would
  // then no longer read the pure green texel (1,1).
  big->fill({0.5f, 0.5f, 0.5f, 1});
  big->writeTexel(0, 0, {1, 0, 0, 1});
  big->writeTexel(1, 1, {0, 1, 0, 1});
  u = quad(0, 0, 2, 2, 20);
  u.textured = 1;
  composite(target, u, big);
  EXPECT_EQ(target->rgbaAt(0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(target->rgbaAt(1, 1), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  // Just outside the 2 x 2 quad, so the clear colour remains.
  EXPECT_EQ(target->rgbaAt(2, 2), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(ShaderPrograms, ThePresenterMapsTexelToPixelTopRowFirst) {
  auto canvas = texture(7, 5, stand_in::kPixelFormatRGBA8Unorm);
  for (std::uint64_t y = 0; y < 5; ++y) {
    for (std::uint64_t x = 0; x < 7; ++x) canvas->writeTexel(x, y, {x / 255.0f, y / 255.0f, 0.5f, 1});
  }
  // The target stores blue first while the canvas stores red first; rgbaAt gives both in the same
  // channel order, so the loop below can compare them directly.
  auto drawable = texture(7, 5, stand_in::kPixelFormatBGRA8Unorm);
  auto pipe = pipeline(canvasShaderSource(), kCanvasVertexFunction, kCanvasFragmentFunction,
                       stand_in::kPixelFormatBGRA8Unorm);
  auto sampler = device->newSamplerState({});
  auto buffer = device->newCommandQueue()->commandBuffer();
  auto& encoder = buffer->renderCommandEncoder({drawable, stand_in::kLoadActionClear, stand_in::kStoreActionStore});
  encoder.setRenderPipelineState(pipe);
  encoder.setFragmentTexture(canvas, 0);
  encoder.setFragmentSamplerState(sampler, 0);
  encoder.drawPrimitives(stand_in::kPrimitiveTypeTriangleStrip, 0, 4);
  EXPECT_EQ(encoder.drawCount(), 1u);
  for (std::uint64_t y = 0; y < 5; ++y) {
    for (std::uint64_t x = 0; x < 7; ++x) {
      ASSERT_EQ(drawable->rgbaAt(x, y), canvas->rgbaAt(x, y)) << x << "," << y;
    }
  }
  // Stored blue first.
  EXPECT_EQ(drawable->bytes()[0], 128);
  // Alpha is the fourth byte in either order; the first byte is the blue 0.5, where 127.5 is
  // stored as 128.
  EXPECT_EQ(drawable->bytes()[3], 255);
}

TEST_F(ShaderPrograms, StripCornersAndClipSpace) {
  // The canvas vertex function ignores its bindings, so empty ones will do; the same object later
  // carries the compositor's uniforms.
  stand_in::ShaderBindings none;
  const stand_in::VertexFunction canvas =
      device->newLibraryWithSource(canvasShaderSource())->newFunctionWithName(kCanvasVertexFunction)->vertex();
  const float positions[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  const float uvs[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  for (std::uint32_t v = 0; v < 4; ++v) {
    stand_in::VertexOut out = canvas(v, none);
    EXPECT_EQ(out.position, (std::array<float, 4>{positions[v][0], positions[v][1], 0, 1})) << v;
    EXPECT_EQ(out.uv, (std::array<float, 2>{uvs[v][0], uvs[v][1]})) << v;
  }
  const stand_in::VertexFunction composite =
      device->newLibraryWithSource(compositeShaderSource())->newFunctionWithName(kCompositeVertexFunction)->vertex();
  TeskarCompositeUniforms u{};
  // The viewport is not square, so swapped axes would show. x runs from 25 to 75 of 100, giving
  // -0.5 and 0.5; y runs from 0 to 25 of 50, giving 1 and 0.
  u.viewport[0] = 100, u.viewport[1] = 50;
  u.rect_origin[0] = 25, u.rect_origin[1] = 0;
  u.rect_size[0] = 50, u.rect_size[1] = 25;
  // The function is called directly here, without an encoder, so the test places the uniform bytes
  // itself.
  std::memcpy(none.vertex_bytes.data(), &u, sizeof u);
  const float want[4][2] = {{-0.5f, 1}, {0.5f, 1}, {-0.5f, 0}, {0.5f, 0}};
  for (std::uint32_t v = 0; v < 4; ++v) {
    stand_in::VertexOut out = composite(v, none);
    EXPECT_EQ(out.position[0], want[v][0]) << v;
    EXPECT_EQ(out.position[1], want[v][1]) << v;
  }
}

}  // namespace
}  // namespace teskar
