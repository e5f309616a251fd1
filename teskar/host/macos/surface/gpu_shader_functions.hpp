#pragma once

// The four shader functions of the GPU surface, as the device runs them:
// the presenter ("teskar_canvas_vertex", "teskar_canvas_fragment") draws the
// canvas texture over the whole target; the compositor
// ("teskar_composite_vertex", "teskar_composite_fragment") draws one
// axis-aligned pixel rectangle, flat-coloured or copied texel for texel.
// Their source text lives with the embedded resources; these are the same
// programs in C++ for the stand-in device.
#include <cstddef>
#include <cstdint>

#include "teskar/host/macos/stand_in/gpu.hpp"

namespace teskar {

// The compositor's uniforms: 64 bytes, little-endian, passed by value at
// buffer index 0 to both functions.
struct TeskarCompositeUniforms {
  float viewport[2];     // target width and height in pixels
  float rect_origin[2];  // top-left corner of the quad in pixels, y down
  float rect_size[2];    // quad width and height in pixels
  float tex_origin[2];   // texel that corresponds to rect_origin
  float color[4];        // colour of an untextured quad
  std::uint32_t textured;  // 0 flat colour, otherwise texel copy
  std::uint32_t pad[3];    // always 0
};
static_assert(sizeof(TeskarCompositeUniforms) == 64);
static_assert(offsetof(TeskarCompositeUniforms, viewport) == 0);
static_assert(offsetof(TeskarCompositeUniforms, rect_origin) == 8);
static_assert(offsetof(TeskarCompositeUniforms, rect_size) == 16);
static_assert(offsetof(TeskarCompositeUniforms, tex_origin) == 24);
static_assert(offsetof(TeskarCompositeUniforms, color) == 32);
static_assert(offsetof(TeskarCompositeUniforms, textured) == 48);
static_assert(offsetof(TeskarCompositeUniforms, pad) == 52);

inline constexpr const char* kCanvasVertexFunction = "teskar_canvas_vertex";
inline constexpr const char* kCanvasFragmentFunction = "teskar_canvas_fragment";
inline constexpr const char* kCompositeVertexFunction = "teskar_composite_vertex";
inline constexpr const char* kCompositeFragmentFunction = "teskar_composite_fragment";

stand_in::VertexOut teskarCanvasVertex(std::uint32_t vertex_id, const stand_in::ShaderBindings& bindings);
stand_in::Float4 teskarCanvasFragment(const stand_in::FragmentIn& in, const stand_in::ShaderBindings& bindings);
stand_in::VertexOut teskarCompositeVertex(std::uint32_t vertex_id, const stand_in::ShaderBindings& bindings);
stand_in::Float4 teskarCompositeFragment(const stand_in::FragmentIn& in, const stand_in::ShaderBindings& bindings);

// Makes the four functions known to the device's compiler (once per GPU;
// registering again changes nothing).
void registerSurfaceShaderFunctions(stand_in::Gpu& gpu);

}  // namespace teskar
