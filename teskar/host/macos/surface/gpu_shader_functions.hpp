#pragma once

// The GPU surface's four shader functions, by name, and the compositor's
// uniform record: the presenter ("teskar_canvas_vertex",
// "teskar_canvas_fragment") draws the canvas texture over the whole target;
// the compositor ("teskar_composite_vertex", "teskar_composite_fragment")
// draws one axis-aligned pixel rectangle, flat-coloured or copied texel for
// texel. The functions themselves are the shader files of the embedded
// resources, compiled by the device.
#include <cstddef>
#include <cstdint>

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

}  // namespace teskar
